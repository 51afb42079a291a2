#include "camlib/usb/lib_util.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace
{

// One axis of a multi-ROI merge, read through member pointers so that x and y share the
// rules: lo/hi are left/right or top/bottom.
struct Axis {
    int32_t calvex::Rect::*lo;
    int32_t calvex::Rect::*hi;
    uint32_t edgeStep;
    uint32_t extentStep;
};

bool multipleOf(int64_t v, uint32_t step)
{
    return v % static_cast<int64_t>(step) == 0;
}

HRESULT mergeAxis(calvex::Rect *out, const calvex::Rect *rects, uint32_t count, const Axis &a)
{
    const int32_t firstLo = rects[0].*a.lo;
    const int32_t firstHi = rects[0].*a.hi;
    bool shared = true;
    for (uint32_t i = 1; i < count && shared; ++i)
        shared = rects[i].*a.lo == firstLo && rects[i].*a.hi == firstHi;
    if (shared) {
        out->*a.lo = firstLo;
        out->*a.hi = firstHi;
        return S_OK;
    }

    // Side by side: the steps are divisors here, so a zero one is a caller error.
    if (a.edgeStep == 0 || a.extentStep == 0)
        return E_INVALIDARG;
    int64_t sum = out->*a.hi;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t lo = rects[i].*a.lo;
        const int64_t hi = rects[i].*a.hi;
        if (!multipleOf(lo, a.edgeStep) || !multipleOf(hi, a.edgeStep) ||
            !multipleOf(hi - lo, a.extentStep))
            return E_INVALIDARG;
        for (uint32_t j = 0; j < i; ++j) {
            if (rects[j].*a.hi > lo && rects[j].*a.lo < hi)
                return E_INVALIDARG;
        }
        sum += hi - lo;
        if (sum < INT32_MIN || sum > INT32_MAX)
            return E_INVALIDARG;
        out->*a.hi = static_cast<int32_t>(sum);
    }
    return S_OK;
}

} // namespace

HRESULT MergeRoiN(calvex::Rect *out, const calvex::Rect *rects, uint32_t count, uint32_t xStep,
                  uint32_t yStep, uint32_t widthStep, uint32_t heightStep)
{
    if (!out || !rects || count == 0)
        return E_INVALIDARG;
    if (count == 1) {
        *out = rects[0];
        return S_OK;
    }
    const Axis x{&calvex::Rect::left, &calvex::Rect::right, xStep, widthStep};
    const Axis y{&calvex::Rect::top, &calvex::Rect::bottom, yStep, heightStep};
    const HRESULT hr = mergeAxis(out, rects, count, x);
    if (hr != S_OK)
        return hr;
    return mergeAxis(out, rects, count, y);
}

HRESULT CopyRect(uint8_t *buffer, uint32_t frameWidth, uint32_t frameHeight, uint32_t width,
                 uint32_t height, uint32_t x, uint32_t y, uint8_t bytesPerPixel,
                 uint32_t trailerBytes, size_t capacity)
{
    if (!buffer)
        return E_INVALIDARG;
    // 64-bit sums: none of these can wrap, whatever the caller passes.
    if (uint64_t{x} + width > frameWidth || uint64_t{y} + height > frameHeight)
        return E_INVALIDARG;
    const uint64_t frameBytes = uint64_t{frameWidth} * frameHeight * bytesPerPixel;
    if (frameBytes + trailerBytes > capacity)
        return E_INVALIDARG;

    const size_t rowBytes = size_t{width} * bytesPerPixel;
    const size_t frameRowBytes = size_t{frameWidth} * bytesPerPixel;
    const uint8_t *src = buffer + size_t{y} * frameRowBytes + size_t{x} * bytesPerPixel;
    uint8_t *dst = buffer;
    // The destination never runs ahead of the source (it starts at or before it and
    // advances by at most the source pitch), so rows are moved front to back; memmove covers
    // the overlap within a row.
    if (src != dst || rowBytes != frameRowBytes) {
        for (uint32_t r = 0; r < height; ++r) {
            std::memmove(dst, src, rowBytes);
            dst += rowBytes;
            src += frameRowBytes;
        }
    }
    if (trailerBytes != 0)
        std::memmove(buffer + rowBytes * height, buffer + frameBytes, trailerBytes);
    return S_OK;
}

std::string GetLibraryDir()
{
    static const char kAnchor = 0;
    Dl_info info{};
    if (dladdr(&kAnchor, &info) == 0 || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved))
        return {};
    const char *slash = std::strrchr(resolved, '/');
    if (!slash)
        return {};
    return std::string(resolved, static_cast<size_t>(slash - resolved));
}

/*
 * Carries one raw frame from the device's buffer to samples ready for delivery or processing.
 * checkFrameGeometry has to pass first, because the later steps turn rectangles into sizes without
 * testing them again. unpackOrConvert then fills a PreparedFrame, whose data pointer names either
 * the frame buffer or the GMCY scratch; cropToRoi and prepareRawSamples work in place at that
 * pointer and update its sizes. The description builders depend only on a format and a size, so
 * they must be given the size that matches the stage being described.
 */
#include "camlib/core/frame_prep.h"

#include <algorithm>
#include <cstring>

#include "camlib/algo/raw_prep.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/software_binning.h"
#include "camlib/usb/lib_util.h"

namespace calvex
{

namespace
{

// Offsets of the level range in a device's frame trailer, behind the image.
constexpr uint64_t kTrailerLow = 2112;
constexpr uint64_t kTrailerHigh = 2120;
constexpr uint64_t kTrailerFlag = 2129;
// The flag is the furthest byte read, so the shortest usable trailer is its offset plus one.
constexpr uint64_t kTrailerLevelBytes = 2130;

bool isZero(const Rect &r)
{
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

// Shared edges count as inside, since right and bottom are exclusive bounds.
bool isInside(const Rect &inner, const Rect &outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Negative origins fail too, which also means that right - left and bottom - top cannot overflow
// once this has returned true.
bool isNonEmpty(const Rect &r)
{
    return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top;
}

Rect fullRect(uint32_t w, uint32_t h)
{
    return Rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// The part of the resolution the device delivered: the window with the window flag, else all
// of it.
Rect effectiveWindow(const FrontBuffer &frame, uint32_t resWidth, uint32_t resHeight)
{
    if (frame.windowFlag && !isZero(frame.window))
        return frame.window;
    return fullRect(resWidth, resHeight);
}

// A reversed rectangle would wrap to a huge unsigned size, so the rectangle must have been checked
// before.
FrameSize rectSize(const Rect &r)
{
    return FrameSize{static_cast<uint32_t>(r.right - r.left),
                     static_cast<uint32_t>(r.bottom - r.top)};
}

bool isGmcyModel(uint64_t flags)
{
    return (flags & (MODEL_FLAG_GMCY8 | MODEL_FLAG_GMCY12)) != 0;
}

// The kernels of the library's vector switch (flag 0x4000) on this processor.
const algo::RawPrepKernels &switchedKernels()
{
    // The scalar set is selected once, but the flag is read on each call, so the choice can change
    // between frames.
    static const algo::RawPrepKernels scalar =
        algo::selectRawPrepKernels(algo::hostCpuFacts(), false);
    return (privateFlags() & PRIVFLAG_SIMD) ? algo::hostRawPrepKernels() : scalar;
}

// The mode byte from the frame buffer's copy, which may keep the nibble shifted down.
uint8_t binModeByte(uint8_t stored)
{
    // A stored 0x03 becomes 0x30, while 0x30 is kept as it is.
    return stored < 0x10 ? static_cast<uint8_t>(stored << 4) : stored;
}

// The offset kernel works on 16-bit words, so RAW8 must stay out. RAW12PACK can be listed because
// it has been unpacked to words by then.
bool hasZeroOffset(uint8_t format)
{
    switch (format) {
    case RAW10:
    case RAW12:
    case RAW14:
    case RAW16:
    case RAW12PACK:
    case RAW11:
        return true;
    default:
        return false;
    }
}

// Clamps before narrowing: with max 255, a value of 300 becomes 255 instead of wrapping to 44.
template <typename T> T clampTo(int32_t v, int32_t max)
{
    return static_cast<T>(v < 0 ? 0 : v > max ? max : v);
}

// One output sample of the complementary mosaic (G M / C Y in 2 x 2 cells) at column i of row
// j: luma from the 2 x 2 block of rows j and j + 2 (the same-phase row below), two colour
// differences from the horizontal neighbours of those rows, recombined into R, G or B by the
// RGGB site of (j, i). Swap is set on rows whose bits 0 and 1 differ; odd columns negate.
template <typename T, bool OddRow, bool Swap, bool OddCol>
inline T gmcySample(const T *row, const T *row2, uint32_t i, int32_t max)
{
    const int32_t y = (int32_t(row[i]) + row[i + 1] + row2[i] + row2[i + 1]) >> 2;
    // Each difference is the mean of the left and right neighbours minus the sample itself, so
    // column i needs both i - 1 and i + 1 to exist.
    int32_t a = ((int32_t(row2[i + 1]) + row2[i - 1]) >> 1) - row2[i];
    int32_t b = ((int32_t(row[i + 1]) + row[i - 1]) >> 1) - row[i];
    if constexpr (Swap)
        std::swap(a, b);
    if constexpr (OddCol) {
        a = -a;
        b = -b;
    }
    // On a flat patch of 100 both differences are 0, so red and blue sites get 100 and green sites
    // 200; the clamp catches green first in bright areas.
    if constexpr (!OddRow && !OddCol)
        return clampTo<T>(y + 2 * a + (b >> 1), max);
    else if constexpr (OddRow && OddCol)
        return clampTo<T>(y - (a >> 1) - 2 * b, max);
    else
        return clampTo<T>(2 * y + b - a, max);
}

// One output row, columns 1 .. w - 2, two columns a step so each site is fixed at compile time.
template <typename T, bool OddRow, bool Swap>
void gmcyRow(const T *row, const T *row2, T *out, uint32_t w, int32_t max)
{
    // Starting at column 1 makes the first sample of each pair odd. With w = 6 the loop writes
    // columns 1 to 4; with w = 5 it writes 1 and 2, and the single step below adds column 3.
    uint32_t i = 1;
    for (; i + 2 < w; i += 2) {
        out[i] = gmcySample<T, OddRow, Swap, true>(row, row2, i, max);
        out[i + 1] = gmcySample<T, OddRow, Swap, false>(row, row2, i + 1, max);
    }
    if (i + 1 < w)
        out[i] = gmcySample<T, OddRow, Swap, true>(row, row2, i, max);
}

template <typename T> void gmcyToRggb(const T *src, T *dst, uint32_t w, uint32_t h, int32_t max)
{
    const size_t pitch = w;
    for (uint32_t j = 0; j + 2 < h; ++j) {
        const T *row = src + j * pitch;
        const T *row2 = row + 2 * pitch;
        T *out = dst + j * pitch;
        switch (j & 3u) { // row parity, and whether bits 0 and 1 of j differ
        case 0:
            gmcyRow<T, false, false>(row, row2, out, w, max);
            break;
        case 1:
            gmcyRow<T, true, true>(row, row2, out, w, max);
            break;
        case 2:
            gmcyRow<T, false, true>(row, row2, out, w, max);
            break;
        default:
            gmcyRow<T, true, false>(row, row2, out, w, max);
            break;
        }
        // The edge columns lack a neighbour, so they copy the column two away, which has the same
        // colour in the mosaic. This needs w of at least 4, so that both sources are computed
        // columns.
        out[0] = out[2];
        out[w - 1] = out[w - 3];
    }
    // The last two rows have no row two below; clear them so that frames of four or five
    // rows, whose replacement rows are among them, carry nothing of an earlier frame.
    std::memset(dst + (h - 2) * pitch, 0, 2 * pitch * sizeof(T));
    // Both copies jump two rows to keep the RGGB phase, and their ranges do not overlap. With h =
    // 6, rows 0 and 1 as well as rows 4 and 5 take the content of rows 2 and 3.
    std::memcpy(dst, dst + 2 * pitch, 2 * pitch * sizeof(T));
    std::memcpy(dst + (h - 2) * pitch, dst + (h - 4) * pitch, 2 * pitch * sizeof(T));
}

} // namespace

const char *frameFaultName(FrameFault fault)
{
    switch (fault) {
    case FrameFault::None:
        return "none";
    case FrameFault::BadRoi:
        return "roi";
    case FrameFault::BadWindow:
        return "window";
    case FrameFault::Oversize:
        return "size";
    case FrameFault::OddPackedWidth:
        return "width";
    }
    return "?";
}

size_t frontBufferCapacity(const FrontBuffer &frame)
{
    if (!frame.base || !frame.data || frame.data < frame.base)
        return 0;
    // The pointer order was tested above, so the difference cannot be negative. With data 64 bytes
    // into a 4096-byte buffer, 4032 bytes remain.
    const size_t offset = static_cast<size_t>(frame.data - frame.base);
    return offset >= frame.size ? 0 : frame.size - offset;
}

FrameSize frameOutputSize(const FrontBuffer &frame, uint32_t resWidth, uint32_t resHeight)
{
    if (frame.roiFlag)
        return rectSize(frame.roi);
    return FrameSize{resWidth, resHeight};
}

FrameSize deliveredSize(const FrontBuffer &frame, uint32_t resWidth, uint32_t resHeight)
{
    return rectSize(effectiveWindow(frame, resWidth, resHeight));
}

FrameFault checkFrameGeometry(const FrontBuffer &frame, uint32_t resWidth, uint32_t resHeight)
{
    const Rect res = fullRect(resWidth, resHeight);
    if (frame.windowFlag && !frame.roiFlag)
        return FrameFault::BadWindow;
    if (frame.roiFlag) {
        // A window that is not all zero is checked even when its flag is clear; effectiveWindow
        // uses it only when the flag is set.
        if (!isZero(frame.window) && !(isNonEmpty(frame.window) && isInside(frame.window, res)))
            return FrameFault::BadWindow;
        const Rect window = effectiveWindow(frame, resWidth, resHeight);
        if (!isNonEmpty(frame.roi) || !isInside(frame.roi, window))
            return FrameFault::BadRoi;
    }
    // The rectangles are known to be valid here, so the size is meaningful. The room is tested for
    // unpacked samples because RAW12PACK grows in place.
    const FrameSize d = deliveredSize(frame, resWidth, resHeight);
    const uint64_t bytes = uint64_t{d.width} * d.height * calvexPixelFormatBytes(frame.pixelFormat);
    if (bytes + frame.trailerBytes > frontBufferCapacity(frame))
        return FrameFault::Oversize;
    if (frame.pixelFormat == RAW12PACK && (d.width & 1u))
        return FrameFault::OddPackedWidth;
    return FrameFault::None;
}

FrameFault unpackOrConvert(FrontBuffer &frame, uint32_t resWidth, uint32_t resHeight,
                           const RawPrepOptions &options, GmcyScratch scratch, PreparedFrame *out)
{
    // Starts with the samples where the device put them, which is already the final answer for
    // formats that need neither unpacking nor conversion.
    out->data = frame.data;
    out->capacity = frontBufferCapacity(frame);
    out->trailerBytes = frame.trailerBytes;
    out->delivered = deliveredSize(frame, resWidth, resHeight);
    out->size = out->delivered;
    out->binned = out->delivered;
    out->gmcyFailed = false;
    const FrameSize d = out->delivered;
    const algo::RawPrepKernels &k = options.kernels ? *options.kernels : switchedKernels();

    if (frame.pixelFormat == RAW12PACK) {
        if (d.width & 1u)
            return FrameFault::OddPackedWidth;
        if (!k.shiftTo16(out->data, out->trailerBytes, static_cast<int32_t>(d.width),
                         static_cast<int32_t>(d.height), out->capacity))
            return FrameFault::Oversize;
        return FrameFault::None;
    }
    // Both the model flag and the pixel format must say GMCY; otherwise the samples stay in the
    // frame buffer untouched.
    if (!isGmcyModel(options.modelFlags) ||
        (frame.pixelFormat != GMCY8 && frame.pixelFormat != GMCY12))
        return FrameFault::None;

    const size_t sampleBytes = frame.pixelFormat == GMCY12 ? 2 : 1;
    const uint64_t bytes = uint64_t{d.width} * d.height * sampleBytes;
    // This case still returns None, so callers must test gmcyFailed as well as the result. The
    // minimum of 4 comes from the border copies of the conversion.
    if (d.width < 4 || d.height < 4 || !scratch.data || bytes > scratch.capacity) {
        out->gmcyFailed = true;
        return FrameFault::None;
    }
    if (frame.pixelFormat == GMCY12)
        gmcyToRggb16(reinterpret_cast<const uint16_t *>(frame.data),
                     reinterpret_cast<uint16_t *>(scratch.data), d.width, d.height, 4095);
    else
        gmcyToRggb8(frame.data, scratch.data, d.width, d.height, 255);
    // Later steps now work in the scratch. The trailer was not copied there, so its length drops
    // to 0 and nobody looks for it behind the converted image.
    out->data = scratch.data;
    out->capacity = scratch.capacity;
    out->trailerBytes = 0;
    return FrameFault::None;
}

FrameFault cropToRoi(const FrontBuffer &frame, uint32_t resWidth, uint32_t resHeight,
                     PreparedFrame *prepared)
{
    if (!frame.roiFlag)
        return FrameFault::None;
    const Rect window = effectiveWindow(frame, resWidth, resHeight);
    const Rect &roi = frame.roi;
    // The sizes are set before the early return, so they are right even when ROI and window
    // coincide and nothing has to move.
    prepared->size = rectSize(roi);
    prepared->binned = prepared->size;
    if (roi.left == window.left && roi.top == window.top && roi.right == window.right &&
        roi.bottom == window.bottom)
        return FrameFault::None;
    // The buffer begins at the window's corner, not the sensor's, so the offsets are relative: a
    // ROI at left 140 in a window at left 100 starts at column 40.
    const FrameSize w = rectSize(window);
    const HRESULT hr = CopyRect(
        prepared->data, w.width, w.height, prepared->size.width, prepared->size.height,
        static_cast<uint32_t>(roi.left - window.left), static_cast<uint32_t>(roi.top - window.top),
        static_cast<uint8_t>(calvexPixelFormatBytes(frame.pixelFormat)), prepared->trailerBytes,
        prepared->capacity);
    return hr == S_OK ? FrameFault::None : FrameFault::Oversize;
}

FrameSize binnedSize(FrameSize size, uint8_t binFactor)
{
    if (binFactor < 2)
        return size;
    // Clearing the lowest bit keeps whole 2 x 2 mosaic cells: a side of 1000 binned by 3 gives
    // 333, then 332. Factors 0 and 1 leave the size alone.
    return FrameSize{(size.width / binFactor) & ~1u, (size.height / binFactor) & ~1u};
}

void prepareRawSamples(PreparedFrame *frame, uint8_t pixelFormat, uint8_t binFactor,
                       uint8_t binMode, const RawPrepOptions &options)
{
    const algo::RawPrepKernels &k = options.kernels ? *options.kernels : switchedKernels();
    const uint32_t depth = calvexPixelFormatDepth(pixelFormat);
    const FrameSize size = frame->size;
    // Packed rows of any width: the kernels see the frame as one row, so no sample is taken
    // for row padding.
    const uint64_t samples = uint64_t{size.width} * size.height;
    if (options.zeroOffsetSoftware && options.blackOffset != 0 && hasZeroOffset(pixelFormat) &&
        samples != 0)
        k.blackLevel16(reinterpret_cast<uint16_t *>(frame->data), static_cast<uint32_t>(samples), 1,
                       1, options.blackOffset);
    // Binning runs between the other two steps, so it sees offset-corrected samples that still
    // have the depth its pixel format states.
    if (binFactor >= 2)
        SoftwareBinning(frame->data, size.width, size.height, binFactor, binModeByte(binMode),
                        pixelFormat, (options.modelFlags & MODEL_FLAG_MONO) == 0);
    frame->binned = binnedSize(size, binFactor);
    const uint64_t padSamples = uint64_t{frame->binned.width} * frame->binned.height;
    // Only depths between 8 and 16 leave unused high bits in a 16-bit word. A 12-bit sample moves
    // up by 4, so 4095 becomes 65520. The count is that of the binned image, since padding comes
    // last.
    if (options.zeroPadding && depth > 8 && depth < 16 && padSamples != 0)
        k.shiftUp16(reinterpret_cast<uint16_t *>(frame->data), static_cast<uint32_t>(padSamples), 1,
                    1, static_cast<uint16_t>(16 - depth));
}

void gmcyToRggb16(const uint16_t *src, uint16_t *dst, uint32_t w, uint32_t h, int32_t max)
{
    gmcyToRggb(src, dst, w, h, max);
}

void gmcyToRggb8(const uint8_t *src, uint8_t *dst, uint32_t w, uint32_t h, int32_t max)
{
    gmcyToRggb(src, dst, w, h, max);
}

bool trailerLevelRange(const uint8_t *data, size_t capacity, uint32_t trailerBytes, uint32_t w,
                       uint32_t h, uint32_t s, uint8_t *low, uint8_t *high)
{
    if (!data || trailerBytes < kTrailerLevelBytes)
        return false;
    // The trailer starts right behind the image, so w, h and s must describe the image as it lies
    // in data now. For 640 x 480 with s = 2 the image takes 614400 bytes and the flag is at
    // 616529. On false, low and high are left unwritten.
    const uint64_t image = uint64_t{w} * h * s;
    if (image + kTrailerLevelBytes > capacity)
        return false;
    const uint8_t *t = data + image;
    if ((t[kTrailerFlag] & 1u) == 0)
        return false;
    *low = t[kTrailerLow];
    *high = t[kTrailerHigh];
    return true;
}

uint32_t outputFormatBits(uint32_t outFormat)
{
    static constexpr uint32_t kBits[6] = {24, 48, 32, 8, 16, 64};
    return outFormat < 6 ? kBits[outFormat] : 0;
}

uint32_t rowBytes(uint32_t w, uint32_t bits)
{
    // Rounds the bits up to a multiple of 32 first: 5 pixels of 24 bits are 120 bits, rounded to
    // 128, so 16 bytes. The 64-bit product keeps wide rows from overflowing.
    return static_cast<uint32_t>(((uint64_t{w} * bits + 31) & ~uint64_t{31}) / 8);
}

uint16_t rawBitCount(uint8_t pixelFormat)
{
    // Indexed by pixel format code; a new code needs both an entry here and a higher bound below.
    static constexpr uint16_t kBits[19] = {8,  10, 12, 14, 16, 12, 16, 24, 24, 8,
                                           12, 12, 12, 11, 16, 16, 16, 16, 16};
    return pixelFormat < 19 ? kBits[pixelFormat] : 0;
}

BITMAPINFOHEADER rawDescription(uint8_t pixelFormat, FrameSize size, uint32_t fourCC)
{
    BITMAPINFOHEADER d{};
    d.biSize = sizeof(BITMAPINFOHEADER);
    d.biWidth = static_cast<int32_t>(size.width);
    d.biHeight = static_cast<int32_t>(size.height);
    d.biPlanes = 1;
    d.biBitCount = rawBitCount(pixelFormat);
    d.biCompression = fourCC;
    // Raw rows are packed without padding. The byte count comes from the storage size of a pixel,
    // not from biBitCount, which can be smaller than the storage.
    d.biSizeImage = size.width * size.height * calvexPixelFormatBytes(pixelFormat);
    return d;
}

BITMAPINFOHEADER processedDescription(uint32_t outFormat, FrameSize size)
{
    BITMAPINFOHEADER d{};
    // An unknown format gives 0 bits and with that an image size of 0. biCompression keeps the 0
    // of the initialisation.
    const uint32_t bits = outputFormatBits(outFormat);
    d.biSize = sizeof(BITMAPINFOHEADER);
    d.biWidth = static_cast<int32_t>(size.width);
    d.biHeight = static_cast<int32_t>(size.height);
    d.biPlanes = 1;
    d.biBitCount = static_cast<uint16_t>(bits);
    d.biSizeImage = rowBytes(size.width, bits) * size.height;
    return d;
}

Rect mirrorRoiVertically(const Rect &roi, uint32_t resHeight)
{
    const int32_t h = static_cast<int32_t>(resHeight);
    // Top and bottom swap roles so that top stays the smaller: at height 480, rows 10 to 110
    // become 370 to 470.
    return Rect{roi.left, h - roi.bottom, roi.right, h - roi.top};
}

} // namespace calvex

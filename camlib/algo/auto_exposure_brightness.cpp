#include "camlib/algo/auto_exposure.h"

// The brightness measures of auto exposure: plain and brightest-percent means of raw samples,
// the camera's own trailer sums, colour-pixel formats and the device-reported means.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_pipeline.h"

namespace calvex
{

namespace
{

constexpr const char *kTag = "AutoExposure";

bool isRawFormat(uint8_t f)
{
    return f <= RAW16 || f == RAW12PACK || f == RAW11 || (f >= HDR8HL && f <= HDR14HL);
}

struct Area {
    int32_t x0, y0, x1, y1; // x1, y1 exclusive
    int32_t w, h;           // frame size the rectangle lies in
};

// The rectangle inside the frame the buffer holds; false (logged) when it lies outside roi.
bool aeArea(const PLPipeline *pl, const AeMeter &m, const PlRect *roi, Area &a)
{
    const PlRect &r = m.rect;
    a = {r.left, r.top, r.right, r.bottom, pl->Width, pl->Height};
    if (roi) {
        if (r.left < roi->left || r.right > roi->right || r.top < roi->top ||
            r.bottom > roi->bottom) {
            logInfo("%s: bad roi, ae = [%d, %d, %d, %d], roi = [%d, %d, %d, %d]", kTag, r.left,
                    r.top, r.right, r.bottom, roi->left, roi->top, roi->right, roi->bottom);
            return false;
        }
        a = {r.left - roi->left, r.top - roi->top, r.right - roi->left, r.bottom - roi->top,
             roi->right - roi->left, roi->bottom - roi->top};
    }
    a.x0 = std::max(a.x0, 0);
    a.y0 = std::max(a.y0, 0);
    a.x1 = std::min(a.x1, a.w);
    a.y1 = std::min(a.y1, a.h);
    return true;
}

bool emptyArea(const Area &a, const char *tag)
{
    if (a.x1 > a.x0 && a.y1 > a.y0)
        return false;
    logInfo("%s: bad, w = %d, h = %d, rc = [%d, %d, %d, %d]", tag, a.w, a.h, a.x0, a.y0, a.x1,
            a.y1);
    return true;
}

// Image row y lies in buffer row h - 1 - y: the samples are stored bottom-up.
template <typename T>
const T *rowOf(const uint8_t *data, const Area &a, int32_t y, size_t rowSamples)
{
    return reinterpret_cast<const T *>(data) + static_cast<size_t>(a.h - 1 - y) * rowSamples;
}

// Whole vectors of a row summed into *sum; the samples done. SSE2 is part of every x86-64
// processor, so no dispatch is needed; elsewhere the scalar loop below does all of it.
//
//   bytes:   |b0 .. b15|  -- psadbw against zero -->  |sum b0..b7|sum b8..b15|  (u64 lanes)
//   words:   |w0 .. w7|   -- unpack with zero   -->  |w0 w1 w2 w3| + |w4 w5 w6 w7| (u32)
#if defined(__SSE2__)
int32_t rowSumVector(const uint8_t *p, int32_t n, uint64_t *sum)
{
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
    }
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), acc);
    *sum = lanes[0] + lanes[1];
    return i;
}

int32_t rowSumVector(const uint16_t *p, int32_t n, uint64_t *sum)
{
    // Each u32 lane takes at most n / 8 samples of 2^16 - 1: exact for rows below 2^19.
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_unpacklo_epi16(v, zero),
                                               _mm_unpackhi_epi16(v, zero)));
    }
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), acc);
    *sum = uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    return i;
}
#else
template <typename T> int32_t rowSumVector(const T *, int32_t, uint64_t *sum)
{
    *sum = 0;
    return 0;
}
#endif

// Sum of n samples. 32-bit lanes hold a quarter row each (at most 2^16 samples of 2^16 - 1
// per lane before the wrap, far more than any sensor row); four of them keep the adds
// independent so the loop vectorises.
template <typename T> uint64_t rowSum(const T *p, int32_t n)
{
    uint64_t vec = 0;
    const int32_t done = rowSumVector(p, n, &vec);
    p += done;
    n -= done;
    uint32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        a0 += p[i];
        a1 += p[i + 1];
        a2 += p[i + 2];
        a3 += p[i + 3];
    }
    for (; i < n; ++i)
        a0 += p[i];
    return vec + a0 + a1 + a2 + a3;
}

template <typename T> uint64_t plainSum(const uint8_t *data, const Area &a)
{
    uint64_t sum = 0;
    for (int32_t y = a.y0; y < a.y1; ++y) {
        const T *row = rowOf<T>(data, a, y, static_cast<size_t>(a.w));
        sum += rowSum(row + a.x0, a.x1 - a.x0);
    }
    return sum;
}

// Mean of the brightest k samples: a histogram walked from the top bin down.
template <typename T>
uint64_t peakMean(PLPipeline *pl, const uint8_t *data, const Area &a, uint32_t bins, uint64_t k)
{
    std::vector<uint32_t> &hist = pl->Ae.hist;
    if (hist.size() < bins)
        hist.resize(bins);
    std::fill(hist.begin(), hist.begin() + bins, 0u);
    // Two interleaved counters per bin value halve the stalls on runs of equal samples.
    std::vector<uint32_t> &odd = pl->Ae.hist2;
    if (odd.size() < bins)
        odd.resize(bins);
    std::fill(odd.begin(), odd.begin() + bins, 0u);
    const uint32_t top = bins - 1;
    for (int32_t y = a.y0; y < a.y1; ++y) {
        const T *row = rowOf<T>(data, a, y, static_cast<size_t>(a.w));
        int32_t x = a.x0;
        for (; x + 2 <= a.x1; x += 2) {
            const uint32_t v0 = row[x], v1 = row[x + 1];
            ++hist[v0 < top ? v0 : top];
            ++odd[v1 < top ? v1 : top];
        }
        if (x < a.x1) {
            const uint32_t v = row[x];
            ++hist[v < top ? v : top];
        }
    }
    for (uint32_t v = 0; v < bins; ++v)
        hist[v] += odd[v];
    uint64_t taken = 0, sum = 0;
    for (uint32_t v = bins; v-- > 0 && taken < k;) {
        const uint64_t n = std::min<uint64_t>(hist[v], k - taken);
        sum += n * v;
        taken += n;
    }
    return sum / k;
}

int32_t rawBrightness(PLPipeline *pl, const AeFrame &f, const Area &a, uint8_t depth,
                      uint8_t percent)
{
    const bool wide = depth > 8;
    const size_t need = static_cast<size_t>(a.w) * a.h * (wide ? 2 : 1);
    const uint64_t area = static_cast<uint64_t>(a.y1 - a.y0) * (a.x1 - a.x0);
    if (percent >= 1 && percent <= 99) {
        const char *tag = wide ? "PeakAverageIntensityUshort" : "PeakAverageIntensityByte";
        if (emptyArea(a, tag) || need > f.pixelBytes)
            return -1;
        const uint64_t k = std::max<uint64_t>(area * percent / 100, 1);
        uint64_t mean = wide ? peakMean<uint16_t>(pl, f.data, a, 1u << depth, k) >> (depth - 8)
                             : peakMean<uint8_t>(pl, f.data, a, 256, k);
        mean = std::min<uint64_t>(mean, 255);
        logFrame("%s: %u", tag, static_cast<unsigned>(mean));
        return static_cast<int32_t>(mean);
    }
    const char *tag = wide ? "AvgIntensityUshort" : "AvgIntensityByte";
    if (emptyArea(a, tag) || need > f.pixelBytes)
        return -1;
    uint64_t mean = (wide ? plainSum<uint16_t>(f.data, a) : plainSum<uint8_t>(f.data, a)) / area;
    if (wide)
        mean >>= depth - 8;
    mean = std::min<uint64_t>(mean, 255);
    if (wide)
        logFrame("%s: %lld", tag, static_cast<long long>(mean));
    else
        logFrame("%s: %u", tag, static_cast<unsigned>(mean));
    return static_cast<int32_t>(mean);
}

// The camera sums the AE rectangle itself and appends the sums (R, G, B, signed 64-bit
// little-endian) in a trailer right after the samples.
int32_t trailerBrightness(const AeFrame &f, const Area &a, uint8_t modelMaxDepth)
{
    constexpr const char *tag = "GetAverageIntensityIsp";
    if (emptyArea(a, tag))
        return -1;
    uint64_t offset = f.pixelBytes;
    if (f.pixelFormat == RAW12PACK)
        offset = (offset + 15) & ~uint64_t{15};
    if (f.trailerBytes < 24 || offset + 24 > uint64_t{f.pixelBytes} + f.trailerBytes) {
        logInfo("%s: bad, trailer = %u", tag, f.trailerBytes);
        return -1;
    }
    int64_t sums[3];
    std::memcpy(sums, f.data + offset, sizeof(sums));
    const int64_t area = static_cast<int64_t>(a.y1 - a.y0) * (a.x1 - a.x0);
    int64_t b = static_cast<int64_t>(0.114 * static_cast<double>(sums[2]) +
                                     (0.299 * static_cast<double>(sums[0]) +
                                      0.587 * static_cast<double>(sums[1]))) /
                area;
    if (modelMaxDepth > 8)
        b >>= modelMaxDepth - 8;
    logFrame("%s: %lld, rgb = %lld, %lld, %lld", tag, static_cast<long long>(b),
             static_cast<long long>(sums[0]), static_cast<long long>(sums[1]),
             static_cast<long long>(sums[2]));
    return static_cast<int32_t>(std::clamp<int64_t>(b, 0, 255));
}

// Colour-pixel frames: the rectangle clamped to the full frame, rows counted bottom-up.
int32_t pixelBrightness(PLPipeline *pl, const AeFrame &f, const PlRect &r)
{
    Area a{std::max(r.left, 0),
           std::max(r.top, 0),
           std::min(r.right, pl->Width),
           std::min(r.bottom, pl->Height),
           pl->Width,
           pl->Height};
    if (a.x1 <= a.x0 || a.y1 <= a.y0)
        return -1;
    const uint64_t area = static_cast<uint64_t>(a.y1 - a.y0) * (a.x1 - a.x0);
    const size_t w = static_cast<size_t>(a.w);
    uint64_t sum = 0;
    switch (f.pixelFormat) {
    case GMCY8:
    case GMCY12: {
        // One sample per pixel: bytes of rows of w bytes, or 16-bit samples (12 significant
        // bits at the top) of rows of 2w bytes.
        const bool deep = f.pixelFormat == GMCY12;
        if (w * a.h * (deep ? 2 : 1) > f.pixelBytes)
            return -1;
        for (int32_t y = a.y0; y < a.y1; ++y) {
            if (deep) {
                const uint16_t *row = rowOf<uint16_t>(f.data, a, y, w);
                for (int32_t x = a.x0; x < a.x1; ++x)
                    sum += row[x] >> 4;
            } else {
                const uint8_t *row = rowOf<uint8_t>(f.data, a, y, w);
                for (int32_t x = a.x0; x < a.x1; ++x)
                    sum += row[x];
            }
        }
        const uint64_t b = std::min<uint64_t>(sum * 3 / 2 / area, 255);
        logFrame("%s = %u", "AvgIntensityGmcy", static_cast<unsigned>(b));
        return static_cast<int32_t>(b);
    }
    case VUYY:
    case UYVY: {
        if (w * 2 * a.h > f.pixelBytes)
            return -1;
        const int32_t *t = pl->VideoLuma;
        auto y8 = [t](uint8_t v) { return static_cast<uint64_t>(std::max(t[v], 0)); };
        for (int32_t y = a.y0; y < a.y1; ++y) {
            const uint8_t *row = rowOf<uint8_t>(f.data, a, y, 2 * w);
            if (f.pixelFormat == UYVY) {
                for (int32_t x = a.x0; x < a.x1; ++x)
                    sum += y8(row[2 * x + 1]);
            } else {
                // Pixel pairs of four bytes, the two luma samples last.
                for (int32_t x = a.x0 & ~1; x < a.x1 && x + 1 < a.w; x += 2)
                    sum += y8(row[2 * x + 2]) + y8(row[2 * x + 3]);
            }
        }
        break;
    }
    case RGB888:
        return -1;
    default:
        break;
    }
    const uint64_t b = std::min<uint64_t>(sum / area, 255);
    logFrame("%s = %llu", "AvgIntensityYuv", static_cast<unsigned long long>(b));
    return static_cast<int32_t>(b);
}

} // namespace

uint8_t aeFormatDepth(uint8_t pixelFormat)
{
    const unsigned depth = calvexPixelFormatDepth(pixelFormat);
    return static_cast<uint8_t>(depth ? depth : 8);
}

AeMeter AeMeterOf(PLPipeline *pl)
{
    std::lock_guard<std::mutex> lock(pl->ExpoLock);
    AeMeter m;
    m.percent = pl->Settings.AePercent;
    m.rect = pl->AeRectPx;
    m.serial = pl->aeSettingsSerial;
    return m;
}

int32_t AeBrightness(PLPipeline *pl, const AeFrame &f, const PlRect *roi, uint8_t modelMaxDepth,
                     bool trailerStats)
{
    return AeBrightness(pl, f, roi, modelMaxDepth, trailerStats, AeMeterOf(pl));
}

int32_t AeBrightness(PLPipeline *pl, const AeFrame &f, const PlRect *roi, uint8_t modelMaxDepth,
                     bool trailerStats, const AeMeter &m)
{
    const uint8_t percent = m.percent;
    const bool peak = percent >= 1 && percent <= 99;
    if (pl->DeviceFeature7) {
        // The device meters itself and reports both means in the frame record.
        if (!f.info)
            return -1;
        const int32_t b = static_cast<int32_t>(peak ? f.info->peaky : f.info->meany);
        return b < 0 ? -1 : std::min(b, 255);
    }
    if (!f.data)
        return -1;
    const uint8_t fmt = f.pixelFormat;
    Area a{};
    // Packed 12-bit samples are never walked here: such cameras sum the rectangle themselves.
    if (isRawFormat(fmt) && fmt != RAW12PACK && peak) {
        if (!aeArea(pl, m, roi, a))
            return -1;
        return rawBrightness(pl, f, a, aeFormatDepth(fmt), percent);
    }
    if (trailerStats) {
        if (!aeArea(pl, m, roi, a))
            return -1;
        return trailerBrightness(f, a, modelMaxDepth);
    }
    if (fmt == RAW12PACK)
        return -1;
    if (!isRawFormat(fmt))
        return pixelBrightness(pl, f, m.rect);
    if (!aeArea(pl, m, roi, a))
        return -1;
    return rawBrightness(pl, f, a, aeFormatDepth(fmt), percent);
}

} // namespace calvex

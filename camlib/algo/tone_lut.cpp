/*
 * Fills the lookup tables that map sample values. Both tone builders share calcLut, which takes
 * each input through contrast, brightness, a gamma table and an optional curve, in that order; the
 * first two steps stay within 0..max so that their result can index the gamma table. The level
 * tables are computed from the pipeline's bit depth and level settings, which must be in place
 * before the call, and are copied into its gray and channel tables. The resampler and the two
 * transfer functions keep no state.
 */
#include "camlib/algo/tone_lut.h"

#include <cmath>
#include <vector>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_pipeline.h"

using namespace calvex;

namespace
{

// Result of a double step: max above max, 0 below 0, else truncated.
uint32_t limitTrunc(double v, uint32_t max)
{
    // Both limits are tested before the cast, since converting an out-of-range double to an
    // unsigned integer is undefined.
    if (v > max)
        return max;
    if (v < 0)
        return 0;
    return static_cast<uint32_t>(v);
}

uint32_t contrastStep(uint32_t i, uint8_t mode, int32_t contrast, double mid, uint32_t max)
{
    if (contrast == 0)
        return i;
    // Mode 0 spreads values away from mid, which itself stays put: with mid 128 and contrast 51,
    // 192 becomes 204.8 and is cut to 204.
    const double e = mode == 0 ? i + contrast * (i - mid) / 255
                               : i + (i - contrast * mid) / 255;
    return limitTrunc(e, max);
}

uint32_t brightnessStep(uint32_t j, int32_t brightness, uint32_t max)
{
    if (brightness == 0)
        return j;
    // Darkening scales toward zero: 200 at -51 gives 200 - 40 = 160. The 64-bit cast keeps the
    // product signed; multiplied as uint32_t, a negative brightness would wrap to a huge value.
    if (brightness < 0) {
        // Integer division truncates toward zero; with brightness >= -255 f stays >= 0.
        const int64_t f = j + (static_cast<int64_t>(j) * brightness) / 255;
        if (f > max)
            return max;
        return f < 0 ? 0 : static_cast<uint32_t>(f);
    }
    // Full brightness would divide by zero: black stays black, everything else is white.
    if (brightness >= 255)
        return j == 0 ? 0 : max;
    // Equals j * 255 / (255 - brightness): at 51 the factor is 1.25, so 100 becomes 125.
    const double f = (255.0 / (255 - brightness) - 1) * j + j;
    return limitTrunc(f, max);
}

void traceStart(uint8_t bitdepth, int32_t contrast, int32_t brightness, int32_t gamma,
                bool curve, uint32_t max)
{
    if ((privateFlags() & PRIVFLAG_LOG_TRANSFER) && logEnabled(kLogInfoMask))
        logWriteUnchecked("%s: bitdepth = %hhu, con = %d, bri = %d, gmm = %d, curve = %d, "
                          "max = %u",
                          "CalcLut", bitdepth, contrast, brightness, gamma, curve ? 1 : 0, max);
}

template <typename T> void traceTable(const T *lut, uint32_t max)
{
    if (!(privateFlags() & PRIVFLAG_LOG_LUT))
        return;
    for (uint32_t g = 0; g <= max; g += 16) {
        if (!logEnabled(kLogFrameMask))
            return;
        unsigned short v[16] = {};
        // A table of fewer than 16 entries leaves the rest of the row zero instead of being read
        // past its end.
        for (uint32_t k = 0; k < 16 && g + k <= max; ++k)
            v[k] = lut[g + k];
        logWriteUnchecked("%s: %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu, "
                          "%hu, %hu, %hu",
                          "CalcLut", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                          v[10], v[11], v[12], v[13], v[14], v[15]);
    }
}

template <typename T>
void calcLut(T *lut, uint32_t max, uint8_t bitdepth, uint8_t mode, int32_t contrast,
             int32_t brightness, int32_t gamma, const T *curve)
{
    traceStart(bitdepth, contrast, brightness, gamma, curve != nullptr, max);
    const double mid = (max + 1) * 0.5;
    std::vector<T> g(max + 1);
    if (gamma == 100) {
        for (uint32_t k = 0; k <= max; ++k)
            g[k] = static_cast<T>(k);
    } else {
        const double e = gamma / 100.0;
        for (uint32_t k = 0; k <= max; ++k) {
            // Exponents below 1 brighten: gamma 50 with max 255 takes 64 to 127.75, stored as 127.
            const double x = std::pow(static_cast<double>(k) / max, e) * max;
            g[k] = static_cast<T>(x > max ? max : static_cast<uint32_t>(x));
        }
    }
    for (uint32_t k = 0; k <= max; ++k) {
        const uint32_t c = contrastStep(k, mode, contrast, mid, max);
        const T v = g[brightnessStep(c, brightness, max)];
        lut[k] = curve ? curve[v] : v;
    }
    traceTable(lut, max);
}

void levelTable(uint16_t *out, uint8_t lo, uint8_t hi, uint8_t bitdepth, uint32_t max)
{
    const int32_t s = bitdepth - 8;
    const int32_t start = static_cast<int32_t>(lo) << s;
    // The span stays in 8-bit units because u already carries the depth's scale: at 10 bits with
    // range 16..235, i = 502 gives 438 * 255 / 219 = 510.
    const int32_t span = static_cast<int32_t>(hi) - lo;
    for (uint32_t i = 0; i <= max; ++i) {
        const int32_t u = std::max(0, static_cast<int32_t>(i) - start);
        // A pair the setter did not order leaves the identity rather than dividing by zero.
        out[i] = static_cast<uint16_t>(span > 0 ? limitTrunc(u * 255.0 / span, max) : i);
    }
}

void levelTables(PLPipeline *pl, bool bgr)
{
    const uint8_t depth = pl->BitDepth;
    const uint32_t max = 0xFFFFu >> (16 - depth);
    const PLSettings &s = pl->Settings;
    std::vector<uint16_t> tmp(size_t{max + 1} * 4);
    levelTable(&tmp[0], s.LevelRangeLow[3], s.LevelRangeHigh[3], depth, max);
    for (int t = 0; t < 3; ++t) {
        // BGR order swaps the first and third ranges; the gray range at index 3 is unaffected.
        const int k = bgr ? 2 - t : t;
        levelTable(&tmp[size_t{max + 1} * (t + 1)], s.LevelRangeLow[k], s.LevelRangeHigh[k],
                   depth, max);
    }
    std::copy(tmp.begin(), tmp.begin() + max + 1, pl->GrayLevelLut.w.begin());
    for (int t = 0; t < 3; ++t)
        std::copy(tmp.begin() + size_t{max + 1} * (t + 1),
                  tmp.begin() + size_t{max + 1} * (t + 2), pl->LevelLuts[t].w.begin());
}

} // namespace

void CalcLut(uint16_t *lut, uint8_t bitdepth, uint8_t contrastMode, int32_t contrast,
             int32_t brightness, int32_t gamma, const uint16_t *curve)
{
    calcLut(lut, 0xFFFFu >> (16 - bitdepth), bitdepth, contrastMode, contrast, brightness, gamma,
            curve);
}

void CalcLutBmp(uint8_t *lut, uint8_t bitdepth, uint8_t contrastMode, int32_t contrast,
                int32_t brightness, int32_t gamma, const uint8_t *curve)
{
    calcLut(lut, 0xFFu >> (8 - bitdepth), bitdepth, contrastMode, contrast, brightness, gamma,
            curve);
}

void ResampleLut(uint16_t *out, const uint16_t *in, uint8_t bits)
{
    // At 12 bits s is 4, so entry 100 reads in[1600] and drops its low four bits; at 16 bits this
    // is a plain copy.
    const uint32_t s = 16u - bits;
    const uint32_t n = 1u << bits;
    for (uint32_t k = 0; k < n; ++k)
        out[k] = static_cast<uint16_t>(in[k << s] >> s);
}

void CalcLevelRangeLut(PLPipeline *pl)
{
    levelTables(pl, false);
}

void CalcLevelRangeLutB(PLPipeline *pl)
{
    levelTables(pl, true);
}

double ToneMapAces(double x)
{
    // The ratio tends to 2.51 / 2.43, about 1.03, for large x, hence the upper limit.
    const double v = x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14);
    if (v > 1)
        return 1;
    return v < 0 ? 0 : v;
}

double LinearToSrgb(double x)
{
    // Negative input takes the linear branch, so pow gets no negative base, and is then limited to
    // 0.
    const double v = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 0.4166666666666667) - 0.055;
    if (v > 1)
        return 1;
    return v < 0 ? 0 : v;
}

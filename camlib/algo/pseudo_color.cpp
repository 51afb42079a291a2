/*
 * Builds per-channel colour tables and recolours frames in place through them. The two ramp
 * functions write 16-bit tables; the byte forms run them with 256 entries on a stack buffer and
 * narrow the result. The pixel functions share one frame walker that handles row padding, and pick
 * the table index either from the first sample or from a weighted sum of three. Table lengths are
 * not passed to them, so the caller must provide an entry for every index that can occur.
 */
#include "camlib/algo/pseudo_color.h"

#include <algorithm>
#include <cmath>

namespace
{

// Channel differences up to this size count as zero, which keeps rgbToHsl from dividing by a
// vanishing spread.
constexpr double kEps = 2.220446049250313e-16;

// Row length in bytes, rounded up to 4: five 3-channel pixels take 120 bits, padded to 128, so 16
// bytes. Widening to size_t first avoids 32-bit overflow.
inline size_t stride8(int32_t w, int32_t ch)
{
    return ((size_t(ch) * 8 * size_t(w) + 31) & ~size_t{31}) / 8;
}
// Row length in samples, not bytes, rounded up to even: 15 samples become 16.
inline size_t stride16(int32_t w, int32_t ch)
{
    return (size_t(w) * size_t(ch) + 1) & ~size_t{1};
}

template <typename T> size_t strideOf(int32_t w, int32_t ch)
{
    return sizeof(T) == 1 ? stride8(w, ch) : stride16(w, ch);
}

// Walks the pixels of a frame; `fn` receives the first sample of each.
template <typename T, typename Fn> void forPixels(int32_t w, int32_t h, T *buf, int32_t ch, Fn fn)
{
    // Fewer than three channels is refused because the callbacks write p[0] to p[2]. Unusable
    // arguments leave the frame as it is, with no error.
    if (!buf || w <= 0 || h <= 0 || ch < 3)
        return;
    const size_t stride = strideOf<T>(w, ch);
    for (int32_t y = 0; y < h; ++y) {
        T *p = buf + size_t(y) * stride;
        for (int32_t x = 0; x < w; ++x, p += ch)
            fn(p);
    }
}

// ri, bi: positions of red and blue in a pixel (0 and 2 in RGB order, 2 and 0 in BGR order).
template <typename T>
void indexKernel(int32_t w, int32_t h, T *buf, int32_t ch, const T *r, const T *g, const T *b,
                 int ri, int bi)
{
    forPixels(w, h, buf, ch, [&](T *p) {
        // The index is copied first because one of the writes below replaces p[0].
        const T v = p[0];
        p[ri] = r[v];
        p[1] = g[v];
        p[bi] = b[v];
    });
}

template <typename T>
void lumaKernel(int32_t w, int32_t h, T *buf, int32_t ch, const T *r, const T *g, const T *b,
                const double *wr, const double *wg, const double *wb, uint32_t maxIndex, int ri,
                int bi)
{
    forPixels(w, h, buf, ch, [&](T *p) {
        // All three samples are read before any is overwritten. The weights are looked up by
        // sample value: 59.8 + 58.7 + 5.7 = 124.2 gives index 124. The sum has to be non-negative
        // for the cast to be defined.
        const uint32_t l = static_cast<uint32_t>(wr[p[ri]] + wg[p[1]] + wb[p[bi]]);
        const uint32_t i = std::min(l, maxIndex);
        p[ri] = r[i];
        p[1] = g[i];
        p[bi] = b[i];
    });
}

// Value of one colour channel at hue angle a (degrees) between p and q.
double hueChannel(double p, double q, double a)
{
    // One correction is enough, since the ramp passes a hue in 0..360 shifted by at most 120.
    if (a > 360.0)
        a -= 360.0;
    else if (a < 0.0)
        a += 360.0;
    // The channel climbs from p to q over 60 degrees, holds q for 120, falls for 60 and rests at
    // p. Hue 360 gives angles 120, 360 and 240 for red, green and blue, hence q, p, p: red.
    double v;
    if (a < 60.0)
        v = p + (q - p) * a / 60.0;
    else if (a < 180.0)
        v = q;
    else if (a < 240.0)
        v = p + (q - p) * (240.0 - a) / 60.0;
    else
        v = p;
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

namespace calvex::algo
{

void rgbToHsl(const double c[3], double &hue, double &sat, double &light)
{
    const double mx = std::max({c[0], c[1], c[2]});
    const double mn = std::min({c[0], c[1], c[2]});
    const double d = mx - mn;
    light = (mx + mn) / 2.0;
    // A grey has no hue, so hue and saturation become 0 and the divisions by d are skipped.
    if (d <= kEps) {
        hue = sat = 0.0;
        return;
    }
    sat = light <= 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
    // Tested in this order; a later match replaces an earlier one.
    if (std::fabs(c[0] - mx) <= kEps)
        hue = 60.0 * (6.0 + (c[1] - c[2]) / d);
    // Yellow (1, 1, 0) first gets 420 from the red test, then 60 from this one, which stands.
    if (std::fabs(c[1] - mx) <= kEps)
        hue = 60.0 * (2.0 + (c[2] - c[0]) / d);
    if (std::fabs(c[2] - mx) <= kEps)
        hue = 60.0 * (4.0 + (c[0] - c[1]) / d);
    // (1, 0.5, 0) gives 390 and becomes 30, but pure red stays at 360, so a ramp from red to green
    // runs from 360 down to 120.
    if (hue > 360.0)
        hue -= 360.0;
}

bool pseudoRamp(uint16_t *red, uint16_t *green, uint16_t *blue, int32_t entries, const float *cr,
                const float *cg, const float *cb, int32_t n, float scale)
{
    if (!red || !green || !blue || !cr || !cg || !cb || n < 2 || entries < 2)
        return false;
    // Table entries per control interval, usually fractional: 256 entries over 9 controls give
    // 31.875.
    const float step = float(entries - 1) / float(n - 1);
    const float *ctrl[3] = {cr, cg, cb};
    uint16_t *out[3] = {red, green, blue};
    int32_t k = 0;
    for (int32_t j = 0; j < entries; ++j) {
        // k only moves forward as j grows. The cap at n - 2 keeps control k + 1 readable, so the
        // last entry still interpolates inside the last interval.
        while (k < n - 2 && float(k + 1) * step <= float(j))
            ++k;
        const float xk = float(k) * step;
        for (int c = 0; c < 3; ++c) {
            const float c0 = ctrl[c][k], c1 = ctrl[c][k + 1];
            const float v = (c0 + (c1 - c0) * (float(j) - xk) / step) * scale;
            // Clamped before the cast, as a float outside the 16-bit range has no defined
            // conversion.
            out[c][j] = static_cast<uint16_t>(std::clamp(v, 0.0f, 65535.0f));
        }
    }
    return true;
}

bool pseudoHslRamp(uint16_t *red, uint16_t *green, uint16_t *blue, int32_t entries,
                   const double start[3], const double end[3])
{
    if (!red || !green || !blue || !start || !end || entries < 2)
        return false;
    double h0, s0, l0, h1, s1, l1;
    rgbToHsl(start, h0, s0, l0);
    rgbToHsl(end, h1, s1, l1);
    const double steps = entries - 1;
    // Hue moves linearly and does not take the shorter way round: 330 to 30 passes through 180. A
    // grey start counts as hue 0, so grey to blue sweeps 0 to 240.
    const double dh = (h1 - h0) / steps, ds = (s1 - s0) / steps, dl = (l1 - l0) / steps;
    double hue = h0, sat = s0, light = l0;
    for (int32_t j = 0; j < entries; ++j) {
        double rgb[3];
        if (std::fabs(sat) <= kEps) {
            rgb[0] = rgb[1] = rgb[2] = std::clamp(light, 0.0, 1.0);
        } else {
            // q and p are the highest and lowest channel values; lightness 0.5 with saturation 1
            // gives 1 and 0.
            const double q = light <= 0.5 ? light * (1.0 + sat) : light + sat - light * sat;
            const double p = 2.0 * light - q;
            rgb[0] = hueChannel(p, q, hue + 120.0);
            rgb[1] = hueChannel(p, q, hue);
            rgb[2] = hueChannel(p, q, hue - 120.0);
        }
        uint16_t *out[3] = {red, green, blue};
        // Full intensity equals entries - 1, which fits the 16-bit output for up to 65536 entries.
        for (int c = 0; c < 3; ++c)
            out[c][j] = static_cast<uint16_t>(std::min(rgb[c] * steps, steps));
        // The increments accumulate rounding error; clamping holds each value in the range that
        // the next pass expects.
        sat = std::clamp(sat + ds, 0.0, 1.0);
        light = std::clamp(light + dl, 0.0, 1.0);
        hue = std::clamp(hue + dh, 0.0, 360.0);
    }
    return true;
}

} // namespace calvex::algo

namespace
{

// Saturates instead of wrapping, so 300 becomes 255 rather than 44. This matters when a ramp's
// scale exceeds 255.
bool narrow768(uint8_t *out, const uint16_t *t)
{
    for (int i = 0; i < 768; ++i)
        out[i] = static_cast<uint8_t>(std::min<uint16_t>(t[i], 255));
    return true;
}

} // namespace

bool PseudoColorRamp(uint8_t *out, const float *red, const float *green, const float *blue,
                     int32_t n, float scale)
{
    // Three consecutive 256-entry tables, matching the layout of out, which stays unwritten if the
    // ramp fails.
    uint16_t t[768];
    if (!out || !calvex::algo::pseudoRamp(t, t + 256, t + 512, 256, red, green, blue, n, scale))
        return false;
    return narrow768(out, t);
}

bool PseudoColorHsl(uint8_t *out, const double start[3], const double end[3])
{
    uint16_t t[768];
    if (!out || !calvex::algo::pseudoHslRamp(t, t + 256, t + 512, 256, start, end))
        return false;
    return narrow768(out, t);
}

void PseudoColorBmp(int32_t w, int32_t h, uint8_t *buf, int32_t ch, const uint8_t *r,
                    const uint8_t *g, const uint8_t *b)
{
    indexKernel(w, h, buf, ch, r, g, b, 0, 2);
}
void PseudoColorBmpBgr(int32_t w, int32_t h, uint8_t *buf, int32_t ch, const uint8_t *r,
                       const uint8_t *g, const uint8_t *b)
{
    indexKernel(w, h, buf, ch, r, g, b, 2, 0);
}
// The sample is used as index without a cap, so each table must reach the highest value in the
// frame.
void PseudoColorMono16(int32_t w, int32_t h, uint16_t *buf, int32_t ch, const uint16_t *r,
                       const uint16_t *g, const uint16_t *b)
{
    indexKernel(w, h, buf, ch, r, g, b, 0, 2);
}
void PseudoColorMono16Bgr(int32_t w, int32_t h, uint16_t *buf, int32_t ch, const uint16_t *r,
                          const uint16_t *g, const uint16_t *b)
{
    indexKernel(w, h, buf, ch, r, g, b, 2, 0);
}
// The colour tables need maxIndex + 1 entries, while the weight tables must span the raw sample
// values.
void PseudoColorRgb16(int32_t w, int32_t h, uint16_t *buf, int32_t ch, const uint16_t *r,
                      const uint16_t *g, const uint16_t *b, const double *wr, const double *wg,
                      const double *wb, uint32_t maxIndex)
{
    lumaKernel(w, h, buf, ch, r, g, b, wr, wg, wb, maxIndex, 0, 2);
}
void PseudoColorRgb16Bgr(int32_t w, int32_t h, uint16_t *buf, int32_t ch, const uint16_t *r,
                         const uint16_t *g, const uint16_t *b, const double *wr, const double *wg,
                         const double *wb, uint32_t maxIndex)
{
    lumaKernel(w, h, buf, ch, r, g, b, wr, wg, wb, maxIndex, 2, 0);
}
// The cap of 255 keeps 256-entry tables sufficient even when the weights add up to more.
void PseudoColorRgb8(int32_t w, int32_t h, uint8_t *buf, int32_t ch, const uint8_t *r,
                     const uint8_t *g, const uint8_t *b, const double *wr, const double *wg,
                     const double *wb)
{
    lumaKernel(w, h, buf, ch, r, g, b, wr, wg, wb, 255u, 0, 2);
}
void PseudoColorRgb8Bgr(int32_t w, int32_t h, uint8_t *buf, int32_t ch, const uint8_t *r,
                        const uint8_t *g, const uint8_t *b, const double *wr, const double *wg,
                        const double *wb)
{
    lumaKernel(w, h, buf, ch, r, g, b, wr, wg, wb, 255u, 2, 0);
}

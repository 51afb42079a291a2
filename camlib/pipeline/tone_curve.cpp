// The pipeline's two tone curves: the built-in one (tone mapping 1, constant data) and the
// computed one (tone mapping 2, a filmic curve in sRGB encoding).

#include <cmath>
#include <limits>

#include "camlib/algo/tone_lut.h"
#include "camlib/pipeline/pl_pipeline.h"

namespace
{

// Telling rows of the built-in curve; the entries between them are interpolated linearly.
struct Knot {
    int index;
    int value;
};
// Indices must rise strictly from 0 to 255: a gap at either end would leave c8 entries unset, and
// a repeated index would divide by zero.
constexpr Knot kKnots[] = {{0, 0},     {16, 27},   {32, 60},   {48, 89},   {64, 115},  {80, 138},
                           {96, 159},  {112, 178}, {128, 194}, {144, 208}, {160, 220}, {176, 230},
                           {192, 239}, {208, 245}, {224, 250}, {240, 253}, {255, 255}};

struct BuiltinCurve {
    uint8_t c8[256];
    uint16_t c16[65536];
    BuiltinCurve()
    {
        for (size_t k = 0; k + 1 < sizeof(kKnots) / sizeof(kKnots[0]); ++k) {
            const Knot a = kKnots[k];
            const Knot b = kKnots[k + 1];
            // Entry 8 lies halfway between the knot values 0 and 27: 13.5 rounds to 14.
            for (int i = a.index; i <= b.index; ++i) {
                const double t = static_cast<double>(i - a.index) / (b.index - a.index);
                c8[i] = static_cast<uint8_t>(std::lround(a.value + t * (b.value - a.value)));
            }
        }
        // Each 8-bit entry covers 257 consecutive inputs, and the factor 257 maps 255 to 65535.
        // Inputs 257 to 513 share c8[1] = 2 and give 514.
        for (uint32_t j = 0; j < 65536; ++j)
            c16[j] = static_cast<uint16_t>(257u * c8[j / 257]);
    }
};

const BuiltinCurve &builtin()
{
    static const BuiltinCurve curve;
    return curve;
}

template <typename T> void computeToneCurve(T *out, uint32_t n)
{
    constexpr double kK1 = -0.210202931642463;
    constexpr double kK2 = -3.5178026940930205;
    const double a0 = std::log10(ToneMapAces(1.0 / 510));
    const double eps = std::numeric_limits<double>::epsilon();
    for (uint32_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) / (n - 1) * 0.4980392156862745 +
                         0.00196078431372549;
        // x runs from 1/510 to 0.5. At the first entry the quotient is 1, so v is 10^kK2, about
        // 0.0003; v reaches 1 where log10(ToneMapAces(x)) equals kK1.
        const double v = std::pow(10.0, (kK1 - std::log10(ToneMapAces(x))) / (kK1 - a0) * kK2);
        double r;
        // Values within rounding of 1 are set to exactly 1, since the cast below truncates and a
        // hair less could end at n - 2.
        if (v > 1 || std::fabs(v - 1) <= eps)
            r = 1;
        else if (v < 0)
            r = LinearToSrgb(0);
        else
            r = LinearToSrgb(v);
        out[i] = static_cast<T>(r * (n - 1));
    }
}

} // namespace

namespace calvex
{

const uint8_t *builtinToneCurve8()
{
    return builtin().c8;
}

const uint16_t *builtinToneCurve16()
{
    return builtin().c16;
}

} // namespace calvex

// out must hold 2^bits entries, with bits from 1 to 16: 12 bits fill 4096 entries with values up
// to 4095.
void ComputeToneCurve16(uint16_t *out, uint8_t bits)
{
    computeToneCurve(out, 1u << bits);
}

void ComputeToneCurve8(uint8_t *out)
{
    computeToneCurve(out, 256);
}

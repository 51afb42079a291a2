/*
 * Converts white balance between channel gains and temperature with tint, both ways through one
 * daylight colour model. Going to gains, the model's colour is inverted per channel. Going back, a
 * bisection looks for the temperature whose blue-to-red ratio matches the gains, and green then
 * gives the tint. Both directions treat the neutral point apart, so it survives the round trip
 * exactly.
 */
#include "camlib/algo/temp_tint.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int32_t kNeutralTemp = 6503;
constexpr int32_t kNeutralTint = 1000;

int32_t trunc32(double v)
{
    return static_cast<int32_t>(v);
}

} // namespace

namespace calvex
{

WhitePoint WhitePointRgb(double t)
{
    const double t2 = t * t;
    const double t3 = t * t2;
    double x;
    if (t <= 4000)
        x = 2.7475e8 / t3 - 985980 / t2 + 1174.44 / t + 0.145986;
    else if (t <= 7000)
        x = -4.607e9 / t3 + 2967800 / t2 + 99.11 / t + 0.244063;
    else
        x = -2.0064e9 / t3 + 1901800 / t2 + 247.48 / t + 0.23704;
    const double y = -3 * x * x + 2.87 * x - 0.275;
    // Y is taken as 1, so the middle column of the matrix enters the three sums below as plain
    // constants.
    const double bigX = x / y;
    const double bigZ = (1 - x - y) / y;
    const double r = 3.24071 * bigX - 1.53726 - 0.498571 * bigZ;
    const double g = -0.969258 * bigX + 1.87599 + 0.0415557 * bigZ;
    const double b = 0.0556352 * bigX - 0.203996 + 1.05707 * bigZ;
    const double m = std::max(b, std::max(g, std::max(r, 0.0)));
    return WhitePoint{r / m, g / m, b / m};
}

} // namespace calvex

void TempTintToGain(int32_t temperature, int32_t tint, int32_t gains[3])
{
    if (temperature == kNeutralTemp && tint == kNeutralTint) {
        gains[0] = gains[1] = gains[2] = 256;
        return;
    }
    const int32_t t = std::clamp(temperature, 2000, 15000);
    const int32_t tn = std::clamp(tint, 200, 2500);
    const calvex::WhitePoint wp = calvex::WhitePointRgb(t);
    gains[0] = trunc32(256 / wp.r);
    // Green gain grows in proportion to tint: before truncation, 2000 doubles it and 500 halves
    // it.
    gains[1] = trunc32(256 / (wp.g / (tn * 0.001)));
    gains[2] = trunc32(256 / wp.b);
}

bool GainToTempTint(const int32_t gains[3], int32_t *temperature, int32_t *tint)
{
    if (gains[0] == gains[1] && gains[1] == gains[2]) {
        *temperature = kNeutralTemp;
        *tint = kNeutralTint;
        return true;
    }
    // A gain of zero would divide by zero below, a negative one has no meaning.
    if (gains[0] <= 0 || gains[1] <= 0 || gains[2] <= 0) {
        *temperature = kNeutralTemp;
        *tint = kNeutralTint;
        return false;
    }
    double qR = 256.0 / gains[0];
    double qG = 256.0 / gains[1];
    double qB = 256.0 / gains[2];
    const double n = std::min(qB, std::min(qG, qR));
    qR /= n;
    qG /= n;
    qB /= n;

    double low = 2000;
    double high = 15000;
    double t = 8500;
    calvex::WhitePoint wp{};
    do {
        // The model turns bluer as temperature rises, so a colour bluer than the gains ask for
        // lowers the upper bound.
        wp = calvex::WhitePointRgb(t);
        if (qB * wp.r < qR * wp.b)
            high = t;
        else
            low = t;
        // Eleven halvings shrink the 13000 K bracket to about 6.3 K, which ends the loop.
        t = (low + high) * 0.5;
    } while (high - low > 10);

    *temperature = trunc32(t);
    *tint = trunc32(qR * wp.g / (qG * wp.r) * 1000);
    // The bracket already holds the temperature within its limits, so the tint decides.
    return *temperature >= 2000 && *temperature <= 15000 && *tint >= 200 && *tint <= 2500;
}

/*
 * Pure calculations for a lens focus search and its aperture list; nothing here keeps state or
 * talks to a device. afStepSizes turns the lens travel into an AfSteps record, which afCoarseStep
 * and afFineStep take as limits for their own step lengths. afPeakPassed, afFocusValueChanged and
 * afVariance judge focus values supplied by the caller. The aperture functions work on two
 * parallel tables, codes and names, matched by index.
 */
#include "camlib/usb/af_search.h"

#include <algorithm>
#include <cmath>

namespace calvex
{

const uint8_t kApertureCodes[kApertureTableSize] = {13, 16, 19, 22, 24, 26, 29, 32, 35, 37,
                                                    40, 43, 45, 48, 51, 53, 56, 59, 61, 64,
                                                    67, 69, 72, 75, 77, 79, 82, 85, 88, 91};
const char *const kApertureNames[kApertureTableSize] = {
    "1.2", "1.4", "1.6", "1.8", "2", "2.2", "2.5", "2.8", "3.2", "3.5", "4",  "4.5", "5",  "5.6", "6.3",
    "7.1", "8",   "9",   "10",  "11", "13", "14", "16", "18",  "20",  "22", "25", "29",  "32", "36"};

AfSteps afStepSizes(int32_t nearEnd, int32_t farEnd, uint16_t lensId)
{
    AfSteps s;
    const int32_t travel = std::abs(farEnd - nearEnd);
    s.maximum = static_cast<int32_t>(farEnd * 2.0 / 3.0 + 170.0);
    if (travel < 1000) {
        s.small = 6;
        s.medium = 20;
        s.large = 40;
        s.maximum = std::min(s.maximum, 100);
    } else if (travel < 2000) {
        s.small = 10;
        s.medium = 30;
        s.large = 100;
        s.maximum = std::min(s.maximum, 400);
    } else {
        s.small = 20;
        s.medium = 60;
        s.large = 150;
        s.maximum = std::min(s.maximum, 1500);
    }
    if (lensId == 237) {
        s.maximum = 350;
        s.small = 10;
        s.medium = 30;
    }
    return s;
}

int32_t afCoarseStep(int32_t farEnd, double fNumber, int32_t position, const AfSteps &steps)
{
    int32_t s =
        static_cast<int32_t>((farEnd / 10000.0 + 0.2) * 40.0 * std::min(fNumber, 16.0));
    s = std::max(s, steps.large);
    s = std::min(s, steps.maximum);
    // Halving comes after the limits, so near an end the step may fall below large: with farEnd
    // 3000, f/4 and large 150, the formula gives 80, raised to 150, then 75 at position 100.
    if (position < s || position > farEnd - s)
        s /= 2;
    return s;
}

bool afPeakPassed(double value, double best, double level, int32_t bestPosition, int32_t nearEnd,
                  int32_t farEnd)
{
    // The value must drop more than about 9 % below best: with best 1000, 900 passes and 910 does
    // not. Peaks within 39 units of either end are not accepted.
    const double threshold = level >= 20000 ? 600 : level >= 10000 ? 700 : 800;
    return value * 1.1 < best && best > threshold && bestPosition > nearEnd + 39 &&
           bestPosition < farEnd - 39;
}

// The band comes from reference alone, so the argument order matters: reference 790 against 950
// counts as changed (band 100), 950 against 790 does not (band 200).
bool afFocusValueChanged(double reference, double value)
{
    const double band = reference >= 5000   ? 1000
                        : reference >= 4000 ? 800
                        : reference >= 3000 ? 600
                        : reference >= 2000 ? 400
                        : reference >= 800  ? 200
                                            : 100;
    return std::fabs(value - reference) > band;
}

double afApertureFNumber(uint8_t code)
{
    return std::sqrt(std::pow(2.0, code / 8.0 - 1.0));
}

const char *afApertureName(uint8_t code)
{
    for (int i = 0; i < kApertureTableSize; ++i)
        if (kApertureCodes[i] == code)
            return kApertureNames[i];
    return nullptr;
}

// Smallest 25 and largest 60 select entries 4 to 18, codes 24 to 61, so the range is widened to
// the table entries around it.
ApertureList afApertureList(uint8_t smallest, uint8_t largest)
{
    int first = 0;
    for (int i = 0; i < kApertureTableSize; ++i) {
        if (kApertureCodes[i] > smallest) {
            first = std::max(i - 1, 0);
            break;
        }
    }
    int last = kApertureTableSize - 1;
    while (last > 0 && kApertureCodes[last - 1] >= largest)
        --last;
    if (largest > kApertureCodes[kApertureTableSize - 1])
        last = kApertureTableSize - 1;
    ApertureList list;
    if (last < first)
        last = first;
    list.first = first;
    list.count = static_cast<uint32_t>(last - first + 1);
    list.names = kApertureNames + first;
    for (int i = first; i <= last; ++i)
        list.codes[i - first] = kApertureCodes[i];
    // The end codes become the caller's exact limits while the names stay those of the table. With
    // a single entry both writes hit codes[0] and largest remains.
    list.codes[0] = smallest;
    list.codes[list.count - 1] = largest;
    return list;
}

// Horner's scheme: coef[0] belongs to x^6 and coef[6] is the constant; the result is cut toward
// zero.
int32_t afCurvePosition(const double coef[7], double x)
{
    double v = 0;
    for (int i = 0; i < 7; ++i)
        v = v * x + coef[i];
    return static_cast<int32_t>(v);
}

int32_t afFineStep(uint16_t lensId, int32_t position, double fNumber, const AfSteps &steps)
{
    if (lensId != 241)
        return std::min(steps.small, steps.medium);
    const double p = position;
    const double f = fNumber;
    const int32_t s = static_cast<int32_t>(p * p * 1.49e-6 +
                                           (335.7 * f + 282.2 - 0.06465 * p - 0.06192 * f * p)) /
                      8;
    // std::clamp needs small <= medium, which the sets from afStepSizes keep. At position 0 and
    // f/2 the formula gives 953 / 8 = 119, cut to a medium of 60.
    return std::clamp(s, steps.small, steps.medium);
}

// Population variance over from to to, both included: 2, 4, 6 gives 8 / 3. An empty range returns
// 0 before the division by n.
double afVariance(const double *history, int32_t from, int32_t to)
{
    if (to < from)
        return 0;
    const int32_t n = to - from + 1;
    double mean = 0;
    for (int32_t i = from; i <= to; ++i)
        mean += history[i];
    mean /= n;
    double sum = 0;
    for (int32_t i = from; i <= to; ++i)
        sum += (history[i] - mean) * (history[i] - mean);
    return sum / n;
}

} // namespace calvex

#pragma once
// The arithmetic of the lens autofocus search, apart from the controller's thread: step sizes,
// the coarse step, the peak and change tests, aperture codes and names, the working-distance
// curve and the fine step.

#include <cstdint>

namespace calvex
{

// Focus-motor step sizes of one search.
struct AfSteps {
    int32_t small = 20;
    int32_t medium = 60;
    int32_t large = 150;
    int32_t maximum = 1500;
};

// One entry of the five-sample window: direction (1 toward the far end), position, value.
struct AfSample {
    uint32_t direction;
    int32_t position;
    double value;
};

// The selectable apertures of a lens: codes in eighths of a stop and their display names.
struct ApertureList {
    uint32_t count = 0;
    const char *const *names = nullptr; // count names, from the fixed table
    uint8_t codes[30] = {};
    int32_t first = 0; // index of the first entry in the fixed table
};

constexpr int kApertureTableSize = 30;
extern const uint8_t kApertureCodes[kApertureTableSize];
extern const char *const kApertureNames[kApertureTableSize];

// The sizes by the travel (far end - near end), the maximum also by the far end; lens 237
// has its own.
AfSteps afStepSizes(int32_t nearEnd, int32_t farEnd, uint16_t lensId);
// The coarse scan's step at a position: by the travel and the f-number, bounded to
// large ... maximum, halved within one step of either end.
int32_t afCoarseStep(int32_t farEnd, double fNumber, int32_t position, const AfSteps &steps);
// The coarse scan has passed a peak: the value fell below best / 1.1, the best is above the
// threshold of the level and lies more than 39 steps from both ends.
bool afPeakPassed(double value, double best, double level, int32_t bestPosition, int32_t nearEnd,
                  int32_t farEnd);
// The focus value moved away from the reference by more than the reference's band allows.
bool afFocusValueChanged(double reference, double value);
// f-number of an aperture code: sqrt(2^(code / 8 - 1)).
double afApertureFNumber(uint8_t code);
// The display name of a table code, null for codes outside the table.
const char *afApertureName(uint8_t code);
// The list for a lens's smallest and largest code; its ends are the lens's own codes.
ApertureList afApertureList(uint8_t smallest, uint8_t largest);
// A degree-6 polynomial (coefficients from x^6 down) at x, truncated.
int32_t afCurvePosition(const double coef[7], double x);
// The fine scan's next step at a position: lens 241 has a formula, bounded to small ... medium;
// others take the smaller of the two.
int32_t afFineStep(uint16_t lensId, int32_t position, double fNumber, const AfSteps &steps);
// Mean of squared deviations of the values history[from ... to] (inclusive, 0-based); 0 for
// an empty range.
double afVariance(const double *history, int32_t from, int32_t to);

} // namespace calvex

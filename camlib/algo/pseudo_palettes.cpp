// The 26 built-in pseudo-colour palettes. The colormap palettes take their control values
// from pseudo_palettes_cv.cpp; "Spot" and "Parula" are the library's own rows; the others are
// built from their formulas once, on first use.

#include <array>

#include "camlib/algo/pseudo_color.h"
#include "camlib/algo/pseudo_palettes_cv.h"

namespace
{

using calvex::algo::PseudoPalette;

// "Spot": nine exact rows at control points 0, 32, ..., 224, 255; the entries between two
// rows are the linear interpolation of those rows.
constexpr int kSpotRows = 9;
// Must rise strictly, because the gaps serve as divisors, and must run from 0 to 255 to fill the
// whole table. The last gap is 31, not 32.
constexpr int kSpotAt[kSpotRows] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
// Row i belongs to position kSpotAt[i], so the two tables change together; the columns are red,
// green and blue.
constexpr float kSpot[kSpotRows][3] = {
    {0.2471f, 0.2627f, 0.3020f}, {0.8235f, 0.0f, 0.5294f}, {0.0f, 0.0f, 0.8039f},
    {0.0f, 0.8235f, 1.0f},       {0.0f, 0.8039f, 0.0f},    {0.8275f, 0.9725f, 0.0f},
    {1.0f, 0.7333f, 0.0f},       {1.0f, 0.4078f, 0.0f},    {1.0f, 1.0f, 1.0f},
};

// Kept as one array per colour, because PseudoPalette points to each colour separately. Equal
// positions in the three arrays form one control colour.
constexpr float kParulaRed[9] = {0.2078f, 0.0118f, 0.0784f, 0.0235f, 0.2196f,
                                 0.5725f, 0.8510f, 0.9882f, 0.9765f};
constexpr float kParulaGreen[9] = {0.1647f, 0.3882f, 0.5216f, 0.6549f, 0.7255f,
                                   0.7490f, 0.7294f, 0.8078f, 0.9843f};
constexpr float kParulaBlue[9] = {0.5294f, 0.8824f, 0.8314f, 0.7765f, 0.6196f,
                                  0.4510f, 0.3373f, 0.1804f, 0.0549f};

// With kZero2 this makes the single-colour palettes; two controls are the fewest pseudoRamp
// accepts.
constexpr float kRampUp[2] = {0.0f, 1.0f};
constexpr float kZero2[2] = {0.0f, 0.0f};

// Storage for the computed palettes. The channel comes first, so each channel is a contiguous
// array that a PseudoPalette can point to.
struct Formulas {
    float spot[3][256];
    float spring[3][64], summer[3][64], autumn[3][64], cool[3][64];
    float winter[3][11];
};

const Formulas &formulas()
{
    // A local static is initialised once, even with concurrent first callers, and keeps its
    // address, so pointers into it remain usable after the call.
    static const Formulas f = [] {
        Formulas t{};
        // Neighbouring segments share an end point, which the later one writes again with its
        // exact row value. Entry 16 lies halfway through the first segment: red is 0.2471 + 0.5764
        // * 16 / 32 = 0.5353.
        for (int r = 0; r + 1 < kSpotRows; ++r) {
            const int a = kSpotAt[r], b = kSpotAt[r + 1];
            for (int k = a; k <= b; ++k)
                for (int c = 0; c < 3; ++c)
                    t.spot[c][k] = kSpot[r][c] + (kSpot[r + 1][c] - kSpot[r][c]) *
                                                     float(k - a) / float(b - a);
        }
        for (int k = 0; k < 64; ++k) {
            // Dividing by 63 rather than 64 makes the last control exactly 1.
            const float u = float(k) / 63.0f;
            t.spring[0][k] = 1.0f, t.spring[1][k] = u, t.spring[2][k] = 1.0f - u;
            // Green rises from 0.5 to 1.0, since 63 / 126 is one half.
            t.summer[0][k] = u, t.summer[1][k] = 0.5f + float(k) / 126.0f, t.summer[2][k] = 0.4f;
            t.autumn[0][k] = 1.0f, t.autumn[1][k] = u, t.autumn[2][k] = 0.0f;
            t.cool[0][k] = u, t.cool[1][k] = 1.0f - u, t.cool[2][k] = 1.0f;
        }
        // Eleven controls: green climbs in tenths from 0 to 1 while blue falls from 1.0 to 0.5.
        for (int k = 0; k < 11; ++k) {
            t.winter[0][k] = 0.0f;
            t.winter[1][k] = float(k) / 10.0f;
            t.winter[2][k] = 1.0f - float(k) / 20.0f;
        }
        return t;
    }();
    return f;
}

// Pastes id into three array names, so Bone selects kCvBoneRed, kCvBoneGreen and kCvBoneBlue. n
// has to match their length, because pseudoRamp reads controls up to n - 1.
#define CALVEX_CV_PALETTE(text, id, n)                                                             \
    PseudoPalette                                                                                  \
    {                                                                                              \
        text, n, calvex::algo::kCv##id##Red, calvex::algo::kCv##id##Green,                         \
            calvex::algo::kCv##id##Blue                                                            \
    }

} // namespace

namespace calvex::algo
{

const PseudoPalette *pseudoPalette(int32_t index)
{
    // Row order defines the palette numbers, so inserting a row renumbers those after it. A
    // missing row would still compile and leave a last entry with null pointers. The rows hold
    // pointers into formulas(), not copies of the values.
    static const std::array<PseudoPalette, kPseudoPaletteCount> table = [] {
        const Formulas &f = formulas();
        return std::array<PseudoPalette, kPseudoPaletteCount>{{
            {"Spot", 256, f.spot[0], f.spot[1], f.spot[2]},
            {"Spring", 64, f.spring[0], f.spring[1], f.spring[2]},
            {"Summer", 64, f.summer[0], f.summer[1], f.summer[2]},
            {"Autumn", 64, f.autumn[0], f.autumn[1], f.autumn[2]},
            {"Winter", 11, f.winter[0], f.winter[1], f.winter[2]},
            CALVEX_CV_PALETTE("Bone", Bone, 64),
            CALVEX_CV_PALETTE("Jet", Jet, 256),
            CALVEX_CV_PALETTE("Rainbow", Rainbow, 64),
            CALVEX_CV_PALETTE("Deepgreen", Deepgreen, 64),
            CALVEX_CV_PALETTE("Ocean", Ocean, 64),
            {"Cool", 64, f.cool[0], f.cool[1], f.cool[2]},
            CALVEX_CV_PALETTE("Hsv", Hsv, 64),
            CALVEX_CV_PALETTE("Pink", Pink, 64),
            CALVEX_CV_PALETTE("Hot", Hot, 64),
            {"Parula", 9, kParulaRed, kParulaGreen, kParulaBlue},
            CALVEX_CV_PALETTE("Magma", Magma, 256),
            CALVEX_CV_PALETTE("Inferno", Inferno, 256),
            CALVEX_CV_PALETTE("Plasma", Plasma, 256),
            CALVEX_CV_PALETTE("Viridis", Viridis, 256),
            CALVEX_CV_PALETTE("Cividis", Cividis, 256),
            CALVEX_CV_PALETTE("Twilight", Twilight, 510),
            CALVEX_CV_PALETTE("Twshifted", Twshifted, 510),
            CALVEX_CV_PALETTE("Turbo", Turbo, 256),
            {"Red", 2, kRampUp, kZero2, kZero2},
            {"Green", 2, kZero2, kRampUp, kZero2},
            {"Blue", 2, kZero2, kZero2, kRampUp},
        }};
    }();
    // Checked before the subtraction, since index 0 would otherwise turn into a huge size_t.
    if (index < 1 || index > kPseudoPaletteCount)
        return nullptr;
    // Numbers start at 1: 1 is "Spot" and 26 is "Blue". The table is static, so the caller can
    // keep the pointer and must not free it.
    return &table[size_t(index - 1)];
}

} // namespace calvex::algo

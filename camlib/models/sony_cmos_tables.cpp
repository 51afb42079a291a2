// Constants of the Sony CMOS models 05 to 14: exposure rows and line lengths per speed level.

#include "camlib/models/sony_cmos_timing.h"

namespace calvex
{

namespace
{
// A height share of 0/1 leaves only the constant, so the frame length does not follow the image
// height. The denominator stays 1 to keep the fraction valid.
constexpr SonyVmaxRule fixed(uint32_t lines)
{
    return {lines, 0, 1};
}
// The frame length is a share of the image height plus a constant. The defaults take the whole
// height; height(55, 1, 2) stands for half of it plus 55, so 2000 rows would give 1055.
constexpr SonyVmaxRule height(uint32_t add, uint8_t num = 1, uint8_t den = 1)
{
    return {add, num, den};
}
} // namespace

// shape, clock, integral, offsets, VMAX by index, margin, SHSmin, minimum L, line limit, cap
const SonyExpoRow kSonyExpo05 = {SonyShape::M05, 30.857, false, {0, 0, 0},
                                 {height(80), fixed(2200), fixed(2145), fixed(2145)},
                                 7, 8, {1, 1, 1}, 0, 0xFFFFFFFFu};
// Index 1 has a fixed length, while the other indexes count twice the height plus 142.
const SonyExpoRow kSonyExpo06 = {SonyShape::M06, 48, true, {0, 0, 0},
                                 {height(142, 2), fixed(2226), height(142, 2), height(142, 2)},
                                 12, 12, {4, 4, 4}, 0, 0xFFFFFFFFu};
// The line limit and the margin add up to 0xFFFF9 + 5 = 0xFFFFE, which still fits in 20 bits. The
// row of models 08 and 09 reaches the same sum with 0xFFFF8 + 6, so limit and margin belong
// together.
const SonyExpoRow kSonyExpo07 = {SonyShape::M07, 60, true, {0, 0, 0},
                                 {height(90), fixed(2250), height(90), height(90)},
                                 5, 5, {1, 1, 1}, 0xFFFF9, 0xFFFFFFFFu};
const SonyExpoRow kSonyExpo0809 = {SonyShape::M0809, 74.25, false, {0, 0, 0},
                                   {height(90), fixed(2250), height(90), height(90)},
                                   6, 6, {2, 2, 2}, 0xFFFF8, 0xFFFFFFFFu};
const SonyExpoRow kSonyExpo10 = {SonyShape::M1012, 49.4, false, {0, 0, 0},
                                 {height(54), fixed(1134), height(54), height(54)},
                                 20, 20, {1, 1, 1}, 0, 0xFFFFFFFFu};
// All four lengths are fixed, so the image height has no part in this model's frame length.
const SonyExpoRow kSonyExpo11 = {SonyShape::M11, 42, true, {0, 0, 0},
                                 {fixed(3120), fixed(2275), fixed(3120), fixed(3120)},
                                 10, 10, {1, 1, 1}, 0, 0xFFFFFFFFu};
// Differs from the row of model 10 only in the fixed length at index 1, 1554 instead of 1134.
const SonyExpoRow kSonyExpo12 = {SonyShape::M1012, 49.4, false, {0, 0, 0},
                                 {height(54), fixed(1554), height(54), height(54)},
                                 20, 20, {1, 1, 1}, 0, 0xFFFFFFFFu};
// The only row here with offsets other than zero, one for each of the indexes 0 to 2. Index 2 also
// has a minimum L of 8 instead of 4.
const SonyExpoRow kSonyExpo13 = {SonyShape::M13, 48, true, {209, 157, 135},
                                 {fixed(3728), fixed(3713), fixed(3744), fixed(3744)},
                                 15, 15, {4, 4, 8}, 0, 0xFFFFFFFFu};
// The cap is 0xFFFFFFFF less 12, so adding the SHSmin of 12 to a capped value does not wrap in 32
// bits.
const SonyExpoRow kSonyExpo14 = {SonyShape::M14, 72, true, {0, 0, 0},
                                 {height(55, 1, 2), height(35, 1, 2), height(27, 1, 2), height(48)},
                                 9, 12, {1, 1, 1}, 0, 0xFFFFFFF3u};

namespace
{
// A row whose value depends on the width only at index 0 on USB3.
constexpr SonyLevelRow level(uint16_t usb3Narrow, uint16_t usb3Wide, uint16_t usb3Other,
                             uint16_t usb2First, uint16_t usb2Other)
{
    // The outer rows are USB3 narrow, USB3 wide and USB2; the inner places are the resolution
    // indexes, with 1 and 2 sharing a value. level(960, 1200, 720, 5760, 1440) gives {960, 720,
    // 720}, {1200, 720, 720} and {5760, 1440, 1440}.
    return {{usb3Narrow, usb3Other, usb3Other},
            {usb3Wide, usb3Other, usb3Other},
            {usb2First, usb2Other, usb2Other}};
}

// One entry per speed level, with line lengths falling as the level rises: 960, 720 and 480 for a
// narrow image at index 0 on USB3.
const SonyLevelRow kRows05[] = {level(960, 1200, 720, 5760, 1440), level(720, 900, 480, 3880, 1000),
                                level(480, 600, 360, 2880, 720)};
const SonyLevelRow kRows06[] = {level(660, 1320, 660, 5280, 2640), level(440, 880, 440, 3520, 1760),
                                level(330, 660, 330, 2640, 1320)};
// At each level the wide value is twice the narrow one, and the first USB2 value is ten times it:
// 1504, 3008 and 15040.
const SonyLevelRow kRows07[] = {level(1504, 3008, 880, 15040, 3520),
                                level(1012, 2024, 588, 10120, 2352),
                                level(752, 1504, 440, 7520, 1760)};
const SonyLevelRow kRows10[] = {level(1280, 2560, 1440, 12800, 6120),
                                level(864, 1728, 960, 8640, 4080),
                                level(640, 1280, 720, 6400, 3200)};
// Four levels, unlike the other models here. At level 0 the wide value is 2520, not twice 1900,
// though the later levels do double, so it cannot be derived from the narrow one.
const SonyLevelRow kRows11[] = {level(1900, 2520, 720, 10800, 2400), level(860, 1720, 560, 8800, 2000),
                                level(660, 1320, 460, 6600, 1600), level(530, 1060, 360, 5400, 1200)};
const SonyLevelRow kRows12[] = {level(1368, 2736, 1368, 12480, 6000),
                                level(900, 1800, 900, 8112, 3900),
                                level(684, 1368, 684, 6240, 3000)};
// Written out without level(), because indexes 1 and 2 differ and the width matters beyond index
// 0: at level 0, index 1 has 520 when narrow and 860 when wide.
const SonyLevelRow kRows13[] = {
    {{1480, 520, 400}, {2960, 860, 400}, {14716, 3696, 1632}},
    {{1000, 340, 300}, {2000, 580, 300}, {9934, 2494, 1100}},
    {{850, 254, 210}, {1700, 500, 260}, {7358, 1848, 816}},
};
} // namespace

// The second member is the number of levels and has to match the entries of the row array, here
// and in the tables below.
const SonyLevelTable kSonyLevels05 = {kRows05, 3, 2000};
const SonyLevelTable kSonyLevels06 = {kRows06, 3, 500};
const SonyLevelTable kSonyLevels07 = {kRows07, 3, 500};
const SonyLevelTable kSonyLevels10 = {kRows10, 3, 736};
const SonyLevelTable kSonyLevels11 = {kRows11, 4, 880};
const SonyLevelTable kSonyLevels12 = {kRows12, 3, 684};
const SonyLevelTable kSonyLevels13 = {kRows13, 3, 740};

} // namespace calvex

#include "camlib/models/sony_cmos_modes.h"

#include "camlib/usb/absent_rows.h"

namespace calvex
{

// Both modes start with a 10 ms pause and write the same registers, so either one fully replaces
// the other. Only 0x300D, 0x300E and 0x3010 differ in value.
const uint16_t kSony05Mode[2][12] = {
    {0xFFFF, 10, 0x300D, 2, 0x300E, 0, 0x3010, 0, 0x3101, 0x30, 0x300F, 1},
    {0xFFFF, 10, 0x300D, 5, 0x300E, 0x23, 0x3010, 1, 0x3101, 0x30, 0x300F, 1},
};

// The first pair writes the mode number to 0x2000. The rest are page 0 registers with the address
// in the high byte: 0x3701 sets register 0x37 to 1.
const uint16_t kSony06Mode[2][18] = {
    {0x2000, 0, 0x1000, 0x3701, 0x1000, 0xDD01, 0x1000, 0x0322, 0x1000, 0x0400, 0x1000, 0x0507,
     0x1000, 0x0600, 0x1000, 0x07A2, 0x1000, 0xE200},
    {0x2000, 1, 0x1000, 0x3700, 0x1000, 0xDD00, 0x1000, 0x0333, 0x1000, 0x0402, 0x1000, 0x0527,
     0x1000, 0x0600, 0x1000, 0x07B1, 0x1000, 0xE202},
};

// Mode run, 0x341C/D, the shared 0x3A18-0x3A29 timing run, four groups of four and 0x30A4/5.
#define CALVEX_SONY07_TIMING                                                                       \
    0x3A18, 0xB7, 0x3A19, 0x00, 0x3A1A, 0x67, 0x3A1B, 0x00, 0x3A1C, 0x6F, 0x3A1D, 0x00, 0x3A1E,    \
        0xDF, 0x3A1F, 0x01, 0x3A20, 0x6F, 0x3A21, 0x00, 0x3A22, 0xCF, 0x3A23, 0x00, 0x3A24, 0x6F,  \
        0x3A25, 0x00, 0x3A26, 0xB7, 0x3A27, 0x00, 0x3A28, 0x5F, 0x3A29, 0x00
// 43 pairs in 86 words: 7 mode pairs, 18 timing pairs, 16 in the four groups and 2 at the end.
const uint16_t kSony07ModeFull[86] = {
    0x3018, 4, 0x3050, 1, 0x3199, 0, 0x31DD, 3, 0x3300, 0, 0x341C, 0x47, 0x341D, 0,
    CALVEX_SONY07_TIMING,
    0x3078, 2, 0x3079, 0, 0x307A, 0, 0x307B, 0, 0x3080, 2, 0x3081, 0, 0x3082, 0, 0x3083, 0,
    0x3088, 2, 0x3094, 0, 0x3095, 0, 0x3096, 0, 0x309B, 2, 0x309C, 0, 0x309D, 0, 0x309E, 0,
    0x30A4, 0, 0x30A5, 0};
// Two pairs longer than the full table, which does not write 0x3308 and 0x3309.
const uint16_t kSony07ModeBinned[90] = {
    0x3018, 1, 0x3050, 0, 0x3199, 0x30, 0x31DD, 4, 0x3300, 1, 0x3308, 0x42, 0x3309, 4,
    0x341C, 0xFF, 0x341D, 1,
    CALVEX_SONY07_TIMING,
    0x3078, 4, 0x3079, 0xFE, 0x307A, 4, 0x307B, 2, 0x3080, 4, 0x3081, 0xFE, 0x3082, 4, 0x3083, 2,
    0x3088, 4, 0x3094, 0xFE, 0x3095, 4, 0x3096, 2, 0x309B, 4, 0x309C, 0xFE, 0x309D, 4, 0x309E, 2,
    0x30A4, 0x33, 0x30A5, 0x33};
#undef CALVEX_SONY07_TIMING

const uint16_t kSony0809ModeFull[14] = {0x3040, 3, 0x3018, 4, 0x301B, 0, 0x3022, 1,
                                        0x3023, 1, 0x30A6, 0, 0x355A, 0x64};
// One pair shorter than the full table: 0x3018 is not written here and keeps the value it had.
const uint16_t kSony0809ModeBinned[12] = {0x301B, 1, 0x3022, 0, 0x3023, 1,
                                          0x3040, 3, 0x30A6, 0, 0x355A, 0x64};

// The last pair writes the mode number to 0x2000, a register that the start of model 11 also sets
// from version 0x500 on.
const uint16_t kSony11Mode[2][10] = {
    {0xA200, 0x0190, 0xA400, 0x0BB8, 0xA600, 0x0D, 0xA800, 0x16, 0x2000, 0},
    {0xA200, 0x0200, 0xA400, 0x0438, 0xA600, 0x0F, 0xA800, 0x0A, 0x2000, 1},
};

// The 75 fixed sensor settings of the start; its first four and its last row are known, the
// others are marked absent and are not sent.
constexpr std::array<uint16_t, 150> kSony07StartSettings = TableOf<75>({
    Known({0x304C, 0x14, 0x3074, 0xB0, 0x3075, 0x00, 0x308E, 0xB1}),
    Absent(70),
    Known({0x3E04, 0x0E}),
});

} // namespace calvex

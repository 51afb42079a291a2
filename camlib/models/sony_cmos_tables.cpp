// Constants of the Sony CMOS models 05 to 14: exposure rows and line lengths per speed level.

#include "camlib/models/sony_cmos_timing.h"

namespace calvex
{

namespace
{
constexpr SonyVmaxRule fixed(uint32_t lines)
{
    return {lines, 0, 1};
}
constexpr SonyVmaxRule height(uint32_t add, uint8_t num = 1, uint8_t den = 1)
{
    return {add, num, den};
}
} // namespace

// shape, clock, integral, offsets, VMAX by index, margin, SHSmin, minimum L, line limit, cap
const SonyExpoRow kSonyExpo05 = {SonyShape::M05, 30.857, false, {0, 0, 0},
                                 {height(80), fixed(2200), fixed(2145), fixed(2145)},
                                 7, 8, {1, 1, 1}, 0, 0xFFFFFFFFu};
const SonyExpoRow kSonyExpo06 = {SonyShape::M06, 48, true, {0, 0, 0},
                                 {height(142, 2), fixed(2226), height(142, 2), height(142, 2)},
                                 12, 12, {4, 4, 4}, 0, 0xFFFFFFFFu};
const SonyExpoRow kSonyExpo07 = {SonyShape::M07, 60, true, {0, 0, 0},
                                 {height(90), fixed(2250), height(90), height(90)},
                                 5, 5, {1, 1, 1}, 0xFFFF9, 0xFFFFFFFFu};
const SonyExpoRow kSonyExpo0809 = {SonyShape::M0809, 74.25, false, {0, 0, 0},
                                   {height(90), fixed(2250), height(90), height(90)},
                                   6, 6, {2, 2, 2}, 0xFFFF8, 0xFFFFFFFFu};
const SonyExpoRow kSonyExpo10 = {SonyShape::M1012, 49.4, false, {0, 0, 0},
                                 {height(54), fixed(1134), height(54), height(54)},
                                 20, 20, {1, 1, 1}, 0, 0xFFFFFFFFu};
const SonyExpoRow kSonyExpo11 = {SonyShape::M11, 42, true, {0, 0, 0},
                                 {fixed(3120), fixed(2275), fixed(3120), fixed(3120)},
                                 10, 10, {1, 1, 1}, 0, 0xFFFFFFFFu};
const SonyExpoRow kSonyExpo12 = {SonyShape::M1012, 49.4, false, {0, 0, 0},
                                 {height(54), fixed(1554), height(54), height(54)},
                                 20, 20, {1, 1, 1}, 0, 0xFFFFFFFFu};
const SonyExpoRow kSonyExpo13 = {SonyShape::M13, 48, true, {209, 157, 135},
                                 {fixed(3728), fixed(3713), fixed(3744), fixed(3744)},
                                 15, 15, {4, 4, 8}, 0, 0xFFFFFFFFu};
const SonyExpoRow kSonyExpo14 = {SonyShape::M14, 72, true, {0, 0, 0},
                                 {height(55, 1, 2), height(35, 1, 2), height(27, 1, 2), height(48)},
                                 9, 12, {1, 1, 1}, 0, 0xFFFFFFF3u};

namespace
{
// A row whose value depends on the width only at index 0 on USB3.
constexpr SonyLevelRow level(uint16_t usb3Narrow, uint16_t usb3Wide, uint16_t usb3Other,
                             uint16_t usb2First, uint16_t usb2Other)
{
    return {{usb3Narrow, usb3Other, usb3Other},
            {usb3Wide, usb3Other, usb3Other},
            {usb2First, usb2Other, usb2Other}};
}

const SonyLevelRow kRows05[] = {level(960, 1200, 720, 5760, 1440), level(720, 900, 480, 3880, 1000),
                                level(480, 600, 360, 2880, 720)};
const SonyLevelRow kRows06[] = {level(660, 1320, 660, 5280, 2640), level(440, 880, 440, 3520, 1760),
                                level(330, 660, 330, 2640, 1320)};
const SonyLevelRow kRows07[] = {level(1504, 3008, 880, 15040, 3520),
                                level(1012, 2024, 588, 10120, 2352),
                                level(752, 1504, 440, 7520, 1760)};
const SonyLevelRow kRows10[] = {level(1280, 2560, 1440, 12800, 6120),
                                level(864, 1728, 960, 8640, 4080),
                                level(640, 1280, 720, 6400, 3200)};
const SonyLevelRow kRows11[] = {level(1900, 2520, 720, 10800, 2400), level(860, 1720, 560, 8800, 2000),
                                level(660, 1320, 460, 6600, 1600), level(530, 1060, 360, 5400, 1200)};
const SonyLevelRow kRows12[] = {level(1368, 2736, 1368, 12480, 6000),
                                level(900, 1800, 900, 8112, 3900),
                                level(684, 1368, 684, 6240, 3000)};
const SonyLevelRow kRows13[] = {
    {{1480, 520, 400}, {2960, 860, 400}, {14716, 3696, 1632}},
    {{1000, 340, 300}, {2000, 580, 300}, {9934, 2494, 1100}},
    {{850, 254, 210}, {1700, 500, 260}, {7358, 1848, 816}},
};
} // namespace

const SonyLevelTable kSonyLevels05 = {kRows05, 3, 2000};
const SonyLevelTable kSonyLevels06 = {kRows06, 3, 500};
const SonyLevelTable kSonyLevels07 = {kRows07, 3, 500};
const SonyLevelTable kSonyLevels10 = {kRows10, 3, 736};
const SonyLevelTable kSonyLevels11 = {kRows11, 4, 880};
const SonyLevelTable kSonyLevels12 = {kRows12, 3, 684};
const SonyLevelTable kSonyLevels13 = {kRows13, 3, 740};

} // namespace calvex

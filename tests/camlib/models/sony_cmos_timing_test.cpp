// Exposure, gain and line timing of the Sony CMOS models 05 to 14: the frame arithmetic over
// the ten models' constants, and the register layouts through the Cam slots of model objects
// over a simulated camera.

#include <algorithm>
#include <functional>
#include <type_traits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/model_factories.h"
#include "camlib/models/sensor_helpers.h"
#include "camlib/models/sony_cmos_models.h"
#include "camlib/models/sony_cmos_timing.h"
#include "tests/camlib/models/sony_cmos_fixture.h"

namespace calvex::test
{
namespace
{

// Carries the tests that need a live model object: they open one with model<>(), set its public
// fields, call a slot and compare the recorded register writes with an exact expected sequence.
// The class adds nothing to SonyCmosFixture; it gives these tests their own suite name and is the
// type the lambdas in the case tables take. Tests of the free functions for frames, gain codes and
// line lengths use plain TEST, as they need no simulated camera.
class SonyCmosTiming : public SonyCmosFixture
{
};

// Runs SonyExposure directly, with no model or camera, so a failure here points at the arithmetic
// or the constants and not at a register layout. The later layout test repeats several of these
// frames through the models.
TEST(SonyCmosFrame, LineCountMinimumMarginAndLongForm)
{
    struct Case {
        const char *name;
        // Bound by reference, so a case reads the constants the library itself uses rather than a
        // copy of them.
        const SonyExpoRow &row;
        uint32_t lineLength;
        uint32_t roiHeight;
        uint8_t index;
        uint32_t timeUs;
        // The returned line length is part of the result, because a very long exposure can come
        // back with a line twice as long as the one passed in.
        SonyFrame want;
    };
    // In these rows vmax minus shs is the exposure in lines. While the exposure fits, vmax stays
    // at its minimum and shs moves: 11130 us is 1113 lines, and 1134 - 1113 gives 21. Once it no
    // longer fits, vmax grows and shs stays at the margin: 2510 lines on model 14 give 2510 + 12 =
    // 2522. A zero line length or zero exposure falls back to the model's minimum, such as 4 lines
    // for 06 (4462 - 4458).
    const Case cases[] = {
        // 49.4 MHz on 494-clock lines: one line per 10 us; index 1 runs 1134 lines, margin 20.
        {"10 below the margin", kSonyExpo10, 494, 0, 1, 11130, {1134, 21, 494}},
        {"10 at the margin", kSonyExpo10, 494, 0, 1, 11140, {1134, 20, 494}},
        {"12 index 0 from the window", kSonyExpo12, 494, 3000, 0, 10000, {3054, 2054, 494}},
        // 72 MHz on 72-clock lines: one line per us; index 0 of 4928 rows runs 2464 + 55.
        {"14 VMAX - 10", kSonyExpo14, 72, 4928, 0, 2509, {2519, 10, 72}},
        {"14 VMAX - 9", kSonyExpo14, 72, 4928, 0, 2510, {2522, 12, 72}},
        {"14 index 1", kSonyExpo14, 72, 2464, 1, 100, {1267, 1167, 72}},
        {"14 index 3 full height", kSonyExpo14, 72, 1000, 3, 100, {1048, 948, 72}},
        {"14 saturates", kSonyExpo14, 72, 4928, 0, 0xFFFFFFF0u, {0xFFFFFFF3u, 12, 72}},
        {"06 no line length", kSonyExpo06, 0, 2160, 0, 50000, {4462, 4458, 0}},
        {"06 exposure 0", kSonyExpo06, 1000, 2160, 0, 0, {4462, 4458, 1000}},
        {"06 index 1 fixed", kSonyExpo06, 48, 2160, 1, 1000, {2226, 1226, 48}},
        {"05 rounds in double", kSonyExpo05, 1008, 2048, 0, 1000, {2128, 2097, 1008}},
        {"05 index 2", kSonyExpo05, 1008, 2048, 2, 0, {2145, 2144, 1008}},
        {"11 fixed frame", kSonyExpo11, 42, 0, 0, 100, {3120, 3020, 42}},
        {"11 index 1", kSonyExpo11, 42, 0, 1, 3000, {3010, 10, 42}},
        // 13: 48 clocks per us less the start clocks of the index, truncated.
        {"13 below the start clocks", kSonyExpo13, 2320, 0, 0, 4, {3728, 3724, 2320}},
        {"13 index 1", kSonyExpo13, 48, 0, 1, 1000, {3713, 2717, 48}},
        {"13 index 2 minimum 8", kSonyExpo13, 2320, 0, 2, 100, {3744, 3736, 2320}},
        // 07 keeps 0xFFFF9 lines; 08/09 halve above 0xFFFF8 and double the written line.
        {"07 at its limit", kSonyExpo07, 60, 2160, 1, 0xFFFF9, {0xFFFF9 + 5, 5, 60}},
        {"07 above its limit", kSonyExpo07, 60, 2160, 1, 0xFFFFA, {0x7FFFD + 5, 5, 120}},
        {"08 above its limit", kSonyExpo0809, 297, 2160, 1, 4 * 0xFFFF9, {524284 + 6, 6, 594}},
        {"08 fifteen seconds", kSonyExpo0809, 550, 1080, 1, 15000000, {1012506, 6, 1100}},
        {"08 minimum 2", kSonyExpo0809, 550, 2160, 0, 1, {2250, 2248, 550}},
    };
    for (const Case &c : cases) {
        // Halving the lines and doubling the line keeps the exposure time: 15 s on 550 clocks is
        // 2025000 lines, so 08 returns 1012500 + 6 lines of 1100 clocks.
        const SonyFrame f = SonyExposure(c.row, c.lineLength, c.roiHeight, c.index, c.timeUs);
        EXPECT_EQ(f.vmax, c.want.vmax) << c.name;
        EXPECT_EQ(f.shs, c.want.shs) << c.name;
        EXPECT_EQ(f.lineLength, c.want.lineLength) << c.name;
    }
}

// Checks which registers receive a computed frame, in which order and in which byte order. The
// sequences are compared whole, so an extra, missing or reordered write fails the case.
TEST_F(SonyCmosTiming, ExposureLayoutsThroughTheModels)
{
    struct Case {
        const char *name;
        // Takes the fixture as an argument because the lambdas capture nothing, yet need its
        // model<>() to open the camera. The returned status is checked apart from the writes.
        std::function<int32_t(SonyCmosTiming &)> run;
        W want;
    };
    // Multi-byte values go out low byte first on the sensor side: SHS 2097 is 0x0831, sent as
    // 0x31, 0x08, 0. Models 05, 06 and 10 to 14 put VMAX into 0x4000 (upper 16 bits) and 0x5000
    // (lower 16 bits), while 07, 08 and 09 write it to sensor registers next to the line length.
    // Where a group opens by writing 1 to a register, it closes by writing 0 to the same one.
    const Case cases[] = {
        {"05",
         [](SonyCmosTiming &t) {
             auto &m = t.model<CSonyCmosModel05>(NewSonyCmosModel05);
             m.lineLength = 1008;
             m.roiHeight = 2048;
             return m.SetExpoTime(1000); // VMAX 2128, SHS 2097
         },
         {Reg26(0x3007, 1), Reg26(0x3034, 0x31), Reg26(0x3035, 0x08), Reg26(0x3036, 0),
          Reg26(0x3007, 0), Reg(0x4000, 0), Reg(0x5000, 2128)}},
        {"06",
         [](SonyCmosTiming &t) {
             auto &m = t.model<CSonyCmosModel06>(NewSonyCmosModel06);
             // A zero line length must not end in a division by zero; the model answers with the
             // minimum exposure of 4 lines.
             m.lineLength = 0;
             m.roiHeight = 2160;
             return m.SetExpoTime(100); // VMAX 4462, SHS 4458
         },
         {Page(0, 0x0C, 0x6A), Page(0, 0x0D, 0x11), Reg(0x4000, 0), Reg(0x5000, 4462)}},
        {"07",
         [](SonyCmosTiming &t) {
             auto &m = t.model<CSonyCmosModel07>(NewSonyCmosModel07, Link::Usb3, 1);
             m.lineLength = 60;
             // The doubled line has to reach the sensor in the same group as the halved frame,
             // which is why 0x3034 is expected to hold 120 and not the 60 set above.
             return m.SetExpoTime(0xFFFFA); // L halved to 0x7FFFD, VMAX 0x80002, line 120
         },
         {Reg26(0x3001, 1), Reg26(0x3058, 5), Reg26(0x3059, 0), Reg26(0x305A, 0),
          Reg26(0x3030, 0x02), Reg26(0x3031, 0x00), Reg26(0x3032, 0x8), Reg26(0x3034, 120),
          Reg26(0x3035, 0), Reg26(0x3001, 0)}},
        {"08",
         [](SonyCmosTiming &t) {
             auto &m = t.model<CSonyCmosModel08>(NewSonyCmosModel08, Link::Usb3, 1);
             m.lineLength = 550;
             return m.SetExpoTime(15000000);
         },
         {I2cBulk(0x3001, 1), I2cBulk(0x3050, 6), I2cBulk(0x3051, 0), I2cBulk(0x3052, 0),
          I2cBulk(0x3028, 0x1A), I2cBulk(0x3029, 0x73), I2cBulk(0x302A, 0x0F),
          I2cBulk(0x302C, 0x4C), I2cBulk(0x302D, 0x04), I2cBulk(0x3001, 0)}},
        {"09",
         [](SonyCmosTiming &t) {
             auto &m = t.model<CSonyCmosModel09>(NewSonyCmosModel09, Link::Usb3, 0);
             // With no line length the frame is still written in full, including the two line
             // bytes, which are both 0.
             m.lineLength = 0;
             m.roiHeight = 2160;
             return m.SetExpoTime(5); // VMAX 2250, SHS 2248
         },
         {I2cBulk(0x3001, 1), I2cBulk(0x3050, 0xC8), I2cBulk(0x3051, 0x08), I2cBulk(0x3052, 0),
          I2cBulk(0x3028, 0xCA), I2cBulk(0x3029, 0x08), I2cBulk(0x302A, 0),
          I2cBulk(0x302C, 0), I2cBulk(0x302D, 0), I2cBulk(0x3001, 0)}},
        {"10",
         [](SonyCmosTiming &t) {
             auto &m = t.model<CSonyCmosModel10>(NewSonyCmosModel10, Link::Usb3, 1);
             m.lineLength = 494;
             return m.SetExpoTime(11130);
         },
         {Page(2, 0x08, 1), Page(2, 0x8D, 21), Page(2, 0x8E, 0), Page(2, 0x8F, 0), Reg(0x4000, 0),
          Reg(0x5000, 1134), Page(2, 0x08, 0)}},
        {"12 long form",
         [](SonyCmosTiming &t) {
             auto &m = t.model<CSonyCmosModel12>(NewSonyCmosModel12, Link::Usb3, 1);
             m.lineLength = 494;
             // The only case here with a non-zero upper half below saturation: 1,000,020 is
             // 0xF4254, so 0x4000 must get 0x000F and 0x5000 must get 0x4254. SHS is just the
             // margin of 20.
             return m.SetExpoTime(10000000); // L 1,000,000: VMAX 1,000,020
         },
         {Page(2, 0x08, 1), Page(2, 0x8D, 20), Page(2, 0x8E, 0), Page(2, 0x8F, 0),
          Reg(0x4000, 0x000F), Reg(0x5000, 0x4254), Page(2, 0x08, 0)}},
        {"11",
         [](SonyCmosTiming &t) {
             auto &m = t.model<CSonyCmosModel11>(NewSonyCmosModel11);
             m.lineLength = 42;
             return m.SetExpoTime(100); // VMAX 3120, SHS 3020
         },
         {Page(0, 0x0B, 0xCC), Page(0, 0x0C, 0x0B), Reg(0x4000, 0), Reg(0x5000, 3120)}},
        {"13",
         [](SonyCmosTiming &t) {
             auto &m = t.model<CSonyCmosModel13>(NewSonyCmosModel13, Link::Usb3, 2);
             // No line length is set, and the expected frame is the minimum exposure of index 2:
             // 3744 - 3736 = 8 lines.
             return m.SetExpoTime(100); // VMAX 3744, SHS 3736
         },
         {Page(0, 0x0B, 0x98), Page(0, 0x0C, 0x0E), Reg(0x4000, 0), Reg(0x5000, 3744)}},
        {"14",
         [](SonyCmosTiming &t) {
             auto &m = t.model<CSonyCmosModel14>(NewSonyCmosModel14);
             m.lineLength = 72;
             // The largest frame must stay within 32 bits instead of wrapping to a short one: VMAX
             // 0xFFFFFFF3 splits into 0xFFFF and 0xFFF3. Model 14 sends SHS twice, to 0x10/0x11
             // and again to 0x18/0x19.
             return m.SetExpoTime(0xFFFFFFF0u); // saturated frame, SHS 12
         },
         {PageBulk(0, 0x10, 12), PageBulk(0, 0x11, 0), PageBulk(0, 0x18, 12), PageBulk(0, 0x19, 0),
          RegBulk(0x4000, 0xFFFF), RegBulk(0x5000, 0xFFF3)}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.run(*this), S_OK) << c.name;
        EXPECT_EQ(writes(), c.want) << c.name << ": " << show(writes());
    }
    // The bulk forms carry the whole group in one request.
    model<CSonyCmosModel08>(NewSonyCmosModel08).SetExpoTime(1000);
    // One entry means one request. The ten register writes of the 08 layout take 4 bytes apiece,
    // hence 40; splitting the group would show up as several smaller sizes.
    EXPECT_EQ(bulkSizes(0xDB), std::vector<size_t>{40});
    model<CSonyCmosModel14>(NewSonyCmosModel14).SetExpoTime(1000);
    // The six writes of the 14 layout, four paged and two plain, share a single request: 6 times 4
    // bytes.
    EXPECT_EQ(bulkSizes(0xDA), std::vector<size_t>{24});
}

// Guards the error path of SetExpoTime: a failed shutter write must end the sequence, so that
// 0x4000 and 0x5000 keep the old frame length.
TEST_F(SonyCmosTiming, Model05WritesTheFrameLengthOnlyAfterItsShutterTable)
{
    auto &m = model<CSonyCmosModel05>(NewSonyCmosModel05);
    // Request 3 is the third write of the layout, the second SHS byte, after the opening 0x3007
    // and 0x3034.
    regs().failRequest(3, kUsbErrorPipe);
    EXPECT_LT(m.SetExpoTime(1000), 0);
    const W got = writes();
    // Has to be an ASSERT: the lines below call back(), which is undefined on an empty list. A
    // size of exactly 3 also proves that nothing was sent after the failure.
    ASSERT_EQ(got.size(), 3u) << show(got);
    // The failed write stays in the record, flagged as failed, so it can be told apart from the
    // two that got through.
    EXPECT_TRUE(got.back().failed);
    EXPECT_EQ(got.back(), Reg26(0x3035, 0x08));
}

// Checks the conversion from a gain in percent (100 is unity) to the sensor's code, apart from the
// registers it is written to.
TEST(SonyCmosGain, CodesOfEveryFormula)
{
    const SonyShape all[] = {SonyShape::M05,   SonyShape::M06, SonyShape::M07, SonyShape::M0809,
                             SonyShape::M1012, SonyShape::M11, SonyShape::M13, SonyShape::M14};
    // Unity is code 0 everywhere; a gain below unity counts as unity (no division by zero, no
    // logarithm of zero).
    for (SonyShape s : all)
        for (uint16_t g : {0, 1, 50, 99, 100})
            EXPECT_EQ(SonyGainCode(s, g), 0) << int(s) << " gain " << g;
    struct Case {
        SonyShape shape;
        uint16_t gain;
        uint16_t code;
    };
    // The values for 06, 11 and 13 fit 2048 - 204800 / gain with the quotient truncated: at 300
    // that is 2048 - 682 = 1366. Those for 14 fit 1024 - 102400 / gain, so 1600 gives 1024 - 64 =
    // 960. Those for 05 and 10/12 fit 200 * log10(gain / 100) truncated, 60 at 200 and 200 at
    // 1000; 07 and 08/09 use steps three times as coarse, 20 at 200.
    const Case cases[] = {
        {SonyShape::M06, 200, 1024},  {SonyShape::M11, 200, 1024},  {SonyShape::M13, 200, 1024},
        {SonyShape::M14, 200, 512},   {SonyShape::M1012, 200, 60},  {SonyShape::M07, 200, 20},
        {SonyShape::M0809, 200, 20},  {SonyShape::M06, 300, 1366},  {SonyShape::M14, 1600, 960},
        {SonyShape::M1012, 1000, 200}, {SonyShape::M05, 200, 60},   {SonyShape::M05, 1000, 200},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SonyGainCode(c.shape, c.gain), c.code) << int(c.shape) << " gain " << c.gain;
}

// Sends the same gain of 200 through the models, so that the bytes expected below are the codes
// from the previous test placed in each layout.
TEST_F(SonyCmosTiming, GainLayoutsThroughTheModels)
{
    struct Case {
        const char *name;
        std::function<int32_t(SonyCmosTiming &)> run;
        W want;
    };
    // Builds the run function for a model type. The tag is a null pointer that is never
    // dereferenced; it only carries the type, which remove_pointer_t recovers as T for model<T>().
    auto gain = [](auto factory, auto *tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        // The factory is captured by value because the returned lambda outlives the call that made
        // it; a reference capture would dangle by the time the loop runs it.
        return [factory](SonyCmosTiming &t) { return t.model<T>(factory).SetExpoGain(200); };
    };
    // Code 1024 is 0x0400, so 06, 11 and 13 expect 0x00 and then 0x04. Model 14 writes its 512
    // (0x0200) twice, into two neighbouring register pairs of page 6.
    const Case cases[] = {
        {"05", gain(NewSonyCmosModel05, (CSonyCmosModel05 *)nullptr),
         {Reg26(0x3007, 1), Reg26(0x301F, 60), Reg26(0x3020, 0), Reg26(0x3007, 0)}},
        {"06", gain(NewSonyCmosModel06, (CSonyCmosModel06 *)nullptr),
         {Page(0, 0x0A, 0x00), Page(0, 0x0B, 0x04)}},
        {"07", gain(NewSonyCmosModel07, (CSonyCmosModel07 *)nullptr),
         {Reg26(0x3001, 1), Reg26(0x30E8, 20), Reg26(0x30E9, 0), Reg26(0x3001, 0)}},
        {"09", gain(NewSonyCmosModel09, (CSonyCmosModel09 *)nullptr),
         {I2cBulk(0x3001, 1), I2cBulk(0x3070, 20), I2cBulk(0x3071, 0), I2cBulk(0x3001, 0)}},
        {"12", gain(NewSonyCmosModel12, (CSonyCmosModel12 *)nullptr),
         {Page(2, 0x08, 1), Page(4, 0x04, 60), Page(4, 0x05, 0), Page(2, 0x08, 0)}},
        {"11", gain(NewSonyCmosModel11, (CSonyCmosModel11 *)nullptr),
         {Page(0, 0x09, 0x00), Page(0, 0x0A, 0x04)}},
        {"13", gain(NewSonyCmosModel13, (CSonyCmosModel13 *)nullptr),
         {Page(0, 0x09, 0x00), Page(0, 0x0A, 0x04)}},
        {"14", gain(NewSonyCmosModel14, (CSonyCmosModel14 *)nullptr),
         {PageBulk(6, 0x00, 0x00), PageBulk(6, 0x01, 0x02), PageBulk(6, 0x02, 0x00),
          PageBulk(6, 0x03, 0x02)}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.run(*this), S_OK) << c.name;
        EXPECT_EQ(writes(), c.want) << c.name << ": " << show(writes());
    }
    model<CSonyCmosModel08>(NewSonyCmosModel08).SetExpoGain(150);
    // Four writes of 4 bytes in a single request, the opening and closing writes of 0x3001
    // included.
    EXPECT_EQ(bulkSizes(0xDB), std::vector<size_t>{16});
}

// Pins down the line length tables entry by entry. Pixel width matters in two ways: over USB3 only
// index 0 has a separate wide column, while over USB2 a wide format doubles the narrow value for
// any index.
TEST(SonyCmosLevels, EveryRowOfTheFixedLineLengths)
{
    // Per level: USB3 index 0 8-bit / wide, USB3 other indexes, USB2 index 0, USB2 others; the
    // last row is every further level.
    struct Row {
        uint16_t usb3Narrow, usb3Wide, usb3Other, usb2First, usb2Other;
    };
    struct Model {
        const char *name;
        const SonyLevelTable &table;
        std::vector<Row> rows;
    };
    const Model models[] = {
        {"05", kSonyLevels05,
         {{960, 1200, 720, 5760, 1440}, {720, 900, 480, 3880, 1000}, {480, 600, 360, 2880, 720},
          {2000, 2000, 2000, 2000, 2000}}},
        {"06", kSonyLevels06,
         {{660, 1320, 660, 5280, 2640}, {440, 880, 440, 3520, 1760}, {330, 660, 330, 2640, 1320},
          {500, 500, 500, 500, 500}}},
        {"07", kSonyLevels07,
         {{1504, 3008, 880, 15040, 3520}, {1012, 2024, 588, 10120, 2352},
          {752, 1504, 440, 7520, 1760}, {500, 500, 500, 500, 500}}},
        {"10", kSonyLevels10,
         {{1280, 2560, 1440, 12800, 6120}, {864, 1728, 960, 8640, 4080},
          {640, 1280, 720, 6400, 3200}, {736, 736, 736, 736, 736}}},
        {"11", kSonyLevels11,
         {{1900, 2520, 720, 10800, 2400}, {860, 1720, 560, 8800, 2000},
          {660, 1320, 460, 6600, 1600}, {530, 1060, 360, 5400, 1200}, {880, 880, 880, 880, 880}}},
        {"12", kSonyLevels12,
         {{1368, 2736, 1368, 12480, 6000}, {900, 1800, 900, 8112, 3900},
          {684, 1368, 684, 6240, 3000}, {684, 684, 684, 684, 684}}},
    };
    for (const Model &m : models) {
        // Runs two levels past the table to prove that the last row repeats: with four rows the
        // levels are 0 to 5, and 3, 4 and 5 must all give row 3.
        for (uint16_t level = 0; level < m.rows.size() + 2; ++level) {
            // The template argument is spelled out because level is uint16_t and the other operand
            // is size_t, from which std::min cannot deduce one type.
            const Row &r = m.rows[std::min<size_t>(level, m.rows.size() - 1)];
            const std::string at = std::string(m.name) + " level " + std::to_string(level);
            EXPECT_EQ(SonyLevelLineLength(m.table, level, false, 0, false), r.usb3Narrow) << at;
            EXPECT_EQ(SonyLevelLineLength(m.table, level, false, 0, true), r.usb3Wide) << at;
            // Index 5 stands beside 1 and 2 to show that indexes other than 0 share one column.
            for (uint8_t index : {1, 2, 5}) {
                EXPECT_EQ(SonyLevelLineLength(m.table, level, false, index, false), r.usb3Other);
                EXPECT_EQ(SonyLevelLineLength(m.table, level, false, index, true), r.usb3Other);
                EXPECT_EQ(SonyLevelLineLength(m.table, level, true, index, false), r.usb2Other);
                EXPECT_EQ(SonyLevelLineLength(m.table, level, true, index, true),
                          uint16_t(2 * r.usb2Other))
                    << at;
            }
            EXPECT_EQ(SonyLevelLineLength(m.table, level, true, 0, false), r.usb2First) << at;
            EXPECT_EQ(SonyLevelLineLength(m.table, level, true, 0, true),
                      uint16_t(2 * r.usb2First))
                << at;
        }
    }
    // 13: three index columns.
    struct Row13 {
        uint16_t level;
        uint16_t narrow[3], wide[3], usb2[3];
    };
    const Row13 rows13[] = {
        {0, {1480, 520, 400}, {2960, 860, 400}, {14716, 3696, 1632}},
        {1, {1000, 340, 300}, {2000, 580, 300}, {9934, 2494, 1100}},
        {2, {850, 254, 210}, {1700, 500, 260}, {7358, 1848, 816}},
        {3, {740, 740, 740}, {740, 740, 740}, {740, 740, 740}},
    };
    for (const Row13 &r : rows13)
        for (uint8_t i = 0; i < 4; ++i) {
            // Index 3 has no column of its own and must read the one of index 2.
            const uint8_t c = i < 2 ? i : 2;
            EXPECT_EQ(SonyLevelLineLength(kSonyLevels13, r.level, false, i, false), r.narrow[c]);
            EXPECT_EQ(SonyLevelLineLength(kSonyLevels13, r.level, false, i, true), r.wide[c]);
            EXPECT_EQ(SonyLevelLineLength(kSonyLevels13, r.level, true, i, false), r.usb2[c]);
            EXPECT_EQ(SonyLevelLineLength(kSonyLevels13, r.level, true, i, true),
                      uint16_t(2 * r.usb2[c]));
        }
}

// Covers the two models whose line length does not come from a plain level table: 08/09, where the
// image width takes part, and 14, which has two line values per mode.
TEST(SonyCmosLevels, RateBoundAndModel14LineLengths)
{
    struct Case {
        uint16_t level;
        bool usb2;
        uint8_t index;
        bool wide;
        uint32_t width;
        uint16_t want;
    };
    // Width shortens the line, but not in proportion: going from 3840 to 256 pixels only takes
    // 3300 down to 1334. A wide format doubles it, 3300 to 6600. The last value, 113899, does not
    // fit into 16 bits, so the expected result is its low half, 48363; the mask is also needed
    // because a braced initializer rejects the narrowing.
    const Case rate[] = {
        {0, false, 0, false, 3840, 3300}, {0, false, 0, true, 3840, 6600},
        {0, false, 0, false, 256, 1334},  {4, false, 1, false, 1920, 550},
        {4, false, 1, false, 100, 446},   {1, true, 0, true, 3840, 33000},
        {9, false, 1, false, 3840, 1320}, {9, true, 0, false, 3840, 113899 & 0xFFFF},
    };
    for (const Case &c : rate)
        EXPECT_EQ(Sony0809LineLength(c.level, c.usb2, c.index, c.wide, c.width), c.want)
            << c.level << " " << c.usb2 << " " << int(c.index) << " " << c.wide;

    struct Case14 {
        uint16_t level;
        bool usb2;
        uint8_t index;
        bool wide;
        Sony14Line want;
    };
    // lineLength and sensorLine move independently. At level 2, index 1 a wide format doubles
    // lineLength from 1224 to 2448, while sensorLine goes to 2480, the same as in the wide case at
    // level 1.
    const Case14 cases14[] = {
        {0, false, 0, false, {4760, 2380}}, {0, true, 0, true, {65530, 4000}},
        {1, false, 1, true, {3256, 2480}},  {1, true, 2, false, {9310, 900}},
        {2, false, 1, false, {1224, 1224}}, {7, false, 4, false, {840, 840}},
        {2, false, 1, true, {2448, 2480}},  {2, true, 2, false, {7000, 900}},
    };
    for (const Case14 &c : cases14) {
        const Sony14Line got = Sony14LineTiming(c.level, c.usb2, c.index, c.wide);
        EXPECT_EQ(got.lineLength, c.want.lineLength) << c.level << " " << int(c.index);
        EXPECT_EQ(got.sensorLine, c.want.sensorLine) << c.level << " " << int(c.index);
    }
}

// Checks that SetSpeedInternal both stores the new line length in the model, where the exposure
// arithmetic takes it from, and sends it to the registers of that model.
TEST_F(SonyCmosTiming, SpeedWritesThroughTheModels)
{
    // USB2 with wide pixels doubles the row of every further level too.
    auto &m11 = model<CSonyCmosModel11>(NewSonyCmosModel11, Link::Usb2);
    m11.PixelFormat = RAW12;
    // Stops the test if RAW12 does not count as wide, since the value below is 2 * 880 and would
    // otherwise fail for a misleading reason.
    ASSERT_TRUE(m11.PlbIsWideFormat());
    EXPECT_EQ(m11.SetSpeedInternal(9), S_OK);
    EXPECT_EQ(m11.lineLength, 1760u);
    EXPECT_EQ(writes(), (W{Reg(0x8000, 1760)}));

    auto &m08 = model<CSonyCmosModel08>(NewSonyCmosModel08);
    // Model 08 derives its line from the width, so the width must be set before the speed; 3840 at
    // level 0 gives the 3300 expected below.
    m08.roiWidth = 3840;
    EXPECT_EQ(m08.SetSpeedInternal(0), S_OK);
    EXPECT_EQ(m08.lineLength, 3300u);
    EXPECT_EQ(writes(), (W{I2cBulk(0x3001, 1), I2cBulk(0x302C, 3300 & 0xFF),
                           I2cBulk(0x302D, 3300 >> 8), I2cBulk(0x3001, 0)}));
    EXPECT_EQ(bulkSizes(0xDB), std::vector<size_t>{16});

    for (const bool wide : {false, true}) {
        auto &m14 = model<CSonyCmosModel14>(NewSonyCmosModel14);
        m14.PixelFormat = wide ? RAW12 : RAW8;
        EXPECT_EQ(m14.SetSpeedInternal(0), S_OK);
        // The two line values go to different places: sensorLine (4000 or 2380) to page 0x1C, low
        // byte first, and lineLength (9520 or 4760) to 0x8000 as the last write. The three mode
        // registers 0x5A00 to 0x5E00 come first and change with the pixel width too.
        const W want =
            wide ? W{Reg(0x5A00, 0x1013), Reg(0x5C00, 0x8100), Reg(0x5E00, 1),
                     PageBulk(0x1C, 0x02, 4000 & 0xFF), PageBulk(0x1C, 0x03, 4000 >> 8),
                     RegBulk(0x1E00, 6000), RegBulk(0x8000, 9520)}
                 : W{Reg(0x5A00, 0x2809), Reg(0x5C00, 0xC080), Reg(0x5E00, 0),
                     PageBulk(0x1C, 0x02, 2380 & 0xFF), PageBulk(0x1C, 0x03, 2380 >> 8),
                     RegBulk(0x1E00, 6000), RegBulk(0x8000, 4760)};
        EXPECT_EQ(writes(), want) << show(writes());
        EXPECT_EQ(m14.lineLength, wide ? 9520u : 4760u);
    }

    // 07 writes its line into the sensor and answers 0 whatever the writes answer.
    for (const uint16_t fpga : {0x4FF, 0x500}) {
        auto &m07 = model<CSonyCmosModel07>(NewSonyCmosModel07, Link::Usb2, 1);
        m07.fpgaVersion_ = fpga;
        // Makes the first two of the four writes fail. All four are still expected, and the stored
        // line length is still 1760, so a caller cannot learn of a lost write from the return
        // value.
        regs().failRequest(1, kUsbErrorPipe);
        regs().failRequest(2, kUsbErrorPipe);
        EXPECT_EQ(m07.SetSpeedInternal(2), S_OK);
        EXPECT_EQ(m07.lineLength, 1760u);
        EXPECT_EQ(writes(), (W{Reg26(0x3001, 1), Reg26(0x3034, 1760 & 0xFF),
                               Reg26(0x3035, 1760 >> 8), Reg26(0x3001, 0)}));
    }
}

// Covers side effects of the bit depth slot, then the sharpening registers and the feature bit
// that depends on the FPGA version.
TEST_F(SonyCmosTiming, BitDepthForcesTheSpeedAgainAndSharpening)
{
    auto &m10 = model<CSonyCmosModel10>(NewSonyCmosModel10);
    m10.PixelFormat = RAW12;
    m10.PlbNew(nullptr); // the new speed re-sends the exposure time through the pipeline
    m10.Speed = 1;
    m10.DeviceReady = 1;
    EXPECT_EQ(m10.SetBitDepth(1), S_OK);
    const W got = writes();
    // Only the first two writes are fixed by this test; more may follow from the exposure being
    // sent again. ASSERT protects the indexing below.
    ASSERT_GE(got.size(), 2u) << show(got);
    EXPECT_EQ(got[0], Reg(0x0200, 1));
    // Order matters: the depth goes out first, then the line for the new depth. 1728 is the wide
    // USB3 value of level 1 for model 10; the narrow one would be 864.
    EXPECT_EQ(got[1], Reg(0x8000, 1728)) << show(got);
    EXPECT_EQ(m10.lineLength, 1728u);

    // 05 asks the pixel format, not the argument.
    auto &m05 = model<CSonyCmosModel05>(NewSonyCmosModel05);
    m05.PixelFormat = RAW8;
    m05.SetBitDepth(1);
    // The argument 1 asks for the high depth while the format is RAW8, so a 0 here shows which of
    // the two decides. at() throws on an empty record, so a missing write fails the test instead
    // of reading out of bounds.
    EXPECT_EQ(writes().at(0), Reg(0x0200, 0));
    // Checked before the next model is opened: opening one frees the previous object.
    for (const uint16_t fpga : {0x5FF, 0x600}) {
        m05.fpgaVersion_ = fpga;
        // The qualified CUsb:: call bypasses the override and yields the base flags. Below 0x600
        // the bit must be whatever the base reports, not necessarily 0.
        EXPECT_EQ(m05.InitFeatureFlags() & 0x8, fpga >= 0x600 ? 0x8u : (m05.CUsb::InitFeatureFlags() & 0x8));
    }

    auto &m13 = model<CSonyCmosModel13>(NewSonyCmosModel13);
    EXPECT_EQ(m13.SetSharpen(300), S_OK);
    // A request of 300 must arrive as 100, and in both registers.
    EXPECT_EQ(writes(), (W{Reg(0xBC00, 100), Reg(0xBD00, 100)}));
    for (const uint16_t fpga : {0x5FF, 0x600}) {
        m13.fpgaVersion_ = fpga;
        // The base flags are read again for each version, after fpgaVersion_ is set, and the whole
        // word is compared, so a change to any bit other than 0x8 fails as well.
        const uint32_t base = m13.CUsb::InitFeatureFlags();
        EXPECT_EQ(m13.InitFeatureFlags(), fpga >= 0x600 ? (base | 0x8) : base);
    }
}

} // namespace
} // namespace calvex::test

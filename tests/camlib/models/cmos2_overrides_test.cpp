// The sensor overrides of the USB 2.0 CMOS models 07 to 14, through the Cam slots of model
// objects over a simulated camera: exposure as frame length and shutter, gain codes, line timing
// per speed level, readout windows, bin/skip, black level, flush, real-time mode, readout
// restart, the four-pair FPGA table and the FPGA start of the 5.1 MP model.

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/cmos_usb2_models.h"
#include "camlib/models/impl_usb.h"
#include "camlib/models/model_factories.h"
#include "camlib/models/sensor_helpers.h"
#include "tests/camlib/models/sensor_fixture.h"

namespace calvex::test
{
namespace
{

using W = std::vector<SensorWrite>;

// True when want appears in got in order (other entries may lie between).
bool inOrder(const W &got, const W &want)
{
    // Index of the next wanted entry. Each match uses it up, so an entry listed twice must occur
    // twice, and an empty want is found in any trace. The size test comes first to keep want[at]
    // in range once all are found.
    size_t at = 0;
    for (const SensorWrite &w : got)
        if (at < want.size() && w == want[at])
            ++at;
    return at == want.size();
}

// Used in failure messages, to print the whole trace where inOrder() gives just true or false.
std::string show(const W &w)
{
    std::ostringstream out;
    for (const SensorWrite &e : w)
        out << e << " ";
    return out.str();
}

// The frame-buffer flush of the FPGA models.
const W kFlush = {Fpga16(0xB200, 1), Request(0x2A), Fpga16(0xB200, 0)};

// Adds nothing to the fixture; it gives these tests their suite name.
class Cmos2Overrides : public SensorFixture
{
};

TEST_F(Cmos2Overrides, Model10ExposureFrameLengthAndShutter)
{
    auto &m = open<CCmosModel10>(NewCmosModel10);
    // The whole trace once: the hold, the frame length in FPGA words, the shutter table.
    m.lineLength = 0;
    EXPECT_EQ(m.SetExpoTime(20000), S_OK);
    EXPECT_EQ(writes(),
              (W{Reg(0x3001, 1), Fpga16(0x4000, 0), Fpga16(0x5000, 1681), Reg(0x301E, 1680 & 0xFF),
                 Reg(0x301F, 1680 >> 8), Reg(0x3020, 0), Reg(0x3001, 0)}));
    struct Case {
        const char *name;
        int32_t line;
        uint16_t roiHeight;
        uint8_t index;
        uint32_t timeUs;
        uint32_t vmax;
        uint32_t shs;
    };
    // The line count fits time x 27 / line length, rounded: 20000 x 27 / 1336 gives 404. The frame
    // is the rows + 145, so 1536 + 145 = 1681, and the shutter is the frame minus the lines, 1681
    // - 404 = 1277. When this would fall below 10, the frame grows instead: 2021 lines give 2031
    // and 10.
    const Case cases[] = {
        {"no line length: one line", 0, 1536, 0, 20000, 1681, 1680},
        {"404 lines at level 2", 1336, 1536, 0, 20000, 1681, 1277},
        {"long: frame stretched", 1336, 1536, 0, 100000, 2031, 10},
        {"resolution 1 doubles the rows", 544, 768, 1, 10000, 1681, 1185},
        {"the same at resolution 0", 544, 768, 0, 10000, 913, 417},
        {"one below the limit", 27, 1536, 0, 1670, 1681, 11},
        {"at the limit", 27, 1536, 0, 1671, 1681, 10},
        {"frame length past 16 bits", 27, 1536, 0, 100000, 100010, 10},
        {"past 32 bits: one line", 1, 1536, 0, 0xFFFFFFFFu, 1681, 1680},
        {"frame length past 32 bits", 27, 1536, 0, 0xFFFFFFFAu, 0xFFFFFFFFu, 10},
    };
    for (const Case &c : cases) {
        forget();
        // At resolution 1 the 768 rows count twice, so the frame is 1681 as for 1536 rows; at
        // resolution 0 the same height gives 768 + 145 = 913.
        m.lineLength = c.line, m.roiHeight = c.roiHeight, m.ResolutionIndex = c.index;
        EXPECT_EQ(m.SetExpoTime(c.timeUs), S_OK) << c.name;
        const W w = writes();
        ASSERT_EQ(w.size(), 7u) << c.name;
        // The frame length is split into two 16-bit writes: 100010 is 0x186AA, so 0x4000 gets 1
        // and 0x5000 gets 0x86AA.
        EXPECT_EQ(w[1], Fpga16(0x4000, c.vmax >> 16)) << c.name;
        EXPECT_EQ(w[2], Fpga16(0x5000, c.vmax & 0xFFFF)) << c.name;
        EXPECT_EQ(w[3], Reg(0x301E, c.shs & 0xFF)) << c.name;
        EXPECT_EQ(w[4], Reg(0x301F, (c.shs >> 8) & 0xFF)) << c.name;
        // The shutter value is spread over three registers, and only bit 16 goes into the last
        // one.
        EXPECT_EQ(w[5], Reg(0x3020, (c.shs >> 16) & 1)) << c.name;
    }
    // The shutter table decides the result; the single writes before it do not.
    forget();
    regs().failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(m.SetExpoTime(20000), S_OK);
    forget();
    // Request 5 is the middle shutter byte at 0x301F: the hold and two frame-length writes come
    // first, so the table starts at request 4. It stops at the failure, and the last two of the
    // seven writes are not sent.
    regs().failRequest(5, kUsbErrorPipe);
    EXPECT_EQ(m.SetExpoTime(20000), UsbErrorToHresult(kUsbErrorPipe));
    EXPECT_EQ(writes().size(), 5u);
}

TEST_F(Cmos2Overrides, Model08ExposureThroughTheBridge)
{
    auto &m = open<CCmosModel08>(NewCmosModel08);
    struct Case {
        const char *name;
        int32_t line;
        uint8_t index;
        uint32_t timeUs;
        uint32_t vmax;
        uint16_t shs;
    };
    // The rows fit 54 line-length units per microsecond: 10000 x 54 / 7416 rounds to 73 lines, and
    // 3620 - 73 = 3547. A time or a line length of 0 counts as one line. The frame depends on the
    // resolution (3620, 2275, 1226) and grows to the lines + 10 when the shutter would drop below
    // 10.
    const Case cases[] = {
        {"73 lines", 7416, 0, 10000, 3620, 3547},
        {"t = 0", 7416, 0, 0, 3620, 3619},
        {"no line length", 0, 0, 10000, 3620, 3619},
        {"resolution 1 below the stretch", 54, 1, 2264, 2275, 11},
        {"resolution 1 from 2265 lines", 54, 1, 2265, 2275, 10},
        {"resolution 1 stretched", 54, 1, 3000, 3010, 10},
        {"resolution 2", 54, 2, 0, 1226, 1225},
        {"frame length past 16 bits", 54, 0, 70000, 70010, 10},
    };
    for (const Case &c : cases) {
        forget();
        m.lineLength = c.line, m.ResolutionIndex = c.index;
        EXPECT_EQ(m.SetExpoTime(c.timeUs), S_OK) << c.name;
        // Unlike model 10, the shutter goes out before the frame length, and no hold surrounds
        // them.
        const W expected = Reg8x2(0x63, 0) + Reg8x2(0x64, c.shs) +
                           W{Reg(0x4000, c.vmax >> 16), Reg(0x5000, c.vmax & 0xFFFF)};
        EXPECT_EQ(writes(), expected) << c.name;
    }
}

TEST_F(Cmos2Overrides, GainCodes)
{
    struct Case {
        const char *name;
        ModelFactory factory;
        uint16_t gain;
        W expected;
    };
    // Model 11's four registers need not agree: at 500 the outer two hold 60 directly, while the
    // inner two are past 63 and become 0x40 + 42 = 0x6A. Model 09 sends one code to all four.
    const auto four = [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        return W{Reg(0x2B, a), Reg(0x2C, b), Reg(0x2D, c), Reg(0x2E, d)};
    };
    // The code is split into a low byte for 0x3014 and the rest for 0x3015, between hold and
    // release, so that both parts change together.
    const auto hold10 = [](uint16_t lo, uint16_t hi) {
        return W{Reg(0x3001, 1), Reg(0x3014, lo), Reg(0x3015, hi), Reg(0x3001, 0)};
    };
    // Model 10's codes fit tenths of a decibel, cut off: gain 200 is 6.02 dB and gives 60, gain
    // 5000 is 33.98 dB and gives 339 = 0x153. Model 09's fit gain x 15 / 100 with 0x100 set; from
    // 64 on, 0x40 is set and half the code kept: 500 gives 75, so 0x40 + 37 = 0x65. Gain 853 gives
    // 127 and the last code 0x7F; 860 gives 129 and falls back to the code of gain 100.
    const Case cases[] = {
        {"11 at 100", NewCmosModel11, 100, four(0x10C, 0x110, 0x111, 0x10C)},
        {"11 at 200", NewCmosModel11, 200, four(0x118, 0x121, 0x122, 0x118)},
        {"11 at 500: the halved range", NewCmosModel11, 500, four(0x13C, 0x16A, 0x16A, 0x13C)},
        {"11 at 1000: out of range", NewCmosModel11, 1000, four(0x10C, 0x10C, 0x10C, 0x10C)},
        {"09 at 100", NewCmosModel09, 100, four(0x10F, 0x10F, 0x10F, 0x10F)},
        {"09 at 200", NewCmosModel09, 200, four(0x11E, 0x11E, 0x11E, 0x11E)},
        {"09 at 500", NewCmosModel09, 500, four(0x165, 0x165, 0x165, 0x165)},
        {"09 at 853: the last code", NewCmosModel09, 853, four(0x17F, 0x17F, 0x17F, 0x17F)},
        {"09 at 860: out of range", NewCmosModel09, 860, four(0x10F, 0x10F, 0x10F, 0x10F)},
        {"10 at 100", NewCmosModel10, 100, hold10(0, 0)},
        {"10 at 200", NewCmosModel10, 200, hold10(60, 0)},
        {"10 at 1000", NewCmosModel10, 1000, hold10(200, 0)},
        {"10 at 5000", NewCmosModel10, 5000, hold10(0x53, 1)},
        {"08 at 100", NewCmosModel08, 100, Reg8x2(0x61, 0x610C)},
        {"08 at 1000", NewCmosModel08, 1000, Reg8x2(0x61, 0x61E2)},
        {"08 at 5000: held at 0x1FF", NewCmosModel08, 5000, Reg8x2(0x61, 0x61FF)},
        {"08 at 10: the floor code", NewCmosModel08, 10, Reg8x2(0x61, 0x6080)},
        {"07 at 200",
         NewCmosModel07,
         200,
         {Reg(0x0104, 0x100), Reg(0x3056, 0x10E9), Reg(0x3058, 0x10F8), Reg(0x305A, 0x11D2),
          Reg(0x305C, 0x10E9), Reg(0x0104, 0)}},
    };
    for (const Case &c : cases) {
        Cam &cam = open<Cam>(c.factory);
        EXPECT_EQ(cam.SetExpoGain(c.gain), S_OK) << c.name;
        EXPECT_EQ(writes(), c.expected) << c.name;
    }
}

TEST_F(Cmos2Overrides, LineTimingPerSpeedLevel)
{
    auto &m08 = open<CCmosModel08>(NewCmosModel08);
    struct Case08 {
        uint16_t level;
        uint8_t index;
        int32_t line;
    };
    // At level 1 the resolution matters, 9360 at index 0 against 3848 at index 1; levels 3 and 5
    // give 7416 at both indexes tried.
    for (const Case08 &c : {Case08{0, 0, 14832}, Case08{1, 1, 3848}, Case08{2, 2, 2520},
                            Case08{1, 0, 9360}, Case08{3, 0, 7416}, Case08{5, 2, 7416}}) {
        forget();
        m08.ResolutionIndex = c.index;
        EXPECT_EQ(m08.SetSpeedInternal(c.level), S_OK);
        EXPECT_EQ(m08.lineLength, c.line) << c.level << "/" << int(c.index);
        EXPECT_EQ(writes(), (W{Reg(0x8000, static_cast<uint16_t>(c.line))}));
    }

    auto &m10 = open<CCmosModel10>(NewCmosModel10);
    struct Case10 {
        uint16_t fpga;
        uint16_t level;
        uint8_t index;
        int32_t line;
    };
    // The FPGA version can change the line length: at level 1 and resolution 1, 0x0102 gives 1100
    // and 0x0103 gives 1068. At resolution 2 both versions give 3480, for level 0 as for level 9.
    for (const Case10 &c :
         {Case10{0x0102, 1, 1, 1100}, Case10{0x0103, 1, 1, 1068}, Case10{0x0103, 0, 2, 3480},
          Case10{0x0102, 9, 2, 3480}, Case10{0x0103, 0, 0, 5220}, Case10{0x0102, 4, 0, 1380},
          Case10{0x0200, 2, 1, 544}}) {
        forget();
        m10.fpgaVersion_ = c.fpga, m10.ResolutionIndex = c.index;
        EXPECT_EQ(m10.SetSpeedInternal(c.level), S_OK);
        EXPECT_EQ(m10.lineLength, c.line) << c.fpga << " " << c.level << "/" << int(c.index);
        const W w = writes();
        // Four frame-buffer writes precede the line length, which is therefore the last entry.
        ASSERT_EQ(w.size(), 5u);
        EXPECT_EQ(w.back(), Fpga16(0x8000, static_cast<uint16_t>(c.line)));
    }
    // The frame-buffer table: real-time bit, then the frame size in 8-pixel units.
    forget();
    // 2048 / 8 x 1536 = 393216 units. The low 5 bits go to 0x5A00, 0 here, and the bits above them
    // to 0x5C00: 393216 / 32 = 12288. The bit in 0xB600 is the inverse of realTime_, so 0 gives 1.
    m10.roiWidth = 2048, m10.roiHeight = 1536, m10.realTime_ = 0, m10.ResolutionIndex = 2;
    m10.SetSpeedInternal(2);
    EXPECT_EQ(writes(), (W{Fpga16(0xB600, 1), Fpga16(0x5A00, 0), Fpga16(0x5C00, 12288),
                           Fpga16(0x5E00, 0), Fpga16(0x8000, 3480)}));
    forget();
    // The width is cut to whole units, 2047 / 8 = 255. 391935 = 12247 x 32 + 31, so both parts of
    // the split are non-zero in this run.
    m10.roiWidth = 2047, m10.roiHeight = 1537, m10.realTime_ = 1; // N = 255 x 1537 = 391,935
    m10.SetSpeedInternal(2);
    EXPECT_EQ(writes(), (W{Fpga16(0xB600, 0), Fpga16(0x5A00, 391935 & 0x1F),
                           Fpga16(0x5C00, 391935 >> 5), Fpga16(0x5E00, 0), Fpga16(0x8000, 3480)}));
    // The table's failure is not the result; the line-length write is.
    forget();
    regs().failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(m10.SetSpeedInternal(2), S_OK);
    forget();
    regs().failRequest(5, kUsbErrorPipe);
    EXPECT_EQ(m10.SetSpeedInternal(2), UsbErrorToHresult(kUsbErrorPipe));

    auto &m12 = open<CCmosModel12>(NewCmosModel12);
    // The line length is lineBase x 4.4, 2.8 or 2.2 at the levels 0, 1 and 2: 5880 x 2.8 = 16464.
    // Level 6 gives the same as level 2. The frame-buffer value 19683 means 19683 x 32 = 629856
    // units, which is 2592 / 8 x 1944.
    for (auto [level, line] : std::vector<std::pair<uint16_t, uint16_t>>{
             {0, 25872}, {1, 16464}, {2, 12936}, {6, 12936}}) {
        forget();
        // WriteRoiRegs() sets lineBase for its window; no window is written here, so the test
        // supplies it.
        m12.lineBase = 5880;
        EXPECT_EQ(m12.SetSpeedInternal(level), S_OK);
        EXPECT_EQ(m12.lineLength, line);
        EXPECT_EQ(writes(), (W{Fpga16(0xB600, 1), Fpga16(0x5A00, 0), Fpga16(0x5C00, 19683),
                               Fpga16(0x5E00, 0), Reg(0x300C, line)}));
    }

    auto &m11 = open<CCmosModel11>(NewCmosModel11);
    m11.ResolutionIndex = 1;
    EXPECT_EQ(m11.SetSpeedInternal(2), S_OK);
    // timed() also shows the pause: 0x11 and 0x12 are changed after 0x10 is set to 0x51, and 0x53
    // follows only after 30 ms.
    EXPECT_EQ(timed(),
              (W{Reg(0x10, 0x51), Reg(0x11, 0x1401), Reg(0x12, 11), Pause(30), Reg(0x10, 0x53)}));
    struct Case11 {
        uint16_t level;
        uint8_t index;
        uint16_t m;
        uint16_t p;
    };
    // In these rows c.p depends on the level alone: 23 at levels 0 and 1, 11 at 2, 5 at 3 and 5, 3
    // at 6 and 9. c.m also changes with the resolution.
    for (const Case11 &c : {Case11{0, 0, 0x18, 23}, Case11{0, 2, 0x1C, 23}, Case11{1, 0, 0x1C, 23},
                            Case11{2, 2, 0x16, 11}, Case11{2, 0, 0x10, 11}, Case11{3, 1, 0x16, 5},
                            Case11{5, 0, 0x16, 5}, Case11{6, 0, 0x10, 3}, Case11{6, 1, 0x17, 3},
                            Case11{6, 2, 0x1C, 3}, Case11{6, 3, 0x14, 3}, Case11{9, 1, 0x10, 3}}) {
        forget();
        m11.ResolutionIndex = c.index;
        m11.SetSpeedInternal(c.level);
        const W w = writes();
        ASSERT_EQ(w.size(), 4u);
        // c.m goes into the high byte above a fixed 1, so 0x18 gives 0x1801.
        EXPECT_EQ(w[1], Reg(0x11, c.m * 256 + 1)) << c.level << "/" << int(c.index);
        EXPECT_EQ(w[2], Reg(0x12, c.p)) << c.level << "/" << int(c.index);
    }

    // One OUT request, index by level, the value and index unmixed.
    auto &m13 = open<CCmosModel13>(NewCmosModel13);
    // The level is mapped, not passed on: 0 gives index 2, while 1 and 4 give index 3. The raw log
    // is read because it shows the request's fields apart.
    for (auto [level, index] : std::vector<std::pair<uint16_t, uint16_t>>{{0, 2}, {1, 3}, {4, 3}}) {
        forget();
        EXPECT_EQ(m13.SetSpeedInternal(level), S_OK);
        const auto log = regs().log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_FALSE(log[0].in);
        EXPECT_EQ(log[0].request, 0x0A);
        EXPECT_EQ(log[0].value, 0);
        EXPECT_EQ(log[0].index, index) << level;
        EXPECT_EQ(log[0].length, 0);
    }
}

TEST_F(Cmos2Overrides, Model07WindowsAndLineLength)
{
    auto &m = open<CCmosModel07>(NewCmosModel07);
    m.PlbNew(nullptr); // the window change re-sends the exposure time through it
    // Full frame at resolution 0, level 0: the whole table, the line length, the release.
    m.ResolutionIndex = 0, m.Speed = 0;
    // An all-zero rectangle selects the full frame. The ends are inclusive: 72 + 3584 - 1 = 3655
    // and 8 + 2748 - 1 = 2755. lineLength must follow the value sent to 0x300C, as the exposure is
    // computed from it.
    EXPECT_EQ(m.WriteRoiRegs({0, 0, 0, 0}), S_OK);
    EXPECT_EQ(writes(), (W{Reg(0x0104, 0x100), Reg(0x0344, 72), Reg(0x0348, 3655), Reg(0x0346, 8),
                           Reg(0x034A, 2755), Reg(0x3040, 0x41), Reg(0x3016, 0x121), Reg(0x0400, 0),
                           Reg(0x0404, 0x10), Reg(0x034C, 3584), Reg(0x034E, 2748),
                           Reg(0x300A, 2891), Reg(0x300C, 10168), Reg(0x0104, 0)}));
    EXPECT_EQ(m.lineLength, 10168);
    struct Case {
        const char *name;
        Rect rect;
        uint8_t index;
        uint32_t skip;
        uint16_t level;
        uint16_t line;
        uint16_t readMode;
        uint16_t r3016;
    };
    // Above resolution 0, Skip = 0 sets 0x400 in the read mode and sends 0x222 to 0x3016; Skip = 1
    // leaves the bit out and keeps 0x121. That gives 0x4C3 against 0xC3 at index 1 and 0x5C7
    // against 0x1C7 at index 2.
    const Case cases[] = {
        {"2000 wide at 0, level 5", {0, 0, 2000, 1000}, 0, 0, 5, 4440, 0x41, 0x121},
        {"100 wide at 0: the fixed minimum", {0, 0, 100, 100}, 0, 0, 5, 1648, 0x41, 0x121},
        {"200 wide at 1, bin", {10, 10, 210, 110}, 1, 0, 5, 1732, 0x4C3, 0x222},
        {"200 wide at 1, skip", {10, 10, 210, 110}, 1, 1, 5, 1748, 0xC3, 0x121},
        {"full frame at 2, bin, level 0", {0, 0, 0, 0}, 2, 0, 0, 2992, 0x5C7, 0x222},
        {"full frame at 2, skip, level 7", {0, 0, 0, 0}, 2, 1, 7, 2096, 0x1C7, 0x121},
    };
    for (const Case &c : cases) {
        forget();
        m.ResolutionIndex = c.index, m.Skip = c.skip, m.Speed = c.level;
        m.WriteRoiRegs(c.rect);
        const W w = writes();
        // The positions 5, 6 and 12 used below rely on the order of the 14 writes in the
        // full-frame trace above.
        ASSERT_EQ(w.size(), 14u) << c.name;
        EXPECT_EQ(w[5], Reg(0x3040, c.readMode)) << c.name;
        EXPECT_EQ(w[6], Reg(0x3016, c.r3016)) << c.name;
        EXPECT_EQ(w[12], Reg(0x300C, c.line)) << c.name;
        EXPECT_EQ(m.lineLength, c.line) << c.name;
    }
    // Resolution 1: doubled offsets and the bin window.
    forget();
    m.ResolutionIndex = 1, m.Skip = 0, m.Speed = 5;
    m.WriteRoiRegs({10, 20, 210, 120});
    const W doubled = writes();
    // The columns fit 72 + 2 x 10 + 8 = 100 and 100 + 2 x 200 - 3 = 497, the rows 8 + 2 x 20 + 8 =
    // 56 and 56 + 2 x 100 - 3 = 253.
    EXPECT_EQ(W(doubled.begin(), doubled.begin() + 5),
              (W{Reg(0x0104, 0x100), Reg(0x0344, 100), Reg(0x0348, 497), Reg(0x0346, 56),
                 Reg(0x034A, 253)}));
}

TEST_F(Cmos2Overrides, Models09And11Windows)
{
    auto &m09 = open<CCmosModel09>(NewCmosModel09);
    m09.PlbNew(nullptr); // the window change re-sends the exposure time through it
    m09.ResolutionIndex = 2, m09.Speed = 5;
    EXPECT_EQ(m09.WriteRoiRegs({0, 0, 0, 0}), S_OK);
    // Sizes go out less one, rows before columns. At resolution 2 the sensor window is three times
    // the output width: 680 x 3 = 2040, sent as 2039.
    EXPECT_EQ(writes(),
              (W{Reg(0x01, 22), Reg(0x02, 36), Reg(0x03, 1529), Reg(0x04, 2039), Reg(0x22, 0x22),
                 Reg(0x23, 0x22), Reg(0x0A, 0x8000), Reg(0x05, 142), Reg(0x06, 25)}));
    EXPECT_EQ(m09.hblank, 142);
    EXPECT_EQ(m09.roiWidth, 680);
    forget();
    m09.ResolutionIndex = 0, m09.Speed = 1;
    m09.WriteRoiRegs({10, 20, 110, 220});
    // The offsets fit a fixed origin: 20 + 20 = 40 for the rows and 32 + 10 = 42 for the columns.
    // The height 200 and the width 100 are sent as 199 and 99.
    EXPECT_EQ(writes(),
              (W{Reg(0x01, 40), Reg(0x02, 42), Reg(0x03, 199), Reg(0x04, 99), Reg(0x22, 0),
                 Reg(0x23, 0), Reg(0x0A, 0x8001), Reg(0x05, 1299), Reg(0x06, 150)}));
    EXPECT_EQ(m09.hblank, 1299);
    EXPECT_EQ(m09.roiWidth, 100);

    auto &m11 = open<CCmosModel11>(NewCmosModel11);
    m11.PlbNew(nullptr); // the window change re-sends the exposure time through it
    // hblank starts at 5 so that a change would show: the window writes 600 to 0x05 but must leave
    // the field alone.
    m11.ResolutionIndex = 2, m11.Skip = 1, m11.hblank = 5;
    EXPECT_EQ(m11.WriteRoiRegs({0, 0, 0, 0}), S_OK);
    EXPECT_EQ(writes(), (W{Reg(0x01, 66), Reg(0x02, 32), Reg(0x03, 1919), Reg(0x04, 2559),
                           Reg(0x22, 0x03), Reg(0x23, 0x03), Reg(0x05, 600)}));
    EXPECT_EQ(m11.roiWidth, 640u);
    EXPECT_EQ(m11.hblank, 5u) << "the window leaves the blank to bin/skip";
    forget();
    m11.ResolutionIndex = 0;
    m11.WriteRoiRegs({16, 2, 1016, 802});
    EXPECT_EQ(writes(), (W{Reg(0x01, 56), Reg(0x02, 32), Reg(0x03, 799), Reg(0x04, 999),
                           Reg(0x22, 0), Reg(0x23, 0), Reg(0x05, 468)}));
    forget();
    m11.ResolutionIndex = 1, m11.Skip = 0;
    m11.WriteRoiRegs({0, 0, 0, 0});
    EXPECT_EQ(writes(), (W{Reg(0x01, 66), Reg(0x02, 32), Reg(0x03, 1919), Reg(0x04, 2559),
                           Reg(0x22, 0x11), Reg(0x23, 0x11), Reg(0x05, 960)}));
}

TEST_F(Cmos2Overrides, Model10WindowSpeedAndFlush)
{
    auto &m = open<CCmosModel10>(NewCmosModel10);
    struct Case {
        const char *name;
        uint16_t fpga;
        uint8_t index;
        uint16_t mode;
        uint16_t heightLow;
        uint16_t fpgaMode;
    };
    // Version 0x0103 reads 10 extra rows: 1536 + 10 = 1546 = 0x60A, hence 0x0A in the low byte
    // beside the 6 in 0x303B. Version 0x0102 sends 0x600.
    const Case cases[] = {
        {"resolution 0, FPGA 0x0103", 0x0103, 0, 0x1A, 0x0A, 27},
        {"resolution 0, FPGA 0x0102", 0x0102, 0, 0x18, 0x00, 12},
        {"resolution 1, FPGA 0x0103", 0x0103, 1, 0x1A, 0x0A, 15},
        {"resolution 1, FPGA 0x0102", 0x0102, 1, 0x18, 0x00, 6},
    };
    for (const Case &c : cases) {
        forget();
        // With DeviceReady = 1 the window change also sends the speed again; with 0, as at the end
        // of this test, the flush follows the window directly.
        m.fpgaVersion_ = c.fpga, m.ResolutionIndex = c.index, m.DeviceReady = 1, m.Speed = 1;
        EXPECT_EQ(m.WriteRoiRegs({0, 0, 0, 0}), S_OK) << c.name;
        // The sensor window stays at full size for both resolutions. Only the FPGA gets the halved
        // 1024 x 768, its width in units of 4 pixels.
        const uint16_t w = c.index ? 1024 : 2048, h = c.index ? 768 : 1536;
        const W window = {Reg(0x3001, 1),
                          Reg(0x3036, c.mode),
                          Reg(0x3038, 8),
                          Reg(0x3039, 0),
                          Reg(0x303A, c.heightLow),
                          Reg(0x303B, 6),
                          Reg(0x303C, 8),
                          Reg(0x303D, 0),
                          Reg(0x303E, 0),
                          Reg(0x303F, 8),
                          Fpga16(0xA200, w >> 2),
                          Fpga16(0xA400, h),
                          Fpga16(0xA600, 0),
                          Fpga16(0xA800, c.fpgaMode),
                          Reg(0x3001, 0)};
        const W got = writes();
        ASSERT_GE(got.size(), window.size()) << c.name;
        EXPECT_EQ(W(got.begin(), got.begin() + window.size()), window) << c.name;
        // Then the forced speed (the line length of the window) and the flush, last.
        const uint16_t line = static_cast<uint16_t>(c.index ? (c.fpga >= 0x103 ? 1068 : 1100)
                                                            : (c.fpga >= 0x103 ? 2672 : 2760));
        // Other writes may lie between the groups, so only the order is checked. At resolution 1
        // the frame-buffer value is 1024 / 8 x 768 / 32 = 3072.
        EXPECT_TRUE(inOrder(
            got, window + W{Fpga16(0x5C00, (w / 8u * h) >> 5), Fpga16(0x8000, line)} + kFlush))
            << c.name << ": " << show(got);
        EXPECT_EQ(W(got.end() - 3, got.end()), kFlush) << c.name;
        EXPECT_EQ(m.roiWidth, w);
        EXPECT_EQ(m.roiHeight, h);
    }
    // An offset window: offsets and sizes in doubled rows at resolution 1.
    forget();
    m.fpgaVersion_ = 0x0103, m.ResolutionIndex = 1;
    // The arguments are width, height, x and y: x = 16 gives 2 x 16 + 8 = 40 in 0x303C, and the
    // height 304 gives 2 x 304 + 10 = 618 over 0x303A and 0x303B.
    m.ApplyRoiWindow(368, 304, 16, 304);
    const W got = writes();
    EXPECT_EQ(W(got.begin(), got.begin() + 10),
              (W{Reg(0x3001, 1), Reg(0x3036, 0x1A), Reg(0x3038, (2 * 304 + 8) & 0xFF),
                 Reg(0x3039, (2 * 304 + 8) >> 8), Reg(0x303A, (2 * 304 + 10) & 0xFF),
                 Reg(0x303B, (2 * 304 + 10) >> 8), Reg(0x303C, 40), Reg(0x303D, 0),
                 Reg(0x303E, (2 * 368) & 0xFF), Reg(0x303F, (2 * 368) >> 8)}));
    // A failing flush is the result.
    forget();
    m.DeviceReady = 0;
    // The window takes 15 writes and no speed is sent, so request 16 is the first of the flush.
    regs().failRequest(16, kUsbErrorPipe);
    EXPECT_EQ(m.WriteRoiRegs({0, 0, 0, 0}), UsbErrorToHresult(kUsbErrorPipe));
}

TEST_F(Cmos2Overrides, Model12Windows)
{
    auto &m = open<CCmosModel12>(NewCmosModel12);
    struct Case {
        const char *name;
        uint8_t index;
        uint32_t skip;
        Rect rect;
        uint16_t lineBase;
        W table;
        uint16_t width;
        uint16_t height;
    };
    const auto table = [](uint16_t xs, uint16_t xe, uint16_t ys, uint16_t ye, uint16_t sx,
                          uint16_t sy, uint16_t mode, uint16_t frame) {
        return W{Reg(0x0104, 0x100), Reg(0x0344, xs), Reg(0x0348, xe), Reg(0x0346, ys),
                 Reg(0x034A, ye),    Reg(0x034C, sx), Reg(0x034E, sy), Reg(0x3040, mode),
                 Reg(0x300A, frame), Reg(0x0104, 0)};
    };
    // The output size is the window + 8 at resolution 0 and + 4 at 1 and 2; the sensor start is
    // the offset + 4. The ends fit start + step x size - (2 x step - 1) with steps of 1, 2 and 4:
    // 20 + 1008 - 1 = 1027, 4 + 2 x 1300 - 3 = 2601, 4 + 4 x 652 - 7 = 2605. Binning sets 0x800 in
    // the mode, 0x48C3 against 0x40C3.
    const Case cases[] = {
        {"1, skip, full",
         1,
         1,
         {0, 0, 0, 0},
         3000,
         table(4, 2601, 4, 1953, 1300, 976, 0x40C3, 1046),
         1296,
         972},
        {"1, bin, full",
         1,
         0,
         {0, 0, 0, 0},
         3000,
         table(4, 2601, 4, 1953, 1300, 976, 0x48C3, 1046),
         1296,
         972},
        {"0, window",
         0,
         0,
         {16, 32, 1016, 832},
         4288,
         table(20, 1027, 36, 843, 1008, 808, 0x4041, 948),
         1000,
         800},
        {"2, skip, full",
         2,
         1,
         {0, 0, 0, 0},
         1636,
         table(4, 2605, 4, 1957, 652, 490, 0x41C7, 530),
         648,
         486},
        {"2, bin, full",
         2,
         0,
         {0, 0, 0, 0},
         1636,
         table(4, 2605, 4, 1957, 652, 490, 0x49C7, 530),
         648,
         486},
    };
    for (const Case &c : cases) {
        forget();
        m.ResolutionIndex = c.index, m.Skip = c.skip, m.DeviceReady = 1, m.Speed = 1;
        EXPECT_EQ(m.WriteRoiRegs(c.rect), S_OK) << c.name;
        // The speed is computed from this value, so it must be set before the speed is sent again:
        // 3000 x 28 / 10 = 8400 at level 1.
        EXPECT_EQ(m.lineBase, c.lineBase) << c.name;
        EXPECT_EQ(m.roiWidth, c.width) << c.name;
        EXPECT_EQ(m.roiHeight, c.height) << c.name;
        const W got = writes();
        const W fpga = {Fpga16(0xA200, c.width >> 2), Fpga16(0xA400, c.height), Fpga16(0xA600, 0),
                        Fpga16(0xA800, 0)};
        ASSERT_GE(got.size(), 14u) << c.name;
        EXPECT_EQ(W(got.begin(), got.begin() + 14), c.table + fpga) << c.name;
        // The speed again with the new line base, then the flush.
        const uint16_t line = static_cast<uint16_t>(c.lineBase * 28u / 10u);
        EXPECT_TRUE(inOrder(got, c.table + fpga + W{Reg(0x300C, line)} + kFlush))
            << c.name << ": " << show(got);
        EXPECT_EQ(W(got.end() - 3, got.end()), kFlush) << c.name;
    }
}

TEST_F(Cmos2Overrides, BinSkipBlackLevelRealTimeAndReadoutRestart)
{
    auto &m11 = open<CCmosModel11>(NewCmosModel11);
    m11.PlbNew(nullptr); // the window change re-sends the exposure time through it
    m11.ResolutionIndex = 2, m11.Skip = 0;
    EXPECT_EQ(m11.SetBinSkip(), S_OK);
    // Binning fills both digits of the two registers (0x33), skipping only the low one (0x03). The
    // blank sent to 0x05 differs too, 1600 against 600, and SetBinSkip() stores it in hblank.
    EXPECT_EQ(writes(), (W{Reg(0x22, 0x33), Reg(0x23, 0x33), Reg(0x05, 1600)}));
    forget();
    m11.Skip = 1;
    m11.SetBinSkip();
    EXPECT_EQ(writes(), (W{Reg(0x22, 0x03), Reg(0x23, 0x03), Reg(0x05, 600)}));
    EXPECT_EQ(m11.hblank, 600u);
    forget();
    m11.ResolutionIndex = 1;
    m11.SetBinSkip();
    EXPECT_EQ(writes(), (W{Reg(0x22, 0x01), Reg(0x23, 0x01), Reg(0x05, 620)}));
    forget();
    m11.ResolutionIndex = 0, m11.hblank = 777;
    // Resolution 0 does not choose a blank: the stored 777 is sent and kept.
    m11.SetBinSkip();
    EXPECT_EQ(writes(), (W{Reg(0x22, 0), Reg(0x23, 0), Reg(0x05, 777)}));
    EXPECT_EQ(m11.hblank, 777u);

    auto &m10 = open<CCmosModel10>(NewCmosModel10);
    EXPECT_EQ(m10.SetBlackLevel(37), S_OK);
    // The level is sent times 16: 37 x 16 = 592 = 0x250, so 0x50 and 2. 0x3FF ends at 0x3F0, the
    // largest multiple of 16 that fits in 10 bits.
    EXPECT_EQ(writes(), (W{Reg26(0x300A, 0x50), Reg26(0x300B, 2)}));
    forget();
    m10.SetBlackLevel(0x3FF);
    EXPECT_EQ(writes(), (W{Reg26(0x300A, 0xF0), Reg26(0x300B, 3)}));
    forget();
    EXPECT_EQ(m10.RestartReadoutNoWait(0xFFFF), S_OK);
    // timed() would show a pause between the two writes; there must be none.
    EXPECT_EQ(timed(), (W{Fpga16(0x0A00, 0), Fpga16(0x0A00, 0xFFFF)}));

    for (ModelFactory f : {NewCmosModel10, NewCmosModel12}) {
        Cam &cam = open<Cam>(f);
        // Only the low byte of the mode counts, and its lowest bit is inverted: 0x101 gives 0 just
        // like 1, and 2 gives 3.
        for (auto [mode, bit] :
             std::vector<std::pair<int32_t, uint16_t>>{{1, 0}, {0, 1}, {0x101, 0}, {2, 3}}) {
            forget();
            EXPECT_EQ(cam.SetRealTime(mode), S_OK);
            EXPECT_EQ(writes(), (W{Fpga16(0xB600, bit)})) << mode;
        }
    }
}

TEST_F(Cmos2Overrides, FpgaFlushAndItsFailures)
{
    for (ModelFactory f : {NewCmosModel10, NewCmosModel12}) {
        Cam &cam = open<Cam>(f);
        trace(kLogErrorMask | kLogInfoMask);
        EXPECT_EQ(cam.DdrFlush(), S_OK);
        EXPECT_EQ(timed(),
                  (W{Fpga16(0xB200, 1), Pause(1), Request(0x2A), Pause(30), Fpga16(0xB200, 0)}));
        // The trace above ends with the last request, so the 1 ms wait after the closing write can
        // be seen only here.
        EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{1, 30, 1}));
        // front() is evaluated only when the check fails, and then there is at least one line.
        EXPECT_TRUE(sink.lines.empty()) << sink.lines.front();
        // The flush sends three requests and each is failed in turn. After a failure of the first
        // or second, the closing 0xB200 = 0 is not sent.
        for (uint32_t n : {1u, 2u, 3u}) {
            forget();
            regs().failRequest(n, kUsbErrorTimeout);
            EXPECT_EQ(cam.DdrFlush(), UsbErrorToHresult(kUsbErrorTimeout)) << n;
            EXPECT_EQ(regs().log().size(), n) << "the first failure ends the flush";
        }
    }
}

TEST_F(Cmos2Overrides, FourPairFpgaTable)
{
    auto &m = open<CCmosModel10>(NewCmosModel10);
    // 0xFFFF in a register's place is no write but a pause, its value the milliseconds. The four
    // pairs thus give three requests, and failing request 2 below hits 0x1002.
    const uint16_t pairs[8] = {0x1000, 1, 0xFFFF, 5, 0x1002, 2, 0x1004, 3};
    EXPECT_EQ(WriteRegTable(m, pairs), S_OK);
    EXPECT_EQ(timed(), (W{Fpga16(0x1000, 1), Pause(5), Fpga16(0x1002, 2), Fpga16(0x1004, 3)}));
    forget();
    regs().failRequest(2, kUsbErrorPipe);
    EXPECT_EQ(WriteRegTable(m, pairs), UsbErrorToHresult(kUsbErrorPipe));
    EXPECT_EQ(regs().log().size(), 2u);
}

TEST_F(Cmos2Overrides, Model08ReadsItsFpgaVersion)
{
    auto &m = open<CCmosModel08>(NewCmosModel08);
    // The version is the upper half of the 32-bit word: 0x01230800 gives 0x0123.
    regs().setFpga(0xFEFF, 0x01230800);
    uint16_t version = 0;
    EXPECT_EQ(m.GetFpgaVersion(&version), S_OK);
    EXPECT_EQ(version, 0x0123);
    EXPECT_EQ(timed(), (W{Read(0x0C, 0xFEFF)}));
}

} // namespace
} // namespace calvex::test

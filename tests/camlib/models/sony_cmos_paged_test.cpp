// The paged Sony CMOS models 01, 03, 04, the direct-addressed 02 and the 16 MP bridged models
// CCmosModel08 and CSonyCmosModel24: starts, stops, still switches, exposure, gain, speed,
// windows and alignment through the model objects over a simulated camera.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/cmos_usb2_models.h"
#include "camlib/models/model_factories.h"
#include "camlib/models/sony_cmos_models.h"
#include "camlib/models/sony_cmos_paged.h"
#include "camlib/models/sony_cmos_paged_models.h"
#include "camlib/models/sony_cmos_window.h"
#include "tests/camlib/models/sony_cmos_fixture.h"

namespace calvex::test
{
namespace
{
namespace sony_cmos_paged_test
{

// Drives the camera models directly and compares the register traffic they send with expected
// sequences, so a changed value, order or pause fails a test. A case usually builds a model
// through at(), calls one step on it and reads the simulated log through writes(), timed() or
// find(). Calculations such as alignment, line length, exposure frame and still exposure are also
// checked from tables without a model. Some cases arm a failure on the n-th request to show which
// steps stop and which carry on. The fixture holds one model object at a time, so a reference from
// an earlier at() must not be used after the next one.
std::vector<int32_t> edges(const Rect &r)
{
    return {r.left, r.top, r.right, r.bottom};
}

class SonyCmosPaged : public SonyCmosFixture
{
public:
    // The default version 0x0300 lies below 0x0500, from which 01 and 04 send their mode word, and
    // above 0x01FF, where the starts send no 0xEE00. Tests that depend on either step pass a
    // version of their own. The log starts afresh with the new model, which is why callers index
    // writes() from 0 and count armed failures from 1 right after the call.
    template <class T>
    T &at(ModelFactory f, uint8_t index, uint16_t fpga = 0x0300, Link link = Link::Usb3)
    {
        T &m = model<T>(f, link, index);
        m.fpgaVersion_ = fpga;
        m.DeviceReady = 1;
        return m;
    }
    // Where the writes of w begin in the log's writes (npos: not found as one run).
    size_t find(const W &w)
    {
        // writes() leaves the pauses out, so two writes with a sleep between them still count as
        // adjacent here. A test that cares about the sleep has to compare with timed() instead.
        const W all = writes();
        // The bound is written as a sum because all.size() - w.size() would wrap around to a huge
        // value when w is longer than the log. In that case the loop body does not run and the
        // answer is npos.
        for (size_t i = 0; i + w.size() <= all.size(); ++i)
            if (W(all.begin() + static_cast<std::ptrdiff_t>(i),
                  all.begin() + static_cast<std::ptrdiff_t>(i + w.size())) == w)
                return i;
        return std::string::npos;
    }
};

// --- ROI alignment -------------------------------------------------------------------------

TEST(SonyCmosPagedAlign, OneRuleOverTheModelsRows)
{
    // One call of the alignment rule: the model's row, the current resolution's width w and height
    // h, its index, and the rectangle before and after. The edges are compared as a plain vector
    // in the order left, top, right, bottom.
    struct Case {
        const char *what;
        const SonyAlignRow &row;
        int32_t w, h;
        uint8_t index;
        Rect in;
        std::vector<int32_t> out;
    };
    const SonyAlignRow &r04 = *kSonyPaged04.align;
    const SonyAlignRow &r01 = *kSonyPaged01.align;
    const SonyAlignRow &r03 = *kSonyPaged03.align;
    // The C7415 rows are the same rule at every index with the current resolution's size.
    const SonyAlignRow c7415m01 = {2, 8, 8, true, 80, 32, false};
    // This row asks for at least 320 x 32 pixels. In the corner case below, the right and bottom
    // edges already touch 2592 x 1944, so the window can grow only backwards: left becomes 2592 -
    // 320 = 2272 and top 1944 - 32 = 1912.
    const SonyAlignRow c7415m02 = {2, 8, 8, true, 320, 32, false};
    // Trace of "04 small at the right": left 2300 steps down to 2296, which leaves 104 pixels,
    // less than the minimum of 272. There is more room on the left, so the left edge moves to 2400
    // - 272 = 2128. Vertically, 10 steps down to 8 and the larger room is below, so the bottom
    // edge moves to 8 + 64 = 72. At index 1 the same rectangle is only stepped, not grown.
    const Case cases[] = {
        {"04 all zero", r04, 2448, 2048, 0, {0, 0, 0, 0}, {0, 0, 2448, 2048}},
        {"04 index 1 unchanged", r04, 2448, 2048, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"04 small at the right", r04, 2448, 2048, 0, {2300, 10, 2400, 20}, {2128, 8, 2400, 72}},
        {"04 index 1 steps only", r04, 2448, 2048, 1, {2300, 10, 2400, 20}, {2296, 8, 2400, 20}},
        {"02 small", kSonyAlign02, 2048, 1536, 0, {0, 0, 100, 100}, {0, 0, 400, 320}},
        {"01 all zero", r01, 2048, 1536, 0, {0, 0, 0, 0}, {0, 0, 2048, 1536}},
        {"01 small at the right", r01, 2048, 1536, 0, {1900, 10, 2000, 20}, {1728, 8, 2000, 72}},
        {"03 all zero", r03, 2448, 2048, 0, {0, 0, 0, 0}, {0, 0, 2448, 2048}},
        {"equal room: the left and top edges move",
         r04,
         2448,
         2048,
         0,
         {1088, 992, 1360, 1056},
         {1088, 992, 1360, 1056}},
        {"equal room, too small",
         r04,
         2448,
         2048,
         0,
         {1120, 1000, 1328, 1048},
         {1056, 984, 1328, 1048}},
        {"C7415 01 index 2", c7415m01, 640, 480, 2, {5, 3, 21, 9}, {0, 2, 80, 34}},
        {"C7415 01 all zero", c7415m01, 640, 480, 2, {0, 0, 0, 0}, {0, 0, 640, 480}},
        {"C7415 02 corner",
         c7415m02,
         2592,
         1944,
         0,
         {2500, 1930, 2592, 1944},
         {2272, 1912, 2592, 1944}},
    };
    // The equal-room cases pin the tie. With {1120, 1000, 1328, 1048} there are 1120 columns free
    // on both sides and 1000 rows free above and below; left then becomes 1328 - 272 = 1056 and
    // top 1048 - 64 = 984. The other one is exactly 272 x 64, so nothing moves.
    for (const Case &c : cases)
        EXPECT_EQ(edges(SonyAlignRoi(c.row, c.in, c.index, c.w, c.h)), c.out) << c.what;
}

// The expected values repeat those of the table test, which shows that each model hands its own
// row, index and resolution size to the shared rule. The empty log shows that alignment is pure
// calculation and may be called while streaming without touching the camera.
TEST_F(SonyCmosPaged, AlignmentSendsNothing)
{
    auto &m = at<CSonyCmosModel04>(NewSonyCmosModel04, 0);
    EXPECT_EQ(edges(m.AlignRoi({2300, 10, 2400, 20})), (std::vector<int32_t>{2128, 8, 2400, 72}));
    auto &m2 = at<CSonyCmosModel02>(NewSonyCmosModel02, 0);
    EXPECT_EQ(edges(m2.AlignRoi({0, 0, 100, 100})), (std::vector<int32_t>{0, 0, 400, 320}));
    EXPECT_TRUE(regs().log().empty());
}

// --- Paged models: start, still switch, stop --------------------------------------------

TEST_F(SonyCmosPaged, StartOf01And04)
{
    auto &m = at<CSonyCmosModel04>(NewSonyCmosModel04, 0, 0x0500);
    // RAW12 makes the wide flag 1, so the write to 0x0200 can be told from the 0 that the other
    // starts in this file send.
    m.PixelFormat = RAW12;
    ASSERT_EQ(m.InitSensorSequence(0), S_OK);
    EXPECT_EQ(clock.sleeps.front(), 30u) << "table A begins with its pause";
    const W tableA = {Reg(0x1002, 0x8916), Reg(0x1002, 0x8A00), Reg(0x1002, 0x8B16),
                      Reg(0x1002, 0x8C00)};
    EXPECT_EQ(prefix(writes(), 4), tableA);
    // Of table B only its known head goes out, then the wide flag.
    const W b = prefix(writes(), 4 + 3 + 1);
    EXPECT_EQ(W(b.begin() + 4, b.begin() + 7),
              (W{Page(2, 0x01, 0xD0), Page(2, 0x02, 0xAA), Page(2, 0x10, 0x28)}));
    EXPECT_EQ(b.back(), Reg(0x0200, 1)) << "the wide flag right after table B";
    // Table C, then the mode of index 0 (mode word on FPGA 0x500), the window, standby off.
    EXPECT_NE(find({Reg(0x0200, 1), Page(2, 0x0E, 1), Page(2, 0x19, 0), Page(2, 0x9E, 8),
                    Page(2, 0xA0, 4), Page(4, 0x54, 0), Page(4, 0x55, 0), Page(4, 0x12, 9),
                    Page(2, 0x36, 0xF0), Page(2, 0xAF, 0x0E), Reg(0x2000, 0), Reg(0x1002, 0x0D00),
                    Reg(0x1005, 3)}),
              std::string::npos)
        << show(writes());
    EXPECT_NE(find({Reg(0x1002, 0), Reg(0x0A00, 0), Reg(0x0A00, 0xFFFF)}), std::string::npos);
    // ISP 2/4 with 0xEE00 on FPGA 0x200-0xFFF.
    const W all = writes();
    EXPECT_EQ(W(all.end() - 3, all.end()), (W{Reg(0xF400, 2), Reg(0xF600, 4), Reg(0xEE00, 1)}));

    // The opposite setup to the first half: index 1, an old FPGA and no wide format. The wide flag
    // becomes 0, the ISP pair turns from 2/4 into 4/2, and it ends the log because 0xEE00 is not
    // sent at this version.
    auto &old = at<CSonyCmosModel01>(NewSonyCmosModel01, 1, 0x01FF, Link::Usb2);
    ASSERT_EQ(old.InitSensorSequence(1), S_OK);
    const W o = writes();
    EXPECT_EQ(W(o.end() - 2, o.end()), (W{Reg(0xF400, 4), Reg(0xF600, 2)}));
    EXPECT_EQ(find({Reg(0x2000, 1)}), std::string::npos) << "no mode word below FPGA 0x500";
    EXPECT_NE(find({Reg(0x1002, 0x0D11), Reg(0x1005, 0)}), std::string::npos);
    // Model 01's table B sends its known head; the wide flag comes right after it.
    EXPECT_EQ(W(o.begin() + 4, o.begin() + 8),
              (W{Page(2, 0x01, 0xD0), Page(2, 0x02, 0xAA), Page(2, 0x10, 0x28), Reg(0x0200, 0)}))
        << show(prefix(o, 10));
}

TEST_F(SonyCmosPaged, StartOf03)
{
    auto &m = at<CSonyCmosModel03>(NewSonyCmosModel03, 0, 0x0600);
    ASSERT_EQ(m.InitSensorSequence(0), S_OK);
    EXPECT_EQ(clock.sleeps.front(), 30u);
    const W o = writes();
    EXPECT_EQ(prefix(o, 4), (W{Reg(0x1002, 0x8916), Reg(0x1002, 0x8A00), Reg(0x1002, 0x8B16),
                               Reg(0x1002, 0x8C00)}));
    // No row of table B has a known place: the wide flag follows table A.
    EXPECT_EQ(o[4], Reg(0x0200, 0));
    // Entry 19 is reached after the 4 writes of table A, the wide flag and 14 pairs. Version
    // 0x0600 would make 04 send a mode word at this point, so its absence belongs to model 03 and
    // not to the FPGA version.
    EXPECT_EQ(o[4 + 1 + 14], Reg(0x1002, 0x0D00)) << "14 pairs of table C, no mode word";
    EXPECT_EQ(find({Reg(0x2000, 0)}), std::string::npos);
    EXPECT_EQ(W(o.end() - 2, o.end()), (W{Reg(0xF400, 4), Reg(0xF600, 2)}));

    // IspSetup's result is the start's.
    // (at() rebuilds the model object, so m is gone: start the new one.)
    at<CSonyCmosModel03>(NewSonyCmosModel03, 0, 0x0600).InitSensorSequence(0);
    const size_t total = regs().log().size();
    auto &f = at<CSonyCmosModel03>(NewSonyCmosModel03, 0, 0x0600);
    // total is the request count of a complete start, so this fails the very last request, which
    // belongs to the ISP pair. A start that dropped the result of that final step would still
    // answer S_OK here.
    regs().failRequest(static_cast<uint32_t>(total), kUsbErrorPipe);
    EXPECT_LT(f.InitSensorSequence(0), 0);
}

TEST_F(SonyCmosPaged, StillSwitchAndStop)
{
    auto &m = at<CSonyCmosModel04>(NewSonyCmosModel04, 0, 0x0300);
    EXPECT_EQ(m.StillCaptureSteps(1, true, false), S_OK);
    EXPECT_EQ(m.ResolutionIndex, 1);
    const W w = timed();
    // The switch stops readout with two writes 10 ms apart and puts the sensor in standby before
    // it touches the mode. Index 1 then selects 0x0D11, and no mode word comes first because the
    // FPGA version is 0x0300.
    EXPECT_EQ(prefix(w, 5),
              (W{Reg(0x0A00, 0), Pause(10), Reg(0x0A00, 0), Reg(0x1002, 1), Reg(0x1002, 0x0D11)}))
        << show(w);
    // Leaving standby comes before the restart, with 25 ms in between. Readout is then stopped
    // once more for 10 ms before 0xFFFF runs it.
    EXPECT_EQ(W(w.end() - 5, w.end()),
              (W{Reg(0x1002, 0), Pause(25), Reg(0x0A00, 0), Pause(10), Reg(0x0A00, 0xFFFF)}));
    forget();
    EXPECT_EQ(m.StopSensorSteps(), S_OK);
    // Unlike the stop inside the still switch, the plain stop writes 0 to 0x0A00 once and then
    // goes to standby. Standby must stay last, so that readout has been told to stop before the
    // sensor sleeps.
    EXPECT_EQ(writes(), (W{Reg(0x0A00, 0), Reg(0x1002, 1)}));
}

// --- Paged models: speed, exposure, gain, temperature, version, window -----------------

TEST_F(SonyCmosPaged, LineLengthByModelLinkIndexAndFormat)
{
    // The line length depends on the model's row, the speed level, the link, the resolution index
    // and whether the pixel format is wide. Not every input matters for every model: 03 gives 736
    // at speed 3, and on USB3 the format makes no difference to 01.
    struct Case {
        const char *what;
        const SonyPagedRow &row;
        uint16_t level;
        bool usb2;
        uint8_t index;
        bool wide;
        uint32_t expected;
    };
    const Case cases[] = {
        {"04 USB2 index 0 wide speed 2", kSonyPaged04, 2, true, 0, true, 7680},
        {"04 USB2 index 0 wide speed 3: doubled", kSonyPaged04, 3, true, 0, true, 1320},
        {"04 USB3 index 0 8-bit speed 0", kSonyPaged04, 0, false, 0, false, 1320},
        {"04 USB3 index 1 speed 9", kSonyPaged04, 9, false, 1, true, 660},
        {"03 USB3 index 0 wide speed 0", kSonyPaged03, 0, false, 0, true, 912},
        {"03 USB2 index 1 wide speed 2", kSonyPaged03, 2, true, 1, true, 1890},
        {"03 speed 3 everywhere", kSonyPaged03, 3, true, 0, true, 736},
        {"01 USB2 index 1 wide speed 0", kSonyPaged01, 0, true, 1, true, 6000},
        {"01 USB3 wide does not matter", kSonyPaged01, 1, false, 0, true, 840},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PagedLineLength(*c.row.lines, c.level, c.usb2, c.index, c.wide), c.expected)
            << c.what;
    // Through the model: stored and written to 0x8000.
    auto &m = at<CSonyCmosModel04>(NewSonyCmosModel04, 0, 0x0300, Link::Usb2);
    m.PixelFormat = RAW12;
    EXPECT_EQ(m.SetSpeedInternal(2), S_OK);
    // SetSpeedInternal sends the line length and nothing else; the exposure is not rewritten.
    // Because exposure lines are counted in line lengths, a caller that changes the speed has to
    // set the exposure again, as the forced speed setting does.
    EXPECT_EQ(writes(), (W{Reg(0x8000, 7680)}));
    EXPECT_EQ(m.lineLength, 7680);
}

TEST_F(SonyCmosPaged, ExposureFrameAndShutter)
{
    // 04 at index 1: 1070-line frame. K = 49.078: L = 49078 gives one line per ms.
    auto &m = at<CSonyCmosModel04>(NewSonyCmosModel04, 1);
    m.lineLength = 49078;
    // Zero exposure gives no lines, and the shutter value becomes the frame length minus one: 1070
    // - 1 = 1069 = 0x042D, sent as the bytes 2D, 04 and 00 in the registers 0x8D, 0x8E and 0x8F.
    // The 0x0801 and 0x0800 writes hold and release the sensor registers around the set, so the
    // shutter and the frame length change together.
    EXPECT_EQ(m.SetExpoTime(0), S_OK);
    EXPECT_EQ(writes(),
              (W{Reg(0x1002, 0x0801), Reg(0x1002, 0x8D2D), Reg(0x1002, 0x8E04), Reg(0x1002, 0x8F00),
                 Reg(0x4000, 0), Reg(0x5000, 1070), Reg(0x1002, 0x0800)}));
    struct Case {
        const char *what;
        double k;
        uint32_t v, n;
        bool shortFrame;
        PagedFrame expected;
    };
    // With a margin of 10, the shutter is frame minus lines while that leaves more than the
    // margin: 1070 - 1059 = 11. From 1060 lines on, the frame is lines + 10 and the shutter stays
    // at 10. Zero lines give frame - 1. The last two cases sit at the top of the 32-bit range:
    // 0xFFFFFFF4 + 10 = 0xFFFFFFFE and 0xFFFFFFF5 + 10 = 0xFFFFFFFF, so neither frame wraps to a
    // small number.
    const Case cases[] = {
        {"1059 lines", 0, 1070, 1059, false, {1070, 11}},
        {"1060 lines lengthen", 0, 1070, 1060, false, {1070, 10}},
        {"2084 lines at height 2048", 0, 2094, 2084, false, {2094, 10}},
        {"2083 lines at height 2048", 0, 2094, 2083, false, {2094, 11}},
        {"none", 0, 2094, 0, false, {2094, 2093}},
        {"short frame", 0, 11, 0, true, {11, 10}},
        {"saturated", 0, 2094, 0xFFFFFFF5u, false, {0xFFFFFFFFu, 10}},
        {"at the edge", 0, 2094, 0xFFFFFFF4u, false, {0xFFFFFFFEu, 10}},
    };
    for (const Case &c : cases) {
        const PagedFrame f = PagedExposureFrame(c.v, 10, c.n, c.shortFrame);
        EXPECT_EQ(f.vmax, c.expected.vmax) << c.what;
        EXPECT_EQ(f.shs, c.expected.shs) << c.what;
    }
    // Lines: a line length of 0 and a quotient past 32 bits give none (no undefined conversion).
    EXPECT_EQ(PagedExposureLines(49.078, 1000000, 0), 0u);
    // The quotient is time x K / line length. Here it is about 2.1e11, beyond 32 bits, and
    // converting such a double to uint32_t would be undefined behaviour in C++, hence the answer
    // 0.
    EXPECT_EQ(PagedExposureLines(49.078, 0xFFFFFFFFu, 1), 0u);
    EXPECT_EQ(PagedExposureLines(49.078, 1000, 49078), 1u);
    EXPECT_EQ(PagedExposureLines(24.539, 3000, 49078), 2u) << "1.5 rounds up";

    // At index 0 the frame follows the window height + 46.
    auto &full = at<CSonyCmosModel04>(NewSonyCmosModel04, 0);
    // The frame is 2048 + 46 = 2094 lines. With no exposure lines the shutter is 2093 = 0x082D, of
    // which the entry checked below carries the low byte.
    full.windowHeight = 2048;
    full.lineLength = 0;
    EXPECT_EQ(full.SetExpoTime(100000), S_OK);
    const W w = writes();
    EXPECT_EQ(w[5], Reg(0x5000, 2094)) << show(w);
    EXPECT_EQ(w[1], Reg(0x1002, 0x8D00 | (2093 & 0xFF))) << "line length 0: no exposure lines";
}

TEST_F(SonyCmosPaged, GainCodesAndTheFirstFailureOfATable)
{
    // The code counts steps of 0.1 dB over a gain of 100: 200 is 6.02 dB and gives 60 = 0x3C, and
    // 1000 is 20 dB and gives 200 = 0xC8. A gain of 50 would be negative and is held at code 0,
    // the same as 100.
    struct Case {
        uint16_t gain;
        uint16_t lo, hi;
    };
    for (const Case &c :
         {Case{100, 0x0400, 0x0500}, Case{200, 0x043C, 0x0500}, Case{50, 0x0400, 0x0500},
          Case{1000, 0x04C8, 0x0500}, Case{65535, 0x0433, 0x0500}}) {
        auto &m = at<CSonyCmosModel01>(NewSonyCmosModel01, 0);
        EXPECT_EQ(m.SetExpoGain(c.gain), S_OK);
        EXPECT_EQ(writes(), (W{Reg(0x1002, 0x0801), Reg(0x1004, c.lo), Reg(0x1004, c.hi),
                               Reg(0x1002, 0x0800)}))
            << c.gain;
    }
    // A failure inside the table: its result, nothing after it (the hold stays on until the
    // next exposure or gain call releases it).
    auto &m = at<CSonyCmosModel04>(NewSonyCmosModel04, 1);
    // Request 1 is the hold, so the failure hits the first gain write. For the exposure below,
    // request 3 is the second shutter byte. In both cases the log must end with the failed
    // request.
    regs().failRequest(2, kUsbErrorPipe);
    EXPECT_LT(m.SetExpoGain(200), 0);
    EXPECT_EQ(regs().log().size(), 2u);
    forget();
    regs().failRequest(3, kUsbErrorPipe);
    EXPECT_LT(m.SetExpoTime(1000), 0);
    EXPECT_EQ(regs().log().size(), 3u);
}

TEST_F(SonyCmosPaged, TemperatureAndFpgaVersion)
{
    auto &m = at<CSonyCmosModel04>(NewSonyCmosModel04, 0);
    regs().setReg(0x121E, 0x20);
    regs().setReg(0x121F, 0x01);
    int16_t t = 0;
    EXPECT_EQ(m.GetSensorTemperature(&t), S_OK);
    EXPECT_EQ(t, 1587);
    // The writes with 1 and then 0 to register 0x1D come first. Register reads do not appear in
    // writes(), so this leaves open where the reads fall.
    EXPECT_EQ(prefix(writes(), 2), (W{Reg(0x1002, 0x1D01), Reg(0x1002, 0x1D00)}));

    forget();
    uint16_t v = 0;
    m.fpgaVersion_ = 0x0234;
    EXPECT_EQ(m.GetFpgaVersion(&v), S_OK);
    EXPECT_EQ(v, 0x0234);
    EXPECT_TRUE(regs().log().empty()) << "01/04 answer the stored version";
    // The stored version 0x0111 differs from the register's 0x0456 on purpose: an answer of 0x0456
    // can only come from the camera. Two calls with two requests each make the 4 log entries.
    auto &m3 = at<CSonyCmosModel03>(NewSonyCmosModel03, 0, 0x0111);
    regs().setReg(0xFEFF, 0x0456);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m3.GetFpgaVersion(&v), S_OK);
        EXPECT_EQ(v, 0x0456);
    }
    EXPECT_EQ(regs().log().size(), 4u) << "03 reads the register (twice a read) at every call";
}

TEST_F(SonyCmosPaged, WindowFromARectangle)
{
    // All zero at index 0 on 01: the full 2048 x 1536 at (0, 0).
    auto &m = at<CSonyCmosModel01>(NewSonyCmosModel01, 0);
    // The sensor's width and height registers get more than the picture: 0x0810 = 2064 is 2048 +
    // 16 and 0x0608 = 1544 is 1536 + 8. The FPGA window then cuts out the picture itself, with
    // 2048 / 4 = 512 in 0xA200 and 1536 in 0xA400.
    m.WriteRoiRegs({0, 0, 0, 0});
    const W all = {Reg(0x1005, 0x1000), Reg(0x1005, 0x1100), Reg(0x1005, 0x1200),
                   Reg(0x1005, 0x1300), Reg(0x1005, 0x1410), Reg(0x1005, 0x1508),
                   Reg(0x1005, 0x1608), Reg(0x1005, 0x1706), Reg(0xA200, 512),
                   Reg(0xA400, 1536),   Reg(0xA600, 2),      Reg(0xA800, 12)};
    EXPECT_EQ(prefix(writes(), all.size()), all) << show(writes());
    // It ends with the forced speed setting: line length, then the exposure.
    EXPECT_EQ(writes()[all.size()], Reg(0x8000, static_cast<uint16_t>(m.lineLength)));
    // The window height is stored because at index 0 the exposure derives its frame length from
    // it. The window therefore has to be set before the exposure that follows it.
    EXPECT_EQ(m.windowHeight, 1536);

    struct Case {
        Rect r;
        uint16_t y;
    };
    // The sensor counts the vertical offset from the bottom of the picture: 1536 - bottom. A
    // bottom of 1536 gives 0, and 1024 gives 512 = 0x0200, sent as 0x1200 and 0x1302.
    for (const Case &c : {Case{{0, 512, 2048, 1536}, 0}, Case{{0, 0, 2048, 1024}, 512}}) {
        forget();
        m.WriteRoiRegs(c.r);
        EXPECT_EQ(writes()[2], Reg(0x1005, static_cast<uint16_t>(0x1200 | (c.y & 0xFF))));
        EXPECT_EQ(writes()[3], Reg(0x1005, static_cast<uint16_t>(0x1300 | (c.y >> 8))));
    }

    // Index 1: the FPGA window alone.
    auto &b = at<CSonyCmosModel04>(NewSonyCmosModel04, 1);
    // No 0x1005 write precedes these, so the sensor keeps its own window at index 1. The width of
    // 400 is sent as 400 / 4 = 100 here, but as 400 / 8 = 50 on model 03 below.
    b.WriteRoiRegs({8, 4, 408, 104});
    EXPECT_EQ(prefix(writes(), 4),
              (W{Reg(0xA200, 100), Reg(0xA400, 100), Reg(0xA600, 3), Reg(0xA800, 16)}));
    auto &b3 = at<CSonyCmosModel03>(NewSonyCmosModel03, 1);
    b3.WriteRoiRegs({16, 4, 416, 104});
    EXPECT_EQ(prefix(writes(), 5),
              (W{Reg(0xA200, 50), Reg(0xA400, 100), Reg(0xA600, 4), Reg(0xA800, 18),
                 Reg(0x8000, static_cast<uint16_t>(b3.lineLength))}));
}

// --- Direct-addressed model 02 -------------------------------------------------------------

TEST_F(SonyCmosPaged, StartOf02)
{
    // Each index is paired with a different FPGA version, so one loop covers both: 0x01FF with
    // index 1 sends no 0xEE00, while 0x0300 with index 0 does. The mode word 0x2000 goes out in
    // both runs, so on 02 it does not wait for version 0x0500.
    for (uint8_t index : {0, 1}) {
        auto &m = at<CSonyCmosModel02>(NewSonyCmosModel02, index, index ? 0x01FF : 0x0300);
        ASSERT_EQ(m.InitSensorSequence(index), S_OK);
        const W w = timed();
        EXPECT_EQ(prefix(w, 6),
                  (W{Reg26(0x3003, 1), Pause(10), Reg26(0x3061, index ? 0xA1 : 0xB1),
                     Reg26(0x3062, 0), Reg26(0x316C, 0x2C), Reg26(0x316D, index ? 0x09 : 0x0A)}))
            << show(w);
        // Of the 70 settings only the six known go out, then the pixel width.
        const W o = writes();
        EXPECT_EQ(
            W(o.begin() + 7, o.begin() + 14),
            (W{Reg26(0x3012, 0x0E), Reg26(0x3013, 0x01), Reg26(0x309D, 0x82), Reg26(0x309F, 0x01),
               Reg26(0x333C, 0x01), Reg26(0x333D, 0x03), Reg(0x0200, 0)}))
            << show(o);
        if (index) {
            EXPECT_NE(find({Reg(0x2000, 1), Reg26(0x3007, 0x11), Reg26(0x3009, 1)}),
                      std::string::npos);
            EXPECT_EQ(W(o.end() - 2, o.end()), (W{Reg(0xF400, 1), Reg(0xF600, 1)}));
        } else {
            EXPECT_NE(find({Reg(0x2000, 0), Reg26(0x3007, 0x41), Reg26(0x3009, 0)}),
                      std::string::npos);
            EXPECT_EQ(W(o.end() - 3, o.end()), (W{Reg(0xF400, 4), Reg(0xF600, 4), Reg(0xEE00, 1)}));
        }
    }
    auto &m = at<CSonyCmosModel02>(NewSonyCmosModel02, 0);
    EXPECT_EQ(m.StopSensorSteps(), S_OK);
    EXPECT_EQ(timed(), (W{Reg(0x0A00, 0), Pause(10), Reg(0x0A00, 0), Reg26(0x3003, 1)}));
    // timed() shows a pause only when a write follows it. The second 10 ms comes after the standby
    // write, so it is visible in clock.sleeps alone.
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{10, 10}));
    forget();
    EXPECT_EQ(m.StillCaptureSteps(1, true, false), 0);
    EXPECT_TRUE(regs().log().empty()) << "the still is read in the streaming mode";
}

TEST_F(SonyCmosPaged, WindowExposureGainSpeedAndTemperatureOf02)
{
    auto &m = at<CSonyCmosModel02>(NewSonyCmosModel02, 1);
    // An all-zero rectangle selects the full picture at index 1 as well, which sets windowHeight
    // to 1080. The frame length of the exposure checks below, 1080 + 100 = 1180, builds on it.
    m.WriteRoiRegs({0, 0, 0, 0});
    EXPECT_EQ(prefix(writes(), 4),
              (W{Reg(0xA200, 240), Reg(0xA400, 1080), Reg(0xA600, 1), Reg(0xA800, 19)}));
    EXPECT_EQ(m.windowHeight, 1080);

    // Index 1: V = 1180; 1170 lines lengthen. K = 24.759 there: L = 24759 is one line per ms.
    m.lineLength = 24759;
    forget();
    // 1169000 us are 1169 lines, and 1180 - 1169 = 11 is still above the margin of 10. One line
    // more brings the shutter to 10, where the frame is lines + 10 = 1180, so the frame length is
    // the same on both sides of the edge.
    EXPECT_EQ(m.SetExpoTime(1169000), S_OK);
    EXPECT_EQ(writes(), (W{Reg26(0x3001, 1), Reg26(0x301E, 11), Reg26(0x301F, 0), Reg26(0x3020, 0),
                           Reg(0x4000, 0), Reg(0x5000, 1180), Reg26(0x3001, 0)}));
    forget();
    m.SetExpoTime(1170000);
    EXPECT_EQ(writes()[1], Reg26(0x301E, 10));
    EXPECT_EQ(writes()[5], Reg(0x5000, 1180));
    // Index 0 uses K = 27.0.
    auto &f = at<CSonyCmosModel02>(NewSonyCmosModel02, 0);
    f.lineLength = 27000;
    f.SetExpoTime(1000000);
    // At index 0 the frame is 1536 + 100 = 1636 lines. 1000000 us x 27 / 27000 are 1000 lines, so
    // the shutter is 636 = 0x027C and this register gets 0x7C.
    EXPECT_EQ(writes()[1], Reg26(0x301E, (1636 - 1000) & 0xFF));

    // A failing sensor table: its result, the hold stays set.
    forget();
    regs().failRequest(2, kUsbErrorPipe);
    EXPECT_LT(f.SetExpoTime(1000), 0);
    EXPECT_EQ(regs().log().size(), 2u);

    forget();
    // The same gain code as on the paged models, 60 for 200, but written to the sensor's own
    // addresses without a register number in the value.
    EXPECT_EQ(f.SetExpoGain(200), S_OK);
    EXPECT_EQ(writes(),
              (W{Reg26(0x3001, 1), Reg26(0x3014, 60), Reg26(0x3015, 0), Reg26(0x3001, 0)}));

    // WriteRoiRegs with bottom 1536 at index 0: vertical offset 0.
    forget();
    f.WriteRoiRegs({0, 1036, 1024, 1536});
    EXPECT_EQ(prefix(writes(), 5), (W{Reg26(0x3036, 12), Reg26(0x303C, 0), Reg26(0x303D, 0),
                                      Reg26(0x3038, 0), Reg26(0x3039, 0)}));

    int16_t t = 0;
    EXPECT_EQ(f.GetSensorTemperature(&t), E_NOTIMPL);

    // Each at() builds a new model object in the fixture: f is gone after this loop.
    for (uint8_t index : {0, 1}) {
        auto &s = at<CSonyCmosModel02>(NewSonyCmosModel02, index, 0x0300, Link::Usb2);
        s.SetSpeedInternal(3);
        EXPECT_EQ(writes(), (W{Reg(0x8000, index ? 1320 : 1650)}));
    }
}

// --- A routine of the 5440 x 3648 models the issue tables name ----------------------------

TEST_F(SonyCmosPaged, ModeOf19And21FollowsTheFormatAtIndex0AndWritesNoTablePastIndex3)
{
    for (ModelFactory f : {NewSonyCmosModel19, NewSonyCmosModel21}) {
        PlBase *pl = nullptr;
        auto mode = [&](uint8_t index, uint8_t format) {
            // The two branches differ only in the type, which at() needs at compile time. Each
            // call builds a new model, so the writes read below belong to that one mode change.
            if (f == NewSonyCmosModel19) {
                auto &m = at<CSonyCmosModel19>(f, index);
                m.PixelFormat = format;
                m.ApplyResolutionMode();
                pl = &m;
            } else {
                auto &m = at<CSonyCmosModel21>(f, index);
                m.PixelFormat = format;
                m.ApplyResolutionMode();
                pl = &m;
            }
            std::vector<uint32_t> words;
            for (const SensorWrite &w : writes())
                if (w.kind == WriteKind::Reg && w.reg == 0x1000)
                    words.push_back(w.value);
            return words;
        };
        // The mode words come first; the window's own writes follow.
        auto head = [](std::vector<uint32_t> v) {
            // The min keeps a shorter list at its own length. A plain resize to 5 would pad it
            // with zeros and blur the comparison with the expected words.
            v.resize(std::min<size_t>(v.size(), 5));
            return v;
        };
        // Only the third and fourth words follow the pixel format at index 0: 0x0503 and 0x0630
        // for RAW12, 0x0501 and 0x0620 for RAW8.
        EXPECT_EQ(head(mode(0, RAW12)),
                  (std::vector<uint32_t>{0x0300, 0x0400, 0x0503, 0x0630, 0x0750}));
        EXPECT_EQ(head(mode(0, RAW8)),
                  (std::vector<uint32_t>{0x0300, 0x0400, 0x0501, 0x0620, 0x0750}));
        for (uint32_t w : mode(4, RAW8))
            EXPECT_TRUE(w != 0x0300 && w != 0x0322 && w != 0x0333) << "no mode table past 3";
        EXPECT_TRUE(find({Reg(0x2000, 4)}) == std::string::npos);
        (void)pl;
    }
}

// --- 16 MP bridged models -------------------------------------------------------------------

TEST_F(SonyCmosPaged, BridgedSensorModeAndFpgaModeOf08)
{
    auto &m = at<CCmosModel08>(NewCmosModel08, 0, 0, Link::Usb2);
    m.WriteSensorMode();
    const W w = timed();
    // One bridge write takes two entries in the log, so the offsets in these tests advance by two
    // for each. The last five entries below are one pause and two bridge writes.
    EXPECT_EQ(prefix(w, 2), Reg8x2(0x08, 0x4299));
    EXPECT_EQ(W(w.begin() + 12, w.begin() + 16), Reg8x2(0x04, 0x87) + Reg8x2(0x06, 0x1104));
    EXPECT_EQ(W(w.end() - 5, w.end()), W{Pause(5)} + Reg8x2(0x00, 0x0053) + Reg8x2(0x08, 0x0298))
        << show(w);
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{5, 5}));

    // A failing first table: 08 goes on, 24 stops.
    forget();
    // Both models get the same failure on their first request. 08 ignores the result and sends the
    // rest of its tables, while 24 returns the error with that single request in the log.
    regs().failRequest(1, kUsbErrorPipe);
    m.WriteSensorMode();
    EXPECT_GT(regs().log().size(), 20u);
    auto &s = at<CSonyCmosModel24>(NewSonyCmosModel24, 0, 0x0500);
    regs().failRequest(1, kUsbErrorPipe);
    EXPECT_LT(s.WriteSensorMode(), 0);
    EXPECT_EQ(regs().log().size(), 1u);

    auto &f = at<CCmosModel08>(NewCmosModel08, 0, 0, Link::Usb2);
    f.ApplyResolutionMode();
    EXPECT_EQ(timed(), (W{Reg(0xA200, 0x243), Reg(0xA400, 0xDA0), Reg(0xA600, 8), Reg(0xA800, 0x57),
                          Reg(0x2000, 0), Reg(0x1200, 2)}));
    // The 20 ms follow the last write, so timed() above does not show them.
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{20}));
    f.ResolutionIndex = 3;
    forget();
    f.ApplyResolutionMode();
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{20}));
}

TEST_F(SonyCmosPaged, StartAndStopOf08And24)
{
    auto &m = at<CCmosModel08>(NewCmosModel08, 0, 0, Link::Usb2);
    ASSERT_EQ(m.InitSensorSequence(0), S_OK);
    EXPECT_EQ(clock.sleeps.front(), 100u);
    const W o = writes();
    EXPECT_EQ(o.back(), Reg(0x0A00, 1));
    // The bridge init table follows the sensor mode (21 bridge writes).
    EXPECT_EQ(W(o.begin() + 40, o.begin() + 42), Reg8x2(0x21, 0x1012));
    forget();
    // 08 stops readout with one write and then clears bridge register 0. 24 reaches the same end
    // state but writes the stop twice, 10 ms apart.
    EXPECT_EQ(m.StopSensorSteps(), S_OK);
    EXPECT_EQ(writes(), W{Reg(0x0A00, 0)} + Reg8x2(0x00, 0));

    auto &s = at<CSonyCmosModel24>(NewSonyCmosModel24, 0, 0x0500);
    EXPECT_EQ(s.StopSensorSteps(), S_OK);
    EXPECT_EQ(timed(), (W{Reg(0x0A00, 0), Pause(10), Reg(0x0A00, 0)} + Reg8x2(0x00, 0)));
}

TEST_F(SonyCmosPaged, StillSwitchOf08And24ScalesEnteringAndRestoresLeaving)
{
    // Going from index 0 to 2 divides the time by 9: 100000 / 9 = 11111. From 1 to 2 it is
    // multiplied by 2/9, so 9000 becomes 2000. The way from 2 to 0 multiplies and would overflow,
    // so the result is held at the 32-bit maximum.
    EXPECT_EQ(Bridged16mpStillExposure(100000, 0, 2), 11111u);
    EXPECT_EQ(Bridged16mpStillExposure(9000, 1, 2), 2000u);
    EXPECT_EQ(Bridged16mpStillExposure(0xFFFFFFFFu, 2, 0), 0xFFFFFFFFu) << "held, not wrapped";

    for (bool sony : {false, true}) {
        SCOPED_TRACE(sony ? "24" : "08");
        // A model at `index` with a 100000 us preview exposure and speed level 2.
        auto make = [&](uint8_t index) -> PlBase & {
            if (sony) {
                auto &s = at<CSonyCmosModel24>(NewSonyCmosModel24, index, 0x0500);
                s.ExpoRange[0] = 100000;
                s.Speed = 2;
                return s;
            }
            auto &m = at<CCmosModel08>(NewCmosModel08, index, 0, Link::Usb2);
            m.ExpoRange[0] = 100000;
            m.Speed = 2;
            return m;
        };
        // Switches through the concrete type and checks what both models share: the index is
        // stored, and the last sleep is 100 ms. That sleep follows the last write, so the returned
        // list ends with the write that runs readout again.
        auto still = [&](PlBase &pl, uint8_t index, bool entering) {
            if (sony)
                dynamic_cast<CSonyCmosModel24 &>(pl).StillCaptureSteps(index, entering, false);
            else
                dynamic_cast<CCmosModel08 &>(pl).StillCaptureSteps(index, entering, false);
            EXPECT_EQ(pl.ResolutionIndex, index);
            EXPECT_EQ(clock.sleeps.back(), 100u);
            return timed();
        };
        const W run = sony ? W{Reg(0x0A00, 0), Pause(10), Reg(0x0A00, 0xFFFF)} : W{Reg(0x0A00, 1)};
        const W halt = sony ? W{Reg(0x0A00, 0), Pause(10), Reg(0x0A00, 0)} : W{Reg(0x0A00, 0)};
        // Takes the last n entries, or all of them when there are fewer. Without the min a short
        // log would move the start iterator before begin().
        auto ending = [](const W &w, size_t n) {
            return W(w.end() - static_cast<std::ptrdiff_t>(std::min(n, w.size())), w.end());
        };

        // Entering index 2: the still speed (08: level 0, 24: the current level), then
        // 100000 x 1 / 9 = 11111 us, as a direct call at index 2 writes them.
        const W enter = still(make(0), 2, true);
        EXPECT_EQ(prefix(enter, halt.size()), halt);
        // This second model replaces the one that was switched; enter is a copy of the log and
        // stays valid. It is set up at index 2 from the start, so its speed and exposure writes
        // are what the switch should have sent.
        PlBase &direct = make(2);
        direct.Device->SetSpeedInternal(sony ? 2 : 0);
        // Marks where the speed writes end, because the switch sleeps 5 ms between speed and
        // exposure and the direct calls do not. The expected list is cut here and the pause put in
        // between, which is also the + 1 in the count of entries compared.
        const size_t speedWrites = writes().size();
        direct.Device->SetExpoTime(11111);
        const W expected = writes();
        ASSERT_GT(expected.size(), speedWrites);
        EXPECT_EQ(
            ending(enter, expected.size() + 1 + run.size()),
            W(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(speedWrites)) +
                W{Pause(5)} +
                W(expected.begin() + static_cast<std::ptrdiff_t>(speedWrites), expected.end()) +
                run)
            << show(enter);

        // Leaving to index 0: the forced speed setting with the stored exposure, the same
        // writes as the preview's own (no exposure scaled on return).
        const W leave = still(make(2), 0, false);
        PlBase &preview = make(0);
        preview.SetSpeed(preview.Speed, true);
        const W again = timed();
        // An empty list would let the comparison below pass on the run writes alone, without
        // proving that the speed and exposure were restored.
        ASSERT_FALSE(again.empty());
        EXPECT_EQ(ending(leave, again.size() + run.size()), again + run) << show(leave);
    }
}

}  // namespace sony_cmos_paged_test
} // namespace
} // namespace calvex::test

// Sensor programming of the Sony CMOS models 15 to 24: frame arithmetic and gain codes as
// tables, and the register sequences through the Cam slots of model objects over a simulated
// camera.

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/model_factories.h"
#include "camlib/models/sony_cmos_late.h"
#include "camlib/models/sony_cmos_models.h"
#include "tests/camlib/models/sony_cmos_fixture.h"

namespace calvex::test
{
namespace
{

// Rectangles compare as their four edges.
std::vector<int32_t> edges(const Rect &r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// Each test may open several models one after another. The expectations after such an open compare
// writes() from its first entry, so they count on every newly opened model starting with an empty
// list.
class SonyCmosLate : public SonyCmosFixture
{
public:
    // Compares the start of a sequence without fixing its tail. Because prefix stops at the end of
    // a shorter list, a missing write shows up as an unequal list and not as a read past the end.
    W first(size_t n)
    {
        return prefix(writes(), n);
    }
    // The next camera-register read (two requests) answers value.
    void answerReg(uint16_t value)
    {
        // Both requests of the read get the same two bytes, high byte first, so -125 (0xFF83) is
        // queued twice as 0xFF, 0x83. The reply must be queued before the call that reads the
        // register.
        for (int i = 0; i < 2; ++i)
            regs().queueInReply(0x0A, {static_cast<uint8_t>(value >> 8),
                                       static_cast<uint8_t>(value & 0xFF)});
    }
    // The writes of one register, in order.
    std::vector<uint32_t> valuesOf(uint16_t reg)
    {
        std::vector<uint32_t> v;
        // Filtering on the kind matters because page, bulk and plain request writes can carry the
        // same number. Only plain register writes are collected, and repeated writes of one value
        // stay in the result.
        for (const SensorWrite &w : writes())
            if (w.kind == WriteKind::Reg && w.reg == reg)
                v.push_back(w.value);
        return v;
    }
};

// In these cases the shutter value is the frame length minus the exposed lines, so both fields
// have to be checked together. 24 at 100 ms, for example, exposes 100000 * 54 / 2880 = 1875 lines,
// and 3620 - 1875 = 1745. The pairs one line apart sit where the frame stops being fixed and
// starts to grow with the exposure.
TEST(SonyCmosLateFrame, LinesShutterAndFrameLength)
{
    // The result is computed while the table is being built, so one row holds the call and its
    // expectation even though the frame functions take different arguments.
    struct Case {
        const char *name;
        SonyLines got;
        SonyLines want;
    };
    // 15/17: 20 MHz on 20-clock lines is one line per us after the first 5 us.
    // 19/21: 48 MHz on 48-clock lines is one line per us; frame 3648 + 80 at index 0.
    // 23/24: 54 clocks per us on 54-clock lines; 23 follows the FPGA version.
    const Case cases[] = {
        {"gen1 at 5 us", SonyGen1Frame(20, 1100, 5), {1176, 1175}},
        {"gen1 below 5 us", SonyGen1Frame(20, 1100, 1), {1176, 1175}},
        {"gen1 no line length", SonyGen1Frame(0, 1100, 5000), {1176, 1175}},
        {"gen1 L = H + 63", SonyGen1Frame(20, 1100, 1100 + 63 + 5), {1176, 13}},
        {"gen1 L = H + 64", SonyGen1Frame(20, 1100, 1100 + 64 + 5), {1100 + 64 + 12, 12}},
        {"19 10 ms full width", Sony1921Frame(2192, 3648, 0, 10000), {3728, 3509}},
        {"19 L = H + 64", Sony1921Frame(48, 3648, 0, 3648 + 64), {3728, 16}},
        {"19 L = H + 65", Sony1921Frame(48, 3648, 0, 3648 + 65), {3648 + 65 + 15, 15}},
        {"19 shortest is 4 lines", Sony1921Frame(48, 3648, 1, 1), {2240, 2236}},
        {"19 index 3 below 8 lines", Sony1921Frame(48, 3648, 3, 7), {3744, 3736}},
        {"19 index 3 at 8 lines", Sony1921Frame(48, 3648, 3, 8), {3744, 3736}},
        {"19 index 3 at 9 lines", Sony1921Frame(48, 3648, 3, 9), {3744, 3735}},
        {"24 100 ms", Sony16mpFrame(true, 0, 2880, 0, 100000), {3620, 1745}},
        {"24 L = 3610", Sony16mpFrame(true, 0, 54, 0, 3610), {3620, 10}},
        {"24 L = 3609", Sony16mpFrame(true, 0, 54, 0, 3609), {3620, 11}},
        {"24 L = 200000", Sony16mpFrame(true, 0, 54, 0, 200000), {200010, 10}},
        {"23 L = 200000 capped", Sony16mpFrame(false, 0x500, 54, 0, 200000), {0x1FFFF, 10}},
        {"23 clock 54 at 0x500", Sony16mpFrame(false, 0x500, 53539, 0, 1000000), {3620, 2611}},
        {"23 clock 54 at 0xFFF", Sony16mpFrame(false, 0xFFF, 53539, 0, 1000000), {3620, 2611}},
        {"23 clock 53.539 at 0x1000", Sony16mpFrame(false, 0x1000, 53539, 0, 1000000),
         {3620, 2620}},
        {"23 clock 53.539 at 0x4FF", Sony16mpFrame(false, 0x4FF, 53539, 0, 1000000),
         {3620, 2620}},
        {"23 no line length", Sony16mpFrame(false, 0x500, 0, 2, 1000), {1226, 1225}},
    };
    // The two fields are checked separately with the row's name, so a failure tells whether the
    // frame length or the shutter is off. For 23 the clock choice shows only in the shutter: 1 s
    // on 53539 clocks is 1009 lines at 54 per us, giving 2611, but 1000 lines at 53.539, giving
    // 2620.
    for (const Case &c : cases) {
        EXPECT_EQ(c.got.vmax, c.want.vmax) << c.name;
        EXPECT_EQ(c.got.shs, c.want.shs) << c.name;
    }
}

// These are pure functions, so no camera is opened. The rows cover the neutral gain, inputs below
// it and the upper limits, where a wrong clamp would wrap an unsigned code.
TEST(SonyCmosLateFrame, GainCodesAndLineLengths)
{
    struct Gain {
        uint16_t (*code)(uint16_t);
        uint16_t gain;
        uint16_t want;
    };
    // Gain 100 is the neutral value, and 0 and 50 give the same code as 100. The reciprocal code
    // follows 2048 - 2048 * 100 / gain, rounded: 150 gives 2048 - 1365.3 = 683, 200 gives 1024 and
    // 400 gives 1536. The decibel code counts tenths, so doubling gives 60. The 16-megapixel value
    // stops at 0x61FF, which 1400 and 5000 share.
    const Gain gains[] = {
        {SonyDecibelGainCode, 100, 0},      {SonyDecibelGainCode, 200, 60},
        {SonyDecibelGainCode, 0, 0},        {SonyDecibelGainCode, 50, 0},
        {SonyReciprocalGainCode, 100, 0},   {SonyReciprocalGainCode, 150, 683},
        {SonyReciprocalGainCode, 200, 1024}, {SonyReciprocalGainCode, 400, 1536},
        {SonyReciprocalGainCode, 0, 0},     {SonyReciprocalGainCode, 50, 0},
        {Sony16mpGainValue, 100, 0x610C},   {Sony16mpGainValue, 200, 0x614D},
        {Sony16mpGainValue, 1000, 0x61E2},  {Sony16mpGainValue, 1400, 0x61FF},
        {Sony16mpGainValue, 5000, 0x61FF},  {Sony16mpGainValue, 0, 0x610C},
    };
    for (const Gain &g : gains)
        EXPECT_EQ(g.code(g.gain), g.want) << g.gain;

    // First generation: level 0 by model and link, doubled when wide on USB2.
    EXPECT_EQ(SonyGen1LineLength(false, 0, false, false), 360u);
    EXPECT_EQ(SonyGen1LineLength(true, 0, false, false), 1040u);
    // The wide flag alone changes nothing here. It takes the USB2 flag as well, as the step from
    // 1800 to 3600 below shows.
    EXPECT_EQ(SonyGen1LineLength(true, 0, false, true), 1040u);
    EXPECT_EQ(SonyGen1LineLength(false, 0, true, false), 1800u);
    EXPECT_EQ(SonyGen1LineLength(false, 0, true, true), 3600u);
    EXPECT_EQ(SonyGen1LineLength(true, 2, false, false), 520u);
    EXPECT_EQ(SonyGen1LineLength(false, 7, true, true), 4000u);
    EXPECT_EQ(SonyGen1LineLength(false, 7, false, true), 2000u);
    // 19/21: index 0 scales with the window width, with a floor per link.
    EXPECT_EQ(Sony1921LineLength(false, 0, false, 0, false, 5440), 2192u);
    // A 240-wide window ends on the floor of 720 clocks, against 2192 for the full 5440. With the
    // third argument set, the same window stops at 7200.
    EXPECT_EQ(Sony1921LineLength(false, 0, false, 0, false, 240), 720u);
    EXPECT_EQ(Sony1921LineLength(false, 3, true, 0, false, 240), 7200u);
    EXPECT_EQ(Sony1921LineLength(false, 1, false, 2, true, 240), 840u);
    EXPECT_EQ(Sony1921LineLength(true, 1, false, 2, true, 240), 1278u);
    EXPECT_EQ(Sony1921LineLength(true, 9, false, 3, false, 240), 2160u);
    // 23/24.
    EXPECT_EQ(Sony16mpLineLength(true, 0, false, 0, false), 2880u);
    EXPECT_EQ(Sony16mpLineLength(true, 0, false, 0, true), 4080u);
    EXPECT_EQ(Sony16mpLineLength(true, 2, false, 1, true), 720u);
    EXPECT_EQ(Sony16mpLineLength(false, 0, true, 0, true), 49720u);
    EXPECT_EQ(Sony16mpLineLength(false, 1, false, 2, false), 2200u);
    EXPECT_EQ(Sony16mpLineLength(false, 3, true, 0, true), 14880u);
    EXPECT_EQ(Sony16mpLineLength(false, 3, false, 0, true), 7440u);
    // Bandwidth: base * 100 / percent, capped and even.
    EXPECT_EQ(SonyInitLength(436, 100), 436u);
    // 436 * 100 / 30 is 1453 in whole numbers, and the odd result goes up to 1454. 690 * 100 / 30
    // is exactly 2300 and stays.
    EXPECT_EQ(SonyInitLength(436, 30), 1454u);
    EXPECT_EQ(SonyInitLength(690, 30), 2300u);
    // 6640 * 100 / 1 is 664000, far beyond 16 bits, so the result is held at 0xFFFE, the largest
    // even 16-bit value.
    EXPECT_EQ(SonyInitLength(6640, 1), 0xFFFEu);
}

// Follows the first generation from exposure and gain to speed and window. The line length and
// frame height are set by hand at first, so that the exposure numbers don't depend on the speed
// and window code tested further down.
TEST_F(SonyCmosLate, FirstGenerationExposureGainSpeedAndWindow)
{
    auto &m = model<CSonyCmosModel15>(NewSonyCmosModel15);
    m.lineLength = 20;
    m.frameHeight = 1100;
    EXPECT_EQ(m.SetExpoTime(1000), S_OK); // L 995: SHS 181; ticks 19,900
    // The shutter goes out as three bytes, low byte first, between 0x34 = 1 and 0x34 = 0 on page
    // 2. The 19,900 ticks are 995 us * 20 clocks, split into a high word at 0xEC05 and a low word
    // at 0xEC06.
    EXPECT_EQ(writes(), (W{Page(2, 0x34, 1), Page(4, 0x40, 181), Page(4, 0x41, 0), Page(4, 0x42, 0),
                           Page(2, 0x34, 0), Reg(0x4000, 0), Reg(0x5000, 1176), Reg(0xEC05, 0),
                           Reg(0xEC06, 19900)}));
    // Ticks above 32 bits saturate instead of wrapping into a short exposure.
    forget();
    // (300,000,000 - 5) * 20 is 5,999,999,900 ticks, more than the 4,294,967,295 that two 16-bit
    // registers can hold.
    m.SetExpoTime(300000000);
    EXPECT_EQ(valuesOf(0xEC05), (std::vector<uint32_t>{0xFFFF}));
    EXPECT_EQ(valuesOf(0xEC06), (std::vector<uint32_t>{0xFFFF}));

    forget();
    EXPECT_EQ(m.SetExpoGain(200), S_OK);
    // The gain code 60 is sent as a low and a high byte inside the same 0x34 bracket that the
    // shutter uses.
    EXPECT_EQ(writes(), (W{Page(2, 0x34, 1), Page(7, 0x14, 60), Page(7, 0x15, 0), Page(2, 0x34, 0)}));

    // Level 0 on USB3: 0x8000, then the exposure again on the new line.
    auto &m17 = model<CSonyCmosModel17>(NewSonyCmosModel17);
    // SetSpeedInternal programs the exposure again, and this entry gives it the time to use.
    m17.ExpoRange[0] = 1000;
    EXPECT_EQ(m17.SetSpeedInternal(0), S_OK);
    EXPECT_EQ(m17.lineLength, 1040u);
    EXPECT_EQ(writes().at(0), Reg(0x8000, 1040));
    // One write of the line length plus the nine writes of a complete exposure sequence, the same
    // number as checked for SetExpoTime above.
    EXPECT_EQ(writes().size(), 10u);

    // Window: 13 pairs, the forced speed, the transfer blocks between 0xB200 = 1 and 0.
    auto &w = model<CSonyCmosModel15>(NewSonyCmosModel15, Link::Usb2);
    w.PixelFormat = RAW8;
    EXPECT_EQ(w.WriteRoiRegs({8, 4, 1008, 604}), S_OK);
    const W got = writes();
    // The fixed indexes and the four-entry tail below need a list of this length, so the test
    // stops here instead of reading outside it.
    ASSERT_GE(got.size(), 17u) << show(got);
    EXPECT_EQ(got[1], Page(3, 0x20, 8));
    // 1016 is eight past the right edge of 1008. Only its low byte, 0xF8, belongs in this
    // register.
    EXPECT_EQ(got[5], Page(3, 0x24, (1016 & 0xFF)));
    // The width is given in units of four columns: 1000 / 4 = 250.
    EXPECT_EQ(got[9], Reg(0xA200, 250));
    EXPECT_EQ(got[12], Reg(0xA800, 35));
    const W tail(got.end() - 4, got.end());
    // 1000 wide: 488 % 512 = 488 -> 61 eight-byte units, one whole block plus a part.
    EXPECT_EQ(tail, (W{Reg(0xB200, 1), Reg(0x5C00, (61 << 8) | 1), Reg(0x5E00, 600 * 2),
                       Reg(0xB200, 0)}));
    // The window is also remembered in the object. The frame height feeds the frame length of
    // later exposures, as 1100 did at the start of this test.
    EXPECT_EQ(w.frameHeight, 600);
    EXPECT_EQ(w.roiX, 8);
    EXPECT_EQ(w.roiY, 4);

    // Alignment: the all-zero rectangle and a narrow one at the right edge.
    EXPECT_EQ(edges(w.AlignRoi({0, 0, 0, 0})), (std::vector<int32_t>{0, 0, 1600, 1100}));
    // A window 10 columns wide grows to 64. As there is no room to the right of 1600, the left
    // edge moves to 1536, while the rows stay as requested.
    EXPECT_EQ(edges(w.AlignRoi({1590, 100, 1600, 200})), (std::vector<int32_t>{1536, 100, 1600, 200}));
}

// Here the line length comes from the bandwidth percentage and the frame length from the precise
// frame rate. SetBandwidth therefore has to come before SetExpoTime, unless a test sets initlength
// itself.
TEST_F(SonyCmosLate, SecondGenerationBandwidthExposureAndLineTiming)
{
    auto &m = model<CSonyCmosModel16>(NewSonyCmosModel16);
    m.PixelFormat = RAW8;
    m.roiWidth = 1600;
    m.roiHeight = 1100;
    EXPECT_EQ(m.SetBandwidth(100, 0), S_OK);
    EXPECT_EQ(m.initlength, 436u);
    EXPECT_EQ(m.minFrameLines, 1176u);
    EXPECT_EQ(m.pacingValue, 289);
    // The 32-bit values are split into words. 0xBA00 and 0xB800 form 0x1AEB00, which equals 1600 *
    // 1100 + 4096. 0xBE00 and 0xBC00 form 0x1E634B00, which is that number times the pacing value
    // 289. The line length is the last write.
    EXPECT_EQ(writes(), (W{HwBulk(0xB600, 289), HwBulk(0xB800, 0xEB00), HwBulk(0xBA00, 0x1A),
                           HwBulk(0xBC00, 0x4B00), HwBulk(0xBE00, 0x1E63), Reg(0x5A00, 0x3400),
                           Reg(0x5C00, 0x06B6), Reg(0x5E00, 0), Reg(0x0700, 436)}));
    EXPECT_EQ(m.SetBandwidth(30, 0), S_OK);
    EXPECT_EQ(m.initlength, 1454u);
    // The percentage is a divisor in the line length formula, so zero is refused.
    EXPECT_EQ(m.SetBandwidth(0, 0), E_INVALIDARG);
    EXPECT_EQ(m.GetMinFrameRate(), 1u);

    // Precise 100 (10 frame/s) on 436 clocks stretches the frame to 11,467 lines.
    m.initlength = 436;
    m.PreciseFrameRate = 100;
    // Turns on the trace output that the sink is searched for at the end of this block.
    trace(0x200);
    forget();
    EXPECT_EQ(m.SetExpoTime(1000), S_OK);
    // The whole exposure travels in one bulk request: 18 writes of six bytes each make 108.
    // Splitting it would change this list even if the writes stayed the same.
    EXPECT_EQ(bulkSizes(0x22), (std::vector<size_t>{108}));
    const W got = writes();
    ASSERT_EQ(got.size(), 18u);
    EXPECT_EQ(got[5], HwBulk(0x0500, 0));
    // 50 MHz / (436 clocks * 10 frame/s) is 11467.9, cut down to 11467. The word before it, at
    // 0x0500, holds the part above 16 bits.
    EXPECT_EQ(got[6], HwBulk(0x0600, 11467));
    // L = (50 * 995 + 218) / 436 = 114: SHS 11,353; ticks 995 * 50.
    EXPECT_EQ(got[1], HwBulk(0x1004, 0x4000 | (11353 & 0xFF)));
    EXPECT_EQ(got[10], HwBulk(0xEC06, 0));
    EXPECT_EQ(got[11], HwBulk(0xEC10, 49750));
    EXPECT_EQ(got[16], HwBulk(0xEC63, 115));
    EXPECT_EQ(got[17], HwBulk(0xEC66, 1176));
    EXPECT_TRUE(sink.has("SetExpoTimeInternal: vmax = 11467, precise = 100, initlength = 436"));

    // Without a line length or a precise value nothing can be programmed.
    forget();
    m.PreciseFrameRate = 0;
    EXPECT_EQ(m.SetExpoTime(1000), E_UNEXPECTED);
    m.PreciseFrameRate = 100;
    m.initlength = 0;
    EXPECT_EQ(m.SetExpoTime(1000), E_UNEXPECTED);
    // With no line length the rate calculation has no divisor, and the answer is 0 instead of a
    // division by zero.
    EXPECT_EQ(m.GetMaxFrameRate(), 0u);
    // Both refusals happen before the first write, so the camera keeps its earlier exposure.
    EXPECT_TRUE(writes().empty());

    // USB2 with wide pixels at 1 % caps the line length.
    auto &u2 = model<CSonyCmosModel18>(NewSonyCmosModel18, Link::Usb2);
    u2.PixelFormat = RAW12;
    u2.SetBandwidth(1, 0);
    EXPECT_EQ(u2.initlength, 0xFFFEu);
}

TEST_F(SonyCmosLate, LargeSecondGenerationExposureGainAndFrameRates)
{
    auto &m = model<CSonyCmosModel20>(NewSonyCmosModel20);
    m.PixelFormat = RAW8;
    EXPECT_EQ(m.SetBandwidth(100, 0), S_OK);
    EXPECT_EQ(m.initlength, 690u);
    EXPECT_EQ(m.minFrameLines, 3728u);
    EXPECT_EQ(m.GetMinFrameRate(), 11u);
    // The rate is in tenths of a frame per second: 490050000 is 49.005 clocks per us, times 10.
    // 690 * 3728 is 2,572,320 clocks per frame, which gives 190, or 19.0 frame/s.
    EXPECT_EQ(m.GetMaxFrameRate(), 490050000u / (690u * 3728u));
    EXPECT_EQ(m.SetBandwidth(30, 0), S_OK);
    EXPECT_EQ(m.initlength, 2300u);

    // Precise 150 on 690 clocks: 4734 lines; a zero exposure still exposes one line.
    m.initlength = 690;
    m.PreciseFrameRate = 150;
    forget();
    EXPECT_EQ(m.SetExpoTime(0), S_OK);
    EXPECT_EQ(bulkSizes(0x22), (std::vector<size_t>{66}));
    // 490050000 / (690 * 150) is 4734.8, cut to 4734, and one exposed line leaves the shutter at
    // 4733 (0x127D), sent as bytes 0x7D and 0x12. The ticks are zero because they follow the
    // requested time, not the one-line minimum. The clock counts of 4733 and 3728 lines follow as
    // word pairs.
    EXPECT_EQ(writes(), (W{HwBulk(0x1000, 0x0B00 | (4733 & 0xFF)), HwBulk(0x1000, 0x0C00 | (4733 >> 8)),
                           HwBulk(0x0500, 0), HwBulk(0x0600, 4734), HwBulk(0xEC06, 0),
                           HwBulk(0xEC10, 0), HwBulk(0xEC30, (690u * 4733) >> 16),
                           HwBulk(0xEC31, (690u * 4733) & 0xFFFF), HwBulk(0xEC24, 0),
                           HwBulk(0xEC0C, (690u * 3728) >> 16),
                           HwBulk(0xEC25, (690u * 3728) & 0xFFFF)}));
    // A fast precise value leaves the window's minimum: SHS 3727.
    m.PreciseFrameRate = 1000;
    forget();
    m.SetExpoTime(0);
    EXPECT_EQ(writes().at(0), HwBulk(0x1000, 0x0B00 | (3727 & 0xFF)));
    EXPECT_EQ(writes().at(3), HwBulk(0x0600, 3728));
    // 100 s of ticks at 49.005 per us do not fit 32 bits: saturated, not wrapped.
    forget();
    m.SetExpoTime(100000000);
    EXPECT_EQ(writes().at(4), HwBulk(0xEC06, 0xFFFF));
    EXPECT_EQ(writes().at(5), HwBulk(0xEC10, 0xFFFF));
    m.initlength = 0;
    EXPECT_EQ(m.SetExpoTime(1000), E_UNEXPECTED);

    forget();
    EXPECT_EQ(m.SetExpoGain(150), S_OK);
    // Gain 150 is code 683, or 0x2AB, sent as 0xAB to address 0x09 and 0x02 to address 0x0A. Model
    // 19 sends the same two bytes as page writes.
    EXPECT_EQ(writes(), (W{HwBulk(0x1000, 0x09AB), HwBulk(0x1000, 0x0A02)}));
    auto &m19 = model<CSonyCmosModel19>(NewSonyCmosModel19);
    EXPECT_EQ(m19.SetExpoGain(150), S_OK);
    EXPECT_EQ(writes(), (W{Page(0, 0x09, 0xAB), Page(0, 0x0A, 0x02)}));

    // The window of 22 starts a line earlier than 20's.
    auto &m22 = model<CSonyCmosModel22>(NewSonyCmosModel22);
    m22.ApplyRoiWindow(2000, 1000, 100, 20);
    EXPECT_EQ(first(4),
              (W{HwBulk(0x0800, 500), HwBulk(0x0900, 1000), HwBulk(0x0A00, 48), HwBulk(0x0B00, 60)}));
}

// Covers both members of the pair: 24 with its fixed clock, and 23, whose clock depends on the
// FPGA version that the test sets first.
TEST_F(SonyCmosLate, SixteenMegapixelExposureGainAndBitDepth)
{
    auto &m = model<CSonyCmosModel24>(NewSonyCmosModel24);
    m.lineLength = 2880;
    EXPECT_EQ(m.SetExpoTime(100000), S_OK);
    // Each value for a 0x10xx register is repeated to 0x1100 straight afterwards. The shutter is
    // split into high and low words this way, and the gain write follows the same pattern.
    EXPECT_EQ(writes(), (W{Reg(0x1063, 0), Reg(0x1100, 0), Reg(0x1064, 1745), Reg(0x1100, 1745),
                           Reg(0x4000, 0), Reg(0x5000, 3620)}));
    forget();
    EXPECT_EQ(m.SetExpoGain(200), S_OK);
    EXPECT_EQ(writes(), (W{Reg(0x1061, 0x614D), Reg(0x1100, 0x614D)}));

    auto &m23 = model<CSonyCmosModel23>(NewSonyCmosModel23);
    m23.lineLength = 54;
    m23.fpgaVersion_ = 0x500;
    m23.SetExpoTime(200000);
    // 200000 us on 54-clock lines would need 200,010 lines. The frame length is held at 0x1FFFF,
    // so the high word is 1 and the low word 0xFFFF.
    EXPECT_EQ(valuesOf(0x4000), (std::vector<uint32_t>{1}));
    EXPECT_EQ(valuesOf(0x5000), (std::vector<uint32_t>{0xFFFF}));
    // The last write's result.
    forget();
    // The sequence has six writes, so failing the sixth shows that the result of the final one
    // reaches the caller.
    regs().failRequest(6, kUsbErrorPipe);
    EXPECT_LT(m23.SetExpoTime(1000), 0);
}

// The expected lists are put together from the two blocks off and on, since FirstPush,
// SetTriggerMode and TriggerSoft reuse them in different orders. A change to either block
// therefore shows up in several checks.
TEST_F(SonyCmosLate, SecondGenerationTriggerAndStreamState)
{
    auto &m = model<CSonyCmosModel16>(NewSonyCmosModel16);
    const W off = {Reg(0xB200, 1), Request(0x2A), Reg(0xB200, 0), Reg(0x0100, 0xFFFF),
                   Reg(0xEC00, 0)};
    // The order differs from off: 0x0100 is cleared before the flush and 0xEC00 is set last, while
    // off flushes first and writes both registers afterwards.
    const W on = {Reg(0x0100, 0), Reg(0xB200, 1), Request(0x2A), Reg(0xB200, 0), Reg(0xEC00, 1)};
    m.triggerMode_ = 0;
    EXPECT_EQ(m.FirstPush(), S_OK);
    W want = off;
    want.insert(want.end(), {Reg(0xEE00, 1), Reg(0xB200, 1), Request(0x2A), Reg(0xB200, 0)});
    EXPECT_EQ(writes(), want);

    // External trigger: the mixed flag goes to the trigger input.
    forget();
    m.triggerMode_ = 2;
    m.mixedTrigger_ = 1;
    EXPECT_EQ(m.SetTriggerMode(2), S_OK);
    W ext = {Request(0x89, 1, 1)};
    ext.insert(ext.end(), on.begin(), on.end());
    ext.insert(ext.end(), {Reg(0xEC29, 1), Reg(0xB200, 1), Request(0x2A), Reg(0xB200, 0),
                           Request(0x89, 0, 0)});
    EXPECT_EQ(writes(), ext);

    // Video mode writes exposure and gain again.
    forget();
    m.triggerMode_ = 0;
    EXPECT_EQ(m.SetTriggerMode(0), S_OK);
    const W video = writes();
    ASSERT_GE(video.size(), 8u);
    // The comparison skips the first entry and ends before the exposure and gain writes, so those
    // can change without touching this check.
    EXPECT_EQ(W(video.begin() + 1, video.begin() + 8),
              (W{Reg(0xB200, 1), Request(0x2A), Reg(0xB200, 0), Reg(0x0100, 0xFFFF),
                 Reg(0xEC00, 0), Reg(0xEC29, 0), Reg(0xEC50, 0)}));

    // 0xFFFF leaves trigger mode; 0 cancels: off, then on again between the pauses.
    forget();
    EXPECT_EQ(m.TriggerSoft(0xFFFF), S_OK);
    EXPECT_EQ(writes(), off);
    forget();
    EXPECT_EQ(m.TriggerSoft(0), S_OK);
    W cancel = {Request(0x89, 1, 1)};
    cancel.insert(cancel.end(), off.begin(), off.end());
    cancel.insert(cancel.end(), on.begin(), on.end());
    cancel.insert(cancel.end(), {Reg(0xB200, 1), Request(0x2A), Reg(0xB200, 0), Request(0x89, 0, 0)});
    EXPECT_EQ(writes(), cancel);
    // A failing step ends the cancel with its result.
    forget();
    // The failing request is itself logged, so two entries mean that nothing was sent after it.
    regs().failRequest(2, kUsbErrorPipe);
    EXPECT_LT(m.TriggerSoft(0), 0);
    EXPECT_EQ(writes().size(), 2u);

    // A count that the I/O block refuses is answered with that failure and releases nothing.
    for (const uint8_t mixed : {0, 1}) {
        auto &m20 = model<CSonyCmosModel20>(NewSonyCmosModel20);
        m20.mixedTrigger_ = mixed;
        regs().failRequest(1, kUsbErrorPipe);
        EXPECT_LT(m20.TriggerSoft(3), 0);
        EXPECT_TRUE(valuesOf(0xEC0A).empty());
    }
}

// Pauses are recorded by a virtual clock, so exposures of seconds cost no test time. The exposure
// time read from ExpoRange decides between the plain and the long path, and longExposureArmed
// carries the state from one trigger to the next.
TEST_F(SonyCmosLate, LongExposureTriggerOnTheVirtualClock)
{
    auto &m = model<CSonyCmosModel19>(NewSonyCmosModel19);
    m.ExpoRange[0] = 6000000; // PlbGetExpoTime without a pipeline
    // A further count while the exposure is long writes nothing.
    EXPECT_EQ(m.Trigger(2), S_OK);
    EXPECT_TRUE(writes().empty());

    // One frame arms the long exposure: table 1, flush, table 2.
    EXPECT_EQ(m.Trigger(1), S_OK);
    EXPECT_EQ(m.longExposureArmed, 1);
    W arm;
    for (size_t i = 0; i < 16; i += 2)
        if (kSony1921Arm1[i] != 0xFFFF)
            arm.push_back(Reg(kSony1921Arm1[i], kSony1921Arm1[i + 1]));
    arm.push_back(Request(0x2A));
    for (size_t i = 0; i < 22; i += 2)
        if (kSony1921Arm2[i] != 0xFFFF)
            arm.push_back(Reg(kSony1921Arm2[i], kSony1921Arm2[i + 1]));
    EXPECT_EQ(writes(), arm);

    // Continuous readout with 1 s: stop, flush, 0xFFFF, then the restart ending on 0xFFFF.
    m.ExpoRange[0] = 1000000;
    forget();
    EXPECT_EQ(m.Trigger(0xFFFF), S_OK);
    EXPECT_EQ(m.longExposureArmed, 0);
    const W flush = {Reg(0xE800, 0), Reg(0xE800, 1)};
    // The object is still armed from the previous trigger, so the three release writes come ahead
    // of the stop. Afterwards longExposureArmed is back to 0.
    W want = {Reg(0xB600, 0), Page(0, 0x08, 0), Page(0, 0x00, 0), Reg(0x0A00, 0), Request(0x2A)};
    want.insert(want.end(), flush.begin(), flush.end());
    want.push_back(Reg(0x0A00, 0xFFFF));
    want.insert(want.end(), {Reg(0x0A00, 0), Request(0x2A)});
    want.insert(want.end(), flush.begin(), flush.end());
    want.push_back(Reg(0x0A00, 0xFFFF));
    EXPECT_EQ(writes(), want);
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 1, 1}));

    // Armed and then a short single frame: the release table first.
    m.longExposureArmed = 1;
    forget();
    EXPECT_EQ(m.Trigger(3), S_OK);
    EXPECT_EQ(first(3),
              (W{Reg(0xB600, 0), Page(0, 0x08, 0), Page(0, 0x00, 0)}));
    EXPECT_EQ(writes().back(), Reg(0x0A00, 3));
}

TEST_F(SonyCmosLate, CoolingHeaterFanAndTemperature)
{
    auto &m = model<CSonyCmosModel20>(NewSonyCmosModel20);
    EXPECT_EQ(m.SetHeat(4), S_OK);
    EXPECT_EQ(writes(), (W{Reg(0x4E00, 0), Reg(0x4D00, 1)}));
    forget();
    EXPECT_EQ(m.SetHeat(0), S_OK);
    EXPECT_EQ(writes(), (W{Reg(0x4D00, 0)}));
    forget();
    m.coolerState_ = 1;
    EXPECT_EQ(m.SetFanSpeed(0), S_OK);
    // With the cooler on, stopping the fan also writes 0x4200 = 0, the register SetTecEnable
    // switches, and clears coolerState_. The cooler isn't left running without a fan.
    EXPECT_EQ(writes(), (W{Reg(0x4200, 0), Reg(0x4A00, 0), Reg(0x4500, 0)}));
    EXPECT_EQ(m.coolerState_, 0);
    forget();
    m.SetTecEnable(1);
    // 0x4200 is cleared first and set last, so the settings in between are written while the
    // cooler is off.
    EXPECT_EQ(writes(), (W{Reg(0x4200, 0), Reg(0x4900, 0), Reg(0x4400, 0), Reg(0x4800, 0x30),
                           Reg(0x4200, 1)}));
    forget();
    m.SetTecEnable(0);
    EXPECT_EQ(writes(), (W{Reg(0x4200, 0), Reg(0x4500, 0)}));

    // The delayed target: 20 ms (20/22), 40 ms (16/18), 20 ms on the first generation.
    struct Target {
        const char *name;
        // The models have different classes, so each row holds a function that opens its model and
        // returns it as a Cam. It runs inside the loop, giving every row a fresh camera.
        std::function<Cam &(SonyCmosLate &)> make;
        uint16_t reg;
        std::vector<uint32_t> sleeps;
    };
    const Target targets[] = {
        {"20", [](SonyCmosLate &t) -> Cam & { return t.model<CSonyCmosModel20>(NewSonyCmosModel20); },
         0x4300, {20}},
        {"16", [](SonyCmosLate &t) -> Cam & { return t.model<CSonyCmosModel16>(NewSonyCmosModel16); },
         0x4300, {20, 20}},
        {"15", [](SonyCmosLate &t) -> Cam & { return t.model<CSonyCmosModel15>(NewSonyCmosModel15); },
         0x2600, {20}},
        {"19", [](SonyCmosLate &t) -> Cam & { return t.model<CSonyCmosModel19>(NewSonyCmosModel19); },
         0x2600, {20}},
    };
    for (const Target &t : targets) {
        Cam &c = t.make(*this);
        EXPECT_EQ(c.SetTecTarget(-100), S_OK) << t.name;
        // The signed target goes out as a 16-bit two's complement word: -100 is 0xFF9C.
        EXPECT_EQ(writes(), (W{Reg(t.reg, 0xFF9C)})) << t.name;
        EXPECT_EQ(clock.sleeps, t.sleeps) << t.name;
    }

    // First generation start-up and stop of the cooler.
    auto &g1 = model<CSonyCmosModel17>(NewSonyCmosModel17);
    g1.SetTecEnable(1);
    EXPECT_EQ(writes(), (W{Reg(0x2700, 0), Reg(0xB000, 0), Reg(0xD000, 0), Reg(0xA000, 48),
                           Reg(0x2700, 1)}));
    forget();
    g1.SetTecEnable(0);
    EXPECT_EQ(writes(), (W{Reg(0x2700, 0), Reg(0xF000, 0)}));

    // Temperature: triggered twice only while the cooler is off; -2730.0 degC is no reading.
    struct Temp {
        const char *name;
        std::function<Cam &(SonyCmosLate &)> make;
        uint16_t reg;
    };
    const Temp temps[] = {
        {"15", [](SonyCmosLate &t) -> Cam & { return t.model<CSonyCmosModel15>(NewSonyCmosModel15); },
         0x6000},
        {"19", [](SonyCmosLate &t) -> Cam & { return t.model<CSonyCmosModel19>(NewSonyCmosModel19); },
         0x6000},
        {"18", [](SonyCmosLate &t) -> Cam & { return t.model<CSonyCmosModel18>(NewSonyCmosModel18); },
         0x4000},
        {"22", [](SonyCmosLate &t) -> Cam & { return t.model<CSonyCmosModel22>(NewSonyCmosModel22); },
         0x4000},
    };
    for (const Temp &t : temps) {
        Cam &c = t.make(*this);
        // coolerState_ is reached through CUsb. Casting to a reference throws if the model isn't
        // one, so the test fails there instead of using a null pointer.
        CUsb &u = dynamic_cast<CUsb &>(c);
        answerReg(static_cast<uint16_t>(-125));
        // The marker 7 shows whether the output was written. It is replaced by a valid reading and
        // must survive the failing one below.
        int16_t out = 7;
        u.coolerState_ = 0;
        EXPECT_EQ(c.GetSensorTemperature(&out), S_OK) << t.name;
        EXPECT_EQ(out, -125) << t.name;
        EXPECT_EQ(valuesOf(t.reg), (std::vector<uint32_t>{0, 0})) << t.name;
        forget();
        u.coolerState_ = 1;
        answerReg(static_cast<uint16_t>(-27300));
        out = 7;
        EXPECT_EQ(c.GetSensorTemperature(&out), E_FAIL) << t.name;
        EXPECT_EQ(out, 7) << t.name;
        EXPECT_TRUE(valuesOf(t.reg).empty()) << t.name;
    }
}

TEST_F(SonyCmosLate, WindowsAlignmentAndBitDepthOf19And21)
{
    auto &m = model<CSonyCmosModel19>(NewSonyCmosModel19, Link::Usb3, 2);
    // The rectangle grows outward until it is aligned, so it still covers the request: columns 3
    // to 17 become 0 to 24 and rows 5 to 9 become 4 to 12.
    EXPECT_EQ(edges(m.AlignRoi({3, 5, 17, 9})), (std::vector<int32_t>{0, 4, 24, 12}));
    // At index 2 an empty rectangle stays empty, while at index 0 it stands for the full frame.
    EXPECT_EQ(edges(m.AlignRoi({0, 0, 0, 0})), (std::vector<int32_t>{0, 0, 0, 0}));
    m.ResolutionIndex = 0;
    EXPECT_EQ(edges(m.AlignRoi({0, 0, 0, 0})), (std::vector<int32_t>{0, 0, 5440, 3648}));
    EXPECT_EQ(edges(m.AlignRoi({5430, 0, 5440, 3648})), (std::vector<int32_t>{5200, 0, 5440, 3648}));

    // Index 1 window in a trigger mode: readout stopped, window, blocks; no restart.
    m.ResolutionIndex = 1;
    m.triggerMode_ = 1;
    m.PixelFormat = RAW8;
    m.ExpoRange[0] = 1000;
    forget();
    EXPECT_EQ(m.ApplyRoiWindow(1000, 600, 40, 10), S_OK);
    const W got = writes();
    ASSERT_GE(got.size(), 7u);
    const W tail(got.end() - 9, got.end());
    EXPECT_EQ(tail, (W{Reg(0xA200, 250), Reg(0xA400, 600), Reg(0xA600, 30), Reg(0xA800, 27),
                       Reg(0xE800, 0), Reg(0x5A00, (61 << 8) + 1), Reg(0x5C00, 1200),
                       Reg(0x5E00, 0), Reg(0xE800, 1)}))
        << show(got);
    // At index 1 the frame height stays at the full 3648 and doesn't follow the 600-line window.
    // At index 0, further down, the same stored window makes it 600.
    EXPECT_EQ(m.frameHeight, 3648);

    // Bit depth at index 0: the three sensor writes, 0x0200, then the stored window again.
    m.ResolutionIndex = 0;
    m.PixelFormat = RAW12;
    forget();
    m.SetBitDepth(1);
    EXPECT_EQ(first(4),
              (W{Page(0, 0x05, 3), Page(0, 0x06, 0x30), Page(0, 0x07, 0x50), Reg(0x0200, 1)}));
    EXPECT_EQ(m.frameHeight, 600);
}

} // namespace
} // namespace calvex::test

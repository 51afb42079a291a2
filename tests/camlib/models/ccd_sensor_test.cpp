// Sensor programming of the CCD models over a simulated camera: exposure lines, gain codes, the
// line extension and its timing registers, frame release and trigger modes, and the reads and
// PWM outputs of the first model line.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/ccd_models.h"
#include "camlib/models/model_factories.h"
#include "camlib/usb/ccd_sensor.h"
#include "tests/camlib/models/sensor_fixture.h"

namespace calvex::test
{
namespace
{

using W = std::vector<SensorWrite>;

// Drives the CCD models over recorded register traffic. A test opens a model through its factory,
// sets the members the calculation reads, calls one method and compares the writes in order, so a
// reordered or extra write fails as surely as a wrong value. A register write takes two requests,
// which is why failRequest(3) hits the second write. forget() clears the log and restarts that
// request count, so it has to stand between two calls whose traffic is checked separately.
class CcdSensor : public SensorFixture
{
protected:
    // Any CCD model as its Cam, with the timing members the start would have stored.
    template <class T> T &ccd(ModelFactory f, Link link = Link::Usb3)
    {
        // Only DeviceReady is set here. Line length, frame lines and FPGA version are left to the
        // test, which must assign those its expected values depend on.
        T &m = open<T>(f, link);
        m.DeviceReady = 1;
        return m;
    }
};

// Register 0x75 carries the frame height minus the exposure lines, shifted left by 14, and 0x4000
// carries the frame height. An exposure that fits leaves the frame at its stored height; a longer
// one raises the frame to one line more than the exposure.
TEST_F(CcdSensor, ExposureKeepsShortFramesAndStretchesLongOnes)
{
    auto &m = ccd<CCcdModel02>(NewCcdModel02);
    m.lineLength = 3900;
    m.ccdFrameLines = 1200;
    struct Case {
        uint32_t timeUs;
        W expected;
    };
    // With a frame of 1200, time 0 still counts as one line: 0x12BC000 is 1199 << 14. At 10,000 us
    // the exposure is 137 lines, and 1200 - 137 = 1063 gives 0x109C000. At 100,000 us it is 1374
    // lines, so the frame grows to 1375 and the difference of 1 gives 0x4000.
    const Case cases[] = {
        {0, {Fpga32(0x75, 0x12BC000), Fpga32(0x4000, 1200)}},
        {10000, {Fpga32(0x75, 0x109C000), Fpga32(0x4000, 1200)}},
        {100000, {Fpga32(0x75, 0x4000), Fpga32(0x4000, 1375)}},
    };
    for (const Case &c : cases) {
        forget();
        EXPECT_EQ(m.SetExpoTime(c.timeUs), S_OK) << c.timeUs;
        EXPECT_EQ(writes(), c.expected) << c.timeUs;
    }
}

// Calls CcdSetExpoTime directly with a sensor row, so the clock choice is tested apart from the
// timing members of the model.
TEST_F(CcdSensor, ExposureClockFollowsModelAndLink)
{
    struct Case {
        ModelFactory factory;
        const CcdSensorRow &row;
        Link link;
        uint32_t fpgaVersion;
        uint32_t lines; // at 100,000 us over a 1000-clock line, frame of 1200
    };
    // Lines are the time multiplied by the clock in MHz and divided by the line length, rounded to
    // nearest: 100,000 * 54.545 / 1000 = 5454.5 becomes 5455. The integer clock gives 100,000 * 50
    // / 1000 = 5000 exactly.
    const Case cases[] = {
        {NewCcdModel08, kCcdSensor08, Link::Usb2, 0, 2727},     // 27.273 MHz
        {NewCcdModel08, kCcdSensor08, Link::Usb3, 0, 5455},     // 54.545
        {NewCcdModel03, kCcdSensor03, Link::Usb2, 0, 4546},     // 45.455
        {NewCcdModel03, kCcdSensor03, Link::Usb3, 0, 5556},     // 55.556
        {NewCcdModel17, kCcdSensor17, Link::Usb2, 0, 2692},     // 26.923
        {NewCcdModel06, kCcdSensor06, Link::Usb3, 0, 5385},     // 53.846
        {NewCcdModel06, kCcdSensor06, Link::Usb3, 0x500, 5000}, // the integer clock 50
        {NewCcdModel07, kCcdSensor07, Link::Usb2, 0x500, 5000},
        {NewCcdModel14, kCcdSensor14, Link::Usb3, 0x500,
         5385}, // only the first-line 6 MP models have it
    };
    for (const Case &c : cases) {
        auto &device = open<CSonyCcd>(c.factory, c.link);
        EXPECT_EQ(CcdSetExpoTime(device, c.row, 100000, 1000, 1200, c.fpgaVersion), S_OK);
        // Each line count here exceeds the frame of 1200, so the frame is stretched to lines + 1
        // and 0x75 holds a difference of 1, whatever the clock. Only the 0x4000 value tells the
        // clocks apart.
        EXPECT_EQ(writes(), (W{Fpga32(0x75, 0x4000), Fpga32(0x4000, c.lines + 1)})) << c.lines;
    }
}

TEST_F(CcdSensor, ExposureEdgesAndFailures)
{
    // A zero line length must not break the division on either clock path. Both fall back to an
    // exposure of one line, which leaves 2261 - 1 = 2260 in the upper bits of 0x75.
    auto &m = ccd<CCcdModel06>(NewCcdModel06);
    m.ccdFrameLines = 2261;
    m.ccdFpgaVersion = 0x500;
    m.lineLength = 0; // the integer clock treats a zero line as one line
    EXPECT_EQ(m.SetExpoTime(10000), S_OK);
    EXPECT_EQ(writes(), (W{Fpga32(0x75, 2260u << 14), Fpga32(0x4000, 2261)}));

    m.ccdFpgaVersion = 0; // the double clock with a zero line: one line as well
    forget();
    EXPECT_EQ(m.SetExpoTime(10000), S_OK);
    EXPECT_EQ(writes(), (W{Fpga32(0x75, 2260u << 14), Fpga32(0x4000, 2261)}));

    m.lineLength = 3000;
    forget();
    regs().failRequest(1, kUsbErrorPipe); // the first write's result is not looked at
    EXPECT_EQ(m.SetExpoTime(10000), S_OK);
    EXPECT_EQ(writes().size(), 2u);
    forget();
    // Request 3 belongs to the second write, the frame height at 0x4000. Its result is what
    // SetExpoTime returns, unlike that of the 0x75 write before it.
    regs().failRequest(3, kUsbErrorPipe);
    EXPECT_EQ(m.SetExpoTime(10000), UsbErrorToHresult(kUsbErrorPipe));
}

TEST_F(CcdSensor, GainCodes)
{
    struct Case {
        ModelFactory factory;
        uint16_t gain;
        uint16_t reg;
        uint32_t code;
    };
    // The same gain of 100 gives a different code per sensor, from 30 to 134, and NewCcdModel03
    // takes it at 0x5 instead of 0x105. The code does not grow in proportion to the gain: on
    // NewCcdModel02 ten times the gain moves it from 30 to 589.
    const Case cases[] = {
        {NewCcdModel02, 100, 0x105, 30},  {NewCcdModel02, 1000, 0x105, 589},
        {NewCcdModel03, 100, 0x5, 30},    {NewCcdModel11, 1000, 0x105, 589},
        {NewCcdModel04, 100, 0x105, 89},  {NewCcdModel15, 100, 0x105, 89},
        {NewCcdModel08, 100, 0x105, 110}, {NewCcdModel09, 100, 0x105, 134},
        {NewCcdModel16, 100, 0x105, 97},  {NewCcdModel02, 0, 0x105, 0},
        {NewCcdModel02, 1, 0x105, 0}, // the code would be negative
    };
    for (const Case &c : cases) {
        Cam &cam = open<Cam>(c.factory);
        EXPECT_EQ(cam.SetExpoGain(c.gain), S_OK);
        EXPECT_EQ(writes(), (W{Fpga32(c.reg, c.code)})) << c.gain;
    }
    // Gains too small for a positive code end at 0 instead of wrapping to a large unsigned
    // register value. The last check covers the top of the 16-bit gain range.
    EXPECT_EQ(CcdGainCode(0.022, 0), 0);
    EXPECT_EQ(CcdGainCode(0.022, 1), 0);
    EXPECT_EQ(CcdGainCode(0.022, 40), 0);
    EXPECT_EQ(CcdGainCode(0.022, 65535), 1604);
}

// The registers of a speed write, in order; the single writes come first.
std::vector<uint16_t> registersOf(const W &w)
{
    std::vector<uint16_t> out;
    for (const auto &x : w)
        out.push_back(x.reg);
    return out;
}

// The registers that receive the full line length in a speed write, placed right after 0x2000 in
// each layout below. SpeedValuesOfTheFirstLayout shows them holding the same value as 0x2000.
const std::vector<uint16_t> kLines = {0x4C1, 0x4C2, 0x4E9, 0x4EA, 0x562};

// Joins the parts in the order given. The order matters because the result is compared element by
// element with the recorded writes.
std::vector<uint16_t> concat(std::vector<std::vector<uint16_t>> parts)
{
    std::vector<uint16_t> out;
    for (auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(CcdSensor, SpeedWritesTheLayoutShiftedByTheExtension)
{
    const auto layoutA = concat({{0x1800, 0x1900, 0x2100, 0x2200, 0x1000, 0x2000},
                                 kLines,
                                 {0x4D7, 0x4D8, 0x4FF, 0x500, 0x54F, 0x550, 0x50A, 0x4E2, 0x4F5}});
    const auto layoutB = concat({{0x1800, 0x1900, 0x2100, 0x2200, 0x1000, 0x2000},
                                 kLines,
                                 {0x3A, 0x4D7, 0x4D8, 0x4FF, 0x500, 0x4E2, 0x50A}});
    const auto layoutC = concat({{0x1800, 0x1900, 0x2100, 0x2200, 0x1000, 0x2000},
                                 kLines,
                                 {0x3A, 0x4D7, 0x4D8, 0x4FF, 0x500, 0x4E2, 0x50A}});
    // NewCcdModel12 writes this table alone, while NewCcdModel04 puts the four registers 0x1800 to
    // 0x2200 in front of it. Keeping the table separate lets both cases share one list.
    const auto tableD = concat(
        {{0x1000, 0x2000}, kLines, {0x3A, 0x4D7, 0x4D8, 0x4FF, 0x500, 0x4E2, 0x50A, 0x532, 0x55A}});
    const auto layoutD = concat({{0x1800, 0x1900, 0x2100, 0x2200}, tableD});
    struct Case {
        ModelFactory factory;
        Link link;
        bool wide;
        uint16_t speed;
        uint8_t resIndex;
        uint32_t e;
        std::vector<uint16_t> registers;
    };
    // The extension E depends on the model, link, speed, bit depth and, on some models, the
    // resolution index. For NewCcdModel02 on USB 2 at speed 1 it is 1900 with 8-bit pixels and
    // 3000 with 12-bit ones.
    const Case cases[] = {
        {NewCcdModel02, Link::Usb3, false, 0, 0, 2070, layoutA},
        {NewCcdModel02, Link::Usb2, false, 1, 0, 1900, layoutA},
        {NewCcdModel02, Link::Usb2, true, 1, 0, 3000, layoutA},
        {NewCcdModel02, Link::Usb3, true, 1, 0, 700, layoutA}, // wide only matters on USB 2
        {NewCcdModel10, Link::Usb3, false, 1, 0, 701, layoutA},
        {NewCcdModel02, Link::Usb2, true, 3, 0, 0, layoutA},
        {NewCcdModel03, Link::Usb2, true, 2, 0, 1800, layoutB},
        {NewCcdModel09, Link::Usb2, false, 0, 0, 400, layoutB},
        {NewCcdModel14, Link::Usb3, false, 0, 0, 30, layoutC},
        {NewCcdModel14, Link::Usb3, false, 1, 1, 800, layoutC},
        {NewCcdModel15, Link::Usb3, false, 0, 0, 30, layoutC},
        {NewCcdModel15, Link::Usb3, false, 1, 0, 800, layoutC},
        {NewCcdModel06, Link::Usb3, false, 0, 0, 800, layoutC},
        {NewCcdModel04, Link::Usb2, false, 2, 2, 1020, layoutD},
        {NewCcdModel12, Link::Usb3, false, 0, 3, 1020, tableD},
    };
    for (const Case &c : cases) {
        Cam &cam = open<Cam>(c.factory, c.link);
        // A wide case needs both a camera entry that allows 12 bits and RAW12 as the current
        // format. They must be set before SetSpeedInternal, which picks the extension from the
        // state it finds.
        entry().maxBitDepth = c.wide ? 12 : 8;
        PlBase &pl = *impl->pl;
        pl.PixelFormat = c.wide ? RAW12 : RAW8;
        pl.ResolutionIndex = c.resIndex;
        EXPECT_EQ(cam.SetSpeedInternal(c.speed), S_OK);
        const W w = writes();
        EXPECT_EQ(registersOf(w), c.registers) << c.e;
        // 0x2000 holds the line length: the stored base (0 here) plus E.
        for (const auto &x : w)
            if (x.reg == 0x2000) {
                EXPECT_EQ(x.value, c.e) << c.e;
            }
    }
}

// Pins the values as well as the order for speed 0 on USB 3, where E is 2070. The line length
// becomes 1830 + 2070 = 3900 and the offset at 0x1000 becomes 454 + 2070. 0x1800 and 0x1900 are
// shifted by E too, while 0x2100 and 0x2200 are written as plain constants.
TEST_F(CcdSensor, SpeedValuesOfTheFirstLayout)
{
    auto &m = ccd<CCcdModel02>(NewCcdModel02);
    m.ccdLineOffset = 454;
    m.ccdLineLength = 1830;
    EXPECT_EQ(m.SetSpeedInternal(0), S_OK);
    EXPECT_EQ(m.lineLength, 3900);
    const W w = writes();
    ASSERT_EQ(w.size(), 20u);
    const W expected = {
        Fpga32(0x1800, 0x1C6 + 2070), Fpga32(0x1900, 0x726 + 2070), Fpga32(0x2100, 0x8C),
        Fpga32(0x2200, 0x4B0),        Fpga32(0x1000, 454 + 2070),   Fpga32(0x2000, 3900),
        Fpga32(0x4C1, 3900),          Fpga32(0x4C2, 3900),          Fpga32(0x4E9, 3900),
        Fpga32(0x4EA, 3900),          Fpga32(0x562, 3900),          Fpga32(0x4D7, 0x1346029),
        Fpga32(0x4D8, 0x1A0297A),     Fpga32(0x4FF, 0x1346029),     Fpga32(0x500, 0x1A0297A),
        Fpga32(0x54F, 0x1346029),     Fpga32(0x550, 0x1A0297A),     Fpga32(0x50A, 0x13829A6),
        Fpga32(0x4E2, 0x13829A6),     Fpga32(0x4F5, 0x2A3E000)};
    EXPECT_EQ(w, expected);
}

TEST_F(CcdSensor, SpeedTableFailureEndsTheTable)
{
    auto &m = ccd<CCcdModel06>(NewCcdModel06);
    regs().failRequest(1, kUsbErrorPipe); // a single write: ignored
    EXPECT_EQ(m.SetSpeedInternal(0), S_OK);
    EXPECT_EQ(writes().size(), 18u);
    forget();
    // The four single writes use up requests 1 to 8, so request 13 is the first one of the third
    // table pair. The failed write is still logged, which gives 4 + 3 writes, and nothing follows
    // it.
    regs().failRequest(8 + 5, kUsbErrorTimeout); // the third pair of the table
    EXPECT_EQ(m.SetSpeedInternal(0), UsbErrorToHresult(kUsbErrorTimeout));
    EXPECT_EQ(writes().size(), 4u + 3u);
}

TEST_F(CcdSensor, BitDepthWritesTheFlagAndReappliesTheSpeed)
{
    auto &m = ccd<CCcdModel02>(NewCcdModel02, Link::Usb2);
    entry().maxBitDepth = 12;
    m.PixelFormat = RAW12;
    m.Speed = 1;
    m.ccdLineLength = 1830;
    m.PlbNew(nullptr); // the new speed re-sends the exposure time through the pipeline
    EXPECT_EQ(m.SetBitDepth(1), S_OK);
    const W w = writes();
    // One write for the flag at 0x5000, 20 for the speed layout and 2 for the exposure time. The
    // flag has to come first.
    ASSERT_EQ(w.size(), 21u + 2u) << "with the exposure time sent again";
    EXPECT_EQ(w.front(), Fpga32(0x5000, 1));
    EXPECT_EQ(m.lineLength, 1830 + 3000);
    forget();
    // The flag write takes requests 1 and 2, so request 3 opens the speed layout at 0x1800. On
    // this model that write belongs to the checked table, unlike the ignored single writes of
    // NewCcdModel06, so the error reaches the caller.
    regs().failRequest(3, kUsbErrorPipe); // the speed table fails at its first pair
    EXPECT_EQ(m.SetBitDepth(0), UsbErrorToHresult(kUsbErrorPipe));
}

// A soft trigger first writes 0 to 0x1500 and then the frame count. The pausing models wait
// between the two writes, and timed() is used because it records the pause in sequence with them.
TEST_F(CcdSensor, FrameReleasePausesOnlyOnFiveModels)
{
    const ModelFactory all[] = {
        NewCcdModel01, NewCcdModel02, NewCcdModel03, NewCcdModel04, NewCcdModel05, NewCcdModel06,
        NewCcdModel07, NewCcdModel08, NewCcdModel09, NewCcdModel10, NewCcdModel11, NewCcdModel12,
        NewCcdModel13, NewCcdModel14, NewCcdModel15, NewCcdModel16, NewCcdModel17};
    const ModelFactory pausing[] = {NewCcdModel01, NewCcdModel02, NewCcdModel03, NewCcdModel10,
                                    NewCcdModel11};
    for (ModelFactory f : all) {
        const bool pause =
            std::find(std::begin(pausing), std::end(pausing), f) != std::end(pausing);
        Cam &cam = open<Cam>(f);
        EXPECT_EQ(cam.TriggerSoft(5), S_OK);
        W expected = {Fpga32(0x1500, 0)};
        if (pause)
            expected.push_back(Pause(10));
        expected.push_back(Fpga32(0x1500, 5));
        EXPECT_EQ(timed(), expected);
        forget();
        // Request 2 is the second half of the write that clears 0x1500. The log staying at two
        // requests proves that the frame count is not sent after a failed clear.
        regs().failRequest(2, kUsbErrorPipe);
        EXPECT_EQ(cam.TriggerSoft(5), UsbErrorToHresult(kUsbErrorPipe));
        EXPECT_EQ(regs().log().size(), 2u);
    }
}

TEST_F(CcdSensor, TriggerModes)
{
    struct Case {
        ModelFactory factory;
        uint8_t mode;
        W expected; // before the flush
    };
    // Modes 0 and 1 both start by clearing 0x1500. Mode 1 then also sets 0x2500 on NewCcdModel04
    // but not on NewCcdModel12. The last two rows write no register at all, yet the flush request
    // and the final wait still happen.
    const Case cases[] = {
        {NewCcdModel04, 0, {Fpga32(0x1500, 0), Fpga32(0x1500, 0xFFFF)}},
        {NewCcdModel12, 0, {Fpga32(0x1500, 0), Fpga32(0x1500, 0xFFFF)}},
        {NewCcdModel04, 1, {Fpga32(0x1500, 0), Fpga32(0x1500, 0), Fpga32(0x2500, 1)}},
        {NewCcdModel12, 1, {Fpga32(0x1500, 0), Fpga32(0x1500, 0)}},
        {NewCcdModel09,
         2,
         {Fpga32(0x1500, 0), Fpga32(0x1500, 0), Fpga32(0x2500, 0), Fpga32(0x1500, 0),
          Fpga32(0x1500, 1)}},
        {NewCcdModel13, 2, {}},
        {NewCcdModel17, 7, {}},
    };
    for (const Case &c : cases) {
        Cam &cam = open<Cam>(c.factory);
        cam.triggerMode_ = c.mode;
        // The mode comes from the stored byte, not from the argument.
        EXPECT_EQ(cam.SetTriggerMode(static_cast<uint8_t>(c.mode ^ 1)), S_OK) << int(c.mode);
        W expected = c.expected;
        expected.push_back(Request(0x2A));
        EXPECT_EQ(writes(), expected) << int(c.mode);
        ASSERT_FALSE(clock.sleeps.empty());
        EXPECT_EQ(clock.sleeps.back(), 30u);
    }
    // Failing writes do not change the result.
    Cam &cam = open<Cam>(NewCcdModel02);
    cam.triggerMode_ = 1;
    regs().failRequest(1, kUsbErrorPipe);
    regs().failRequest(2, kUsbErrorPipe);
    EXPECT_EQ(cam.SetTriggerMode(0), S_OK);
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{30}));
}

TEST_F(CcdSensor, TemperatureAndFpgaVersion)
{
    auto &m1 = open<CCcdModel01>(NewCcdModel01);
    int16_t tenths = 0;
    // The reading is the low 16 bits taken as a signed number: 0xFF9C is -100, or -10.0 degrees in
    // tenths.
    answerFpga(0xFF9C);
    EXPECT_EQ(m1.GetSensorTemperature(&tenths), S_OK);
    EXPECT_EQ(tenths, -100);
    EXPECT_EQ(timed(), (W{Fpga32(0x6000, 0), Fpga32(0x6000, 0), Read(0x0C, 0x6000)}));
    forget();
    // The two writes to 0x6000 take requests 1 to 4, so request 5 is the read. The failure comes
    // back as plain E_FAIL, not as the converted USB error, and the caller's value stays
    // untouched.
    regs().failRequest(5, kUsbErrorPipe);
    tenths = 7;
    EXPECT_EQ(m1.GetSensorTemperature(&tenths), E_FAIL);
    EXPECT_EQ(tenths, 7);

    uint16_t version = 0;
    forget();
    // Only the low half of the 32-bit answer is the version; the upper bits are dropped.
    answerFpga(0xABCD1234);
    EXPECT_EQ(m1.GetFpgaVersion(&version), S_OK);
    EXPECT_EQ(version, 0x1234);
    EXPECT_EQ(timed(), (W{Read(0x0C, 0xFFF0)}));
    forget();
    regs().failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(m1.GetFpgaVersion(&version), UsbErrorToHresult(kUsbErrorPipe));

    // These models answer E_NOTIMPL before any register traffic.
    for (ModelFactory f : {NewCcdModel10, NewCcdModel17}) {
        Cam &cam = open<Cam>(f);
        EXPECT_EQ(cam.GetSensorTemperature(&tenths), E_NOTIMPL);
        EXPECT_TRUE(writes().empty());
    }
}

// The first argument selects the output, 0 or 1, and the second the operation: 25 and 27 read the
// frequency and duty, 26 and 28 set them. The reads are answered from stored values, without
// traffic.
TEST_F(CcdSensor, PwmOutputsOfTheFirstModel)
{
    auto &m = open<CCcdModel01>(NewCcdModel01);
    int32_t out = 0;
    EXPECT_EQ(m.IoCtrl(2, 26, 1000, &out), E_INVALIDARG);
    EXPECT_EQ(m.IoCtrl(1, 25, 0, &out), S_OK);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(m.IoCtrl(1, 27, 0, &out), S_OK);
    EXPECT_EQ(out, 500);
    EXPECT_TRUE(writes().empty());

    EXPECT_EQ(m.IoCtrl(1, 26, 1000, nullptr), S_OK);
    // 0x2A02 takes the period, 100,000,000 / 1000 = 100,000 counts, and 0x2B02 the high part, 500
    // thousandths of it, or 50,000.
    EXPECT_EQ(writes(), (W{Fpga32(0x2A02, 100000), Fpga32(0x2B02, 50000)}));
    EXPECT_EQ(m.pulseFrequency[1], 1000u);
    forget();
    regs().failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(m.IoCtrl(0, 28, 1500, nullptr), S_OK); // the write's result is not reported
    EXPECT_EQ(m.pulseDuty[0], 1500u);

    EXPECT_EQ(m.IoCtrl(0, 99, 0, &out), E_NOTIMPL);
    out = 3;
    // The two reads need a result pointer and report E_POINTER without one, whereas the setters
    // above accept null.
    EXPECT_EQ(m.IoCtrl(0, 25, 0, nullptr), E_POINTER);
    EXPECT_EQ(m.IoCtrl(0, 27, 0, nullptr), E_POINTER);
    EXPECT_EQ(out, 3);
}

} // namespace
} // namespace calvex::test

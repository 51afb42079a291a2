// Sensor programming of the CMOS models 01 to 06 over a simulated camera: exposure lines with the
// doubled line, speed, gain codes, reads, windows, the bin/skip switch and the 18 MP resolution
// table of both FPGA generations.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/cmos_models.h"
#include "camlib/models/model_factories.h"
#include "camlib/usb/cmos_sensor.h"
#include "tests/camlib/models/sensor_fixture.h"

namespace calvex::test
{
namespace
{

using W = std::vector<SensorWrite>;

// Runs the sensor operations of six models and compares each with an exact list of register
// writes, FPGA writes and, where timing matters, pauses. cmos() opens a model in a known state,
// the test adjusts its fields and calls the operation, and writes() or timed() returns what was
// sent, timed() with the pauses included. Line lengths and other model state persist between
// calls, so steps on one model depend on their order; forget() clears only the record. SetBinSkip
// joins the parts tested singly elsewhere: window, line length and exposure in one sequence.
class CmosSensor : public SensorFixture
{
public:
    // Puts the fields that the operations branch on into a fixed state, so a test names only what
    // it changes. The product id matters to model 05, whose board variant depends on it; the link
    // changes windows and line lengths on some models.
    template <class T> T &cmos(ModelFactory f, Link link = Link::Usb3, uint16_t pid = 0x1234)
    {
        T &m = open<T>(f, link, pid);
        m.DeviceReady = 1;
        m.Skip = 0;
        m.ResolutionIndex = 0;
        return m;
    }
};

TEST_F(CmosSensor, ExposureLines)
{
    // The steps of a case run on one open model, in order, so a later step sees the line length
    // left by an earlier one.
    struct Step {
        uint32_t timeUs;
        W expected;
    };
    struct Case {
        const char *name;
        std::function<Cam &(CmosSensor &)> make;
        std::vector<Step> steps;
    };
    // Model 01 at speed 2 fits 98 units per us: 94,000 x 98 / 2300 = 4005 lines. 2 s would take
    // 85,217, too many for 16 bits, so the count is halved to 42,608. The value expected in 0x300C
    // is 2300, half of the doubled 4600.
    const Case cases[] = {
        {"01 at speed 2",
         [](CmosSensor &t) -> Cam & {
             auto &m = t.cmos<CCmosModel01>(NewCmosModel01);
             m.Speed = 2, m.lineLength = m.lineLengthWritten = 2300;
             return m;
         },
         {{94000, {Reg(0x3012, 4005)}}, {2000000, {Reg(0x300C, 2300), Reg(0x3012, 42608)}}}},
        {"03 at speed 3",
         [](CmosSensor &t) -> Cam & {
             // 2 s exceeds 16 bits at a line of 2040, so the line doubles to 4080. The short
             // exposure that follows must send 2040 again, or its 391 lines would last twice as
             // long.
             auto &m = t.cmos<CCmosModel03>(NewCmosModel03);
             m.Speed = 3, m.lineLength = m.lineLengthWritten = 2040;
             return m;
         },
         {{2000000, {Reg(0x300C, 4080), Reg(0x3012, 39215)}},
          {10000, {Reg(0x300C, 2040), Reg(0x3012, 391)}}}},
        {"04 keeps the doubled line",
         [](CmosSensor &t) -> Cam & {
             // Same settings as model 03, but the short exposure stays on the doubled line: no
             // 0x300C is sent and the count is 195, half of 391.
             auto &m = t.cmos<CCmosModel04>(NewCmosModel04);
             m.Speed = 3, m.lineLength = m.lineLengthWritten = 2040;
             return m;
         },
         {{2000000, {Reg(0x300C, 4080), Reg(0x3012, 39215)}}, {10000, {Reg(0x3012, 195)}}}},
        {"02 at speed 6",
         [](CmosSensor &t) -> Cam & {
             auto &m = t.cmos<CCmosModel02>(NewCmosModel02);
             m.Speed = 6;
             return m;
         },
         {{70000, {Reg(0x08, 0), Reg(0x09, 1942)}}}},
        {"02 over USB 2 at index 2, skip",
         [](CmosSensor &t) -> Cam & {
             // Model 02 does not hold its count at 16 bits: 76,471 lines are split into 1 in 0x08
             // and the remaining 10,935 in 0x09.
             auto &m = t.cmos<CCmosModel02>(NewCmosModel02, Link::Usb2);
             m.Speed = 0, m.ResolutionIndex = 2, m.Skip = 1;
             return m;
         },
         {{2000000, {Reg(0x08, 1), Reg(0x09, 76471 - 65536)}}}},
        {"06 older FPGA, variant 1",
         [](CmosSensor &t) -> Cam & {
             auto &m = t.cmos<CCmosModel06>(NewCmosModel06);
             m.fpgaVersion_ = 0x500, m.clockSelect = 1;
             m.lineLength = m.lineLengthWritten = 18000;
             return m;
         },
         {{85000, {Reg(0x3012, 992)}}}},
        {"06 newer FPGA, variant 0",
         [](CmosSensor &t) -> Cam & {
             // Above FPGA version 0x500 the frame length goes out before the exposure: roiHeight
             // 3684 + 100 = 3784. The older generation in the case before sends the exposure
             // alone.
             auto &m = t.cmos<CCmosModel06>(NewCmosModel06);
             m.fpgaVersion_ = 0x501, m.clockSelect = 0, m.roiHeight = 3684;
             m.lineLength = m.lineLengthWritten = 24000;
             return m;
         },
         {{85000, {Reg(0x0340, 3784), Reg(0x3012, 1891)}}}},
        {"06 without a line length",
         [](CmosSensor &t) -> Cam & {
             // Without a line length the count must be 0 instead of the result of a division by
             // zero.
             auto &m = t.cmos<CCmosModel06>(NewCmosModel06);
             m.fpgaVersion_ = 0x500, m.lineLength = m.lineLengthWritten = 0;
             return m;
         },
         {{85000, {Reg(0x3012, 0)}}}},
        {"03 shorter than the overhead, and without a line length",
         [](CmosSensor &t) -> Cam & {
             // An exposure of 20 or 21 us must come out as 0 lines; a subtraction that went below
             // zero in an unsigned count would turn it into a huge one.
             auto &m = t.cmos<CCmosModel03>(NewCmosModel03);
             m.Speed = 0, m.lineLength = m.lineLengthWritten = 2040;
             return m;
         },
         {{20, {Reg(0x3012, 0)}}, {21, {Reg(0x3012, 0)}}}},
    };
    for (const Case &c : cases) {
        // make opens a fresh model, so the line length left by one case cannot reach the next.
        Cam &cam = c.make(*this);
        for (const Step &s : c.steps) {
            forget();
            EXPECT_EQ(cam.SetExpoTime(s.timeUs), S_OK) << c.name;
            EXPECT_EQ(writes(), s.expected) << c.name << " at " << s.timeUs;
        }
    }
    auto &m = cmos<CCmosModel04>(NewCmosModel04);
    // An exposure long enough to double the line must not do so when the line is zero: no 0x300C
    // is sent.
    m.lineLength = m.lineLengthWritten = 0;
    EXPECT_EQ(m.SetExpoTime(2000000), S_OK);
    EXPECT_EQ(writes(), (W{Reg(0x3012, 0)}));
}

TEST_F(CmosSensor, Speed)
{
    auto &m1 = cmos<CCmosModel01>(NewCmosModel01);
    // Speed 5 takes the 147 of speed 2, so larger values do not fail. The two writes to 0x301A
    // differ only in bit 2 and enclose the change of 0x3030, with a pause on either side of it.
    for (uint16_t speed : {0, 1, 2, 5}) {
        forget();
        const uint16_t pll = speed == 0 ? 120 : speed == 1 ? 135 : 147;
        EXPECT_EQ(m1.SetSpeedInternal(speed), S_OK);
        EXPECT_EQ(timed(), (W{Reg(0x301A, 0x10D8), Pause(100), Reg(0x3030, pll), Pause(100),
                              Reg(0x301A, 0x10DC)}));
    }

    auto &m2 = cmos<CCmosModel02>(NewCmosModel02);
    // Only 0x11 depends on the speed. The pause must come before the last write, which sets bit 1
    // of 0x10 on top of the 0x51 sent first.
    for (uint16_t speed : {0, 7}) {
        forget();
        EXPECT_EQ(m2.SetSpeedInternal(speed), S_OK);
        EXPECT_EQ(timed(), (W{Reg(0x10, 0x51), Reg(0x11, speed ? 0x4001 : 0x3601), Reg(0x12, 7),
                              Pause(30), Reg(0x10, 0x53)}));
    }

    for (ModelFactory f : {NewCmosModel03, NewCmosModel04}) {
        Cam &cam = open<Cam>(f);
        // The first two requests fail, yet the call returns S_OK and still sends the last write.
        // Stopping early would leave 0x100 at 0.
        regs().failRequest(1, kUsbErrorPipe);
        regs().failRequest(2, kUsbErrorPipe);
        EXPECT_EQ(cam.SetSpeedInternal(1), S_OK);
        W got = timed();
        // Clears the failure marks so that the comparison covers only the order and values of what
        // was attempted.
        for (auto &w : got)
            w.failed = false;
        EXPECT_EQ(got, (W{Reg(0x100, 0), Reg(0x306, 48), Pause(20), Reg(0x100, 0x100)}));
        forget();
        EXPECT_EQ(cam.SetSpeedInternal(4), S_OK); // no clock entry: no 0x306
        EXPECT_EQ(writes(), (W{Reg(0x100, 0), Reg(0x100, 0x100)}));
    }

    struct Case05 {
        uint16_t pid;
        uint16_t speed;
        uint32_t line;
    };
    // Product ids 0x3B14 and 0x4B14 share one set of line lengths and 0x3014 has another: speed 3
    // gives 1500 against 1800. Both length fields take the new value, so the next exposure does
    // not send it again.
    for (const Case05 &c :
         {Case05{0x3B14, 3, 1500}, Case05{0x4B14, 3, 1500}, Case05{0x3014, 3, 1800},
          Case05{0x3B14, 4, 4500}, Case05{0x3B14, 2, 1800}, Case05{0x3014, 2, 1950}}) {
        auto &m = cmos<CCmosModel05>(NewCmosModel05, Link::Usb3, c.pid);
        m.ResolutionIndex = 2, m.Skip = 1;
        EXPECT_EQ(m.SetSpeedInternal(c.speed), S_OK);
        EXPECT_EQ(writes(), (W{Reg(0x300C, c.line)})) << c.pid << " " << c.speed;
        EXPECT_EQ(m.lineLength, c.line);
        EXPECT_EQ(m.lineLengthWritten, c.line);
        EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{20}));
    }
    auto &m5 = cmos<CCmosModel05>(NewCmosModel05);
    // Unlike models 03 and 04, this one passes a failed write on to the caller and skips the pause
    // after it.
    regs().failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(m5.SetSpeedInternal(0), UsbErrorToHresult(kUsbErrorPipe));
    EXPECT_TRUE(clock.sleeps.empty());

    struct Case06 {
        uint32_t variant;
        uint16_t speed;
        uint32_t line;
    };
    // At speed 0, variant 0 has twice the line of variant 1: 22,528 against 11,264. Speeds 1 and 3
    // share 60,000 on variant 0. The two writes to 0x104 must enclose the line length.
    for (const Case06 &c : {Case06{0, 0, 22528}, Case06{1, 0, 11264}, Case06{0, 1, 60000},
                            Case06{0, 3, 60000}, Case06{1, 2, 30000}, Case06{1, 9, 28800}}) {
        auto &m = cmos<CCmosModel06>(NewCmosModel06, Link::Usb2);
        m.fpgaVersion_ = 0x600, m.clockSelect = c.variant;
        EXPECT_EQ(m.SetSpeedInternal(c.speed), S_OK);
        EXPECT_EQ(writes(), (W{Reg(0x104, 0x100), Reg(0x342, c.line), Reg(0x104, 0)}));
        EXPECT_EQ(m.lineLength, c.line);
    }
}

TEST_F(CmosSensor, GainCodes)
{
    auto &m1 = cmos<CCmosModel01>(NewCmosModel01);
    // The pairs sit on the edges of the steps: 103 still gets code 6 and 104 gets 7. Codes need
    // not be consecutive, since 199 gives 20 and 200 gives 22.
    for (auto [gain, code] : std::vector<std::pair<uint16_t, uint16_t>>{
             {100, 6}, {103, 6}, {104, 7}, {199, 20}, {200, 22}, {288, 28}, {289, 30}}) {
        forget();
        EXPECT_EQ(m1.SetExpoGain(gain), S_OK);
        EXPECT_EQ(writes(), (W{Reg(0x3060, code)})) << gain;
    }

    auto &m2 = cmos<CCmosModel02>(NewCmosModel02);
    // Gains outside the range, here 50 and 1100, fall back to the code of 100 instead of being
    // held at the nearest limit; 1000 still has a code of its own.
    for (auto [gain, code] : std::vector<std::pair<uint16_t, uint16_t>>{
             {1000, 0x17C}, {1100, 0x10C}, {50, 0x10C}, {100, 0x10C}, {500, 0x13C}}) {
        forget();
        EXPECT_EQ(m2.SetExpoGain(gain), S_OK);
        const W w = writes();
        ASSERT_EQ(w.size(), 4u);
        EXPECT_EQ(w[0], Reg(0x2B, code)) << gain;
        EXPECT_EQ(w[3], Reg(0x2E, code)) << gain;
    }

    for (ModelFactory f : {NewCmosModel03, NewCmosModel04, NewCmosModel05}) {
        Cam &cam = open<Cam>(f);
        EXPECT_EQ(cam.SetExpoGain(100), S_OK);
        // Both values carry 0x52 in the low seven bits; model 05 differs only in the bits above
        // them. The other three channel registers get the same codes on all three models.
        const uint16_t red = f == NewCmosModel05 ? 0x2052 : 0x10D2;
        EXPECT_EQ(writes(), (W{Reg(0x104, 0x100), Reg(0x3056, 0x1069), Reg(0x3058, 0x1078),
                               Reg(0x305A, red), Reg(0x305C, 0x1069), Reg(0x104, 0)}));
    }

    auto &m6 = cmos<CCmosModel06>(NewCmosModel06);
    // The code for one gain depends on the resolution index, so a change of index leaves the gain
    // register out of date until the gain is set again.
    for (uint8_t index : {0, 1}) {
        forget();
        m6.ResolutionIndex = index;
        EXPECT_EQ(m6.SetExpoGain(100), S_OK);
        EXPECT_EQ(writes(),
                  (W{Reg(0x104, 0x100), Reg(0x305E, index ? 0x1609 : 0x2C89), Reg(0x104, 0)}));
    }

    // Each doubling from 100 to 800 keeps 105 in the low seven bits and adds a higher bit: 0x80
    // for 200, 0x180 for 400, 0x980 for 800, all on top of 0x1000. 1935 is the last gain with a
    // code of its own; 1936 drops to 0x0069, without the 0x1000.
    for (auto [gain, code] : std::vector<std::pair<uint16_t, uint16_t>>{{100, 0x1069},
                                                                        {200, 0x10E9},
                                                                        {400, 0x1180 + 105},
                                                                        {800, 0x1980 + 105},
                                                                        {1935, 0x2A7D},
                                                                        {1936, 0x0069},
                                                                        {0, 0x1000}}) {
        EXPECT_EQ(GainToRegister(gain), code) << gain;
    }
}

TEST_F(CmosSensor, Reads)
{
    auto &m6 = cmos<CCmosModel06>(NewCmosModel06);
    int16_t t = 0;
    // The raw reading 400 is converted to 555. The write to 0x30B4 has to come before the read of
    // 0x30B2.
    answerSensor(400);
    EXPECT_EQ(m6.GetSensorTemperature(&t), S_OK);
    EXPECT_EQ(t, 555);
    EXPECT_EQ(SensorWrites(regs().log(), {false, true}),
              (W{Reg(0x30B4, 0x11), Read(0x0A, 0x30B2)}));
    // Request 1 is the write and request 2 the read. Either failure ends the call at once, returns
    // the USB error and leaves the output at 7, and the log size shows that nothing is retried.
    for (uint32_t failing : {1u, 2u}) {
        forget();
        regs().failRequest(failing, kUsbErrorTimeout);
        t = 7;
        EXPECT_EQ(m6.GetSensorTemperature(&t), UsbErrorToHresult(kUsbErrorTimeout));
        EXPECT_EQ(t, 7);
        EXPECT_EQ(regs().log().size(), failing);
    }

    struct Case {
        ModelFactory factory;
        uint16_t version;
        bool taken;
    };
    // The accepted range differs at the lower end: model 05 takes 0x500, model 06 starts at 0x501.
    // 0x1000 is too high for model 05. A refused version returns E_NOTIMPL and leaves the output
    // untouched.
    for (const Case &c : {Case{NewCmosModel05, 0x4FF, false}, Case{NewCmosModel05, 0x500, true},
                          Case{NewCmosModel05, 0x1000, false}, Case{NewCmosModel06, 0x500, false},
                          Case{NewCmosModel06, 0x501, true}, Case{NewCmosModel06, 0xFFF, true}}) {
        CUsb &usb = open<CUsb>(c.factory);
        usb.fpgaVersion_ = c.version;
        uint16_t out = 0xABCD;
        EXPECT_EQ(usb.GetFpgaVersion(&out), c.taken ? S_OK : E_NOTIMPL) << c.version;
        EXPECT_EQ(out, c.taken ? c.version : 0xABCD);
    }

    // 0x2B14 gives variant 0, so the B14 ending alone does not select variant 1.
    for (auto [pid, variant] : std::vector<std::pair<uint16_t, uint8_t>>{
             {0x3B14, 1}, {0x4B14, 1}, {0x3014, 0}, {0x4014, 0}, {0x2B14, 0}}) {
        EXPECT_EQ(cmos<CCmosModel05>(NewCmosModel05, Link::Usb3, pid).GetBoardVariant(), variant)
            << pid;
    }
}

// Pairs the values with the fixed register order of a window sequence, so a test lists values
// only. The order is part of what is checked, with 0x104 both first and last. Pass at most 13
// values, as the index is not checked; fewer give a shorter list.
W regs13(std::initializer_list<uint16_t> values)
{
    static const uint16_t kRegs[] = {0x104, 0x344, 0x348,  0x346,  0x34A,  0x400, 0x404,
                                     0x34C, 0x34E, 0x3040, 0x300A, 0x3170, 0x104};
    W out;
    size_t i = 0;
    for (uint16_t v : values)
        out.push_back(Reg(kRegs[i++], v));
    return out;
}

TEST_F(CmosSensor, WindowsOfTheResolutions)
{
    auto &m4 = cmos<CCmosModel04>(NewCmosModel04);
    m4.ResolutionIndex = 1;
    m4.ApplyResolutionMode();
    EXPECT_EQ(writes(),
              regs13({0x100, 0x48, 0xE45, 8, 0xABD, 0, 16, 0x700, 0x55C, 0x6C3, 0x640, 0x71, 0}));
    forget();
    m4.Skip = 1, m4.ResolutionIndex = 2;
    m4.ApplyResolutionMode();
    EXPECT_EQ(writes(),
              regs13({0x100, 0x48, 0xE41, 8, 0xAA1, 0, 16, 0x380, 0x2A8, 0x3C7, 0x3E8, 0x71, 0}));

    for (Link link : {Link::Usb3, Link::Usb2}) {
        auto &m3 = cmos<CCmosModel03>(NewCmosModel03, link);
        const bool usb2 = link == Link::Usb2;
        // The link changes only where the window ends and how many rows come out, so entries 4
        // (0x34A) and 8 (0x34E) are compared. At index 0 USB 2 expects 0x9F6 rows, two more than
        // USB 3.
        for (uint8_t index : {0, 1}) {
            forget();
            m3.ResolutionIndex = index;
            m3.ApplyResolutionMode();
            const W w = writes();
            ASSERT_EQ(w.size(), 13u);
            EXPECT_EQ(w[4], Reg(0x34A, usb2 ? 0x9FD : (index ? 0x9F5 : 0x9FB)));
            EXPECT_EQ(w[8], Reg(0x34E, index ? (usb2 ? 0x4FC : 0x4F8) : (usb2 ? 0x9F6 : 0x9F4)));
        }
        forget();
        m3.ResolutionIndex = 2; // the model has no third window
        m3.ApplyResolutionMode();
        EXPECT_TRUE(writes().empty());
    }

    auto &m2 = cmos<CCmosModel02>(NewCmosModel02);
    // At index 0 Skip makes no difference for model 02: both passes expect the same six writes.
    for (uint32_t skip : {0u, 1u}) {
        forget();
        m2.Skip = skip;
        EXPECT_EQ(m2.ApplyResolutionMode(), S_OK);
        EXPECT_EQ(writes(), (W{Reg(0x04, 0x9FF), Reg(0x03, 0x781), Reg(0x22, 0), Reg(0x23, 0),
                               Reg(0x05, 450), Reg(0x06, 34)}));
    }
    forget();
    m2.Skip = 1, m2.ResolutionIndex = 2;
    m2.ApplyResolutionMode();
    EXPECT_EQ(writes(), (W{Reg(0x04, 0x9FF), Reg(0x03, 0x77F), Reg(0x22, 3), Reg(0x23, 3),
                           Reg(0x05, 600), Reg(0x06, 34)}));
    forget();
    // An index without a window is no error: the call returns S_OK and sends nothing.
    m2.ResolutionIndex = 3;
    EXPECT_EQ(m2.ApplyResolutionMode(), S_OK);
    EXPECT_TRUE(writes().empty());

    auto &m5 = cmos<CCmosModel05>(NewCmosModel05, Link::Usb3, 0x3B14);
    m5.fpgaVersion_ = 0x500;
    m5.ApplyResolutionMode();
    // With FPGA version 0x500 this board gets six FPGA writes and a pause of 30 before the first
    // sensor register. That makes 6 + 1 + 13 = 20 entries, since timed() counts the pause.
    const W head = {Fpga16(0x2000, 0), Fpga16(0xA200, 0x400), Fpga16(0xA400, 0xCD6),
                    Fpga16(0xA600, 1), Fpga16(0xA800, 0),     Fpga16(0x0000, 0x3FE),
                    Pause(30),         Reg(0x100, 0),         Reg(0x104, 0x100),
                    Reg(0x344, 0x11E), Reg(0x348, 0x1121)};
    W got = timed();
    ASSERT_GE(got.size(), head.size());
    EXPECT_EQ(W(got.begin(), got.begin() + static_cast<long>(head.size())), head);
    EXPECT_EQ(got.size(), 6u + 1u + 13u);
    forget();
    // One version lower, only the last of the six FPGA writes remains, ahead of the same number of
    // sensor writes.
    m5.fpgaVersion_ = 0x4FF;
    m5.ApplyResolutionMode();
    got = writes();
    ASSERT_EQ(got.size(), 1u + 13u);
    EXPECT_EQ(got[0], Fpga16(0x0000, 0x3FE));

    // A 0x3014 device on USB 2 gets no FPGA writes even at version 0x500, so entry 2 is already
    // the window start.
    auto &other = cmos<CCmosModel05>(NewCmosModel05, Link::Usb2, 0x3014);
    other.fpgaVersion_ = 0x500;
    other.ResolutionIndex = 1;
    other.ApplyResolutionMode();
    got = writes();
    ASSERT_EQ(got.size(), 13u);
    EXPECT_EQ(got[2], Reg(0x344, 0x120));
    EXPECT_EQ(got[8], Reg(0x34C, 0x800));
}

TEST_F(CmosSensor, BinSkipSwitchRunsItsSequence)
{
    auto &m3 = cmos<CCmosModel03>(NewCmosModel03);
    // Fields must be set before the switch, which takes window and line length from them.
    m3.ResolutionIndex = 1, m3.Skip = 1;
    m3.PlbNew(nullptr); // the switch re-sends the exposure time through the pipeline
    EXPECT_EQ(m3.SetBinSkip(), S_OK);
    W w = writes();
    // The sequence, then the exposure time again for the new line length.
    ASSERT_EQ(w.size(), 2u + 13u + 3u + 1u);
    EXPECT_EQ(W(w.begin(), w.begin() + 2), (W{Reg(0x100, 0), Reg(0x104, 0x100)}));
    EXPECT_EQ(w[2 + 9], Reg(0x3040, 0x2C3));
    // The line length goes out before 0x104 and 0x100 are released. The exposure is the very last
    // write, because its line count depends on the new line length.
    EXPECT_EQ(W(w.end() - 4, w.end() - 1),
              (W{Reg(0x300C, 2040), Reg(0x104, 0), Reg(0x100, 0x100)}));
    EXPECT_EQ(w.back(), Reg(0x3012, 0x16F9));
    EXPECT_EQ(m3.lineLength, 2040u);
    EXPECT_EQ(m3.lineLengthWritten, 2040u);

    auto &m4 = cmos<CCmosModel04>(NewCmosModel04, Link::Usb2);
    m4.ResolutionIndex = 2;
    // 1 is a marker no real line length would match, so any update of the written value would
    // show.
    m4.lineLengthWritten = 1;
    m4.PlbNew(nullptr);
    EXPECT_EQ(m4.SetBinSkip(), S_OK);
    w = writes();
    EXPECT_EQ(w[w.size() - 4], Reg(0x300C, 2100));
    EXPECT_EQ(m4.lineLength, 2100u);
    EXPECT_EQ(m4.lineLengthWritten, 1u) << "only the 8.5 MP model tracks the written value here";

    auto &m2 = cmos<CCmosModel02>(NewCmosModel02);
    m2.ResolutionIndex = 1;
    m2.PlbNew(nullptr);
    EXPECT_EQ(m2.SetBinSkip(), S_OK);
    EXPECT_EQ(writes().size(), 6u + 2u) << "two exposure registers";

    auto &m5 = cmos<CCmosModel05>(NewCmosModel05, Link::Usb3, 0x3B14);
    m5.fpgaVersion_ = 0x500;
    m5.ResolutionIndex = 2, m5.Skip = 1, m5.Speed = 3;
    m5.PlbNew(nullptr);
    EXPECT_EQ(m5.SetBinSkip(), S_OK);
    w = writes();
    // 26 writes: 0x100 off, six FPGA writes, 13 sensor writes, then the six that finish the
    // switch. Unlike model 03, the exposure is sent before 0x100 is set again. The line of 1500 is
    // the one SetSpeedInternal picks for this board at speed 3.
    ASSERT_EQ(w.size(), 1u + 6u + 13u + 1u + 1u + 1u + 1u + 2u);
    EXPECT_EQ(w[0], Reg(0x100, 0));
    EXPECT_EQ(w[20], Fpga16(0x2000, 0));
    EXPECT_EQ(w[21], Reg(0x300C, 1500));
    EXPECT_EQ(w[22], Reg(0x3012, 0x15E9)) << "the exposure time for the new line length";
    EXPECT_EQ(w[23], Reg(0x100, 0x100));
    EXPECT_EQ(w[24], Fpga16(0x2000, 2));

    auto &m6 = cmos<CCmosModel06>(NewCmosModel06);
    m6.fpgaVersion_ = 0x500;
    // A failure in the middle of the sequence does not stop the switch or reach its return value.
    regs().failRequest(3, kUsbErrorPipe);
    EXPECT_EQ(m6.SetBinSkip(), S_OK);
    EXPECT_EQ(writes().front(), Fpga16(0x0000, 1226));
}

TEST_F(CmosSensor, ResolutionTableOfBothFpgaGenerations)
{
    auto &m = cmos<CCmosModel06>(NewCmosModel06);
    // Versions 0x0 and 0x1000 lie on either side of the newer range and take the older path, just
    // like 0x500. Here the table itself sets the frame length: 3684 + 500 = 4184.
    for (uint16_t older : {0x500, 0x1000, 0x0}) {
        forget();
        m.fpgaVersion_ = older;
        m.ResolutionIndex = 0;
        m.ApplyResolutionTable();
        EXPECT_EQ(writes(), (W{Fpga16(0, 1226), Fpga16(1, 3684), Reg(0x104, 0x100), Reg(0x344, 8),
                               Reg(0x348, 4923), Reg(0x346, 8), Reg(0x34A, 3693), Reg(0x400, 0),
                               Reg(0x404, 0x10), Reg(0x34C, 4916), Reg(0x34E, 3686),
                               Reg(0x3040, 0x41), Reg(0x340, 4184), Reg(0x104, 0)}))
            << older;
    }
    for (uint16_t newer : {0x501, 0xFFF}) {
        forget();
        m.fpgaVersion_ = newer;
        m.ResolutionIndex = 1, m.Skip = 0, m.Speed = 0, m.clockSelect = 0;
        // Cleared first so that the check after the call proves the table stored 1842. On this
        // generation the table sends no 0x340; SetExpoTime derives it from roiHeight, so a stale
        // height would give a wrong frame length.
        m.roiHeight = 0;
        m.ApplyResolutionTable();
        // The expected line comes from the shared helper, so this checks where the line is sent,
        // not its value. It has its own pair of 0x104 writes, after the window's pair has closed.
        const uint32_t line = Cmos06LineLength(0, {1, false, false}, 0, true);
        EXPECT_EQ(writes(), (W{Fpga16(0x2000, 1), Fpga16(0xA200, 614), Fpga16(0xA400, 1842),
                               Fpga16(0xA600, 1), Fpga16(0xA800, 2), Reg(0x104, 0x100),
                               Reg(0x344, 0), Reg(0x348, 4917), Reg(0x346, 0), Reg(0x34A, 3697),
                               Reg(0x34C, 2460), Reg(0x34E, 1850), Reg(0x104, 0), Reg(0x104, 0x100),
                               Reg(0x342, line), Reg(0x104, 0), Reg(0x3040, 0x68C3)}))
            << newer;
        EXPECT_EQ(m.roiHeight, 1842);
    }
    forget();
    m.fpgaVersion_ = 0x600;
    // Index 2 with Skip changes the value in 0xA800 and the final 0x3040, which on this generation
    // follows the last 0x104.
    m.ResolutionIndex = 2, m.Skip = 1;
    m.ApplyResolutionTable();
    const W w = writes();
    EXPECT_EQ(w[4], Fpga16(0xA800, 0));
    EXPECT_EQ(w.back(), Reg(0x3040, 0x61C7));
    forget();
    m.ResolutionIndex = 3;
    m.ApplyResolutionTable();
    EXPECT_TRUE(writes().empty());
}

} // namespace
} // namespace calvex::test

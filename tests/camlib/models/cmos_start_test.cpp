// The sensor start of the CMOS models 01 to 06, their still switch, and the shared routines the
// starts use (CCD temperature, PWM, the 3.1 MP line length and window).

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/ccd_models.h"
#include "camlib/models/cmos_models.h"
#include "camlib/models/model_factories.h"
#include "camlib/models/sensor_helpers.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/usb/cmos_sensor.h"
#include "tests/camlib/models/sensor_fixture.h"

namespace calvex::test
{
namespace
{

using W = std::vector<SensorWrite>;

// Adds two lookups over recorded writes, for tests that pin a few writes of a long trace instead
// of the whole of it. A test opens a model, runs one hook and then searches what the simulated
// registers logged.
class CmosStart : public SensorFixture
{
protected:
    // An absent write gives w.size() and no error. Callers rely on that: comparing with w.size()
    // tells present from absent, and a bound such as at + 6 < w.size() fails when the first write
    // was not found.
    size_t indexOf(const W &w, const SensorWrite &x)
    {
        return static_cast<size_t>(std::find(w.begin(), w.end(), x) - w.begin());
    }
    // Matches the register number alone, whatever value went out, so a test can tell how often a
    // register was written without knowing the values.
    size_t count(const W &w, uint16_t reg)
    {
        return static_cast<size_t>(std::count_if(
            w.begin(), w.end(), [reg](const SensorWrite &x) { return x.reg == reg; }));
    }
};

TEST_F(CmosStart, Model02ProductIdsAndExaminedSteps)
{
    for (uint16_t pid : {0x3511, 0x4511, 0x3510, 0x4510}) {
        auto &m = open<CCmosModel02>(NewCmosModel02, Link::Usb3, pid);
        EXPECT_EQ(impl->InitSensor(0), S_OK);
        // These two ids go from the 0x49 write straight to 0x20; the other two send 0x8000 to 0x0A
        // in between.
        const bool skipped = pid == 0x3511 || pid == 0x4511;
        W head = {Reg(0x0D, 1),    Pause(30),         Reg(0x0D, 0), Pause(30),
                  Reg(0x10, 0x51), Reg(0x11, 0x4001), Reg(0x12, 7), Pause(30),
                  Reg(0x10, 0x53), Pause(10),         Reg(0x49, 0)};
        if (!skipped)
            head.push_back(Reg(0x0A, 0x8000));
        head.push_back(Reg(0x20, 0x4040));
        const W got = timed();
        // Only the head is compared, so the trace must be at least that long before its prefix is
        // copied out.
        ASSERT_GE(got.size(), head.size());
        EXPECT_EQ(W(got.begin(), got.begin() + static_cast<long>(head.size())), head) << pid;
        EXPECT_EQ(m.highRevision, 1);
    }
    auto &m = open<CCmosModel02>(NewCmosModel02);
    // The ordinal counts requests, not pauses. Request 1 is the first 0x0D write; request 9 is the
    // 0x20 write when the 0x0A write is sent. The log length equal to the ordinal shows that
    // nothing follows the failed request.
    for (uint32_t failing : {1u, 9u}) {
        forget();
        // A completed start stores 1 here, so a surviving 7 proves that a failed start leaves the
        // field alone.
        m.highRevision = 7;
        regs().failRequest(failing, kUsbErrorPipe);
        EXPECT_EQ(impl->InitSensor(0), UsbErrorToHresult(kUsbErrorPipe));
        EXPECT_EQ(regs().log().size(), failing);
        EXPECT_EQ(m.highRevision, 7);
    }
}

TEST_F(CmosStart, HighRevisionFollowsTheFirmwareLevel)
{
    for (uint16_t level : {2, 3}) {
        auto &m = open<CCmosModel01>(NewCmosModel01, Link::Usb3, 0x1234, level);
        // Neither expected result is 5, so the start must write the field for level 2 (0) as well
        // as for level 3 (1).
        m.highRevision = 5;
        EXPECT_EQ(impl->InitSensor(0), S_OK);
        EXPECT_EQ(m.highRevision, level > 2 ? 1 : 0);
    }
}

TEST_F(CmosStart, Model05ClockTablesAndIdentification)
{
    struct Case {
        uint16_t pid;
        Link link;
        // Kept in the order of the writes, which is not ascending: 0x0300, 0x0302, 0x0308, 0x030A,
        // 0x0304, 0x0306.
        uint16_t clocks[6];
        uint16_t stream;
    };
    // The first two rows expect the same clocks and stream word although their links differ; the
    // last two share a stream word but not their clocks.
    const Case cases[] = {
        {0x3B14, Link::Usb3, {4, 1, 0x0C, 1, 8, 0x42}, 0x001E},
        {0x4B14, Link::Usb2, {4, 1, 0x0C, 1, 8, 0x42}, 0x001E},
        {0x3014, Link::Usb2, {8, 2, 8, 4, 4, 0x80}, 0x10DE},
        {0x4014, Link::Usb3, {4, 1, 8, 1, 6, 0x73}, 0x10DE},
    };
    for (const Case &c : cases) {
        open<CCmosModel05>(NewCmosModel05, c.link, c.pid);
        answerSensor(0x1234); // not yet the sensor
        // The second answer ends the polling, so the trace opens with two reads of register 0 and
        // the 50 ms pause between them.
        answerSensor(0x2E05);
        EXPECT_EQ(impl->InitSensor(0), S_OK) << c.pid;
        const W all = SensorWrites(regs().log());
        EXPECT_EQ(W(all.begin(), all.begin() + 3), (W{Read(0x0A, 0), Pause(50), Read(0x0A, 0)}));
        const W w = writes();
        // The first clock write is the anchor: the two writes before it and the one after the
        // sixth clock must be the 0x0100 and 0x0104 writes that bracket the table.
        const size_t at = indexOf(w, Reg(0x0300, c.clocks[0]));
        ASSERT_LT(at + 6, w.size()) << c.pid;
        EXPECT_EQ(
            W(w.begin() + static_cast<long>(at), w.begin() + static_cast<long>(at) + 6),
            (W{Reg(0x0300, c.clocks[0]), Reg(0x0302, c.clocks[1]), Reg(0x0308, c.clocks[2]),
               Reg(0x030A, c.clocks[3]), Reg(0x0304, c.clocks[4]), Reg(0x0306, c.clocks[5])}));
        EXPECT_EQ(w[at - 2], Reg(0x0100, 0));
        EXPECT_EQ(w[at - 1], Reg(0x0104, 0x0100));
        EXPECT_EQ(w[at + 6], Reg(0x0104, 0));
        EXPECT_NE(indexOf(w, Reg(0x301A, c.stream)), w.size());
        EXPECT_EQ(W(w.end() - 2, w.end()), (W{Reg(0x0100, 0), Reg(0x0100, 0x0100)}));
        const bool board = c.pid == 0x3B14 || c.pid == 0x4B14;
        EXPECT_EQ(w[0], board ? Reg(0x0103, 0x0100) : Reg(0x0103, 0x0100));
        EXPECT_EQ(w[1], board ? Reg(0x0100, 0) : Reg(0x0112, 0x0C0C));
    }

    open<CCmosModel05>(NewCmosModel05);
    trace(kLogErrorMask);
    // Each of the first hundred requests fails, so no read delivers an id. The start then reports
    // 0xffff and returns its own E_GEN_FAILURE, not the translated USB error, and it must not
    // write to a sensor it has not identified.
    for (uint32_t n = 1; n <= 100; ++n)
        regs().failRequest(n, kUsbErrorPipe);
    EXPECT_EQ(impl->InitSensor(0), E_GEN_FAILURE);
    EXPECT_TRUE(sink.has("InitSensor: chipid timeout, chipid = 0xffff"));
    EXPECT_TRUE(writes().empty());
    EXPECT_FALSE(regs().log().empty());
}

TEST_F(CmosStart, Models01And03And04StartInOrder)
{
    auto &m1 = open<CCmosModel01>(NewCmosModel01);
    m1.Speed = 1;
    EXPECT_EQ(impl->InitSensor(0), S_OK);
    // No row of the 20-pair init table is known: the start begins with the window.
    W w = writes();
    // Nine window writes, one line length, three for the speed. SharedRoutines checks the values
    // of the nine; here only their place in the start matters.
    ASSERT_EQ(w.size(), 9u + 1u + 3u);
    EXPECT_EQ(w[0], Reg(0x30A2, 1));
    EXPECT_EQ(w[9], Reg(0x300C, 1150));
    EXPECT_EQ(W(w.end() - 3, w.end()),
              (W{Reg(0x301A, 0x10D8), Reg(0x3030, 135), Reg(0x301A, 0x10DC)}));

    for (ModelFactory f : {NewCmosModel03, NewCmosModel04}) {
        Cam &cam = open<Cam>(f);
        impl->pl->Speed = 2;
        impl->pl->Skip = 0;
        EXPECT_EQ(impl->InitSensor(1), S_OK);
        // No row of the 25-pair init table is known: the window table follows the reset.
        w = timedWrites();
        EXPECT_EQ(W(w.begin(), w.begin() + 3), (W{Reg(0x0103, 0x0100), Pause(30), w[2]}));
        w = writes();
        // One reset, 13 window writes, the line length, the 0x301A write and three for the speed
        // make 19. Hence index 14 is the line length (1 + 13) and index 15 the 0x301A write.
        ASSERT_EQ(w.size(), 1u + 13u + 1u + 1u + 3u);
        EXPECT_EQ(w[1], Reg(0x0104, 0x0100)); // the window table
        EXPECT_EQ(w[1 + 7], Reg(0x034C, f == NewCmosModel03 ? 0x680 : 0x700));
        EXPECT_EQ(w[14], Reg(0x300C, 3400));
        EXPECT_EQ(w[15], Reg(0x301A, 0x50DC));
        EXPECT_EQ(W(w.end() - 3, w.end()), (W{Reg(0x100, 0), Reg(0x306, 56), Reg(0x100, 0x100)}));
        forget();
        // Request 16 is index 15 of the list above. Its error has to come back translated.
        regs().failRequest(1 + 13 + 1 + 1, kUsbErrorPipe); // the 0x301A write
        EXPECT_EQ(impl->InitSensor(1), UsbErrorToHresult(kUsbErrorPipe));
        (void)cam;
    }
}

TEST_F(CmosStart, Model06PrepareReadout)
{
    struct Case {
        uint16_t fpga;
        Link link;
        // 0x2000 has a single bit set and gives clockSelect 1. 0xDFFF has all the other bits set
        // and still gives 0, as 0x0000 does.
        uint16_t variantWord;
        W clocks; // after 0x0100 = 0 and 0x0104 = 0x0100, up to 0x0104 = 0
        uint32_t clockSelect;
    };
    const Case cases[] = {
        {0x500,
         Link::Usb3,
         0x2000,
         {Reg(0x304, 8), Reg(0x306, 0x46), Reg(0x302, 1), Reg(0x30A, 1), Reg(0x300, 4),
          Reg(0x308, 12)},
         1},
        {0x500,
         Link::Usb2,
         0x0000,
         {Reg(0x304, 8), Reg(0x306, 0x46), Reg(0x302, 2), Reg(0x30A, 2), Reg(0x300, 4),
          Reg(0x308, 12)},
         0},
        {0x501,
         Link::Usb3,
         0xDFFF,
         {Reg(0x304, 6), Reg(0x306, 0x64), Reg(0x302, 1), Reg(0x300, 6), Reg(0x30A, 1),
          Reg(0x308, 0x0C), Reg(0x104, 0)},
         0},
    };
    for (const Case &c : cases) {
        auto &m = open<CCmosModel06>(NewCmosModel06, c.link);
        // Set before the start, because the clock list and the leading FPGA write differ between
        // 0x500 and 0x501.
        m.fpgaVersion_ = c.fpga;
        answerSensor(0x0000);
        answerSensor(0x0050);
        answerSensor(c.variantWord);
        EXPECT_EQ(impl->InitSensor(0), S_OK);
        EXPECT_EQ(m.clockSelect, c.clockSelect);
        const W all = SensorWrites(regs().log());
        EXPECT_EQ(W(all.begin(), all.begin() + 3), (W{Read(0x0A, 0), Pause(50), Read(0x0A, 0)}));
        W w = writes();
        W head;
        if (c.fpga == 0x501)
            head.push_back(Fpga16(0x4000, 1));
        head.push_back(Reg(0x100, 0));
        head.push_back(Reg(0x104, 0x100));
        head.insert(head.end(), c.clocks.begin(), c.clocks.end());
        // The 0x501 list already ends with its own 0x104 = 0, so that row expects the write twice
        // in a row.
        head.push_back(Reg(0x104, 0));
        ASSERT_GE(w.size(), head.size());
        EXPECT_EQ(W(w.begin(), w.begin() + static_cast<long>(head.size())), head) << c.fpga;
        EXPECT_EQ(w[head.size()], Reg(0x100, 0));
        EXPECT_EQ(w[head.size() + 12], Reg(0x30B4, 0x11));
        const size_t start = indexOf(w, Reg(0x301A, 0x10));
        ASSERT_LT(start + 2, w.size());
        EXPECT_EQ(w[start + 1], Reg(0x301E, 0));
        EXPECT_EQ(w[start + 2], Reg(0x301A, 0x1E));
        EXPECT_EQ(w.back(), Reg(0x104, 0)) << "the speed re-applied last";
        EXPECT_EQ(indexOf(w, Reg(0x3040, 0x4041)) != w.size(), c.fpga == 0x501);
    }
}

TEST_F(CmosStart, StillSwitchOfEveryModel)
{
    struct Case {
        const char *name;
        ModelFactory factory;
        uint16_t pid;
        // In each row this and speedStored name the same register with different values. Finding
        // one and missing the other therefore shows which speed level was applied.
        SensorWrite speedZero;   // the speed operation at level 0
        SensorWrite speedStored; // the same at the stored level 2
        uint16_t exposureReg;    // 0: the model re-applies no exposure lines itself
        SensorWrite window;      // a write of the still index's window
        SensorWrite last;
        // The last sleeps of the switch. An empty list, as for model 02, leaves only the first
        // sleep checked.
        std::vector<uint32_t> tailSleeps;
    };
    const Case cases[] = {
        {"01",
         NewCmosModel01,
         0x1234,
         Reg(0x3030, 120),
         Reg(0x3030, 147),
         0x3012,
         Reg(0x3008, 2179),
         Reg(0x301A, 0x10DE),
         {10, 20}},
        {"02",
         NewCmosModel02,
         0x1234,
         Reg(0x11, 0x3601),
         Reg(0x11, 0x3801),
         0x09,
         Reg(0x22, 0x11),
         Reg(0x0B, 1),
         {}},
        {"03",
         NewCmosModel03,
         0x1234,
         Reg(0x306, 40),
         Reg(0x306, 56),
         0x3012,
         Reg(0x34C, 0x680),
         Reg(0x301A, 0x10DE),
         {30}},
        {"04",
         NewCmosModel04,
         0x1234,
         Reg(0x306, 40),
         Reg(0x306, 56),
         0x3012,
         Reg(0x34C, 0x700),
         Reg(0x301A, 0x10DE),
         {30}},
        {"05 board",
         NewCmosModel05,
         0x3B14,
         Reg(0x300C, 3600),
         Reg(0x300C, 2700),
         0x3012,
         Reg(0x34C, 0x804),
         Reg(0x301A, 0x001E),
         {100, 100}},
        {"05",
         NewCmosModel05,
         0x3014,
         Reg(0x300C, 3600),
         Reg(0x300C, 2700),
         0x3012,
         Reg(0x34C, 0x800),
         Reg(0x301A, 0x10DE),
         {100, 100}},
        {"06",
         NewCmosModel06,
         0x1234,
         Reg(0x342, 19000),
         Reg(0x342, 13000),
         0,
         Reg(0x34C, 2460),
         Reg(0x104, 0),
         {200}},
    };
    for (const Case &c : cases) {
        for (bool entering : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (entering ? " entering" : " leaving"));
            open<Cam>(c.factory, Link::Usb3, c.pid);
            PlBase &pl = *impl->pl;
            pl.PixelFormat = RAW8;
            // Creates the 8-bit object for the format set just above. It holds the exposure time
            // that the switch sends again.
            pl.PlbNew(nullptr);
            ASSERT_NE(pl.Pl8, nullptr);
            pl.Pl8->Settings.ExposureTime = 10000;
            pl.Speed = 2;
            pl.ResolutionIndex = 0;
            pl.Skip = 0;
            pl.DeviceReady = 1;
            // The switch of model 06 gets an id answer from the sensor here, and its FPGA version
            // and clock choice are set by hand because no start has run.
            if (auto *m6 = dynamic_cast<CCmosModel06 *>(impl)) {
                m6->fpgaVersion_ = 0x500;
                m6->clockSelect = 0;
                answerSensor(0x0050);
            }
            forget();
            impl->StillCapture(1, entering ? 1 : 0, 0);
            EXPECT_EQ(pl.ResolutionIndex, 1);
            // Entering sends the settings of level 0, but the stored level must stay 2, since
            // leaving goes back to it.
            EXPECT_EQ(pl.Speed, 2);
            const W w = writes();
            EXPECT_NE(indexOf(w, entering ? c.speedZero : c.speedStored), w.size());
            EXPECT_EQ(indexOf(w, entering ? c.speedStored : c.speedZero), w.size());
            if (c.exposureReg) {
                // Both directions change the line timing, so the exposure time goes out again.
                EXPECT_EQ(count(w, c.exposureReg), 1u);
            }
            EXPECT_NE(indexOf(w, c.window), w.size());
            ASSERT_FALSE(w.empty());
            EXPECT_EQ(w.back(), c.last);
            // One more than the tail, so that the leading 10 ms and the tail are never the same
            // entry.
            ASSERT_GE(clock.sleeps.size(), 1u + c.tailSleeps.size());
            EXPECT_EQ(clock.sleeps.front(), 10u) << "the index first, then 10 ms";
            EXPECT_EQ(
                std::vector<uint32_t>(clock.sleeps.end() - static_cast<long>(c.tailSleeps.size()),
                                      clock.sleeps.end()),
                c.tailSleeps);
        }
    }
}

TEST_F(CmosStart, StillReappliesTheWideExposureOnlyOnDeepModels)
{
    auto &m = open<CCmosModel03>(NewCmosModel03);
    m.PixelFormat = RAW8;
    m.PlbNew(nullptr);
    // A second PlbNew with another format adds the 16-bit object and keeps the 8-bit one, which
    // the asserts below confirm. Both are needed for two exposure writes.
    m.PixelFormat = RAW12;
    entry().maxBitDepth = 12;
    m.PlbNew(nullptr);
    ASSERT_NE(m.Pl8, nullptr);
    ASSERT_NE(m.Pl16, nullptr);
    m.Pl8->Settings.ExposureTime = 10000;
    m.Pl16->Settings.ExposureTime = 20000;
    forget();
    impl->StillCapture(1, 1, 0);
    EXPECT_EQ(count(writes(), 0x3012), 2u);
    // The 16-bit object still exists, so the drop from two writes to one comes from the bit depth
    // alone.
    entry().maxBitDepth = 8;
    forget();
    impl->StillCapture(1, 1, 0);
    EXPECT_EQ(count(writes(), 0x3012), 1u);
}

TEST_F(CmosStart, SharedRoutines)
{
    auto &ccd = open<CCcdModel01>(NewCcdModel01);
    // 0xFF9C read as a signed 16-bit number is -100, in tenths -10.0.
    answerFpga(0xFF9C);
    EXPECT_FLOAT_EQ(ReadCcdTemperature(ccd), -10.0f);
    forget();
    // The function returns only a temperature, so a failure has to show as a value: -2732.0 when
    // the third request fails.
    regs().failRequest(3, kUsbErrorPipe);
    EXPECT_FLOAT_EQ(ReadCcdTemperature(ccd), -2732.0f);

    struct Pwm {
        uint32_t channel;
        int32_t frequency, duty;
        uint32_t period, onTime;
    };
    // The period is 100,000,000 / frequency and the on time is period x duty / 1000: 1000 gives
    // 100,000, and duty 500 half of it. Frequency 0 counts as 1. At 200,000 the quotient would be
    // 500, but the period stays at 1000. Duty 1500 is not cut: 150,000 on a period of 100,000.
    for (const Pwm &p : {Pwm{0, 1000, 500, 100000, 50000}, Pwm{0, 0, 500, 100000000, 50000000},
                         Pwm{1, 1000, 1500, 100000, 150000}, Pwm{1, 200000, 1000, 1000, 1000}}) {
        forget();
        EXPECT_EQ(SetPwm(ccd, p.channel, p.frequency, p.duty), S_OK);
        EXPECT_EQ(writes(), (W{Fpga32(static_cast<uint16_t>(0x2A01 + p.channel), p.period),
                               Fpga32(static_cast<uint16_t>(0x2B01 + p.channel), p.onTime)}));
    }

    struct Line {
        Link link;
        uint8_t index;
        uint32_t member;
        uint16_t reg;
    };
    // The register takes half of the member: 6000 goes out as 3000. On USB 2.0 index 1 halves the
    // line, on USB 3.0 both indexes use 2300.
    for (const Line &l : {Line{Link::Usb2, 0, 6000, 3000}, Line{Link::Usb2, 1, 3000, 1500},
                          Line{Link::Usb3, 0, 2300, 1150}, Line{Link::Usb3, 1, 2300, 1150}}) {
        auto &m = open<CCmosModel01>(NewCmosModel01, l.link);
        m.ResolutionIndex = l.index;
        EXPECT_EQ(m.SetLineLength(), S_OK);
        EXPECT_EQ(m.lineLength, l.member);
        EXPECT_EQ(writes(), (W{Reg(0x300C, l.reg)}));
    }

    auto &m = open<CCmosModel01>(NewCmosModel01);
    for (uint8_t index : {0, 1}) {
        forget();
        m.ResolutionIndex = index;
        m.ApplyResolutionMode();
        const bool full = index == 0;
        EXPECT_EQ(timed(), (W{Reg(0x30A2, full ? 1 : 3), Reg(0x30A6, full ? 1 : 3),
                              Reg(0x3004, 134), Reg(0x3008, full ? 2181 : 2179), Reg(0x3002, 6),
                              Reg(0x3006, full ? 1539 : 1543), Reg(0x300A, full ? 1560 : 800),
                              Reg(0x3040, 0), Reg(0x301A, 0x10DE)}));
        // The expected trace above has no pause, yet the clock saw 10 ms: timed() shows pauses
        // between requests, not one at either end.
        EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{10}));
    }
}

} // namespace
} // namespace calvex::test

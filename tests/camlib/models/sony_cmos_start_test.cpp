// Stream starts and still-resolution switches of the Sony CMOS models 05 to 24 over a simulated
// camera: what every start does with a failing step, the version- and index-dependent steps,
// the start tables, and the switches' index, exposure rescaling and result.

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/model_factories.h"
#include "camlib/models/sony_cmos_models.h"
#include "camlib/models/sony_cmos_paged_models.h"
#include "camlib/models/sony_cmos_late.h"
#include "camlib/models/sony_cmos_start.h"
#include "tests/camlib/models/sony_cmos_fixture.h"

namespace calvex::test
{
namespace
{

struct Bench {
    uint16_t fpga;
    uint8_t index;
    uint8_t trigger;
};

class SonyCmosStart;
// Opens the model, arms a failure of the failAt-th request from then on (0: none), and starts.
using Runner = std::function<int32_t(SonyCmosStart &, const Bench &, uint32_t failAt)>;
// Opens the model at index from, arms a failure of the failAt-th request (0: none), switches.
using Still = std::function<int32_t(SonyCmosStart &, uint8_t from, uint8_t to, uint32_t failAt)>;

class SonyCmosStart : public SensorFixture
{
public:
    template <class T> T &model(ModelFactory f, const Bench &s)
    {
        T &m = open<T>(f);
        m.fpgaVersion_ = s.fpga;
        m.ResolutionIndex = s.index;
        m.triggerMode_ = s.trigger;
        return m;
    }
    bool contains(const SensorWrite &w)
    {
        for (const SensorWrite &e : writes())
            if (e == w)
                return true;
        return false;
    }
    std::vector<uint32_t> valuesOf(uint16_t reg)
    {
        std::vector<uint32_t> v;
        for (const SensorWrite &w : writes())
            if (w.kind == WriteKind::Reg && w.reg == reg)
                v.push_back(w.value);
        return v;
    }
    size_t requests() { return regs().log().size(); }
    void failAt(uint32_t n)
    {
        if (n)
            regs().failRequest(n, kUsbErrorPipe);
    }
};

template <class T> Runner start(ModelFactory f)
{
    return [f](SonyCmosStart &t, const Bench &s, uint32_t failAt) {
        T &m = t.model<T>(f, s);
        t.failAt(failAt);
        return m.InitSensorSequence(s.index);
    };
}

template <class T> Still still(ModelFactory f, uint16_t fpga = 0x600)
{
    return [f, fpga](SonyCmosStart &t, uint8_t from, uint8_t to, uint32_t failAt) {
        T &m = t.model<T>(f, {fpga, from, 0});
        t.failAt(failAt);
        const int32_t hr = m.StillCaptureSteps(to, true, false);
        EXPECT_EQ(m.ResolutionIndex, to);
        return hr;
    };
}

struct StartRow {
    const char *name;
    Runner run;
    Bench setup;
};

const std::vector<StartRow> &startRows()
{
    static const std::vector<StartRow> rows = {
        {"05", start<CSonyCmosModel05>(NewSonyCmosModel05), {0x600, 0, 0}},
        {"05 old", start<CSonyCmosModel05>(NewSonyCmosModel05), {0x1FF, 1, 0}},
        {"06", start<CSonyCmosModel06>(NewSonyCmosModel06), {0x300, 1, 0}},
        {"07", start<CSonyCmosModel07>(NewSonyCmosModel07), {0x500, 0, 0}},
        {"08", start<CSonyCmosModel08>(NewSonyCmosModel08), {0x300, 0, 0}},
        {"09", start<CSonyCmosModel09>(NewSonyCmosModel09), {0x300, 1, 0}},
        {"10", start<CSonyCmosModel10>(NewSonyCmosModel10), {0x300, 0, 0}},
        {"11", start<CSonyCmosModel11>(NewSonyCmosModel11), {0x500, 1, 0}},
        {"12", start<CSonyCmosModel12>(NewSonyCmosModel12), {0x300, 0, 0}},
        {"13", start<CSonyCmosModel13>(NewSonyCmosModel13), {0x600, 0, 0}},
        {"14", start<CSonyCmosModel14>(NewSonyCmosModel14), {0x300, 1, 0}},
        {"15 trigger", start<CSonyCmosModel15>(NewSonyCmosModel15), {0x300, 0, 1}},
        {"16", start<CSonyCmosModel16>(NewSonyCmosModel16), {0x300, 0, 0}},
        {"17", start<CSonyCmosModel17>(NewSonyCmosModel17), {0x300, 0, 0}},
        {"18", start<CSonyCmosModel18>(NewSonyCmosModel18), {0x300, 0, 0}},
        {"19", start<CSonyCmosModel19>(NewSonyCmosModel19), {0x300, 1, 0}},
        {"20 trigger", start<CSonyCmosModel20>(NewSonyCmosModel20), {0x300, 0, 2}},
        {"21", start<CSonyCmosModel21>(NewSonyCmosModel21), {0x300, 0, 0}},
        {"22", start<CSonyCmosModel22>(NewSonyCmosModel22), {0x300, 1, 0}},
        {"23 first", start<CSonyCmosModel23>(NewSonyCmosModel23), {0x4FF, 0, 0}},
        {"23 second", start<CSonyCmosModel23>(NewSonyCmosModel23), {0x500, 2, 0}},
        {"24", start<CSonyCmosModel24>(NewSonyCmosModel24), {0x500, 0, 0}},
        {"01", start<CSonyCmosModel01>(NewSonyCmosModel01), {0x500, 0, 0}},
        {"02", start<CSonyCmosModel02>(NewSonyCmosModel02), {0x300, 1, 0}},
        {"03", start<CSonyCmosModel03>(NewSonyCmosModel03), {0x300, 0, 0}},
        {"04 old", start<CSonyCmosModel04>(NewSonyCmosModel04), {0x1FF, 1, 0}},
    };
    return rows;
}

TEST_F(SonyCmosStart, AFailedExaminedStepEndsEveryStartAtOnce)
{
    for (const StartRow &row : startRows()) {
        EXPECT_EQ(row.run(*this, row.setup, 0), S_OK) << row.name;
        const size_t total = requests();
        ASSERT_GT(total, 0u) << row.name;
        size_t examined = 0;
        for (size_t k = 1; k <= total; ++k) {
            const int32_t hr = row.run(*this, row.setup, static_cast<uint32_t>(k));
            if (hr >= 0)
                continue;
            // The start ended with the failed request: nothing after it was sent.
            ++examined;
            EXPECT_EQ(requests(), k) << row.name << " failing request " << k;
            EXPECT_TRUE(regs().log().back().result < 0) << row.name << " " << k;
        }
        EXPECT_GT(examined, 0u) << row.name;
    }
}

TEST_F(SonyCmosStart, VersionIndexAndTriggerDependentSteps)
{
    // 05 at FPGA 0x600: the mode word, the fixed ISP order, 0xEE00 and 0xBE00.
    auto &m05 = model<CSonyCmosModel05>(NewSonyCmosModel05, {0x600, 1, 0});
    m05.InitSensorSequence(1);
    EXPECT_TRUE(contains(Reg(0x2000, 2)));
    EXPECT_EQ(valuesOf(0xF400).back(), 4u);
    EXPECT_EQ(valuesOf(0xF600).back(), 2u);
    EXPECT_EQ(valuesOf(0xEE00), (std::vector<uint32_t>{1}));
    EXPECT_EQ(valuesOf(0xBE00), (std::vector<uint32_t>{14}));
    // At 0x1FF none of them, and the ISP order follows the index.
    for (const uint8_t index : {0, 1}) {
        auto &old = model<CSonyCmosModel05>(NewSonyCmosModel05, {0x1FF, index, 0});
        old.InitSensorSequence(index);
        EXPECT_FALSE(contains(Reg(0x2000, 2)));
        EXPECT_TRUE(valuesOf(0xEE00).empty());
        EXPECT_TRUE(valuesOf(0xBE00).empty());
        EXPECT_EQ(valuesOf(0xF400), (std::vector<uint32_t>{index ? 2u : 4u}));
        EXPECT_EQ(valuesOf(0xF600), (std::vector<uint32_t>{index ? 4u : 2u}));
    }

    // 06: index 1 has its own sensor clocks; 2 uses those of index 0.
    struct Clocks {
        uint8_t index;
        uint16_t a, b;
    };
    for (const Clocks &c : {Clocks{0, 0x3C, 0x11}, Clocks{1, 0x80, 0x08}, Clocks{2, 0x3C, 0x11}}) {
        auto &m = model<CSonyCmosModel06>(NewSonyCmosModel06, {0x300, c.index, 0});
        m.InitSensorSequence(c.index);
        EXPECT_TRUE(contains(Reg(0x1003, static_cast<uint16_t>(0x2C00 + c.a)))) << int(c.index);
        EXPECT_TRUE(contains(Reg(0x1005, static_cast<uint16_t>(0xB900 + c.b)))) << int(c.index);
    }

    // 23: the FPGA version picks the sequence (bridge table first, or the sensor mode).
    struct Seq {
        uint16_t fpga;
        bool first;
    };
    for (const Seq &q : {Seq{0x4FF, true}, Seq{0x500, false}, Seq{0xFFF, false}, Seq{0x1000, true}}) {
        auto &m = model<CSonyCmosModel23>(NewSonyCmosModel23, {q.fpga, 0, 0});
        EXPECT_EQ(m.InitSensorSequence(0), S_OK);
        const W got = writes();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front() == Reg(0x1008, 0x4299), !q.first) << std::hex << q.fpga;
        EXPECT_EQ(got.back(), Reg(0x0A00, q.first ? 1 : 0xFFFF)) << std::hex << q.fpga;
        EXPECT_EQ(clock.sleeps.front() == 100, !q.first) << std::hex << q.fpga;
    }

    // 15 started in a trigger mode: 200 ms of continuous readout, then the release stops.
    auto &m15 = model<CSonyCmosModel15>(NewSonyCmosModel15, {0x300, 0, 1});
    EXPECT_EQ(m15.InitSensorSequence(0), S_OK);
    const W t15 = timedWrites();
    const W want = {Reg(0x0A00, 0), Reg(0x0A00, 0xFFFF), Pause(200), Reg(0x0A00, 0),
                    Reg(0x0A00, 0), Pause(10), Reg(0xEE00, 1)};
    ASSERT_GE(t15.size(), want.size());
    EXPECT_EQ(W(t15.end() - static_cast<std::ptrdiff_t>(want.size()), t15.end()), want)
        << show(t15);
    // In video mode 17 leaves continuous readout running; in a trigger mode it stays stopped.
    for (const uint8_t mode : {0, 2}) {
        auto &m17 = model<CSonyCmosModel17>(NewSonyCmosModel17, {0x300, 0, mode});
        m17.InitSensorSequence(0);
        EXPECT_EQ(contains(Reg(0x0A00, 0xFFFF)), mode == 0) << int(mode);
    }

    // 20 in a trigger mode waits for triggers after its start.
    auto &m20 = model<CSonyCmosModel20>(NewSonyCmosModel20, {0x300, 0, 2});
    m20.InitSensorSequence(0);
    EXPECT_EQ(valuesOf(0xEC00), (std::vector<uint32_t>{1}));
    // The start block stops readout, the start runs it, the trigger mode stops it again.
    EXPECT_EQ(valuesOf(0x0100), (std::vector<uint32_t>{0, 0xFFFF, 0}));
}

TEST_F(SonyCmosStart, BulkBlocksCarryOnlyTheirKnownEntries)
{
    // 20/22: of the 48-triple block only its three known triples go out (18 bytes).
    auto &m = model<CSonyCmosModel22>(NewSonyCmosModel22, {0x300, 0, 0});
    m.PixelFormat = RAW12;
    m.PrepareReadout();
    std::vector<SimRegRequest> log = regs().log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().request, 0x22);
    const std::vector<uint8_t> known = {0xBA, 0x02, 0x00, 0x04, 3,    0,    0xBA, 0x02, 0x00,
                                        0x01, 0,    0,    0xBA, 0x02, 0x00, 0x10, 0x37, 0x58};
    EXPECT_EQ(log.front().data, known);

    // 14: the mode block of the index sends its head and its last pair.
    auto &m14 = model<CSonyCmosModel14>(NewSonyCmosModel14, {0x300, 1, 0});
    m14.ApplyResolutionMode();
    EXPECT_EQ(prefix(writes(), 4), (W{Reg(0x2000, 1), RegBulk(0x1000, 0x0506),
                                      RegBulk(0x1002, 0x9814), RegBulk(0x101F, 0x0602)}));

    // A bulk block with nothing known sends no request at all: 08's start goes from the sensor
    // wake-up straight to the pixel width.
    auto &m08 = model<CSonyCmosModel08>(NewSonyCmosModel08, {0x300, 0, 0});
    m08.InitSensorSequence(0);
    EXPECT_EQ(prefix(writes(), 3), (W{Reg26(0x3014, 0), Reg26(0x3015, 3), Reg(0x0200, 0)}));
}

struct StillRow {
    const char *name;
    Still run;
};

TEST_F(SonyCmosStart, EveryStillSwitchStoresTheIndexAndAnswersItsLastStep)
{
    const StillRow rows[] = {
        {"05", still<CSonyCmosModel05>(NewSonyCmosModel05)},
        {"06", still<CSonyCmosModel06>(NewSonyCmosModel06)},
        {"07", still<CSonyCmosModel07>(NewSonyCmosModel07, 0x4FF)},
        {"08", still<CSonyCmosModel08>(NewSonyCmosModel08)},
        {"09", still<CSonyCmosModel09>(NewSonyCmosModel09)},
        {"10", still<CSonyCmosModel10>(NewSonyCmosModel10)},
        {"12", still<CSonyCmosModel12>(NewSonyCmosModel12)},
        {"13", still<CSonyCmosModel13>(NewSonyCmosModel13)},
        {"14", still<CSonyCmosModel14>(NewSonyCmosModel14)},
        {"19", still<CSonyCmosModel19>(NewSonyCmosModel19)},
        {"21", still<CSonyCmosModel21>(NewSonyCmosModel21)},
        {"20", still<CSonyCmosModel20>(NewSonyCmosModel20)},
        {"22", still<CSonyCmosModel22>(NewSonyCmosModel22)},
    };
    for (const StillRow &r : rows) {
        EXPECT_EQ(r.run(*this, 0, 1, 0), S_OK) << r.name;
        const size_t total = requests();
        ASSERT_GT(total, 0u) << r.name;
        // A failing last request is the switch's answer; a failing first one ends nothing.
        EXPECT_LT(r.run(*this, 0, 1, static_cast<uint32_t>(total)), 0) << r.name;
        EXPECT_EQ(requests(), total) << r.name;
        if (total > 1) {
            EXPECT_EQ(r.run(*this, 0, 1, 1), S_OK) << r.name;
            EXPECT_EQ(regs().log().back().result >= 0, true) << r.name;
        }
    }
    // 11 ends with a sleep: 0 whatever its writes answer.
    auto &m11 = model<CSonyCmosModel11>(NewSonyCmosModel11, {0x600, 0, 0});
    regs().failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(m11.StillCaptureSteps(1, true, false), S_OK);
    EXPECT_EQ(clock.sleeps.back(), 100u);
}

TEST_F(SonyCmosStart, StillSwitchesRescaleTheExposure)
{
    // 14: index 1 exposes for half the time of 0 and 2. The exposure block the switch sends
    // equals a direct exposure of the rescaled time in the new state.
    struct Case {
        uint8_t from, to;
        uint32_t before, after;
    };
    for (const Case &c : {Case{0, 1, 10000, 5000}, Case{1, 0, 10000, 20000}, Case{0, 2, 10000, 10000}}) {
        auto &m = model<CSonyCmosModel14>(NewSonyCmosModel14, {0x300, c.from, 0});
        m.ExpoRange[0] = c.before; // PlbGetExpoTime without a pipeline
        m.StillCaptureSteps(c.to, true, false);
        std::vector<std::vector<uint8_t>> blocks;
        for (const SimRegRequest &r : regs().log())
            if (r.request == 0xDA && r.data.size() == 24)
                blocks.push_back(r.data);
        ASSERT_EQ(blocks.size(), 1u);
        forget();
        m.SetExpoTime(c.after);
        ASSERT_EQ(regs().log().size(), 1u);
        EXPECT_EQ(regs().log().front().data, blocks.front()) << int(c.from) << "->" << int(c.to);
    }

    // 23: 9000 us from 0 to 2 applies 1000 us when entering; leaving rescales nothing.
    auto &m = model<CSonyCmosModel23>(NewSonyCmosModel23, {0x500, 0, 0});
    m.ExpoRange[0] = 9000;
    m.lineLength = 4400;
    m.StillCaptureSteps(2, true, false);
    const SonyLines f = Sony16mpFrame(false, 0x500, m.lineLength, 2, 1000);
    EXPECT_EQ(valuesOf(0x1064), (std::vector<uint32_t>{f.shs})) << show(writes());
    EXPECT_EQ(valuesOf(0x0A00), (std::vector<uint32_t>{0, 0xFFFF}));
    forget();
    m.StillCaptureSteps(0, false, false);
    EXPECT_TRUE(valuesOf(0x1064).empty());
    EXPECT_EQ(m.ResolutionIndex, 0);

    // 07: the standby switch below FPGA 0x500, the whole start from it on.
    auto &old = model<CSonyCmosModel07>(NewSonyCmosModel07, {0x4FF, 0, 0});
    old.StillCaptureSteps(1, true, false);
    EXPECT_EQ(writes().front(), Reg26(0x3002, 1));
    auto &full = model<CSonyCmosModel07>(NewSonyCmosModel07, {0x500, 0, 0});
    full.StillCaptureSteps(1, true, false);
    EXPECT_EQ(writes().front(), Reg(0x2000, 1));
}

} // namespace
} // namespace calvex::test

// Readout modes of the Sony CMOS models 05 to 13 and the sensor start of model 07, through model
// objects over a simulated camera.

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/model_factories.h"
#include "camlib/models/sony_cmos_models.h"
#include "tests/camlib/models/sony_cmos_fixture.h"

namespace calvex::test
{
namespace
{

// Counts exact matches, so a write of another value to the same register isn't included. The cast
// turns the signed result of std::count into the unsigned type the checks compare with.
size_t countOf(const W &w, const SensorWrite &x)
{
    return static_cast<size_t>(std::count(w.begin(), w.end(), x));
}

// Opens its models through the base fixture directly and sets ResolutionIndex itself. From the
// shared header it uses only the free helpers and the W alias.
class SonyCmosModes : public SensorFixture
{
};

TEST_F(SonyCmosModes, SharedModeWordOnlyOnTheMiddleFpgaVersions)
{
    struct Case {
        uint16_t fpga;
        bool modeWord;
    };
    // The versions sit on both sides of the range: 0x0500 and 0x0FFF get the mode word, 0x0400 and
    // 0x1000 do not.
    for (const Case c : {Case{0x0400, false}, Case{0x0500, true}, Case{0x0FFF, true},
                         Case{0x1000, false}}) {
        for (const uint8_t r : {0, 1}) {
            auto &m = open<CSonyCmosModel10>(NewSonyCmosModel10);
            m.fpgaVersion_ = c.fpga;
            m.ResolutionIndex = r;
            m.ApplyResolutionMode();
            W want;
            if (c.modeWord)
                want.push_back(Reg(0x2000, r));
            // These two writes come for every FPGA version, so the mode word only shifts them by
            // one place. That is why the expected list is built up step by step and compared as a
            // prefix.
            want.push_back(Reg(0x1002, r == 0 ? 0x0D00 : 0x0D11));
            want.push_back(Reg(0x1005, r == 0 ? 3 : 0));
            EXPECT_EQ(prefix(writes(), want.size()), want) << std::hex << c.fpga << " r " << int(r);
            // Then the full-frame window of the resolution.
            EXPECT_EQ(countOf(writes(), Reg(0xA400, r == 0 ? 2160 : m.Model->res[1].height)), 1u)
                << show(writes());
        }
    }
    // Past the second resolution only the window is programmed.
    auto &m = open<CSonyCmosModel12>(NewSonyCmosModel12);
    // 0x600 lies inside the range that gets the mode word, so the missing mode writes are due to
    // the resolution index and not to the version.
    m.fpgaVersion_ = 0x600;
    m.ResolutionIndex = 2;
    m.ApplyResolutionMode();
    EXPECT_EQ(countOf(writes(), Reg(0x1005, 0)) + countOf(writes(), Reg(0x1005, 3)), 0u);
}

TEST_F(SonyCmosModes, Model05ModeWordBeforeAfterOrNever)
{
    struct Case {
        uint16_t fpga;
        int at; // -1 never, 0 first, 1 last
    };
    // One version step, from 0x0500 to 0x0501, moves the mode word from the front of the sequence
    // to its end, and at 0x1000 it is gone. The count below makes sure it isn't sent at both ends.
    for (const Case c : {Case{0x0500, 0}, Case{0x0501, 1}, Case{0x1000, -1}}) {
        auto &m = open<CSonyCmosModel05>(NewSonyCmosModel05);
        m.fpgaVersion_ = c.fpga;
        m.ResolutionIndex = 1;
        EXPECT_GE(m.ApplyResolutionMode(), 0);
        const W got = writes();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(countOf(got, Reg(0x2000, 1)), c.at < 0 ? 0u : 1u) << std::hex << c.fpga;
        if (c.at == 0) {
            EXPECT_EQ(got.front(), Reg(0x2000, 1));
        } else if (c.at == 1) {
            EXPECT_EQ(got.back(), Reg(0x2000, 1));
        }
        // The sensor mode table with its leading pause.
        EXPECT_NE(std::find(got.begin(), got.end(), Reg26(0x300E, 0x23)), got.end());
    }
}

TEST_F(SonyCmosModes, Model13CropByFpgaVersionAndTableSizes)
{
    for (const uint16_t fpga : {0x0203, 0x0204}) {
        auto &m = open<CSonyCmosModel13>(NewSonyCmosModel13);
        m.fpgaVersion_ = fpga;
        m.ResolutionIndex = 1;
        m.ApplyResolutionMode();
        // 0x0204 is the first version with the new crop. All three values change together, while
        // the two writes that follow them are the same for both versions.
        const W want = fpga == 0x0204
                           ? W{Reg(0xA200, 0x02AC), Reg(0xA600, 0x10), Reg(0xA800, 0x0F)}
                           : W{Reg(0xA200, 0x01C8), Reg(0xA600, 0x0B), Reg(0xA800, 0x10)};
        const W got = writes();
        ASSERT_GE(got.size(), 10u);
        EXPECT_EQ(W(got.begin() + 5, got.begin() + 8), want) << show(got);
        EXPECT_EQ(W(got.begin() + 8, got.begin() + 10), (W{Reg(0xA400, 0x0720), Reg(0x2000, 1)}));
    }

    // 07: 43 sensor pairs at full resolution, 45 binned, before the window.
    for (const uint8_t r : {0, 1}) {
        auto &m = open<CSonyCmosModel07>(NewSonyCmosModel07);
        m.ResolutionIndex = r;
        m.ApplyResolutionMode();
        const W got = writes();
        // The first and last sensor pairs are checked by position, so an added or lost pair moves
        // the window write away from index n and fails the test.
        const size_t n = r == 0 ? 43 : 45;
        ASSERT_GT(got.size(), n);
        EXPECT_EQ(got[0], r == 0 ? Reg26(0x3018, 4) : Reg26(0x3018, 1));
        EXPECT_EQ(got[n - 1], r == 0 ? Reg26(0x30A5, 0) : Reg26(0x30A5, 0x33));
        EXPECT_EQ(got[n].reg, r == 0 ? 0x302C : 0xA200) << "the window follows: " << show(got);
    }
    // 08/09: 28- and 24-byte sensor blocks after the mode word.
    for (const uint8_t r : {0, 1}) {
        auto &m = open<CSonyCmosModel09>(NewSonyCmosModel09);
        m.ResolutionIndex = r;
        m.ApplyResolutionMode();
        EXPECT_EQ(writes().front(), Reg(0x2000, r));
        std::vector<size_t> sizes;
        for (const SimRegRequest &q : regs().log())
            if (q.request == 0xDB)
                sizes.push_back(q.data.size());
        ASSERT_FALSE(sizes.empty());
        // Only the first 0xDB request is measured, since others may follow it in the log.
        EXPECT_EQ(sizes.front(), r == 0 ? 28u : 24u);
    }
}

TEST_F(SonyCmosModes, PagedSensorTableYieldsSkipsAndStops)
{
    auto &m = open<CSonyCmosModel11>(NewSonyCmosModel11);
    // The table is read as pairs, and the size passed counts single words, so 10 means five pairs.
    // 0xFFFF in the register place is a pause: with 0 it yields, which shows up only in
    // clock.sleeps, and with 5 it also appears in the timed list.
    const uint16_t t[] = {0x0012, 0x34, 0xFFFF, 0, 0x0056, 0x78, 0xFFFF, 5, 0x0001, 2};
    EXPECT_EQ(m.WriteSensorReg8Table(t, 0), S_OK);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(m.WriteSensorReg8Table(t, 10), S_OK);
    EXPECT_EQ(timed(), (W{Page(0, 0x12, 0x34), Page(0, 0x56, 0x78), Pause(5), Page(0, 0x01, 2)}));
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{0, 5}));
    forget();
    regs().failRequest(2, kUsbErrorPipe);
    EXPECT_LT(m.WriteSensorReg8Table(t, 10), 0);
    // The failing second write is logged and the loop ends there, so neither the pause nor the
    // last pair is reached.
    EXPECT_EQ(writes().size(), 2u);
}

TEST_F(SonyCmosModes, Model07StartOnBothFpgaBranches)
{
    // 0x4FF and 0x500 are the neighbours at the branch. Below it the mode word is written once as
    // 0 before the sensor settings, from 0x500 on it goes to 1 and back to 0 around a pause.
    for (const uint16_t fpga : {0x4FF, 0x500}) {
        auto &m = open<CSonyCmosModel07>(NewSonyCmosModel07);
        m.fpgaVersion_ = fpga;
        EXPECT_EQ(m.PrepareReadout(), S_OK);
        const W got = timed();
        ASSERT_FALSE(clock.sleeps.empty());
        EXPECT_EQ(clock.sleeps.front(), 100u);
        const W head = fpga < 0x500 ? W{Reg(0x2000, 0), Pause(10), Reg26(0x300C, 0x5B)}
                                    : W{Reg(0x2000, 1), Pause(10), Reg(0x2000, 0)};
        EXPECT_EQ(prefix(got, head.size()), head) << show(got);
        const W w = writes();
        // Each of these writes must appear exactly once on either branch, which would catch a
        // settings table sent twice or left out.
        EXPECT_EQ(countOf(w, Reg26(0x304C, 0x14)), 1u);
        EXPECT_EQ(countOf(w, Reg26(0x3E04, 0x0E)), 1u);
        EXPECT_EQ(countOf(w, Reg(0xEE00, 1)), 1u);
        EXPECT_EQ(countOf(w, Reg26(0x3000, 0)), 1u);
        // The 75 settings end before the output table starts.
        const auto last = std::find(w.begin(), w.end(), Reg26(0x3E04, 0x0E));
        ASSERT_NE(last, w.end());
        EXPECT_EQ(*(last + 1), Reg26(0x3280, 0));
    }
    // Below 0x500 a failing mode-word write ends the start with its result.
    auto &m = open<CSonyCmosModel07>(NewSonyCmosModel07);
    m.fpgaVersion_ = 0x400;
    regs().failRequest(1, kUsbErrorPipe);
    EXPECT_LT(m.PrepareReadout(), 0);
    // The single logged write is the failing one, so no sensor setting was sent after it.
    EXPECT_EQ(writes().size(), 1u);
}

TEST_F(SonyCmosModes, ReadoutRestartWithAndWithoutThePause)
{
    auto &m12 = open<CSonyCmosModel12>(NewSonyCmosModel12);
    // The restart still returns S_OK and writes the new count, because only the stop was made to
    // fail.
    regs().failRequest(1, kUsbErrorPipe); // the stop write is not checked
    EXPECT_EQ(m12.RestartReadout(0xFFFF), S_OK);
    EXPECT_EQ(timed(), (W{Reg(0x0A00, 0), Pause(10), Reg(0x0A00, 0xFFFF)}));
    auto &m05 = open<CSonyCmosModel05>(NewSonyCmosModel05);
    EXPECT_EQ(m05.RestartReadoutNoWait(0xFFFF), S_OK);
    EXPECT_EQ(timed(), (W{Reg(0x0A00, 0), Reg(0x0A00, 0xFFFF)}));
}

} // namespace
} // namespace calvex::test

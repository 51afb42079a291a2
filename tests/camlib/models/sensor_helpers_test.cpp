// The shared identification wait of the sensor start sequences.

#include "camlib/models/sensor_helpers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "tests/camlib/usb/usb_fixture.h"

namespace calvex::test
{
namespace
{

// Checks how WaitChipId polls for a chip id, by counting reads and measuring virtual time. Each
// test fills a ChipIdWait with lambdas that play the sensor, runs it over its own VirtualClock and
// compares the result code with the number of reads, the elapsed time, the logged line or the
// accepted value. The fixture borrows the global log flags and log sink: it saves the flags on
// construction, trace() redirects both, and the destructor gives them back.
class ChipIdWaitTest : public ::testing::Test
{
protected:
    ~ChipIdWaitTest() override
    {
        // The sink is a member and is destroyed right after this body, so the logger has to let go
        // of it first.
        setLogSink(nullptr, 0);
        g_privateFlags.store(saved_);
    }
    void trace()
    {
        g_privateFlags.store(kLogErrorMask);
        setLogSink(&sink, 0);
    }
    CaptureSink sink;

private:
    // Read while the fixture is constructed, before trace() can replace the flags.
    uint32_t saved_ = g_privateFlags.load();
};

// The counts follow from the order read, check of the elapsed time, sleep. The wait gives up only
// once more than limitMs has passed, so with 3000 ms and 100 ms steps the reads fall at 0, 100,
// ... 3100, which makes 32. With 50 ms steps the last one is at 3050 ms, the 62nd.
TEST_F(ChipIdWaitTest, FormsOfTheWait)
{
    struct Case {
        const char *what;
        ChipIdWait wait;
        std::vector<int32_t> readResults; // per read; the last repeats
        std::vector<uint32_t> values;     // per read; the last repeats
        uint32_t acceptValue;
        int32_t result;
        uint32_t reads;
        std::string line;
    };
    auto make = [](bool wide, uint32_t limit, uint32_t initial, uint32_t interval, bool before,
                   uint32_t preset, bool once) {
        ChipIdWait w;
        w.wide = wide;
        w.limitMs = limit;
        w.initialWaitMs = initial;
        w.intervalMs = interval;
        // With the interval ahead of the read, the first read falls at 100 ms and the last at 2100
        // ms, so a 2000 ms limit gives 21 reads instead of 22.
        w.waitBeforeRead = before;
        w.preset = preset;
        // Decides what a failing read leaves in the timeout line. Renewed for each read, the
        // preset itself shows, as 0xffff in the second case; set once, the 0x0457 of the first
        // read outlives the later failures.
        w.presetOnce = once;
        return w;
    };
    std::vector<Case> cases = {
        {"32-bit CCD form",
         make(true, 3000, 0, 100, false, 0, false),
         {0},
         {0x12345678},
         0x9928,
         E_GEN_FAILURE,
         32,
         "InitSensor: chipid timeout, chipid = 0x12345678"},
        {"16-bit with preset 0xFFFF",
         make(false, 3000, 0, 50, false, 0xFFFF, false),
         {static_cast<int32_t>(E_FAIL)},
         {0},
         0x0050,
         E_GEN_FAILURE,
         62,
         "InitSensor: chipid timeout, chipid = 0xffff"},
        {"2000 ms, poll before the read",
         make(false, 2000, 0, 100, true, 0, false),
         {0},
         {0x0001},
         0x0457,
         E_GEN_FAILURE,
         21,
         "InitSensor: chipid timeout, chipid = 0x0001"},
        {"initial wait, accepted on the third read",
         make(false, 2000, 300, 100, false, 0, false),
         {0},
         {1, 2, 0x0457},
         0x0457,
         0,
         3,
         ""},
        {"preset once keeps the last good value",
         make(false, 2000, 0, 100, false, 0, true),
         {0, static_cast<int32_t>(E_FAIL)},
         {0x0457, 0},
         0x0458,
         E_GEN_FAILURE,
         22,
         "InitSensor: chipid timeout, chipid = 0x0457"},
    };
    for (Case &c : cases) {
        VirtualClock clock(1000, true);
        trace();
        sink.lines.clear();
        uint32_t reads = 0;
        c.wait.read = [&](uint32_t *value) {
            const size_t i = std::min<size_t>(reads, c.values.size() - 1);
            const size_t j = std::min<size_t>(reads, c.readResults.size() - 1);
            ++reads;
            // A failing read leaves *value untouched, so the logged id comes from the preset or an
            // earlier read.
            if (c.readResults[j] < 0)
                return c.readResults[j];
            *value = c.values[i];
            return S_OK;
        };
        const uint32_t accept = c.acceptValue;
        c.wait.accept = [accept](uint32_t v) { return v == accept; };
        EXPECT_EQ(WaitChipId(clock, c.wait), c.result) << c.what;
        EXPECT_EQ(reads, c.reads) << c.what;
        // An empty line marks the accepted case, where no timeout text is looked for.
        if (!c.line.empty()) {
            EXPECT_TRUE(sink.has(c.line)) << c.what;
        }
    }
}

// The request's own error code comes back and nothing is read, although accept would take the
// first value.
TEST_F(ChipIdWaitTest, FailingRequestWriteEndsTheWait)
{
    VirtualClock clock(1000, true);
    ChipIdWait w;
    int reads = 0;
    w.request = [] { return static_cast<int32_t>(E_ACCESSDENIED); };
    w.read = [&](uint32_t *) {
        ++reads;
        return S_OK;
    };
    w.accept = [](uint32_t) { return true; };
    EXPECT_EQ(WaitChipId(clock, w), E_ACCESSDENIED);
    EXPECT_EQ(reads, 0);
}

TEST_F(ChipIdWaitTest, ElapsedTimeIsRightAcrossAWrapOfTheMillisecondCount)
{
    // Starts 500 ms before the 32-bit millisecond count wraps.
    VirtualClock clock(0xFFFFFFFFull - 499, true);
    ChipIdWait w;
    w.limitMs = 2000;
    w.intervalMs = 100;
    uint32_t reads = 0;
    w.read = [&](uint32_t *value) {
        ++reads;
        *value = 0;
        return S_OK;
    };
    w.accept = [](uint32_t) { return false; };
    // Taken in 64 bits, so the difference below does not wrap along with the count under test.
    const uint64_t start = clock.monotonicMs();
    EXPECT_EQ(WaitChipId(clock, w), E_GEN_FAILURE);
    EXPECT_EQ(clock.monotonicMs() - start, 2100u);
    EXPECT_EQ(reads, 22u);
}

} // namespace
} // namespace calvex::test

namespace calvex::test
{
namespace
{

TEST_F(ChipIdWaitTest, LimitFromAfterASlowRequestAndTheAcceptedValue)
{
    // The request write itself takes 500 ms: counted from before it, the wait gives up 500 ms
    // sooner than counted from after it.
    for (bool after : {false, true}) {
        VirtualClock clock(1000, true);
        ChipIdWait w;
        w.wide = true;
        w.limitMs = 3000;
        w.intervalMs = 30;
        w.startAfterRequest = after;
        w.request = [&] {
            clock.SleepMs(500);
            return S_OK;
        };
        uint32_t reads = 0;
        w.read = [&](uint32_t *value) {
            ++reads;
            *value = 0x99280825;
            return S_OK;
        };
        w.accept = [](uint32_t) { return false; };
        const uint64_t start = clock.monotonicMs();
        EXPECT_EQ(WaitChipId(clock, w), E_GEN_FAILURE);
        // Reads start at 500 ms in both rounds and follow every 30 ms. Counted from before the
        // request, the first elapsed time above 3000 is 500 + 84 * 30 = 3020; counted from after
        // it, it is 101 * 30 = 3030, on top of the 500 ms of the request.
        EXPECT_EQ(clock.monotonicMs() - start, after ? 500u + 3030u : 3020u) << after;
    }

    VirtualClock clock(1000, true);
    ChipIdWait w;
    uint32_t reads = 0;
    w.read = [&](uint32_t *value) {
        *value = ++reads == 1 ? 0x99280825 : 0x99281825;
        return S_OK;
    };
    // Accepts only 0x99281825: bit 0x1000 is masked out of the comparison, and the second
    // condition rejects the id without it. The first read is therefore refused and the second
    // taken.
    w.accept = [](uint32_t v) { return (v & ~0x1000u) == 0x99280825 && v != 0x99280825; };
    uint32_t accepted = 0;
    EXPECT_EQ(WaitChipId(clock, w, &accepted), S_OK);
    EXPECT_EQ(accepted, 0x99281825u);
}

} // namespace
} // namespace calvex::test

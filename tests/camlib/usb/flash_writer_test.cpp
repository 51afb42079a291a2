/*
 * Exercises FlashWriter against a flash model that logs its operations as 'W', 'R' and 'E' and can
 * be told to misbehave. The tests go from a single block, with its padding, verification and
 * retries, to erasing a region and then to whole programming runs with progress reports. Time
 * limits are measured on a virtual clock shared by the fixture, so a wait of a minute is checked
 * by the difference of two readings.
 */
#include "camlib/usb/flash_writer.h"

#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_flash.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{
namespace
{

std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + 1);
    return v;
}

// Collects the percentages handed to the progress callback. The callback is a plain function, so
// the object travels as the context pointer.
struct Reports {
    std::vector<int> values;
    static void record(int percent, void *ctx)
    {
        static_cast<Reports *>(ctx)->values.push_back(percent);
    }
};

class FlashWriterTest : public ::testing::Test
{
protected:
    // Also switches the address unit of the shared model: addresses count 256 bytes for a USB
    // camera and single bytes for a network one. The camera made last decides, so make it right
    // before the call that uses it.
    FlashCamera camera(bool network)
    {
        flash.addressUnit = network ? 1 : 256;
        FlashCamera c;
        c.update = &update;
        c.network = network;
        c.clock = &clock;
        return c;
    }
    FlashProgress progress() { return {&value, &Reports::record, &reports}; }

    FlashModel flash;
    // Must come after flash, since members are built in order of declaration and this one takes a
    // reference to it.
    FakeUpdate update{flash};
    VirtualClock clock{1000, true};
    double value = 0;
    Reports reports;
};

TEST_F(FlashWriterTest, WriteBlockPadsAndVerifiesOnlyTheSource)
{
    const std::vector<uint8_t> src = pattern(100);
    // The model answers busy three times before it is ready, so the write has to be polled to its
    // end before the block is read back.
    flash.busyAnswers = 3;
    ASSERT_EQ(FlashWriter::WriteBlock(&update, false, 7, src.data(), 100, 0, 4096, clock), S_OK);
    ASSERT_EQ(flash.count('W'), 1);
    EXPECT_EQ(flash.ops[0].length, 4096u);
    EXPECT_EQ(flash.bytes(7, 0, 100), src);
    // 4096 - 100 = 3996 bytes behind the source are filled with FF.
    EXPECT_EQ(flash.bytes(7, 100, 3996), std::vector<uint8_t>(3996, 0xFF));
    EXPECT_EQ(flash.count('R'), 1);
}

TEST_F(FlashWriterTest, WriteBlockFailures)
{
    const std::vector<uint8_t> src = pattern(64);
    // script sets up one kind of failure on a new model. The write count separates the failures
    // that are retried from those that end the call: only data that reads back different is
    // written again.
    struct Case {
        const char *name;
        void (*script)(FlashModel &);
        HRESULT result;
        int writes;
    } cases[] = {
        {"always different: five writes then E_CRC",
         [](FlashModel &f) { f.corruptReads = true; }, E_CRC, 5},
        {"short read-back is a failure, never a stale match",
         [](FlashModel &f) { f.shortReads = true; }, E_FAIL, 1},
        {"a failing write is returned at once",
         [](FlashModel &f) { f.writeResult = E_ACCESSDENIED; }, E_ACCESSDENIED, 1},
        {"busy for ever ends in a time-out", [](FlashModel &f) { f.busyForever = true; },
         E_TIMEOUT, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlashModel model;
        c.script(model);
        FakeUpdate u(model);
        // The clock runs on from case to case, so only the time since this point counts. The busy
        // limit is 3000 ms, with up to 100 ms allowed for the last poll.
        const uint64_t start = clock.monotonicMs();
        EXPECT_EQ(FlashWriter::WriteBlock(&u, false, 0, src.data(), 64, 0, 256, clock), c.result);
        EXPECT_EQ(model.count('W'), c.writes);
        if (c.result == E_TIMEOUT) {
            const uint64_t spent = clock.monotonicMs() - start;
            EXPECT_GE(spent, 3000u);
            EXPECT_LT(spent, 3100u);
        }
    }
    EXPECT_EQ(FlashWriter::WriteBlock(&update, false, 0, src.data(), 64, 0, 63, clock),
              E_INVALIDARG);
    EXPECT_EQ(flash.count('W'), 0) << "a source longer than the block is refused untouched";
}

TEST_F(FlashWriterTest, EraseRegionSectorsAndProgress)
{
    struct Case {
        uint32_t length;
        int erases;
        HRESULT result;
    } cases[] = {{0, 1, S_OK},         {1, 1, S_OK},
                 {65536, 1, S_OK},     {65537, 2, S_OK},
                 {16u << 20, 256, S_OK}, {(16u << 20) + 1, 0, E_INVALIDARG}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        flash.ops.clear();
        value = 0;
        // The weight is progress per byte, so a full region adds 10. This also holds for 65537
        // bytes, where the second sector may count for its single byte only and not for 65536.
        EXPECT_EQ(FlashWriter::EraseRegion(camera(false), 0, c.length, progress(),
                                           c.length ? 10.0 / c.length : 0.0),
                  c.result);
        EXPECT_EQ(flash.count('E'), c.erases);
        if (c.erases > 1) {
            // A USB sector erase is addressed by sector number from 0, so 256 erases end at 255.
            EXPECT_EQ(flash.ops.back().address, uint32_t(c.erases - 1));
        }
        if (c.result == S_OK && c.length) {
            EXPECT_NEAR(value, 10.0, 1e-9);
        }
    }
    flash.ops.clear();
    ASSERT_EQ(FlashWriter::EraseRegion(camera(true), 3, 200000, progress(), 1e-4), S_OK);
    EXPECT_EQ(flash.count('E'), 1) << "a network camera erases its zone in one call";
}

TEST_F(FlashWriterTest, ProgramWritesBlocksAndReadsTheRegionBack)
{
    const std::vector<uint8_t> data = pattern(5000);
    // 5000 bytes make two blocks, 4096 and 904. At 150 / 5000 per byte the raw progress would pass
    // 100, which tests the cap on reported values.
    ASSERT_EQ(FlashWriter::Program(camera(false), false, 255, data.data(), 5000, progress(),
                                   150.0 / 5000),
              S_OK);
    std::vector<uint32_t> writes, readBytes;
    uint32_t readTotal = 0;
    for (const auto &op : flash.ops) {
        // A read counts only if it is a whole block that continues the one counted before: after
        // 4096 bytes the next address must be 4096 / 256 = 16. Shorter or out-of-order reads are
        // left out.
        if (op.kind == 'W')
            writes.push_back(op.address);
        else if (op.kind == 'R' && op.length == 4096 && op.address == (readTotal / 4096) * 16)
            readTotal += op.length;
    }
    EXPECT_EQ(writes, (std::vector<uint32_t>{0, 16}));
    EXPECT_EQ(readTotal, 8192u) << "the region pass reads two whole blocks";
    EXPECT_EQ(flash.bytes(255, 0, 5000), data);
    ASSERT_FALSE(reports.values.empty());
    EXPECT_EQ(reports.values.back(), 100) << "values above 100 are reported as 100";
    for (int v : reports.values)
        EXPECT_LE(v, 100);
    // The buffer holds only 5000 bytes, so the length has to be refused before any data is read.
    EXPECT_EQ(FlashWriter::Program(camera(false), false, 255, data.data(), (16u << 20) + 1,
                                   progress(), 0),
              E_INVALIDARG);
}

TEST_F(FlashWriterTest, ReloadFormWaitsOnlyWhenTheCameraAcceptsIt)
{
    const std::vector<uint8_t> data = pattern(2048);
    FlashCamera c = camera(true);
    int reloads = 0;
    // Refusing the reload is not an error of the programming: Program still returns S_OK and only
    // skips the wait.
    c.reload = [&] {
        ++reloads;
        return E_NOTIMPL;
    };
    uint64_t start = clock.monotonicMs();
    ASSERT_EQ(FlashWriter::Program(c, true, 255, data.data(), 2048, progress(), 0.0), S_OK);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(flash.count('R'), 0) << "no read-back in the reload form";
    EXPECT_LT(clock.monotonicMs() - start, 1000u) << "a refused reload does not wait";

    c.reload = [] { return S_OK; };
    value = 0;
    start = clock.monotonicMs();
    // The weight per byte is 0.0, so the whole progress of 1.0 comes from the 60 s wait.
    ASSERT_EQ(FlashWriter::Program(c, true, 255, data.data(), 2048, progress(), 0.0), S_OK);
    EXPECT_GE(clock.monotonicMs() - start, 60000u);
    EXPECT_NEAR(value, 1.0, 0.02) << "1/60 per second for 60 s";
}

} // namespace
} // namespace calvex::test

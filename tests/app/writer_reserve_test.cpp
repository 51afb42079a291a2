// The memory a still's writer holds back, under a real address-space limit (a child of its own
// with RLIMIT_AS lowered, as `ulimit -v` does): it is its thread's, and an allocation that fails
// on another thread leaves it whole for the writer.

#include "app/writer_reserve.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/task_limit.h"

namespace calvex::test
{
namespace
{

// A thread holds a reserve of 4 MiB while another uses up what the limit leaves: the other's
// allocation fails (it would without any reserve), and the holder's own allocation of 1 MiB,
// for which no room is left either, still gets it from its reserve. Before, the failure on the
// other thread took the reserve, and the writer's own allocation then threw inside Qt's writer.
TEST(WriterReserve, AnAllocationThatFailsOnAnotherThreadLeavesTheReserveWhole)
{
    CALVEX_RUN_IN_MEMORY_LIMITED_CHILD();
    std::mutex mutex;
    std::condition_variable cv;
    int step = 0; // 1: the reserve is held; 2: the room is used up; 3: the holder has tried
    bool reserved = false;
    bool holderGotIt = false;
    auto advance = [&](int to) {
        std::lock_guard<std::mutex> lock(mutex);
        step = to;
        cv.notify_all();
    };
    auto await = [&](int at) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return step >= at; });
    };
    std::thread holder([&] {
        WriterReserve reserve(size_t(4) << 20);
        reserved = reserve.ok();
        advance(1);
        await(2);
        try {
            std::unique_ptr<char[]> block(new char[size_t(1) << 20]);
            block[0] = 1;
            holderGotIt = true;
        } catch (const std::bad_alloc &) {
        }
        advance(3);
    });
    await(1);
    bool otherFailed = false;
    std::string skipped;
    {
        std::vector<std::unique_ptr<char[]>> blocks;
        blocks.reserve(4096);
        LittleMemory little(size_t(2) << 20);
        try {
            while (little.ok() && blocks.size() < blocks.capacity())
                blocks.emplace_back(new char[size_t(64) << 10]);
        } catch (const std::bad_alloc &) {
            otherFailed = true;
        }
        skipped = little.reason();
        advance(2);
        await(3);
    }
    holder.join();
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
    EXPECT_TRUE(reserved);
    EXPECT_TRUE(otherFailed) << "the limit left room for 256 MiB";
    EXPECT_TRUE(holderGotIt) << "another thread's failed allocation took the writer's reserve";
}

} // namespace
} // namespace calvex::test

/*
 * Drives CpuLatency through hold calls against a fake system environment, where the latency device
 * is a fake file whose opens and contents can be read back. A hold with true takes a share in one
 * request and a hold with false gives it back: the first share opens the device and the last one
 * returned closes it. The cases cover sharing, arguments that request nothing, a surplus release,
 * a failed open and eight threads at once.
 */
#include "camlib/core/cpu_latency.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fake_sys_env.h"

namespace calvex {

struct CpuLatencyTestAccess {
    // Reads fd_ without the lock, as holders does for its count, so both fit only while no other
    // thread is inside hold.
    static bool deviceOpen(const CpuLatency& c) { return c.fd_ >= 0; }
    // The same read under the object's own lock, for use while other threads hold and release.
    static bool deviceOpenNow(CpuLatency& c)
    {
        std::lock_guard<std::mutex> lock(c.mutex_);
        return c.fd_ >= 0;
    }
    static uint32_t holders(const CpuLatency& c) { return c.holders_; }
};

namespace {

constexpr char kDevice[] = "/dev/cpu_dma_latency";
constexpr uint64_t kFrameMemory = 1ull << 25;

class CpuLatencyTest : public ::testing::Test {
protected:
    void SetUp() override { env_.writeFile("dev/cpu_dma_latency", ""); }

    size_t deviceOpens() const
    {
        const std::vector<std::string> opens = env_.opens();
        return static_cast<size_t>(std::count(opens.begin(), opens.end(), kDevice));
    }

    FakeSysEnv env_;
};

TEST_F(CpuLatencyTest, FirstHolderOpensAndLastReleaseCloses)
{
    CpuLatency request(&env_);
    request.hold(true, 0, 55);
    request.hold(true, 0, 77);
    EXPECT_EQ(deviceOpens(), 1u);
    const std::string written = env_.readFile("dev/cpu_dma_latency");
    // The request is the four raw bytes of an int32_t, not text. It still holds 55 after the
    // second hold asked for 77: a later holder does not replace the value.
    ASSERT_EQ(written.size(), 4u);
    int32_t value = 0;
    memcpy(&value, written.data(), sizeof value);
    EXPECT_EQ(value, 55);

    request.hold(false, 0, 0);
    EXPECT_TRUE(CpuLatencyTestAccess::deviceOpen(request)) << "one camera still streams";
    request.hold(false, 0, 0);
    EXPECT_FALSE(CpuLatencyTestAccess::deviceOpen(request));

    // A new stream takes a new request.
    request.hold(true, 0, 0);
    EXPECT_EQ(deviceOpens(), 2u);
    EXPECT_TRUE(CpuLatencyTestAccess::deviceOpen(request));
}

TEST_F(CpuLatencyTest, FrameMemoryOrNegativeLatencyRequestsNothing)
{
    CpuLatency request(&env_);
    request.hold(true, kFrameMemory, 0);
    request.hold(true, 0, -1);
    EXPECT_EQ(deviceOpens(), 0u);
    EXPECT_EQ(CpuLatencyTestAccess::holders(request), 0u);
    // Their releases must not take away another camera's hold.
    request.hold(true, 0, 0);
    // One holder remains here. If either release were counted, 1 would drop to 0 and the device
    // would close.
    request.hold(false, kFrameMemory, 0);
    request.hold(false, 0, -1);
    EXPECT_TRUE(CpuLatencyTestAccess::deviceOpen(request));
}

TEST_F(CpuLatencyTest, UnbalancedReleaseDoesNotUnderflow)
{
    CpuLatency request(&env_);
    request.hold(false, 0, 0);
    // The count is unsigned: a decrement from 0 would wrap to 4294967295, and the next hold would
    // no longer be the first.
    EXPECT_EQ(CpuLatencyTestAccess::holders(request), 0u);
    request.hold(true, 0, 0);
    EXPECT_TRUE(CpuLatencyTestAccess::deviceOpen(request));
}

TEST_F(CpuLatencyTest, FailedOpenIsRetriedByTheNextFirstHolder)
{
    CpuLatency request(&env_);
    env_.failOpen(kDevice, EACCES);
    request.hold(true, 0, 0);
    EXPECT_FALSE(CpuLatencyTestAccess::deviceOpen(request));
    // Ends the failed holder's turn, so the next hold is a first holder again and tries the device
    // anew.
    request.hold(false, 0, 0);
    env_.failOpen(kDevice, 0);
    request.hold(true, 0, 0);
    EXPECT_TRUE(CpuLatencyTestAccess::deviceOpen(request));
}

TEST_F(CpuLatencyTest, ConcurrentHoldersLeaveItClosed)
{
    CpuLatency request(&env_);
    // A release that brings the count to 0 and closes later than a new holder looks at the
    // device would leave that holder without a request; every holder checks it has one.
    std::atomic<int> heldButClosed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&request, &heldButClosed] {
            for (int i = 0; i < 1000; ++i) {
                request.hold(true, 0, 0);
                // Between this thread's hold and its release the count is at least 1, so the
                // device has to be open whatever the other seven threads do.
                if (!CpuLatencyTestAccess::deviceOpenNow(request))
                    ++heldButClosed;
                request.hold(false, 0, 0);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(heldButClosed.load(), 0);
    EXPECT_FALSE(CpuLatencyTestAccess::deviceOpen(request));
    EXPECT_EQ(CpuLatencyTestAccess::holders(request), 0u);
}

} // namespace
} // namespace calvex

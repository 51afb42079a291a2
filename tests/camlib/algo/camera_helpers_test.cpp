// The camera object's small helpers: the colour triple, the timeout exit and thread scheduling.

#include "camlib/algo/camera_helpers.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace calvex::test
{
namespace
{

TEST(CameraHelpers, ColourTripleAndTimeout)
{
    PLPipeline pl;
    pl.Settings.Hue = -30;
    pl.Settings.Saturation = 140;
    pl.Settings.Brightness = 12;
    int32_t a[3] = {}, b[3] = {};
    GetRect3A(pl, a);
    GetRect3B(pl, b);
    for (const int32_t *v : {a, b}) {
        EXPECT_EQ(v[0], -30);
        EXPECT_EQ(v[1], 140);
        EXPECT_EQ(v[2], 12);
    }
    LogCapture log;
    // The caller's name and number both reach the log line. The code 0x8001011F has its top bit
    // set, so the returned int32_t is negative.
    EXPECT_EQ(LogTimeout("WaitImage", 250), static_cast<int32_t>(0x8001011Fu));
    EXPECT_TRUE(log.sink.contains("WaitImage: timeout, 250"));
}

int g_policy = -1;
int g_priority = -1;
int g_answer = 0;

// Replaces the real scheduling call: it keeps the policy and priority it was handed and answers
// with g_answer, so an error such as EPERM can be produced at will while the thread's own
// scheduling stays untouched.
int fakeSched(pthread_t, int policy, const struct sched_param *param)
{
    g_policy = policy;
    g_priority = param->sched_priority;
    return g_answer;
}

TEST(CameraHelpers, ThreadPrioritySplitsThePackedValueAndReportsFailures)
{
    struct Case {
        int answer;
        int32_t expected;
    };
    const Case cases[] = {{0, S_OK},
                          {EPERM, E_ACCESSDENIED},
                          {EINVAL, E_INVALIDARG},
                          {ESRCH, E_INVALIDARG},
                          {ENOMEM, E_FAIL}};
    for (const Case &c : cases) {
        LogCapture log;
        g_answer = c.answer;
        // The policy sits above bit 16 and the priority below it, so 2 * 65536 + 7 = 131079 has to
        // reach fakeSched as policy 2 and priority 7, whatever the call then answers.
        EXPECT_EQ(SetThreadPriority(pthread_self(), (2u << 16) | 7u, fakeSched), c.expected);
        EXPECT_EQ(g_policy, 2);
        EXPECT_EQ(g_priority, 7);
        EXPECT_EQ(log.sink.contains("SetThreadPriority: " + std::to_string(c.answer)),
                  c.answer != 0);
    }
}

} // namespace
} // namespace calvex::test

// The start-up check of the threads the program needs, under a real task limit (a child with a
// user id of its own and RLIMIT_NPROC lowered, as `ulimit -u` does).

#include <pthread.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/start_threads.h"
#include "tests/support/task_limit.h"

namespace calvex::test
{
namespace
{

void *returnAtOnce(void *)
{
    return nullptr;
}

// Starts count threads at the same time right away and joins them: 0, or the errno of the
// first refusal.
int startAtOnce(int count)
{
    std::vector<pthread_t> threads;
    int refused = 0;
    for (int i = 0; i < count && refused == 0; ++i) {
        pthread_t t;
        refused = ::pthread_create(&t, nullptr, &returnAtOnce, nullptr);
        if (refused == 0)
            threads.push_back(t);
    }
    for (pthread_t t : threads)
        ::pthread_join(t, nullptr);
    return refused;
}

TEST(StartThreads, TheLineNamesTheProgramAndTheSystemsCause)
{
    EXPECT_EQ("vortelis cannot start: the system gives it no more threads (Resource temporarily "
              "unavailable)",
              noThreadsLine(EAGAIN));
}

// Under a limit that leaves `allowed` further tasks: the check is refused with the system's
// cause while fewer than the threads Qt needs at once are left, and it tells that on stderr;
// when it passes, the threads it started are counted no longer, so that Qt's own find the room
// it found.
TEST(StartThreads, TheCheckIsRefusedUnderATaskLimitAndLeavesTheRoomItFound)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    const struct {
        unsigned allowed;
        int refused;
    } cases[] = {{0, EAGAIN}, {1, EAGAIN}, {2, 0}, {3, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.allowed);
        {
            CALVEX_NO_NEW_TASKS(none);
        }
        CALVEX_FEW_NEW_TASKS(few, c.allowed);
        EXPECT_EQ(c.refused, startThreads(kThreadsAtStart));
        if (c.refused == 0) {
            testing::internal::CaptureStderr();
            EXPECT_TRUE(threadsCanStart());
            EXPECT_EQ("", testing::internal::GetCapturedStderr());
            EXPECT_EQ(0, startAtOnce(kThreadsAtStart)) << "the check's threads still count";
        } else {
            testing::internal::CaptureStderr();
            EXPECT_FALSE(threadsCanStart());
            EXPECT_EQ(noThreadsLine(c.refused) + "\n", testing::internal::GetCapturedStderr());
        }
    }
}

} // namespace
} // namespace calvex::test

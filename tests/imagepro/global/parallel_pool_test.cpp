#include "imagepro/global/parallel_pool.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/support/task_limit.h"

namespace
{

// Counts, per task, how often it ran and on which thread number.
struct Tally {
    explicit Tally(int tasks) : runs(size_t(tasks)) {}
    std::vector<std::atomic<int>> runs;
    std::atomic<int> onWorkers{0};
    ParallelPool *pool = nullptr;

    static void body(int start, int end, void *data)
    {
        auto *t = static_cast<Tally *>(data);
        for (int i = start; i < end; ++i)
            ++t->runs[size_t(i)];
        if (t->pool && t->pool->getThreadNum() != 0)
            ++t->onWorkers;
        // Long enough for a woken worker to take a part.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    bool eachOnce() const
    {
        for (const std::atomic<int> &r : runs)
            if (r != 1)
                return false;
        return true;
    }
};

// A start that lets `allowed` threads start and refuses the rest with EAGAIN.
ParallelPool::StartFn startingOnly(int allowed, std::atomic<int> &tries)
{
    return [allowed, &tries](pthread_t *t, void *(*entry)(void *), void *arg) {
        if (tries++ >= allowed)
            return EAGAIN;
        return pthread_create(t, nullptr, entry, arg);
    };
}

TEST(ParallelPool, KeepsTheWorkersItGotAndRunsEveryTaskOnce)
{
    struct Case {
        int wanted;
        int allowed;
    };
    for (const Case c : {Case{4, 4}, Case{4, 2}, Case{4, 0}, Case{0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.wanted << " wanted, " << c.allowed << " allowed");
        std::atomic<int> tries{0};
        ParallelPool pool(c.wanted, startingOnly(c.allowed, tries));
        EXPECT_EQ(pool.started(), 0) << "nothing starts before the first loop";
        Tally tally(64);
        tally.pool = &pool;
        pool.parallel_for(64, &Tally::body, &tally);
        EXPECT_TRUE(tally.eachOnce());
        const int got = std::min(c.wanted, c.allowed);
        EXPECT_EQ(pool.started(), got);
        EXPECT_EQ(pool.startError(), got < c.wanted ? EAGAIN : 0);
        EXPECT_EQ(pool.getNumThreads(), got + 1);
        // A refused start is not tried again at every loop.
        Tally again(64);
        pool.parallel_for(64, &Tally::body, &again);
        EXPECT_TRUE(again.eachOnce());
        EXPECT_EQ(tries.load(), std::min(c.wanted, c.allowed + 1));
        if (got == 0) {
            EXPECT_EQ(tally.onWorkers.load(), 0);
        }
    }
}

TEST(ParallelPool, WorkersTakePartAndTheNumberOfThreadsCanBeLowered)
{
    ParallelPool pool(3);
    EXPECT_EQ(pool.getNumThreads(), 4) << "the workers to come count before the first loop";
    Tally tally(200);
    tally.pool = &pool;
    pool.parallel_for(200, &Tally::body, &tally);
    EXPECT_TRUE(tally.eachOnce());
    EXPECT_EQ(pool.started(), 3);
    EXPECT_GT(tally.onWorkers.load(), 0);

    EXPECT_EQ(pool.setNumThreads(1), 4);
    EXPECT_EQ(pool.getNumThreads(), 1);
    Tally serial(50);
    serial.pool = &pool;
    pool.parallel_for(50, &Tally::body, &serial);
    EXPECT_TRUE(serial.eachOnce());
    EXPECT_EQ(serial.onWorkers.load(), 0);
    pool.setNumThreads(-1);
    EXPECT_EQ(pool.getNumThreads(), 4);
}

// The number of threads is set and answered as OpenCV documents its own: 0 makes the loops
// serial, so one thread is answered; a negative number is the default, every thread; a
// positive one is an upper bound. More than the pool has answers the threads it runs on. Each
// answer bounds the thread numbers a loop runs on, and each setting returns the answer before.
TEST(ParallelPool, TheNumberOfThreadsIsSetAndAnsweredAsOpenCvDocumentsIt)
{
    struct Case {
        int set;
        int answered;
    };
    ParallelPool pool(3);
    Tally first(20);
    pool.parallel_for(20, &Tally::body, &first);
    ASSERT_EQ(pool.started(), 3);
    int before = 4;
    for (const Case c : {Case{0, 1}, Case{-1, 4}, Case{1, 1}, Case{2, 2}, Case{0, 1}, Case{-7, 4},
                         Case{9, 4}, Case{4, 4}, Case{3, 3}}) {
        SCOPED_TRACE(testing::Message() << "set " << c.set);
        EXPECT_EQ(pool.setNumThreads(c.set), before);
        EXPECT_EQ(pool.getNumThreads(), c.answered);
        before = c.answered;
        struct Seen {
            ParallelPool *pool;
            std::atomic<int> highest{0};
            std::atomic<int> tasks{0};
        } seen{&pool};
        pool.parallel_for(
            40,
            [](int start, int end, void *data) {
                auto *s = static_cast<Seen *>(data);
                const int n = s->pool->getThreadNum();
                for (int h = s->highest; n > h && !s->highest.compare_exchange_weak(h, n);) {
                }
                s->tasks += end - start;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            },
            &seen);
        EXPECT_EQ(seen.tasks.load(), 40);
        EXPECT_LT(seen.highest.load(), c.answered) << "a loop ran on more threads than answered";
    }
}

// The installed pool answers OpenCV's own calls the same way.
TEST(ParallelPoolInstalled, OpenCvAnswersOneThreadAfterItsLoopsAreMadeSerial)
{
    ParallelPool *pool = ParallelPool::install();
    ASSERT_NE(pool, nullptr);
    const int all = cv::getNumberOfCPUs();
    cv::setNumThreads(0);
    EXPECT_EQ(cv::getNumThreads(), 1);
    cv::setNumThreads(1);
    EXPECT_EQ(cv::getNumThreads(), 1);
    cv::setNumThreads(-1);
    EXPECT_EQ(cv::getNumThreads(), all) << "the default is a thread per processor";
    cv::setNumThreads(0);
    EXPECT_EQ(pool->getNumThreads(), 1);
    cv::setNumThreads(-1);
    EXPECT_EQ(pool->getNumThreads(), all);
}

TEST(ParallelPool, AFailingTaskReachesTheCallerAndThePoolGoesOn)
{
    ParallelPool pool(3);
    auto failing = [](int start, int, void *) {
        if (start == 7)
            throw std::runtime_error("task 7");
    };
    try {
        pool.parallel_for(40, failing, nullptr);
        ADD_FAILURE() << "the failure of task 7 was lost";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "task 7");
    }
    Tally tally(40);
    pool.parallel_for(40, &Tally::body, &tally);
    EXPECT_TRUE(tally.eachOnce());
}

TEST(ParallelPool, LoopsFromTwoThreadsAndFromInsideALoopAllRun)
{
    ParallelPool pool(3);
    struct Nested {
        ParallelPool *pool;
        Tally inner{16};
        std::atomic<int> outer{0};
    } nested{&pool};
    auto outerBody = [](int start, int end, void *data) {
        auto *n = static_cast<Nested *>(data);
        for (int i = start; i < end; ++i)
            ++n->outer;
        if (start == 0)
            n->pool->parallel_for(16, &Tally::body, &n->inner);
    };
    Tally other(100);
    std::thread second([&] {
        for (int round = 0; round < 20; ++round) {
            Tally t(10);
            pool.parallel_for(10, &Tally::body, &t);
            if (!t.eachOnce())
                ++other.runs[0];
        }
    });
    for (int round = 0; round < 20; ++round) {
        nested.outer = 0;
        for (std::atomic<int> &r : nested.inner.runs)
            r = 0;
        pool.parallel_for(8, outerBody, &nested);
        EXPECT_EQ(nested.outer.load(), 8);
        EXPECT_TRUE(nested.inner.eachOnce());
    }
    second.join();
    EXPECT_EQ(other.runs[0].load(), 0) << "a loop of the second thread lost or doubled a task";
}

// OpenCV's own loops go through the installed pool: with no thread to be had, a large pyramid
// step (a parallel loop) still completes, on the calling thread, with the result of a serial
// run; the pool says why it has no worker.
TEST(ParallelPoolInstalled, OpenCvLoopsCompleteWhenNoThreadCanBeStarted)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    ParallelPool *pool = ParallelPool::install();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(ParallelPool::install(), pool);
    cv::Mat image(1534, 2048, CV_8UC3);
    cv::randu(image, 0, 255);
    cv::Mat down, gray;
    {
        CALVEX_NO_NEW_TASKS(noTasks);
        cv::pyrDown(image, down);
        cv::cvtColor(down, gray, cv::COLOR_RGB2GRAY);
    }
    EXPECT_EQ(pool->started(), 0);
    if (cv::getNumberOfCPUs() > 1) {
        EXPECT_EQ(pool->startError(), EAGAIN);
    }
    cv::Mat expectedDown, expectedGray;
    cv::setNumThreads(1);
    cv::pyrDown(image, expectedDown);
    cv::cvtColor(expectedDown, expectedGray, cv::COLOR_RGB2GRAY);
    EXPECT_EQ(cv::norm(down, expectedDown, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(gray, expectedGray, cv::NORM_INF), 0.0);
}

// Where threads can be had, OpenCV's loops start the pool's workers and run on them.
TEST(ParallelPoolInstalled, OpenCvLoopsRunOnTheWorkers)
{
    ParallelPool *pool = ParallelPool::install();
    if (cv::getNumberOfCPUs() < 2)
        GTEST_SKIP() << "one processor: the pool has no worker to start";
    cv::Mat image(1534, 2048, CV_8UC3, cv::Scalar(10, 20, 30)), down;
    cv::pyrDown(image, down);
    EXPECT_EQ(pool->started(), cv::getNumberOfCPUs() - 1);
    EXPECT_EQ(pool->startError(), 0);
}

} // namespace

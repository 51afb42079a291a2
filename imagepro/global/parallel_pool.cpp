/*
 * Spreads the tasks of one loop over sleeping worker threads and the calling thread. parallel_for
 * puts a Loop on its stack, publishes it under mutex_ with a new generation and wakes the workers;
 * caller and workers then draw task numbers from one atomic counter in runTasks. The caller
 * withdraws the loop and waits until no worker is inside before it returns or rethrows the first
 * exception.
 */
#include "imagepro/global/parallel_pool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <opencv2/core/utility.hpp>

namespace
{

// The worker number of this thread in its pool; 0 on every other thread.
thread_local int t_workerIndex = 0;

int startWithStack(pthread_t *thread, void *(*entry)(void *), void *arg)
{
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0)
        return rc;
    rc = pthread_attr_setstacksize(&attr, ParallelPool::kStackBytes);
    if (rc == 0)
        rc = pthread_create(thread, &attr, entry, arg);
    pthread_attr_destroy(&attr);
    return rc;
}

} // namespace

struct ParallelPool::Loop {
    int tasks;
    FN_parallel_for_body_cb_t body;
    void *data;
    int workers; // worker numbers 1..workers take part
    std::atomic<int> next{0};
    std::mutex errorMutex;
    std::exception_ptr error;
};

ParallelPool::ParallelPool(int workers, StartFn start)
    : wanted_(std::max(0, workers)), start_(start ? std::move(start) : StartFn(&startWithStack))
{
}

ParallelPool::~ParallelPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under mutex_, so a worker cannot miss it between testing its condition and going to
        // sleep.
        stop_ = true;
    }
    wake_.notify_all();
    for (pthread_t t : threads_)
        pthread_join(t, nullptr);
}

void ParallelPool::startWorkers()
{
    // Reserved up front so that push_back cannot fail once a thread exists, which would leave it
    // unjoined.
    threads_.reserve(size_t(wanted_));
    for (int i = 0; i < wanted_; ++i) {
        pthread_t t;
        const int rc = start_(&t, &ParallelPool::workerEntry, this);
        if (rc != 0) {
            startError_ = rc;
            std::fprintf(stderr,
                         "[ParallelPool] %d of %d worker threads started (%s): image processing "
                         "runs on fewer threads\n",
                         i, wanted_, std::strerror(rc));
            break;
        }
        threads_.push_back(t);
        ++started_;
    }
    startTried_ = true;
}

void *ParallelPool::workerEntry(void *self)
{
    auto *pool = static_cast<ParallelPool *>(self);
    // Numbers follow the order in which threads arrive here, not that of creation. They still run
    // from 1 to started_ without gaps, which the test against loop->workers relies on.
    pool->workerLoop(pool->nextIndex_++);
    return nullptr;
}

void ParallelPool::workerLoop(int index)
{
    t_workerIndex = index;
    // Starting from 0, not from the current generation, lets a worker that arrives late still join
    // the first loop, published as generation 1.
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_)
            return;
        seen = generation_;
        Loop *loop = loop_;
        // loop_ is null when the loop was withdrawn before this worker woke. The test and the
        // raising of active_ share one lock, so the caller cannot withdraw the loop between them.
        if (!loop || index > loop->workers)
            continue;
        ++active_;
        lock.unlock();
        runTasks(*loop);
        lock.lock();
        if (--active_ == 0)
            done_.notify_all();
    }
}

void ParallelPool::runTasks(Loop &loop)
{
    for (;;) {
        // With 3 tasks and two threads the counter hands out 0, 1 and 2 once each, then 3 and 4,
        // which send both threads home.
        const int i = loop.next.fetch_add(1);
        if (i >= loop.tasks)
            return;
        try {
            loop.body(i, i + 1, loop.data);
        } catch (...) {
            // The first failure is the loop's; the tasks not yet taken are not run.
            std::lock_guard<std::mutex> lock(loop.errorMutex);
            if (!loop.error)
                loop.error = std::current_exception();
            loop.next = loop.tasks;
            return;
        }
    }
}

void ParallelPool::parallel_for(int tasks, FN_parallel_for_body_cb_t body, void *data)
{
    if (tasks <= 0)
        return;
    // A loop inside a loop, or one task: on the caller.
    if (tasks == 1 || t_workerIndex != 0) {
        body(0, tasks, data);
        return;
    }
    std::call_once(startOnce_, [this] { startWorkers(); });
    const int limit = limit_;
    // The caller counts as one thread: with 7 workers started, a limit of 4 gives 3 workers, and
    // limits 0 and 1 give none.
    const int workers = std::min(started_.load(), limit < 0 ? wanted_ : limit - 1);
    std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
    if (workers <= 0 || !busy.owns_lock()) {
        body(0, tasks, data);
        return;
    }
    Loop loop{tasks, body, data, workers, {}, {}, {}};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loop_ = &loop;
        ++generation_;
    }
    wake_.notify_all();
    // The caller works too, so the loop completes even if no worker wakes in time. Exceptions from
    // the body are stored, so the withdrawal below is reached before loop leaves the stack.
    runTasks(loop);
    {
        // No worker joins a loop once it is withdrawn; those inside finish their task.
        std::unique_lock<std::mutex> lock(mutex_);
        loop_ = nullptr;
        done_.wait(lock, [this] { return active_ == 0; });
    }
    if (loop.error)
        std::rethrow_exception(loop.error);
}

int ParallelPool::getThreadNum() const
{
    return t_workerIndex;
}

int ParallelPool::getNumThreads() const
{
    // Before the first loop the workers to come count: OpenCV sizes its loops by this number,
    // and a loop sized for one thread would never reach the pool.
    const int threads = (startTried_ ? started_.load() : wanted_) + 1;
    const int limit = limit_;
    return limit < 0 ? threads : std::max(1, std::min(limit, threads));
}

int ParallelPool::setNumThreads(int n)
{
    const int before = getNumThreads();
    limit_ = std::max(-1, n);
    return before;
}

int ParallelPool::started() const
{
    return started_;
}

int ParallelPool::startError() const
{
    return startError_;
}

ParallelPool *ParallelPool::install()
{
    static ParallelPool *installed = [] {
        // 8 processors give 7 workers beside the caller; a single one gives none, and loops run on
        // their callers.
        const int cpus = std::max(1, cv::getNumberOfCPUs());
        auto pool = std::make_shared<ParallelPool>(cpus - 1);
        cv::parallel::setParallelForBackend(pool);
        // OpenCV keeps it until the process ends.
        return pool.get();
    }();
    return installed;
}

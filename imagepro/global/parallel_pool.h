#pragma once
// OpenCV's parallel loops on a pool of threads of our own.
//
// OpenCV's built-in pool starts its threads from its own threads, each new one starting the
// next: when the system refuses a thread there (a low task limit, an address-space limit), the
// failure is thrown where no caller can catch it and the process ends. This pool starts its
// workers on the thread that runs the first parallel loop, where a refused thread is seen:
// the pool keeps the workers it got and the loops run on them and on the calling thread, or
// on the calling thread alone. No loop fails and no thread is started anywhere else.
//
// Threads: parallel_for may be called from any thread; one loop at a time is spread over the
// workers, a loop that comes while another runs (or from inside a loop) runs on its caller.
// The workers sleep between loops and end with the pool.

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core/parallel/parallel_backend.hpp>

class ParallelPool : public cv::parallel::ParallelForAPI
{
public:
    // Starts one worker thread running entry(arg); returns 0 or the errno of the refusal. The
    // pool's own starts a thread with a stack of kStackBytes.
    using StartFn = std::function<int(pthread_t *thread, void *(*entry)(void *), void *arg)>;
    static constexpr size_t kStackBytes = size_t(4) << 20;

    // A pool that will start up to `workers` threads beside the caller, at its first loop.
    explicit ParallelPool(int workers, StartFn start = nullptr);
    ~ParallelPool() override;
    ParallelPool(const ParallelPool &) = delete;
    ParallelPool &operator=(const ParallelPool &) = delete;

    void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void *data) override;
    // 0 on a thread that is not a worker, else the worker's number from 1.
    int getThreadNum() const override;
    // The threads a loop runs on: the workers started, up to the set number, and the caller.
    // After setNumThreads(0) or (1) that is the caller alone: 1.
    int getNumThreads() const override;
    // 0 runs every loop on its caller, as OpenCV's setNumThreads(0) makes its loops serial;
    // n < 0 means every worker again; n > 0 at most n threads. Returns the number before.
    // Starts no thread.
    int setNumThreads(int n) override;
    const char *getName() const override { return "calvex"; }

    // Workers running (0 until the first loop), and the errno that stopped their start (0 when
    // every worker started).
    int started() const;
    int startError() const;

    // Makes a pool of one worker less than the processors this process may use OpenCV's
    // backend, once per process, and returns it; later calls return the same pool. Call it
    // before the first OpenCV loop, while no other thread runs OpenCV code.
    static ParallelPool *install();

private:
    struct Loop;
    static void *workerEntry(void *self);
    void workerLoop(int index);
    void startWorkers();
    static void runTasks(Loop &loop);

    const int wanted_;
    const StartFn start_;
    std::once_flag startOnce_;
    std::vector<pthread_t> threads_;
    std::atomic<bool> startTried_{false};
    std::atomic<int> started_{0};
    std::atomic<int> startError_{0};
    std::atomic<int> limit_{-1}; // -1: every worker; 0 and 1: the caller alone
    std::atomic<int> nextIndex_{1};

    // Only one loop is spread at a time; busy_ is held by its caller.
    std::mutex busy_;
    // Guards everything below.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    uint64_t generation_ = 0;
    Loop *loop_ = nullptr;
    int active_ = 0; // workers inside the current loop
    bool stop_ = false;
};

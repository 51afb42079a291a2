#pragma once
// Test access to the depth-of-field engine and its frame step, and a latch that holds the
// engine's worker where a test wants it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "imagepro/liveedf/edffuser.h"
#include "imagepro/liveedf/edfpro.h"
#include "imagepro/liveedf/wxprocess.h"

struct CWxProcessTestAccess {
    static void setFuser(CWxProcess &p, std::unique_ptr<CEdfFuser> f) { p.fuser_ = std::move(f); }
    // The transform of the last alignment: (dx, dy, scale).
    static cv::Vec3f lastTransform(const CWxProcess &p)
    {
        return cv::Vec3f(float(p.lastDx_), float(p.lastDy_), p.lastScale_);
    }
    static cv::Point lastShift(const CWxProcess &p) { return cv::Point(p.lastDx_, p.lastDy_); }
};

struct CEdfProTestAccess {
    // Both hooks must be set before startProcess. beforeTake runs on the worker before it
    // looks at the queue; beforeProcess at the start of processBuffer (it may throw).
    static void setBeforeTake(CEdfPro &e, std::function<void()> f) { e.beforeTake_ = std::move(f); }
    static void setBeforeProcess(CEdfPro &e, std::function<void(cv::Mat &)> f)
    {
        e.beforeProcess_ = std::move(f);
    }
    // Headers of the waiting frames, oldest first.
    static std::vector<cv::Mat> queue(CEdfPro &e)
    {
        std::lock_guard<std::mutex> lock(e.queueMutex_);
        return std::vector<cv::Mat>(e.queue_.begin(), e.queue_.end());
    }
    static bool running(const CEdfPro &e) { return e.running_; }
    static bool hasWorker(const CEdfPro &e) { return e.worker_ != nullptr; }
    // Replaces the published composite, as a run of that frame size would have left it.
    static void setResult(CEdfPro &e, cv::Mat result)
    {
        std::lock_guard<std::mutex> lock(e.resultMutex_);
        e.result_ = std::move(result);
    }
    // The frame step; read it on the worker's side only while the worker waits.
    static CWxProcess &processor(CEdfPro &e) { return *e.processor_; }
};

namespace calvex::testing
{

// A gate the worker waits at until the test opens it. Every wait counts as an arrival; a
// closed gate gives up after a generous bound so that a failing test cannot hang.
class WorkerLatch
{
public:
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrivals_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits (bounded) until the worker has arrived n times in all.
    bool waitArrivals(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrivals_ >= n; });
    }
    int arrivals()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int arrivals_ = 0;
};

} // namespace calvex::testing

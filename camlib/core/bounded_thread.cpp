/*
 * Stops a worker thread within a time limit by waiting for its Done flag before joining, so the
 * join does not wait on a body still at work.
 */
#include "camlib/core/bounded_thread.h"

#include "camlib/core/trace_log.h"

namespace calvex {

void BoundedThread::Done::set()
{
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    cv.notify_all();
}

BoundedThread::~BoundedThread()
{
    if (thread_.joinable())
        thread_.detach();
}

bool BoundedThread::stop(const char* tag, uint32_t timeoutMs, Clock& clock)
{
    if (!thread_.joinable())
        return true;
    // A thread cannot join itself, so a call from the body can only detach.
    if (thread_.get_id() == std::this_thread::get_id()) {
        logError("%s: stop called on its own thread, detached", tag);
        thread_.detach();
        return false;
    }
    bool finished;
    {
        std::unique_lock<std::mutex> lock(done_->mutex);
        // The predicate also catches a finish signalled before this wait began.
        finished = clock.waitFor(done_->cv, lock, timeoutMs, [this] { return done_->finished; });
    }
    if (!finished) {
        logError("%s: thread did not end in %u ms, detached", tag, timeoutMs);
        thread_.detach();
        return false;
    }
    // The body has returned; join only reaps the thread.
    thread_.join();
    return true;
}

} // namespace calvex

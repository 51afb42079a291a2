#pragma once
// A stand-in for the network library's _WriteVideo and _CloseVideo whose writes wait at a gate
// the test opens: a writer made as slow as a test needs, without timing. It logs the number
// stamped into the first two bytes of every frame it is given, and the stamps. It can also
// fail from the Nth write on as a failing disk does: -1 with errno set to the OS cause, and
// answer _VideoFrames with the count a test gives it.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace calvex::test
{

class GatedVideoWriter
{
public:
    static GatedVideoWriter &get()
    {
        static GatedVideoWriter g;
        return g;
    }

    // Forgets every call; the gate opens, both calls succeed.
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        inWrite_ = 0;
        numbers_.clear();
        stamps_.clear();
        closes_ = 0;
        writeResult_ = 0;
        closeResult_ = 0;
        failFrom_ = 0;
        failErrno_ = 0;
        framesToTell_ = -1;
        frameAsks_.clear();
    }
    void shut()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void failWrites(int result)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        writeResult_ = result;
    }
    // The nth write (1 = the first since reset) and every later one fail with errno := cause
    // (0 leaves errno as the caller left it).
    void failFrom(int nth, int cause)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failFrom_ = nth;
        failErrno_ = cause;
    }
    // What frames() answers from now on (-1, after reset: it cannot tell).
    void tellFrames(int n)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        framesToTell_ = n;
    }
    // Per call of frames() so far: how many closes came before it.
    std::vector<int> frameAsks() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return frameAsks_;
    }
    void failClose(int result)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closeResult_ = result;
    }
    // Waits, at most 20 s, until a write waits at the shut gate.
    bool waitForBlockedWrite()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [this] { return inWrite_ > 0; });
    }
    std::vector<int> numbers() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return numbers_;
    }
    std::vector<int64_t> stamps() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stamps_;
    }
    int closes() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return closes_;
    }

    static int write(void *, const void *frame, int64_t ms) noexcept
    {
        GatedVideoWriter &g = get();
        int result = 0, cause = 0;
        {
            std::unique_lock<std::mutex> lock(g.mutex_);
            ++g.inWrite_;
            g.cv_.notify_all();
            g.cv_.wait(lock, [&] { return g.open_; });
            --g.inWrite_;
            const auto *p = static_cast<const uint8_t *>(frame);
            g.numbers_.push_back(p[0] | p[1] << 8);
            g.stamps_.push_back(ms);
            result = g.writeResult_;
            if (g.failFrom_ > 0 && int(g.numbers_.size()) >= g.failFrom_) {
                result = -1;
                cause = g.failErrno_;
            }
        }
        // Set last, after the unlock, as the writer's own last call would leave it. A write that
        // succeeds leaves errno dirty, as a successful call may: it is no cause.
        if (cause)
            errno = cause;
        else if (result == 0)
            errno = EAGAIN;
        return result;
    }
    static int frames(void *) noexcept
    {
        GatedVideoWriter &g = get();
        std::lock_guard<std::mutex> lock(g.mutex_);
        g.frameAsks_.push_back(g.closes_);
        return g.framesToTell_;
    }
    static int close(void *) noexcept
    {
        GatedVideoWriter &g = get();
        std::lock_guard<std::mutex> lock(g.mutex_);
        ++g.closes_;
        return g.closeResult_;
    }

private:
    // Guards every member.
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = true;
    int inWrite_ = 0;
    std::vector<int> numbers_;
    std::vector<int64_t> stamps_;
    int closes_ = 0;
    int writeResult_ = 0;
    int closeResult_ = 0;
    int failFrom_ = 0;
    int failErrno_ = 0;
    int framesToTell_ = -1;
    std::vector<int> frameAsks_;
};

} // namespace calvex::test

#pragma once
// A thread whose stop can never hang the caller: stop() joins it when it ends in time and
// otherwise detaches it and logs. It also never joins itself: a stop() called from the
// thread's own body detaches. Meant for the process-wide threads that unload stops
// (camlib/core/shutdown_hooks.h).

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "camlib/core/clock.h"

namespace calvex {

class BoundedThread {
public:
    BoundedThread() = default;
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;
    // A still running thread is detached, never joined, on destruction.
    ~BoundedThread();

    // Runs fn on a new thread: 0, or an error number when no thread was started: the
    // system's when it gives no further thread (EAGAIN under a per-user task limit), ENOMEM
    // when memory ran out, ECANCELED when moving fn threw anything else. Then nothing runs,
    // and the caller fails what it was starting.
    template <class Fn> [[nodiscard]] int start(Fn fn)
    {
        try {
            auto done = std::make_shared<Done>();
            thread_ = std::thread([done, fn = std::move(fn)]() mutable {
                fn();
                done->set();
            });
            done_ = std::move(done);
        } catch (const std::system_error &e) {
            return e.code().value() ? e.code().value() : EAGAIN;
        } catch (const std::bad_alloc &) {
            return ENOMEM;
        } catch (...) {
            return ECANCELED;
        }
        return 0;
    }

    bool running() const { return thread_.joinable(); }

    // The owner has already told the body to end (flag, condition signal). Waits up to
    // timeoutMs on clock for the body to return, then joins. Returns false when the thread
    // was detached instead: it did not end in time ("<tag>: thread did not end in <n> ms,
    // detached" is logged) or stop() ran on the thread itself.
    bool stop(const char* tag, uint32_t timeoutMs, Clock& clock = systemClock());

private:
    // Shared with the thread so that a detached body can still mark itself done safely.
    struct Done {
        std::mutex mutex; // protects finished
        std::condition_variable cv;
        bool finished = false;
        void set();
    };

    std::thread thread_;
    std::shared_ptr<Done> done_;
};

} // namespace calvex

#pragma once
// One stored (function, context) pair that a registration replaces and a report reads as a
// unit, so a report running during a registration calls the old function with the old
// context or the new function with the new context, never a mix.
//
// The lock is held only while the pair is copied: a report calls the copy after the lock is
// released, so a callback may register callbacks itself.

#include <mutex>
#include <utility>

namespace calvex
{

template <typename Fn> class CallbackSlot
{
public:
    CallbackSlot() = default;
    CallbackSlot(const CallbackSlot &) = delete;
    CallbackSlot &operator=(const CallbackSlot &) = delete;

    void set(Fn fn, void *ctx)
    {
        std::lock_guard<std::mutex> lock(lock_);
        fn_ = fn;
        ctx_ = ctx;
    }
    void clear() { set(nullptr, nullptr); }
    // The current pair.
    std::pair<Fn, void *> get() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return {fn_, ctx_};
    }
    // The current pair, leaving the slot empty: a one-shot hook fires once.
    std::pair<Fn, void *> take()
    {
        std::lock_guard<std::mutex> lock(lock_);
        std::pair<Fn, void *> taken(fn_, ctx_);
        fn_ = nullptr;
        ctx_ = nullptr;
        return taken;
    }
    explicit operator bool() const { return get().first != nullptr; }

private:
    mutable std::mutex lock_; // protects fn_ and ctx_
    Fn fn_ = nullptr;
    void *ctx_ = nullptr;
};

} // namespace calvex

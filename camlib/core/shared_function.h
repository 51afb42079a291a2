#pragma once
// A function that one thread replaces while others call it. A caller copies it under the lock
// and calls the copy with no lock held, so it runs the old function or the new one whole,
// never a half-replaced one; the function may replace itself, or call back into its owner,
// while it runs. The function a replacement displaces is destroyed outside the lock too.

#include <functional>
#include <mutex>
#include <utility>

namespace calvex
{

template <typename Signature> class SharedFunction;

template <typename... Args> class SharedFunction<void(Args...)>
{
public:
    using Function = std::function<void(Args...)>;

    SharedFunction() = default;
    SharedFunction(const SharedFunction &) = delete;
    SharedFunction &operator=(const SharedFunction &) = delete;

    // Takes a function, a lambda or nullptr, as a std::function would.
    SharedFunction &operator=(Function fn)
    {
        {
            std::lock_guard<std::mutex> lock(lock_);
            fn_.swap(fn);
        }
        return *this; // fn, now the displaced function, ends here without the lock
    }
    // The current function (empty when none is installed).
    Function load() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return fn_;
    }
    explicit operator bool() const { return static_cast<bool>(load()); }
    // Calls the current function; nothing happens when none is installed.
    void operator()(Args... args) const
    {
        if (const Function fn = load())
            fn(std::forward<Args>(args)...);
    }

private:
    mutable std::mutex lock_; // protects fn_
    Function fn_;
};

} // namespace calvex

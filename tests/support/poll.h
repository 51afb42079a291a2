#pragma once
// A bounded poll for a condition that another thread makes true: every millisecond until it
// holds or timeoutMs have passed (a bound against hangs, not a timing). Returns the last look.

#include <chrono>
#include <thread>

namespace calvex::test
{

template <class Pred> bool eventually(Pred pred, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace calvex::test

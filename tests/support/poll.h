#pragma once
// A bounded poll for a condition that another thread makes true: every millisecond until it
// holds or timeoutMs have passed (a bound against hangs, not a timing). Returns the last look.

#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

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

// Waits for child pid to end, at most timeoutMs (a bound against a hang): whether it ended by
// itself, with its status in status. A child still running then is killed and reaped.
inline bool childEnded(pid_t pid, int &status, int timeoutMs)
{
    const bool ended =
        eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return ended;
}

} // namespace calvex::test

#pragma once
// A thread that moves a test's virtual clock whenever another thread sleeps or waits on it, for
// tests that drive an open or a stream start through the exported C API.

#include <atomic>
#include <thread>

#include "tests/support/virtual_clock.h"

namespace calvex::test
{

// Moves the virtual clock whenever a thread sleeps or waits on it, so that the pauses of an open
// or a start pass; stops when the test is done.
class ClockPump
{
public:
    explicit ClockPump(VirtualClock &clock)
        : clock_(clock), thread_([this] {
              while (!done_.load()) {
                  if (clock_.waiters() > 0)
                      clock_.Advance(10);
                  else
                      std::this_thread::yield();
              }
          })
    {
    }
    ~ClockPump()
    {
        done_.store(true);
        thread_.join();
    }

private:
    VirtualClock &clock_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace calvex::test

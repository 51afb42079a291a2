#pragma once

// Counting the threads a test starts, from /proc/self/task.
//
// A thread that has been joined can still be listed for a short while: the kernel
// wakes the joiner before it has finished removing the task. So a count taken right
// after a join may be one too high, and a baseline taken at the start of a test may
// hold a thread of an earlier test that is about to vanish. NewTasks therefore counts
// only the tasks that were not there when it was made, and waits, with a bound, for
// that count to settle at the expected value.

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <thread>
#include <vector>

namespace calvex::test
{

class NewTasks
{
public:
    NewTasks() : baseline_(warmedUpTaskIds()) {}

    // Tasks alive now that were not alive at construction.
    size_t count() const
    {
        size_t n = 0;
        for (long id : taskIds())
            n += !std::binary_search(baseline_.begin(), baseline_.end(), id);
        return n;
    }

    // Polls until count() equals expected or the bound runs out; returns the last
    // count, so a test reads EXPECT_EQ(tasks.settleAt(n), n).
    size_t settleAt(size_t expected,
                    std::chrono::milliseconds bound = std::chrono::seconds(2)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        size_t n = count();
        while (n != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            n = count();
        }
        return n;
    }

private:
    // A sanitizer's runtime starts a helper thread of its own at the first thread a process
    // creates; one thread made and joined first keeps that helper out of the count.
    static std::vector<long> warmedUpTaskIds()
    {
        std::thread([] {}).join();
        return taskIds();
    }

    static std::vector<long> taskIds()
    {
        std::vector<long> ids;
        if (DIR *d = opendir("/proc/self/task")) {
            while (const dirent *e = readdir(d)) {
                if (e->d_name[0] != '.')
                    ids.push_back(std::strtol(e->d_name, nullptr, 10));
            }
            closedir(d);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::vector<long> baseline_;
};

} // namespace calvex::test

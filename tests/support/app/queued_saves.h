#pragma once
// Waits for what the save worker was given to do in the background: stills queued while frames
// come, and files read for a tab; and holds such a job on its thread.

#include <atomic>
#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/save_worker.h"

namespace calvex::test
{

// Polls the event loop until every write and read queued on the save worker has run and told
// its end, at most about timeoutMs; whether they all did.
inline bool queuedSavesDone(qint64 timeoutMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (SaveWorker::pending() > 0) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Waits on the job's thread until cond holds, at most 20 s; whether it held.
template <typename F> bool waitOnJob(F cond)
{
    QElapsedTimer waited;
    waited.start();
    while (!cond()) {
        if (waited.elapsed() > 20000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A flag a job waits for on its thread (at most 20 s), set from this one: a held write or read.
class Gate
{
public:
    void open() { open_ = true; }
    bool wait() const
    {
        return waitOnJob([this] { return open_.load(); });
    }

private:
    std::atomic<bool> open_{false};
};

} // namespace calvex::test

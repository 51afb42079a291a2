#pragma once
// Waits for what the save worker was given to do in the background: stills queued while frames
// come, and files read for a tab.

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

} // namespace calvex::test

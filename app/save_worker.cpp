#include "app/save_worker.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QPointer>

namespace
{

struct State {
    int depth = 0; // jobs started and not yet returned (GUI thread)
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> idle;
    uint64_t nextTicket = 0; // the next job's place in the order (GUI thread)
    // The place of the job that may run now: jobs run one at a time, in the order started.
    std::mutex turnMutex;
    std::condition_variable turnChanged;
    uint64_t serving = 0;
    std::mutex hookMutex;
    std::function<void()> hook;
};

State &state()
{
    static State s;
    return s;
}

// Runs job once every job started before it has ended, and lets the next one go after it.
bool runJob(uint64_t ticket, const std::function<bool()> &job)
{
    State &s = state();
    {
        std::unique_lock<std::mutex> lock(s.turnMutex);
        s.turnChanged.wait(lock, [&] { return s.serving == ticket; });
    }
    struct Next {
        State &s;
        ~Next()
        {
            {
                std::lock_guard<std::mutex> lock(s.turnMutex);
                ++s.serving;
            }
            s.turnChanged.notify_all();
        }
    } next{s};
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(s.hookMutex);
        hook = s.hook;
    }
    if (hook)
        hook();
    return job();
}

void post(QObject *context, std::function<void()> fn)
{
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

// The last job has returned: what waited for it goes on.
void leave()
{
    State &s = state();
    if (--s.depth > 0)
        return;
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::restoreOverrideCursor();
    auto idle = std::move(s.idle);
    s.idle.clear();
    for (auto &entry : idle)
        if (entry.first)
            post(entry.first, std::move(entry.second));
}

} // namespace

namespace SaveWorker
{

bool run(const std::function<bool()> &job)
{
    State &s = state();
    if (s.depth++ == 0 && qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::setOverrideCursor(Qt::BusyCursor);
    struct Leave {
        ~Leave() { leave(); }
    } leaving;

    const uint64_t ticket = s.nextTicket++;
    bool result = false;
    std::exception_ptr thrown;
    std::atomic<bool> done{false};
    QEventLoop loop;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                result = runJob(ticket, job);
            } catch (...) {
                thrown = std::current_exception();
            }
            done = true;
            // The loop outlives this call: it is left only after the thread is joined. Posted
            // by name: the call's memory is made and freed inside Qt.
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
    } catch (const std::system_error &) {
        // No thread to be had: the save still happens, holding this thread meanwhile (the jobs
        // before it need nothing of this thread to end).
        return runJob(ticket, job);
    }
    // Another loop's quit ends this one too: it is entered again until the job is done. Once
    // the application quits no loop runs any more (exec answers -1 at once): the job is then
    // waited for here, and the application ends once control is back in its own loop.
    while (!done)
        if (loop.exec(QEventLoop::ExcludeUserInputEvents) < 0)
            break;
    worker.join();
    if (thrown)
        std::rethrow_exception(thrown);
    return result;
}

bool busy()
{
    return state().depth > 0;
}

void whenIdle(QObject *context, std::function<void()> fn)
{
    if (!context)
        return;
    if (!busy()) {
        post(context, std::move(fn));
        return;
    }
    state().idle.emplace_back(QPointer<QObject>(context), std::move(fn));
}

void setJobHook(std::function<void()> hook)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.hookMutex);
    s.hook = std::move(hook);
}

} // namespace SaveWorker

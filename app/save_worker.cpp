#include "app/save_worker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "app/staged_file.h"

namespace
{

// 256 MiB: 27 frames of a 2048 x 1534 camera, 7 of a 12 MP one. Enough to carry a time-lapse
// over a slow file or two; a disk that cannot keep up at all loses shots, not memory.
constexpr int64_t kDefaultQueueBytes = int64_t(256) << 20;

// A thread that runs the tasks queued to it one at a time. A task pushed first goes before every
// task pushed last that has not started yet; each kind keeps its own order. It runs while it has
// work and ends when its queues are empty: no thread is left over at the program's end or in a
// child process forked meanwhile.
class Lane
{
public:
    ~Lane() { finish(); }

    // Queues task (before the tasks pushed last when first) and starts the thread when none
    // runs. A task is never dropped: where the thread cannot be started, the task is taken back
    // and what failed is thrown (std::system_error where the system refused the thread).
    template <typename Step> void push(std::function<void()> task, Step &&step, bool first = false)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        std::deque<std::function<void()>> &tasks = first ? first_ : last_;
        tasks.push_back(std::move(task));
        if (running_)
            return;
        // The thread of the last burst has left its loop (it said so under the lock) or is
        // about to return: it is joined before the next one starts.
        lock.unlock();
        if (thread_.joinable())
            thread_.join();
        try {
            step("thread");
            std::lock_guard<std::mutex> again(mutex_);
            thread_ = std::thread([this] { serve(); });
            running_ = true;
        } catch (...) {
            std::lock_guard<std::mutex> again(mutex_);
            tasks.pop_back(); // the only one: nothing served the queues
            throw;
        }
    }

    // Waits until the queues are empty and the thread has ended.
    void finish()
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            idle_.wait(lock, [this] { return !running_; });
        }
        if (thread_.joinable())
            thread_.join();
    }

private:
    void serve()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                std::deque<std::function<void()>> &tasks = first_.empty() ? last_ : first_;
                if (tasks.empty()) {
                    running_ = false;
                    idle_.notify_all();
                    return;
                }
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task(); // never throws: every task catches what its job throws
        }
    }

    std::mutex mutex_; // guards first_, last_ and running_
    std::condition_variable idle_;
    std::deque<std::function<void()>> first_; // served before any of last_
    std::deque<std::function<void()>> last_;
    bool running_ = false; // a thread serves the queues
    std::thread thread_;   // started and joined on the GUI thread
};

// A queued write or read, as the GUI thread keeps it until its completion has run.
struct Entry {
    QPointer<QObject> context;
    QString path; // what a write claims; empty for a read
    int64_t bytes = 0;
    std::function<void()> done;
    // A write's place in the order of queued writes (0 for a read), and its failure: made when
    // the write is queued, so that a failure is kept without memory to be had, and moved to the
    // untold failures when the write fails.
    uint64_t seq = 0;
    std::list<SaveWorker::Failure> failure;
    // Guarded by State::writesMutex: failure was moved to State::untold, at `at`.
    bool untold = false;
    std::list<SaveWorker::Failure>::iterator at;
};

// A run() job's end, as its waiting loop sees it.
struct Record {
    std::mutex mutex; // guards finished, result and thrown
    std::condition_variable changed;
    bool finished = false;
    bool result = false;
    std::exception_ptr thrown;
    QEventLoop *loop = nullptr; // GUI thread only: null once the wait is over
};

// What a finished job hands back to the GUI thread: made there when the job is set up, so that
// the hand-back on the job's thread only links it into the mailbox and needs no memory.
struct Delivery {
    std::function<void()> fn; // runs on the GUI thread
    std::shared_ptr<Delivery> next;
};

// Where the threads hand back what they finished. On the heap and shared with every job's
// thread: a read still running when the program ends (a file that never answers) keeps it, and
// finds it closed, instead of a destroyed static.
struct Mailbox {
    std::mutex mutex; // guards everything below
    bool open = true; // false once the program ends: what comes is dropped
    std::shared_ptr<Delivery> head;
    Delivery *tail = nullptr;
    // A timer of the GUI thread that the threads start to have it take what they left; null
    // once closed.
    QTimer *wake = nullptr;
    std::function<void()> jobHook;      // test seam, see setJobHook
    std::function<void()> handBackHook; // test seam, see setHandBackHook
};

// Links node into the mailbox and wakes the GUI thread (any thread; never throws). The node's
// memory was had when the job was set up, and the caller's reference goes into the mailbox, so
// that what the node holds is freed on the GUI thread. The wake-up is an event, which needs
// memory: where it cannot be posted, the GUI thread's sweep finds the node all the same.
void handBack(Mailbox &box, std::shared_ptr<Delivery> node) noexcept
{
    std::lock_guard<std::mutex> lock(box.mutex);
    if (!box.open)
        return; // the program has ended: nobody takes it
    Delivery *last = node.get();
    if (box.tail)
        box.tail->next = std::move(node);
    else
        box.head = std::move(node);
    box.tail = last;
    try {
        if (box.handBackHook)
            box.handBackHook();
        // Posted by name, so that the hand-over is seen by the thread checker, which does not
        // see into Qt's own event queue.
        QMetaObject::invokeMethod(box.wake, "start", Qt::QueuedConnection);
    } catch (...) {
    }
}

// Whether reads are still taken: false once the program has ended. Trivially destructible, so
// that a read thread left over may ask even then.
std::atomic<bool> g_readsWanted{true};

struct State {
    // GUI thread.
    int depth = 0; // run() jobs started and not yet returned
    bool cursorSet = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> idle;
    int pending = 0;         // queued writes and reads whose completion has not run
    int64_t queuedBytes = 0; // image memory the queued writes hold
    int64_t limit = kDefaultQueueBytes;
    QHash<QString, int> claimed; // claimKey()s of queued writes, and how many are to write each
    std::function<void(const char *)> setUpHook;
    bool telling = true;              // completions run (not once the program ends)
    std::shared_ptr<Mailbox> mailbox; // alive until the program's end (context objects are not)
    // Takes what the mailbox holds now and then while jobs are out: a hand-back whose wake-up
    // could not be posted is found by it.
    QTimer *sweep = nullptr;

    // The queued writes as the writing thread sees them.
    std::mutex writesMutex;     // guards the members up to untold, and Entry::untold and Entry::at
    uint64_t lastSeq = 0;       // the place of the last write queued
    uint64_t cancelledUpTo = 0; // writes up to this place that had not started are cancelled
    int waiting = 0;            // queued, not started, not cancelled
    int running = 0;            // started, not ended
    std::list<SaveWorker::Failure> untold; // failed writes whose completion did not run
    QString writing;                       // the claim of the write that runs, empty when none
    std::vector<QString> cancelledPaths;   // claims of cancelled writes the thread has passed
    // When a write was last queued, started, ended or cancelled: how long the writes have not
    // moved tells a write that does not end (a mount that stopped answering).
    std::chrono::steady_clock::time_point movedAt = std::chrono::steady_clock::now();

    Lane writes;
};

State &state()
{
    static State s;
    return s;
}

void setUp(const char *step)
{
    State &s = state();
    if (s.setUpHook)
        s.setUpHook(step);
}

void runHook(Mailbox &box)
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(box.mutex);
        hook = box.jobHook;
    }
    if (hook)
        hook();
}

// The program is ending: the writes finish their queue before the application goes; reads are
// not waited for, and what they hand back later is dropped.
void finishAtExit()
{
    SaveWorker::finish();
    g_readsWanted = false;
    State &s = state();
    std::shared_ptr<Delivery> dropped;
    if (s.mailbox) {
        std::lock_guard<std::mutex> lock(s.mailbox->mutex);
        s.mailbox->open = false;
        dropped = std::move(s.mailbox->head); // no event loop is left to run them
        s.mailbox->tail = nullptr;
        delete s.mailbox->wake;
        s.mailbox->wake = nullptr;
    }
    // Freed one by one: a long chain must not unwind the stack.
    while (dropped)
        dropped = std::move(dropped->next);
    delete s.sweep;
    s.sweep = nullptr;
}

// Runs what the threads handed back (GUI thread).
void takeDelivered()
{
    State &s = state();
    std::shared_ptr<Delivery> taken;
    {
        std::lock_guard<std::mutex> lock(s.mailbox->mutex);
        taken = std::move(s.mailbox->head);
        s.mailbox->tail = nullptr;
    }
    while (taken) {
        const std::shared_ptr<Delivery> node = std::move(taken);
        taken = std::move(node->next);
        node->fn();
    }
    if (s.pending == 0 && s.depth == 0 && s.sweep)
        s.sweep->stop();
}

// Sets the mailbox up on first use (GUI thread); throws where it cannot.
Mailbox &mailbox()
{
    State &s = state();
    if (!s.mailbox) {
        auto box = std::make_shared<Mailbox>();
        auto wake = std::make_unique<QTimer>();
        auto sweep = std::make_unique<QTimer>();
        wake->setSingleShot(true);
        wake->setInterval(0);
        QObject::connect(wake.get(), &QTimer::timeout, takeDelivered);
        sweep->setInterval(200);
        QObject::connect(sweep.get(), &QTimer::timeout, takeDelivered);
        qAddPostRoutine(finishAtExit);
        box->wake = wake.release();
        s.sweep = sweep.release();
        s.mailbox = std::move(box);
    }
    return *s.mailbox;
}

// A job is out: the sweep runs until nothing is.
void sweepWhileOut()
{
    QTimer *sweep = state().sweep;
    if (sweep && !sweep->isActive())
        sweep->start();
}

// The node a job hands back, running fn on the GUI thread: had here, when the job is set up.
std::shared_ptr<Delivery> reserveHandBack(std::function<void()> fn)
{
    setUp("handback");
    auto node = std::make_shared<Delivery>();
    node->fn = std::move(fn);
    return node;
}

void post(QObject *context, std::function<void()> fn)
{
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

QString causeOf(std::exception_ptr thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc &) {
        return systemErrorText(ENOMEM);
    } catch (const std::system_error &e) {
        return systemErrorText(e.code().value());
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return systemErrorText(ECANCELED);
    }
}

// The last run() job has returned: what waited for it goes on.
void leave()
{
    State &s = state();
    if (--s.depth > 0)
        return;
    if (s.cursorSet) {
        s.cursorSet = false;
        QApplication::restoreOverrideCursor();
    }
    auto idle = std::move(s.idle);
    s.idle.clear();
    for (auto &entry : idle)
        if (entry.first)
            post(entry.first, std::move(entry.second));
}

// An absolute, clean folder path as the system resolves it: its longest part that exists made
// canonical (links and all), the rest, not made yet, as written.
QString canonicalFolder(const QString &folder)
{
    QString existing = folder;
    QString rest;
    for (;;) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + rest);
        const int slash = existing.lastIndexOf('/');
        if (slash < 0)
            return folder;
        rest = existing.mid(slash) + rest;
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}

// The one spelling of the file path names, by which a queued write claims it: "/d/x.png",
// "/d//x.png", "/d/./x.png" and a link to /d name one file. A file not yet written has no
// canonical path of its own: its folder's stands for it.
QString claimKey(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const int slash = clean.lastIndexOf('/');
    return QDir::cleanPath(canonicalFolder(slash > 0 ? clean.left(slash) : QStringLiteral("/")) +
                           clean.mid(slash));
}

// The spelling under which the names claimed in folder begin: its claimKey() with a slash.
QString folderKey(const QString &folder)
{
    const QString key = canonicalFolder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    return key.endsWith('/') ? key : key + '/';
}

// Whether a queued write that has not told its end is to write path.
bool claimedByQueuedWrite(const QString &path)
{
    const State &s = state();
    return !path.isEmpty() && !s.claimed.isEmpty() && s.claimed.contains(claimKey(path));
}

// Counts entry in (+1) or out (-1) of what the queues hold.
void account(const Entry &entry, int sign)
{
    State &s = state();
    // The claim first: it is the one step that allocates (and may throw), before anything is
    // counted.
    if (!entry.path.isEmpty()) {
        int &claims = s.claimed[entry.path];
        claims += sign;
        if (claims <= 0)
            s.claimed.remove(entry.path);
    }
    s.pending += sign;
    s.queuedBytes += sign * entry.bytes;
}

// The completion of a queued write or read, on the GUI thread. A failure it tells is no longer
// one nobody was told about.
void complete(const std::shared_ptr<Entry> &entry)
{
    State &s = state();
    account(*entry, -1);
    if (!s.telling || !entry->context || !entry->done)
        return;
    {
        std::lock_guard<std::mutex> lock(s.writesMutex);
        if (entry->untold) {
            s.untold.erase(entry->at);
            entry->untold = false;
        }
    }
    entry->done();
}

// A write is queued (GUI thread): it counts as waiting until it starts or is cancelled.
void enqueueWrite(Entry &entry, int sign)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.writesMutex);
    if (sign > 0)
        entry.seq = ++s.lastSeq;
    s.waiting += sign;
    s.movedAt = std::chrono::steady_clock::now();
}

// A queued write is about to run on the writing thread: false when it was cancelled meanwhile.
bool beginWrite(const Entry &entry)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.writesMutex);
    if (entry.seq <= s.cancelledUpTo) {
        try {
            s.cancelledPaths.push_back(entry.path);
        } catch (...) {
            // counted by whoever cancelled it all the same
        }
        return false;
    }
    --s.waiting;
    ++s.running;
    s.writing = entry.path; // shared, not copied: nothing is allocated here
    s.movedAt = std::chrono::steady_clock::now();
    return true;
}

// A queued write has run (writing thread); a failure is kept until its completion tells it.
// Nothing here allocates: the failure's record was made when the write was queued.
void endWrite(Entry &entry, bool written, const QString &why)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.writesMutex);
    --s.running;
    s.writing.clear();
    s.movedAt = std::chrono::steady_clock::now();
    if (written || entry.failure.empty())
        return;
    entry.failure.front().path = entry.path;
    entry.failure.front().why = why;
    s.untold.splice(s.untold.end(), entry.failure);
    entry.at = std::prev(s.untold.end());
    entry.untold = true;
}

// A queued write or read, set up on the GUI thread: its entry counted as pending until its
// completion has run, and what its thread hands back.
struct Started {
    std::shared_ptr<Mailbox> box;
    std::shared_ptr<Delivery> node;
};

// Sets entry up to be handed back and counts it. What fails is thrown, with nothing counted.
Started prepare(const std::shared_ptr<Entry> &entry)
{
    Started started;
    mailbox();
    started.box = state().mailbox;
    setUp("queue");
    started.node = reserveHandBack([entry] { complete(entry); });
    account(*entry, +1);
    return started;
}

// Queues task on the writing lane for entry. Where no thread is to be had the task runs here;
// what else fails to set it up is thrown, with nothing counted.
void start(const std::shared_ptr<Entry> &entry, std::function<void(Started &)> task)
{
    Started started = prepare(entry);
    try {
        state().writes.push([started, task]() mutable { task(started); }, setUp);
    } catch (const std::system_error &) {
        task(started); // its completion is handed back as from the thread
    } catch (...) {
        account(*entry, -1);
        throw;
    }
    sweepWhileOut();
}
} // namespace

namespace SaveWorker
{

bool run(const std::function<bool()> &job, QString *why, const QString &writes)
{
    State &s = state();
    const auto failed = [why](std::exception_ptr thrown) {
        if (why)
            *why = causeOf(thrown);
        return false;
    };
    try {
        setUp("cursor");
        if (s.depth == 0 && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
            s.cursorSet = true;
        }
    } catch (...) {
        return failed(std::current_exception());
    }
    ++s.depth;
    struct Leave {
        ~Leave() { leave(); }
    } leaving;

    std::shared_ptr<Record> record;
    std::unique_ptr<QEventLoop> loop;
    try {
        setUp("record");
        record = std::make_shared<Record>();
        setUp("loop");
        loop = std::make_unique<QEventLoop>();
        record->loop = loop.get();
        mailbox();
        std::shared_ptr<Mailbox> box = s.mailbox;
        setUp("queue");
        std::shared_ptr<Delivery> node = reserveHandBack([record] {
            if (record->loop)
                record->loop->quit();
        });
        s.writes.push(
            [record, &job, box, node]() mutable {
                bool result = false;
                std::exception_ptr thrown;
                try {
                    runHook(*box);
                    result = job();
                } catch (...) {
                    thrown = std::current_exception();
                }
                {
                    std::lock_guard<std::mutex> lock(record->mutex);
                    record->result = result;
                    record->thrown = thrown;
                    record->finished = true;
                }
                record->changed.notify_all();
                handBack(*box, std::move(node));
            },
            setUp, !claimedByQueuedWrite(writes));
        sweepWhileOut();
    } catch (const std::system_error &) {
        // No thread to be had: the save still happens, holding this thread meanwhile (with no
        // thread there is no earlier job to wait for).
        if (s.mailbox)
            runHook(*s.mailbox);
        return job();
    } catch (...) {
        return failed(std::current_exception());
    }
    // Another loop's quit ends this one too: it is entered again until the job is done. Once
    // the application quits no loop runs any more (exec answers -1 at once): the job is then
    // waited for here, and the application ends once control is back in its own loop.
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(record->mutex);
            if (record->finished)
                break;
        }
        if (loop->exec(QEventLoop::ExcludeUserInputEvents) < 0) {
            std::unique_lock<std::mutex> lock(record->mutex);
            record->changed.wait(lock, [&] { return record->finished; });
            break;
        }
    }
    record->loop = nullptr;
    std::lock_guard<std::mutex> lock(record->mutex);
    if (record->thrown)
        std::rethrow_exception(record->thrown);
    return record->result;
}

bool tryRun(const std::function<bool()> &job, QString &why, const QString &writes)
{
    try {
        return run(job, &why, writes);
    } catch (...) {
        why = causeOf(std::current_exception());
    }
    return false;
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

bool hasRoom(int64_t bytes)
{
    const State &s = state();
    return s.queuedBytes == 0 || s.queuedBytes + bytes <= s.limit;
}

bool queue(QObject *context, const QString &path, int64_t bytes, Write job, Written done)
{
    if (!hasRoom(bytes))
        return false;
    // What the write answered, handed from the thread to the completion.
    struct Outcome {
        bool written = false;
        QString why;
    };
    try {
        auto outcome = std::make_shared<Outcome>();
        auto entry = std::make_shared<Entry>();
        entry->context = context;
        // Resolved once: the claim is given back under the key it was taken by, whatever
        // becomes of the folder meanwhile.
        entry->path = path.isEmpty() ? QString() : claimKey(path);
        entry->bytes = bytes;
        // A copy: where the job cannot be queued, done is told below.
        entry->done = [outcome, done] {
            if (done)
                done(outcome->written, outcome->why);
        };
        entry->failure.emplace_back();
        enqueueWrite(*entry, +1);
        try {
            start(entry, [entry, outcome, job](Started &started) mutable {
                if (!beginWrite(*entry)) {
                    outcome->written = false;
                    try {
                        outcome->why = systemErrorText(ECANCELED);
                    } catch (...) {
                    }
                } else {
                    try {
                        runHook(*started.box);
                        outcome->written = job(outcome->why);
                    } catch (...) {
                        outcome->written = false;
                        outcome->why = causeOf(std::current_exception());
                    }
                    endWrite(*entry, outcome->written, outcome->why);
                }
                job = nullptr; // the image copy goes now, not with the completion
                handBack(*started.box, std::move(started.node));
            });
        } catch (...) {
            enqueueWrite(*entry, -1);
            throw;
        }
    } catch (...) {
        // Not queued: the write fails with its cause, told as any failed write is.
        try {
            const QString cause = causeOf(std::current_exception());
            if (context && done)
                post(context, [done, cause] { done(false, cause); });
        } catch (...) {
        }
    }
    return true;
}

bool nameTaken(const QString &path)
{
    const State &s = state();
    return (!s.claimed.isEmpty() && s.claimed.contains(claimKey(path))) || QFileInfo::exists(path);
}

QStringList claimedIn(const QString &folder)
{
    const State &s = state();
    QStringList names;
    if (s.claimed.isEmpty())
        return names; // no folder to resolve
    const QString key = folderKey(folder);
    for (auto it = s.claimed.constBegin(); it != s.claimed.constEnd(); ++it)
        if (it.key().startsWith(key) && it.key().indexOf('/', key.size()) < 0)
            names << it.key().mid(key.size());
    return names;
}

bool read(QObject *context, std::function<void()> job, std::function<void()> done, QString *why)
{
    try {
        auto entry = std::make_shared<Entry>();
        entry->context = context;
        entry->done = std::move(done);
        Started started = prepare(entry);
        try {
            // A thread of its own, left to itself: a read that never returns (a file on a
            // mount that stopped answering) holds no other read and not the program's end.
            // What it keeps alive (its job, the mailbox) it holds itself.
            setUp("thread");
            std::thread([started = std::move(started), job = std::move(job)]() mutable {
                try {
                    runHook(*started.box);
                    job();
                } catch (...) {
                    // job catches what it expects and its completion sees what it left.
                }
                job = nullptr;
                handBack(*started.box, std::move(started.node));
            }).detach();
        } catch (...) {
            // Not run here without a thread: a read may not return.
            account(*entry, -1);
            throw;
        }
        sweepWhileOut();
    } catch (...) {
        if (why)
            *why = causeOf(std::current_exception());
        return false;
    }
    return true;
}

bool readsWanted()
{
    return g_readsWanted;
}

int pending()
{
    return state().pending;
}

int writesLeft()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.writesMutex);
    return s.waiting + s.running;
}

int cancelWaiting()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.writesMutex);
    const int dropped = s.waiting;
    s.waiting = 0;
    s.cancelledUpTo = s.lastSeq;
    s.movedAt = std::chrono::steady_clock::now();
    return dropped;
}

std::vector<Failure> untoldFailures()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.writesMutex);
    return std::vector<Failure>(s.untold.begin(), s.untold.end());
}

void stopTelling()
{
    state().telling = false;
}

void finish()
{
    state().writes.finish();
}

void setJobHook(std::function<void()> hook)
{
    Mailbox &box = mailbox();
    std::lock_guard<std::mutex> lock(box.mutex);
    box.jobHook = std::move(hook);
}

void setQueueLimit(int64_t bytes)
{
    state().limit = bytes > 0 ? bytes : kDefaultQueueBytes;
}

int64_t queueLimit()
{
    return state().limit;
}

void setSetUpHook(std::function<void(const char *step)> hook)
{
    state().setUpHook = std::move(hook);
}

void setHandBackHook(std::function<void()> hook)
{
    Mailbox &box = mailbox();
    std::lock_guard<std::mutex> lock(box.mutex);
    box.handBackHook = std::move(hook);
}

QString writing()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.writesMutex);
    return s.writing;
}

std::vector<QString> cancelledFiles()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.writesMutex);
    return s.cancelledPaths;
}

int64_t msSinceWritesMoved()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.writesMutex);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 s.movedAt)
        .count();
}

bool finishUnlessStalled(int stallMs)
{
    State &s = state();
    // A mark behind every job queued so far: once the thread reaches it, what is left is the
    // thread's own end.
    auto reached = std::make_shared<std::atomic<bool>>(false);
    try {
        s.writes.push([reached] { reached->store(true); }, [](const char *) {});
    } catch (...) {
        // No thread to be had: none runs, so nothing is left to wait for.
        reached->store(true);
    }
    // A write that has not moved for a while before the call is given the whole bound from now.
    const auto since = std::chrono::steady_clock::now();
    while (!reached->load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto quietMs = std::min(msSinceWritesMoved(),
                                      int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - since)
                                                  .count()));
        if (quietMs >= stallMs)
            return false; // the thread is left to itself in its write
    }
    s.writes.finish();
    return true;
}

} // namespace SaveWorker

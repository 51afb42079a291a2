#pragma once
// Runs the encoding and writing of stills, and the reading of image files, on threads of their
// own while the GUI thread, which takes the camera's frames, goes on. A still of a stitched
// mosaic takes seconds to encode, a noisy camera frame as PNG most of a second; the camera
// library keeps only a few frames while nobody pulls them, so a recording running beside it
// would lose those seconds of frames.
//
// Two roads lead to the writing thread, and their jobs run there one at a time:
// - run(): the saves the user asked for. The caller waits for its job as it always did (the
//   save's result decides what the tab shows) but in an event loop that handles everything
//   except the user's input: frames, timers, repaints and other threads' signals go on; clicks
//   and keys wait in the queue until the job has ended and then come in order (a second Save
//   pressed meanwhile runs after the first). The job goes before every queued write that has
//   not started yet, so that the wait is at most the one write that runs and the job itself,
//   however many shots are queued. A job started while another runs (a nested wait) waits on
//   the writing thread's queue behind it, never on the GUI thread.
// - queue(): the caller goes on at once and hears of the write later, on its own thread. For
//   stills taken while frames come (time-lapse shots, triggered images), which may come faster
//   than they can be encoded: the queue holds at most a bounded amount of image memory, and a
//   shot that finds it full is refused at once rather than waited for. Queued writes run in the
//   order they were queued, after the run() jobs started before they begin.
// Files are read on threads of their own (read()), one for each read, so that an open waits
// neither behind the queued writes nor behind another read that does not return.
//
// Threads: every call on the GUI thread; the jobs on the writing thread, which runs while it
// has work and ends when its queue is empty, or on a read's own thread. A job may read what the GUI
// thread does not change meanwhile (images it holds by a shallow copy; for run() also the
// shapes, since user input waits), and must change nothing the GUI thread reads. Completions
// run on the GUI thread, and only while their context object lives.

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

class QObject;
class QStringList;

namespace SaveWorker
{

// Runs job on the writing thread once the job that runs there now and every run() job started
// before it have ended (queued writes that have not started wait for it), and answers what it
// answered, handling every event but the user's input until then. Without a thread to be
// had, the job runs on this thread. An exception the job throws comes out here. Where the
// wait itself cannot be set up (no memory for it), nothing is left waiting or busy: the answer
// is false with the cause in why (when given), and the job has not run.
// writes names the file the job writes, where it may be a name that a queued write has taken
// (a name typed by the user): the job then runs after the queued writes, in the order it was
// started, so that the file ends as the user's save and not as the shot's.
bool run(const std::function<bool()> &job, QString *why = nullptr,
         const QString &writes = QString());

// run(), with what the job throws taken as a failed save: false with the exception's cause in
// why (the system's words for no memory).
bool tryRun(const std::function<bool()> &job, QString &why, const QString &writes = QString());

// Whether a run() job is running (or waiting for an earlier one).
bool busy();

// Calls fn on context's thread once no run() job runs any more: at once (queued) when none
// runs. Nothing when context is gone by then.
void whenIdle(QObject *context, std::function<void()> fn);

// A write that runs on the writing thread: true once its file is whole, else false with the
// cause in why. What it throws is taken as a failed write with the exception's cause.
using Write = std::function<bool(QString &why)>;
// What a queued write answered, on the GUI thread.
using Written = std::function<void(bool written, const QString &why)>;

// Queues job, which writes path holding bytes of image memory until it has run, behind every
// job started before it and every run() job started before it begins, and returns at once.
// done runs on context's thread once the job has run (not when context is gone by then; the
// file is written all the same). False, with
// nothing queued and nothing to come, when the queue has no room for bytes: the queue holds
// queueLimit() bytes at the most, but one job of any size while it is empty. Where the job
// cannot be queued (no memory for it), done is told the failure with its cause; where no
// thread is to be had, the job runs here.
bool queue(QObject *context, const QString &path, int64_t bytes, Write job, Written done);

// Whether a job of bytes would find room in the queue now.
bool hasRoom(int64_t bytes);

// Whether a new file may not take path: a file is there, or a queued write that has
// not yet told its end is to write it (its name is taken although its file is not there yet).
// Queued names are compared as the system resolves them: "/d/x", "/d//x", "/d/./x" and a link
// to /d name one file, whether /d exists yet or not.
bool nameTaken(const QString &path);

// The file names (without folder) that queued writes which have not yet told their end are to
// write in folder, compared as nameTaken compares them ("/d" and "/d/" are one folder).
QStringList claimedIn(const QString &folder);

// Runs job on a thread of its own, beside every other job, then done on context's thread (not
// when context is gone by then). job catches what it expects; anything else it throws is
// dropped, and done runs all the same. False, with nothing run and nothing to come and the
// cause in why (when given), where the read cannot be set up: no memory for it, or no thread
// to be had (a read is never run here, since it may never return).
bool read(QObject *context, std::function<void()> job, std::function<void()> done,
          QString *why = nullptr);

// Whether what a read finds is still wanted: false once the program has ended, when a read
// that waited long on its file should not go on to decode it. Any thread, at any time.
bool readsWanted();

// Queued writes and reads whose completion has not run yet.
int pending();

// Queued writes that have not ended on the writing thread: the one that runs and those that wait
// for it (a cancelled one no longer counts).
int writesLeft();

// Drops the queued writes that have not started (the one that runs finishes): each ends as a
// failed write with the cause "cancelled", is not kept as a failure, and counts no more in
// writesLeft(). How many were dropped.
int cancelWaiting();

// A queued write that failed (not a cancelled one) and whose completion did not run: its
// context was gone, completions were stopped, or no event loop ran to deliver it. Whoever ends
// the program tells these, since no one else will.
struct Failure {
    QString path;
    QString why;
};
std::vector<Failure> untoldFailures();

// The program ends: from now on no completion of a write or read runs (their owners would tell
// what the end tells), and every write that fails is kept for untoldFailures().
void stopTelling();

// Waits until every queued write has run and the writing thread has ended: at the program's
// end, after its event loop (completions are not delivered any more). Reads are not waited
// for: one still running at the program's end is left to itself, and its completion dropped.
void finish();

// Called on the worker thread before each job, write or read (test seam: a slow or held write
// or read); null clears.
void setJobHook(std::function<void()> hook);

// Called on the job's thread as a finished job hands its end back, at the one step that needs
// memory there (the wake-up posted to the GUI thread); a hook that throws stands for that step
// failing (test seam). The hand-back is not lost then: the GUI thread finds it on its own, so a
// waited job returns with its answer and a queued one is uncounted and tells its end. Null
// clears.
void setHandBackHook(std::function<void()> hook);

// The most bytes the write queue holds (test seam); 0 sets the default back.
void setQueueLimit(int64_t bytes);
int64_t queueLimit();

// Called on the GUI thread at each step of setting a job up ("cursor", "record", "loop",
// "queue", "handback", "thread"); a hook that throws stands for that step failing (test seam).
// Null clears.
void setSetUpHook(std::function<void(const char *step)> hook);

// The file of the queued write that runs now (as its claim spells it); empty when none.
QString writing();

// The files of queued writes that cancelWaiting() dropped and that the writing thread has
// passed since (a write stuck ahead of them keeps them from being passed).
std::vector<QString> cancelledFiles();

// How long (ms) since a queued write was last queued, started, ended or cancelled: a write
// that runs while this grows makes no progress.
int64_t msSinceWritesMoved();

// Waits as finish() does while the writes go on, but gives up on a write that does not end:
// false once for stallMs no queued write has started or ended (a file on a mount that stopped
// answering). The writing thread is then left to itself, blocked in that write (writing() names
// it), and nothing may wait for it any more: not finish(), and not the program's normal end,
// whose clean-up finishes the writes; a program that ends then ends with _exit. True once every
// job queued before the call has run and the thread has ended.
bool finishUnlessStalled(int stallMs);

} // namespace SaveWorker

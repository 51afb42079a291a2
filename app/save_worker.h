#pragma once
// Runs the encoding and writing of a still on a thread of its own while the GUI thread, which
// takes the camera's frames, goes on. A still of a stitched mosaic takes seconds to encode; the
// camera library keeps only a few frames while nobody pulls them, so a recording running
// beside it would lose seconds of frames.
//
// The caller waits for its job as it always did (the save's result decides what the tab shows)
// but in an event loop that handles everything except the user's input: frames, timers,
// repaints and other threads' signals go on; clicks and keys wait in the queue until the job
// has ended and then come in order (a second Save pressed meanwhile runs after the first).
// Jobs run one at a time, in the order they were started: a job started while another runs
// (a nested wait) waits on its own thread, never on the GUI thread.
//
// Threads: run() and the other calls on the GUI thread; the job on its worker thread. A job
// may read what the GUI thread does not change while user input waits (images it holds by a
// shallow copy, the shapes), and must change nothing the GUI thread reads.

#include <functional>

class QObject;

namespace SaveWorker
{

// Runs job on a worker thread and answers what it answered, handling every event but the
// user's input until then. Without a thread to be had, the job runs on this thread. An
// exception the job throws comes out here.
bool run(const std::function<bool()> &job);

// Whether a job is running (or waiting for an earlier one).
bool busy();

// Calls fn on context's thread once no job runs any more: at once (queued) when none runs.
// Nothing when context is gone by then.
void whenIdle(QObject *context, std::function<void()> fn);

// Called on the worker thread before each job (test seam: a slow or held write); null clears.
void setJobHook(std::function<void()> hook);

} // namespace SaveWorker

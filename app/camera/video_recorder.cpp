#include "app/camera/video_recorder.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace
{

// The recordings still running, for the terminate handler: a recording is taken off by whoever
// closes its writer (stop() or the handler), with one exchange, so that exactly one of them
// does. Constant-initialised, never destroyed.
std::array<std::atomic<VideoRecorder *>, 8> g_running{};
std::terminate_handler g_previousTerminate = nullptr;
std::once_flag g_terminateInstalled;
// 0 until a thread terminates, 1 while the handler finishes the files, 2 once it has.
std::atomic<int> g_terminating{0};

// How long the handler waits for a writer thread to come out of a frame.
constexpr auto kFrameOutBound = std::chrono::seconds(5);
// How long a second terminating thread waits for the first to finish the files.
constexpr auto kFinishBound = std::chrono::seconds(60);

void pauseAMillisecond()
{
    const timespec step{0, 1000000};
    ::nanosleep(&step, nullptr);
}

} // namespace

int VideoRecorder::slotsFor(size_t frameBytes)
{
    const size_t fit = frameBytes ? kQueueBytes / frameBytes : size_t(kMaxSlots);
    return int(std::clamp<size_t>(fit, kMinSlots, kMaxSlots));
}

VideoRecorder::VideoRecorder(void *writer, WriteFn write, CloseFn close, size_t frameBytes,
                             int slots, FailureFn onFailure, FramesFn frames)
    : writer_(writer), write_(write), close_(close), frames_(frames), frameBytes_(frameBytes),
      slotLimit_(std::max(1, slots)), onFailure_(std::move(onFailure))
{
    thread_ = std::thread(&VideoRecorder::run, this);
    writerThread_ = thread_.get_id();
    std::call_once(g_terminateInstalled, [] {
        g_previousTerminate = std::set_terminate([] {
            // A second thread that terminates meanwhile waits for the files of the first.
            int idle = 0;
            if (g_terminating.compare_exchange_strong(idle, 1)) {
                finishAllAtAbort();
                g_terminating.store(2);
            } else {
                const auto bound = std::chrono::steady_clock::now() + kFinishBound;
                while (g_terminating.load() != 2 && std::chrono::steady_clock::now() < bound)
                    pauseAMillisecond();
            }
            if (g_previousTerminate)
                g_previousTerminate();
            std::abort();
        });
    });
    for (size_t i = 0; i < g_running.size(); ++i) {
        VideoRecorder *none = nullptr;
        if (g_running[i].compare_exchange_strong(none, this)) {
            runningSlot_ = int(i);
            break;
        }
    }
}

void VideoRecorder::finishAllAtAbort()
{
    for (std::atomic<VideoRecorder *> &slot : g_running)
        if (VideoRecorder *recorder = slot.exchange(nullptr))
            recorder->finishAtAbort();
}

void VideoRecorder::finishAtAbort()
{
    abandoned_.store(true);
    // Without the lock, which the terminating thread may hold: a wake-up that is lost leaves
    // the writer thread waiting, which is all that is asked of it.
    cv_.notify_all();
    const bool onWriterThread = std::this_thread::get_id() == writerThread_;
    const auto bound = std::chrono::steady_clock::now() + kFrameOutBound;
    while (inWriter_.load() && !onWriterThread && std::chrono::steady_clock::now() < bound)
        pauseAMillisecond();
    if (inWriter_.load())
        return; // the writer is in the middle of a frame: the file keeps its fragments
    close_(writer_);
}

bool VideoRecorder::enterWriter()
{
    inWriter_.store(true);
    if (!abandoned_.load())
        return true;
    inWriter_.store(false);
    return false;
}

VideoRecorder::~VideoRecorder()
{
    stop();
}

VideoRecorder::Slot *VideoRecorder::takeFreeSlot()
{
    if (stopping_)
        return nullptr;
    if (!free_.empty()) {
        Slot *slot = free_.back();
        free_.pop_back();
        return slot;
    }
    if (int(slots_.size()) >= slotLimit_)
        return nullptr;
    // A slot is made only when every earlier one is queued: a backlog, not every frame.
    auto slot = std::make_unique<Slot>();
    slot->data.reset(new (std::nothrow) uint8_t[frameBytes_]);
    if (!slot->data)
        return nullptr;
    slots_.push_back(std::move(slot));
    return slots_.back().get();
}

bool VideoRecorder::push(const void *frame, int64_t ms)
{
    Slot *slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The file takes no more frames: the recording is over, not behind.
        if (writeFailed_)
            return false;
        slot = frame ? takeFreeSlot() : nullptr;
        if (!slot) {
            ++dropped_;
            return false;
        }
    }
    // The slot belongs to this thread until it is queued: the copy runs without the lock.
    std::memcpy(slot->data.get(), frame, frameBytes_);
    slot->ms = ms;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (writeFailed_) { // failed during the copy
            free_.push_back(slot);
            return false;
        }
        queued_.push_back(slot);
        ++accepted_;
    }
    cv_.notify_one();
    return true;
}

void VideoRecorder::countDropped()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++dropped_;
}

void VideoRecorder::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !queued_.empty() || abandoned_.load(); });
        if (abandoned_.load())
            return; // the terminate handler closes the writer
        if (queued_.empty())
            return; // stopping, and every accepted frame is written
        Slot *slot = queued_.front();
        queued_.pop_front();
        lock.unlock();
        if (!enterWriter())
            return;
        // A failing writer leaves errno at the OS cause; it is cleared first so that a value
        // left by some earlier call is never taken for the cause.
        errno = 0;
        const bool ok = write_(writer_, slot->data.get(), slot->ms) == 0;
        const int cause = errno;
        inWriter_.store(false);
        lock.lock();
        free_.push_back(slot);
        if (ok) {
            ++written_;
            continue;
        }
        writeFailed_ = true;
        error_ = cause ? cause : EIO;
        // The writer refuses every frame after a failed one: what is still queued is let go.
        free_.insert(free_.end(), queued_.begin(), queued_.end());
        queued_.clear();
        break;
    }
    lock.unlock();
    // Asked before the failure is told, so that the owner's stop finds the answer. Only this
    // thread calls the writer until stop() has joined it.
    if (frames_ && !enterWriter())
        return;
    const int64_t inFile = frames_ ? frames_(writer_) : -1;
    inWriter_.store(false);
    lock.lock();
    framesInFile_ = inFile;
    lock.unlock();
    if (onFailure_)
        onFailure_();
    lock.lock();
    cv_.wait(lock, [this] { return stopping_ || abandoned_.load(); });
}

bool VideoRecorder::stop()
{
    if (stopped_)
        return result_;
    stopped_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_one();
    thread_.join();
    VideoRecorder *self = this;
    if (runningSlot_ >= 0 &&
        !g_running[size_t(runningSlot_)].compare_exchange_strong(self, nullptr)) {
        // The terminate handler has the writer and is closing it; the process is ending.
        for (;;)
            ::pause();
    }
    errno = 0;
    const bool closed = close_(writer_) == 0;
    const int cause = errno;
    writer_ = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    // A close after a failed write fails too; the write's cause is the one to tell.
    if (!closed && error_ == 0)
        error_ = cause ? cause : EIO;
    result_ = closed && !writeFailed_;
    return result_;
}

uint64_t VideoRecorder::accepted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

uint64_t VideoRecorder::dropped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

uint64_t VideoRecorder::written() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

uint64_t VideoRecorder::framesInFile() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writeFailed_ && framesInFile_ >= 0 ? uint64_t(framesInFile_) : written_;
}

int VideoRecorder::error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

bool VideoRecorder::writeFailed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writeFailed_;
}

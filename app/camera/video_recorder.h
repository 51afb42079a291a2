#pragma once
// Takes the frames of a recording off the GUI thread: a bounded pool of frame slots between
// the frame road and one writer thread that hands them, in order, to the network library's
// video writer.
//
// Threads:
// - the caller (the GUI thread): push(), the counters, stop() and the destructor. push() only
//   copies the frame into a free slot; when every slot holds a frame not yet written, the
//   frame is counted as dropped instead, so the caller never waits for the encoder.
// - the writer thread, started by the constructor: takes the oldest queued slot, writes it
//   and gives the slot back. stop() lets it write every frame already accepted before it ends.
//   The first failed write ends the writing: the OS cause is kept, the frames still queued are
//   let go unwritten, every later push is refused, the writer is asked how many frames the
//   file holds, and the failure callback runs once, on this thread, so that the owner can end
//   the recording on its own thread.
// Lock: mutex_ guards the slot lists and the stop flag. Nobody copies, writes or calls back
// under it, so neither thread holds it for longer than a list operation.
// - An end of the process that no code path sees: std::terminate (an exception that nobody
//   catches, such as an allocation that fails inside Qt, which has no way to report it). The
//   first recorder installs a terminate handler that finishes the file of every recording still
//   running before the handler it replaced runs (which tells and aborts): the writer thread
//   stops between two frames, and the writer is closed on the terminating thread, so that an
//   MP4 gets its index. The handler takes no lock the terminating thread might hold; a
//   recording whose writer does not come out of a frame within a few seconds keeps the
//   fragments it has.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class VideoRecorder
{
public:
    // The network library's _WriteVideo and _CloseVideo.
    using WriteFn = int (*)(void *writer, const void *frame, int64_t ms) noexcept;
    using CloseFn = int (*)(void *writer) noexcept;
    // The network library's _VideoFrames: the frames in the file as it stands, -1 when the
    // writer cannot tell.
    using FramesFn = int (*)(void *writer) noexcept;

    // Memory the slots of one recording may take: 21 frames of 4K (0.7 s at 30 per second),
    // more of smaller ones. Slots are made only as a backlog needs them, so a writer that
    // keeps up uses one or two.
    static constexpr size_t kQueueBytes = size_t(512) << 20;
    static constexpr int kMinSlots = 2;
    static constexpr int kMaxSlots = 64;
    // The slot count for frames of frameBytes: kQueueBytes worth within kMinSlots..kMaxSlots.
    static int slotsFor(size_t frameBytes);

    // Called on the writer thread right after the first failed write. It must not wait for
    // the owner's thread (which may be in stop(), joining this thread): post, don't call.
    using FailureFn = std::function<void()>;

    // writer is an open _OpenVideo handle, closed by stop(); frames are frameBytes long.
    // frames, when given, is asked after a failed write what the file holds.
    VideoRecorder(void *writer, WriteFn write, CloseFn close, size_t frameBytes, int slots,
                  FailureFn onFailure = nullptr, FramesFn frames = nullptr);
    ~VideoRecorder(); // stops, as stop() does
    VideoRecorder(const VideoRecorder &) = delete;
    VideoRecorder &operator=(const VideoRecorder &) = delete;

    // Queues a copy of frameBytes of frame stamped ms; false when it was dropped (no free slot,
    // or after stop()) or refused (after a failed write: the recording is over, the frame is
    // not counted as dropped).
    bool push(const void *frame, int64_t ms);
    // Counts a frame the caller could not offer (one of another size) as dropped.
    void countDropped();
    // Writes every accepted frame, ends the writer thread and closes the file; true when the
    // close and every write succeeded. Later calls return the same answer.
    bool stop();

    uint64_t accepted() const;
    uint64_t dropped() const;
    uint64_t written() const;
    // The frames the file holds: after a failed write what the writer told right after it
    // (an MP4 writer holds frames back, so fewer than written()), else, and when the writer
    // could not tell, written().
    uint64_t framesInFile() const;
    // The OS error (errno) of the first failed write, or of a failed close after good writes;
    // EIO when the writer failed without saying why; 0 while nothing failed.
    int error() const;
    // True once a write has failed (the close is not looked at until stop()).
    bool writeFailed() const;

private:
    struct Slot {
        std::unique_ptr<uint8_t[]> data;
        int64_t ms = 0;
    };

    void run();           // the writer thread
    Slot *takeFreeSlot(); // under mutex_
    // On the writer thread, before each call of the writer: false once the recording is
    // abandoned (the terminate handler then owns the writer), else true with inWriter_ set.
    bool enterWriter();
    // Closes the writer of every recording still running, each once (the terminate handler's
    // work); a recording that stop() has taken over is stop()'s.
    static void finishAllAtAbort();
    // This recording's part of it: the writer thread is stopped between frames and the writer
    // closed here.
    void finishAtAbort();

    void *writer_;
    const WriteFn write_;
    const CloseFn close_;
    const FramesFn frames_;
    const size_t frameBytes_;
    const int slotLimit_;
    const FailureFn onFailure_;

    // Guards every member up to cv_.
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Slot>> slots_; // every slot made so far
    std::vector<Slot *> free_;
    std::deque<Slot *> queued_; // oldest first
    bool stopping_ = false;
    uint64_t accepted_ = 0;
    uint64_t dropped_ = 0;
    uint64_t written_ = 0;
    int64_t framesInFile_ = -1; // told after a failed write; -1 while not
    bool writeFailed_ = false;
    int error_ = 0;
    std::condition_variable cv_;

    // Set by the terminate handler: the writer thread calls the writer no more.
    std::atomic<bool> abandoned_{false};
    // The writer thread is inside a call of the writer.
    std::atomic<bool> inWriter_{false};
    // The slot of the list of running recordings this one holds, -1 when none was free.
    int runningSlot_ = -1;
    std::thread::id writerThread_; // set once the thread runs, before the slot is taken

    // Caller's thread only.
    bool stopped_ = false;
    bool result_ = false;
    std::thread thread_;
};

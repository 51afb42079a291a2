// The recording hand-off: frames leave the caller as copies, the writer thread writes them in
// order, a writer that falls behind makes frames drop (counted) rather than hold the caller,
// stop writes every accepted frame before the file closes, and a failed write ends the writing
// at once and is told, once, with its OS cause.

#include "app/camera/video_recorder.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/calvexnam/nam_library.h"
#include "tests/calvexnam/ser_file.h"
#include "tests/calvexnam/temp_dir.h"
#include "tests/support/app/gated_video_writer.h"
#include "tests/support/poll.h"

namespace calvex::test
{
namespace
{

// A frame of w x h padded RGB rows carrying its number in the first two bytes.
std::vector<uint8_t> recNumberedFrame(int w, int h, int number)
{
    std::vector<uint8_t> f(paddedRow(w) * size_t(h), uint8_t(number * 3 + 1));
    f[0] = uint8_t(number);
    f[1] = uint8_t(number >> 8);
    return f;
}

TEST(VideoRecorderSlots, FollowTheMemoryBudget)
{
    struct Case {
        size_t frameBytes;
        int slotCount;
    } cases[] = {
        {size_t(3840 * 3) * 2160, 21},                       // 4K: the budget
        {size_t(2048 * 3) * 1534, 56},                       // 3.1 MP
        {size_t(1920 * 3) * 1080, VideoRecorder::kMaxSlots}, // capped
        {size_t(5440 * 3) * 3648, 9},                        // 20 MP
        {size_t(1) << 32, VideoRecorder::kMinSlots},         // larger than the budget
        {0, VideoRecorder::kMaxSlots},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.slotCount, VideoRecorder::slotsFor(c.frameBytes)) << c.frameBytes;
}

// The network library's video writer, as the program binds it.
struct VideoWriterFns {
    decltype(&::Calvexnam_OpenVideo) open = nullptr;
    decltype(&::Calvexnam_WriteVideo) write = nullptr;
    decltype(&::Calvexnam_CloseVideo) close = nullptr;
};

// Binds the writer into fns (a fatal failure where it cannot). The library is kept loaded for
// the whole run, as the program keeps it: this binary does not link FFmpeg, so an unload would
// take FFmpeg's dependencies and what they allocate for their lifetime with it, and
// LeakSanitizer would find that memory owned by no module.
void bindVideoWriter(VideoWriterFns &fns)
{
    static void *const resident = dlopen((std::string(CALVEX_OUT_DIR) + "/libcalvexnam.so").c_str(),
                                         RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(nullptr, resident) << dlerror();
    NamLibrary lib;
    ASSERT_TRUE(lib.loaded());
    fns.open = NAM_FN(lib, Calvexnam_OpenVideo);
    fns.write = NAM_FN(lib, Calvexnam_WriteVideo);
    fns.close = NAM_FN(lib, Calvexnam_CloseVideo);
    ASSERT_TRUE(fns.open && fns.write && fns.close);
}

// Through the real SER writer: 48 numbered 7 x 5 frames (rows padded from 21 to 24 bytes), all
// queued at once into a pool that holds them all, come out in order, unpadded, with their
// stamps.
TEST(VideoRecorderSer, WritesEveryAcceptedFrameInOrder)
{
    VideoWriterFns nam;
    ASSERT_NO_FATAL_FAILURE(bindVideoWriter(nam));
    const auto open = nam.open;
    const auto write = nam.write;
    const auto close = nam.close;
    TempDir dir;
    const std::string path = dir.path() + "/numbered.ser";
    const int w = 7, h = 5, n = 48;
    void *handle = open(w, h, 25, 0, 0, path.c_str(), 0);
    ASSERT_NE(nullptr, handle);
    {
        VideoRecorder rec(handle, write, close, paddedRow(w) * h, n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(rec.push(recNumberedFrame(w, h, i).data(), 1000 + 40 * i)) << i;
        EXPECT_TRUE(rec.stop());
        EXPECT_EQ(uint64_t(n), rec.accepted());
        EXPECT_EQ(uint64_t(n), rec.written());
        EXPECT_EQ(0u, rec.dropped());
    }
    const std::vector<uint8_t> file = serReadFile(path);
    const size_t frameBytes = size_t(w) * 3 * h;
    ASSERT_EQ(178 + n * frameBytes + n * 8, file.size());
    EXPECT_EQ(uint64_t(n), serReadLe<uint32_t>(file, 38));
    for (int i = 0; i < n; ++i) {
        const size_t at = 178 + size_t(i) * frameBytes;
        EXPECT_EQ(i, int(serReadLe<uint16_t>(file, at))) << "frame " << i;
        // The last byte of the last row: the padding was stripped, not written.
        EXPECT_EQ(uint8_t(i * 3 + 1), file[at + frameBytes - 1]) << "frame " << i;
    }
    const size_t trailer = 178 + n * frameBytes;
    for (int i = 1; i < n; ++i)
        EXPECT_EQ(400000u, serReadLe<uint64_t>(file, trailer + 8 * i) -
                               serReadLe<uint64_t>(file, trailer + 8 * (i - 1)))
            << "stamp " << i; // 40 ms in 100 ns ticks
}

class VideoRecorderGated : public ::testing::Test
{
protected:
    void SetUp() override { gate().reset(); }
    void TearDown() override { gate().release(); }
    static GatedVideoWriter &gate() { return GatedVideoWriter::get(); }
    // A recorder of 4 x 2 frames over the gated writer.
    static std::unique_ptr<VideoRecorder> make(int slotCount)
    {
        return std::make_unique<VideoRecorder>(&gate(), &GatedVideoWriter::write,
                                               &GatedVideoWriter::close, paddedRow(4) * 2,
                                               slotCount);
    }
    static std::vector<int> range(int from, int to)
    {
        std::vector<int> v;
        for (int i = from; i < to; ++i)
            v.push_back(i);
        return v;
    }
};

// The writer is held in its first write: the pool fills, every later frame is dropped and
// counted while push keeps returning, and stop, once the writer moves again, writes every
// accepted frame in order before it closes.
TEST_F(VideoRecorderGated, AStuckWriterDropsFramesWithoutHoldingTheCaller)
{
    const int slotCount = 4;
    auto rec = make(slotCount);
    gate().shut();
    ASSERT_TRUE(rec->push(recNumberedFrame(4, 2, 0).data(), 0));
    ASSERT_TRUE(gate().waitForBlockedWrite());
    // Frame 0 is in the writer; its slot is still taken, so slotCount - 1 more fit.
    for (int i = 1; i < slotCount; ++i)
        EXPECT_TRUE(rec->push(recNumberedFrame(4, 2, i).data(), i)) << i;
    for (int i = slotCount; i < slotCount + 5; ++i)
        EXPECT_FALSE(rec->push(recNumberedFrame(4, 2, i).data(), i)) << i;
    rec->countDropped(); // a frame of another size
    EXPECT_EQ(uint64_t(slotCount), rec->accepted());
    EXPECT_EQ(6u, rec->dropped());
    EXPECT_EQ(0u, rec->written());
    EXPECT_EQ(0, gate().closes());

    gate().release();
    EXPECT_TRUE(rec->stop());
    EXPECT_EQ(range(0, slotCount), gate().numbers());
    EXPECT_EQ(std::vector<int64_t>({0, 1, 2, 3}), gate().stamps());
    EXPECT_EQ(uint64_t(slotCount), rec->written());
    EXPECT_EQ(6u, rec->dropped());
    EXPECT_EQ(1, gate().closes());
}

// Slots come back once written, so a writer that is slow for a while loses nothing as long
// as the pool holds the backlog: frames dropped only while it was full.
TEST_F(VideoRecorderGated, SlotsAreReusedOnceTheWriterCatchesUp)
{
    auto rec = make(2);
    int next = 0;
    for (int round = 0; round < 3; ++round) {
        gate().shut();
        ASSERT_TRUE(rec->push(recNumberedFrame(4, 2, next++).data(), 0));
        ASSERT_TRUE(gate().waitForBlockedWrite());
        ASSERT_TRUE(rec->push(recNumberedFrame(4, 2, next++).data(), 0));
        EXPECT_FALSE(rec->push(recNumberedFrame(4, 2, 99).data(), 0));
        gate().release();
        // Both slotCount free again: the writer has written both queued frames.
        const uint64_t want = uint64_t(next);
        for (int i = 0; i < 2000 && rec->written() < want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(want, rec->written()) << "round " << round;
    }
    EXPECT_TRUE(rec->stop());
    EXPECT_EQ(range(0, 6), gate().numbers());
    EXPECT_EQ(3u, rec->dropped());
}

// How a recording ends: every accepted frame is written even when stop comes first, a second
// stop answers the same, pushing after stop drops, and a recorder that is only destroyed still
// closes its file once. A failed write or close makes stop answer false.
TEST_F(VideoRecorderGated, EndsCleanly)
{
    {
        auto rec = make(8);
        gate().shut();
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(rec->push(recNumberedFrame(4, 2, i).data(), i));
        ASSERT_TRUE(gate().waitForBlockedWrite());
        gate().release();
        EXPECT_TRUE(rec->stop()); // frames still queued

        EXPECT_EQ(range(0, 8), gate().numbers());
        EXPECT_TRUE(rec->stop());
        EXPECT_FALSE(rec->push(recNumberedFrame(4, 2, 9).data(), 9));
        EXPECT_EQ(1u, rec->dropped());
        rec.reset();
        EXPECT_EQ(1, gate().closes());
    }
    {
        gate().reset();
        auto rec = make(4);
        rec->push(recNumberedFrame(4, 2, 0).data(), 0);
        rec.reset();
        EXPECT_EQ(std::vector<int>{0}, gate().numbers());
        EXPECT_EQ(1, gate().closes());
    }
    {
        gate().reset();
        gate().failWrites(-1);
        auto rec = make(4);
        gate().shut();
        rec->push(recNumberedFrame(4, 2, 0).data(), 0);
        ASSERT_TRUE(gate().waitForBlockedWrite());
        rec->push(recNumberedFrame(4, 2, 1).data(), 1);
        gate().release();
        EXPECT_FALSE(rec->stop());
        // After the failed write the rest is not handed to the writer.
        EXPECT_EQ(std::vector<int>{0}, gate().numbers());
        EXPECT_EQ(0u, rec->written());
        EXPECT_EQ(1, gate().closes());
    }
    {
        gate().reset();
        gate().failClose(-1);
        auto rec = make(4);
        rec->push(recNumberedFrame(4, 2, 0).data(), 0);
        EXPECT_FALSE(rec->stop());
    }
}

// The failure notices a recorder gives, and on which thread.
struct FailureNotices {
    std::mutex mutex; // guards the members below
    std::condition_variable cv;
    int count = 0;
    std::thread::id thread;

    VideoRecorder::FailureFn fn()
    {
        return [this] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++count;
                thread = std::this_thread::get_id();
            }
            cv.notify_all();
        };
    }
    // Waits, at most 20 s, for the first notice; the notice must come without a stop.
    bool waitForOne()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(20), [this] { return count > 0; });
    }
    int seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
};

// Every write of a small run fails once, in turn: eight frames queued behind a held first write,
// the nth write failing with the disk's cause. The writer stops at the failed frame (nothing
// after it is handed to the writer), asks the writer what its file holds, says so once from its
// own thread with the cause and the frames written, refuses later frames without counting them as
// dropped, and stop afterwards closes once and answers false, as often as it is asked. A writer
// that gives no cause is told as an I/O error, not by what an earlier good write left in errno.
TEST_F(VideoRecorderGated, AFailedWriteEndsTheWritingAndIsToldOnceWithItsCause)
{
    const int run = 8;
    struct Case {
        int failAt; // 1-based; past the run: nothing fails
        int cause;  // what the writer leaves in errno
        int told;   // what error() answers
        int inFile; // what the writer tells of its file after the failure; -1: it cannot
    } cases[] = {{1, ENOSPC, ENOSPC, 0}, {2, ENOSPC, ENOSPC, 1}, {3, EFBIG, EFBIG, 0},
                 {4, ENOSPC, ENOSPC, 3}, {5, EIO, EIO, -1},      {6, ENOSPC, ENOSPC, 2},
                 {7, 0, EIO, 6},         {8, EFBIG, EFBIG, 4},   {run + 1, ENOSPC, 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE("write " + std::to_string(c.failAt) + " fails");
        gate().reset();
        gate().failFrom(c.failAt, c.cause);
        gate().tellFrames(c.inFile);
        FailureNotices notices;
        auto rec = std::make_unique<VideoRecorder>(&gate(), &GatedVideoWriter::write,
                                                   &GatedVideoWriter::close, paddedRow(4) * 2, run,
                                                   notices.fn(), &GatedVideoWriter::frames);
        gate().shut();
        ASSERT_TRUE(rec->push(recNumberedFrame(4, 2, 0).data(), 0));
        ASSERT_TRUE(gate().waitForBlockedWrite());
        for (int i = 1; i < run; ++i)
            ASSERT_TRUE(rec->push(recNumberedFrame(4, 2, i).data(), i)) << i;
        gate().release();
        const bool fails = c.failAt <= run;
        if (fails) {
            ASSERT_TRUE(notices.waitForOne()) << "the failure is told without a stop";
            EXPECT_NE(std::this_thread::get_id(), notices.thread) << "told by the writer thread";
            EXPECT_TRUE(rec->writeFailed());
            EXPECT_EQ(c.told, rec->error()) << std::strerror(rec->error());
            EXPECT_EQ(uint64_t(c.failAt - 1), rec->written());
            // Asked before the failure was told; a writer that cannot tell leaves written().
            EXPECT_EQ(std::vector<int>{0}, gate().frameAsks());
            EXPECT_EQ(uint64_t(c.inFile >= 0 ? c.inFile : c.failAt - 1), rec->framesInFile());
            EXPECT_EQ(range(0, c.failAt), gate().numbers()) << "nothing after the failed frame";
            // The recording is over: a later frame is refused, neither written nor dropped.
            EXPECT_FALSE(rec->push(recNumberedFrame(4, 2, 50).data(), 50));
            EXPECT_EQ(0u, rec->dropped());
            EXPECT_EQ(0, gate().closes()) << "the owner's stop closes the file";
        }
        EXPECT_EQ(!fails, rec->stop());
        EXPECT_EQ(!fails, rec->stop());
        rec.reset();
        EXPECT_EQ(1, gate().closes());
        EXPECT_EQ(fails ? 1 : 0, notices.seen());
        EXPECT_EQ(fails ? 1u : 0u, gate().frameAsks().size()) << "asked only after a failure";
        EXPECT_EQ(range(0, fails ? c.failAt : run), gate().numbers());
    }
}

// A close that fails after good writes is told through error() with the close's cause; a
// close after a failed write keeps the write's cause.
TEST_F(VideoRecorderGated, AFailedCloseKeepsTheFirstCause)
{
    struct Case {
        int failAt;
        int told;
    } cases[] = {{0, EFBIG}, {2, ENOSPC}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failAt);
        gate().reset();
        if (c.failAt)
            gate().failFrom(c.failAt, ENOSPC);
        gate().failClose(-1);
        // The close's own cause, as the writer's close leaves it.
        auto close = [](void *w) noexcept {
            const int r = GatedVideoWriter::close(w);
            errno = EFBIG;
            return r;
        };
        VideoRecorder rec(&gate(), &GatedVideoWriter::write, close, paddedRow(4) * 2, 4);
        for (int i = 0; i < 3; ++i)
            rec.push(recNumberedFrame(4, 2, i).data(), i);
        EXPECT_FALSE(rec.stop());
        EXPECT_EQ(c.told, rec.error());
    }
}

// The top-level box types of a file, in order; "?" for a box cut short.
std::vector<std::string> boxTypes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> types;
    unsigned char h[16];
    while (in.read(reinterpret_cast<char *>(h), 8)) {
        uint64_t size = uint64_t(h[0]) << 24 | uint64_t(h[1]) << 16 | uint64_t(h[2]) << 8 | h[3];
        int64_t header = 8;
        if (size == 1 && in.read(reinterpret_cast<char *>(h + 8), 8)) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | h[i];
            header = 16;
        }
        const std::string type(reinterpret_cast<char *>(h + 4), 4);
        if (size < uint64_t(header) || !in.seekg(int64_t(size) - header, std::ios::cur) ||
            in.peek() == EOF) {
            in.clear();
            in.seekg(0, std::ios::end);
            const bool whole = size >= uint64_t(header) && in.tellg() >= 0;
            types.push_back(whole ? type : "?");
            break;
        }
        types.push_back(type);
    }
    return types;
}

// A process that ends by std::terminate while it records (an exception nobody catches: an
// allocation that failed inside Qt, on the GUI thread or a worker) ends with the recording's MP4
// finished, with its one index, as a stop finishes it; before, it kept only the fragments
// written, without the index.
TEST(VideoRecorderAbort, AnEndByTerminateFinishesTheRecordingsMp4)
{
    VideoWriterFns nam;
    ASSERT_NO_FATAL_FAILURE(bindVideoWriter(nam));
    const auto open = nam.open;
    const auto write = nam.write;
    const auto close = nam.close;
    const struct {
        const char *how;
        bool otherThread;
    } cases[] = {{"std::terminate on the owner's thread", false},
                 {"a std::bad_alloc that nobody catches on another thread", true}};
    const int w = 64, h = 48, n = 40;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        TempDir dir;
        const std::string path = dir.file("recording.mp4");
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            void *handle = open(w, h, 25, 0, 0, path.c_str(), 0);
            if (!handle)
                ::_exit(3);
            // Never stopped: the process ends while it records.
            auto *rec = new VideoRecorder(handle, write, close, paddedRow(w) * h, 8);
            for (int i = 0; i < n; ++i) {
                rec->push(recNumberedFrame(w, h, i).data(), 1000 + 40 * i);
                const timespec step{0, 1000000};
                for (int t = 0; t < 60000 && rec->written() < uint64_t(i + 1); ++t)
                    ::nanosleep(&step, nullptr);
            }
            if (c.otherThread)
                std::thread([] { throw std::bad_alloc(); }).join();
            std::terminate();
        }
        ASSERT_GT(pid, 0) << std::strerror(errno);
        int status = 0;
        ASSERT_TRUE(childEnded(pid, status, 120000)) << "the child did not end";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
        const std::vector<std::string> boxes = boxTypes(path);
        std::string listed;
        for (const std::string &b : boxes)
            listed += b + " ";
        EXPECT_EQ(1, std::count(boxes.begin(), boxes.end(), "moov")) << listed;
        EXPECT_EQ(0, std::count(boxes.begin(), boxes.end(), "moof")) << listed;
        EXPECT_EQ(0, std::count(boxes.begin(), boxes.end(), "?")) << listed;
    }
}

} // namespace
} // namespace calvex::test

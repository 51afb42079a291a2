// _OpenVideo: which requests are refused (null, and no file left) and which are accepted.
// Recording onto a disk that fails, for both writers: a file size limit (RLIMIT_FSIZE with
// SIGXFSZ ignored: EFBIG) at several sizes, /dev/full and a small tmpfs in a private mount
// namespace (ENOSPC), and a recording process killed outright. Each such recording runs in a
// child process, which owns the limit or the mount; the parent reads the file back with its
// reader.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/calvexnam/ffprobe_stream.h"
#include "tests/calvexnam/mp4_probe.h"
#include "tests/calvexnam/nam_library.h"
#include "tests/calvexnam/ser_file.h"
#include "tests/calvexnam/temp_dir.h"
#include "tests/support/failing_disk.h"

namespace calvex::test
{
namespace
{

TEST(NamVideoWriter, RefusedRequestsGiveNullAndLeaveNoFile)
{
    NamLibrary lib;
    auto openVideo = NAM_FN(lib, Calvexnam_OpenVideo);
    ASSERT_NE(openVideo, nullptr);
    TempDir dir;

    struct Case {
        const char *what;
        int w, h;
        std::string path;
    };
    const Case cases[] = {
        {"avi suffix", 16, 16, dir.file("a.avi")},
        {"no suffix", 16, 16, dir.file("video")},
        {"suffix only in a folder name", 16, 16, dir.file("x.mp4/")},
        {"empty path", 16, 16, ""},
        {"zero width", 0, 16, dir.file("a.ser")},
        {"zero height", 16, 0, dir.file("b.ser")},
        {"negative width", -4, 16, dir.file("c.mp4")},
        {"MP4 at 1x1", 1, 1, dir.file("d.mp4")},
        {"MP4 one pixel wide", 1, 16, dir.file("e.mp4")},
        {"missing folder, SER", 16, 16, dir.file("no/such/f.ser")},
        {"missing folder, MP4", 16, 16, dir.file("no/such/f.mp4")},
        {"SER frame larger than memory", INT_MAX, INT_MAX, dir.file("big.ser")},
        {"MP4 size the encoder refuses", 40000, 40000, dir.file("big.mp4")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nullptr, openVideo(c.w, c.h, 25, 10000000, 100, c.path.c_str(), 0));
    }
    EXPECT_TRUE(dir.empty());
}

TEST(NamVideoWriter, SuffixIsMatchedWithoutRegardToCase)
{
    NamLibrary lib;
    auto openVideo = NAM_FN(lib, Calvexnam_OpenVideo);
    auto closeVideo = NAM_FN(lib, Calvexnam_CloseVideo);
    ASSERT_TRUE(openVideo && closeVideo);
    TempDir dir;
    for (const char *name : {"a.MP4", "b.SER", "c.Ser", "d.mp4"}) {
        SCOPED_TRACE(name);
        void *w = openVideo(16, 16, 0, 0, 0, dir.file(name).c_str(), 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(0, closeVideo(w));
        EXPECT_TRUE(std::filesystem::exists(dir.file(name)));
    }
}

TEST(NamVideoWriter, WriteRejectsNullFrameAndCloseStillFinishes)
{
    NamLibrary lib;
    auto openVideo = NAM_FN(lib, Calvexnam_OpenVideo);
    auto writeVideo = NAM_FN(lib, Calvexnam_WriteVideo);
    auto closeVideo = NAM_FN(lib, Calvexnam_CloseVideo);
    ASSERT_TRUE(openVideo && writeVideo && closeVideo);
    TempDir dir;
    void *w = openVideo(4, 4, 25, 0, 0, dir.file("a.ser").c_str(), 0);
    ASSERT_NE(w, nullptr);
    errno = 0;
    EXPECT_EQ(-1, writeVideo(w, nullptr, 0));
    EXPECT_EQ(EINVAL, errno);
    errno = 0;
    EXPECT_EQ(-1, writeVideo(nullptr, nullptr, 0));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(0, closeVideo(w)); // a refused null frame is not a failed write
    errno = 0;
    EXPECT_EQ(-1, closeVideo(nullptr));
    EXPECT_EQ(EINVAL, errno);
}

constexpr int kW = 320, kH = 240;
constexpr int kStepMs = 40; // 25 frames/s
constexpr int kMaxFrames = 600;
constexpr int64_t kSerHeader = 178;
constexpr int64_t kSerFrame = int64_t(kW) * kH * 3;
// An MP4 recording keeps a fragment of up to half a second in memory, and the encoder holds
// up to another half second of frames back: what a failure or a kill may take from what
// _WriteVideo accepted is a second.
constexpr int kMp4MayLose = 1000 / kStepMs;
constexpr int kNumberBits = 10;

// Frame i: noise, so that the encoder makes frames of a real size, and i written across the
// top as ten blocks of 24 x 24 pixels, white for a set bit.
std::vector<uint8_t> makeFrame(int i)
{
    const size_t stride = paddedRow(kW);
    std::vector<uint8_t> f(stride * kH, 0);
    uint32_t seed = 2654435761u * uint32_t(i + 1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW * 3; ++x) {
            seed = seed * 1664525u + 1013904223u;
            f[size_t(y) * stride + size_t(x)] = uint8_t(seed >> 24);
        }
    for (int bit = 0; bit < kNumberBits; ++bit)
        for (int y = 4; y < 28; ++y)
            for (int x = bit * 32 + 4; x < bit * 32 + 28; ++x)
                std::memset(&f[size_t(y) * stride + size_t(x) * 3], (i >> bit) & 1 ? 255 : 0, 3);
    return f;
}

// The number a decoded frame (packed RGB24, kW x kH) shows.
int frameNumber(const std::vector<uint8_t> &rgb)
{
    int n = 0;
    for (int bit = 0; bit < kNumberBits; ++bit) {
        int sum = 0;
        for (int y = 10; y < 22; ++y)
            for (int x = bit * 32 + 10; x < bit * 32 + 22; ++x)
                sum += rgb[(size_t(y) * kW + size_t(x)) * 3 + 1];
        if (sum > 128 * 144)
            n |= 1 << bit;
    }
    return n;
}

struct Nam {
    decltype(&Calvexnam_OpenVideo) open;
    decltype(&Calvexnam_WriteVideo) write;
    decltype(&Calvexnam_CloseVideo) close;
    decltype(&Calvexnam_VideoFrames) frames;
};

// What a recording child saw; sent to the parent through a pipe.
struct Outcome {
    int opened = 0;
    int accepted = 0;  // frames whose _WriteVideo returned 0
    int failedAt = -1; // the first frame whose _WriteVideo returned -1
    int writeErrno = 0;
    int laterRc = 0; // one more _WriteVideo after that
    int laterErrno = 0;
    int closeRc = 0;
    int closeErrno = 0;
    int inFile = -1;     // _VideoFrames just before the close: the frames the file is told to hold
    char skip[200] = {}; // why the disk could not be made
    bool died = false;   // the child ended without reporting (a crash, a sanitizer's report)
};

int64_t sizeOf(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Runs body(outcome) in a child process and returns what it filled in.
Outcome inRecordingChild(const std::function<void(Outcome &)> &body)
{
    const std::optional<Outcome> o = inChild<Outcome>(body);
    if (o)
        return *o;
    Outcome died;
    died.died = true;
    return died;
}

enum class Disk {
    SizeLimit,  // RLIMIT_FSIZE: EFBIG
    DevFull,    // /dev/full: ENOSPC
    SmallTmpfs, // a tmpfs of the given size: ENOSPC
};

struct FailurePoint {
    const char *what;
    const char *suffix; // the writer: ".ser" or ".mp4"
    Disk disk;
    int64_t bytes;        // the limit, or the size of the tmpfs
    int afterFrames = 0;  // SizeLimit: set after this many frames, bytes past the size then
    bool atClose = false; // SizeLimit: set after afterFrames, then close at once
    bool refusedAtOpen = false;
};

// Records frames 0, 1, ... into path until a write fails (or kMaxFrames), then closes.
void record(const Nam &nam, const std::string &path, const FailurePoint &fp, Outcome &o)
{
    std::optional<FileSizeLimit> limit;
    if (fp.disk == Disk::SizeLimit && fp.afterFrames == 0)
        limit.emplace(uint64_t(fp.bytes));
    void *wr = nam.open(kW, kH, 25, 10000000, 100, path.c_str(), 0);
    if (!wr)
        return;
    o.opened = 1;
    for (int i = 0; i < kMaxFrames; ++i) {
        if (fp.disk == Disk::SizeLimit && fp.afterFrames > 0 && i == fp.afterFrames) {
            limit.emplace(uint64_t(sizeOf(path) + fp.bytes));
            if (fp.atClose)
                break;
        }
        const std::vector<uint8_t> frame = makeFrame(i);
        if (nam.write(wr, frame.data(), int64_t(i) * kStepMs) == 0) {
            ++o.accepted;
            continue;
        }
        o.failedAt = i;
        o.writeErrno = errno;
        o.laterRc = nam.write(wr, frame.data(), int64_t(i + 1) * kStepMs);
        o.laterErrno = errno;
        break;
    }
    o.inFile = nam.frames(wr);
    o.closeRc = nam.close(wr);
    o.closeErrno = errno;
}

// As record, on a tmpfs of fp.bytes made in this (child) process's own mount namespace; the
// file is copied out to dest, since the disk ends with the child.
void recordOnTmpfs(const Nam &nam, const std::string &dest, const FailurePoint &fp, Outcome &o)
{
    const SmallDisk disk(uint64_t(fp.bytes));
    if (!disk.ok()) {
        std::snprintf(o.skip, sizeof o.skip, "no tmpfs in a private mount namespace: %s",
                      disk.reason().c_str());
        return;
    }
    const std::string inside = disk.file(std::string("clip") + fp.suffix);
    record(nam, inside, fp, o);
    std::error_code ec;
    std::filesystem::copy_file(inside, dest, ec);
}

enum class Ended {
    Failure, // a failed write or close
    Kill,    // SIGKILL
};

// The file after a failure: SER holds exactly the accepted frames, counted in its header
// (after a kill a part of one more frame may follow them); MP4 reads and decodes, in order,
// with at most kMp4MayLose of the accepted frames missing. claimed, when not -1, is what the
// writer said the file holds after the failure: a reader finds exactly that.
void expectReadable(const std::string &suffix, const std::string &path, int accepted, Ended ended,
                    int claimed = -1)
{
    if (suffix == ".ser") {
        const std::vector<uint8_t> f = serReadFile(path);
        ASSERT_GE(int64_t(f.size()), kSerHeader);
        const int count = serReadLe<int32_t>(f, 38);
        EXPECT_EQ(accepted, count);
        if (claimed != -1) {
            EXPECT_EQ(claimed, count);
        }
        // After a failure the optional trailer of time stamps follows whole, or not at all.
        const int64_t frames = kSerHeader + count * kSerFrame;
        if (ended == Ended::Failure) {
            const int64_t size = int64_t(f.size());
            EXPECT_TRUE(size == frames || size == frames + 8 * count)
                << size << " bytes for " << count << " frames";
            for (int i = 1; i < count && size > frames; ++i)
                EXPECT_EQ(kStepMs * 10000, serReadLe<int64_t>(f, size_t(frames) + 8 * i) -
                                               serReadLe<int64_t>(f, size_t(frames) + 8 * (i - 1)))
                    << "stamp " << i;
        } else {
            EXPECT_LT(int64_t(f.size()), frames + kSerFrame);
        }
        for (int i = 0; i < count && int64_t(f.size()) >= kSerHeader + (i + 1) * kSerFrame; ++i) {
            const std::vector<uint8_t> frame = makeFrame(i);
            const uint8_t *at = f.data() + kSerHeader + i * kSerFrame;
            for (int y = 0; y < kH; ++y)
                ASSERT_EQ(0, std::memcmp(at + size_t(y) * kW * 3,
                                         frame.data() + size_t(y) * paddedRow(kW), kW * 3))
                    << "frame " << i << " row " << y;
        }
        const std::string ff = ffprobeStream(path);
        if (!ff.empty()) {
            EXPECT_NE(std::string::npos, ff.find("nb_frames=" + std::to_string(count) + "\n"))
                << ff;
            EXPECT_NE(std::string::npos, ff.find("nb_read_frames=" + std::to_string(count) + "\n"))
                << ff;
        }
        return;
    }
    EXPECT_EQ(0, countBoxes(topLevelBoxes(path), "?")) << "a box cut short";
    const Probe p = probe(path);
    EXPECT_NE(std::string::npos, p.formatName.find("mp4")) << "does not open as MP4";
    EXPECT_EQ(0, p.decodeErrors);
    const int frames = int(p.rgb.size());
    EXPECT_GE(frames, accepted - kMp4MayLose) << "accepted " << accepted;
    if (claimed != -1) {
        EXPECT_EQ(claimed, frames);
    }
    // A frame accepted just before a kill may be in the file before its report was sent.
    EXPECT_LE(frames, accepted + (ended == Ended::Kill ? 1 : 0));
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(i, frameNumber(p.rgb[size_t(i)])) << "decoded frame " << i;
        ASSERT_NEAR(double(i * kStepMs), p.ptsMs[size_t(i)], 1.0) << "decoded frame " << i;
    }
    const std::string ff = ffprobeStream(path);
    if (!ff.empty()) {
        // A file that holds no fragment yet has nothing for ffprobe to count.
        const std::string read = frames > 0 ? std::to_string(frames) : std::string("N/A");
        EXPECT_NE(std::string::npos, ff.find("nb_read_frames=" + read + "\n")) << ff;
    }
    std::printf("  %s: %d of %d accepted frames read back\n", path.c_str(), frames, accepted);
}

class NamFailingDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        nam = {NAM_FN(lib, Calvexnam_OpenVideo), NAM_FN(lib, Calvexnam_WriteVideo),
               NAM_FN(lib, Calvexnam_CloseVideo), NAM_FN(lib, Calvexnam_VideoFrames)};
        ASSERT_TRUE(nam.open && nam.write && nam.close && nam.frames);
    }

    // Records frames 0 to frames - 1 into path in a child and closes it with room to spare: the
    // recording a limit is set from. False when a write or the close failed.
    bool recordWhole(const std::string &path, int frames)
    {
        const Outcome o = inRecordingChild([&](Outcome &out) {
            void *wr = nam.open(kW, kH, 25, 10000000, 100, path.c_str(), 0);
            for (int i = 0; wr && i < frames; ++i)
                out.accepted += nam.write(wr, makeFrame(i).data(), int64_t(i) * kStepMs) == 0;
            out.closeRc = wr ? nam.close(wr) : -1;
        });
        return !o.died && o.accepted == frames && o.closeRc == 0;
    }

    NamLibrary lib;
    Nam nam{};
};

TEST_F(NamFailingDisk, EveryFailurePointKeepsWhatWasWrittenAndNamesTheCause)
{
    const FailurePoint points[] = {
        {"SER: limit inside the header", ".ser", Disk::SizeLimit, 100, 0, false, true},
        {"SER: limit part-way into frame 3", ".ser", Disk::SizeLimit,
         kSerHeader + 2 * kSerFrame + kSerFrame / 2},
        {"SER: limit at the end of frame 3", ".ser", Disk::SizeLimit, kSerHeader + 3 * kSerFrame},
        {"SER: no room for the trailer", ".ser", Disk::SizeLimit, 10, 4, true},
        {"SER: /dev/full", ".ser", Disk::DevFull, 0, 0, false, true},
        {"SER: 2 MB tmpfs", ".ser", Disk::SmallTmpfs, 2 << 20},
        {"MP4: limit inside the first fragment", ".mp4", Disk::SizeLimit, 100000},
        {"MP4: limit of 3 MB", ".mp4", Disk::SizeLimit, 3 << 20},
        {"MP4: limit of 6 MB", ".mp4", Disk::SizeLimit, 6 << 20},
        {"MP4: no room for the last fragment", ".mp4", Disk::SizeLimit, 1000, 60, true},
        {"MP4: /dev/full", ".mp4", Disk::DevFull, 0, 0, false, true},
        {"MP4: 2 MB tmpfs", ".mp4", Disk::SmallTmpfs, 2 << 20},
        {"MP4: 6 MB tmpfs", ".mp4", Disk::SmallTmpfs, 6 << 20},
    };
    std::vector<std::string> skipped;
    for (const FailurePoint &fp : points) {
        SCOPED_TRACE(fp.what);
        TempDir dir;
        const std::string path = dir.file("clip") + fp.suffix;
        if (fp.disk == Disk::DevFull)
            std::filesystem::create_symlink("/dev/full", path);
        const Outcome o = inRecordingChild([&](Outcome &out) {
            if (fp.disk == Disk::SmallTmpfs)
                recordOnTmpfs(nam, path, fp, out);
            else
                record(nam, path, fp, out);
        });
        if (o.died) {
            ADD_FAILURE() << "the recording child died";
            continue;
        }
        if (o.skip[0]) {
            skipped.push_back(std::string(fp.what) + ": " + o.skip);
            continue;
        }
        const int cause = fp.disk == Disk::SizeLimit ? EFBIG : ENOSPC;
        if (fp.refusedAtOpen) {
            EXPECT_EQ(0, o.opened);
            if (fp.disk == Disk::DevFull)
                EXPECT_TRUE(std::filesystem::exists("/dev/full")) << "the device was removed";
            else
                EXPECT_TRUE(dir.empty()) << "a refused recording leaves no file";
            continue;
        }
        ASSERT_EQ(1, o.opened);
        if (fp.atClose) {
            EXPECT_EQ(-1, o.failedAt);
        } else {
            ASSERT_GE(o.failedAt, 0) << "the disk never filled";
            EXPECT_EQ(o.failedAt, o.accepted);
            EXPECT_EQ(cause, o.writeErrno) << std::strerror(o.writeErrno);
            EXPECT_EQ(-1, o.laterRc);
            EXPECT_EQ(cause, o.laterErrno) << std::strerror(o.laterErrno);
        }
        EXPECT_EQ(-1, o.closeRc);
        EXPECT_EQ(cause, o.closeErrno) << std::strerror(o.closeErrno);
        expectReadable(fp.suffix, path, o.accepted, Ended::Failure, fp.atClose ? -1 : o.inFile);
    }
    if (!skipped.empty()) {
        std::string why;
        for (const std::string &s : skipped)
            why += s + "; ";
        GTEST_SKIP() << "rows not run: " << why;
    }
}

// A close whose whole index does not fit: the recording's fragments, every frame in them,
// stay as they were. The limit is set from a first recording of the same frames, whose last
// box is that index.
TEST_F(NamFailingDisk, Mp4WhoseIndexDoesNotFitKeepsEveryFragment)
{
    TempDir dir;
    const int frames = 60;
    const std::string reference = dir.file("reference.mp4");
    ASSERT_TRUE(recordWhole(reference, frames));
    // The appended index is the file's last box.
    const std::vector<TopBox> boxes = topLevelBoxes(reference);
    ASSERT_FALSE(boxes.empty());
    ASSERT_EQ("moov", boxes.back().type);
    const int64_t fragmentsEnd = boxes.back().pos;
    const int64_t whole = sizeOf(reference);

    const std::string path = dir.file("clip.mp4");
    const Outcome o = inRecordingChild([&](Outcome &out) {
        void *wr = nam.open(kW, kH, 25, 10000000, 100, path.c_str(), 0);
        for (int i = 0; wr && i < frames; ++i)
            out.accepted += nam.write(wr, makeFrame(i).data(), int64_t(i) * kStepMs) == 0;
        const FileSizeLimit limit(uint64_t(fragmentsEnd + (whole - fragmentsEnd) / 2));
        out.closeRc = wr ? nam.close(wr) : 0;
        out.closeErrno = errno;
    });
    ASSERT_FALSE(o.died);
    ASSERT_EQ(frames, o.accepted);
    EXPECT_EQ(-1, o.closeRc);
    EXPECT_EQ(EFBIG, o.closeErrno) << std::strerror(o.closeErrno);
    EXPECT_EQ(fragmentsEnd, sizeOf(path)) << "cut back to the fragments";
    EXPECT_GT(countBoxes(topLevelBoxes(path), "moof"), 0);
    const Probe p = probe(path);
    EXPECT_EQ(size_t(frames), p.rgb.size());
    EXPECT_EQ(0, p.decodeErrors);
}

// A file-size limit met in the middle of a fragment or a frame: the cut part goes, and the room
// it gave back takes what finishes the file, so that it reads back as one closed normally. The
// MP4 gets one index for the frames of its whole fragments and shows no fragment's own; the SER
// gets its trailer of time stamps for its whole frames. The limit is set from a first
// recording of the same frames: half-way into its third fragment, or half-way into frame 3.
TEST_F(NamFailingDisk, ACutAtAFileSizeLimitStillFinishesTheFile)
{
    const int frames = 60;
    TempDir dir;
    const std::string reference = dir.file("reference.mp4");
    ASSERT_TRUE(recordWhole(reference, frames));
    // ftyp, the start's index and each fragment's own hidden as free boxes, an mdat after each
    // of the latter, the whole index last.
    std::vector<TopBox> mdats;
    for (const TopBox &b : topLevelBoxes(reference))
        if (b.type == "mdat")
            mdats.push_back(b);
    ASSERT_GE(mdats.size(), 3u);
    const int64_t thirdStart = mdats[1].pos + mdats[1].size;
    const int64_t mp4Limit = thirdStart + (mdats[2].pos + mdats[2].size - thirdStart) / 2;

    struct Case {
        const char *suffix;
        int64_t limit;
    };
    for (const Case &c :
         {Case{".mp4", mp4Limit}, Case{".ser", kSerHeader + 2 * kSerFrame + kSerFrame / 2}}) {
        SCOPED_TRACE(c.suffix);
        const std::string path = dir.file(std::string("clip") + c.suffix);
        const FailurePoint fp{c.suffix, c.suffix, Disk::SizeLimit, c.limit};
        const Outcome o = inRecordingChild([&](Outcome &out) { record(nam, path, fp, out); });
        ASSERT_FALSE(o.died);
        ASSERT_GE(o.failedAt, 0) << "the limit was never met";
        EXPECT_EQ(EFBIG, o.writeErrno) << std::strerror(o.writeErrno);
        EXPECT_EQ(EFBIG, o.closeErrno) << std::strerror(o.closeErrno);
        expectReadable(c.suffix, path, o.accepted, Ended::Failure, o.inFile);
        if (std::string(c.suffix) == ".ser") {
            EXPECT_EQ(2, o.accepted);
            EXPECT_EQ(kSerHeader + 2 * kSerFrame + 2 * 8, sizeOf(path)) << "no trailer";
            continue;
        }
        const std::vector<TopBox> boxes = topLevelBoxes(path);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ("moov", boxes.back().type) << "no index at the end";
        EXPECT_EQ(0, countBoxes(boxes, "moof")) << "still a fragmented file";
        EXPECT_EQ(2, countBoxes(boxes, "mdat"));
        EXPECT_GT(o.inFile, 0);
    }
}

// A recording process killed outright: the MP4 file reads with the frames of every fragment
// finished before, the SER file with every frame its header counts.
TEST_F(NamFailingDisk, KilledRecordingLeavesAReadableFile)
{
    struct Case {
        const char *suffix;
        int framesBeforeKill;
    };
    for (const Case &c : {Case{".mp4", 150}, Case{".ser", 20}}) {
        SCOPED_TRACE(c.suffix);
        TempDir dir;
        const std::string path = dir.file("clip") + c.suffix;
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        std::fflush(nullptr); // the child must not write out the parent's buffered output
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            void *wr = nam.open(kW, kH, 25, 10000000, 100, path.c_str(), 0);
            for (int i = 0; wr && i < 20 * kMaxFrames; ++i) {
                if (nam.write(wr, makeFrame(i).data(), int64_t(i) * kStepMs) != 0)
                    break;
                const int accepted = i + 1;
                if (write(fds[1], &accepted, sizeof accepted) != ssize_t(sizeof accepted))
                    break;
            }
            _exit(1); // never reached in a passing run: the parent kills first
        }
        close(fds[1]);
        // Wait, bounded, until the child reports enough accepted frames, then kill it.
        int accepted = 0;
        while (accepted < c.framesBeforeKill) {
            pollfd pfd{fds[0], POLLIN, 0};
            if (poll(&pfd, 1, 60000) <= 0)
                break;
            int n = 0;
            if (read(fds[0], &n, sizeof n) != ssize_t(sizeof n))
                break;
            accepted = n;
        }
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // The child may have gone on past what was read: its last report counts.
        for (int n = 0; read(fds[0], &n, sizeof n) == ssize_t(sizeof n);)
            accepted = n;
        close(fds[0]);
        ASSERT_GE(accepted, c.framesBeforeKill) << "the recording child stopped early";
        ASSERT_TRUE(WIFSIGNALED(status));
        if (std::string(c.suffix) == ".ser") {
            // The header counts every frame reported; one more may have followed.
            const std::vector<uint8_t> f = serReadFile(path);
            ASSERT_GE(int64_t(f.size()), kSerHeader);
            const int count = serReadLe<int32_t>(f, 38);
            EXPECT_GE(count, accepted);
            EXPECT_LE(count, accepted + 1);
            EXPECT_GE(int64_t(f.size()), kSerHeader + count * kSerFrame);
            expectReadable(c.suffix, path, count, Ended::Kill);
        } else {
            expectReadable(c.suffix, path, accepted, Ended::Kill);
        }
    }
}

} // namespace
} // namespace calvex::test

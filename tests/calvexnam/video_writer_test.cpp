// _OpenVideo: which requests are refused (null, and no file left) and which are accepted.

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "tests/calvexnam/nam_library.h"
#include "tests/calvexnam/temp_dir.h"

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
    EXPECT_EQ(-1, writeVideo(w, nullptr, 0));
    EXPECT_EQ(0, closeVideo(w)); // a refused null frame is not a failed write
}

TEST(NamVideoWriter, FailedWriteIsStickyAndCloseReportsIt)
{
    NamLibrary lib;
    auto openVideo = NAM_FN(lib, Calvexnam_OpenVideo);
    auto writeVideo = NAM_FN(lib, Calvexnam_WriteVideo);
    auto closeVideo = NAM_FN(lib, Calvexnam_CloseVideo);
    ASSERT_TRUE(openVideo && writeVideo && closeVideo);
    // /dev/full accepts the open and fails every write once the stream buffer is flushed.
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    std::filesystem::path link = std::filesystem::temp_directory_path() /
                                 ("calvexnam-full-" + std::to_string(getpid()) + ".ser");
    std::filesystem::create_symlink("/dev/full", link);
    void *w = openVideo(640, 480, 25, 0, 0, link.c_str(), 0);
    ASSERT_NE(w, nullptr);
    std::vector<uint8_t> frame(paddedRow(640) * 480, 0x11);
    int rc = 0;
    for (int i = 0; i < 4 && rc == 0; ++i)
        rc = writeVideo(w, frame.data(), i * 40);
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(-1, writeVideo(w, frame.data(), 1000));
    EXPECT_EQ(-1, closeVideo(w));
    std::filesystem::remove(link);
}

} // namespace
} // namespace calvex::test

// _VideoFrames: the frames a reader finds in the file as it stands, asked while the recording
// goes on. A copy of the file taken at that moment is read back with the format's reader: SER
// by its header and size, MP4 by FFmpeg's demuxer and decoder (only the whole fragments are in
// the file; the one being made and the frames the encoder holds are not).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/calvexnam/mp4_probe.h"
#include "tests/calvexnam/nam_library.h"
#include "tests/calvexnam/ser_file.h"
#include "tests/calvexnam/temp_dir.h"

namespace calvex::test
{
namespace
{

// Frame i of w x h: noise, so that fragments have a real size.
std::vector<uint8_t> noiseFrame(int w, int h, int i)
{
    std::vector<uint8_t> f(paddedRow(w) * size_t(h));
    uint32_t x = 2463534242u ^ (uint32_t(i + 1) * 2654435761u);
    for (uint8_t &b : f) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return f;
}

// What a reader finds in the file at path.
int framesRead(const std::string &path, bool ser, int w, int h)
{
    if (ser) {
        const std::vector<uint8_t> f = serReadFile(path);
        if (f.size() < 178)
            return -1;
        const uint32_t count = serReadLe<uint32_t>(f, 38);
        // Every counted frame is whole in the file.
        return f.size() >= 178 + size_t(count) * size_t(w) * 3 * size_t(h) ? int(count) : -1;
    }
    const Probe p = probe(path);
    return p.decodeErrors == 0 ? int(p.rgb.size()) : -1;
}

// The writer's entries of the library, bound once a test.
class NamVideoFrames : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(openVideo && writeVideo && videoFrames && closeVideo); }

    NamLibrary lib;
    decltype(&::Calvexnam_OpenVideo) openVideo = NAM_FN(lib, Calvexnam_OpenVideo);
    decltype(&::Calvexnam_WriteVideo) writeVideo = NAM_FN(lib, Calvexnam_WriteVideo);
    decltype(&::Calvexnam_VideoFrames) videoFrames = NAM_FN(lib, Calvexnam_VideoFrames);
    decltype(&::Calvexnam_CloseVideo) closeVideo = NAM_FN(lib, Calvexnam_CloseVideo);
};

TEST_F(NamVideoFrames, CountsWhatAReaderFindsInTheFileAsItStands)
{
    errno = 0;
    EXPECT_EQ(-1, videoFrames(nullptr));
    EXPECT_EQ(EINVAL, errno);

    const int w = 320, h = 240;
    const int askAfter[] = {0, 1, 12, 13, 14, 40, 75, 130};
    for (const char *suffix : {".ser", ".mp4"}) {
        SCOPED_TRACE(suffix);
        const bool ser = std::string(suffix) == ".ser";
        TempDir dir;
        const std::string path = dir.file(std::string("clip") + suffix);
        void *wr = openVideo(w, h, 25, 10000000, 100, path.c_str(), 0);
        ASSERT_NE(nullptr, wr);
        int written = 0;
        int lastCount = 0;
        for (int ask : askAfter) {
            for (; written < ask; ++written)
                ASSERT_EQ(0, writeVideo(wr, noiseFrame(w, h, written).data(), 40 * written));
            const int count = videoFrames(wr);
            const std::string copy = dir.file("copy-" + std::to_string(ask) + suffix);
            std::filesystem::copy_file(path, copy);
            SCOPED_TRACE("after " + std::to_string(ask) + " frames");
            EXPECT_EQ(framesRead(copy, ser, w, h), count);
            if (ser) {
                EXPECT_EQ(written, count);
            }
            EXPECT_LE(count, written);
            EXPECT_GE(count, lastCount);
            lastCount = count;
        }
        // Fragments of half a second: by 130 frames most of them are in the file.
        if (!ser) {
            EXPECT_GT(lastCount, 130 - 2 * 25);
        }
        ASSERT_EQ(0, closeVideo(wr));
        EXPECT_EQ(130, framesRead(path, ser, w, h));
    }
}

// What a failure or a kill at any moment would cost: the frames accepted that are not yet in
// the file. The fragment being made and the frames the encoder holds stay within a second at
// every rate, whatever number of CPUs libx264 sees.
TEST_F(NamVideoFrames, TheFileTrailsTheWriterByAtMostASecondAtAnyRate)
{
    const int w = 320, h = 240;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(noiseFrame(w, h, i));
    for (int fps : {5, 10, 25, 30, 50, 60}) {
        SCOPED_TRACE(std::to_string(fps) + " frames/s");
        TempDir dir;
        void *wr = openVideo(w, h, fps, 10000000, 100, dir.file("clip.mp4").c_str(), 0);
        ASSERT_NE(nullptr, wr);
        int worst = 0;
        for (int i = 0; i < 4 * fps; ++i) {
            ASSERT_EQ(0, writeVideo(wr, frames[size_t(i) % frames.size()].data(),
                                    int64_t(i) * 1000 / fps));
            worst = std::max(worst, i + 1 - videoFrames(wr));
        }
        EXPECT_LE(worst, fps) << "frames accepted and not in the file";
        EXPECT_EQ(0, closeVideo(wr));
    }
}

} // namespace
} // namespace calvex::test

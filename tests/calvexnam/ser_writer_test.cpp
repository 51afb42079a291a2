// The SER file as written through the library: header, packed frames and time-stamp trailer.

#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/calvexnam/nam_library.h"
#include "tests/calvexnam/ser_file.h"
#include "tests/calvexnam/temp_dir.h"

namespace calvex::test
{
namespace
{

// Records short clips through the exports that NamLibrary looks up, closes them, then checks the
// resulting bytes at fixed offsets. One test writes three small frames whose rows carry padding
// and compares header, pixels and stamps; the other closes without writing a frame. This helper
// gives the present time in the file's 100 ns ticks, so the stored open time can be checked
// against the clock.
int64_t nowUtcTicks()
{
    using namespace std::chrono;
    const int64_t us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return 621355968000000000LL + us * 10;
}

TEST(NamSerWriter, ThreeFramesReadBack)
{
    NamLibrary lib;
    auto openVideo = NAM_FN(lib, Calvexnam_OpenVideo);
    auto writeVideo = NAM_FN(lib, Calvexnam_WriteVideo);
    auto closeVideo = NAM_FN(lib, Calvexnam_CloseVideo);
    // A library that did not load, or an export it lacks, gives a null pointer here, so the test
    // stops before calling through it.
    ASSERT_TRUE(openVideo && writeVideo && closeVideo);
    TempDir dir;
    const std::string path = dir.file("clip.ser");

    const int w = 5, h = 3;
    const size_t stride = paddedRow(w); // 16: 15 pixel bytes and one padding byte
    ASSERT_EQ(16u, stride);
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < 3; ++f) {
        // Pixel values reach at most 2 * 50 + 2 * 15 + 14 = 144, so a 0xEE (238) padding byte
        // copied into the file cannot pass for a pixel.
        std::vector<uint8_t> buf(stride * h, 0xEE);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x)
                buf[y * stride + x] = uint8_t(f * 50 + y * 15 + x);
        frames.push_back(buf);
    }

    void *wr = openVideo(w, h, 25, 10000000, 100, path.c_str(), 0);
    ASSERT_NE(wr, nullptr);
    const int64_t stamps[] = {1000, 1040, 1040};
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(0, writeVideo(wr, frames[f].data(), stamps[f]));
    EXPECT_EQ(0, closeVideo(wr));

    const std::vector<uint8_t> file = serReadFile(path);
    // Rows are stored without padding: 5 * 3 * 3 = 45 bytes a frame, not 48, and 8 bytes a stamp,
    // 337 in all.
    ASSERT_EQ(178u + 3 * 45 + 3 * 8, file.size());

    EXPECT_EQ(0, std::memcmp(file.data(), "LUCAM-RECORDER", 14));
    EXPECT_EQ(0, serReadLe<int32_t>(file, 14));   // LuID
    EXPECT_EQ(100, serReadLe<int32_t>(file, 18)); // RGB
    EXPECT_EQ(0, serReadLe<int32_t>(file, 22));
    EXPECT_EQ(w, serReadLe<int32_t>(file, 26));
    EXPECT_EQ(h, serReadLe<int32_t>(file, 30));
    EXPECT_EQ(8, serReadLe<int32_t>(file, 34));
    EXPECT_EQ(3, serReadLe<int32_t>(file, 38));
    for (size_t i = 42; i < 162; ++i)
        ASSERT_EQ(0, file[i]) << "text field byte " << i;
    const int64_t utc = serReadLe<int64_t>(file, 170);
    // Five seconds of slack, in ticks, covers the time between the open and this check.
    EXPECT_LT(std::llabs(nowUtcTicks() - utc), 5LL * 10000000);
    // Local time differs from UTC by a whole time-zone offset, at most 14 hours.
    EXPECT_LE(std::llabs(serReadLe<int64_t>(file, 162) - utc), 14LL * 3600 * 10000000);

    for (int f = 0; f < 3; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x)
                ASSERT_EQ(frames[f][y * stride + x], file[178 + f * 45 + y * 15 + x])
                    << "frame " << f << " row " << y << " byte " << x;

    const size_t trailer = 178 + 3 * 45;
    const int64_t t0 = serReadLe<int64_t>(file, trailer);
    EXPECT_EQ(utc, t0); // the first frame is stamped with the open time
    // Stamps go in as milliseconds: 1040 - 1000 = 40 ms, which is 400000 ticks.
    EXPECT_EQ(400000, serReadLe<int64_t>(file, trailer + 8) - t0);
    // Two frames with the same stamp are both accepted and keep equal times.
    EXPECT_EQ(0, serReadLe<int64_t>(file, trailer + 16) - serReadLe<int64_t>(file, trailer + 8));
}

TEST(NamSerWriter, EmptyRecordingHasHeaderOnly)
{
    NamLibrary lib;
    auto openVideo = NAM_FN(lib, Calvexnam_OpenVideo);
    auto closeVideo = NAM_FN(lib, Calvexnam_CloseVideo);
    ASSERT_TRUE(openVideo && closeVideo);
    TempDir dir;
    void *wr = openVideo(3, 2, 25, 0, 0, dir.file("e.ser").c_str(), 0);
    ASSERT_NE(wr, nullptr);
    EXPECT_EQ(0, closeVideo(wr));
    // Opening at the end makes tellg give the file size.
    std::ifstream in(dir.file("e.ser"), std::ios::binary | std::ios::ate);
    EXPECT_EQ(178, in.tellg());
}

} // namespace
} // namespace calvex::test

// MP4 files written through the library, probed with FFmpeg's own demuxer and decoder.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/calvexnam/ffprobe_stream.h"
#include "tests/calvexnam/mp4_probe.h"
#include "tests/calvexnam/nam_library.h"
#include "tests/calvexnam/temp_dir.h"

namespace calvex::test
{
namespace
{

// Records synthetic two-coloured frames through the library's open, write and close calls, then
// reads the finished file back and compares size, frame count, times and colours with what went
// in. The fixture looks up the three calls and makes the padded frames; pixel and expectNear
// sample the decoded ones. Each test closes the writer before probing, because the checks are
// about the completed file.
Rgb pixel(const Probe &p, int frame, int x, int y)
{
    // Decoded rows are packed, unlike the padded input: in a picture 66 wide, pixel (5, 24) starts
    // at byte (24 x 66 + 5) x 3 = 4767.
    const uint8_t *px = p.rgb[size_t(frame)].data() + (size_t(y) * p.width + x) * 3;
    return {px[0], px[1], px[2]};
}

// Allows 16 levels per channel, as lossy coding and the conversion from RGB and back do not return
// exact values.
void expectNear(Rgb want, Rgb got, const char *where)
{
    SCOPED_TRACE(where);
    EXPECT_NEAR(want.r, got.r, 16);
    EXPECT_NEAR(want.g, got.g, 16);
    EXPECT_NEAR(want.b, got.b, 16);
}

class NamMp4Writer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        openVideo = NAM_FN(lib, Calvexnam_OpenVideo);
        writeVideo = NAM_FN(lib, Calvexnam_WriteVideo);
        closeVideo = NAM_FN(lib, Calvexnam_CloseVideo);
        // Stops the test before its body if a lookup failed, so no test calls a null pointer.
        ASSERT_TRUE(openVideo && writeVideo && closeVideo);
    }

    // A frame of w x h RGB888 pixels, padding bytes 0xFF; left and right halves coloured.
    static std::vector<uint8_t> makeFrame(int w, int h, Rgb left, Rgb right)
    {
        const size_t stride = paddedRow(w);
        std::vector<uint8_t> f(stride * h, 0xFF);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // An odd width gives the extra column to the right half: at 65, columns 0 to 31
                // are left and 32 to 64 right.
                const Rgb c = x < w / 2 ? left : right;
                uint8_t *px = f.data() + y * stride + x * 3;
                px[0] = uint8_t(c.r);
                px[1] = uint8_t(c.g);
                px[2] = uint8_t(c.b);
            }
        return f;
    }

    NamLibrary lib;
    decltype(&Calvexnam_OpenVideo) openVideo = nullptr;
    decltype(&Calvexnam_WriteVideo) writeVideo = nullptr;
    decltype(&Calvexnam_CloseVideo) closeVideo = nullptr;
    TempDir dir;
};

TEST_F(NamMp4Writer, TwentyFiveFramesProbeAsWritten)
{
    const int w = 66, h = 48; // 198 pixel bytes per row, 2 padding bytes
    const std::string path = dir.file("clip.mp4");
    void *wr = openVideo(w, h, 25, 10000000, 100, path.c_str(), 0);
    ASSERT_NE(wr, nullptr);
    const auto redGreen = makeFrame(w, h, {255, 0, 0}, {0, 255, 0});
    const auto blue = makeFrame(w, h, {0, 0, 255}, {0, 0, 255});
    // Frames 0 to 11 are red and green, 12 to 24 blue. The stamps run from 1000 to 1960 ms, while
    // the file must start at 0, so the times checked below run from 0 to 960.
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(0, writeVideo(wr, (i < 12 ? redGreen : blue).data(), 1000 + 40 * i));
    ASSERT_EQ(0, closeVideo(wr));

    const Probe p = probe(path);
    EXPECT_NE(std::string::npos, p.formatName.find("mp4"));
    EXPECT_EQ(1, p.streams);
    EXPECT_TRUE(p.codec == AV_CODEC_ID_H264 || p.codec == AV_CODEC_ID_MPEG4);
    EXPECT_EQ(w, p.width);
    EXPECT_EQ(h, p.height);
    EXPECT_EQ(25, p.packets);
    EXPECT_EQ(25, p.indexedFrames);
    EXPECT_NEAR(25.0, av_q2d(p.avgRate), 0.01);
    ASSERT_EQ(25u, p.ptsMs.size());
    for (int i = 0; i < 25; ++i)
        EXPECT_NEAR(40.0 * i, p.ptsMs[size_t(i)], 1.0) << "frame " << i;
    // The sampled columns 5 and 60 lie far from the edge at column 33, where the encoder's coarser
    // chroma mixes the two colours.
    expectNear({255, 0, 0}, pixel(p, 0, 5, 24), "frame 0 left");
    expectNear({0, 255, 0}, pixel(p, 0, 60, 24), "frame 0 right");
    expectNear({0, 0, 255}, pixel(p, 24, 5, 24), "frame 24 left");
    expectNear({0, 0, 255}, pixel(p, 24, 60, 24), "frame 24 right");
}

TEST_F(NamMp4Writer, OddSizeIsCroppedAndRepeatedStampsStillRise)
{
    const std::string path = dir.file("odd.mp4");
    void *wr = openVideo(65, 49, 30, 0, 0, path.c_str(), 0);
    ASSERT_NE(wr, nullptr);
    const auto frame = makeFrame(65, 49, {10, 200, 30}, {200, 10, 30});
    // Two repeats and one step backwards, from 500 to 480. All five writes must succeed and all
    // five frames must come back; only the rising order of their times is checked, not the values.
    const int64_t stamps[] = {500, 500, 500, 480, 520};
    for (int64_t ms : stamps)
        ASSERT_EQ(0, writeVideo(wr, frame.data(), ms));
    ASSERT_EQ(0, closeVideo(wr));

    const Probe p = probe(path);
    EXPECT_EQ(64, p.width);
    EXPECT_EQ(48, p.height);
    ASSERT_EQ(5u, p.ptsMs.size());
    for (size_t i = 1; i < p.ptsMs.size(); ++i)
        EXPECT_GT(p.ptsMs[i], p.ptsMs[i - 1]) << "frame " << i;
    expectNear({10, 200, 30}, pixel(p, 4, 5, 24), "left");
    expectNear({200, 10, 30}, pixel(p, 4, 58, 24), "right");
}

// Five seconds and more: fragments of a second while recording, two key frames; the close
// leaves one index over all of them, so the file is a plain MP4 to every reader.
TEST_F(NamMp4Writer, SeveralSecondsCloseAsOnePlainFile)
{
    // 130 frames at 40 ms make 5.2 seconds, enough for several one-second fragments.
    const int w = 64, h = 48, frames = 130;
    const std::string path = dir.file("long.mp4");
    void *wr = openVideo(w, h, 25, 10000000, 100, path.c_str(), 0);
    ASSERT_NE(wr, nullptr);
    const auto grey = makeFrame(w, h, {90, 90, 90}, {160, 160, 160});
    const auto red = makeFrame(w, h, {250, 20, 20}, {20, 20, 250});
    // The colours switch every 25 frames: grey for 0 to 24, red for 25 to 49, grey again from 50.
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(0, writeVideo(wr, (i % 50 < 25 ? grey : red).data(), 40 * i));
    ASSERT_EQ(0, closeVideo(wr));

    const std::vector<TopBox> boxes = topLevelBoxes(path);
    EXPECT_EQ(1, countBoxes(boxes, "moov"));
    EXPECT_EQ(0, countBoxes(boxes, "moof"));
    EXPECT_EQ(0, countBoxes(boxes, "?"));
    // The pictures may stay spread over several mdat boxes, at least one for each full second;
    // only the moof boxes must be gone.
    EXPECT_GE(countBoxes(boxes, "mdat"), 5);

    const Probe p = probe(path);
    EXPECT_EQ(frames, p.indexedFrames);
    EXPECT_NEAR(25.0, av_q2d(p.avgRate), 0.01);
    EXPECT_EQ(0, p.decodeErrors);
    ASSERT_EQ(size_t(frames), p.ptsMs.size());
    for (int i = 0; i < frames; ++i)
        ASSERT_NEAR(40.0 * i, p.ptsMs[size_t(i)], 1.0) << "frame " << i;
    // These frames sit at both ends of the clip and on both sides of colour switches, so a picture
    // shifted by one frame shows: 24 is grey and 25 red, 99 red and 100 grey.
    for (int i : {0, 24, 25, 99, 100, 129})
        expectNear(i % 50 < 25 ? Rgb{90, 90, 90} : Rgb{250, 20, 20}, pixel(p, i, 5, 24),
                   ("frame " + std::to_string(i)).c_str());

    const std::string ff = ffprobeStream(path);
    if (!ff.empty()) {
        // The line end belongs to the match; without it 130 would also accept 1300.
        EXPECT_NE(std::string::npos, ff.find("nb_frames=130\n")) << ff;
        EXPECT_NE(std::string::npos, ff.find("nb_read_frames=130\n")) << ff;
        EXPECT_NE(std::string::npos, ff.find("r_frame_rate=25/1\n")) << ff;
        EXPECT_NE(std::string::npos, ff.find("avg_frame_rate=25/1\n")) << ff;
    }
}

} // namespace
} // namespace calvex::test

// MP4 files written through the library, probed with FFmpeg's own demuxer and decoder.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "tests/calvexnam/nam_library.h"
#include "tests/calvexnam/temp_dir.h"

namespace calvex::test
{
namespace
{

struct Rgb {
    int r, g, b;
};

// What a probe of one file finds.
struct Probe {
    std::string formatName;
    int streams = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    int packets = 0;
    std::vector<double> ptsMs;             // per decoded frame
    std::vector<std::vector<uint8_t>> rgb; // per decoded frame, packed RGB24
};

Probe probe(const std::string &path)
{
    Probe p;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return p;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return p;
    }
    p.formatName = fmt->iformat->name;
    p.streams = int(fmt->nb_streams);
    AVStream *st = fmt->streams[0];
    p.codec = st->codecpar->codec_id;
    p.width = st->codecpar->width;
    p.height = st->codecpar->height;

    const AVCodec *dec = avcodec_find_decoder(p.codec);
    AVCodecContext *c = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(c, st->codecpar);
    avcodec_open2(c, dec, nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    SwsContext *sws = nullptr;
    auto collect = [&]() {
        while (avcodec_receive_frame(c, frame) == 0) {
            p.ptsMs.push_back(double(frame->best_effort_timestamp) * av_q2d(st->time_base) * 1000);
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                       AVPixelFormat(frame->format), frame->width, frame->height,
                                       AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
            std::vector<uint8_t> out(size_t(frame->width) * frame->height * 3);
            uint8_t *dst[1] = {out.data()};
            int dstStride[1] = {frame->width * 3};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            p.rgb.push_back(std::move(out));
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == 0) {
            ++p.packets;
            avcodec_send_packet(c, pkt);
            collect();
        }
        av_packet_unref(pkt);
    }
    avcodec_send_packet(c, nullptr);
    collect();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    avformat_close_input(&fmt);
    return p;
}

Rgb pixel(const Probe &p, int frame, int x, int y)
{
    const uint8_t *px = p.rgb[size_t(frame)].data() + (size_t(y) * p.width + x) * 3;
    return {px[0], px[1], px[2]};
}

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
        ASSERT_TRUE(openVideo && writeVideo && closeVideo);
    }

    // A frame of w x h RGB888 pixels, padding bytes 0xFF; left and right halves coloured.
    static std::vector<uint8_t> makeFrame(int w, int h, Rgb left, Rgb right)
    {
        const size_t stride = paddedRow(w);
        std::vector<uint8_t> f(stride * h, 0xFF);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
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
    ASSERT_EQ(25u, p.ptsMs.size());
    for (int i = 0; i < 25; ++i)
        EXPECT_NEAR(40.0 * i, p.ptsMs[size_t(i)], 1.0) << "frame " << i;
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

} // namespace
} // namespace calvex::test

#pragma once
// Reading back the MP4 files the tests record, with FFmpeg's own demuxer and decoder: what the
// container says and every frame decoded to packed RGB24.

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace calvex::test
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
    int64_t indexedFrames = 0; // the frame count the index gives (0: none, as in fragments)
    AVRational avgRate{0, 1};  // the mean frame rate the container gives
    int packets = 0;
    int decodeErrors = 0;                  // packets the decoder refused
    std::vector<double> ptsMs;             // per decoded frame
    std::vector<std::vector<uint8_t>> rgb; // per decoded frame, packed RGB24
};

inline Probe probe(const std::string &path)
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
    p.indexedFrames = st->nb_frames;
    p.avgRate = st->avg_frame_rate;

    const AVCodec *dec = avcodec_find_decoder(p.codec);
    AVCodecContext *c = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(c, st->codecpar);
    avcodec_open2(c, dec, nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    AVFrame *rgb = av_frame_alloc();
    SwsContext *sws = nullptr;
    auto collect = [&]() {
        while (avcodec_receive_frame(c, frame) == 0) {
            p.ptsMs.push_back(double(frame->best_effort_timestamp) * av_q2d(st->time_base) * 1000);
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                       AVPixelFormat(frame->format), frame->width, frame->height,
                                       AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
            // The converter writes a vector at a time, past the end of a packed row: it
            // writes into a frame of FFmpeg's own layout, which has room for that, and the
            // rows are packed after.
            rgb->format = AV_PIX_FMT_RGB24;
            rgb->width = frame->width;
            rgb->height = frame->height;
            if (av_frame_get_buffer(rgb, 0) < 0)
                return;
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, rgb->data,
                      rgb->linesize);
            const size_t rowBytes = size_t(frame->width) * 3;
            std::vector<uint8_t> out(rowBytes * size_t(frame->height));
            for (int y = 0; y < frame->height; ++y)
                std::memcpy(out.data() + rowBytes * size_t(y),
                            rgb->data[0] + size_t(rgb->linesize[0]) * size_t(y), rowBytes);
            av_frame_unref(rgb);
            p.rgb.push_back(std::move(out));
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == 0) {
            ++p.packets;
            if (avcodec_send_packet(c, pkt) < 0)
                ++p.decodeErrors;
            collect();
        }
        av_packet_unref(pkt);
    }
    avcodec_send_packet(c, nullptr);
    collect();
    sws_freeContext(sws);
    av_frame_free(&rgb);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    avformat_close_input(&fmt);
    return p;
}

// One top-level box of a file: its type ("?" for a box cut short), where it starts, its size.
struct TopBox {
    std::string type;
    int64_t pos = 0;
    int64_t size = 0;
};

inline std::vector<TopBox> topLevelBoxes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const int64_t end = in ? int64_t(in.tellg()) : 0;
    std::vector<TopBox> boxes;
    for (int64_t pos = 0; pos + 8 <= end;) {
        unsigned char h[16];
        in.seekg(pos);
        in.read(reinterpret_cast<char *>(h), 8);
        uint64_t size = uint64_t(h[0]) << 24 | uint64_t(h[1]) << 16 | uint64_t(h[2]) << 8 | h[3];
        if (size == 1) {
            in.read(reinterpret_cast<char *>(h + 8), 8);
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | h[i];
        } else if (size == 0) {
            size = uint64_t(end - pos);
        }
        if (size < 8 || int64_t(size) > end - pos) {
            boxes.push_back({"?", pos, end - pos});
            break;
        }
        boxes.push_back({std::string(reinterpret_cast<char *>(h + 4), 4), pos, int64_t(size)});
        pos += int64_t(size);
    }
    return boxes;
}

inline int countBoxes(const std::vector<TopBox> &boxes, const std::string &type)
{
    int n = 0;
    for (const TopBox &b : boxes)
        n += b.type == type;
    return n;
}

} // namespace calvex::test

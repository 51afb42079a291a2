#pragma once
// MP4 video writer on FFmpeg: H.264 through libx264 when present, FFmpeg's own MPEG-4 Visual
// encoder otherwise. RGB24 frames are converted to YUV420P; odd sizes are cropped to the even
// size below. Time base 1/1000 s with pts = ms - first ms, kept strictly rising. The libx264
// preset and the thread counts of the encoder and the conversion come from chooseMp4Tuning.

#include "calvexnam/video_writer.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace calvex
{

class Mp4Writer : public VideoWriter
{
public:
    static std::unique_ptr<VideoWriter> create(const VideoWriterArgs &args);
    ~Mp4Writer() override;

protected:
    bool writeFrame(const uint8_t *frame, int64_t ms) override;
    bool finish() override;

private:
    Mp4Writer() = default;
    bool drain();   // moves every packet the encoder has ready into the file
    void release(); // frees every FFmpeg object

    AVFormatContext *fmt_ = nullptr;
    AVCodecContext *enc_ = nullptr;
    AVStream *stream_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVFrame *src_ = nullptr; // lends the caller's rows to the conversion
    AVPacket *packet_ = nullptr;
    SwsContext *sws_ = nullptr;
    int srcStride_ = 0; // bytes per padded input row
    int nominalFrameMs_ = 40;
    int64_t firstMs_ = 0;
    int64_t lastPts_ = -1; // -1 until the first frame
    bool fileOpen_ = false;
    bool headerWritten_ = false;
};

} // namespace calvex

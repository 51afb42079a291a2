#pragma once
// MP4 video writer on FFmpeg: H.264 through libx264 when present, FFmpeg's own MPEG-4 Visual
// encoder otherwise. RGB24 frames are converted to YUV420P; odd sizes are cropped to the even
// size below. Time base 1/1000 s with pts = ms - first ms, kept strictly rising. The libx264
// preset and the thread counts of the encoder and the conversion come from chooseMp4Tuning;
// the layout is the tuning's (Mp4Layout), by default fragments of half a second made a plain
// MP4 by a close that succeeds. The file is written through the writer's own descriptor, so
// that a failed write's cause is the OS's own.

#include "calvexnam/video_writer.h"

struct AVCodecContext;
struct AVIOContext;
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
    int writeFrame(const uint8_t *frame, int64_t ms) override;
    int finish() override;
    int64_t countFramesInFile() override;

private:
    Mp4Writer() = default;
    int drain(); // moves every packet the encoder has ready into the file; 0 or the cause
    // Converts the caller's frame into frame_; 0 or FFmpeg's error.
    int convert(const uint8_t *frame);
    void release(); // frees every FFmpeg object and closes the file
    // The cause of a failed FFmpeg call that returned rc: the OS's error of a failed write to
    // the file, else the errno value FFmpeg's code carries, else EIO.
    int causeOf(int rc) const;
    // Records a failure: the fragments already whole stay, the one cut short goes.
    int fail(int rc);
    // The file output libavformat writes through.
    int writeOut(const uint8_t *data, int size);
    int64_t seekTo(int64_t offset, int whence);

    AVFormatContext *fmt_ = nullptr;
    AVCodecContext *enc_ = nullptr;
    AVStream *stream_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVFrame *src_ = nullptr;     // lends the caller's rows but the last ones to the conversion
    AVFrame *tail_ = nullptr;    // the last rows, copied for the conversion
    AVFrame *tailYuv_ = nullptr; // their conversion
    AVFrame *dst_ = nullptr;     // the part of frame_ the rows lent are converted into
    AVPacket *packet_ = nullptr;
    SwsContext *sws_ = nullptr;     // converts the rows lent from the caller's frame
    SwsContext *tailSws_ = nullptr; // converts the copied last rows
    int fd_ = -1;                   // the file, open for reading and writing
    int ioError_ = 0;               // errno of the first failed write to it
    bool fragments_ = true;
    int srcWidth_ = 0;  // of the input frames, whose rows are padded to 4 bytes
    int mainRows_ = 0;  // rows converted where the caller has them
    int tailFirst_ = 0; // the first row copied
    int keepFrom_ = 0;  // the first row whose conversion from the copy is kept
    int nominalFrameMs_ = 40;
    int64_t firstMs_ = 0;
    int64_t lastPts_ = -1; // -1 until the first frame
    bool headerWritten_ = false;
};

} // namespace calvex

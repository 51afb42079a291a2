#pragma once
// SER video writer, 8-bit RGB: a 178-byte little-endian header, the frames packed (width * 3
// bytes per row, R G B), then a trailer of one UTC time stamp per frame, written at close (after
// a failed write too, when it fits).
// The frame count in the header is kept at the number of whole frames in the file: it is
// rewritten after every frame (four bytes inside the header, which needs no new room on a
// full disk), and a frame that failed part-way is cut off again, so a full disk or a killed
// process leaves a file that reads back with every frame before it. Written without stdio
// buffering: a write that returns has reached the file, and a failure is seen by the frame
// that causes it.

#include <vector>

#include "calvexnam/video_writer.h"

namespace calvex
{

class SerWriter : public VideoWriter
{
public:
    static constexpr int kHeaderBytes = 178;
    // 100 ns ticks from 0001-01-01 to 1970-01-01.
    static constexpr int64_t kUnixEpochTicks = 621355968000000000LL;

    static std::unique_ptr<VideoWriter> create(const VideoWriterArgs &args);
    ~SerWriter() override;

protected:
    int writeFrame(const uint8_t *frame, int64_t ms) override;
    int finish() override;
    int64_t countFramesInFile() override { return int64_t(stamps_.size()); }

private:
    SerWriter() = default;
    // Puts the count of whole frames into the header; 0 or the cause.
    int writeCount();

    int fd_ = -1;
    int width_ = 0;
    int height_ = 0;
    int64_t openUtcTicks_ = 0;
    int64_t firstMs_ = 0;
    std::vector<uint8_t> packed_; // one frame without row padding
    std::vector<int64_t> stamps_; // UTC ticks per written frame
};

} // namespace calvex

#pragma once
// SER video writer, 8-bit RGB: a 178-byte little-endian header, the frames packed (width * 3
// bytes per row, R G B), then a trailer of one UTC time stamp per frame. The frame count in
// the header and the trailer are written at close.

#include <cstdio>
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
    bool writeFrame(const uint8_t *frame, int64_t ms) override;
    bool finish() override;

private:
    SerWriter() = default;

    FILE *file_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int64_t openUtcTicks_ = 0;
    int64_t firstMs_ = 0;
    std::vector<uint8_t> packed_; // one frame without row padding
    std::vector<int64_t> stamps_; // UTC ticks per written frame
};

} // namespace calvex

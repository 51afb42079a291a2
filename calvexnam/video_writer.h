#pragma once
// Base of the video writers behind the network library's _OpenVideo/_WriteVideo/_CloseVideo.
// A writer owns one open file; the first failed write makes every later write and the close
// fail, so a damaged file is never reported as finished.

#include <cstdint>
#include <memory>
#include <string>

namespace calvex
{

// How the MP4 writer spends the CPUs. Zero and empty fields are chosen by chooseMp4Tuning from
// the frame size, the nominal rate and the CPUs the process may run on; the benchmark sets
// them to compare the choices.
struct Mp4Tuning {
    int encoderThreads = 0; // libx264 threads; -1 leaves the count to libx264
    int convertThreads = 0; // threads of the RGB to YUV 4:2:0 conversion
    std::string preset;     // libx264 preset name
};

struct VideoWriterArgs {
    int width = 0; // frame size in pixels
    int height = 0;
    int fps = 25;     // nominal rate; timing comes from the stamps
    int bitRate = 0;  // MP4 bit rate in bit/s
    int gop = 0;      // MP4 key-frame interval in frames
    std::string path; // UTF-8 file path
    Mp4Tuning tuning; // MP4 only
};

// The CPUs this process may run on (its affinity mask), at least 1.
int usableCpus();
// Fills the unset fields of tuning for frames of width x height at fps on cpus CPUs.
Mp4Tuning chooseMp4Tuning(Mp4Tuning tuning, int width, int height, int fps, int cpus);

class VideoWriter
{
public:
    virtual ~VideoWriter() = default;

    // Chooses the container by the path's suffix (".ser" or ".mp4", any case) after
    // normalising fps, bitRate and gop; null when the arguments are refused or the file or
    // the encoder cannot be made, and then no file is left behind.
    static std::unique_ptr<VideoWriter> open(VideoWriterArgs args);

    // Appends one frame of width x height RGB888 pixels in rows padded to 4 bytes.
    bool write(const uint8_t *frame, int64_t ms);
    // Finishes the file; false when it or any earlier write failed.
    bool close();

    // Bytes per padded input row.
    static int64_t paddedRowBytes(int width) { return ((24 * int64_t(width) + 31) / 32) * 4; }

protected:
    virtual bool writeFrame(const uint8_t *frame, int64_t ms) = 0;
    virtual bool finish() = 0;

private:
    bool failed_ = false;
    bool closed_ = false;
};

} // namespace calvex

#pragma once
// Base of the video writers behind the network library's _OpenVideo/_WriteVideo/_CloseVideo.
// A writer owns one open file; the first failed write makes every later write and the close
// fail, so a damaged file is never reported as finished. A failure leaves its cause, an errno
// value, in errno and in error(); the frames already in the file stay readable.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace calvex
{

// Where the MP4 writer keeps the index. Fragments: a fragment of half a second at a time,
// each with its own index, so a full disk or a killed process leaves the fragments before it
// readable; the close then writes one index for the whole file and hides the fragments' own,
// which leaves a plain MP4 (after a failure too, where the index fits in the room left). AtClose:
// one index written only at close, as the writer used to (kept to be measured against).
enum class Mp4Layout { Fragments, AtClose };

// How the MP4 writer spends the CPUs and lays out the file. Zero and empty fields are chosen by
// chooseMp4Tuning from the frame size, the nominal rate and the CPUs the process may run on;
// the benchmark sets them to compare the choices.
struct Mp4Tuning {
    int encoderThreads = 0; // libx264 threads; -1 leaves the count to libx264
    int convertThreads = 0; // threads of the RGB to YUV 4:2:0 conversion
    std::string preset;     // libx264 preset name
    Mp4Layout layout = Mp4Layout::Fragments;
    int lookahead = 0; // libx264 rate-control look-ahead in frames; -1 leaves the preset's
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

// Writes all n bytes to fd, at its offset (at < 0) or at offset at, going on after short
// writes and signals; 0, or the errno value of the failure (bytes before it may be written).
int writeFully(int fd, const void *data, size_t n, int64_t at = -1);
// Removes the file at path that a refused open made, when fd is a regular file (never a
// device such as /dev/full the path names); errno is kept.
void removeRefusedFile(int fd, const std::string &path);

class VideoWriter
{
public:
    virtual ~VideoWriter() = default;

    // Chooses the container by the path's suffix (".ser" or ".mp4", any case) after
    // normalising fps, bitRate and gop; null when the arguments are refused or the file or
    // the encoder cannot be made, and then no file is left behind.
    static std::unique_ptr<VideoWriter> open(VideoWriterArgs args);

    // Appends one frame of width x height RGB888 pixels in rows padded to 4 bytes. False, with
    // errno set to the cause, for a null frame (EINVAL), after close (EINVAL) or when this or
    // an earlier write failed (the first failure's cause, every time).
    bool write(const uint8_t *frame, int64_t ms);
    // Finishes the file; false, with errno set to the cause, when it or any earlier write
    // failed. What was in the file before the failure stays readable.
    bool close();
    // The cause of the first failure, 0 while none.
    int error() const { return error_; }
    // The frames a reader finds in the file as it stands, also after a failed write (which
    // may have taken frames the writer had accepted but not yet put into the file); -1, with
    // errno set, after close or when the file cannot be read.
    int64_t framesInFile();

    // Bytes per padded input row.
    static int64_t paddedRowBytes(int width) { return ((24 * int64_t(width) + 31) / 32) * 4; }

protected:
    // 0, or the errno value of the cause (EIO for a failure without an OS cause). Called only
    // while no earlier call failed.
    virtual int writeFrame(const uint8_t *frame, int64_t ms) = 0;
    // Finishes the file, or after a failure (error() != 0) leaves what is in it as readable as
    // it is and releases it. 0 or the cause, as writeFrame.
    virtual int finish() = 0;
    // The frames in the file as it stands, or -1 with errno set. Called only before close.
    virtual int64_t countFramesInFile() = 0;

private:
    int error_ = 0;
    bool closed_ = false;
};

} // namespace calvex

#include "calvexnam/ser_writer.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>

namespace calvex
{

namespace
{

void putLe(uint8_t *p, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

std::unique_ptr<VideoWriter> SerWriter::create(const VideoWriterArgs &args)
{
    std::unique_ptr<SerWriter> w(new SerWriter);
    w->width_ = args.width;
    w->height_ = args.height;
    try {
        // Unsigned 64-bit: the largest int sizes reach 3 * 2^62 bytes, past the signed range.
        w->packed_.resize(size_t(uint64_t(args.width) * uint64_t(args.height) * 3u));
    } catch (const std::exception &) {
        return nullptr; // a size no buffer can hold: refused before any file exists
    }

    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm local;
    const time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    const int64_t utcTicks = kUnixEpochTicks + int64_t(tv.tv_sec) * 10000000 + tv.tv_usec * 10;
    const int64_t localTicks = utcTicks + int64_t(local.tm_gmtoff) * 10000000;
    w->openUtcTicks_ = utcTicks;

    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, "LUCAM-RECORDER", 14);
    putLe(header + 14, 0, 4);   // LuID
    putLe(header + 18, 100, 4); // ColorID: RGB
    putLe(header + 22, 0, 4);   // LittleEndian: samples are single bytes
    putLe(header + 26, uint32_t(args.width), 4);
    putLe(header + 30, uint32_t(args.height), 4);
    putLe(header + 34, 8, 4); // PixelDepthPerPlane
    putLe(header + 38, 0, 4); // FrameCount, patched at close
    // Observer, Instrument and Telescope (42, 82, 122) stay zero-filled.
    putLe(header + 162, uint64_t(localTicks), 8);
    putLe(header + 170, uint64_t(utcTicks), 8);

    w->fd_ = ::open(args.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (w->fd_ < 0)
        return nullptr;
    if (const int err = writeFully(w->fd_, header, sizeof header)) {
        removeRefusedFile(w->fd_, args.path);
        ::close(w->fd_);
        w->fd_ = -1;
        errno = err;
        return nullptr;
    }
    return w;
}

SerWriter::~SerWriter()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int SerWriter::writeCount()
{
    uint8_t count[4];
    putLe(count, uint32_t(stamps_.size()), 4);
    return writeFully(fd_, count, sizeof count, 38);
}

int SerWriter::writeFrame(const uint8_t *frame, int64_t ms)
{
    if (fd_ < 0)
        return EBADF;
    const size_t rowBytes = size_t(width_) * 3;
    const size_t stride = size_t(paddedRowBytes(width_));
    const uint8_t *packed = frame;
    if (stride != rowBytes) {
        uint8_t *out = packed_.data();
        for (int y = 0; y < height_; ++y, out += rowBytes)
            std::memcpy(out, frame + stride * size_t(y), rowBytes);
        packed = packed_.data();
    }
    // The stamp first, so that a frame on disk always has one.
    if (stamps_.empty())
        firstMs_ = ms;
    stamps_.push_back(openUtcTicks_ + (ms - firstMs_) * 10000);
    int err = writeFully(fd_, packed, packed_.size());
    if (err == 0)
        err = writeCount();
    if (err != 0) {
        stamps_.pop_back();
        // Cut off what of the frame reached the file: the frames before it stay whole and
        // the header still counts exactly them. Shrinking needs no room on the disk.
        const off_t whole = off_t(kHeaderBytes) + off_t(stamps_.size()) * off_t(packed_.size());
        if (ftruncate(fd_, whole) == 0)
            lseek(fd_, whole, SEEK_SET);
    }
    return err;
}

int SerWriter::finish()
{
    if (fd_ < 0)
        return EBADF;
    int err = error();
    // The trailer also after a failure, where it fits in the room the frame cut short gave
    // back (below a file-size limit, on a disk that filled): the whole frames are counted in
    // the header either way, and a partial trailer would read as wrong stamps, so one that
    // does not fit goes and the file is still whole without it.
    std::vector<uint8_t> trailer(stamps_.size() * 8);
    for (size_t i = 0; i < stamps_.size(); ++i)
        putLe(trailer.data() + 8 * i, uint64_t(stamps_[i]), 8);
    const off_t frames = off_t(kHeaderBytes) + off_t(stamps_.size()) * off_t(packed_.size());
    const int trailerErr = writeFully(fd_, trailer.data(), trailer.size(), int64_t(frames));
    if (trailerErr != 0 && ftruncate(fd_, frames) != 0) {
    }
    if (err == 0)
        err = trailerErr;
    if (::close(fd_) != 0 && err == 0)
        err = errno;
    fd_ = -1;
    return err;
}

} // namespace calvex

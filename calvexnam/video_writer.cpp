/*
 * Picks a recording's writer by its path's suffix and puts one error contract around that writer's
 * steps. write() and close() turn error codes and exceptions into false with errno set, and the
 * first failure is kept in error_ for later calls to report. The helpers here do the raw file
 * output for the SER and MP4 writers.
 */
#include "calvexnam/video_writer.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "calvexnam/mp4_writer.h"
#include "calvexnam/ser_writer.h"

namespace calvex
{

namespace
{

bool hasSuffix(const std::string &path, const char *suffix)
{
    const size_t n = std::char_traits<char>::length(suffix);
    // A path that is nothing but the suffix, such as ".ser", does not match.
    return path.size() > n && strcasecmp(path.c_str() + path.size() - n, suffix) == 0;
}

} // namespace

int writeFully(int fd, const void *data, size_t n, int64_t at)
{
    const auto *p = static_cast<const uint8_t *>(data);
    while (n > 0) {
        // pwrite leaves the descriptor's position alone, so SerWriter can patch its count at byte
        // 38 and still append the next frame at the end.
        const ssize_t done = at < 0 ? ::write(fd, p, n) : ::pwrite(fd, p, n, off_t(at));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (done == 0)
            return EIO;
        p += done;
        n -= size_t(done);
        if (at >= 0)
            at += done;
    }
    return 0;
}

void removeRefusedFile(int fd, const std::string &path)
{
    const int err = errno;
    struct stat st;
    // Only a regular file is unlinked; a device or pipe given as the path stays.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        unlink(path.c_str());
    errno = err;
}

std::unique_ptr<VideoWriter> VideoWriter::open(VideoWriterArgs args)
{
    if (args.path.empty() || args.width < 1 || args.height < 1)
        return nullptr;
    // Mp4Writer::create divides 1000 by fps, so zero must not reach it.
    if (args.fps < 1)
        args.fps = 25;
    if (args.bitRate <= 0)
        args.bitRate = 10000000;
    if (args.gop < 1 || args.gop > 1000)
        args.gop = 100;
    if (hasSuffix(args.path, ".ser"))
        return SerWriter::create(args);
    if (hasSuffix(args.path, ".mp4"))
        return Mp4Writer::create(args);
    return nullptr;
}

namespace
{

// Runs a writer step; an exception out of it is a failure like any other.
template <typename Step> int guarded(Step step)
{
    try {
        return step();
    } catch (const std::bad_alloc &) {
        return ENOMEM;
    } catch (...) {
        return EIO;
    }
}

} // namespace

bool VideoWriter::write(const uint8_t *frame, int64_t ms)
{
    if (closed_ || !frame) {
        errno = EINVAL;
        return false;
    }
    // After a failure no further frame reaches the writer.
    if (error_ == 0)
        error_ = guarded([&] { return writeFrame(frame, ms); });
    if (error_ != 0) {
        errno = error_;
        return false;
    }
    return true;
}

int64_t VideoWriter::framesInFile()
{
    if (closed_) {
        errno = EINVAL;
        return -1;
    }
    try {
        return countFramesInFile();
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

bool VideoWriter::close()
{
    if (!closed_) {
        // Set before finish() runs, so a repeated close() only reports the stored result.
        closed_ = true;
        const int rc = guarded([&] { return finish(); });
        if (error_ == 0)
            error_ = rc;
    }
    if (error_ != 0) {
        errno = error_;
        return false;
    }
    return true;
}

} // namespace calvex

#include "calvexnam/video_writer.h"

#include <strings.h>

#include "calvexnam/mp4_writer.h"
#include "calvexnam/ser_writer.h"

namespace calvex
{

namespace
{

bool hasSuffix(const std::string &path, const char *suffix)
{
    const size_t n = std::char_traits<char>::length(suffix);
    return path.size() > n && strcasecmp(path.c_str() + path.size() - n, suffix) == 0;
}

} // namespace

std::unique_ptr<VideoWriter> VideoWriter::open(VideoWriterArgs args)
{
    if (args.path.empty() || args.width < 1 || args.height < 1)
        return nullptr;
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

bool VideoWriter::write(const uint8_t *frame, int64_t ms)
{
    if (failed_ || closed_ || !frame)
        return false;
    if (!writeFrame(frame, ms))
        failed_ = true;
    return !failed_;
}

bool VideoWriter::close()
{
    if (closed_)
        return !failed_;
    closed_ = true;
    const bool finished = finish();
    return finished && !failed_;
}

} // namespace calvex

#include "calvexnam/ser_writer.h"

#include <cstring>
#include <ctime>
#include <exception>
#include <new>

#include <sys/time.h>
#include <unistd.h>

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

    w->file_ = std::fopen(args.path.c_str(), "wb");
    if (!w->file_)
        return nullptr;
    if (std::fwrite(header, 1, sizeof header, w->file_) != sizeof header) {
        std::fclose(w->file_);
        w->file_ = nullptr;
        unlink(args.path.c_str());
        return nullptr;
    }
    return w;
}

SerWriter::~SerWriter()
{
    if (file_)
        std::fclose(file_);
}

bool SerWriter::writeFrame(const uint8_t *frame, int64_t ms)
{
    if (!file_)
        return false;
    const size_t rowBytes = size_t(width_) * 3;
    const size_t stride = size_t(paddedRowBytes(width_));
    const uint8_t *packed = frame;
    if (stride != rowBytes) {
        uint8_t *out = packed_.data();
        for (int y = 0; y < height_; ++y, out += rowBytes)
            std::memcpy(out, frame + stride * size_t(y), rowBytes);
        packed = packed_.data();
    }
    if (std::fwrite(packed, 1, packed_.size(), file_) != packed_.size())
        return false;
    if (stamps_.empty())
        firstMs_ = ms;
    stamps_.push_back(openUtcTicks_ + (ms - firstMs_) * 10000);
    return true;
}

bool SerWriter::finish()
{
    if (!file_)
        return false;
    bool ok = true;
    std::vector<uint8_t> trailer(stamps_.size() * 8);
    for (size_t i = 0; i < stamps_.size(); ++i)
        putLe(trailer.data() + 8 * i, uint64_t(stamps_[i]), 8);
    if (!trailer.empty() && std::fwrite(trailer.data(), 1, trailer.size(), file_) != trailer.size())
        ok = false;
    uint8_t count[4];
    putLe(count, uint32_t(stamps_.size()), 4);
    if (std::fseek(file_, 38, SEEK_SET) != 0 || std::fwrite(count, 1, 4, file_) != 4)
        ok = false;
    if (std::fclose(file_) != 0)
        ok = false;
    file_ = nullptr;
    return ok;
}

} // namespace calvex

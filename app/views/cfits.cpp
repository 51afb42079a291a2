#include "app/views/cfits.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <fitsio.h>

namespace
{
size_t sampleBytes(int bitpix)
{
    switch (bitpix) {
    case 16:
        return 2;
    case 32:
    case -32:
        return 4;
    case 64:
    case -64:
        return 8;
    default:
        return 1;
    }
}
} // namespace

CFits &CFits::io()
{
    static CFits writer;
    return writer;
}

bool CFits::write(const char *path, int width, int height, void *data, int channels, int bitpix,
                  bool replace)
{
    bool created = false;
    if (!replace)
        return writeNew(path, width, height, data, channels, bitpix, created);
    if (!data || !path || !*path)
        return false;
    // A name beside the file that nothing uses yet; the same folder, so the rename stays on one
    // file system and replaces the file in one step.
    std::string temp;
    for (int i = 0; i < 100 && temp.empty(); ++i) {
        std::string candidate = std::string(path) + "." + std::to_string(::getpid()) + "-" +
                                std::to_string(i) + ".part";
        struct stat st;
        if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT)
            temp = std::move(candidate);
    }
    if (temp.empty())
        return false;
    if (!writeNew(temp.c_str(), width, height, data, channels, bitpix, created)) {
        if (created)
            ::unlink(temp.c_str());
        return false;
    }
    // The replacement keeps the permissions of the file it replaces.
    struct stat old;
    if (::stat(path, &old) == 0)
        ::chmod(temp.c_str(), old.st_mode & 07777);
    if (::rename(temp.c_str(), path) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool CFits::writeNew(const char *path, int width, int height, void *data, int channels, int bitpix,
                     bool &created)
{
    created = false;
    if (!data || !path || width <= 0 || height <= 0)
        return false;
    // Only these layouts are split into planes; anything else would give a file without pixels.
    if (channels != 1 && channels != 3 && channels != 4)
        return false;

    int status = 0;
    fitsfile *file = nullptr;
    // The disk-file call takes the name literally: no "[...]" filters, "!" clobbering or
    // "mem://" from a user's file name. It refuses an existing file.
    fits_create_diskfile(&file, path, &status);
    if (!file)
        return false; // an existing file is not an error worth a report
    created = true;
    long axes[3] = {width, height, channels};
    fits_create_img(file, bitpix, channels > 2 ? 3 : 2, axes, &status);

    const int type = bitpix2type(bitpix);
    const size_t bytes = sampleBytes(bitpix);
    const LONGLONG n = LONGLONG(width) * height;
    const auto *in = static_cast<const unsigned char *>(data);
    std::vector<unsigned char> plane(size_t(n) * bytes);
    for (int k = 0; k < channels && status == 0; ++k) {
        for (LONGLONG i = 0; i < n; ++i)
            std::memcpy(&plane[size_t(i) * bytes], in + (size_t(i) * channels + k) * bytes, bytes);
        LONGLONG first[3] = {1, 1, k + 1};
        fits_write_pixll(file, type, first, n, plane.data(), &status);
    }
    fits_close_file(file, &status);
    fits_report_error(stderr, status); // prints only on an error
    return status == 0;
}

int CFits::bitpix2type(int bitpix)
{
    switch (bitpix) {
    case 16:
        return TSHORT;
    case 32:
        return TINT;
    case 64:
        return TLONGLONG;
    case -32:
        return TFLOAT;
    case -64:
        return TDOUBLE;
    default:
        return TBYTE;
    }
}

QByteArray packRgb888(const QImage &image)
{
    if (image.isNull())
        return QByteArray();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int rowBytes = rgb.width() * 3;
    QByteArray out(rowBytes * rgb.height(), Qt::Uninitialized);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(out.data() + y * rowBytes, rgb.constScanLine(y), size_t(rowBytes));
    return out;
}

#include "app/views/cfits.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <sys/stat.h>

#include <QFile>
#include <QImage>

#include <fitsio.h>

#include "app/pixel_helpers.h"
#include "app/staged_file.h"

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
                  bool replace, QString *why)
{
    auto failed = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!data || !path || !*path)
        return failed(QString());
    const QString target = QFile::decodeName(path);
    // Refused before anything is written: the file of that name is not the writer's to touch.
    struct stat st;
    if (!replace && ::lstat(path, &st) == 0)
        return failed(systemErrorText(EEXIST));
    // Written beside the final name and moved there when whole: a full disk leaves no part of
    // a file under the name, and a replaced file stays as it was until the new one is whole.
    StagedFile file(target, replace);
    if (!file.reserve())
        return failed(file.errorString());
    const bool written = file.writeByName(
        [&](const QString &staging) {
            return writeNew(QFile::encodeName(staging).constData(), width, height, data, channels,
                            bitpix);
        },
        QString());
    if (!written || !file.commit())
        return failed(file.errorString());
    return true;
}

bool CFits::writeNew(const char *path, int width, int height, void *data, int channels, int bitpix)
{
    if (!data || !path || width <= 0 || height <= 0)
        return false;
    // Only these layouts are split into planes; anything else would give a file without pixels.
    if (channels != 1 && channels != 3 && channels != 4)
        return false;

    const int type = bitpix2type(bitpix);
    const size_t bytes = sampleBytes(bitpix);
    const LONGLONG n = LONGLONG(width) * height;
    // One plane of samples at a time; taken before the file is made, so that a plane that gets
    // no memory fails the write with that cause and leaves nothing to close.
    std::vector<unsigned char> plane;
    try {
        plane.resize(size_t(n) * bytes);
    } catch (const std::exception &) { // std::bad_alloc, or std::length_error past any memory
        errno = ENOMEM;
        return false;
    }

    // Stills are written on the save worker and on the GUI thread: cfitsio's shared state
    // takes one file at a time.
    static std::mutex cfitsio;
    std::lock_guard<std::mutex> lock(cfitsio);
    int status = 0;
    fitsfile *file = nullptr;
    // The disk-file call takes the name literally: no "[...]" filters, "!" clobbering or
    // "mem://" from a user's file name. It refuses an existing file.
    fits_create_diskfile(&file, path, &status);
    if (!file)
        return false; // an existing file is not an error worth a report; errno says why
    long axes[3] = {width, height, channels};
    fits_create_img(file, bitpix, channels > 2 ? 3 : 2, axes, &status);

    const auto *in = static_cast<const unsigned char *>(data);
    for (int k = 0; k < channels && status == 0; ++k) {
        for (LONGLONG i = 0; i < n; ++i)
            std::memcpy(&plane[size_t(i) * bytes], in + (size_t(i) * channels + k) * bytes, bytes);
        LONGLONG first[3] = {1, 1, k + 1};
        fits_write_pixll(file, type, first, n, plane.data(), &status);
    }
    fits_close_file(file, &status);
    const int err = errno;
    fits_report_error(stderr, status); // prints only on an error
    // Only the file's own input and output failed for a reason of the system's: for any other
    // error (a refused sample size) errno holds what cfitsio's probes left.
    const bool systemError = status == FILE_NOT_CREATED || status == WRITE_ERROR ||
                             status == FILE_NOT_CLOSED || status == READONLY_FILE;
    errno = systemError ? err : 0;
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
    const QImage rgb = convertedOnThisThread(image, QImage::Format_RGB888);
    const int rowBytes = rgb.width() * 3;
    QByteArray out(rowBytes * rgb.height(), Qt::Uninitialized);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(out.data() + y * rowBytes, rgb.constScanLine(y), size_t(rowBytes));
    return out;
}

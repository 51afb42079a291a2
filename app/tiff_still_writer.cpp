#include "app/tiff_still_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <QColorSpace>
#include <QImage>
#include <QVector>

#include <tiffio.h>

#include "app/pixel_helpers.h"

namespace
{

// The file in memory, as libtiff reads, writes and seeks it. A write whose growth gets no
// memory fails as a full disk's does: libtiff ends its work and reports it.
struct MemoryFile {
    QByteArray &bytes;
    qint64 at = 0;
    bool noMemory = false;
};

tmsize_t readProc(thandle_t handle, void *buffer, tmsize_t size)
{
    auto *f = static_cast<MemoryFile *>(handle);
    const qint64 n = std::clamp<qint64>(f->bytes.size() - f->at, 0, size);
    if (n > 0)
        std::memcpy(buffer, f->bytes.constData() + f->at, size_t(n));
    f->at += n;
    return tmsize_t(n);
}

tmsize_t writeProc(thandle_t handle, void *buffer, tmsize_t size)
{
    auto *f = static_cast<MemoryFile *>(handle);
    if (size < 0 || f->at > INT_MAX - qint64(size))
        return -1;
    const qint64 end = f->at + size;
    if (end > f->bytes.size()) {
        try {
            f->bytes.resize(int(end));
        } catch (const std::bad_alloc &) {
            f->noMemory = true;
            return -1;
        }
    }
    std::memcpy(f->bytes.data() + f->at, buffer, size_t(size));
    f->at = end;
    return size;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    auto *f = static_cast<MemoryFile *>(handle);
    const qint64 base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->bytes.size() : 0;
    const qint64 to = base + qint64(offset);
    if (to < 0 || to > INT_MAX)
        return toff_t(-1);
    f->at = to;
    return toff_t(to);
}

int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t handle)
{
    return toff_t(static_cast<MemoryFile *>(handle)->bytes.size());
}

int mapProc(thandle_t, void **, toff_t *)
{
    return 0;
}

void unmapProc(thandle_t, void *, toff_t) {}

// libtiff's complaints stay with this write: its failures are seen through its return codes.
int quiet(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// Strips of about 4 MiB, as Qt's writer asks libtiff for.
uint32_t stripRows(TIFF *tiff)
{
    const qint64 scanline = std::max<qint64>(1, qint64(TIFFScanlineSize(tiff)));
    const qint64 rows = std::clamp<qint64>((qint64(4) << 20) / scanline, 1, UINT_MAX);
    return TIFFDefaultStripSize(tiff, uint32_t(rows));
}

// The colours of the samples of a one-channel image, as Qt's writer takes them.
QVector<QRgb> channelColours(const QImage &image)
{
    return image.format() == QImage::Format_Indexed8 ? image.colorTable()
                                                     : oneChannelColours(image.format());
}

// A table that runs from black to white (or from white to black) in 256 steps.
bool isGreyRamp(const QVector<QRgb> &colours)
{
    if (colours.size() != 256)
        return false;
    const bool rising = colours.at(0) == 0xff000000;
    for (int i = 0; i < 256; ++i) {
        const int v = rising ? i : 255 - i;
        if (colours.at(i) != qRgb(v, v, v))
            return false;
    }
    return true;
}

// The tags of the layout and the samples' format; false when libtiff refused one.
bool setTags(TIFF *tiff, const QImage &image, QImage::Format &rows)
{
    const int dpmX = image.dotsPerMeterX(), dpmY = image.dotsPerMeterY();
    const bool metric = dpmX % 100 == 0 && dpmY % 100 == 0;
    const bool layout =
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width()) &&
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height()) &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        (metric ? TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER) &&
                      TIFFSetField(tiff, TIFFTAG_XRESOLUTION, dpmX / 100.0) &&
                      TIFFSetField(tiff, TIFFTAG_YRESOLUTION, dpmY / 100.0)
                : TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
                      TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(image.logicalDpiX())) &&
                      TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(image.logicalDpiY()))) &&
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (!layout)
        return false;
    if (image.colorSpace().isValid()) {
        const QByteArray icc = image.colorSpace().iccProfile();
        if (!TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.constData()))
            return false;
    }
    const auto samples = [&](int photometric, int perPixel, int bits) {
        return TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric) &&
               TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
               (perPixel == 1 || TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, perPixel)) &&
               TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    };
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: {
        rows = QImage::Format_Mono;
        const QVector<QRgb> colours = image.colorTable();
        const bool white = !colours.isEmpty() && colours.at(0) == 0xffffffff;
        return samples(white ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK, 1, 1) &&
               TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, stripRows(tiff));
    }
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_Alpha8: {
        rows = image.format();
        const QVector<QRgb> colours = channelColours(image);
        if (isGreyRamp(colours))
            return samples(colours.at(0) == 0xffffffff ? PHOTOMETRIC_MINISWHITE
                                                       : PHOTOMETRIC_MINISBLACK,
                           1, image.depth()) &&
                   TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, stripRows(tiff));
        // The map holds 256 entries whatever the table's size; those past it stay black.
        std::vector<uint16_t> red(256), green(256), blue(256);
        for (int i = 0; i < std::min(256, colours.size()); ++i) {
            red[size_t(i)] = uint16_t(qRed(colours.at(i)) * 65535 / 255);
            green[size_t(i)] = uint16_t(qGreen(colours.at(i)) * 65535 / 255);
            blue[size_t(i)] = uint16_t(qBlue(colours.at(i)) * 65535 / 255);
        }
        // The map is taken for the sample size set when it is: the size first.
        return samples(PHOTOMETRIC_PALETTE, 1, 8) &&
               TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()) &&
               TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, stripRows(tiff));
    }
    case QImage::Format_RGBX64:
        // 16 bits a sample, three samples: the rows are packed from RGBX64 ones.
        rows = QImage::Format_RGBX64;
        return samples(PHOTOMETRIC_RGB, 3, 16) &&
               TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied: {
        rows = image.format();
        const uint16_t extra = image.format() == QImage::Format_RGBA64 ? EXTRASAMPLE_UNASSALPHA
                                                                       : EXTRASAMPLE_ASSOCALPHA;
        return samples(PHOTOMETRIC_RGB, 4, 16) &&
               TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra) &&
               TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    }
    default:
        break;
    }
    if (!image.hasAlphaChannel()) {
        rows = QImage::Format_RGB888;
        return samples(PHOTOMETRIC_RGB, 3, 8) &&
               TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, stripRows(tiff));
    }
    const bool premultiplied =
        image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGBA8888;
    rows = premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888;
    const uint16_t extra = premultiplied ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    return samples(PHOTOMETRIC_RGB, 4, 8) && TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra) &&
           TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, stripRows(tiff));
}

// The image's rows in the samples' format, handed to libtiff a band at a time: the image's own
// rows where they are the samples, else a band of at most 64 KiB converted on this thread.
bool writeRows(TIFF *tiff, const QImage &image, QImage::Format format, bool &noMemory)
{
    const int width = image.width(), height = image.height();
    // Rows of 1-bit samples go through a copy, which clears the bits past the row's end.
    const bool packed = format == QImage::Format_RGBX64;
    if (format == image.format() && format != QImage::Format_Mono && !packed) {
        for (int y = 0; y < height; ++y)
            if (TIFFWriteScanline(tiff, const_cast<uchar *>(image.constScanLine(y)), uint32_t(y)) !=
                1)
                return false;
        return true;
    }
    std::vector<uint16_t> row;
    if (packed)
        row.resize(size_t(width) * 3);
    const qsizetype rowBytes = std::max<qsizetype>(1, qsizetype(image.bytesPerLine()));
    const int band = int(std::clamp<qsizetype>((qsizetype(1) << 16) / rowBytes, 1, height));
    for (int y = 0; y < height; y += band) {
        const int n = std::min(band, height - y);
        const QImage source = image.copy(0, y, width, n);
        const QImage rows = source.isNull() ? QImage() : convertedOnThisThread(source, format);
        if (rows.isNull()) {
            noMemory = true;
            return false;
        }
        for (int r = 0; r < n; ++r) {
            auto *line = const_cast<uchar *>(rows.constScanLine(r));
            if (packed) {
                const auto *in = reinterpret_cast<const uint16_t *>(line);
                for (int x = 0; x < width; ++x)
                    std::memcpy(&row[size_t(x) * 3], in + size_t(x) * 4, 3 * sizeof(uint16_t));
                line = reinterpret_cast<uchar *>(row.data());
            }
            if (TIFFWriteScanline(tiff, line, uint32_t(y + r)) != 1)
                return false;
        }
    }
    return true;
}

} // namespace

bool encodeTiff(const QImage &image, QByteArray &encoded, bool &noMemory)
{
    noMemory = false;
    encoded.clear();
    if (image.isNull())
        return false;
    MemoryFile file{encoded};
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options) {
        noMemory = true;
        return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, &quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &quiet, nullptr);
    // "B": the bits of 1-bit samples from the most significant one down, as Qt writes them.
    TIFF *tiff = TIFFClientOpenExt("still", "wB", &file, &readProc, &writeProc, &seekProc,
                                   &closeProc, &sizeProc, &mapProc, &unmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!tiff) {
        // Its own state got no memory, or its header could not be written.
        noMemory = true;
        return false;
    }
    bool written = false;
    errno = 0;
    try {
        QImage::Format rows = QImage::Format_Invalid;
        written = setTags(tiff, image, rows) && writeRows(tiff, image, rows, noMemory) &&
                  TIFFFlush(tiff) == 1;
    } catch (const std::bad_alloc &) {
        noMemory = true;
    }
    // The strips and the directory went out with the flush: the close writes nothing more.
    TIFFClose(tiff);
    if (file.noMemory)
        noMemory = true;
    if (!written && !noMemory)
        noMemory = errno == ENOMEM;
    if (!written)
        encoded.clear();
    return written;
}

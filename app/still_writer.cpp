#include "app/still_writer.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include "app/measure/wxexiv2manager.h"
#include "app/pixel_helpers.h"
#include "app/save_formats.h"
#include "app/staged_file.h"
#include "app/tiff_still_writer.h"
#include "app/views/cfits.h"
#include "app/writer_reserve.h"

namespace
{

// The encoded file in memory. A write whose buffer gets no memory to grow fails as a write to a
// full disk does, so that the encoders (libpng, libjpeg, libtiff) end their work and report it
// themselves: an exception would unwind through their C code and leave their state behind.
class EncodeBuffer : public QBuffer
{
public:
    using QBuffer::QBuffer;
    bool ranOutOfMemory() const { return ranOutOfMemory_; }

protected:
    qint64 writeData(const char *data, qint64 len) override
    {
        try {
            return QBuffer::writeData(data, len);
        } catch (const std::bad_alloc &) {
            ranOutOfMemory_ = true;
            return -1;
        }
    }

private:
    bool ranOutOfMemory_ = false;
};

// A grey or alpha image as the indexed one Qt's conversion makes of it: its bytes, with a table
// of 256 greys (or of 256 alphas of black) for them. Null when it gets no memory.
QImage indexedCopy(const QImage &image)
{
    QImage out(image.size(), QImage::Format_Indexed8);
    if (out.isNull())
        return out;
    out.setColorTable(oneChannelColours(image.format()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out.scanLine(y), image.constScanLine(y), size_t(image.width()));
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    out.setOffset(image.offset());
    return out;
}

// The image as the writer of its type encodes it. Qt's BMP writer takes 1-bit, indexed, RGB32
// and ARGB32 images as they are and converts anything else itself (grey to indexed, the rest
// to RGB32, or ARGB32 with alpha); when that copy gets no memory it writes the header alone
// and reports a whole file, and a large copy is handed to a thread pool whose threads a
// memory limit refuses. So that copy is made here, on this thread, where its failure is seen:
// a null image for an image that got no memory.
//
// Qt's JPEG writer takes rows of 1-bit, indexed, grey, RGB888 and 32-bit images as they are and
// copies any other row (16-bit grey too) into an RGB32 one, which it reads without looking
// whether the copy got memory: those images are converted here first, to the same samples.
QImage encodable(const QImage &image, const QString &path)
{
    const QString suffix = fileSuffix(path);
    if (suffix == "jpg" || suffix == "jpeg") {
        switch (image.format()) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
        case QImage::Format_RGB888:
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_Alpha8: // refused by the writer, as before
        case QImage::Format_Invalid:
            return image;
        default:
            return convertedOnThisThread(image, QImage::Format_RGB32);
        }
    }
    if (suffix != "bmp")
        return image;
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return image;
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        return indexedCopy(image);
    case QImage::Format_MonoLSB:
        return image.convertToFormat(QImage::Format_Mono);
    default:
        return convertedOnThisThread(image, image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                    : QImage::Format_RGB32);
    }
}

// Encodes the image in the type the path names into encoded. False when it could not be,
// with noMemory telling whether that was for lack of memory, else the writer's reason in why.
bool encode(const QImage &image, const QString &path, QByteArray &encoded, bool &noMemory,
            QString &why)
{
    noMemory = false;
    // Enough for the writers' row buffers and tables and the loader's look-up of a plugin.
    WriterReserve reserve((size_t(256) << 10) +
                          8 * (size_t(image.width()) + size_t(image.height())));
    if (!reserve.ok()) {
        noMemory = true;
        return false;
    }
    const QString suffix = fileSuffix(path);
    // Qt's TIFF writer copies the image in pieces and, when a piece gets no memory, retries it
    // for ever: TIFF is laid out here the way it lays it out.
    // (An empty image is left to Qt's writer, whose refusal says what is wrong with it.)
    if ((suffix == "tif" || suffix == "tiff") && !image.isNull()) {
        if (encodeTiff(image, encoded, noMemory))
            return true;
        why = noMemory ? QString() : systemErrorText(EIO);
        return false;
    }
    const QImage pixels = encodable(image, path);
    if (pixels.isNull() && !image.isNull()) {
        noMemory = true;
        return false;
    }
    EncodeBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, suffix.toLatin1());
    writer.setQuality(stillQuality(path));
    // The writers' own allocations (libpng's, libjpeg's) that fail end the write without a
    // reason of their own: the system's error number tells.
    errno = 0;
    const bool written = writer.write(pixels);
    const int err = errno;
    if (buffer.ranOutOfMemory() || (!written && err == ENOMEM)) {
        noMemory = true;
        return false;
    }
    if (!written)
        why = writer.errorString();
    return written;
}

} // namespace

bool writeStill(const QImage &image, const QString &path, const StillNote *note, QString *why)
{
    StagedFile file(path);
    auto failed = [&](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    // Encoded in memory first: the encoders never meet a failing device (libpng leaks its row
    // table when a write fails, libtiff's handler reports success), and the file's writes are
    // plain ones whose failure the system names.
    //
    // Memory may run out anywhere in the encoding (the copies the writers make, their buffers,
    // the file in memory): that fails the still with its cause, and the caller, often on the
    // frame road, goes on.
    const auto noMemory = [&] { return failed(systemErrorText(ENOMEM)); };
    QByteArray encoded;
    try {
        bool outOfMemory = false;
        QString reason;
        if (!encode(image, path, encoded, outOfMemory, reason))
            return outOfMemory ? noMemory() : failed(reason);
    } catch (const std::bad_alloc &) {
        return noMemory();
    }
    if (!file.open())
        return failed(file.errorString());
    file.device()->write(encoded);
    if (!file.closeDevice())
        return failed(file.errorString());
    // The maker note rewrites the file: it goes into the staging file, before the move. A note
    // that failed without a system error (too large for the type's Exif segment) has no
    // reason to add to the message; one that got no memory says so (Exiv2 sets errno then).
    try {
        if (note && !file.writeByName(
                        [&](const QString &staging) {
                            return WxExiv2Manager::sharedInstance()->save(staging, note->resolution,
                                                                          note->shapes);
                        },
                        QString()))
            return failed(file.errorString());
    } catch (const std::bad_alloc &) {
        return noMemory();
    }
    if (!file.commit())
        return failed(file.errorString());
    return true;
}

bool writeShot(const QImage &image, const QString &path, QString &why)
{
    if (QFileInfo(path).suffix().compare("fits", Qt::CaseInsensitive) == 0) {
        // The file takes tightly packed rows; the image's own rows are padded to 4 bytes.
        QByteArray packed = packRgb888(image);
        // No rows for an image that has pixels: its conversion got no memory.
        if (packed.isEmpty()) {
            why = image.isNull() ? QString() : systemErrorText(ENOMEM);
            return false;
        }
        return CFits::io().write(QFile::encodeName(path).constData(), image.width(), image.height(),
                                 packed.data(), 3, 8, false, &why);
    }
    return writeStill(image, path, nullptr, &why);
}

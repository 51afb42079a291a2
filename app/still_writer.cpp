#include "app/still_writer.h"

#include <cerrno>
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
#include "app/views/cfits.h"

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

// The image as the writer of its type encodes it. Qt's BMP writer takes 1- and 8-bit images,
// RGB32 and ARGB32 as they are and converts anything else to RGB32 (ARGB32 with alpha) itself;
// when that copy gets no memory it writes the header alone and reports a whole file. So that
// copy is made here, where its failure is seen: a null image for an image that got no memory.
QImage encodable(const QImage &image, const QString &path)
{
    if (fileSuffix(path) != "bmp" || image.depth() <= 8 ||
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        return image;
    return convertedOnThisThread(image, image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                : QImage::Format_RGB32);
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
    // \todo Qt's TIFF writer copies the image in pieces and, when a piece gets no memory,
    // loops for ever on it: a TIFF save under memory pressure hangs the thread that encodes.
    const auto noMemory = [&] { return failed(systemErrorText(ENOMEM)); };
    QByteArray encoded;
    try {
        const QImage pixels = encodable(image, path);
        if (pixels.isNull() && !image.isNull())
            return noMemory();
        EncodeBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, fileSuffix(path).toLatin1());
        writer.setQuality(stillQuality(path));
        const bool written = writer.write(pixels);
        if (buffer.ranOutOfMemory())
            return noMemory();
        if (!written)
            return failed(writer.errorString());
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
    // reason to add to the message.
    if (note && !file.writeByName(
                    [&](const QString &staging) {
                        return WxExiv2Manager::sharedInstance()->save(staging, note->resolution,
                                                                      note->shapes);
                    },
                    QString()))
        return failed(file.errorString());
    if (!file.commit())
        return failed(file.errorString());
    return true;
}

bool writeShot(const QImage &image, const QString &path, QString &why)
{
    if (QFileInfo(path).suffix().compare("fits", Qt::CaseInsensitive) == 0) {
        // The file takes tightly packed rows; the image's own rows are padded to 4 bytes.
        QByteArray packed = packRgb888(image);
        return CFits::io().write(QFile::encodeName(path).constData(), image.width(), image.height(),
                                 packed.data(), 3, 8, false, &why);
    }
    return writeStill(image, path, nullptr, &why);
}

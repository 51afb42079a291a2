#include "app/still_writer.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include "app/measure/wxexiv2manager.h"
#include "app/save_formats.h"
#include "app/staged_file.h"
#include "app/views/cfits.h"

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
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, fileSuffix(path).toLatin1());
        writer.setQuality(stillQuality(path));
        if (!writer.write(image))
            return failed(writer.errorString());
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

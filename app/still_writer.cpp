#include "app/still_writer.h"

#include <QImage>
#include <QImageWriter>

#include "app/measure/wxexiv2manager.h"
#include "app/save_formats.h"
#include "app/staged_file.h"

bool writeStill(const QImage &image, const QString &path, const StillNote *note, QString *why)
{
    StagedFile file(path);
    auto failed = [&](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!file.open())
        return failed(file.errorString());
    QImageWriter writer(file.device(), fileSuffix(path).toLatin1());
    writer.setQuality(stillQuality(path));
    const bool written = writer.write(image);
    // A device error (the disk filled) is the reason; the writer's own text says less.
    if (!file.closeDevice())
        return failed(file.errorString());
    if (!written)
        return failed(writer.errorString());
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

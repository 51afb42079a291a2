#pragma once
// Writes a still through Qt's image writers (TIFF through libtiff, laid out as Qt's writer lays
// it out: app/tiff_still_writer.h), with the measurement shapes and the resolution as
// its Exif maker note when asked, into a staging file beside the final name that is moved into
// place only when the image and its note are whole (StagedFile). Any thread: the save worker
// writes stills while the GUI thread takes frames (the shapes of a note are only read).

#include <QList>
#include <QString>

class QImage;
class WxShape;

// What the maker note of a still holds.
struct StillNote {
    double resolution = 0;
    QList<WxShape *> shapes;
};

// Writes image to path in the type its suffix names (quality by stillQuality), with note as
// its maker note when given. An existing file at path is replaced only by a whole new one.
// False when anything failed, with the reason in the system's words in why (when given); the
// final name is then as it was and no staging file is left. Memory that runs out while the
// still is encoded, or while its maker note is written, fails it with that cause ("Cannot
// allocate memory"), whatever the type and the image's format; nothing is thrown.
bool writeStill(const QImage &image, const QString &path, const StillNote *note,
                QString *why = nullptr);

// Writes a camera shot (a time-lapse shot, a triggered image) to path in the type its suffix
// names, FITS included, without a maker note: true once the file is whole, else false with the
// system's reason in why. Only the packed rows of a FITS shot that get no memory are thrown
// (std::bad_alloc), as the save worker takes it.
bool writeShot(const QImage &image, const QString &path, QString &why);

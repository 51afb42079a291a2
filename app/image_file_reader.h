#pragma once
// Reads an image file for a tab, on any thread, and says why it could not when it could not.
// Only a regular file is read (a FIFO, a device node or a folder is refused without being
// waited on), at once and whole, so that the decoders and the maker note see the same bytes
// and no second open of the name can hang. An image whose file ends before the image does (a
// PNG without its end chunk, a JPEG without its end marker) is refused as cut short rather
// than shown with a grey rest.

#include <functional>

#include <QByteArray>
#include <QImage>
#include <QString>

struct ImageFileRead {
    enum class Failure {
        None,
        System,   // the file could not be read: err says why (removed, no permission, no
                  // regular file, no memory)
        NotImage, // no image of a type this program reads
        Empty,    // the file holds no byte
        CutShort, // an image of a known type that is cut short or damaged
    };
    QImage image;    // null unless it was read
    QByteArray note; // the block of the file's maker note (WxExiv2Manager::noteInFile)
    Failure failure = Failure::None;
    int err = 0; // for Failure::System
};

// goOn is asked once the bytes are in, before they are decoded: false (the read is not wanted
// any more) leaves the result empty.
ImageFileRead readImageFile(const QString &path, const std::function<bool()> &goOn = {});

#pragma once
// The shared FITS writer: one image buffer into a new FITS file, one plane per channel.

#include <QByteArray>

class QImage;

class CFits
{
public:
    // The one writer, made on first use.
    static CFits &io();

    // Writes width x height pixels of 1, 3 or 4 interleaved channels (rows without padding)
    // into a new file at exactly path; bitpix chooses the sample type (8 for bytes). A null
    // buffer, another channel count or an existing file gives false and writes nothing there.
    // With replace (the user has agreed to replace the file), the file is written beside the
    // path and renamed over it: an existing file is replaced, and a failed write leaves it as
    // it was, with no partial file. True when the whole file was written.
    bool write(const char *path, int width, int height, void *data, int channels, int bitpix,
               bool replace = false);

    // The cfitsio data type of the samples: 16 short, 32 int, 64 long long, -32 float,
    // -64 double, anything else byte.
    static int bitpix2type(int bitpix);

private:
    CFits() = default;
    // write without replace; created tells whether a file was made at path.
    bool writeNew(const char *path, int width, int height, void *data, int channels, int bitpix,
                  bool &created);
};

// The image as tightly packed RGB888 rows (width * 3 bytes each), the layout write() expects:
// a QImage pads its rows to 4 bytes and may hold another format.
QByteArray packRgb888(const QImage &image);

#pragma once
// The shared FITS writer: one image buffer into a new FITS file, one plane per channel.

#include <QByteArray>

class QImage;
class QString;

class CFits
{
public:
    // The one writer, made on first use.
    static CFits &io();

    // Writes width x height pixels of 1, 3 or 4 interleaved channels (rows without padding)
    // into a new file at exactly path; bitpix chooses the sample type (8 for bytes). A null
    // buffer, another channel count or an existing file gives false and writes nothing there.
    // With replace (the user has agreed to replace the file) an existing file is replaced.
    // The file is written beside the path and moved there only when whole: a failed write
    // leaves no partial file and an existing file as it was. True when the whole file was
    // written; otherwise why (when given) holds the reason in the system's words (empty when
    // there is none, as for a refused layout), also when the samples get no memory.
    bool write(const char *path, int width, int height, void *data, int channels, int bitpix,
               bool replace = false, QString *why = nullptr);

    // The cfitsio data type of the samples: 16 short, 32 int, 64 long long, -32 float,
    // -64 double, anything else byte.
    static int bitpix2type(int bitpix);

private:
    CFits() = default;
    // The file itself, created at path, which names no file yet.
    bool writeNew(const char *path, int width, int height, void *data, int channels, int bitpix);
};

// The image as tightly packed RGB888 rows (width * 3 bytes each), the layout write() expects:
// a QImage pads its rows to 4 bytes and may hold another format. Empty for a null image and
// for one whose conversion gets no memory; std::bad_alloc when the packed rows get none.
QByteArray packRgb888(const QImage &image);

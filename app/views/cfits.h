#pragma once
// The shared FITS writer. Writing lands with the image views; until then write() reports
// failure and nothing is written.

#include <QByteArray>

class QImage;

class CFits
{
public:
    // The one writer, made on first use.
    static CFits &io();

    // Writes width x height x channels pixels, one plane per channel; bitpix chooses the
    // pixel type. True on success.
    bool write(const char *path, int width, int height, void *data, int channels, int bitpix);

    // The cfitsio data type of the samples: 16 short, 32 int, 64 long long, -32 float,
    // -64 double, anything else byte.
    static int bitpix2type(int bitpix);

private:
    CFits() = default;
};

// The image as tightly packed RGB888 rows (width * 3 bytes each), the layout write() expects:
// a QImage pads its rows to 4 bytes and may hold another format.
QByteArray packRgb888(const QImage &image);

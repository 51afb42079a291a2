#pragma once
// An RGB888 image of noise from a fixed seed: no image type compresses it much, so a writer of
// it fills pages of a small disk at a known pace.

#include <QImage>
#include <QVector>

namespace calvex::test
{

inline QImage noiseImage(int width, int height, quint32 seed)
{
    QImage img(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *row = img.scanLine(y);
        for (int x = 0; x < width * 3; ++x) {
            seed = seed * 1103515245u + 12345u;
            row[x] = uchar(seed >> 24);
        }
    }
    return img;
}

// An image of noise in format, every byte of its rows from a fixed seed; an indexed one gets a
// palette of colours (no grey ramp), so that no type compresses it much either.
inline QImage noiseImage(QImage::Format format, int width, int height, quint32 seed)
{
    QImage image(width, height, format);
    if (format == QImage::Format_Indexed8) {
        QVector<QRgb> colours;
        for (int i = 0; i < 256; ++i)
            colours << qRgb(i, 255 - i, (i * 7) & 255);
        image.setColorTable(colours);
    }
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.bytesPerLine(); ++x) {
            seed = seed * 1103515245u + 12345u;
            row[x] = uchar(seed >> 24);
        }
    }
    return image;
}

} // namespace calvex::test

#pragma once
// An RGB888 image of noise from a fixed seed: no image type compresses it much, so a writer of
// it fills pages of a small disk at a known pace.

#include <QImage>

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

} // namespace calvex::test

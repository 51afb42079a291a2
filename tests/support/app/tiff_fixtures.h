#pragma once
// TIFF files written by the tests with libtiff, and a patcher that makes a directory lie.

#include <cstring>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>
#include <tiffio.h>

namespace calvex::test
{

// A compression code no reader knows.
constexpr int kUnknownCompression = 60001;

inline // A JPEG stream of a w x h image.
    QByteArray
    jpegBytes(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(QColor(200, 40, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPG", 90);
    return bytes;
}

// A one-directory TIFF of width x height, samples per pixel, the given compression code, and
// strips holding exactly the given bytes.
inline void writeTiff(const QString &path, int width, int height, int samples, int compression,
                      const std::vector<QByteArray> &strips)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(nullptr, tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, (height + int(strips.size()) - 1) / int(strips.size()));
    for (size_t i = 0; i < strips.size(); ++i)
        TIFFWriteRawStrip(tif, tstrip_t(i), const_cast<char *>(strips[i].data()), strips[i].size());
    TIFFClose(tif);
}

// Little-endian classic TIFF: rewrites every value of a SHORT or LONG array tag of the first
// directory as LONG values (a SHORT array moves to the end of the file).
inline void patchLongTag(const QString &path, uint16_t tag, uint32_t value)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray b = f.readAll();
    ASSERT_EQ("II", b.left(2).toStdString());
    auto u16 = [&](int at) {
        uint16_t v;
        std::memcpy(&v, b.constData() + at, 2);
        return v;
    };
    auto u32 = [&](int at) {
        uint32_t v;
        std::memcpy(&v, b.constData() + at, 4);
        return v;
    };
    const int ifd = int(u32(4));
    bool found = false;
    for (int i = 0; i < u16(ifd); ++i) {
        const int e = ifd + 2 + 12 * i;
        if (u16(e) != tag)
            continue;
        const uint32_t count = u32(e + 4);
        ASSERT_GE(count, 2u);
        int at = 0;
        if (u16(e + 2) == 3) { // SHORT: make room for LONGs at the end
            at = (b.size() + 3) & ~3;
            b.append(QByteArray(at - b.size() + 4 * int(count), '\0'));
            const uint16_t longType = 4;
            const uint32_t where = uint32_t(at);
            std::memcpy(b.data() + e + 2, &longType, 2);
            std::memcpy(b.data() + e + 8, &where, 4);
        } else {
            ASSERT_EQ(4, u16(e + 2));
            at = int(u32(e + 8));
        }
        for (uint32_t k = 0; k < count; ++k)
            std::memcpy(b.data() + at + 4 * k, &value, 4);
        found = true;
    }
    ASSERT_TRUE(found);
    f.seek(0);
    f.write(b);
}

} // namespace calvex::test

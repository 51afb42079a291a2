/*
 * Flips and recolours 24-bit pixel buffers in place, and converts a QImage piece by piece. The
 * buffer functions that take a width and height step from row to row by rowBytes, so the buffer
 * must hold height padded rows. bgr2rgb works on one packed run of bytes, and bgr2rgbRows calls it
 * once per row to step over the padding.
 */
#include "app/pixel_helpers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <QColorSpace>

namespace
{

// Bytes per padded row, in unsigned 32-bit arithmetic as the frame format defines it.
uint32_t rowBytes(int width)
{
    // Rounds up to whole 32-bit words: width 5 gives 120 bits, 151 after adding 31, 128 after
    // masking, so 16 bytes, one of them padding.
    return ((uint32_t(width) * 24 + 31) & ~31u) / 8;
}

} // namespace

void vFlipData(void *buf, int width, int height)
{
    if (height < 2 || width < 1)
        return;
    const size_t row = rowBytes(width);
    auto *p = static_cast<uint8_t *>(buf);
    std::vector<uint8_t> tmp(row);
    // Height 5 swaps rows 0 and 4, then 1 and 3.
    for (int i = 0; i < height / 2; ++i) {
        uint8_t *a = p + row * size_t(i);
        uint8_t *b = p + row * size_t(height - 1 - i);
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
}

void hFlipData(void *buf, int width, int height)
{
    if (height < 1 || width < 2)
        return;
    const size_t row = rowBytes(width);
    auto *p = static_cast<uint8_t *>(buf);
    for (int y = 0; y < height; ++y) {
        uint8_t *l = p + row * size_t(y);
        uint8_t *r = l + size_t(width - 1) * 3;
        for (; l < r; l += 3, r -= 3) {
            std::swap(l[0], r[0]);
            std::swap(l[1], r[1]);
            std::swap(l[2], r[2]);
        }
    }
}

int bgr2rgb(void *buf, int n)
{
    auto *p = static_cast<uint8_t *>(buf);
    int off = 0;
    // The bound keeps p[off + 2] inside the buffer: 8 bytes give groups at 0 and 3 and return 6.
    for (; off < n - 2; off += 3)
        std::swap(p[off], p[off + 2]);
    return off;
}

void bgr2rgbRows(void *buf, int width, int height)
{
    if (width < 1 || height < 1)
        return;
    const size_t row = rowBytes(width);
    auto *p = static_cast<uint8_t *>(buf);
    for (int y = 0; y < height; ++y)
        bgr2rgb(p + row * size_t(y), width * 3);
}

QImage convertedOnThisThread(const QImage &image, QImage::Format format)
{
    if (image.isNull() || image.format() == format)
        return image;
    QImage out(image.size(), format);
    // Pixels that are not whole bytes cannot be reached by the byte offsets below, so Qt converts
    // such images in one call.
    if (out.isNull() || out.depth() % 8 != 0 || image.depth() % 8 != 0)
        return out.isNull() ? QImage() : image.convertToFormat(format);
    // Qt converts a piece of less than 128 KiB on the calling thread.
    constexpr qsizetype kPieceBytes = qsizetype(1) << 16;
    const int inPixel = image.depth() / 8, outPixel = out.depth() / 8;
    const int pixelBytes = std::max(inPixel, outPixel);
    // A piece is as wide as the budget allows, then as tall: at 4 bytes a pixel, width 4000 gives
    // 4000 columns by 4 rows, and width 20000 gives 16384 columns by 1 row. Counting the larger
    // pixel size keeps both input and output within the budget.
    const int cols = int(std::clamp<qsizetype>(kPieceBytes / pixelBytes, 1, image.width()));
    const int rows =
        int(std::clamp<qsizetype>(kPieceBytes / (qsizetype(cols) * pixelBytes), 1, image.height()));
    for (int y = 0; y < image.height(); y += rows) {
        const int h = std::min(rows, image.height() - y);
        for (int x = 0; x < image.width(); x += cols) {
            const int w = std::min(cols, image.width() - x);
            const QImage piece = image.copy(x, y, w, h).convertToFormat(format);
            if (piece.isNull())
                return QImage();
            // The piece and the output have different row strides, so rows are copied one at a
            // time.
            for (int r = 0; r < h; ++r)
                std::memcpy(out.scanLine(y + r) + size_t(x) * size_t(outPixel),
                            piece.constScanLine(r), size_t(w) * size_t(outPixel));
        }
    }
    // An image built from size and format alone carries none of these settings.
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    out.setOffset(image.offset());
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.setColorSpace(image.colorSpace());
    for (const QString &key : image.textKeys())
        out.setText(key, image.text(key));
    return out;
}

QVector<QRgb> oneChannelColours(QImage::Format format)
{
    QVector<QRgb> colours(256);
    // qRgb is opaque, so byte 128 gives solid mid grey, but under Alpha8 black with alpha 128.
    for (int i = 0; i < 256; ++i)
        colours[i] = format == QImage::Format_Alpha8 ? qRgba(0, 0, 0, i) : qRgb(i, i, i);
    return colours;
}

// In-place pixel helpers against naive references, with padded rows whose padding must stay.

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/pixel_helpers.h"
#include "tests/support/task_limit.h"

namespace calvex::test
{
namespace
{

size_t rowBytes(int w)
{
    return size_t((24 * w + 31) / 32) * 4;
}

// A w x h frame: pixel bytes numbered, padding bytes 0xEE.
std::vector<uint8_t> frame(int w, int h)
{
    std::vector<uint8_t> f(rowBytes(w) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            f[y * rowBytes(w) + x] = uint8_t(y * 40 + x + 1);
    return f;
}

TEST(PixelHelpers, VerticalFlipSwapsWholeRows)
{
    for (int h : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(h);
        const int w = 3; // 9 pixel bytes and 3 padding bytes per row
        const auto in = frame(w, h);
        auto out = in;
        vFlipData(out.data(), w, h);
        for (int y = 0; y < h; ++y)
            EXPECT_EQ(0, std::memcmp(&out[y * 12], &in[(h - 1 - y) * 12], 12)) << "row " << y;
    }
}

TEST(PixelHelpers, HorizontalFlipMirrorsPixelsAndKeepsPadding)
{
    for (int w : {1, 2, 3, 5}) {
        SCOPED_TRACE(w);
        const int h = 2;
        const auto in = frame(w, h);
        auto out = in;
        hFlipData(out.data(), w, h);
        for (int y = 0; y < h; ++y) {
            const uint8_t *a = &in[y * rowBytes(w)];
            const uint8_t *b = &out[y * rowBytes(w)];
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(0, std::memcmp(b + x * 3, a + (w - 1 - x) * 3, 3)) << x;
            for (size_t p = size_t(w) * 3; p < rowBytes(w); ++p)
                EXPECT_EQ(0xEE, b[p]);
        }
    }
}

TEST(PixelHelpers, ChannelSwapOfPackedBuffer)
{
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(3, bgr2rgb(buf, 5));
    const uint8_t once[8] = {3, 2, 1, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(buf, once, 8));
    for (int n : {0, 1, 2}) {
        uint8_t b[3] = {1, 2, 3};
        EXPECT_EQ(0, bgr2rgb(b, n));
        EXPECT_EQ(1, b[0]);
        EXPECT_EQ(3, b[2]);
    }
    uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(6, bgr2rgb(six, 6));
    const uint8_t sixOut[6] = {3, 2, 1, 6, 5, 4};
    EXPECT_EQ(0, std::memcmp(six, sixOut, 6));
}

TEST(PixelHelpers, ChannelSwapOfPaddedRowsKeepsPadding)
{
    for (int w : {1, 2, 5}) {
        SCOPED_TRACE(w);
        const int h = 3;
        const auto in = frame(w, h);
        auto out = in;
        bgr2rgbRows(out.data(), w, h);
        for (int y = 0; y < h; ++y) {
            const uint8_t *a = &in[y * rowBytes(w)];
            const uint8_t *b = &out[y * rowBytes(w)];
            for (int x = 0; x < w; ++x) {
                EXPECT_EQ(a[x * 3 + 2], b[x * 3]);
                EXPECT_EQ(a[x * 3 + 1], b[x * 3 + 1]);
                EXPECT_EQ(a[x * 3], b[x * 3 + 2]);
            }
            for (size_t p = size_t(w) * 3; p < rowBytes(w); ++p)
                EXPECT_EQ(0xEE, b[p]);
        }
    }
}

// A patterned image of the format: every byte of every row differs from its neighbours.
QImage patterned(int w, int h, QImage::Format format)
{
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y) {
        uchar *row = image.scanLine(y);
        for (int i = 0; i < image.bytesPerLine(); ++i)
            row[i] = uchar(i * 7 + y * 13);
    }
    return image;
}

bool sameImage(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    const size_t bytes = size_t(a.width()) * size_t(a.depth() / 8);
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0)
            return false;
    return true;
}

// The conversion in pieces gives Qt's own result, for sizes that make whole rows, several rows
// and parts of a row a piece, and keeps the image's resolution and texts.
TEST(PixelHelpers, ConversionOnThisThreadIsQtsConversion)
{
    struct Case {
        int w, h;
        QImage::Format from, to;
    } cases[] = {{640, 480, QImage::Format_RGB32, QImage::Format_RGB888},
                 {641, 479, QImage::Format_RGB888, QImage::Format_ARGB32},
                 {2048, 1534, QImage::Format_ARGB32, QImage::Format_RGB888},
                 {1000, 3, QImage::Format_Grayscale8, QImage::Format_RGB888},
                 {40000, 5, QImage::Format_RGB32, QImage::Format_RGB888},
                 {1, 70000, QImage::Format_RGB888, QImage::Format_ARGB32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " " << int(c.from) << " to " << int(c.to));
        QImage in = patterned(c.w, c.h, c.from);
        in.setDotsPerMeterX(3937);
        in.setDotsPerMeterY(2000);
        in.setText("Description", "scale");
        const QImage out = convertedOnThisThread(in, c.to);
        EXPECT_TRUE(sameImage(out, in.convertToFormat(c.to)));
        EXPECT_EQ(3937, out.dotsPerMeterX());
        EXPECT_EQ(2000, out.dotsPerMeterY());
        EXPECT_EQ("scale", out.text("Description").toStdString());
    }
    const QImage same = patterned(8, 8, QImage::Format_RGB888);
    EXPECT_EQ(same.cacheKey(), convertedOnThisThread(same, QImage::Format_RGB888).cacheKey());
    EXPECT_TRUE(convertedOnThisThread(QImage(), QImage::Format_RGB888).isNull());
}

// With no thread to be had (a low task limit), a large conversion completes on the calling
// thread, where Qt's own would wait for ever for its thread pool.
TEST(PixelHelpers, ConversionOnThisThreadNeedsNoThread)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    const QImage in = patterned(4000, 3000, QImage::Format_RGB888);
    QImage out;
    {
        CALVEX_NO_NEW_TASKS(noTasks);
        out = convertedOnThisThread(in, QImage::Format_ARGB32);
    }
    EXPECT_TRUE(sameImage(out, in.convertToFormat(QImage::Format_ARGB32)));
}

} // namespace
} // namespace calvex::test

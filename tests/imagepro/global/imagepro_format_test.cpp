// Frame buffers to and from the engines' working images: row lengths, aliasing, the fourth
// sample and the 16-bit scaling, in both directions.

#include "imagepro/global/imagepro_format.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace
{

TEST(ImageproFormat, Rgb24RowLengthsAndAliasing)
{
    struct Case {
        int format;
        int width;
        size_t rowBytes;
    };
    // Any unknown value behaves like RGB24.
    for (const Case c : {Case{0, 5, 16}, Case{0, 4, 12}, Case{7, 5, 16}, Case{7, 4, 12}}) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.width);
        std::vector<uint8_t> buf(c.rowBytes * 2);
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] = uint8_t(i);
        const cv::Mat m = infmtmat(eImageproFormat(c.format), buf.data(), c.width, 2, 0, true);
        EXPECT_EQ(CV_8UC3, m.type());
        EXPECT_EQ(c.rowBytes, m.step[0]);
        EXPECT_EQ(buf.data(), m.data);
        // The second row starts after the padding.
        EXPECT_EQ(uint8_t(c.rowBytes), m.at<cv::Vec3b>(1, 0)[0]);
        buf[c.rowBytes + 1] = 200;
        EXPECT_EQ(200, m.at<cv::Vec3b>(1, 0)[1]); // an alias, not a copy

        const cv::Mat back = outfmtmat(eImageproFormat(c.format), m, true);
        EXPECT_EQ(m.data, back.data);
    }
    // A stride of its own is taken as given.
    std::vector<uint8_t> buf(40);
    buf[20] = 9;
    const cv::Mat m = infmtmat(IMAGEPRO_FORMAT_RGB24, buf.data(), 4, 2, 20, true);
    EXPECT_EQ(9, m.at<cv::Vec3b>(1, 0)[0]);
}

TEST(ImageproFormat, Rgba32DropsAndRestoresTheFourthByte)
{
    // Two pixels whose fourth bytes differ give the same three-channel image.
    const uint8_t a[] = {1, 2, 3, 0, 4, 5, 6, 77};
    const uint8_t b[] = {1, 2, 3, 255, 4, 5, 6, 13};
    const cv::Mat ma = infmtmat(IMAGEPRO_FORMAT_RGBA32, const_cast<uint8_t *>(a), 2, 1, 0, true);
    const cv::Mat mb = infmtmat(IMAGEPRO_FORMAT_RGBA32, const_cast<uint8_t *>(b), 2, 1, 0, true);
    ASSERT_EQ(CV_8UC3, ma.type());
    EXPECT_EQ(0, std::memcmp(ma.data, mb.data, 6));
    EXPECT_EQ(cv::Vec3b(4, 5, 6), ma.at<cv::Vec3b>(0, 1));
    EXPECT_NE(static_cast<const void *>(a), ma.data);

    const cv::Mat out = outfmtmat(IMAGEPRO_FORMAT_RGBA32, ma, true);
    ASSERT_EQ(CV_8UC4, out.type());
    const uint8_t expected[] = {1, 2, 3, 255, 4, 5, 6, 255};
    EXPECT_EQ(0, std::memcmp(expected, out.data, 8));
}

TEST(ImageproFormat, SixteenBitScaling)
{
    // Format 1: one row of three RGB48 pixels (18 bytes, padded to 20).
    const std::vector<uint16_t> samples = {65535, 257, 128, 129, 0, 1, 65535, 65535, 65535, 0};
    struct Case {
        eImageproFormat format;
        int width;
        std::vector<uint16_t> input; // as it lies in memory
        std::vector<double> eight;   // infmtmat, scale true
    };
    const Case cases[] = {
        {IMAGEPRO_FORMAT_RGB48, 3, samples, {255, 1, 0, 1, 0, 0, 255, 255, 255}},
        // Format 3: the fourth sample of each pixel is dropped.
        {IMAGEPRO_FORMAT_RGBA64, 2, {65535, 257, 128, 7, 129, 0, 1, 9}, {255, 1, 0, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.format));
        std::vector<uint16_t> buf = c.input;
        const std::vector<uint16_t> before = buf;

        const cv::Mat eight = infmtmat(c.format, buf.data(), c.width, 1, 0, true);
        ASSERT_EQ(CV_8UC3, eight.type());
        for (size_t i = 0; i < c.eight.size(); ++i)
            EXPECT_EQ(c.eight[i], eight.data[i]) << i;

        const cv::Mat wide = infmtmat(c.format, buf.data(), c.width, 1, 0, false);
        ASSERT_EQ(CV_64FC3, wide.type());
        EXPECT_EQ(65535.0, wide.ptr<double>(0)[0]);
        EXPECT_EQ(257.0, wide.ptr<double>(0)[1]);

        // The caller's frame buffer is never written.
        EXPECT_EQ(before, buf);

        // Back out: 255 -> 65535, 1 -> 257; unscaled doubles come back unchanged.
        const int channels = c.format == IMAGEPRO_FORMAT_RGBA64 ? 4 : 3;
        const cv::Mat up = outfmtmat(c.format, eight, true);
        ASSERT_EQ(CV_MAKETYPE(CV_16U, channels), up.type());
        EXPECT_EQ(65535, up.ptr<uint16_t>(0)[0]);
        EXPECT_EQ(257, up.ptr<uint16_t>(0)[1]);
        const cv::Mat same = outfmtmat(c.format, wide, false);
        ASSERT_EQ(CV_MAKETYPE(CV_16U, channels), same.type());
        for (int x = 0; x < c.width; ++x)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(c.input[size_t(x * channels + k)],
                          same.ptr<uint16_t>(0)[x * channels + k]);
        if (channels == 4) {
            EXPECT_EQ(65535, up.ptr<uint16_t>(0)[3]);
            EXPECT_EQ(65535, same.ptr<uint16_t>(0)[7]);
        }
    }
}

} // namespace

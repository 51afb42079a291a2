// Burning shapes and the watermark into pixels.

#include <QImage>

#include <gtest/gtest.h>

#include "app/measure/wxexiv2manager.h"
#include "tests/support/app/test_segment_shape.h"

namespace calvex::test
{
namespace
{

QRect inked(const QImage &img, QColor background)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) != background)
                r |= QRect(x, y, 1, 1);
    return r;
}

TEST(WxExiv2Manager, WatermarkSitsInsideTheBottomRightMargin)
{
    QImage img(100, 50, QImage::Format_RGB32);
    img.fill(Qt::white);
    WxExiv2Manager::sharedInstance()->burnWatermark("W", img);
    const QRect r = inked(img, Qt::white);
    ASSERT_FALSE(r.isEmpty());
    EXPECT_TRUE(QRect(0, 0, 80, 30).contains(r)) << r.x() << "," << r.y() << " " << r.width();
    EXPECT_GT(r.right(), 60) << "right-aligned";

    // Nothing for an empty text or a null image.
    QImage untouched(20, 20, QImage::Format_RGB32);
    untouched.fill(Qt::white);
    WxExiv2Manager::sharedInstance()->burnWatermark("", untouched);
    EXPECT_TRUE(inked(untouched, Qt::white).isEmpty());
    QImage null;
    WxExiv2Manager::sharedInstance()->burnWatermark("W", null);
    EXPECT_TRUE(null.isNull());
}

TEST(WxExiv2Manager, BurnPaintsAtImageCoordinatesAndClearsFocus)
{
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    TestSegmentShape line;
    line.setColor(Qt::black);
    line.setPts({{2, 10}, {17, 10}});
    TestSegmentShape calibration(24); // the calibration segment is never burned in
    calibration.setColor(Qt::black);
    calibration.setPts({{10, 2}, {10, 17}});
    WxShape::m_offset = QPointF(-5, -5); // a canvas's offset must not shift burned shapes
    WxExiv2Manager::sharedInstance()->burn({&line, &calibration}, img);
    EXPECT_EQ(QPointF(0, 0), WxShape::m_offset);
    EXPECT_FALSE(line.isFocused());
    EXPECT_FALSE(calibration.isFocused());
    // Only the line near y = 10 (antialiased over two rows); no vertical calibration segment.
    const QRect r = inked(img, Qt::white);
    ASSERT_FALSE(r.isEmpty());
    EXPECT_GE(r.top(), 8);
    EXPECT_LE(r.bottom(), 11);
    EXPECT_GE(r.left(), 1);
}

} // namespace
} // namespace calvex::test

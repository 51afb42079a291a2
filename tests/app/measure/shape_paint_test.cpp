// Painting: each scene is drawn onto a white image and probed at a few pixels.

#include <cstdlib>
#include <functional>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/measure/arc_shape.h"
#include "app/measure/line_shapes.h"
#include "app/measure/point_text_shapes.h"
#include "app/measure/scale_shapes.h"
#include "tests/app/measure/shape_test_util.h"

namespace calvex::test
{
namespace
{

// Draws single shapes onto white images through paintShape and judges the result by pixel colours.
// The tests set colour, width and focus on a shape, paint it at the size given to imageSize, then
// probe points on the stroke, points beside it and the area of the red label. Image size and
// offset are static members of WxShape, so they are shared by all shapes and have to be set before
// painting.
QImage painted(WxShape &s, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    s.paintShape(p);
    return img;
}

QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// Allows 40 per channel for strokes blended with the white ground: for (0, 128, 0) a green value
// from 88 to 168 passes.
bool near(const QColor &got, const QColor &want)
{
    return std::abs(got.red() - want.red()) <= 40 && std::abs(got.green() - want.green()) <= 40 &&
           std::abs(got.blue() - want.blue()) <= 40;
}

// The area is clipped to the image first, so pixelColor is not asked for points outside. An area
// wholly outside gives an empty loop and false.
bool anyPixel(const QImage &img, const QRect &area, const std::function<bool(const QColor &)> &pred)
{
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (pred(img.pixelColor(x, y)))
                return true;
    return false;
}

bool isRed(const QColor &c)
{
    return c.red() > 200 && c.green() < 80 && c.blue() < 80;
}

class ShapePaint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        labelIds();
        imageSize(200, 100);
    }
    // The offset is static, so a test that fails before its own reset would otherwise shift the
    // shapes of later tests.
    void TearDown() override { WxShape::m_offset = QPointF(); }

    std::unique_ptr<WxArbLine> greenLine()
    {
        auto line = holding<WxArbLine>({{10, 50}, {190, 50}});
        line->setColor(QColor(0, 128, 0));
        line->setPenWidth(3);
        // Focus marks would add blue pixels around the end points.
        line->setFocused(false);
        return line;
    }
    const QColor green{0, 128, 0};
};

TEST_F(ShapePaint, FreeLineWithItsLabel)
{
    auto line = greenLine();
    const QImage img = painted(*line, 200, 100);
    EXPECT_TRUE(near(img.pixelColor(100, 50), green));
    EXPECT_EQ(QColor(Qt::white), img.pixelColor(100, 60));
    // The label's place is taken from the shape itself, so the test does not depend on font
    // metrics.
    const QRect label =
        line->getLabelRect(line->getLabelText(eLabelLength, 0), 0).toAlignedRect();
    EXPECT_TRUE(anyPixel(img, label, isRed));

    // The offset is added to the points: the pixel probed at (100, 50) before is now at (80, 40),
    // and the old place is white.
    WxShape::m_offset = QPointF(-20, -10);
    const QImage shifted = painted(*line, 200, 100);
    EXPECT_TRUE(near(shifted.pixelColor(80, 40), green));
    EXPECT_EQ(QColor(Qt::white), shifted.pixelColor(100, 50));
    WxShape::m_offset = QPointF();

    line->setVisible(false);
    EXPECT_EQ(blank(200, 100), painted(*line, 200, 100));
}

TEST_F(ShapePaint, FocusMarksOnlyWhenUnlocked)
{
    auto line = greenLine();
    line->setFocused(true);
    // (10, 46) is 4 px above the first point, out of reach of the 3 px stroke, so blue there comes
    // from the focus mark.
    EXPECT_EQ(QColor(Qt::blue), painted(*line, 200, 100).pixelColor(10, 46));
    line->setLocked(true);
    const QImage locked = painted(*line, 200, 100);
    EXPECT_NE(QColor(Qt::blue), locked.pixelColor(10, 46));
    EXPECT_TRUE(near(locked.pixelColor(100, 50), green));
}

TEST_F(ShapePaint, ArcPointScaleBarTextAndEmptyCrossLine)
{
    imageSize(100, 100);
    // The three points lie on a circle of radius 40 around (50, 50). The arc runs through (50,
    // 90), so the opposite point (50, 10) must stay white.
    auto arc = holding<WxArc>({{90, 50}, {50, 90}, {10, 50}});
    arc->setColor(Qt::black);
    arc->setPenWidth(3);
    arc->setFocused(false);
    const QImage a = painted(*arc, 100, 100);
    EXPECT_TRUE(near(a.pixelColor(50, 90), Qt::black));
    EXPECT_EQ(QColor(Qt::white), a.pixelColor(50, 10));

    imageSize(200, 100);
    auto point = holding<WxPoint>({{100, 50}});
    point->setColor(Qt::black);
    point->setPenWidth(2);
    point->setFocused(false);
    const QImage p = painted(*point, 200, 100);
    for (const QPoint &q : {QPoint(95, 50), QPoint(105, 50), QPoint(100, 45), QPoint(100, 55)})
        EXPECT_TRUE(near(p.pixelColor(q), Qt::black)) << q.x() << "," << q.y();

    imageSize(640, 480);
    WxScaleBar bar;
    // A length of 200 centred on x = 320 spans 220 to 420; the probe at (220, 232) hits the
    // upright end mark, 8 px above the bar.
    bar.m_fLength = 200;
    bar.setPt(0, {320, 240});
    bar.setColor(Qt::black);
    bar.setPenWidth(3);
    bar.setFocused(false);
    const QImage b = painted(bar, 640, 480);
    EXPECT_TRUE(near(b.pixelColor(320, 240), Qt::black));
    EXPECT_TRUE(near(b.pixelColor(220, 232), Qt::black));
    EXPECT_TRUE(anyPixel(b, QRect(220, 180, 200, 55), isRed));
    EXPECT_FALSE(anyPixel(b, QRect(0, 245, 640, 235), isRed));

    imageSize(200, 100);
    auto text = holding<WxText>({{10, 10}, {70, 40}});
    text->setText("a very long text indeed");
    text->setColor(Qt::black);
    text->setPenWidth(3);
    text->setFocused(false);
    const QImage t = painted(*text, 200, 100);
    EXPECT_TRUE(anyPixel(t, QRect(10, 10, 60, 30), [](const QColor &c) { return near(c, Qt::black); }));
    // The text is wider than its box, which ends at x = 70; nothing may be drawn to the right of
    // it.
    EXPECT_FALSE(anyPixel(t, QRect(71, 0, 129, 100), [](const QColor &c) { return c != Qt::white; }));

    // A cross line with no point, or with one, is incomplete and paints nothing.
    WxCrossHLine cross;
    EXPECT_EQ(blank(200, 100), painted(cross, 200, 100));
    WxCrossVLine crossOne;
    crossOne.setPt(0, {50, 50});
    EXPECT_EQ(blank(200, 100), painted(crossOne, 200, 100));
}

} // namespace
} // namespace calvex::test

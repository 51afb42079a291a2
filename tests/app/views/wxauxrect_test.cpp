// The ROI rectangle: which part lies under the pointer, the limits of a drag, the release,
// hidden rectangles and what is drawn.

#include "app/views/wxauxrect.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "tests/support/app/view_test_access.h"

namespace calvex::test
{
namespace
{
namespace wxauxrect_test
{

using A = WxAuxRectTestAccess;

// Calls the ROI rectangle's mouse and paint methods directly and reads or sets its inner state
// through WxAuxRectTestAccess. A drag needs a part first, from hasFocus or set by the test;
// mousePress then stores the starting point, mouseMove changes the region and emits sizeChanged if
// the result is allowed, and mouseRelease emits sizeChangedFini and clears the part. Scale and
// frame limits are static members shared by all rectangles, so the fixture sets them before each
// test and resets them afterwards. Painting is checked by comparing images and single pixels.
class AuxRect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WxAuxRect::m_fScale = 1.0;
        WxAuxRect::m_iMaxW = 1000;
        WxAuxRect::m_iMaxH = 800;
        A::setRect(rect, region);
        A::setHidden(rect, false);
    }
    void TearDown() override
    {
        WxAuxRect::m_fScale = 1.0;
        // Zero is the state in which no frame size is known and drags are refused.
        WxAuxRect::m_iMaxW = 0;
        WxAuxRect::m_iMaxH = 0;
    }

    // A QRect made from two points includes both, so right() is 200 and bottom() is 180, while
    // width() is 101 and height() is 81.
    const QRect region{QPoint(100, 100), QPoint(200, 180)}; // midX 150, midY 140
    WxAuxRect rect{"t", Qt::red, eAuxWB, nullptr};
};

TEST_F(AuxRect, PosType)
{
    struct Case {
        QPointF p;
        QRect r;
        int pos;
    };
    const QRect small(QPoint(100, 100), QPoint(106, 106)); // midX = midY = 103
    // The rows show a reach of 4 pixels around a handle: 96 hits the corner at 100 and 95 misses,
    // and 95.9 is not rounded up to 96. The border between handles belongs to no part (100, 120),
    // while one pixel further in is inside (101, 120). A corner beats the inside at (199, 179). On
    // the small box, (100, 104) is within reach of the left, top and bottom middles, and the
    // bottom one wins.
    const Case cases[] = {
        {{96, 96}, region, 1},
        {{95, 95}, region, -1},
        {{95.9, 100}, region, -1},
        {{96.9, 100}, region, 1},
        {{204, 96}, region, 3},
        {{205, 96}, region, -1},
        {{96, 184}, region, 6},
        {{204, 184}, region, 8},
        {{204, 185}, region, -1},
        {{100, 140}, region, 4},
        {{200, 144}, region, 5},
        {{150, 100}, region, 2},
        {{146, 180}, region, 7},
        {{100, 120}, region, -1},
        {{170, 180}, region, -1},
        {{101, 120}, region, 0},
        {{150, 150}, region, 0},
        {{199, 179}, region, 8},
        // On a small box the midpoint handles are tested after the corners and win.
        {{100, 100}, small, 2},
        {{106, 106}, small, 7},
        {{100, 104}, small, 7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.pos, rect.getPosType(c.p, c.r)) << c.p.x() << "," << c.p.y();
}

TEST_F(AuxRect, UpdateRectLimits)
{
    struct Case {
        const char *name;
        int pos;
        double scale;
        QPointF from, to;
        QRect expected; // null: refused, the region stays
    };
    const QRect none;
    // A result outside the limits is refused whole, not clamped. A move adds the rounded step:
    // 10.4 gives 10 and -5.6 gives -6, so the top goes from 100 to 94. A resize differs: with the
    // pointer at 50.7 the left edge becomes 50, where a rounded step of -49 would give 51. The
    // least width and height are 25, counted as right - left and bottom - top, and the topmost row
    // allowed depends on the scale.
    const Case cases[] = {
        {"move rounds the step",
         0,
         1.0,
         {150, 150},
         {160.4, 144.4},
         QRect(QPoint(110, 94), QPoint(210, 174))},
        {"move halves round up",
         0,
         1.0,
         {150, 150},
         {150.5, 149.5},
         QRect(QPoint(101, 100), QPoint(201, 180))},
        {"width 24", 5, 1.0, {200, 140}, {124, 140}, none},
        {"width 25", 5, 1.0, {200, 140}, {125, 140}, QRect(QPoint(100, 100), QPoint(125, 180))},
        {"height 24", 7, 1.0, {150, 180}, {150, 124}, none},
        {"height 25", 7, 1.0, {150, 180}, {150, 125}, QRect(QPoint(100, 100), QPoint(200, 125))},
        {"left 4", 4, 1.0, {100, 140}, {4, 140}, none},
        {"left 5", 4, 1.0, {100, 140}, {5, 140}, QRect(QPoint(5, 100), QPoint(200, 180))},
        {"right maxW-4", 5, 1.0, {200, 140}, {996, 140}, none},
        {"right maxW-5", 5, 1.0, {200, 140}, {995, 140}, QRect(QPoint(100, 100), QPoint(995, 180))},
        {"bottom maxH-4", 8, 1.0, {200, 180}, {300, 796}, none},
        {"top 24 at scale 0.5", 2, 0.5, {150, 100}, {150, 24}, none},
        {"top 25 at scale 0.5",
         2,
         0.5,
         {150, 100},
         {150, 25},
         QRect(QPoint(100, 25), QPoint(200, 180))},
        {"top 9 at scale 2", 1, 2.0, {100, 100}, {90, 9}, none},
        {"top 10 at scale 2",
         3,
         2.0,
         {200, 100},
         {210, 10},
         QRect(QPoint(100, 10), QPoint(210, 180))},
        {"bottom-left",
         6,
         1.0,
         {100, 180},
         {50.7, 300.2},
         QRect(QPoint(50, 100), QPoint(200, 300))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Region, scale and part are all set again on each pass, because an accepted drag of the
        // previous case has changed the region.
        A::setRect(rect, region);
        WxAuxRect::m_fScale = c.scale;
        A::setPosType(rect, ePOS(c.pos));
        rect.mousePress(c.from);
        // Created after the press and anew for each case, so it counts only what this one move
        // emits.
        QSignalSpy changed(&rect, &WxAuxRect::sizeChanged);
        rect.mouseMove(c.to);
        // The last point follows the pointer also when the region is refused.
        EXPECT_EQ(c.to, A::lastPoint(rect));
        if (c.expected.isNull()) {
            EXPECT_EQ(region, rect.getAuxRect());
            EXPECT_EQ(0, changed.count());
        } else {
            EXPECT_EQ(c.expected, rect.getAuxRect());
            ASSERT_EQ(1, changed.count());
            EXPECT_EQ(c.expected, changed[0][0].toRect());
            EXPECT_EQ(eAuxWB, changed[0][1].value<eAuxRectType>());
        }
    }
}

TEST_F(AuxRect, NoDragWithoutAPartOrAFrameSize)
{
    // Position -1 changes nothing at all, not even the last point.
    A::setPosType(rect, ePosNone);
    rect.mousePress({150, 150});
    QSignalSpy changed(&rect, &WxAuxRect::sizeChanged);
    rect.mouseMove({170, 170});
    EXPECT_EQ(QPointF(150, 150), A::lastPoint(rect));
    EXPECT_EQ(region, rect.getAuxRect());

    // Before a live frame size is known every drag is refused.
    WxAuxRect::m_iMaxW = 0;
    WxAuxRect::m_iMaxH = 0;
    A::setPosType(rect, ePosInside);
    // The ignored move left the last point at (150, 150), so this is a step of 20 pixels that a
    // 1000 x 800 frame would allow; only the zero limits refuse it.
    rect.mouseMove({170, 170});
    EXPECT_EQ(region, rect.getAuxRect());
    // The spy was made before the first move, so this covers both drags.
    EXPECT_EQ(0, changed.count());
}

TEST_F(AuxRect, ReleaseAndHidden)
{
    // hasFocus also stores the part it finds, which the next line reads and a later drag would
    // use.
    ASSERT_TRUE(rect.hasFocus({150, 150}));
    EXPECT_EQ(ePosInside, A::posType(rect));
    QSignalSpy fini(&rect, &WxAuxRect::sizeChangedFini);
    rect.mouseRelease(); // no move was accepted
    ASSERT_EQ(1, fini.count());
    // The final signal carries the current region even when nothing was dragged.
    EXPECT_EQ(region, fini[0][0].toRect());
    EXPECT_EQ(ePosNone, A::posType(rect));

    A::setHidden(rect, true);
    // Inside, a corner and the top middle: points that hit a part while the rectangle is visible.
    for (const QPointF p : {QPointF(150, 150), QPointF(100, 100), QPointF(150, 100)}) {
        EXPECT_FALSE(rect.hasFocus(p));
        EXPECT_EQ(ePosNone, rect.mouseHover(p));
    }
}

// Paints into a white image with the painter origin at the image's top-left.
QImage painted(WxAuxRect &r, const QRect &region, double scale)
{
    // The scale and the region stay changed after the call, so a caller that depends on them must
    // set them again.
    WxAuxRect::m_fScale = scale;
    A::setRect(r, region);
    QImage img(300, 300, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    r.paint(p, QPoint(0, 0));
    return img;
}

TEST_F(AuxRect, Painting)
{
    const QImage white = [] {
        QImage i(300, 300, QImage::Format_RGB32);
        i.fill(Qt::white);
        return i;
    }();
    // Nine pixels wide is not drawn; ten is.
    EXPECT_EQ(white, painted(rect, QRect(QPoint(100, 100), QPoint(109, 160)), 1.0));
    // Width here is right - left: 110 - 100 = 10.
    EXPECT_NE(white, painted(rect, QRect(QPoint(100, 100), QPoint(110, 160)), 1.0));
    A::setHidden(rect, true);
    EXPECT_EQ(white, painted(rect, QRect(QPoint(100, 100), QPoint(200, 160)), 1.0));
    A::setHidden(rect, false);

    // Handles reach trunc(5 / scale) pixels out from each corner (black without a canvas).
    struct Case {
        double scale;
        int half;
    };
    // The reach is cut, not rounded: 5 / 0.4 = 12.5 gives 12 and 5 / 3 = 1.67 gives 1.
    for (const Case c : {Case{1.0, 5}, Case{0.4, 12}, Case{3.0, 1}}) {
        SCOPED_TRACE(c.scale);
        WxAuxRect::m_fScale = c.scale;
        // The copy shares its pixels with white until the painter starts on it and detaches it, so
        // white stays blank for the next case.
        QImage img = white;
        QPainter p(&img);
        rect.drawCornerRect(p, QRect(QPoint(100, 100), QPoint(200, 180)));
        p.end();
        EXPECT_EQ(qRgb(0, 0, 0), img.pixel(100 - c.half, 100 - c.half));
        // At scale 1 the handle's outermost pixel is (95, 95), so (94, 94) must still be white.
        EXPECT_EQ(qRgb(255, 255, 255), img.pixel(100 - c.half - 1, 100 - c.half - 1));
        EXPECT_EQ(qRgb(0, 0, 0), img.pixel(200 - c.half, 180 - c.half));
    }
}

TEST(AuxRectColour, ReverseColor)
{
    // The result is a grey of 255 minus the HSL lightness: white has 255 and gives 0, black has 0
    // and gives 255.
    EXPECT_EQ(QColor(0, 0, 0), WxAuxRect::reverseColor(0xffffffff));
    EXPECT_EQ(QColor(255, 255, 255), WxAuxRect::reverseColor(0xff000000));
    // Pure red has the HSL lightness 128.
    EXPECT_EQ(QColor(127, 127, 127), WxAuxRect::reverseColor(0xffff0000));
    EXPECT_EQ(255, WxAuxRect::reverseColor(0xff123456).alpha());
}

}  // namespace wxauxrect_test
} // namespace
} // namespace calvex::test

// The arc: angles around its centre, its box, and three points in line.

#include <cmath>

#include <gtest/gtest.h>

#include "app/measure/arc_shape.h"
#include "tests/app/measure/shape_test_util.h"

namespace calvex::test
{
namespace
{

// Compares each field with a tolerance, because the boxes come from computed centres and radii,
// and a failure then names the field that is off.
void expectRect(const QRectF &want, const QRectF &got)
{
    EXPECT_NEAR(want.x(), got.x(), 1e-9);
    EXPECT_NEAR(want.y(), got.y(), 1e-9);
    EXPECT_NEAR(want.width(), got.width(), 1e-9);
    EXPECT_NEAR(want.height(), got.height(), 1e-9);
}

TEST(ArcShape, AnglesLengthAndBox)
{
    // Both arcs lie on the circle of radius 10 around (0, 0) and share their ends; only the middle
    // point picks the half. Angles run counter-clockwise as seen on screen while y grows
    // downwards, so (0, 10) is at 270 degrees and its arc fills the box from y = 0 to 10.
    const struct {
        QPointF p1;
        double b, start, end;
        QRectF box;
    } cases[] = {
        {{0, 10}, 270, 180, 360, {-10, 0, 20, 10}},
        {{0, -10}, 90, 0, 180, {-10, -10, 20, 10}},
    };
    for (const auto &c : cases) {
        auto a = placed<WxArc>({{10, 0}, c.p1, {-10, 0}});
        EXPECT_NEAR(0, WxArc::calcAngle(a->getPt(0), a->getCenter()), 1e-5);
        EXPECT_NEAR(c.b, WxArc::calcAngle(c.p1, a->getCenter()), 1e-5);
        EXPECT_NEAR(180, WxArc::calcAngle(a->getPt(2), a->getCenter()), 1e-5);
        double start = 0, end = 0;
        // The end is always the larger number: the point at 0 degrees counts as 360 when the arc
        // runs through 270, so end minus start is the sweep without any wrapping.
        a->getAng(start, end);
        EXPECT_NEAR(c.start, start, 1e-9);
        EXPECT_NEAR(c.end, end, 1e-9);
        EXPECT_NEAR(180, a->getAngle(), 1e-9);
        EXPECT_NEAR(20, a->getDiameter(), 1e-12);
        EXPECT_NEAR(31.415926, a->getLength(), 1e-6);
        expectRect(c.box, a->getDrawRect());
    }
    // More than half the circle: point 1 on the far side of the chord.
    auto big = placed<WxArc>({{10, 0}, {0, 10}, {0, -10}});
    // The points sit at 0, 270 and 90 degrees. Going from the first to the last through 270 covers
    // 270 degrees; the short way of 90 would miss the middle point.
    EXPECT_NEAR(270, big->getAngle(), 1e-5);
}

TEST(ArcShape, IncompleteOrInLine)
{
    labelIds();
    auto two = placed<WxArc>({{0, 0}, {10, 10}});
    EXPECT_EQ(-1, two->getLength());
    EXPECT_EQ(-1, two->getAngle());
    EXPECT_EQ(-1, two->getDiameter());
    EXPECT_EQ(QRectF(0, 0, 0, 0), two->getLabelUpdateRect());
    // Two points have no arc yet, but their bounding box is still given, unlike the measures,
    // which report -1.
    EXPECT_EQ(QRectF(0, 0, 10, 10), two->getDrawRect());

    // There are two ways to have no centre: three different points in line, and two equal points,
    // through which no single circle is determined.
    for (const QList<QPointF> &pts : {QList<QPointF>{{0, 0}, {10, 10}, {20, 20}},
                                      QList<QPointF>{{5, 5}, {5, 5}, {20, 0}}}) {
        auto a = placed<WxArc>(pts);
        EXPECT_FALSE(a->hasCentre());
        EXPECT_EQ(-1, a->getDiameter());
        EXPECT_EQ(-1, a->getAngle());
        EXPECT_EQ(-1, a->getLength());
        EXPECT_EQ(a->getInsets(pts), a->getDrawRect());
        EXPECT_FALSE(a->getUpdateRegion(5).isEmpty());
        tagShapeItem item;
        a->getInfo(0, &item);
        // A centre is filled in even though the circle has none, and every number must be finite,
        // so no NaN or infinity from the failed circle reaches the reader of the item.
        ASSERT_TRUE(item.center.has_value());
        for (double v : {item.center->x(), item.center->y(), item.angle, item.diameter,
                         item.perimeter, item.area, item.distance, item.width})
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_FALSE(a->getLabelUpdateRect().isEmpty()); // the labels are still shown
    }
    // Nearly in line: the region loop stays bounded.
    auto thin = placed<WxArc>({{0, 0}, {500, 0.001}, {1000, 0}});
    // A bulge of 0.001 over a chord of 1000 means a radius of about 125,000,000, so work that grew
    // with the radius would get out of hand here.
    EXPECT_LE(thin->getUpdateRegion(5).rectCount(), 722);
}

TEST(ArcShape, OnlyTheArcIsHit)
{
    auto a = placed<WxArc>({{150, 100}, {100, 150}, {50, 100}});
    EXPECT_TRUE(a->isMoved({100, 150}));
    // 35.4 is about 50 times cos 45°, which puts this point on the drawn lower half of the circle
    // around (100, 100).
    EXPECT_TRUE(a->isMoved({100 + 35.4, 100 + 35.4}));
    EXPECT_FALSE(a->isMoved({100, 50})); // the other half of the circle
    EXPECT_FALSE(a->isMoved({100, 100}));
}

} // namespace
} // namespace calvex::test

// Polygon, curve, point and text: measurements, hit areas and handles.

#include <cmath>

#include <gtest/gtest.h>

#include "app/measure/point_text_shapes.h"
#include "app/measure/poly_shapes.h"
#include "tests/app/measure/shape_test_util.h"

namespace calvex::test
{
namespace
{

// Measures polygons and curves and probes the hit areas of polygon, curve, point and text. Polygon
// and curve differ in the closing edge: the polygon counts and hits it, the curve leaves it out.
// Hits on these two stay near the drawn lines, while a point is hit in a square around it and a
// text anywhere in its box, as its centre shows.
TEST(PolyShapes, PolygonAreaAndPerimeter)
{
    const struct {
        const char *what;
        QList<QPointF> pts;
        double area, perimeter;
    } cases[] = {
        {"clockwise", {{0, 0}, {4, 0}, {4, 3}}, 6, 12},
        {"counterclockwise", {{4, 3}, {4, 0}, {0, 0}}, 6, 12},
        {"two points", {{0, 0}, {3, 4}}, 0, 10},
        {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 0, 4 + 4 * std::sqrt(2.0)},
        {"one point", {{1, 1}}, -1, -1},
    };
    // The area does not depend on the direction of travel, and the two lobes of the bow tie cancel
    // to 0. Two points still form a closed path, out and back: 5 + 5 = 10. A single point gives -1
    // for both values.
    for (const auto &c : cases) {
        auto p = placed<WxPolygon>(c.pts);
        EXPECT_NEAR(c.area, p->getArea(), 1e-12) << c.what;
        EXPECT_NEAR(c.perimeter, p->getPerimeter(), 1e-12) << c.what;
    }
    // The closing edge is part of the body.
    auto tri = placed<WxPolygon>({{0, 0}, {100, 0}, {100, 100}});
    EXPECT_TRUE(tri->isMoved({50, 50}));
    // This point is inside the triangle but at least 20 away from each edge, so the interior does
    // not count as a hit.
    EXPECT_FALSE(tri->isMoved({80, 30}));
    EXPECT_FALSE(tri->isMoved({30, 80}));
}

TEST(PolyShapes, CurveFollowsItsSegmentsOnly)
{
    auto c = placed<WxCurve>({{0, 0}, {30, 40}, {30, 100}});
    EXPECT_DOUBLE_EQ(110, c->getLength());
    EXPECT_TRUE(c->isMoved({15, 20}));
    EXPECT_TRUE(c->isMoved({30, 70}));
    EXPECT_FALSE(c->isMoved({15, 50})); // on the chord back to the start
    // Called for its side effect: it fills handles_, which is read next. Only the first and last
    // point get a handle, and neither can be dragged to resize.
    c->getResizeRects();
    ASSERT_EQ(2, c->handles_.size());
    EXPECT_EQ(QPointF(30, 100), c->handles_[1].center());
    EXPECT_FALSE(c->isResized({30, 100}));
    EXPECT_FALSE(c->isResized({0, 0}));
    auto small = placed<WxCurve>({{0, 0}, {3, 4}, {3, 10}});
    EXPECT_DOUBLE_EQ(11, small->getLength());
    auto one = placed<WxCurve>({{5, 5}});
    // A curve with one point has length 0, unlike the polygon above, which reports -1.
    EXPECT_EQ(0, one->getLength());
    EXPECT_FALSE(one->isMoved({5, 5}));
}

TEST(PointTextShapes, PointSquareAndHits)
{
    auto p = placed<WxPoint>({{100, 50}});
    p->setPenWidth(2);
    // With pen width 2 the square reaches 7 to each side of the point: 100 - 7 = 93 and 50 - 7 =
    // 43. So (106, 56) is inside and (108, 50) outside.
    EXPECT_EQ(QRectF(93, 43, 14, 14), p->getDrawRect());
    EXPECT_TRUE(p->isMoved({106, 56}));
    EXPECT_FALSE(p->isMoved({108, 50}));
    EXPECT_FALSE(p->isResized({100, 50}));
    EXPECT_EQ(QPointF(100, 50), p->getPosition());
    p->setVisible(false);
    // Neither hiding nor locking takes a point out of the hit test.
    EXPECT_TRUE(p->isMoved({100, 50}));
    p->setVisible(true);
    p->setLocked(true);
    EXPECT_TRUE(p->isMoved({100, 50}));
}

TEST(PointTextShapes, TextBoxIsNormalisedButHandlesFollowThePlacing)
{
    auto forward = placed<WxText>({{10, 10}, {70, 40}});
    auto backward = placed<WxText>({{70, 40}, {10, 10}});
    EXPECT_EQ(forward->getDrawRect(), backward->getDrawRect());
    EXPECT_EQ(forward->getUpdateRegion(5), backward->getUpdateRegion(5));
    const QList<QRectF> f = forward->getResizeRects(), b = backward->getResizeRects();
    ASSERT_EQ(8, f.size());
    ASSERT_EQ(8, b.size());
    EXPECT_EQ(QPointF(10, 10), f[0].center());
    EXPECT_EQ(QPointF(70, 40), b[0].center());
    // Handle 2 takes x from p0 and y from p1 in both placings, so it sits at the lower left for
    // the forward box and at the upper right for the backward one. Code that drags a handle can
    // thus tell which coordinates to change.
    EXPECT_EQ(QPointF(10, 40), f[2].center());
    EXPECT_EQ(QPointF(70, 10), b[2].center());
    EXPECT_TRUE(forward->isMoved({40, 25}));
    forward->setText(QString());
    // A null string is turned into an empty one.
    EXPECT_FALSE(forward->getText().isNull());
}

} // namespace
} // namespace calvex::test

// Rectangle and ellipse: measurements, handles, the outline band and the ellipse perimeter.

#include <cmath>

#include <gtest/gtest.h>

#include "app/measure/rect_shapes.h"
#include "tests/app/measure/shape_test_util.h"

namespace calvex::test
{
namespace
{

// Checks sizes, perimeters, areas, handles and hits of the rectangle and the ellipse, both given
// by two opposite corners. Measurements do not depend on the order of the corners, but the handles
// do, since a drag writes back into the stored points. Both shapes are hit only along their
// outline, each along its own curve.
TEST(RectShapes, RectangleMeasuresAndResizesByItsHandles)
{
    auto r = placed<WxRect>({{100, 50}, {20, 10}});
    EXPECT_DOUBLE_EQ(80, r->getLength());
    EXPECT_DOUBLE_EQ(40, r->getWidth());
    EXPECT_DOUBLE_EQ(240, r->getPerimeter());
    EXPECT_DOUBLE_EQ(3200, r->getArea());
    EXPECT_EQ(QPointF(60, 10), r->getLabelRoot());
    const QList<QRectF> handles = r->getResizeRects();
    ASSERT_EQ(8, handles.size());
    // Handle 5 combines x from p1 with y from p0, which is why dragging it changes one coordinate
    // of each point.
    EXPECT_EQ(QPointF(20, 50), handles[5].center());
    // Handle 5 moves y0 and x1, as the manager drags it.
    const QPointF q(0, 70);
    r->setPt(0, {r->getPt(0).x(), q.y()});
    r->setPt(1, {q.x(), r->getPt(1).y()});
    EXPECT_EQ(QPointF(100, 70), r->getPt(0));
    EXPECT_EQ(QPointF(0, 10), r->getPt(1));
    // With only one corner there is no area, and -1 says so.
    EXPECT_EQ(-1, placed<WxRect>({{1, 1}})->getArea());
}

TEST(RectShapes, EllipsePerimeters)
{
    const struct {
        QPointF p1;
        const char *perimeter;
    } cases[] = {
        {{200, 100}, "484.42"}, {{200, 0}, "400.00"}, {{100, 100}, "314.16"}, {{200, 10}, "401.95"},
    };
    // A flat ellipse counts as out and back, 2 * 200 = 400, and equal axes of 100 give the
    // circle's 100 * pi = 314.16. Comparing as text fixes the two decimals a user would read.
    for (const auto &c : cases) {
        auto e = placed<WxEllipse>({{0, 0}, c.p1});
        EXPECT_EQ(c.perimeter, QString::number(e->getPerimeter(), 'f', 2).toStdString()) << c.perimeter;
    }
    auto e = placed<WxEllipse>({{0, 0}, {200, 100}});
    // The tight tolerance pins the digits of pi in use: 100 * 50 * 3.1415926 = 15707.963, while
    // full precision would give about 15707.96327 and fail.
    EXPECT_NEAR(15707.963, e->getArea(), 1e-9);
    EXPECT_DOUBLE_EQ(200, e->getLongAxis());
    EXPECT_DOUBLE_EQ(100, e->getShortAxis());
    auto dot = placed<WxEllipse>({{5, 5}, {5, 5}});
    EXPECT_EQ(0, dot->getLongAxis());
    // Both axes are 0 here and the perimeter is not a number, so callers cannot rely on comparing
    // it.
    EXPECT_TRUE(std::isnan(dot->getPerimeter()));
}

TEST(RectShapes, OnlyTheOutlineIsHit)
{
    auto r = placed<WxRect>({{100, 100}, {300, 200}});
    auto e = placed<WxEllipse>({{100, 100}, {300, 200}});
    for (WxShape *s : {static_cast<WxShape *>(r.get()), static_cast<WxShape *>(e.get())}) {
        EXPECT_TRUE(s->isMoved({100, 150})) << s->getType();
        // Points 4 pixels outside or inside the outline still hit; the centre and a point 10
        // pixels outside do not.
        EXPECT_TRUE(s->isMoved({96, 150})) << s->getType();
        EXPECT_TRUE(s->isMoved({304, 150})) << s->getType();
        EXPECT_TRUE(s->isMoved({200, 196})) << s->getType();
        EXPECT_FALSE(s->isMoved({200, 150})) << s->getType();
        EXPECT_FALSE(s->isMoved({90, 150})) << s->getType();
    }
    EXPECT_TRUE(r->isMoved({102, 102}));
    // Relative to the centre (200, 150) this is 0.98² + 0.96² = 1.88, well outside the ellipse,
    // where 1 is the curve.
    EXPECT_FALSE(e->isMoved({102, 102})); // the ellipse's band follows its curve
}

} // namespace
} // namespace calvex::test

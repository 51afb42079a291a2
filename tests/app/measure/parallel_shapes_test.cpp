// Parallels and perpendiculars: constrained points, feet, distances and incomplete shapes.

#include <gtest/gtest.h>

#include "app/measure/parallel_shapes.h"
#include "tests/app/measure/shape_test_util.h"

namespace calvex::test
{
namespace
{

// Feeds reference lines and further points to the parallel and perpendicular shapes and checks the
// corrected points, the ends of the distance line and the distance itself. Setting a point may
// move it onto the line the shape prescribes, so the stored point can differ from the one passed
// in. The distance ends in distPts_ are derived from the points and exist only once the shape is
// complete.
TEST(ParallelShapes, ParallelKeepsItsDirectionAndDistance)
{
    auto p = placed<WxParallel>({{0, 0}, {100, 0}, {20, 50}, {90, 70}});
    EXPECT_EQ(QPointF(90, 50), p->getPt(3));
    EXPECT_EQ(QPointF(50, 0), p->getDistPt(0));
    EXPECT_EQ(QPointF(50, 50), p->getDistPt(1));
    EXPECT_DOUBLE_EQ(50, p->getDistance());
    EXPECT_EQ(QPointF(50, 25), p->getLabelRoot());
    // Now p3 holds the parallel at y = 50, so p2 slides along it to (40, 50) instead of taking the
    // line with it; the distance stays 50.
    p->setPt(2, {40, 80});
    EXPECT_EQ(QPointF(40, 50), p->getPt(2));
    EXPECT_DOUBLE_EQ(50, p->getDistance());

    auto v = placed<WxParallel>({{0, 0}, {0, 100}, {30, 10}, {70, 60}});
    EXPECT_EQ(QPointF(30, 60), v->getPt(3));
    EXPECT_EQ(QPointF(30, 50), v->getDistPt(1));
    EXPECT_DOUBLE_EQ(30, v->getDistance());
    // A tilted reference: the parallel through p2 keeps the slope.
    auto t = placed<WxParallel>({{0, 0}, {100, 100}, {0, 100}, {100, 150}});
    // The parallel starts at (0, 100), so its slope is (y - 100) / x, which has to be 1 like the
    // reference. The distance from (0, 100) to the line y = x is 100 / sqrt(2) = 70.71.
    EXPECT_NEAR(1, (t->getPt(3).y() - 100) / t->getPt(3).x(), 1e-9);
    EXPECT_NEAR(70.710678, t->getDistance(), 1e-6);
}

TEST(ParallelShapes, TwoParallelsMeasureBetweenCentreLines)
{
    auto p = placed<WxTwoParallels>({{0, 0}, {100, 0}, {100, 20}, {0, 20}});
    ASSERT_EQ(2, p->externPts_.size());
    // The centre line joins the middles of p0 and p3 and of p1 and p2, as the second line was
    // placed from right to left: (0, 0) and (0, 20) give (0, 10).
    EXPECT_EQ(QPointF(0, 10), p->getExternPt(0));
    EXPECT_EQ(QPointF(100, 10), p->getExternPt(1));
    EXPECT_EQ(-1, p->getDistance());
    // Each point is appended at the current size, so p5 and p7 can be corrected against the points
    // before them.
    for (const QPointF &q : {QPointF(0, 60), QPointF(100, 70), QPointF(0, 80), QPointF(100, 95)})
        p->setPt(p->getPts().size(), q);
    EXPECT_EQ(QPointF(100, 60), p->getPt(5)); // pulled onto the parallel through p4
    EXPECT_EQ(QPointF(100, 80), p->getPt(7));
    // The second pair lies at y = 60 and y = 80, so its centre line is y = 70, and 70 - 10 = 60.
    EXPECT_DOUBLE_EQ(60, p->getDistance());
    EXPECT_EQ(QPointF(50, 10), p->getDistPt(0));
    EXPECT_EQ(QPointF(50, 70), p->getDistPt(1));
}

TEST(ParallelShapes, PerpendicularsFindTheirFoot)
{
    auto v = placed<WxVertical>({{0, 0}, {100, 100}, {0, 100}});
    EXPECT_EQ(QPointF(50, 50), v->getDistPt(0));
    EXPECT_NEAR(70.71, v->getDistance(), 0.005);

    auto f = placed<Wx4PtVertical>({{0, 0}, {100, 0}, {50, 10}, {80, 60}});
    EXPECT_EQ(QPointF(50, 60), f->getPt(3));
    EXPECT_DOUBLE_EQ(100, f->getLength());
    // The second length runs from p2 to the corrected p3, from y = 10 to y = 60; the foot at (50,
    // 0) is not part of it.
    EXPECT_DOUBLE_EQ(50, f->getLength2());
    EXPECT_EQ(QPointF(50, 0), f->getDistPt(0));
    // Dragging p2 keeps it on its perpendicular.
    f->setPt(2, {70, 30});
    EXPECT_EQ(QPointF(50, 30), f->getPt(2));
    EXPECT_EQ(QPointF(50, 0), f->getDistPt(0));
}

TEST(ParallelShapes, IncompleteShapesHaveNoDistanceNorLabel)
{
    labelIds();
    auto p = placed<WxParallel>({{0, 0}, {100, 0}, {20, 50}});
    auto two = placed<WxTwoParallels>({{0, 0}, {100, 0}, {100, 20}, {0, 20}, {0, 60}});
    auto v = placed<WxVertical>({{0, 0}, {100, 100}});
    auto f = placed<Wx4PtVertical>({{0, 0}, {100, 0}, {50, 10}});
    // The casts are needed because a braced list in a range-for must have one element type. Each
    // shape here lacks at least one point, and even its own first point is not hit.
    for (WxShape *s : {static_cast<WxShape *>(p.get()), static_cast<WxShape *>(two.get()),
                       static_cast<WxShape *>(v.get()), static_cast<WxShape *>(f.get())}) {
        EXPECT_EQ(-1, s->getDistance()) << s->getType();
        EXPECT_TRUE(s->distPts_.isEmpty()) << s->getType();
        EXPECT_EQ(QRectF(0, 0, 0, 0), s->getLabelUpdateRect()) << s->getType();
        EXPECT_FALSE(s->isMoved(s->getPt(0))) << s->getType();
    }
    EXPECT_EQ(-1, f->getLength2());
}

} // namespace
} // namespace calvex::test

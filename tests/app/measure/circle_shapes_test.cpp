// Circles, the annulus and the two-circle kinds: centres, diameters, boxes, handles and drags.

#include <cmath>

#include <gtest/gtest.h>

#include "app/measure/circle_shapes.h"
#include "app/measure/two_circle_shapes.h"
#include "tests/app/measure/shape_test_util.h"

namespace calvex::test
{
namespace
{

TEST(CircleShapes, CentreDiameterAndBox)
{
    // The first point is the centre and the second lies on the rim: the offset (3, 4) gives radius
    // 5 and diameter 10.
    auto c = placed<WxCircle>({{10, 10}, {13, 14}});
    EXPECT_DOUBLE_EQ(10, c->getDiameter());
    // The tolerance fixes the value of pi in use as 3.1415926: with more digits the perimeter
    // would differ by about 5e-7 and fail the 1e-9 limit.
    EXPECT_NEAR(31.415926, c->getPerimeter(), 1e-9);
    EXPECT_NEAR(78.539815, c->getArea(), 1e-9);
    EXPECT_EQ(QPointF(10, 10), c->getCenterPt());

    // Here both points lie on the rim, at opposite ends of a diameter, so the centre is their
    // midpoint.
    auto two = placed<Wx2PtCircle>({{0, 0}, {6, 8}});
    EXPECT_EQ(QPointF(3, 4), two->getCenter());
    EXPECT_EQ(QRectF(-2, -1, 10, 10), two->getDrawRect());

    // The corner at (0, 0) is a right angle, so the side between the other two points is the
    // diameter, of length 2√2, with the centre at its middle.
    auto three = placed<Wx3PtCircle>({{2, 0}, {0, 2}, {0, 0}});
    EXPECT_EQ(QPointF(1, 1), three->getCenter());
    EXPECT_NEAR(2 * std::sqrt(2.0), three->getDiameter(), 1e-12);
    EXPECT_EQ(QPointF(2, 0), three->getLabelRoot());

    // Three points in line count as a complete but degenerate circle: centre (0, 0) and sizes 0.
    // The value -1 is kept for shapes that still lack points. The diameter line then joins (2, 2)
    // with its mirror image through (0, 0).
    auto line = placed<Wx3PtCircle>({{0, 0}, {1, 1}, {2, 2}});
    EXPECT_EQ(QPointF(0, 0), line->getCenter());
    EXPECT_EQ(0, line->getDiameter());
    EXPECT_EQ(0, line->getArea());
    EXPECT_EQ(QRectF(0, 0, 0, 0), line->getDrawRect());
    EXPECT_EQ(QLineF(-2, -2, 2, 2), line->diameterLine());

    // release() hands over ownership so that two different types fit in one list; the delete at
    // the end of the loop body takes it back. An ASSERT in between would return early and leak the
    // shapes.
    for (WxShape *s : {static_cast<WxShape *>(placed<WxCircle>({{1, 1}}).release()),
                       static_cast<WxShape *>(placed<Wx3PtCircle>({{1, 1}, {2, 2}}).release())}) {
        EXPECT_EQ(-1, s->getDiameter());
        EXPECT_EQ(-1, s->getArea());
        EXPECT_EQ(QRectF(0, 0, 0, 0), s->getDrawRect());
        EXPECT_FALSE(s->isMoved({1, 1}));
        delete s;
    }
}

TEST(CircleShapes, CentreHandleMovesWhereHandlesOverlap)
{
    // With a radius of 2 the two handles overlap. At (51, 50) the centre handle wins and the shape
    // moves; (55, 50) is reached by the rim handle only.
    auto c = placed<WxCircle>({{50, 50}, {52, 50}});
    c->getResizeRects();
    EXPECT_FALSE(c->isResized({51, 50}));
    EXPECT_TRUE(c->isMoved({51, 50}));
    EXPECT_TRUE(c->isResized({55, 50}));

    auto two = placed<Wx2PtCircle>({{0, 50}, {100, 50}});
    // The third handle is the computed centre at (50, 50), which is not a stored point and moves
    // the circle instead of resizing it.
    ASSERT_EQ(3, two->getResizeRects().size());
    EXPECT_TRUE(two->isMoved({50, 50}));
    EXPECT_FALSE(two->isResized({50, 50}));
    EXPECT_TRUE(two->isResized({100, 50}));
    auto three = placed<Wx3PtCircle>({{0, 50}, {50, 0}, {100, 50}});
    ASSERT_EQ(4, three->getResizeRects().size());
    EXPECT_EQ(QPointF(50, 50), three->handles_[3].center());
}

TEST(TwoCircleShapes, AnnulusRing)
{
    // One centre with radii 5 and 10. The distance is the width of the ring, 10 - 5, and the area
    // is (100 - 25) times pi.
    auto a = placed<WxAnnulus>({{0, 0}, {3, 4}, {6, 8}});
    EXPECT_DOUBLE_EQ(10, a->getDiameter());
    EXPECT_DOUBLE_EQ(20, a->getDiameter2());
    EXPECT_DOUBLE_EQ(5, a->getDistance());
    EXPECT_NEAR(235.619445, a->getArea(), 1e-9);
    EXPECT_EQ(QRectF(-10, -10, 20, 20), a->getDrawRect());
    // Swapping the two rim points must not turn the width or area negative, and the box still
    // follows the larger circle.
    auto inverted = placed<WxAnnulus>({{0, 0}, {6, 8}, {3, 4}});
    EXPECT_DOUBLE_EQ(5, inverted->getDistance());
    EXPECT_NEAR(235.619445, inverted->getArea(), 1e-9);
    EXPECT_EQ(QRectF(-10, -10, 20, 20), inverted->getDrawRect());
}

TEST(TwoCircleShapes, TwoCirclesFromCentres)
{
    // The radii are 2 around (0, 0) and 5 around (10, 0). The common box therefore runs from x =
    // -2 to 15, and its height is that of the larger circle.
    auto t = placed<WxTwoCircles>({{0, 0}, {0, 2}, {10, 0}, {13, 4}});
    EXPECT_DOUBLE_EQ(4, t->getDiameter());
    EXPECT_DOUBLE_EQ(10, t->getDiameter2());
    EXPECT_DOUBLE_EQ(10, t->getDistance());
    EXPECT_EQ(QRectF(-2, -5, 17, 10), t->getDrawRect());
    EXPECT_EQ(QPointF(5, 0), t->getLabelRoot());
    // The first circle is already complete here, yet its diameter is -1 too: the measures wait for
    // all four points.
    auto three = placed<WxTwoCircles>({{0, 0}, {0, 2}, {10, 0}});
    EXPECT_EQ(-1, three->getDiameter());
    EXPECT_EQ(-1, three->getDiameter2());
    EXPECT_EQ(-1, three->getDistance());
    labelIds();
    EXPECT_EQ(QRectF(0, 0, 0, 0), three->getLabelUpdateRect());
}

TEST(TwoCircleShapes, ThreePointCirclesDragByTheirCentres)
{
    // The drags below are limited to the image, so its size has to be set first.
    imageSize(100, 100);
    auto t = placed<Wx3PtTwoCircles>({{10, 20}, {20, 10}, {30, 20}, {60, 60}, {70, 50}, {80, 60}});
    ASSERT_EQ(2, t->distPts_.size());
    EXPECT_EQ(QPointF(20, 20), t->getDistPt(0));
    EXPECT_EQ(QPointF(70, 60), t->getDistPt(1));
    EXPECT_DOUBLE_EQ(20, t->getDiameter());
    // Six points plus the two centres; the centres take the indices 6 and 7 that setPt gets below.
    EXPECT_EQ(8, t->getResizeRects().size());
    // Circle 1 dragged by its centre far up and left stops with its points at 0.
    t->setPt(6, {-50, -50});
    // The shift is cut to (-10, -10), where the smallest x and y among the three points reach 0,
    // so the circle keeps its shape.
    EXPECT_EQ(QPointF(0, 10), t->getPt(0));
    EXPECT_EQ(QPointF(10, 0), t->getPt(1));
    EXPECT_EQ(QPointF(80, 60), t->getPt(5)); // the other circle stays
    // Circle 2 dragged down and right stops at the image size.
    t->setPt(7, {500, 500});
    // The shift is cut to (20, 40), which brings (80, 60) to the corner. The three points set the
    // limit, not the circle's outline: its centre ends at (90, 100), so the lower half lies
    // outside the image.
    EXPECT_EQ(QPointF(100, 100), t->getPt(5));
    EXPECT_EQ(QPointF(90, 90), t->getPt(4));

    auto line = placed<Wx3PtTwoCircles>({{0, 0}, {1, 1}, {2, 2}, {60, 60}, {70, 50}, {80, 60}});
    EXPECT_EQ(0, line->getDiameter());
    EXPECT_EQ(QRectF(0, 0, 0, 0), line->getRect1());
    EXPECT_EQ(-1, placed<Wx3PtTwoCircles>({{0, 0}, {1, 1}, {2, 0}})->getDistance());
}

} // namespace
} // namespace calvex::test

// Angles: values, the arc the painting draws, and what is hit.

#include <cmath>

#include <gtest/gtest.h>

#include "app/measure/angle_shapes.h"
#include "tests/app/measure/shape_test_util.h"

namespace calvex::test
{
namespace
{

QPointF dir(double deg, double len = 100)
{
    const double r = deg / 180 * M_PI;
    return QPointF(len * std::cos(r), -len * std::sin(r));
}

TEST(AngleShapes, ThreePointAnglesAndTheirArcs)
{
    const struct {
        const char *what;
        QList<QPointF> pts;
        double angle, start, sweep;
    } cases[] = {
        {"right angle", {{150, 50}, {50, 50}, {50, -50}}, 90, 0, 90},
        {"across the x axis", {dir(350), {0, 0}, dir(10)}, 20, 10, -20},
        {"arms in line", {{0, 0}, {1, 1}, {4, 4}}, 180, NAN, NAN},
        {"arms on each other", {{2, 4}, {0, 0}, {3, 6}}, 0, NAN, NAN},
    };
    for (const auto &c : cases) {
        auto a = placed<WxAngle>(c.pts);
        EXPECT_NEAR(c.angle, a->getAngle(), 1e-5) << c.what;
        double start = 0, sweep = 0;
        ASSERT_TRUE(a->arcSpan(start, sweep)) << c.what;
        if (!std::isnan(c.start)) {
            EXPECT_NEAR(c.start, start, 1e-5) << c.what;
            EXPECT_NEAR(c.sweep, sweep, 1e-5) << c.what;
        }
    }
    labelIds();
    EXPECT_EQ("180.00°", placed<WxAngle>({{0, 0}, {1, 1}, {4, 4}})->getLabelValue(eLabelAngle, 0).toStdString());
    // A zero-length arm has no angle, and no arc is drawn for it.
    auto zero = placed<WxAngle>({{5, 5}, {5, 5}, {9, 9}});
    EXPECT_TRUE(std::isnan(zero->getAngle()));
    double s, w;
    EXPECT_FALSE(zero->arcSpan(s, w));
    EXPECT_EQ(-1, placed<WxAngle>({{0, 0}, {1, 1}})->getAngle());
}

TEST(AngleShapes, FourPointAngles)
{
    auto a = placed<Wx4PtAngle>({{0, 0}, {100, 0}, {0, 50}, {100, 150}});
    EXPECT_NEAR(45, a->getAngle(), 1e-5);
    EXPECT_EQ(QPointF(-50, 0), a->getNode());
    double start = 0, sweep = 0;
    ASSERT_TRUE(a->arcSpan(start, sweep));
    EXPECT_NEAR(360, start, 1e-9);
    EXPECT_NEAR(-45, sweep, 1e-5);

    auto parallel = placed<Wx4PtAngle>({{0, 0}, {100, 0}, {100, 50}, {0, 50}});
    EXPECT_NEAR(180, parallel->getAngle(), 1e-5);
    EXPECT_FALSE(parallel->getNode().has_value());
    EXPECT_FALSE(parallel->arcSpan(start, sweep));

    // Lines that meet at the image's origin have their node there, and their arc.
    auto corner = placed<Wx4PtAngle>({{10, 0}, {100, 0}, {0, 10}, {0, 100}});
    EXPECT_NEAR(90, corner->getAngle(), 1e-5);
    EXPECT_EQ(QPointF(0, 0), corner->getNode());
    EXPECT_TRUE(corner->arcSpan(start, sweep));
    EXPECT_TRUE(corner->getUpdateRegion(2).contains(QPoint(0, 5))) << "the ray from the node";

    labelIds();
    auto three = placed<Wx4PtAngle>({{0, 0}, {100, 0}, {0, 50}});
    EXPECT_EQ(-1, three->getAngle());
    EXPECT_EQ(QRectF(0, 0, 0, 0), three->getLabelUpdateRect());
    EXPECT_FALSE(a->getLabelUpdateRect().isEmpty());
}

TEST(AngleShapes, OnlyTheSegmentsAreHit)
{
    auto a = placed<WxAngle>({{150, 50}, {50, 50}, {50, -50}});
    EXPECT_TRUE(a->isMoved({100, 54}));
    EXPECT_TRUE(a->isMoved({46, 0}));
    // On the arc (radius 20 around the vertex) away from both arms.
    EXPECT_FALSE(a->isMoved({50 + 14.1, 50 - 14.1}));

    auto four = placed<Wx4PtAngle>({{0, 100}, {100, 100}, {0, 150}, {100, 250}});
    four->regionStale_ = true;
    EXPECT_TRUE(four->isMoved({50, 104}));
    EXPECT_TRUE(four->isMoved({50, 200}));
    // The extension beyond p3 and the arc around the node (-50, 100) are not part of the body.
    EXPECT_FALSE(four->isMoved({130, 280}));
    EXPECT_FALSE(four->isMoved({-31.5, 107.7}));
    auto fewer = placed<WxAngle>({{150, 50}, {50, 50}});
    EXPECT_FALSE(fewer->isMoved({100, 50}));
}

} // namespace
} // namespace calvex::test

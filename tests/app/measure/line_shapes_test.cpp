// Straight segments: constrained placing, arrow heads, box hit tests and the cross lines.

#include <gtest/gtest.h>

#include "app/measure/line_shapes.h"
#include "tests/app/measure/shape_test_util.h"

namespace calvex::test
{
namespace
{

// Places straight segments from raw points and compares what they store, measure and derive with
// values worked out by hand. The axis lines correct a point as it is set, the arrow derives two
// head points from its ends, and the cross lines move along one axis only. Hit tests go through
// isMoved, and incomplete shapes are checked for their fallback values. Derived points are
// compared to within 1e-9, since they come from floating-point geometry.
void expectNear(const QPointF &want, const QPointF &got, const char *what)
{
    EXPECT_NEAR(want.x(), got.x(), 1e-9) << what;
    EXPECT_NEAR(want.y(), got.y(), 1e-9) << what;
}

TEST(LineShapes, HorizontalAndVerticalLinesKeepTheirAxis)
{
    auto h = placed<WxHLine>({{10, 50}, {80, 90}});
    EXPECT_EQ(QPointF(10, 50), h->getPt(0));
    EXPECT_EQ(QPointF(80, 50), h->getPt(1));
    EXPECT_DOUBLE_EQ(70, h->getLength());
    h->setPt(1, {120, 10});
    EXPECT_EQ(QPointF(120, 50), h->getPt(1));
    // With two points stored, index 3 would leave a gap, so the call is ignored and the size stays
    // 2.
    h->setPt(3, {1, 1});
    EXPECT_EQ(2, h->getPts().size());

    auto v = placed<WxVLine>({{10, 50}, {80, 90}});
    EXPECT_EQ(QPointF(10, 90), v->getPt(1));
    v->setPt(1, {120, 10});
    EXPECT_EQ(QPointF(10, 10), v->getPt(1));
}

TEST(LineShapes, FreeLineMeasuresAndNeedsBothPoints)
{
    auto line = placed<WxArbLine>({{0, 0}, {30, 40}});
    EXPECT_DOUBLE_EQ(50, line->getLength());
    EXPECT_EQ(QPointF(15, 20), line->getLabelRoot());
    EXPECT_EQ(QPointF(30, 40), line->getEndPt());
    auto one = placed<WxArbLine>({{0, 0}});
    // -1 marks a length that cannot be measured, which keeps it apart from a real length of 0.
    EXPECT_EQ(-1, one->getLength());
    EXPECT_EQ(QPointF(), one->getLabelRoot());
    EXPECT_TRUE(one->getUpdateRegion(5).isEmpty());
    EXPECT_FALSE(one->isMoved({0, 0}));
}

// The heads lie 24 back from the tip along the shaft and 15.84 to either side. For a tip at (100,
// 0) and a shaft along x that gives x = 100 - 24 = 76 and y = -15.84 and 15.84.
TEST(LineShapes, ArrowHeadsSitBehindTheTip)
{
    const struct {
        QPointF p0, p1, h0, h1;
    } cases[] = {
        {{0, 0}, {100, 0}, {76, -15.84}, {76, 15.84}},
        {{0, 100}, {0, 0}, {-15.84, 24}, {15.84, 24}},
        {{5, 5}, {5, 5}, {20.84, -19}, {-10.84, -19}},
    };
    // The last case has no direction of its own; its heads come out as if the arrow pointed
    // towards larger y: 5 - 24 = -19, and 5 + 15.84 = 20.84 for head 0.
    for (const auto &c : cases) {
        auto a = placed<WxArrow>({c.p0, c.p1});
        ASSERT_EQ(2, a->externPts_.size());
        expectNear(c.h0, a->getExternPt(0), "H0");
        expectNear(c.h1, a->getExternPt(1), "H1");
    }
    // The heads follow moves and flips.
    imageSize(400, 400);
    auto a = placed<WxArrow>({{0, 0}, {100, 0}});
    a->moveDiff({10, 20});
    expectNear({86, 4.16}, a->getExternPt(0), "moved");
    a->vFlip();
    // The flip maps y to 398 - y, so the tip goes from 20 to 378. Head 0 is again at minus 15.84
    // from the tip: the heads are rebuilt from the flipped ends, as mirroring 4.16 would have
    // given 393.84.
    expectNear({86, 378 - 15.84}, a->getExternPt(0), "flipped");
    // The barbs are part of the arrow's body.
    auto b = placed<WxArrow>({{0, 100}, {100, 100}});
    // At x = 78 the barb from (100, 100) to (76, 115.84) passes y = 114.52, so this point is on
    // it, while the next one is 14 away from the shaft.
    EXPECT_TRUE(b->isMoved({78, 114}));
    EXPECT_FALSE(b->isMoved({50, 114}));
}

TEST(LineShapes, AxisLinesAreHitInTheirBoxWhateverTheirFlags)
{
    auto flat = placed<WxHLine>({{50, 50}, {50, 50}});
    EXPECT_FALSE(flat->isMoved({50, 50}));
    // Pass 0 is a plain line, pass 1 a hidden one and pass 2 a locked one. The box reaches 4
    // pixels to either side of the line but not past its ends, and the line runs from right to
    // left to show that the order of the points does not matter.
    for (int flags = 0; flags < 3; ++flags) {
        auto h = placed<WxHLine>({{100, 50}, {20, 50}});
        h->setVisible(flags != 1);
        h->setLocked(flags == 2);
        EXPECT_TRUE(h->isMoved({60, 54})) << flags;
        EXPECT_TRUE(h->isMoved({20, 46})) << flags;
        EXPECT_FALSE(h->isMoved({60, 55})) << flags;
        EXPECT_FALSE(h->isMoved({101, 50})) << flags;
    }
    auto v = placed<WxVLine>({{30, 10}, {30, 90}});
    EXPECT_TRUE(v->isMoved({34, 50}));
    EXPECT_FALSE(v->isMoved({35, 50}));
}

TEST(LineShapes, CrossLinesMoveOnOneAxisAndNeverResize)
{
    imageSize(100, 100);
    WxCrossHLine h;
    h.setPts({{0, 95}, {100, 95}});
    h.moveDiff({7, 3});
    EXPECT_EQ(QPointF(0, 98), h.getPt(0));
    EXPECT_EQ(QPointF(100, 98), h.getPt(1));
    h.moveDiff({7, 3});
    EXPECT_EQ(QPointF(0, 101), h.getPt(0)); // past the border
    // The handles exist, yet isResized refuses them, so a cross line can only be moved.
    EXPECT_EQ(3, h.getResizeRects().size());
    EXPECT_FALSE(h.isResized({0, 101}));
    EXPECT_TRUE(h.isMoved({50, 101}));

    WxCrossVLine v;
    v.setPts({{20, 0}, {20, 100}});
    v.moveDiff({7, 3});
    EXPECT_EQ(QPointF(27, 0), v.getPt(0));
    EXPECT_EQ(QPointF(50, 50), v.getResizeRects().size() == 3 ? QPointF(50, 50) : QPointF());

    // Without points a cross line is inert.
    WxCrossHLine none;
    EXPECT_FALSE(none.isMoved({0, 0}));
    EXPECT_TRUE(none.getResizeRects().isEmpty());
    EXPECT_TRUE(none.getUpdateRegion(5).isEmpty());
    WxCrossVLine single;
    single.setPt(0, {5, 5});
    EXPECT_FALSE(single.isMoved({5, 5}));
    EXPECT_TRUE(single.getResizeRects().isEmpty());
}

} // namespace
} // namespace calvex::test

// Scale bar and calibration segment: ticks, end bars, lengths and the calibration text.

#include <gtest/gtest.h>

#include "app/measure/scale_shapes.h"
#include "tests/app/measure/shape_test_util.h"

namespace calvex::test
{
namespace
{

// Checks the points that the scale bar and the calibration segment derive from what they are
// given. The bar has one point, its centre, and a length held in a field; the segment has two end
// points and puts a crossbar on each. Moving the bar's centre recomputes its ticks, and without a
// point it has no extent.
TEST(ScaleShapes, ScaleBarTicksFollowItsCentre)
{
    WxScaleBar bar;
    // The length goes in before the centre, because setPt derives the ticks from it: 320 - 100 =
    // 220 and 320 + 100 = 420, each with 12 above and below.
    bar.m_fLength = 200;
    bar.setPt(0, {320, 240});
    const QList<QPointF> ticks = {{220, 228}, {220, 252}, {420, 228}, {420, 252}};
    EXPECT_EQ(ticks, bar.externPts_);
    EXPECT_EQ(QRectF(220, 228, 200, 24), bar.getDrawRect());
    EXPECT_TRUE(bar.getResizeRects().isEmpty());
    EXPECT_FALSE(bar.isResized({220, 240}));
    EXPECT_TRUE(bar.isMoved({220, 240}));
    EXPECT_TRUE(bar.isMoved({320, 243}));
    EXPECT_DOUBLE_EQ(200, bar.getLength());
    bar.setPt(0, {100, 100});
    EXPECT_EQ(QPointF(0, 88), bar.getExternPt(0));
    EXPECT_EQ(QPointF(200, 112), bar.getExternPt(3));
    // The bar already has its one point, so index 5 is ignored.
    bar.setPt(5, {1, 1});
    EXPECT_EQ(1, bar.getPts().size());
    WxScaleBar none;
    EXPECT_FALSE(none.isMoved({0, 0}));
    EXPECT_EQ(QRectF(0, 0, 0, 0), none.getDrawRect());
}

TEST(ScaleShapes, CalibrationSegmentEndBars)
{
    labelIds();
    const struct {
        QPointF p0, p1;
        QList<QPointF> bars;
        double length;
    } cases[] = {
        {{100, 100}, {300, 100}, {{100, 130}, {100, 70}, {300, 130}, {300, 70}}, 200},
        {{50, 10}, {50, 90}, {{20, 10}, {80, 10}, {20, 90}, {80, 90}}, 80},
        {{40, 40}, {40, 40}, {{10, 40}, {70, 40}, {10, 40}, {70, 40}}, 0},
    };
    // The crossbars reach 30 to either side at right angles to the segment. Equal ends give no
    // direction, and the bars then lie along x, as for a vertical segment.
    for (const auto &c : cases) {
        auto s = placed<WxCalibrationShape>({c.p0, c.p1});
        ASSERT_EQ(4, s->externPts_.size());
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(c.bars[i].x(), s->getExternPt(i).x(), 1e-9) << c.length << " " << i;
            EXPECT_NEAR(c.bars[i].y(), s->getExternPt(i).y(), 1e-9) << c.length << " " << i;
        }
        EXPECT_DOUBLE_EQ(c.length, s->getLength());
    }
    auto s = placed<WxCalibrationShape>({{100, 100}, {300, 100}});
    EXPECT_EQ("200.00 px", s->getCalibrationText().toStdString());
    EXPECT_EQ(QPointF(200, 100), s->getLabelRoot());
    // The calibration text is separate from the ordinary labels, so the label area stays empty
    // even for a complete segment.
    EXPECT_EQ(QRectF(0, 0, 0, 0), s->getLabelUpdateRect());
    EXPECT_EQ(-1, placed<WxCalibrationShape>({{1, 1}})->getLength());
}

} // namespace
} // namespace calvex::test

// Small shared routines: the Q14 matrix conversion, the empty progress callback, and the
// rectangle, settings and ISP helpers the pipeline already shares with the camera layer.

#include "camlib/algo/pipeline_support.h"

#include <memory>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "camlib/core/cam_cfg.h"
#include "camlib/pipeline/pl_pipeline.h"

namespace calvex
{
namespace
{

TEST(PipelineSupport, Q14MatrixToDoubles)
{
    // Q14 stores 1.0 as 16384; entries 0, 4 and 8 form the diagonal, which i % 4 == 0 picks out
    // below.
    const int32_t identity[9] = {16384, 0, 0, 0, 16384, 0, 0, 0, 16384};
    double out[9];
    MatrixQ14ToDouble(out, identity);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], i % 4 == 0 ? 1.0 : 0.0) << i;
    // A negative value, the smallest step and a value above 1. Dividing by a power of two is exact
    // in a double, so plain equality holds.
    const int32_t odd[9] = {-8192, 1, 32768, 0, 0, 0, 0, 0, 0};
    MatrixQ14ToDouble(out, odd);
    EXPECT_EQ(out[0], -0.5);
    EXPECT_EQ(out[1], 1.0 / 16384);
    EXPECT_EQ(out[2], 2.0);
}

TEST(PipelineSupport, NoProgressAnswersZero)
{
    for (int32_t v : {-1, 0, 50, 100})
        EXPECT_EQ(UpdateNoProgress(v), 0);
}

TEST(PipelineSupport, RectanglesScaleToTheFrame)
{
    PLPipeline pl;
    pl.Width = 1920;
    pl.Height = 1080;
    struct Case {
        PlRect in, out;
    };
    // Input is in ten-millionths of the frame: 5000000 of width 1920 gives 960. The full 10000000
    // stops at the last pixel, 1919 or 1079, and a reversed pair comes out in ascending order, 0.4
    // * 1920 = 768 before 0.6 * 1920 = 1152.
    const Case cases[] = {
        {{5000000, 0, 5000000, 0}, {960, 0, 960, 0}},
        {{10000000, 0, 10000000, 10000000}, {1919, 0, 1919, 1079}},
        {{6000000, 6000000, 4000000, 4000000}, {768, 432, 1152, 648}}, // given reversed
        {{-5, -1, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        PlRect raw, bmp;
        ScaleRectRaw(&raw, &c.in, &pl);
        ScaleRectBmp(&bmp, &c.in, &pl);
        EXPECT_EQ(raw, c.out) << c.in.left << ", " << c.in.top;
        EXPECT_EQ(bmp, c.out) << c.in.left << ", " << c.in.top;
    }
}

TEST(PipelineSupport, SettingsReadsAreClamped)
{
    CamCfg cfg;
    // The default comes back both without a tree and, further down, with a tree that lacks the
    // key.
    EXPECT_EQ(CfgGetInt(&cfg, "Missing", 7, 0, 10), 7); // no tree at all
    cfg.tree = std::make_unique<boost::property_tree::ptree>();
    cfg.tree->put("Low", "5");
    cfg.tree->put("High", "500");
    EXPECT_EQ(CfgGetInt(&cfg, "Missing", 7, 0, 10), 7);
    // A stored value outside the limits is moved to the nearer one, not replaced by the default: 5
    // in 10..100 reads as 10.
    EXPECT_EQ(CfgGetInt(&cfg, "Low", 7, 10, 100), 10);
    EXPECT_EQ(CfgGetInt(&cfg, "High", 7, 0, 255), 255);
    EXPECT_EQ(CfgGetIntB(&cfg, "Low", 7, 10, 100), 10);
    EXPECT_EQ(CfgGetIntB(&cfg, "High", 7, 0, 255), 255);
}

TEST(PipelineSupport, CameraIspFollowsItsSwitchAndRawMode)
{
    CamCfg cfg;
    struct Case {
        int32_t isp;
        uint8_t raw;
        bool on;
    };
    // 1 switches the ISP on even in raw mode and -1 keeps it off even without raw. 0 follows the
    // mode, on when raw is 0 and off when it is 1.
    const Case cases[] = {{1, 1, true}, {-1, 0, false}, {0, 0, true}, {0, 1, false}, {2, 1, false}};
    for (const Case &c : cases) {
        cfg.ispEnable = c.isp;
        cfg.raw = c.raw;
        EXPECT_EQ(UseCameraIsp(&cfg), c.on) << c.isp << ", raw " << int(c.raw);
    }
}

} // namespace
} // namespace calvex

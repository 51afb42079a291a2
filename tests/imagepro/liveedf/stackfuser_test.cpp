// Stack focus fuser: the detail threshold, the sigmoid's steepness, the focus measure and the
// blend of a sharp frame into a blurred composite.

#include "imagepro/liveedf/stackfuser.h"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "tests/support/imagepro/focus_stack.h"

// The tests walk the fuser's stages in the order a frame meets them: focus measure, threshold from
// block means, weight per pixel, and finally the blend. The early stages are fed hand-made maps
// whose results can be worked out on paper, while the last tests run init and then doFuse on whole
// images. This accessor plants one-pixel maps in the private members that computeWeights reads, so
// a weight can be checked without building any image.
struct CStackFuserTestAccess {
    // The weight map before smoothing for one pixel of the given measures.
    static float weight(CStackFuser &f, int16_t combined, int16_t frameMeasure,
                        int16_t previousMeasure, int16_t threshold)
    {
        f.frameMeasure_ = cv::Mat(1, 1, CV_16SC1, cv::Scalar(frameMeasure));
        f.previousMeasure_ = cv::Mat(1, 1, CV_16SC1, cv::Scalar(previousMeasure));
        f.combined_ = cv::Mat(1, 1, CV_16SC1, cv::Scalar(combined));
        f.computeWeights(threshold);
        return f.weight_.at<float>(0);
    }
};

namespace
{

namespace fx = calvex::testing;

TEST(CStackFuser, CalThreshFromBlockMeans)
{
    struct Case {
        const char *name;
        int minimum;
        int maximum;
        int threshold;
    };
    // The expected values fit the larger of the minimum, raised to at least 1, and a tenth of the
    // maximum: 5 and 100 give max(5, 10) = 10, 20 and 100 give max(20, 10) = 20, 0 and 5 give
    // max(1, 0) = 1.
    for (const Case c : {Case{"all zero", 0, 0, 1}, Case{"wide range", 5, 100, 10},
                         Case{"narrow range", 20, 100, 20}, Case{"zero counts as one", 0, 100, 10},
                         Case{"zero and small", 0, 5, 1}}) {
        SCOPED_TRACE(c.name);
        // 64 x 64: 8 x 8 blocks of 8 x 8 pixels; one block holds the minimum, the rest the
        // maximum.
        cv::Mat measure(64, 64, CV_16SC1, cv::Scalar(c.maximum));
        // The corner (24, 40) is a multiple of 8 both ways, so the minimum fills exactly one
        // block; off the grid it would be averaged with the maximum.
        measure(cv::Rect(24, 40, 8, 8)).setTo(c.minimum);
        CStackFuser fuser;
        EXPECT_EQ(c.threshold, fuser.calThresh(measure));
    }
}

TEST(CStackFuser, SteepnessFollowsDetail)
{
    // T = 10; r = (2 combined) / T. The weight at d = previous - frame is 1 / (1 + e^(k d)).
    struct Case {
        int16_t combined;
        int d;
        double k;
    };
    // The ratios r are 0.4, 1, 2, 3 and 200; the last two share k = 81, so the steepness is
    // capped. At d = 0 the weight is 0.5 for any k.
    for (const Case c :
         {Case{2, 5, 0.1}, Case{2, -7, 0.1}, Case{5, 1, 1.0}, Case{10, 1, 8.0}, Case{10, -1, 8.0},
          Case{15, 1, 81.0}, Case{1000, 1, 81.0}, Case{15, 0, 81.0}, Case{2, 0, 0.1}}) {
        SCOPED_TRACE(testing::Message() << c.combined << " " << c.d);
        CStackFuser fuser;
        const int16_t frame = 200;
        const float w =
            CStackFuserTestAccess::weight(fuser, c.combined, frame, int16_t(frame + c.d), 10);
        // The float comparison is relative, so even the tiny weight for k = 81 and d = 1, about
        // 7e-36, has to match closely.
        const float expected = float(1.0 / (1.0 + std::exp(c.k * c.d)));
        EXPECT_FLOAT_EQ(expected, w);
    }
}

TEST(CStackFuser, FlatImageHasNoFocus)
{
    CStackFuser fuser;
    cv::Mat measure;
    // The grey value is not 0, so a measure that responds to brightness instead of detail would
    // fail.
    fuser.multiScaleLapPyr(cv::Mat(96, 128, CV_8UC1, cv::Scalar(77)), measure);
    ASSERT_EQ(CV_16SC1, measure.type());
    ASSERT_EQ(cv::Size(128, 96), measure.size());
    EXPECT_EQ(0, cv::countNonZero(measure));
}

TEST(CStackFuser, IdenticalFrameKeepsComposite)
{
    const cv::Mat scene = fx::focusScene(160, 120, 5);
    CStackFuser fuser;
    fuser.init(scene);
    cv::Mat out;
    fuser.doFuse(scene.clone(), out);
    EXPECT_LE(cv::norm(out, scene, cv::NORM_INF), 1);
}

TEST(CStackFuser, SharpBandTakesTheFrame)
{
    const cv::Mat scene = fx::focusScene(320, 240, 9);
    const std::vector<cv::Mat> stack = fx::focusStack(scene);
    CStackFuser fuser;
    fuser.init(fx::blurred(scene, 3.0));
    cv::Mat out;
    fuser.doFuse(stack[1], out);
    cv::Rect band = fx::bandRect(scene.size(), 1);
    // The weight map is smoothed, so pixels near the band's edge mix both images; 16 pixels are
    // cut from each side.
    band = cv::Rect(band.x + 16, band.y + 16, band.width - 32, band.height - 32);
    EXPECT_LE(cv::norm(out(band), stack[1](band), cv::NORM_INF), 1);
}

TEST(CStackFuser, MismatchedFramesThrow)
{
    CStackFuser fuser;
    cv::Mat out;
    const cv::Mat frame(48, 64, CV_8UC3, cv::Scalar::all(10));
    EXPECT_THROW(fuser.doFuse(frame, out), cv::Exception); // before init
    fuser.init(frame);
    EXPECT_THROW(fuser.doFuse(cv::Mat(48, 60, CV_8UC3), out), cv::Exception);
    EXPECT_THROW(fuser.doFuse(cv::Mat(48, 64, CV_8UC1), out), cv::Exception);
    // Refused frames must leave the fuser usable for a matching one.
    fuser.doFuse(frame, out);
    EXPECT_EQ(frame.size(), out.size());
}

} // namespace

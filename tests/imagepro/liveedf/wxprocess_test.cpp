// The depth-of-field frame step: which frames are balanced and aligned, the alignment error and
// search, the brightness balance, resampling, small frames and frames of another size.

#include "imagepro/liveedf/wxprocess.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "imagepro/liveedf/edffuser.h"
#include "imagepro/liveedf/edfpro.h"
#include "tests/support/imagepro/focus_stack.h"
#include "tests/support/imagepro/liveedf_test_access.h"

namespace
{
namespace wxprocess_test
{

namespace fx = calvex::testing;
using Access = CWxProcessTestAccess;

// Records what reaches the fuser and passes the frame on as the composite.
struct SpyFuser : CEdfFuser {
    // Borrowed from the test: the vector has to outlive the step that owns this fuser.
    std::vector<cv::Mat> *seen;
    explicit SpyFuser(std::vector<cv::Mat> *s) : seen(s) {}
    // Copying a cv::Mat shares its pixels, so without the clone a later in-place change of the
    // frame would rewrite the record.
    void init(const cv::Mat &frame) override { seen->push_back(frame.clone()); }
    void doFuse(const cv::Mat &frame, cv::Mat &output) override
    {
        seen->push_back(frame.clone());
        output = frame.clone();
    }
};

cv::Mat inner(const cv::Mat &m, int margin)
{
    // Leaves out the border, where aligned pixels may have no source and keep their unaligned
    // content.
    return m(cv::Rect(margin, margin, m.cols - 2 * margin, m.rows - 2 * margin));
}

const cv::Mat &hdScene()
{
    // Built once and shared by the full HD tests. Callers must not write to its pixels, since a
    // copied cv::Mat header still points at them.
    static const cv::Mat scene = fx::focusScene(1920, 1080, 21);
    return scene;
}

TEST(CWxProcess, ThirdFrameIsTheFirstBalancedAndAligned)
{
    const cv::Mat scene = fx::focusScene(320, 240, 2);
    const cv::Mat f1 = fx::shifted(scene, 4, -3);
    const cv::Mat f2 = fx::shifted(f1, 4, -4);
    std::vector<cv::Mat> seen;
    CWxProcess step(EDF_METHOD_0);
    // The spy has to be in place before init, because the first frame is recorded there as
    // seen[0]; the two process calls add seen[1] and seen[2].
    Access::setFuser(step, std::make_unique<SpyFuser>(&seen));
    step.init(scene);
    cv::Mat frame = f1.clone(), out;
    step.process(frame, out);
    frame = f2.clone();
    step.process(frame, out);
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(0, cv::norm(seen[1], f1, cv::NORM_INF)) << "the second frame was changed";
    EXPECT_EQ(cv::Vec3f(4, -4, 1.0f), Access::lastTransform(step));
    // Aligned onto the composite (the second frame), up to the balance's rounding.
    EXPECT_LE(cv::norm(inner(seen[2], 8), inner(f1, 8), cv::NORM_INF), 2);
    // Guards against a step that reports the transform but passes the frame on unaligned. The
    // inner area has 304 x 224 x 3 = 204288 values, so 1e5 is a mean difference of about half a
    // level.
    EXPECT_GT(cv::norm(inner(seen[2], 8), inner(f2, 8), cv::NORM_L1), 1e5);
}

TEST(CWxProcess, IdenticalFramesNeedNoTransform)
{
    const cv::Mat scene = fx::focusScene(320, 240, 3);
    CWxProcess step(EDF_METHOD_0);
    int dx = 0, dy = 0;
    float scale = 1.0f;
    step.calTransParams(scene, scene.clone(), dx, dy, scale);
    EXPECT_EQ(0, dx);
    EXPECT_EQ(0, dy);
    EXPECT_EQ(1.0f, scale);
    cv::Mat image = scene.clone();
    // calTransParams tells how the frame lies relative to the composite, so undoing it takes the
    // negated shift and the inverse scale.
    step.transImg(image, -dx, -dy, 1.0f / scale);
    EXPECT_EQ(0, cv::norm(image, scene, cv::NORM_INF));
}

TEST(CWxProcess, ErrorOfAShiftedCopyVanishesAtItsShift)
{
    cv::Mat grey;
    cv::extractChannel(fx::focusScene(320, 240, 4), grey, 1);
    CWxProcess step(EDF_METHOD_0);
    for (const cv::Point shift : {cv::Point(3, -2), cv::Point(-5, 7), cv::Point(0, 1)}) {
        SCOPED_TRACE(shift);
        const cv::Mat frame = fx::shifted(grey, shift.x, shift.y);
        EXPECT_EQ(0, step.calcL1Norm(grey, frame, shift.x, shift.y, 1.0f));
        // Without this check, a function that returned 0 for every shift would pass.
        EXPECT_GT(step.calcL1Norm(grey, frame, 0, 0, 1.0f), 0);
    }
}

// Nearest-neighbour resampling against a naive reading of the rule: source row
// trunc((y - dy - h/2) s + h/2), source column likewise; no source keeps the pixel.
cv::Mat naiveTrans(const cv::Mat &image, int dx, int dy, float s)
{
    // Reads come from the untouched image and writes go to the copy, so no pixel is taken from an
    // already moved one, and a pixel without a source keeps its value.
    cv::Mat out = image.clone();
    const int w = image.cols, h = image.rows;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The cast truncates towards zero, which matters at the edge: with h = 48, dy = 1 and
            // s = 1 / 0.95, row 2 gives -23 / 0.95 + 24 = -0.21, which becomes source row 0, where
            // rounding down would give -1 and no source.
            const int sr = int(float(y - dy - h / 2) * s + float(h / 2));
            const int sc = int(float(x - dx - w / 2) * s + float(w / 2));
            if (sr >= 0 && sr < h && sc >= 0 && sc < w)
                out.at<cv::Vec3b>(y, x) = image.at<cv::Vec3b>(sr, sc);
        }
    return out;
}

TEST(CWxProcess, TransImgMatchesTheNearestRule)
{
    struct Case {
        int dx;
        int dy;
        float scale;
    };
    const cv::Mat scene = fx::focusScene(64, 48, 6);
    CWxProcess step(EDF_METHOD_0);
    // Shifts of 70 and -50 exceed the 64 x 48 image, so no pixel has a source and the image must
    // stay as it is.
    for (const Case c : {Case{-5, 3, 1.0f}, Case{4, -6, 1.0f}, Case{7, 0, 1.0f}, Case{0, 2, 1.0f},
                         Case{70, 0, 1.0f}, Case{0, -50, 1.0f}, Case{3, -2, 1.0f / 1.03f},
                         Case{-2, 1, 1.0f / 0.95f}}) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " " << c.scale);
        cv::Mat image = scene.clone();
        step.transImg(image, c.dx, c.dy, c.scale);
        EXPECT_EQ(0, cv::norm(image, naiveTrans(scene, c.dx, c.dy, c.scale), cv::NORM_INF));
    }
    // Undoing a whole-pixel shift: inside, the scene comes back; the 5 right columns and 3 top
    // rows have no source and keep the unaligned content.
    cv::Mat image = fx::shifted(scene, 5, -3);
    const cv::Mat before = image.clone();
    // At scale 1 the source is column x + 5 and row y - 3: column 59 would need column 64, and row
    // 2 would need row -1, both outside.
    step.transImg(image, -5, 3, 1.0f);
    EXPECT_EQ(0,
              cv::norm(image(cv::Rect(0, 3, 59, 45)), scene(cv::Rect(0, 3, 59, 45)), cv::NORM_INF));
    EXPECT_EQ(
        0, cv::norm(image(cv::Rect(59, 0, 5, 48)), before(cv::Rect(59, 0, 5, 48)), cv::NORM_INF));
    EXPECT_EQ(0,
              cv::norm(image(cv::Rect(0, 0, 64, 3)), before(cv::Rect(0, 0, 64, 3)), cv::NORM_INF));
}

TEST(CWxProcess, FindsShiftAndScaleOnFullHd)
{
    struct Case {
        int dx;
        int dy;
        double blur;
    };
    CWxProcess step(EDF_METHOD_0);
    for (const Case c : {Case{12, -7, 0}, Case{-25, 18, 0}, Case{12, -7, 2}, Case{-25, 18, 2}}) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " blur " << c.blur);
        cv::Mat frame = fx::shifted(hdScene(), c.dx, c.dy);
        if (c.blur > 0)
            frame = fx::blurred(frame, c.blur);
        // Reset for each case, so a result left over from the previous one cannot pass as found.
        int dx = 0, dy = 0;
        float scale = 1.0f;
        // The order matters: the frame comes first and the composite second, and swapping them
        // would turn the sign of the shift.
        step.calTransParams(frame, hdScene(), dx, dy, scale);
        EXPECT_EQ(c.dx, dx);
        EXPECT_EQ(c.dy, dy);
        EXPECT_NEAR(1.0, scale, 0.005);
    }
    const cv::Mat zoomed = fx::scaledAboutCentre(hdScene(), 1.02);
    int dx = 0, dy = 0;
    float scale = 1.0f;
    step.calTransParams(zoomed, hdScene(), dx, dy, scale);
    EXPECT_NEAR(1.02, scale, 0.005);
    // A zoom about the centre has no shift of its own, but one pixel is allowed because a small
    // shift can make up for a small scale error.
    EXPECT_LE(std::abs(dx), 1);
    EXPECT_LE(std::abs(dy), 1);
}

TEST(CWxProcess, ScaleStepAndRange)
{
    // 64 px wide frames are searched on level 0 only, in steps of 1 / 64 (not 0.01).
    const cv::Mat small = fx::focusScene(64, 64, 8);
    CWxProcess step(EDF_METHOD_0);
    int dx = 0, dy = 0;
    float scale = 1.0f;
    step.calTransParams(fx::scaledAboutCentre(small, 1.05), small, dx, dy, scale);
    // One step is 1 / 64 = 0.0156, so passing 0.01 proves that the search left scale 1.
    EXPECT_GT(std::fabs(scale - 1.0f), 0.01f);
    // Counts the scale in steps of 1 / 64, which must come out whole: 1.046875 gives 3, while 1.05
    // from a grid of 0.01 would give 3.2 and fail.
    const float steps = (scale - 1.0f) * 64;
    EXPECT_NEAR(std::round(steps), steps, 1e-3);

    // Far beyond the range, the scale stays within 0.9..1.1.
    const cv::Mat &scene = hdScene();
    for (const double s : {1.3, 0.75}) {
        SCOPED_TRACE(s);
        dx = 0;
        dy = 0;
        scale = 1.0f;
        step.calTransParams(fx::scaledAboutCentre(scene, s), scene, dx, dy, scale);
        EXPECT_GE(scale, 0.9f);
        EXPECT_LE(scale, 1.1f);
    }
}

TEST(CWxProcess, BalanceBrightness)
{
    const cv::Mat scene = fx::focusScene(320, 240, 10);
    CWxProcess step(EDF_METHOD_0);
    cv::Mat a = scene.clone(), b = scene.clone();
    // Both images are changed in place, so each is compared with the scene.
    step.balanceBrightness(a, b);
    EXPECT_EQ(0, cv::norm(a, scene, cv::NORM_INF));
    EXPECT_EQ(0, cv::norm(b, scene, cv::NORM_INF));

    // A frame twice as bright as the composite: both move to their common mean, the frame to
    // about 3/4 of its values and the composite to about 3/2.
    cv::Mat composite;
    // The factor 0.4 keeps values at 102 or below, so doubling them reaches at most 204 and
    // nothing saturates, which would spoil the exact ratio of 2.
    scene.convertTo(composite, CV_8U, 0.4);
    cv::Mat frame;
    composite.convertTo(frame, CV_8U, 2.0);
    const cv::Mat frame0 = frame.clone(), composite0 = composite.clone();
    step.balanceBrightness(frame, composite);
    for (const cv::Point p :
         {cv::Point(0, 0), cv::Point(100, 50), cv::Point(319, 239), cv::Point(200, 180)}) {
        SCOPED_TRACE(p);
        for (int c = 0; c < 3; ++c) {
            const int f0 = frame0.at<cv::Vec3b>(p)[c], p0 = composite0.at<cv::Vec3b>(p)[c];
            // With means of 80 and 160 the common mean is 120: the frame is scaled by 120 / 160 =
            // 0.75 and the composite by 120 / 80 = 1.5. The tolerance covers rounding to whole
            // levels.
            EXPECT_NEAR(0.75 * f0, frame.at<cv::Vec3b>(p)[c], 1.5);
            EXPECT_NEAR(1.5 * p0, composite.at<cv::Vec3b>(p)[c], 1.5);
        }
    }
}

TEST(CWxProcess, SmallFramesComplete)
{
    for (const cv::Size size : {cv::Size(64, 48), cv::Size(40, 30)}) {
        for (int method : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << size << " method " << method);
            const cv::Mat scene = fx::focusScene(size.width, size.height, 12);
            const std::vector<cv::Mat> stack = fx::focusStack(scene);
            CWxProcess step{eImageproEdfMethod(method)};
            step.init(stack[0]);
            cv::Mat out;
            // Three frames after init cover both the second frame, which goes straight to the
            // fuser, and later ones, which are balanced and aligned first.
            for (int k = 1; k < 4; ++k) {
                cv::Mat frame = fx::shifted(stack[k], 2, 1);
                // Emptied before each call, so the size check below proves that the last call
                // itself wrote an output.
                out = cv::Mat();
                step.process(frame, out);
            }
            EXPECT_EQ(size, out.size());
        }
    }
}

TEST(CWxProcess, FrameOfAnotherSizeThrowsAndChangesNothing)
{
    for (int method : {0, 1, 2}) {
        SCOPED_TRACE(method);
        const cv::Mat scene = fx::focusScene(64, 48, 13);
        CWxProcess step{eImageproEdfMethod(method)};
        step.init(scene);
        cv::Mat other = fx::focusScene(80, 60, 14);
        cv::Mat out;
        // The second frame goes straight to the fuser, which refuses it; so does the step
        // itself from the third frame on.
        EXPECT_THROW(step.process(other, out), cv::Exception);
        cv::Mat frame = scene.clone();
        // A valid frame must still be accepted after the refusal, and it brings the step to the
        // stage where it checks the size itself.
        step.process(frame, out);
        const cv::Mat before = other.clone();
        EXPECT_THROW(step.process(other, out), cv::Exception);
        // process may rewrite its frame in place, so the refusal has to come before the first
        // write to it.
        EXPECT_EQ(0, cv::norm(other, before, cv::NORM_INF));
        cv::Mat grey(48, 64, CV_8UC1, cv::Scalar(0));
        // The size matches here and only the channel count differs, so the type must be checked as
        // well.
        EXPECT_THROW(step.process(grey, out), cv::Exception);
    }
}

TEST(CWxProcess, UnknownMethodHasNoFuser)
{
    const cv::Mat scene = fx::focusScene(64, 48, 15);
    CWxProcess step(eImageproEdfMethod(7));
    step.init(scene);
    cv::Mat frame = scene.clone(), out;
    step.process(frame, out);
    // The second call takes the path for third and later frames, which must also finish without a
    // fuser and leave the output empty.
    step.process(frame, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace wxprocess_test
} // namespace

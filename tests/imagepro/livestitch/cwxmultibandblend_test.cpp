/*
 * Checks a multi-band image blender against a slow, plain OpenCV blend and against cases whose
 * answer is known beforehand. The blender takes two colour images, a mask and a level count. Mask
 * 255 selects the left image, 0 the right, and values between mix them. Most tests only call
 * blend() and compare the signed 16-bit picture it returns, while a few go through the access
 * struct to run buildPyr and blendLapPyrs separately. In that case the pyramids must be filled, by
 * buildPyr or by hand, before blendLapPyrs runs.
 */
#include "imagepro/livestitch/cwxmultibandblend.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/support/imagepro/synthetic_scene.h"

// The accessors return references rather than copies, so a test can read a pyramid and also put
// its own in place before calling blendLapPyrs, as the one-pixel case does.
struct CWxMultiBandBlendTestAccess {
    static void buildPyr(CWxMultiBandBlend &b) { b.buildPyr(); }
    static void blendLapPyrs(CWxMultiBandBlend &b) { b.blendLapPyrs(); }
    static std::vector<cv::Mat> &left(CWxMultiBandBlend &b) { return b.m_leftLapPyr; }
    static std::vector<cv::Mat> &right(CWxMultiBandBlend &b) { return b.m_rightLapPyr; }
    static std::vector<cv::Mat> &result(CWxMultiBandBlend &b) { return b.m_resultLapPyr; }
    static std::vector<cv::Mat> &mask(CWxMultiBandBlend &b) { return b.m_maskGaussianPyr; }
    static cv::Mat &leftTop(CWxMultiBandBlend &b) { return b.m_leftTopLevel; }
    static cv::Mat &rightTop(CWxMultiBandBlend &b) { return b.m_rightTopLevel; }
};

namespace
{
namespace cwxmultibandblend_test
{
using Access = CWxMultiBandBlendTestAccess;

// The fixed seed gives the same pixels on each run, so a failure can be repeated. The upper bound
// of a uniform fill is exclusive, hence 256 to let 8-bit samples reach 255.
cv::Mat randomImage(cv::Size size, int type, uint64_t seed)
{
    cv::Mat m(size, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// The band mix written out per pixel: integer division truncating toward zero.
short naiveMix(int m, int l, int r) { return short((m * l + (255 - m) * r) / 255); }

// The blend as it was first written, whole-image OpenCV calls over the whole image at every
// level: what the blender must still produce, within one per sample.
cv::Mat referenceBlend(const cv::Mat &left, const cv::Mat &right, const cv::Mat &mask, int levels)
{
    // Appends one band per level to pyr, finest first, and leaves the last reduced image in top.
    // Each band is what halving and re-expanding the image loses, so adding it to the same
    // expansion restores that level.
    auto laplacian = [levels](const cv::Mat &image, std::vector<cv::Mat> &pyr, cv::Mat &top) {
        cv::Mat current = image;
        for (int l = 0; l < levels; ++l) {
            cv::Mat reduced, expanded, band;
            cv::pyrDown(current, reduced);
            // The target size is passed because pyrUp doubles by default: a width of 101 reduces
            // to 51, which would come back as 102 and not match the image it is subtracted from.
            cv::pyrUp(reduced, expanded, current.size());
            // The difference of two 8-bit samples runs from -255 to 255, so the band is stored as
            // signed 16-bit; an 8-bit result would clip its negative half to zero.
            cv::subtract(current, expanded, band, cv::noArray(), CV_16S);
            pyr.push_back(band);
            current = reduced;
        }
        current.convertTo(top, CV_16S);
    };
    std::vector<cv::Mat> L, R, M{mask};
    cv::Mat leftTop, rightTop;
    laplacian(left, L, leftTop);
    laplacian(right, R, rightTop);
    // The mask pyramid ends up with levels + 1 entries: M[l] weighs band l and the last one weighs
    // the top level. Smoothing at each reduction widens the seam's transition on the coarser
    // levels.
    for (int l = 1; l <= levels; ++l) {
        cv::Mat down;
        cv::pyrDown(M.back(), down, l < levels ? L[size_t(l)].size() : leftTop.size());
        M.push_back(down);
    }
    cv::Mat mask3, weight;
    cv::cvtColor(M.back(), mask3, cv::COLOR_GRAY2BGR);
    // The top level is mixed in floating point with weights from 0 to 1. A mask value of 51 gives
    // 0.2, so left 100 and right 200 mix to 0.2 * 100 + 0.8 * 200 = 180.
    mask3.convertTo(weight, CV_32F, 1.0 / 255.0);
    leftTop.convertTo(leftTop, CV_32F, 1.0 / 255.0);
    rightTop.convertTo(rightTop, CV_32F, 1.0 / 255.0);
    cv::Mat result = leftTop.mul(weight) + rightTop.mul(cv::Scalar(1, 1, 1) - weight);
    result.convertTo(result, CV_16SC3, 255);
    // Rebuilds from coarse to fine: the result so far is expanded to the size of band l, then the
    // mixed band is added. The order matters, since each step needs the finished coarser level.
    for (int l = levels - 1; l >= 0; --l) {
        cv::Mat band = L[size_t(l)].clone();
        for (int y = 0; y < band.rows; ++y)
            for (int x = 0; x < band.cols; ++x) {
                const int w = M[size_t(l)].at<uchar>(y, x);
                for (int c = 0; c < 3; ++c)
                    band.at<cv::Vec3s>(y, x)[c] = naiveMix(w, band.at<cv::Vec3s>(y, x)[c],
                                                           R[size_t(l)].at<cv::Vec3s>(y, x)[c]);
            }
        cv::Mat up;
        cv::pyrUp(result, up, band.size());
        cv::add(up, band, result);
    }
    return result;
}

// With a constant mask the weights drop out: at 255 the mix is (255 * l + 0 * r) / 255 = l. The
// chosen image's bands then cancel the expansions they were made from, so the comparison allows no
// rounding error.
TEST(MultiBandBlend, FullMaskReturnsOneInputExactly)
{
    const cv::Mat left = randomImage({64, 48}, CV_8UC3, 1);
    const cv::Mat right = randomImage({64, 48}, CV_8UC3, 2);
    struct Case {
        uchar mask;
        int levels;
    } cases[] = {{255, 1}, {255, 4}, {0, 1}, {0, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << int(c.mask) << " levels " << c.levels);
        const cv::Mat mask(left.size(), CV_8UC1, cv::Scalar(c.mask));
        cv::Mat out = CWxMultiBandBlend(left, right, mask, c.levels).blend();
        ASSERT_EQ(out.type(), CV_16SC3);
        cv::Mat expected;
        (c.mask ? left : right).convertTo(expected, CV_16SC3);
        EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0);
    }
}

// Neither side survives repeated halving evenly: 101 goes to 51, 26, 13, 7 and 77 to 39, 20, 10,
// 5. Expanding by plain doubling would return a larger image.
TEST(MultiBandBlend, OddSizeKeepsTheInputSize)
{
    const cv::Mat left = randomImage({101, 77}, CV_8UC3, 3);
    const cv::Mat right = randomImage({101, 77}, CV_8UC3, 4);
    const cv::Mat mask = randomImage({101, 77}, CV_8UC1, 5);
    const cv::Mat out = CWxMultiBandBlend(left, right, mask, 4).blend();
    EXPECT_EQ(out.size(), cv::Size(101, 77));
}

TEST(MultiBandBlend, BandMixMatchesNaiveReference)
{
    // 128 * -7 + 127 * 5 = -261, and -261 / 255 is about -1.02. Truncation gives -1 where rounding
    // down would give -2, so these numbers tell the two apart.
    EXPECT_EQ(naiveMix(128, -7, 5), -1); // the reference itself truncates toward zero

    // One pixel written by hand.
    {
        const cv::Mat img(1, 1, CV_8UC3, cv::Scalar::all(0));
        const cv::Mat msk(1, 1, CV_8UC1, cv::Scalar(128));
        // buildPyr is not called here. The images only satisfy the constructor, and the pyramids
        // below are set by hand so that blendLapPyrs sees exactly these values.
        CWxMultiBandBlend b(img, img, msk, 1);
        Access::left(b) = {cv::Mat(1, 1, CV_16SC3, cv::Scalar::all(-7))};
        Access::right(b) = {cv::Mat(1, 1, CV_16SC3, cv::Scalar::all(5))};
        // Two masks for one band: the first weighs the band, the second the top level.
        Access::mask(b) = {msk, msk};
        Access::leftTop(b) = cv::Mat(1, 1, CV_16SC3, cv::Scalar::all(0));
        Access::rightTop(b) = cv::Mat(1, 1, CV_16SC3, cv::Scalar::all(0));
        Access::blendLapPyrs(b);
        EXPECT_EQ(Access::result(b)[0].at<cv::Vec3s>(0, 0), cv::Vec3s(-1, -1, -1));
    }

    // Whole pyramids of random images with a mask holding every weight.
    const cv::Mat left = randomImage({90, 70}, CV_8UC3, 6);
    const cv::Mat right = randomImage({90, 70}, CV_8UC3, 7);
    const cv::Mat mask = randomImage({90, 70}, CV_8UC1, 8);
    CWxMultiBandBlend b(left, right, mask, 3);
    Access::buildPyr(b);
    std::vector<cv::Mat> L, R, M;
    // Deep copies taken before the blend, so the expected values come from the untouched bands
    // even if blending writes into the same buffers.
    for (size_t l = 0; l < 3; ++l) {
        L.push_back(Access::left(b)[l].clone());
        R.push_back(Access::right(b)[l].clone());
        M.push_back(Access::mask(b)[l].clone());
    }
    Access::blendLapPyrs(b);
    const std::vector<cv::Mat> &out = Access::result(b);
    // Only the three mixed bands are counted here; the top level is not one of them.
    ASSERT_EQ(out.size(), 3u);
    for (size_t l = 0; l < out.size(); ++l) {
        for (int y = 0; y < out[l].rows; ++y)
            for (int x = 0; x < out[l].cols; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(out[l].at<cv::Vec3s>(y, x)[c],
                              naiveMix(M[l].at<uchar>(y, x), L[l].at<cv::Vec3s>(y, x)[c],
                                       R[l].at<cv::Vec3s>(y, x)[c]))
                        << "level " << l << " at " << x << "," << y;
    }
}

// Halving rounds up, so 41x31 leaves a rest of (41 + 1) / 2 = 21 by (31 + 1) / 2 = 16. The mask
// has one entry more than the bands, its last matching that rest.
TEST(MultiBandBlend, OneLevelHasOneBandAndAHalfSizeRest)
{
    const cv::Mat left = randomImage({41, 31}, CV_8UC3, 9);
    const cv::Mat mask = randomImage({41, 31}, CV_8UC1, 10);
    CWxMultiBandBlend b(left, left, mask, 1);
    Access::buildPyr(b);
    EXPECT_EQ(Access::left(b).size(), 1u);
    EXPECT_EQ(Access::left(b)[0].size(), cv::Size(41, 31));
    EXPECT_EQ(Access::leftTop(b).size(), cv::Size(21, 16));
    ASSERT_EQ(Access::mask(b).size(), 2u);
    EXPECT_EQ(Access::mask(b)[1].size(), cv::Size(21, 16));
}

// Masks of the shapes the canvas hands over, on the synthetic scene: a straight seam at several
// places (near the edges too, where the blended part meets the image's border), the painted
// corner of a diagonal pan eroded by the overlap width, the ring kept around an unpainted
// frame, and a soft blotch of every weight. The blender blends only the part of the image the
// seam can reach and copies the rest: the result must be the whole-image blend's.
TEST(MultiBandBlend, MatchesTheWholeImageBlendOnTheSyntheticScene)
{
    enum Shape { Vertical, Horizontal, Corner, Ring, Blotch, Plain };
    struct Case {
        int w, h;
        Shape shape;
        int at; // the seam's column or row, the corner's or ring's width
        int levels;
    } cases[] = {
        {1920, 1080, Vertical, 960, 6}, {1920, 1080, Horizontal, 720, 5},
        {1920, 1080, Corner, 200, 6},   {1920, 1080, Ring, 64, 6},
        {1920, 1080, Blotch, 0, 6},     {1920, 1080, Vertical, 1893, 6},
        {1920, 1080, Horizontal, 9, 4}, {641, 479, Vertical, 320, 6},
        {641, 479, Horizontal, 333, 5}, {641, 479, Corner, 97, 4},
        {641, 479, Ring, 16, 3},        {641, 479, Blotch, 0, 5},
        {641, 479, Vertical, 611, 2},   {641, 479, Vertical, 3, 1},
        {641, 479, Plain, 0, 4},        {101, 77, Vertical, 37, 3},
        {101, 77, Corner, 20, 7},       {101, 77, Corner, 20, 40},
        {1920, 1080, Vertical, 128, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " shape " << c.shape << " at "
                                        << c.at << " levels " << c.levels);
        // The scene is 64 pixels larger each way so that both crops fit. They show the same
        // content shifted by 64 columns and rows, so the inputs differ at the seam.
        calvex::test::SyntheticScene scene(c.w + 64, c.h + 64, uint64_t(c.w + c.at));
        const cv::Mat left = scene.cropMat(0, 0, c.w, c.h);
        const cv::Mat right = scene.cropMat(64, 64, c.w, c.h);
        cv::Mat mask = cv::Mat::zeros(c.h, c.w, CV_8UC1);
        switch (c.shape) {
        case Vertical:
            mask.colRange(0, c.at).setTo(255);
            break;
        case Horizontal:
            mask.rowRange(0, c.at).setTo(255);
            break;
        case Corner:
            mask.rowRange(0, c.at).setTo(255);
            mask.colRange(0, c.at).setTo(255);
            // A pixel keeps 255 only if the whole 32x32 window around it is painted, with the area
            // outside the image not counting against it. The window reaches 15 pixels right and
            // down, so a painted width of 200 shrinks to 185.
            cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(32, 32)));
            break;
        case Ring:
            mask.setTo(255);
            // Clearing the inner rectangle leaves a frame c.at / 2 wide on each side, for example
            // 32 pixels when at is 64.
            mask(cv::Rect(c.at / 2, c.at / 2, c.w - c.at, c.h - c.at)).setTo(0);
            break;
        case Blotch:
            cv::circle(mask, cv::Point(c.w / 3, c.h / 2), c.h / 4, cv::Scalar(255), cv::FILLED);
            // The blur turns the hard circle edge into a gradual ramp, so intermediate weights are
            // tested at full resolution too. A zero kernel size lets OpenCV derive it from the
            // sigma of 9.
            cv::GaussianBlur(mask, mask, cv::Size(0, 0), 9.0);
            break;
        case Plain:
            mask.setTo(255);
            break;
        }
        const cv::Mat want = referenceBlend(left, right, mask, c.levels);
        const cv::Mat got = CWxMultiBandBlend(left, right, mask, c.levels).blend();
        ASSERT_EQ(got.type(), CV_16SC3);
        // Type and size are asserted first because cv::norm throws on mismatched images. The
        // comparison below only expects, so one bad case doesn't stop the others.
        ASSERT_EQ(got.size(), want.size());
        EXPECT_LE(cv::norm(got, want, cv::NORM_INF), 1.0);
    }
}

// The blender keeps its pyramid buffers between blends on a thread: a result stays the caller's
// after later blends, and a second blender while the first still holds its pyramids gets
// buffers of its own.
TEST(MultiBandBlend, KeptBuffersNeverChangeAnEarlierBlendersImages)
{
    const cv::Mat left = randomImage({96, 64}, CV_8UC3, 13);
    const cv::Mat right = randomImage({96, 64}, CV_8UC3, 14);
    const cv::Mat mask = randomImage({96, 64}, CV_8UC1, 15);
    // The blender is a temporary, gone at the end of this statement, while its result lives on.
    // The clone is a separate copy to compare with once later blends have run.
    const cv::Mat first = CWxMultiBandBlend(left, right, mask, 3).blend();
    const cv::Mat kept = first.clone();

    // This blender stays alive with its pyramids built while another one runs a full blend of the
    // same size, the situation in which shared buffers would show up as a changed band.
    CWxMultiBandBlend holding(left, right, mask, 3);
    Access::buildPyr(holding);
    const cv::Mat band = Access::left(holding)[0].clone();
    const cv::Mat other = randomImage({96, 64}, CV_8UC3, 16);
    // With equal inputs the mask has no effect: (m * v + (255 - m) * v) / 255 = v for every
    // weight, so the expected picture is the input itself.
    const cv::Mat second = CWxMultiBandBlend(other, other, mask, 3).blend();
    EXPECT_EQ(cv::norm(Access::left(holding)[0], band, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(first, kept, cv::NORM_INF), 0.0);
    cv::Mat otherWide;
    other.convertTo(otherWide, CV_16SC3);
    EXPECT_EQ(cv::norm(second, otherWide, cv::NORM_INF), 0.0) << "two equal inputs blend to it";
}

TEST(MultiBandBlend, BadArgumentsRaiseAssertion)
{
    const cv::Mat a = randomImage({20, 20}, CV_8UC3, 11);
    const cv::Mat other = randomImage({21, 20}, CV_8UC3, 12);
    const cv::Mat mask(20, 20, CV_8UC1, cv::Scalar(100));
    // cv::Mat takes rows before columns, so this mask is one column too narrow, while the cv::Size
    // used for the other image puts width first and makes it one column too wide.
    const cv::Mat badMask(20, 19, CV_8UC1, cv::Scalar(100));
    struct Case {
        const char *name;
        cv::Mat right, mask;
        int levels;
    } cases[] = {{"right size", other, mask, 2}, {"mask size", a, badMask, 2},
                 {"no levels", a, mask, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Construction and blend share one statement, so the test accepts the exception from
            // either. StsAssert is the code CV_Assert raises, which sets a rejected argument apart
            // from another OpenCV error.
            CWxMultiBandBlend(a, c.right, c.mask, c.levels).blend();
            ADD_FAILURE() << "no exception";
        } catch (const cv::Exception &e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert);
        }
    }
}

}  // namespace cwxmultibandblend_test
} // namespace

#include "imagepro/livestitch/cwxmultibandblend.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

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
using Access = CWxMultiBandBlendTestAccess;

namespace
{

cv::Mat randomImage(cv::Size size, int type, uint64_t seed)
{
    cv::Mat m(size, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// The band mix written out per pixel: integer division truncating toward zero.
short naiveMix(int m, int l, int r) { return short((m * l + (255 - m) * r) / 255); }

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
    EXPECT_EQ(naiveMix(128, -7, 5), -1); // the reference itself truncates toward zero

    // One pixel written by hand.
    {
        const cv::Mat img(1, 1, CV_8UC3, cv::Scalar::all(0));
        const cv::Mat msk(1, 1, CV_8UC1, cv::Scalar(128));
        CWxMultiBandBlend b(img, img, msk, 1);
        Access::left(b) = {cv::Mat(1, 1, CV_16SC3, cv::Scalar::all(-7))};
        Access::right(b) = {cv::Mat(1, 1, CV_16SC3, cv::Scalar::all(5))};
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
    for (size_t l = 0; l < 3; ++l) {
        L.push_back(Access::left(b)[l].clone());
        R.push_back(Access::right(b)[l].clone());
        M.push_back(Access::mask(b)[l].clone());
    }
    Access::blendLapPyrs(b);
    const std::vector<cv::Mat> &out = Access::result(b);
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

TEST(MultiBandBlend, BadArgumentsRaiseAssertion)
{
    const cv::Mat a = randomImage({20, 20}, CV_8UC3, 11);
    const cv::Mat other = randomImage({21, 20}, CV_8UC3, 12);
    const cv::Mat mask(20, 20, CV_8UC1, cv::Scalar(100));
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
            CWxMultiBandBlend(a, c.right, c.mask, c.levels).blend();
            ADD_FAILURE() << "no exception";
        } catch (const cv::Exception &e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert);
        }
    }
}

} // namespace

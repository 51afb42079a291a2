// Pyramid focus fuser: the pyramid transform and its inverse, the coefficient rule of method 0,
// the weights of method 1, clamping, and how channel threads end (joined, errors carried back).

#include "imagepro/liveedf/pyrfuser.h"

#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

struct CPyrFuserTestAccess {
    static std::vector<cv::Mat> &composite(CPyrFuser &f, int c) { return f.composite_[c]; }
    static std::vector<std::thread> &workers(CPyrFuser &f) { return f.workers_; }
    static void weightOf(const cv::Mat &lum, const cv::Mat &mag, cv::Mat &w)
    {
        cv::Mat scratch;
        CPyrFuser::weightOf(lum, mag, w, scratch);
    }
};

namespace
{
namespace pyrfuser_test
{

using Access = CPyrFuserTestAccess;

cv::Mat randomImage(int w, int h, uint64_t seed)
{
    cv::Mat m(h, w, CV_8UC3);
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

int maxAbsDiff(const cv::Mat &a, const cv::Mat &b)
{
    return int(cv::norm(a, b, cv::NORM_INF));
}

std::vector<cv::Mat> cloneAll(const std::vector<cv::Mat> &v)
{
    std::vector<cv::Mat> out;
    for (const cv::Mat &m : v)
        out.push_back(m.clone());
    return out;
}

bool bitIdentical(const cv::Mat &a, const cv::Mat &b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0)
            return false;
    return true;
}

TEST(CPyrFuser, BuildPyrMakesEightFloatLevels)
{
    CPyrFuser fuser(0);
    std::vector<cv::Mat> pyr;
    cv::Mat channel(67, 45, CV_8UC1);
    cv::RNG(3).fill(channel, cv::RNG::UNIFORM, 0, 256);
    fuser.buildPyr(channel, pyr);
    ASSERT_EQ(8u, pyr.size());
    cv::Size expected = channel.size();
    for (const cv::Mat &level : pyr) {
        EXPECT_EQ(CV_32FC1, level.type());
        EXPECT_EQ(expected, level.size());
        expected = cv::Size((expected.width + 1) / 2, (expected.height + 1) / 2);
    }
    // The low-pass rest keeps the mean brightness (0..1), the band-pass levels hover around 0.
    EXPECT_NEAR(cv::mean(channel)[0] / 255, cv::mean(pyr[7])[0], 0.05);
    EXPECT_NEAR(0.0, cv::mean(pyr[0])[0], 0.01);
}

TEST(CPyrFuser, CopyOfFirstFrameComesBackWithinOne)
{
    for (int method : {0, 1}) {
        for (cv::Size size : {cv::Size(64, 64), cv::Size(67, 45), cv::Size(320, 240)}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " " << size);
            const cv::Mat frame = randomImage(size.width, size.height, 7);
            CPyrFuser fuser(method);
            fuser.init(frame);
            cv::Mat out;
            fuser.doFuse(frame.clone(), out);
            ASSERT_EQ(CV_8UC3, out.type());
            EXPECT_LE(maxAbsDiff(frame, out), 1);
        }
    }
}

// Method 0 keeps, per coefficient, the frame's where its magnitude is strictly larger. The
// checkerboard pair has exact ties of opposite sign on the fine levels (0/1 images have dyadic
// coefficients), where a >= rule would flip the composite.
TEST(CPyrFuser, MethodZeroTakesStrictlyLargerMagnitudes)
{
    cv::Mat checker(64, 64, CV_8UC3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            checker.at<cv::Vec3b>(y, x) =
                ((x / 3 + y / 5) % 2) ? cv::Vec3b(255, 255, 255) : cv::Vec3b(0, 0, 0);
    const cv::Mat inverse = cv::Scalar::all(255) - checker;
    const cv::Mat a = randomImage(64, 64, 11);
    const cv::Mat b = randomImage(64, 64, 12);
    struct Case {
        const char *name;
        cv::Mat composite;
        cv::Mat frame;
    };
    for (const Case &c : {Case{"random pair", a, b}, Case{"identical", a, a.clone()},
                          Case{"opposite ties", checker, inverse}}) {
        SCOPED_TRACE(c.name);
        CPyrFuser fuser(0);
        fuser.init(c.composite);
        std::vector<cv::Mat> before[3], framePyr[3];
        std::vector<cv::Mat> channels;
        cv::split(c.frame, channels);
        for (int ch = 0; ch < 3; ++ch) {
            before[ch] = cloneAll(Access::composite(fuser, ch));
            fuser.buildPyr(channels[ch], framePyr[ch]);
        }
        cv::Mat out;
        fuser.doFuse(c.frame, out);
        int ties = 0;
        for (int ch = 0; ch < 3; ++ch)
            for (int k = 0; k < 8; ++k) {
                const cv::Mat &after = Access::composite(fuser, ch)[k];
                const cv::Mat &old = before[ch][k];
                const cv::Mat &f = framePyr[ch][k];
                cv::Mat expected = old.clone();
                for (int i = 0; i < int(old.total()); ++i) {
                    const float fv = f.at<float>(i), cv = old.at<float>(i);
                    if (std::fabs(fv) > std::fabs(cv))
                        expected.at<float>(i) = fv;
                    if (std::fabs(fv) == std::fabs(cv) && fv != cv)
                        ++ties;
                }
                ASSERT_TRUE(bitIdentical(expected, after)) << "channel " << ch << " level " << k;
            }
        if (std::string(c.name) == "opposite ties") {
            EXPECT_GT(ties, 100);
        }
    }
}

TEST(CPyrFuser, MethodOneWeights)
{
    struct Case {
        float luminance;
        float magnitude;
        float weight;
    };
    for (const Case c :
         {Case{3, 1, 0.75f}, Case{-3, 1, 0.75f}, Case{0, 0, 0}, Case{0, 5, 0}, Case{2, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.luminance << " " << c.magnitude);
        cv::Mat w;
        Access::weightOf(cv::Mat(1, 1, CV_32F, cv::Scalar(c.luminance)),
                         cv::Mat(1, 1, CV_32F, cv::Scalar(c.magnitude)), w);
        EXPECT_FLOAT_EQ(c.weight, w.at<float>(0));
    }
}

// A flat frame on a flat composite: every band-pass coefficient of both is exactly 0, so the
// weight is 0 / (0 + 0 + tiny) = 0 and the composite coefficient stays 0 (0 / 0 would poison
// it with NaN). The low-pass rest takes the frame.
TEST(CPyrFuser, MethodOneFlatOnFlatKeepsZeroBands)
{
    CPyrFuser fuser(1);
    fuser.init(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(0)));
    cv::Mat out;
    fuser.doFuse(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(255)), out);
    for (int ch = 0; ch < 3; ++ch)
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(0, cv::countNonZero(Access::composite(fuser, ch)[k]))
                << "channel " << ch << " level " << k;
    EXPECT_EQ(0, maxAbsDiff(out, cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(255))));
}

TEST(CPyrFuser, ReconstructionIsClamped)
{
    struct Case {
        float rest;
        int pixel;
    };
    for (const Case c : {Case{1.5f, 255}, Case{-0.5f, 0}, Case{0.5f, 128}}) {
        SCOPED_TRACE(c.rest);
        CPyrFuser fuser(0);
        std::vector<cv::Mat> pyr;
        fuser.buildPyr(cv::Mat(40, 40, CV_8UC1, cv::Scalar(0)), pyr);
        pyr[7].setTo(c.rest);
        cv::Mat out;
        fuser.fusePyr(pyr, out);
        double mn = 0, mx = 0;
        cv::minMaxIdx(out, &mn, &mx);
        EXPECT_EQ(c.pixel, int(mn));
        EXPECT_EQ(c.pixel, int(mx));
    }
}

TEST(CPyrFuser, ChannelThreadsAreJoinedAndErrorsReachTheCaller)
{
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        CPyrFuser fuser(method);
        cv::Mat out;
        EXPECT_THROW(fuser.doFuse(randomImage(64, 64, 1), out), cv::Exception); // before init
        fuser.init(randomImage(64, 64, 1));
        fuser.doFuse(randomImage(64, 64, 2), out);
        ASSERT_EQ(3u, Access::workers(fuser).size());
        for (const std::thread &t : Access::workers(fuser))
            EXPECT_FALSE(t.joinable());

        // Another frame size throws on this thread, before any channel thread starts.
        EXPECT_THROW(fuser.doFuse(randomImage(80, 64, 3), out), cv::Exception);
        EXPECT_THROW(fuser.doFuse(cv::Mat(64, 64, CV_8UC1, cv::Scalar(0)), out), cv::Exception);

        // A composite level of the wrong size makes channel 1's thread throw: the exception
        // comes back here instead of ending the program, and all three threads are joined.
        Access::composite(fuser, 1)[2] = cv::Mat(3, 3, CV_32F, cv::Scalar(0));
        EXPECT_THROW(fuser.doFuse(randomImage(64, 64, 4), out), cv::Exception);
        ASSERT_EQ(3u, Access::workers(fuser).size());
        for (const std::thread &t : Access::workers(fuser))
            EXPECT_FALSE(t.joinable());
    }
}

TEST(CPyrFuser, UnknownMethodLeavesOutputUntouched)
{
    CPyrFuser fuser(5);
    fuser.init(randomImage(32, 32, 1));
    cv::Mat out(2, 2, CV_8UC1, cv::Scalar(9));
    fuser.doFuse(randomImage(32, 32, 2), out);
    EXPECT_EQ(cv::Size(2, 2), out.size());
    EXPECT_EQ(9, out.at<uint8_t>(0));
}

}  // namespace pyrfuser_test
} // namespace

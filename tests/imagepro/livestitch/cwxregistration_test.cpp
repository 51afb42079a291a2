/*
 * Registers pairs of frames with known displacements and checks the offset, grade and position
 * that come back. The whole-frame tests crop or generate a reference R and a current frame G,
 * convert them to float grey, set seed, sharpness and positions, and then call doRegister. The
 * other tests go through the access struct to single steps: corner threshold, feature consensus,
 * template matching, centroid and grading. Grades run from 1 to 4 in these tables, and grades 3
 * and 4 leave the frame unregistered. Seeds are set wherever an exact result is compared, so a run
 * can be repeated.
 */
#include "imagepro/livestitch/cwxregistration.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/support/imagepro/colour_bars.h"
#include "tests/support/imagepro/synthetic_scene.h"

// Holds a reference and owns nothing, so the registration must outlive it. The accessors that
// return a reference let a test preset the state that grade reads and inspect it afterwards.
struct CWxRegistrationTestAccess {
    CWxRegistration &r;
    int grade(double c1, double c2, double dx = 0, double dy = 0)
    {
        return r.grade(c1, c2, dx, dy);
    }
    bool &registered() { return r.registered_; }
    cv::Point templateOrigin() { return r.templateOrigin_; }
    bool &unique() { return r.unique_; }
    int &goodCount() { return r.goodCount_; }
    int &poorCount() { return r.poorCount_; }
    int calThreshold(const cv::Mat &m) { return r.calThreshold(m); }
    cv::Point2f featureAlign(const cv::Mat &a, const cv::Mat &b) { return r.featureAlign(a, b); }
    cv::Point2f alignMatched(const std::vector<cv::Point2f> &a, const std::vector<cv::Point2f> &b)
    {
        return r.alignMatched(a, b, 0.0);
    }
    cv::Point2f chGoodPoint(const std::vector<cv::Point2f> &a, const std::vector<cv::Point2f> &b,
                            int chain)
    {
        return r.chGoodPoint(a, b, a, b, chain, 0.0);
    }
    // The two origins are members, not arguments, so they have to be stored before the match runs.
    // The local dx and dy are dropped; the caller gets the pair of scores and the unique flag.
    std::pair<double, double> templateMatch(const cv::Mat &G, const cv::Mat &R, cv::Point tpl,
                                            cv::Point search, bool &unique)
    {
        r.templateOrigin_ = tpl;
        r.searchOrigin_ = search;
        double dx = 0, dy = 0;
        return r.templateMatch(G, R, dx, dy, unique);
    }
    // Uses a fixed 5 x 5 window around the peak and drops the value written to v, so callers see
    // the position alone.
    cv::Point2d weightedCentroid(cv::Mat &scores, cv::Point peak)
    {
        double v = 0;
        return r.weightedCentroid(scores, peak, cv::Size(5, 5), v);
    }
};

namespace
{
namespace cwxregistration_test
{
using Access = CWxRegistrationTestAccess;

using calvex::test::SyntheticScene;

// Counts the events with code 7 and ignores other codes. The user pointer given to the
// registration must point to a LostEvents that is still alive, because the callback casts it
// unchecked.
struct LostEvents {
    int lost = 0;
    static void callback(void *user, eImageproStitchEvent e)
    {
        if (int(e) == 7)
            ++static_cast<LostEvents *>(user)->lost;
    }
};

// The conversion has no scale factor, so grey levels stay in 0 to 255 and are not normalised to 1.
cv::Mat grayFloat(const cv::Mat &rgb)
{
    cv::Mat g, f;
    cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
    g.convertTo(f, CV_32F);
    return f;
}

// Built on the first call and then shared by the tests. Crops have to stay inside 2400 x 1800; the
// furthest one here starts at x = 900 + 260 and ends at 1800.
SyntheticScene &scene()
{
    static SyntheticScene s(2400, 1800, 77);
    return s;
}

TEST(FrameRegistration, MarginAndTemplateSizes)
{
    // The template side is derived from the margin z, not from the frame: margins 190 and 120 both
    // give 300, while 80 gives 200.
    struct Case {
        int w, h, z, t;
    } cases[] = {{1920, 1080, 190, 300}, {640, 480, 120, 300}, {320, 240, 80, 200}};
    for (const Case &c : cases) {
        EXPECT_EQ(CWxRegistration::marginFor(c.w, c.h), c.z);
        EXPECT_EQ(CWxRegistration::templateFor(c.z), c.t);
    }
}

// The content at (x, y) of G lies at (x + dx, y + dy) of R: G is cropped dx, dy further on.
TEST(FrameRegistration, OffsetTable)
{
    struct Case {
        int w, h, dx, dy;
    } cases[] = {{640, 480, 0, 0},     {640, 480, 37, 0},   {640, 480, -25, 13},
                 {640, 480, 150, -90}, {640, 480, 192, 96}, {320, 240, 20, 10},
                 {320, 240, -30, 15}};
    // The base lies far enough inside the scene that negative shifts still crop real content, for
    // example y = 700 - 90 = 610.
    const int x0 = 900, y0 = 700;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.dx << "," << c.dy);
        CWxRegistration reg(c.w, c.h, nullptr, nullptr);
        reg.setSeed(1);
        // Sharpness takes part in grading: the grading table expects 4 for a registered frame at
        // 0.07 even with a score of 0.99, so a sharp value is needed to reach grade 1.
        reg.setCurrentSharpness(0.5);
        // A reference away from the origin separates the offset from the position: for dx = 37 the
        // offset is 37 but the current position must be 137.
        reg.setReferencePosition({100, 50});
        const cv::Mat R = grayFloat(scene().cropMat(x0, y0, c.w, c.h));
        // With dx = 37, pixel (0, 0) of G shows scene column 937, which is column 37 of R, so the
        // expected offset has the sign of the crop shift.
        const cv::Mat G = grayFloat(scene().cropMat(x0 + c.dx, y0 + c.dy, c.w, c.h));
        double dx = 0, dy = 0;
        EXPECT_EQ(reg.doRegister(G, R, dx, dy), 1);
        EXPECT_NEAR(dx, c.dx, 1.0);
        EXPECT_NEAR(dy, c.dy, 1.0);
        EXPECT_NEAR(reg.currentPosition().x, 100 + c.dx, 1.0);
        EXPECT_NEAR(reg.currentPosition().y, 50 + c.dy, 1.0);
    }
}

// Colour bars repeat and have no structure from top to bottom: several coarse trials and
// several template peaks score alike. The registration keeps the one nearest where the frame
// lay last, so bars standing still are not placed two bars away and moving bars are placed
// where they moved (G shows the bars moved s pixels right: its content lies s pixels left in
// R), on the row the frame was on.
TEST(FrameRegistration, ColourBarsTakeTheMatchNearestTheLastPlace)
{
    struct Case {
        int s;
        cv::Point2d last; // where the frame lay last, from the reference
        // In each row want.x is -s and want.y is last.y. The bars give no vertical information, so
        // the row {0, 6} can come back only from the last place.
        cv::Point2d want;
    } cases[] = {{0, {0, 0}, {0, 0}},      {8, {0, 0}, {-8, 0}},     {-16, {0, 0}, {16, 0}},
                 {24, {-16, 0}, {-24, 0}}, {88, {-80, 0}, {-88, 0}}, {0, {0, 6}, {0, 6}},
                 {-8, {0, -3}, {8, -3}}};
    const cv::Mat R = grayFloat(calvex::test::colourBarsFrame(640, 480, 0));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "s " << c.s << " last " << c.last);
        CWxRegistration reg(640, 480, nullptr, nullptr);
        reg.setSeed(1);
        reg.setCurrentSharpness(0.5);
        reg.setReferencePosition({100, 50});
        // The last place is stored as an absolute position: {-80, 0} becomes (20, 50). With s = 88
        // the right answer, -88, is then 8 pixels from it, while matches at other bars lie further
        // off.
        reg.setCurrentPosition(cv::Point2d(100, 50) + c.last);
        const cv::Mat G = grayFloat(calvex::test::colourBarsFrame(640, 480, c.s));
        double dx = 0, dy = 0;
        EXPECT_EQ(reg.doRegister(G, R, dx, dy), 1);
        EXPECT_NEAR(dx, c.want.x, 0.5);
        EXPECT_NEAR(dy, c.want.y, 0.5);
    }
}

// Content that does not repeat has one best match: where the frame lay last changes nothing,
// to the last bit.
TEST(FrameRegistration, OrdinaryContentIgnoresTheLastPlace)
{
    const cv::Point shifts[] = {{0, 0},     {37, 0},   {-25, 13},  {150, -90},
                                {-200, 60}, {5, -130}, {260, 170}, {-90, -200}};
    const cv::Point2d lasts[] = {{37, -20}, {-150, 90}, {300, 200}, {-8, 3}};
    const int x0 = 900, y0 = 700;
    for (const cv::Point &sh : shifts) {
        SCOPED_TRACE(testing::Message() << "shift " << sh);
        const cv::Mat R = grayFloat(scene().cropMat(x0, y0, 640, 480));
        const cv::Mat G = grayFloat(scene().cropMat(x0 + sh.x, y0 + sh.y, 640, 480));
        // Builds a new registration with the same seed for each call, so no state carries over and
        // the last place is the one input that differs.
        const auto registerFrom = [&](cv::Point2d last, double &dx, double &dy) {
            CWxRegistration reg(640, 480, nullptr, nullptr);
            reg.setSeed(3);
            reg.setCurrentSharpness(0.5);
            reg.setReferencePosition({100, 50});
            reg.setCurrentPosition(cv::Point2d(100, 50) + last);
            return reg.doRegister(G, R, dx, dy);
        };
        double dx0 = 0, dy0 = 0;
        const int grade = registerFrom({0, 0}, dx0, dy0);
        for (const cv::Point2d &last : lasts) {
            double dx = 0, dy = 0;
            EXPECT_EQ(grade, registerFrom(last, dx, dy)) << last;
            // Exact comparison of doubles is intended: a tolerance would hide a small pull towards
            // the last place.
            EXPECT_EQ(dx0, dx) << last;
            EXPECT_EQ(dy0, dy) << last;
        }
    }
}

// Far to the right the template sits at the left edge and the reference window, pushed past
// the right edge, moves inward: its displacement is accounted for.
TEST(FrameRegistration, ReferenceWindowPastTheRightEdge)
{
    CWxRegistration reg(640, 480, nullptr, nullptr);
    reg.setSeed(2);
    reg.setCurrentSharpness(0.5);
    const cv::Mat R = grayFloat(scene().cropMat(600, 600, 640, 480));
    // The template side is 300 for this frame size, so even a template at x = 0 is predicted to
    // end at 360 + 300 = 660, beyond the 640 columns of R. The two crops share 280 columns.
    const cv::Mat G = grayFloat(scene().cropMat(600 + 360, 600, 640, 480));
    double dx = 0, dy = 0;
    // The grade is not checked here; the test is about the offset.
    reg.doRegister(G, R, dx, dy);
    // The predicted window (template origin + coarse offset) passes the right edge.
    EXPECT_GT(Access{reg}.templateOrigin().x + 360 + reg.templateSize(), 640);
    EXPECT_NEAR(dx, 360, 1.0);
    EXPECT_NEAR(dy, 0, 1.0);
}

TEST(FrameRegistration, FlatImageHasNoCorners)
{
    CWxRegistration reg(640, 480, nullptr, nullptr);
    Access a{reg};
    const cv::Mat flat(300, 300, CV_8UC1, cv::Scalar(90));
    // With no gradient anywhere the threshold ends at its lower limit, 3, the same limit the
    // textured window is held to below.
    EXPECT_EQ(a.calThreshold(flat), 3);
    cv::Mat flatF;
    flat.convertTo(flatF, CV_32F);
    const cv::Point2f f = a.featureAlign(flatF, flatF);
    // Failure is signalled through the returned point itself: an x of 2^32 or more, which no
    // offset within a frame can reach. Callers must test for it before using the point.
    EXPECT_GE(f.x, 4294967296.0f) << "the feature step fails and template matching decides";
    // A textured window gets a real threshold within the limits.
    cv::Mat tex;
    cv::cvtColor(scene().cropMat(0, 0, 300, 300), tex, cv::COLOR_RGB2GRAY);
    const int t = a.calThreshold(tex);
    EXPECT_GE(t, 3);
    EXPECT_LE(t, 30);
}

// Coordinates are whole numbers from 0 to 299, since the upper bound of uniform is exclusive.
// Points can repeat, and the same seed gives the same list.
std::vector<cv::Point2f> randomPoints(int n, uint64_t seed)
{
    cv::RNG rng(seed);
    std::vector<cv::Point2f> p;
    for (int i = 0; i < n; ++i)
        p.emplace_back(float(rng.uniform(0, 300)), float(rng.uniform(0, 300)));
    return p;
}

TEST(FrameRegistration, MatchCountsAndConsensus)
{
    CWxRegistration reg(640, 480, nullptr, nullptr);
    reg.setSeed(3);
    Access a{reg};
    // 20 and 21 sit on both sides of the minimum: 20 matches are refused and 21 are accepted.
    for (int n : {20, 21, 100, 300}) {
        SCOPED_TRACE(n);
        const auto A = randomPoints(n, uint64_t(n));
        std::vector<cv::Point2f> B;
        for (const auto &p : A)
            B.push_back(p + cv::Point2f(5, -3));
        const cv::Point2f f = a.alignMatched(A, B);
        if (n == 20) {
            EXPECT_GE(f.x, 4294967296.0f) << "20 matches are too few";
        } else {
            // Exact equality holds because all pairs differ by the same whole-number offset, which
            // float represents without rounding.
            EXPECT_EQ(f, cv::Point2f(5, -3));
        }
    }
}

TEST(FrameRegistration, ConsensusRepeatsForAGivenSeed)
{
    auto A = randomPoints(60, 9);
    std::vector<cv::Point2f> B;
    cv::RNG rng(10);
    // Only x gets noise, with a standard deviation of 0.3, so different choices of pairs give
    // slightly different offsets and an equal result shows that the draws were repeated.
    for (const auto &p : A)
        B.push_back(p + cv::Point2f(7.0f + float(rng.gaussian(0.3)), 2.0f));
    CWxRegistration one(640, 480, nullptr, nullptr), two(640, 480, nullptr, nullptr);
    Access a{one}, b{two};
    for (unsigned seed : {1u, 42u, 1234u}) {
        // Both objects are seeded again before each pair of calls, so neither depends on draws
        // made in an earlier round.
        one.setSeed(seed);
        two.setSeed(seed);
        const cv::Point2f p = a.chGoodPoint(A, B, 20);
        EXPECT_EQ(p, b.chGoodPoint(A, B, 20));
        EXPECT_NEAR(p.x, 7.0, 0.5);
    }
}

TEST(FrameRegistration, TwoEqualPeaksClearUnique)
{
    cv::RNG rng(11);
    const int Z = 120; // 640 x 480
    cv::Mat G(480, 640, CV_32F), R(480, 640, CV_32F);
    // Random noise resembles itself nowhere else, so the pasted copies are the only strong matches
    // in R.
    rng.fill(G, cv::RNG::UNIFORM, 0, 255);
    const cv::Point tpl(200, 150), search(100, 100);
    struct Case {
        std::vector<cv::Point> copies; // in the search window
        // The copies do not overlap: with the search origin at (100, 100) the first covers columns
        // 100 to 219 and the second starts at column 220.
        bool unique;
    } cases[] = {{{{0, 0}, {120, 100}}, false}, {{{0, 0}}, true}};
    for (const Case &c : cases) {
        // Refilling R wipes the copies pasted for the previous case.
        rng.fill(R, cv::RNG::UNIFORM, 0, 255);
        for (const cv::Point &p : c.copies) {
            cv::Mat noise(Z, Z, CV_32F);
            // Uniform noise over 0 to 255 has a standard deviation of about 73.6. Added noise of
            // 25 lowers the correlation to about 73.6 / sqrt(73.6² + 25²) = 0.95, which the bounds
            // 0.85 and 0.96 enclose. Changing the 25 means changing those bounds.
            rng.fill(noise, cv::RNG::NORMAL, 0, 25);
            cv::Mat copy = G(cv::Rect(tpl, cv::Size(Z, Z))) + noise;
            // Size and type match the target rectangle, so copyTo writes through into R; a
            // mismatch would allocate a separate matrix and leave R unchanged.
            copy.copyTo(R(cv::Rect(search + p, cv::Size(Z, Z))));
        }
        CWxRegistration reg(640, 480, nullptr, nullptr);
        Access a{reg};
        // Starts as true, so in the two-copy case the call itself has to clear it.
        bool unique = true;
        const auto scores = a.templateMatch(G, R, tpl, search, unique);
        EXPECT_LT(scores.first, 0.96);
        EXPECT_GT(scores.first, 0.85);
        EXPECT_EQ(unique, c.unique) << c.copies.size() << " copies";
    }
}

TEST(FrameRegistration, WeightedCentroidNeedsFloatScores)
{
    CWxRegistration reg(640, 480, nullptr, nullptr);
    Access a{reg};
    cv::Mat scores = cv::Mat::zeros(9, 9, CV_32F);
    scores.at<float>(4, 4) = 1;
    // at takes row then column, so this is x = 5, y = 4. Two equal weights at x = 4 and x = 5
    // average to 4.5.
    scores.at<float>(4, 5) = 1;
    const cv::Point2d p = a.weightedCentroid(scores, {4, 4});
    EXPECT_NEAR(p.x, 4.5, 1e-9);
    EXPECT_NEAR(p.y, 4.0, 1e-9);
    cv::Mat wrong = cv::Mat::zeros(9, 9, CV_64F);
    // Caught by hand because the error code is checked as well as the exception type.
    try {
        a.weightedCentroid(wrong, {4, 4});
        ADD_FAILURE() << "no exception";
    } catch (const cv::Exception &e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
    }
}

TEST(FrameRegistration, GradingTable)
{
    struct Case {
        const char *name;
        bool registered, unique;
        // Counts before the call, which then adds the current frame: good = 10 makes the eleventh
        // and earns grade 1, good = 9 makes the tenth and stays at 2. Likewise poor = 9 reaches
        // ten and gives grade 3.
        int good, poor;
        // The d in the row names is c1 - c2: 0.7 - 0.04 = 0.66, and 0.95 - 0.35 = 0.6. An
        // unregistered frame is accepted at 0.6 and refused at 0.5, even though the accepted row
        // has sharpness 0.0.
        double sharpness, c1, c2, dx;
        int grade;
        bool accepted;
    } cases[] = {
        {"d 0.66, c1 0.7", true, true, 0, 0, 0.08, 0.7, 0.04, 0, 2, true},
        {"c1 0.91 unique", true, true, 0, 0, 0.081, 0.91, 0.5, 0, 1, true},
        {"c1 0.91 ambiguous", true, false, 0, 0, 0.081, 0.91, 0.5, 0, 2, true},
        {"not sharp", true, true, 0, 0, 0.07, 0.99, 0.0, 0, 4, false},
        {"unregistered d 0.6 c1 0.95", false, true, 0, 0, 0.0, 0.95, 0.35, 0, 2, true},
        {"unregistered d 0.5", false, true, 0, 0, 0.5, 0.95, 0.45, 0, 4, false},
        {"good count 11", true, false, 10, 0, 0.5, 0.7, 0.0, 0, 1, true},
        {"good count 10", true, false, 9, 0, 0.5, 0.7, 0.0, 0, 2, true},
        {"jump c1 0.4", true, true, 0, 0, 0.5, 0.4, 0.3, 400, 3, false},
        {"jump c1 0.3", true, true, 0, 0, 0.5, 0.3, 0.3, 400, 4, false},
        {"tenth poor", true, true, 0, 9, 0.5, 0.2, 0.1, 0, 3, false},
        {"ninth poor", true, true, 0, 8, 0.5, 0.2, 0.1, 0, 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the registration so that it is destroyed after it, as the registration
        // keeps a pointer to it.
        LostEvents events;
        CWxRegistration reg(640, 480, &LostEvents::callback, &events);
        Access a{reg};
        reg.setState(1);
        reg.setCurrentSharpness(c.sharpness);
        a.registered() = c.registered;
        a.unique() = c.unique;
        a.goodCount() = c.good;
        a.poorCount() = c.poor;
        EXPECT_EQ(a.grade(c.c1, c.c2, c.dx, 0), c.grade);
        EXPECT_EQ(a.registered(), c.accepted);
        EXPECT_EQ(events.lost, c.grade == 3 ? 1 : 0);
        // Grade 1 starts both counts again: the row that begins with good = 10 ends at zero.
        if (c.grade == 1) {
            EXPECT_EQ(a.goodCount() + a.poorCount(), 0);
        }
    }
}

TEST(FrameRegistration, LostIsReportedOnce)
{
    LostEvents events;
    CWxRegistration reg(640, 480, &LostEvents::callback, &events);
    Access a{reg};
    reg.setState(1);
    reg.setCurrentSharpness(0.5);
    // A jump along x with c1 = 0.4 loses the track, moves the state from 1 to 2 and sends the
    // event.
    EXPECT_EQ(a.grade(0.4, 0.3, 500, 0), 3);
    // A second jump, now negative and along y, is still graded 3, but the track is already lost,
    // so no further event is sent.
    EXPECT_EQ(a.grade(0.4, 0.3, 0, -300), 3);
    EXPECT_EQ(reg.state(), 2);
    EXPECT_EQ(events.lost, 1);
}

}  // namespace cwxregistration_test
} // namespace

#include "imagepro/livestitch/cwxblend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/support/imagepro/synthetic_scene.h"

struct CWxBlendTestAccess {
    static void stopThread(CWxBlend &b) { b.stopBlendThread(); }
    static std::deque<CWxBlend::BlendFrame> &queue(CWxBlend &b) { return b.queue_; }
    static std::atomic<bool> &forceNext(CWxBlend &b) { return b.forceNext_; }
    static std::atomic<bool> &growing(CWxBlend &b) { return b.growing_; }
    // The blend thread builds the canvas: these wait until it has.
    static void built(CWxBlend &b)
    {
        std::unique_lock<std::mutex> lock(b.mutex_);
        b.grown_.wait(lock, [&] { return b.canvasState_ != CWxBlend::kCanvasBuilding; });
    }
    static cv::Mat &canvas(CWxBlend &b)
    {
        built(b);
        return b.canvas_;
    }
    static cv::Mat &mask(CWxBlend &b)
    {
        built(b);
        return b.mask_;
    }
    static cv::Mat &storage(CWxBlend &b)
    {
        built(b);
        return b.storage_;
    }
    static cv::Point shift(CWxBlend &b) { return {b.shiftX_, b.shiftY_}; }
    static bool building(CWxBlend &b) { return b.canvasState_ == CWxBlend::kCanvasBuilding; }
    static void setGrowthHook(CWxBlend &b, std::function<void()> hook)
    {
        b.growthHook_ = std::move(hook);
    }
    static cv::Point lastPushed(CWxBlend &b) { return {b.lastPushedX_, b.lastPushedY_}; }
    static bool blend(CWxBlend &b, const cv::Mat &f, int x, int y)
    {
        return b.blend(f, x, y, b.shiftX_, b.shiftY_);
    }
    static bool reCheck(CWxBlend &b, const cv::Mat &region, const cv::Mat &image,
                        const cv::Mat &mask, int &x, int &y, bool &moved)
    {
        return b.reCheck(region, image, mask, x, y, moved);
    }
    static int diffBrightness(CWxBlend &b, const cv::Mat &region, const cv::Mat &frame,
                              const cv::Mat &mask)
    {
        return b.diffBrightness(region, frame, mask);
    }
};

namespace
{
namespace cwxblend_test
{
using Access = CWxBlendTestAccess;

using calvex::test::SyntheticScene;

struct Events {
    std::atomic<int> blended{0};
    std::atomic<int> noMem{0};
    static void callback(void *user, eImageproStitchEvent e)
    {
        auto *self = static_cast<Events *>(user);
        if (int(e) == 0)
            ++self->blended;
        if (int(e) == 2)
            ++self->noMem;
    }
};

// Polls a condition for at most ten seconds.
template <typename F> bool waitFor(F done)
{
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

struct BudgetGuard {
    ~BudgetGuard() { CWxBlend::setMemoryBudget(0); }
};

std::unique_ptr<CWxBlend> makeCanvas(int w, int h, int cw, int ch, int background = 1,
                                     Events *events = nullptr,
                                     eImageproFormat format = IMAGEPRO_FORMAT_RGB24)
{
    return std::make_unique<CWxBlend>(format, w, h, cw, ch, cv::Point(cw / 2, ch / 2),
                                      background, events ? &Events::callback : nullptr, events);
}

TEST(StitchCanvas, PyramidLimitAndMemory)
{
    struct Case {
        int w, h, limit;
    } cases[] = {{1920, 1080, 6}, {640, 480, 4}, {320, 240, 3}};
    for (const Case &c : cases) {
        auto canvas = makeCanvas(c.w, c.h, 16, 16);
        EXPECT_EQ(canvas->pyramidLimit(), c.limit) << c.w << "x" << c.h;
    }
    EXPECT_EQ(CWxBlend::canvasBytes(IMAGEPRO_FORMAT_RGB24, 8 * 1920, 8 * 1080), 530841600u);
}

TEST(StitchCanvas, Backgrounds)
{
    auto board = makeCanvas(64, 48, 300, 300, 0);
    const cv::Mat &c = Access::canvas(*board);
    for (int y : {172, 230, 299}) {
        for (int x : {0, 64, 127})
            EXPECT_EQ(c.at<cv::Vec3b>(y, x), cv::Vec3b(204, 204, 204)) << x << "," << y;
        for (int x : {128, 200, 255})
            EXPECT_EQ(c.at<cv::Vec3b>(y, x), cv::Vec3b(255, 255, 255)) << x << "," << y;
        EXPECT_EQ(c.at<cv::Vec3b>(y, 256), cv::Vec3b(204, 204, 204));
    }
    // The band above alternates.
    EXPECT_EQ(c.at<cv::Vec3b>(171, 0), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(c.at<cv::Vec3b>(171, 128), cv::Vec3b(204, 204, 204));

    struct Case {
        int background;
        uchar value;
    } cases[] = {{1, 255}, {2, 0}, {7, 255}};
    for (const Case &k : cases) {
        // 301 columns of three bytes leave one byte of row padding.
        auto canvas = makeCanvas(64, 48, 301, 20, k.background);
        const cv::Mat &s = Access::storage(*canvas);
        ASSERT_EQ(s.cols, 904);
        for (int y = 0; y < s.rows; ++y) {
            EXPECT_EQ(cv::countNonZero(s.row(y).colRange(0, 903) != k.value), 0);
            EXPECT_EQ(s.at<uchar>(y, 903), 0) << "padding";
        }
    }
}

TEST(StitchCanvas, FourChannelCanvasForOtherFormats)
{
    for (auto f : {IMAGEPRO_FORMAT_RGB48, IMAGEPRO_FORMAT_RGBA32, IMAGEPRO_FORMAT_RGBA64}) {
        auto canvas = makeCanvas(64, 48, 300, 200, 1, nullptr, f);
        EXPECT_EQ(Access::canvas(*canvas).type(), CV_8UC4);
        Access::stopThread(*canvas);
        const cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(10, 20, 30));
        ASSERT_TRUE(Access::blend(*canvas, frame, 150, 100));
        EXPECT_EQ(Access::canvas(*canvas).at<cv::Vec4b>(120, 170), cv::Vec4b(10, 20, 30, 255));
        std::vector<uint8_t> out(64 * 48 * 4);
        ASSERT_TRUE(canvas->getData(out.data(), 64, 48, 150, 100, 64, 48));
        EXPECT_EQ(out[(20 * 64 + 20) * 4 + 2], 30);
    }
}

// Frame 100 x 80 on a 1000 x 800 canvas, start point (500, 400).
TEST(StitchCanvas, Classification)
{
    auto canvas = makeCanvas(100, 80, 1000, 800);
    Access::stopThread(*canvas);
    auto classify = [&](int ox, int oy, bool *far = nullptr, bool *outside = nullptr) {
        bool f = false, o = false;
        const bool candidate = canvas->offsetToView(ox, oy, f, o);
        if (far)
            *far = f;
        if (outside)
            *outside = o;
        return candidate;
    };
    // The first frame has come to rest at the start point and counts as moved for queueing.
    EXPECT_TRUE(classify(0, 0));
    int x = 0, y = 0;
    bool far = false, outside = false;
    canvas->offsetToView(x, y, far, outside);
    EXPECT_EQ(cv::Point(x, y), cv::Point(500, 400));
    EXPECT_TRUE(canvas->pushFrameToBlend(cv::Mat(80, 100, CV_8UC3), x, y));

    // Less than half a frame of travel in both directions: not a candidate.
    EXPECT_FALSE(classify(10, 0));
    EXPECT_FALSE(classify(20, 5));
    EXPECT_FALSE(classify(30, 10));
    EXPECT_FALSE(classify(40, 15));
    EXPECT_TRUE(classify(50, 15)); // 50 px summed horizontally = half the width
    EXPECT_FALSE(classify(60, 15));
    EXPECT_FALSE(classify(60, 39)); // 39 summed vertically
    EXPECT_TRUE(classify(60, 40));  // 40 = half the height
    EXPECT_TRUE(classify(60, 40));  // coming to rest
    EXPECT_FALSE(classify(60, 40)); // still at rest
    Access::forceNext(*canvas) = true;
    EXPECT_TRUE(classify(61, 40));
    Access::forceNext(*canvas) = false;
    canvas->setSharpEnough(false);
    EXPECT_TRUE(classify(62, 40));
    canvas->setSharpEnough(true);
    EXPECT_FALSE(classify(63, 40));

    // far is measured from the last queued frame (500, 400): more than one frame size.
    EXPECT_FALSE((classify(100, 0, &far), far));
    EXPECT_TRUE((classify(101, 0, &far), far));
    EXPECT_TRUE((classify(0, -81, &far), far));
    EXPECT_FALSE((classify(0, 0, &far, &outside), outside));
    struct Out {
        int x, y;
        bool outside;
    } outs[] = {{-501, 0, true}, {-500, 0, false}, {400, 0, false}, {401, 0, true},
                {0, -401, true}, {0, 320, false},  {0, 321, true}};
    for (const Out &o : outs)
        EXPECT_EQ((classify(o.x, o.y, nullptr, &outside), outside), o.outside)
            << o.x << "," << o.y;
}

TEST(StitchCanvas, Queueing)
{
    auto canvas = makeCanvas(100, 80, 1000, 800);
    Access::stopThread(*canvas);
    const cv::Mat frame(80, 100, CV_8UC3, cv::Scalar::all(0));
    int x = 300, y = 300;
    ASSERT_TRUE(canvas->pushFrameToBlend(frame, x, y));
    x = 305;
    EXPECT_FALSE(canvas->pushFrameToBlend(frame, x, y)) << "5 % of the width";
    x = 315;
    EXPECT_TRUE(canvas->pushFrameToBlend(frame, x, y)) << "15 % of the width";
    Access::forceNext(*canvas) = true;
    EXPECT_TRUE(canvas->pushFrameToBlend(frame, x, y)) << "force next queues the same place";
    EXPECT_FALSE(Access::forceNext(*canvas));
    EXPECT_EQ(Access::queue(*canvas).size(), 3u);

    auto &q = Access::queue(*canvas);
    q.clear();
    for (int i = 0; i < 11; ++i) {
        int fx = 500 + 20 * i, fy = 300;
        ASSERT_TRUE(canvas->pushFrameToBlend(frame, fx, fy));
    }
    ASSERT_EQ(q.size(), 11u);
    int fx = 900, fy = 300;
    ASSERT_TRUE(canvas->pushFrameToBlend(frame, fx, fy));
    ASSERT_EQ(q.size(), 11u);
    EXPECT_EQ(q.front().x, 520) << "the oldest was dropped";
    EXPECT_EQ(q.back().x, 900);
}

TEST(StitchCanvas, GrowthToTheLeftMovesContent)
{
    auto canvas = makeCanvas(100, 80, 1000, 800, 2);
    Access::stopThread(*canvas);
    Access::canvas(*canvas).at<cv::Vec3b>(10, 20) = cv::Vec3b(1, 2, 3);
    Access::mask(*canvas).at<uchar>(10, 20) = 255;
    int ox = -510, oy = 0; // canvas x = -10
    bool far = false, outside = false;
    canvas->offsetToView(ox, oy, far, outside);
    ASSERT_EQ(ox, -10);
    ASSERT_TRUE(outside);
    int cx, cy, cw, ch;
    canvas->getCropParams(cx, cy, cw, ch);
    EXPECT_EQ(cv::Rect(cx, cy, cw, ch), cv::Rect(0, 400, 600, 80)) << "cut to the canvas";
    canvas->expandImg(ox, oy);
    EXPECT_EQ(canvas->canvasWidth(), 1400);
    EXPECT_EQ(canvas->canvasHeight(), 800);
    EXPECT_EQ(Access::shift(*canvas), cv::Point(400, 0));
    EXPECT_EQ(cv::Point(ox, oy), cv::Point(390, 400));
    EXPECT_EQ(Access::canvas(*canvas).at<cv::Vec3b>(10, 420), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(Access::mask(*canvas).at<uchar>(10, 420), 255);
    EXPECT_EQ(Access::mask(*canvas).at<uchar>(10, 20), 0);
    int nx, ny, nw, nh;
    canvas->getCropParams(nx, ny, nw, nh);
    EXPECT_EQ(cv::Rect(nx, ny, nw, nh), cv::Rect(390, 400, 610, 80)) << "the same content";
    int back = ox, backY = oy;
    canvas->offsetFromView(back, backY);
    EXPECT_EQ(cv::Point(back, backY), cv::Point(-510, 0));
}

// A growth in every direction the canvas can grow, for both layouts: the old content moves by
// the growth shift, the new area holds the grown canvas's own background (its checkerboard
// counted from its own bottom-left corner) and an empty mask, and row padding is zero.
TEST(StitchCanvas, GrowthMovesTheContentAndFillsTheNewAreaWithBackground)
{
    struct Case {
        const char *name;
        eImageproFormat format;
        cv::Point at; // the frame's canvas place that makes the canvas grow
        cv::Size grown;
        cv::Point shift;
    } cases[] = {
        {"up and left", IMAGEPRO_FORMAT_RGB24, {-10, -5}, {1399, 1120}, {400, 320}},
        {"down and right", IMAGEPRO_FORMAT_RGB24, {950, 760}, {1399, 1120}, {0, 0}},
        {"left only", IMAGEPRO_FORMAT_RGB24, {-1, 300}, {1399, 800}, {400, 0}},
        {"up, four channels", IMAGEPRO_FORMAT_RGBA32, {300, -1}, {999, 1120}, {0, 320}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto canvas = makeCanvas(100, 80, 999, 800, 0, nullptr, c.format);
        Access::stopThread(*canvas);
        const cv::Mat before = Access::canvas(*canvas).clone();
        cv::Mat mask = Access::mask(*canvas);
        cv::RNG rng(7);
        rng.fill(mask, cv::RNG::UNIFORM, 0, 2);
        mask *= 255;
        const cv::Mat maskBefore = mask.clone();
        auto grown = makeCanvas(100, 80, c.grown.width, c.grown.height, 0, nullptr, c.format);
        Access::stopThread(*grown);
        cv::Mat want = Access::canvas(*grown).clone();
        before.copyTo(want(cv::Rect(c.shift, before.size())));
        cv::Mat wantMask = cv::Mat::zeros(c.grown, CV_8UC1);
        maskBefore.copyTo(wantMask(cv::Rect(c.shift, maskBefore.size())));

        int x = c.at.x, y = c.at.y;
        canvas->expandImg(x, y);
        EXPECT_EQ(cv::Point(x, y), c.at + c.shift);
        ASSERT_EQ(Access::canvas(*canvas).size(), c.grown);
        EXPECT_EQ(cv::norm(Access::canvas(*canvas), want, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(Access::mask(*canvas), wantMask, cv::NORM_INF), 0.0);
        const cv::Mat &storage = Access::storage(*canvas);
        const size_t used = size_t(c.grown.width) * size_t(Access::canvas(*canvas).channels());
        for (int r = 0; r < storage.rows; ++r)
            for (size_t b = used; b < storage.step[0]; ++b)
                ASSERT_EQ(storage.ptr<uchar>(r)[b], 0) << "row padding at " << r;
    }
}

// The memory this process holds, from the kernel's page count.
size_t residentBytesNow()
{
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return n == 2 ? size_t(resident) * size_t(sysconf(_SC_PAGE_SIZE)) : 0;
}

// A canvas growing to its budget never holds the old canvas and the grown one at once: the old
// memory goes back as the content moves, so the most the growth holds is little more than the
// grown canvas and mask (the budget). Measured from the pages the process holds at the
// growth's fullest moments.
TEST(StitchCanvas, GrowthToTheBudgetHoldsNoSecondCanvas)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer's shadow of every page touched counts in the pages held";
#endif
    if (residentBytesNow() == 0)
        GTEST_SKIP() << "no /proc/self/statm to read the memory held";
    BudgetGuard guard;
    struct Case {
        const char *name;
        cv::Point at;
        cv::Size grown;
    } cases[] = {
        {"up and left", {-10, -10}, {12 * 640, 12 * 480}},
        {"to the right", {7 * 640 + 1, 100}, {12 * 640, 8 * 480}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t oldBytes = CWxBlend::canvasBytes(IMAGEPRO_FORMAT_RGB24, 8 * 640, 8 * 480);
        const size_t newBytes =
            CWxBlend::canvasBytes(IMAGEPRO_FORMAT_RGB24, c.grown.width, c.grown.height);
        CWxBlend::setMemoryBudget(newBytes);
        auto canvas = makeCanvas(640, 480, 8 * 640, 8 * 480, 0);
        Access::stopThread(*canvas);
        // The whole old canvas and mask are held, as after a long run.
        Access::mask(*canvas).setTo(255);
        const size_t before = residentBytesNow();
        size_t peak = before;
        int bands = 0;
        Access::setGrowthHook(*canvas, [&] {
            peak = std::max(peak, residentBytesNow());
            ++bands;
        });
        int x = c.at.x, y = c.at.y;
        canvas->expandImg(x, y);
        ASSERT_EQ(canvas->canvasWidth(), c.grown.width);
        ASSERT_EQ(canvas->canvasHeight(), c.grown.height);
        EXPECT_GT(bands, 10);
        // The rest of the process stays as it was: what the growth adds on top of the old pair
        // is at most the difference to the grown pair, and two bands of slack.
        const double addedMB = (double(peak) - double(before)) / 1e6;
        const double allowedMB = (double(newBytes - oldBytes) + 4.0 * CWxBlend::kGrowthBand) / 1e6;
        EXPECT_LE(addedMB, allowedMB)
            << "old " << oldBytes / 1e6 << " MB, grown " << newBytes / 1e6 << " MB";
        std::printf("[ growth %s ] old pair %.1f MB, grown pair %.1f MB (the budget), held at "
                    "most %.1f MB\n",
                    c.name, oldBytes / 1e6, newBytes / 1e6,
                    (double(peak) - double(before) + double(oldBytes)) / 1e6);
    }
}

TEST(StitchCanvas, WaitingFramesMoveWithGrownContent)
{
    auto canvas = makeCanvas(100, 80, 1000, 800);
    Access::stopThread(*canvas);
    int x = 300, y = 300;
    ASSERT_TRUE(canvas->pushFrameToBlend(cv::Mat(80, 100, CV_8UC3), x, y));
    int gx = -5, gy = -5;
    canvas->expandImg(gx, gy);
    ASSERT_EQ(Access::queue(*canvas).size(), 1u);
    EXPECT_EQ(Access::queue(*canvas).front().x, 700);
    EXPECT_EQ(Access::queue(*canvas).front().y, 620);
    EXPECT_EQ(Access::lastPushed(*canvas), cv::Point(700, 620));
}

TEST(StitchCanvas, RightEdgeAtCanvasWidthNeitherGrowsNorBlends)
{
    auto canvas = makeCanvas(100, 80, 1000, 800);
    Access::stopThread(*canvas);
    int x = 900, y = 300;
    canvas->expandImg(x, y);
    EXPECT_EQ(canvas->canvasWidth(), 1000);
    EXPECT_EQ(x, 900);
    EXPECT_FALSE(Access::blend(*canvas, cv::Mat(80, 100, CV_8UC3, cv::Scalar::all(9)), x, y));
    EXPECT_EQ(cv::countNonZero(Access::mask(*canvas)), 0);
}

TEST(StitchCanvas, GrowthPastTheBudgetChangesNothing)
{
    BudgetGuard guard;
    auto canvas = makeCanvas(100, 80, 400, 320);
    Access::stopThread(*canvas);
    CWxBlend::setMemoryBudget(CWxBlend::canvasBytes(IMAGEPRO_FORMAT_RGB24, 400, 320));
    int x = -10, y = 100;
    try {
        canvas->expandImg(x, y);
        ADD_FAILURE() << "no exception";
    } catch (const cv::Exception &e) {
        EXPECT_EQ(e.code, cv::Error::StsNoMem);
    }
    EXPECT_EQ(cv::Point(x, y), cv::Point(-10, 100));
    EXPECT_EQ(canvas->canvasWidth(), 400);
    EXPECT_EQ(Access::shift(*canvas), cv::Point(0, 0));
    EXPECT_FALSE(Access::growing(*canvas));
    const cv::Mat frame(80, 100, CV_8UC3, cv::Scalar(5, 6, 7));
    EXPECT_TRUE(Access::blend(*canvas, frame, 150, 100));
    std::vector<uint8_t> out(size_t(SyntheticScene::stride(10)) * 10);
    EXPECT_TRUE(canvas->getData(out.data(), 10, 10, 160, 110, 10, 10));
    EXPECT_EQ(out[0], 5);
}

TEST(StitchCanvas, BudgetIsAQuarterOfTheMemoryUpTo2GiB)
{
    constexpr size_t kMiB = size_t(1) << 20, kGiB = size_t(1) << 30;
    struct Case {
        size_t physical, budget;
    } cases[] = {
        {0, 2 * kGiB},              // unknown: the cap
        {1 * kGiB, 256 * kMiB},     // a small machine: a quarter
        {4 * kGiB, 1 * kGiB},       //
        {8 * kGiB, 2 * kGiB},       // the quarter meets the cap
        {24 * kGiB, 2 * kGiB},      // the machine the canvas once took 6.4 GB of
        {1024 * kGiB, 2 * kGiB},    //
        {8 * kGiB + 4, 2 * kGiB},   //
        {6 * kGiB + 3, 1536 * kMiB} // rounded down
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.budget, CWxBlend::budgetFor(c.physical)) << c.physical;
    // This machine's budget follows the same rule, and an override replaces it.
    BudgetGuard guard;
    EXPECT_LE(CWxBlend::memoryBudget(), 2 * kGiB);
    CWxBlend::setMemoryBudget(12345);
    EXPECT_EQ(12345u, CWxBlend::memoryBudget());
    CWxBlend::setMemoryBudget(0);
    EXPECT_LE(CWxBlend::memoryBudget(), 2 * kGiB);
    // 24576 x 30680, where the canvas once ended, is past the cap.
    EXPECT_GT(CWxBlend::canvasBytes(IMAGEPRO_FORMAT_RGB24, 24576, 30680), 2 * kGiB);
}

TEST(StitchCanvas, InitialCanvasFitsTheBudget)
{
    BudgetGuard guard;
    const auto f = IMAGEPRO_FORMAT_RGB24;
    CWxBlend::setMemoryBudget(CWxBlend::canvasBytes(f, 5 * 640, 5 * 480) + 100);
    long cw = 8 * 640, ch = 8 * 480;
    CWxBlend::fitInitialCanvas(f, 640, 480, cw, ch);
    EXPECT_EQ(cw, 5 * 640);
    EXPECT_EQ(ch, 5 * 480);
    CWxBlend::setMemoryBudget(CWxBlend::canvasBytes(f, 2 * 640, 2 * 480) - 1);
    cw = 8 * 640, ch = 8 * 480;
    EXPECT_THROW(CWxBlend::fitInitialCanvas(f, 640, 480, cw, ch), cv::Exception);
    try {
        makeCanvas(640, 480, 2 * 640, 2 * 480);
        ADD_FAILURE() << "no exception";
    } catch (const cv::Exception &e) {
        EXPECT_EQ(e.code, cv::Error::StsNoMem);
    }
}

TEST(StitchCanvas, FirstFrameIsAPlainCopy)
{
    SyntheticScene scene(800, 600, 21);
    auto canvas = makeCanvas(320, 240, 1280, 960, 0);
    Access::stopThread(*canvas);
    const cv::Mat frame = scene.cropMat(100, 100, 320, 240);
    ASSERT_TRUE(Access::blend(*canvas, frame, 640, 480));
    EXPECT_EQ(cv::norm(Access::canvas(*canvas)(cv::Rect(640, 480, 320, 240)), frame,
                       cv::NORM_INF),
              0.0);
    EXPECT_EQ(cv::countNonZero(Access::mask(*canvas)), 320 * 240);
}

TEST(StitchCanvas, FrameOnPaintedCanvasReplacesInteriorAndBlendsBorder)
{
    auto canvas = makeCanvas(160, 120, 800, 600, 1);
    Access::stopThread(*canvas);
    Access::canvas(*canvas).setTo(cv::Scalar::all(100));
    Access::mask(*canvas).setTo(255);
    const cv::Mat frame(120, 160, CV_8UC3, cv::Scalar::all(200));
    ASSERT_TRUE(Access::blend(*canvas, frame, 300, 200));
    const cv::Mat c = Access::canvas(*canvas);
    // d = 120: levels min(4, pyramid limit 3) = 3, minW = 32, a band of 16.
    EXPECT_NEAR(cv::mean(c(cv::Rect(300 + 40, 200 + 40, 80, 40)))[0], 200.0, 1.0);
    EXPECT_NEAR(c.at<cv::Vec3b>(200, 300 + 80)[0], 100, 20) << "the band keeps the canvas";
    EXPECT_EQ(c.at<cv::Vec3b>(199, 380)[0], 100) << "outside the frame";
    EXPECT_EQ(c.at<cv::Vec3b>(260, 299)[0], 100);
}

TEST(StitchCanvas, OpticalFlowMovesAFrameBackOntoItsContent)
{
    SyntheticScene scene(1000, 800, 5);
    auto canvas = makeCanvas(320, 240, 1000, 800, 1);
    Access::stopThread(*canvas);
    // Paint the scene itself as the canvas: canvas (x, y) shows scene (x, y).
    scene.image().copyTo(Access::canvas(*canvas));
    Access::mask(*canvas).setTo(255);
    // A frame showing the content 3 px to the right of where it is queued.
    const cv::Mat frame = scene.cropMat(303, 200, 320, 240);
    const cv::Mat region = scene.image()(cv::Rect(300, 200, 320, 240)).clone();
    const cv::Mat mask(240, 320, CV_8UC1, cv::Scalar(255));
    int x = 300, y = 200;
    bool moved = true;
    EXPECT_TRUE(Access::reCheck(*canvas, region, frame, mask, x, y, moved));
    EXPECT_TRUE(moved);
    EXPECT_EQ(cv::Point(x, y), cv::Point(303, 200));

    ASSERT_TRUE(Access::blend(*canvas, frame, 300, 200));
    cv::Mat diff;
    cv::absdiff(Access::canvas(*canvas)(cv::Rect(303, 200, 320, 240)), frame, diff);
    EXPECT_LT(cv::mean(diff)[0], 3.0);
}

TEST(StitchCanvas, FlowLooksOnlyAtPaintedPixels)
{
    // The frame lies exactly on its content, but only part of its place is painted: the step
    // from painted pixels to the unpainted zeros must not pull it off its place.
    SyntheticScene scene(400, 300, 8);
    auto canvas = makeCanvas(320, 240, 1000, 800, 1);
    Access::stopThread(*canvas);
    const cv::Mat frame = scene.cropMat(40, 30, 320, 240);
    const cv::Mat region = scene.image()(cv::Rect(40, 30, 320, 240)).clone();
    struct Case {
        const char *name;
        cv::Rect painted;
    } cases[] = {
        {"top 180 rows", {0, 0, 320, 180}},
        {"left 200 columns", {0, 0, 200, 240}},
        {"bottom-right corner", {100, 80, 220, 160}},
    };
    for (const Case &c : cases) {
        cv::Mat mask = cv::Mat::zeros(240, 320, CV_8UC1);
        mask(c.painted).setTo(255);
        cv::Mat partly = cv::Mat::zeros(region.size(), region.type());
        region.copyTo(partly, mask);
        int x = 500, y = 400;
        bool moved = true;
        EXPECT_FALSE(Access::reCheck(*canvas, partly, frame, mask, x, y, moved)) << c.name;
        EXPECT_EQ(cv::Point(500, 400), cv::Point(x, y)) << c.name;
    }
    // Nothing painted throughout any window: no correction.
    cv::Mat stripes = cv::Mat::zeros(240, 320, CV_8UC1);
    for (int r = 0; r < 240; r += 20)
        stripes.rowRange(r, r + 10).setTo(255);
    int x = 500, y = 400;
    bool moved = true;
    EXPECT_FALSE(Access::reCheck(*canvas, region, frame, stripes, x, y, moved));
    EXPECT_EQ(cv::Point(500, 400), cv::Point(x, y));
}

TEST(StitchCanvas, LargeFlowErrorRejectsAndForcesNext)
{
    SyntheticScene scene(1000, 800, 6);
    Events events;
    auto canvas = makeCanvas(320, 240, 1000, 800, 1, &events);
    scene.image().copyTo(Access::canvas(*canvas));
    Access::mask(*canvas).setTo(255);
    // Hard black and white blocks, nothing like the painted content: the flow cannot match.
    cv::Mat blocks(30, 40, CV_8UC1), big, frame;
    cv::RNG(4).fill(blocks, cv::RNG::UNIFORM, 0, 2);
    blocks *= 255;
    cv::resize(blocks, big, cv::Size(320, 240), 0, 0, cv::INTER_NEAREST);
    cv::cvtColor(big, frame, cv::COLOR_GRAY2RGB);
    const cv::Mat before = Access::canvas(*canvas).clone();
    int x = 300, y = 200;
    ASSERT_TRUE(canvas->pushFrameToBlend(frame, x, y));
    ASSERT_TRUE(waitFor([&] { return events.blended.load() == 1; }));
    EXPECT_TRUE(Access::forceNext(*canvas));
    EXPECT_EQ(cv::norm(Access::canvas(*canvas), before, cv::NORM_INF), 0.0);
}

// The brightness step between painted canvas and frame is the truncated difference of the mean
// HSV values over the painted pixels, as the colour conversion and cv::mean give it.
TEST(StitchCanvas, BrightnessDifferenceIsTheMeanValueStep)
{
    auto canvas = makeCanvas(64, 48, 256, 192);
    Access::stopThread(*canvas);
    auto hsvStep = [](const cv::Mat &region, const cv::Mat &frame, const cv::Mat &mask) {
        cv::Mat regionHsv, frameHsv;
        cv::cvtColor(region, regionHsv, cv::COLOR_BGR2HSV);
        cv::cvtColor(frame, frameHsv, cv::COLOR_BGR2HSV);
        const cv::Mat positive = mask > 0;
        return int(cv::mean(frameHsv, positive)[2] - cv::mean(regionHsv, positive)[2]);
    };
    cv::RNG rng(17);
    struct Case {
        cv::Size size;
        int brighter; // added to the frame
    } cases[] = {{{64, 48}, 0}, {{641, 479}, 3}, {{101, 77}, -7}, {{1920, 1080}, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.brighter);
        cv::Mat region(c.size, CV_8UC3), frame, mask(c.size, CV_8UC1);
        rng.fill(region, cv::RNG::UNIFORM, 0, 256);
        frame = region + cv::Scalar::all(c.brighter);
        rng.fill(mask, cv::RNG::UNIFORM, 0, 3);
        mask.setTo(255, mask == 2);
        EXPECT_EQ(hsvStep(region, frame, mask),
                  Access::diffBrightness(*canvas, region, frame, mask));
        const cv::Mat none = cv::Mat::zeros(c.size, CV_8UC1);
        EXPECT_EQ(0, Access::diffBrightness(*canvas, region, frame, none));
    }
    // Steps of 1.5 and -0.5 truncate to 1 and 0.
    cv::Mat region(1, 2, CV_8UC3, cv::Scalar(10, 20, 30)), frame = region.clone();
    const cv::Mat mask(1, 2, CV_8UC1, cv::Scalar(255));
    frame.at<cv::Vec3b>(0, 0) = cv::Vec3b(10, 20, 33);
    EXPECT_EQ(1, hsvStep(region, frame, mask));
    EXPECT_EQ(1, Access::diffBrightness(*canvas, region, frame, mask));
    frame = region.clone();
    frame.at<cv::Vec3b>(0, 1) = cv::Vec3b(29, 5, 5);
    EXPECT_EQ(0, hsvStep(region, frame, mask));
    EXPECT_EQ(0, Access::diffBrightness(*canvas, region, frame, mask));
}

TEST(StitchCanvas, GetData)
{
    SyntheticScene scene(640, 480, 8);
    auto canvas = makeCanvas(64, 48, 640, 480, 1);
    Access::stopThread(*canvas);
    scene.image().copyTo(Access::canvas(*canvas));
    struct Case {
        int dstW, dstH, x, y, w, h, interpolation;
    } cases[] = {
        {320, 240, 0, 0, 0, 0, cv::INTER_CUBIC},      // whole canvas, smaller
        {640, 480, 0, 0, 0, 0, cv::INTER_AREA},       // the canvas's pixel count
        {800, 600, 100, 50, 200, 150, cv::INTER_AREA}, // at least the canvas: area
        {101, 77, 10, 20, 300, 200, cv::INTER_CUBIC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dstW << "x" << c.dstH);
        const int step = SyntheticScene::stride(c.dstW);
        std::vector<uint8_t> out(size_t(step) * size_t(c.dstH), 0);
        ASSERT_TRUE(canvas->getData(out.data(), c.dstW, c.dstH, c.x, c.y, c.w, c.h));
        const cv::Mat src = c.w ? scene.image()(cv::Rect(c.x, c.y, c.w, c.h)) : scene.image();
        cv::Mat expected;
        cv::resize(src, expected, cv::Size(c.dstW, c.dstH), 0, 0, c.interpolation);
        const cv::Mat got(c.dstH, c.dstW, CV_8UC3, out.data(), size_t(step));
        EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0);
    }
    std::vector<uint8_t> out(size_t(SyntheticScene::stride(100)) * 100);
    EXPECT_FALSE(canvas->getData(out.data(), 100, 100, 600, 0, 100, 100)) << "past the right";
    EXPECT_FALSE(canvas->getData(out.data(), 100, 100, -1, 0, 100, 100));
    EXPECT_FALSE(canvas->getData(nullptr, 100, 100, 0, 0, 0, 0));
    Access::growing(*canvas) = true;
    EXPECT_FALSE(canvas->getData(out.data(), 100, 100, 0, 0, 0, 0)) << "while growing";
    Access::growing(*canvas) = false;
}

TEST(StitchCanvas, GetMaskTellsPaintedFromEmpty)
{
    SyntheticScene scene(200, 150, 5);
    auto canvas = makeCanvas(64, 48, 320, 240, 0);
    Access::stopThread(*canvas);
    ASSERT_TRUE(Access::blend(*canvas, scene.cropMat(10, 10, 64, 48), 100, 80));
    // A rectangle across the frame's top-left corner, into rows padded to 44 bytes.
    const int step = 44, w = 40, h = 30;
    std::vector<uint8_t> out(size_t(step) * h, 7);
    ASSERT_TRUE(canvas->getMask(out.data(), step, 90, 70, w, h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool painted = 90 + x >= 100 && 70 + y >= 80;
            ASSERT_EQ(painted ? 255 : 0, out[size_t(y) * step + x]) << x << "," << y;
        }
        for (int x = w; x < step; ++x)
            ASSERT_EQ(7, out[size_t(y) * step + x]) << "padding untouched";
    }
    EXPECT_FALSE(canvas->getMask(out.data(), step, 300, 0, w, h)) << "past the right";
    EXPECT_FALSE(canvas->getMask(out.data(), step, -1, 0, w, h));
    EXPECT_FALSE(canvas->getMask(out.data(), w - 1, 0, 0, w, h)) << "rows overlap";
    EXPECT_FALSE(canvas->getMask(nullptr, step, 0, 0, w, h));
    EXPECT_FALSE(canvas->getMask(out.data(), step, 0, 0, 0, h));
    Access::growing(*canvas) = true;
    EXPECT_FALSE(canvas->getMask(out.data(), step, 0, 0, w, h)) << "while growing";
    Access::growing(*canvas) = false;
}

// Holds every canvas build at the end of its first band until opened; counts the bands.
struct BuildGate {
    std::mutex mutex;
    std::condition_variable cv;
    int bands = 0;
    bool open = false;

    BuildGate()
    {
        CWxBlend::setBuildBandHook([this] {
            std::unique_lock<std::mutex> lock(mutex);
            ++bands;
            cv.notify_all();
            cv.wait(lock, [this] { return open; });
        });
    }
    ~BuildGate()
    {
        openAll();
        CWxBlend::setBuildBandHook(nullptr);
    }
    bool waitBands(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return bands >= n; });
    }
    void openAll()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bands;
    }
};

// The canvas is built in bands on the blend thread. Closed while its first band is filled (a
// run stopped right after its start), the build stops at the next band and the canvas stays
// empty: nothing reads, paints, grows or crops it. Not closed, every band is built.
TEST(StitchCanvas, AClosedCanvasGivesItsBuildUpAtTheNextBand)
{
    // 2000 x 1500 three-channel rows of 6000 bytes: 699 rows a band, three bands.
    const int rows = 1500, bandRows = int(CWxBlend::kGrowthBand / 6000);
    const int allBands = (rows + bandRows - 1) / bandRows;
    ASSERT_EQ(3, allBands);
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "closed during the build" : "left to build");
        BuildGate gate;
        auto canvas = makeCanvas(100, 80, 2000, rows);
        ASSERT_TRUE(gate.waitBands(1));
        if (close)
            canvas->close(); // while the build is held: it does not wait for it
        EXPECT_TRUE(Access::building(*canvas));
        gate.openAll();
        ASSERT_TRUE(waitFor([&] { return !Access::building(*canvas); }));
        EXPECT_EQ(close ? 1 : allBands, gate.count());
        EXPECT_EQ(!close, canvas->canvasReady());
        EXPECT_EQ(close, canvas->canvasAbandoned());
        EXPECT_FALSE(canvas->canvasFailed());
        std::vector<uint8_t> out(size_t(SyntheticScene::stride(8)) * 8);
        EXPECT_EQ(!close, canvas->getData(out.data(), 8, 8, 0, 0, 8, 8));
        int x = -10, y = 0;
        canvas->expandImg(x, y);
        EXPECT_EQ(close ? 2000 : 2400, canvas->canvasWidth()) << "a closed canvas does not grow";
        cv::Mat image, painted;
        EXPECT_EQ(!close, canvas->takeCrop(0, 0, 100, 80, image, painted));
    }
}

// The painted rectangle is the bounding box of the frames written into the canvas (not of
// every place a frame was reported at), empty before the first, and moves with the growth.
TEST(StitchCanvas, PaintedRectIsWhatThePaintedFramesCover)
{
    SyntheticScene scene(400, 300, 5);
    auto canvas = makeCanvas(100, 80, 1000, 800);
    Access::stopThread(*canvas);
    const auto painted = [&] {
        int x, y, w, h;
        canvas->getPaintedRect(x, y, w, h);
        return cv::Rect(x, y, w, h);
    };
    EXPECT_EQ(cv::Rect(), painted());
    int fx = 2000, fy = -900; // reported far off, never painted
    bool far = false, outside = false;
    canvas->offsetToView(fx, fy, far, outside);
    EXPECT_EQ(cv::Rect(), painted());
    ASSERT_TRUE(Access::blend(*canvas, scene.cropMat(0, 0, 100, 80), 100, 100));
    EXPECT_EQ(cv::Rect(100, 100, 100, 80), painted());
    ASSERT_TRUE(Access::blend(*canvas, scene.cropMat(200, 200, 100, 80), 300, 300));
    EXPECT_EQ(cv::Rect(100, 100, 300, 280), painted());
    EXPECT_FALSE(Access::blend(*canvas, scene.cropMat(0, 0, 100, 80), 950, 100))
        << "a refused frame paints nothing";
    EXPECT_EQ(cv::Rect(100, 100, 300, 280), painted());
    int gx = -10, gy = 0;
    canvas->expandImg(gx, gy);
    EXPECT_EQ(cv::Rect(500, 100, 300, 280), painted()) << "moved with the content";
}

TEST(StitchCanvas, CropIsCutToTheCanvas)
{
    BudgetGuard guard;
    auto canvas = makeCanvas(100, 80, 400, 320);
    Access::stopThread(*canvas);
    // A far frame that never grows the canvas still widens the bounds.
    int x = 2000, y = -900;
    bool far = false, outside = false;
    canvas->offsetToView(x, y, far, outside);
    int cx, cy, cw, ch;
    canvas->getCropParams(cx, cy, cw, ch);
    EXPECT_EQ(cv::Rect(cx, cy, cw, ch), cv::Rect(200, 0, 200, 240));
}

// The result of a run is cut out of the canvas where it lies: the crop moves to the start of
// the canvas's own memory and of the mask's, with rows as the view reads them (three-channel
// rows padded to 4 bytes), and takes no second canvas, which at the budget would double it.
TEST(StitchCanvas, TakeCropCutsTheCanvasInPlace)
{
    struct Case {
        eImageproFormat format;
        cv::Size canvas;
        cv::Rect crop;
    } cases[] = {
        {IMAGEPRO_FORMAT_RGB24, {250, 190}, {17, 5, 61, 47}},
        {IMAGEPRO_FORMAT_RGB24, {250, 190}, {0, 0, 250, 190}},
        {IMAGEPRO_FORMAT_RGB24, {1200, 900}, {601, 333, 599, 567}},
        {IMAGEPRO_FORMAT_RGBA32, {250, 190}, {3, 100, 101, 90}},
        {IMAGEPRO_FORMAT_RGB48, {160, 120}, {40, 30, 79, 60}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.canvas << " " << c.crop);
        auto canvas = makeCanvas(61, 47, c.canvas.width, c.canvas.height, 0, nullptr, c.format);
        cv::RNG rng(uint64_t(c.crop.x + c.crop.width));
        rng.fill(Access::canvas(*canvas), cv::RNG::UNIFORM, 0, 256);
        rng.fill(Access::mask(*canvas), cv::RNG::UNIFORM, 0, 2);
        Access::mask(*canvas) *= 255;
        const cv::Mat wantImage = Access::canvas(*canvas)(c.crop).clone();
        const cv::Mat wantMask = Access::mask(*canvas)(c.crop).clone();
        const uchar *canvasMemory = Access::storage(*canvas).data;
        const uchar *maskMemory = Access::mask(*canvas).data;

        cv::Mat image, painted;
        EXPECT_FALSE(canvas->takeCrop(c.crop.x + 1, c.crop.y, c.canvas.width, 1, image, painted))
            << "a rectangle outside the canvas";
        ASSERT_TRUE(
            canvas->takeCrop(c.crop.x, c.crop.y, c.crop.width, c.crop.height, image, painted));
        EXPECT_EQ(image.data, canvasMemory) << "no second canvas";
        EXPECT_EQ(painted.data, maskMemory);
        const int channels = c.format == IMAGEPRO_FORMAT_RGB24 ? 3 : 4;
        ASSERT_EQ(image.type(), CV_8UC(channels));
        ASSERT_EQ(image.size(), c.crop.size());
        EXPECT_EQ(image.step[0], channels == 3 ? size_t((c.crop.width * 3 + 3) / 4 * 4)
                                               : size_t(c.crop.width) * 4);
        EXPECT_EQ(painted.step[0], size_t(c.crop.width));
        EXPECT_EQ(cv::norm(image, wantImage, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(painted, wantMask, cv::NORM_INF), 0.0);
        for (int y = 0; y < image.rows; ++y) {
            const uchar *row = image.ptr<uchar>(y);
            for (size_t b = size_t(image.cols) * size_t(channels); b < image.step[0]; ++b)
                ASSERT_EQ(row[b], 0) << "row padding at " << y;
        }
        // The canvas is gone: nothing reads or paints it any more, and the crop is taken once.
        std::vector<uint8_t> out(size_t(SyntheticScene::stride(8)) * 8 * 2);
        EXPECT_FALSE(canvas->getData(out.data(), 8, 8, 0, 0, 8, 8));
        EXPECT_FALSE(canvas->getMask(out.data(), 8, 0, 0, 8, 8));
        cv::Mat again, againMask;
        EXPECT_FALSE(canvas->takeCrop(0, 0, 1, 1, again, againMask));
        canvas.reset();
        EXPECT_EQ(cv::norm(image, wantImage, cv::NORM_INF), 0.0) << "the crop outlives its canvas";
    }
}

// Blending, growth and read-out from three threads at once; meant for sanitizer builds too.
TEST(StitchCanvas, StressGrowthBlendAndReadOut)
{
    SyntheticScene scene(400, 300, 9);
    Events events;
    auto canvas = makeCanvas(32, 24, 64, 48, 0, &events);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        std::vector<uint8_t> out(size_t(SyntheticScene::stride(80)) * 60);
        while (!done) {
            int x, y, w, h;
            canvas->getCropParams(x, y, w, h);
            canvas->getData(out.data(), 80, 60, 0, 0, 0, 0);
            ++reads;
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // let the worker in
        }
    });
    int pushed = 0;
    for (int i = 0; i < 200; ++i) {
        int ox = -33 - 129 * i, oy = 0; // each frame lies 1 px left of the grown canvas
        bool far = false, outside = false;
        canvas->offsetToView(ox, oy, far, outside);
        if (outside)
            canvas->expandImg(ox, oy);
        Access::forceNext(*canvas) = true;
        if (canvas->pushFrameToBlend(scene.cropMat(10 + i % 50, 10, 32, 24), ox, oy))
            ++pushed;
    }
    EXPECT_TRUE(waitFor([&] { return reads.load() > 10; }));
    done = true;
    reader.join();
    EXPECT_EQ(canvas->canvasWidth(), 64 + 200 * 128);
    EXPECT_GT(pushed, 0);
}

}  // namespace cwxblend_test
} // namespace

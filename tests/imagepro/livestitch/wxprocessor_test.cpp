#include "imagepro/livestitch/wxprocessor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imagepro/global/parallel_pool.h"
#include "tests/support/imagepro/colour_bars.h"
#include "tests/support/imagepro/mat_allocation_failure.h"
#include "tests/support/imagepro/synthetic_scene.h"
#include "tests/support/task_limit.h"

struct CWxProcessorTestAccess {
    static void setHook(CWxProcessor &p, std::function<void(const cv::Mat &)> hook)
    {
        p.frameHook_ = std::move(hook);
    }
    static double calFV(CWxProcessor &p, const cv::Mat &m) { return p.calFV(m); }
    static const cv::Mat &table(CWxProcessor &p) { return p.sharpnessTable_; }
    static CWxRegistration &registration(CWxProcessor &p) { return p.registration_; }
    static cv::Point lastPushed(CWxProcessor &p)
    {
        std::lock_guard<std::mutex> lock(p.blender.mutex_);
        return {p.blender.lastPushedX_, p.blender.lastPushedY_};
    }
    static size_t blendQueue(CWxProcessor &p)
    {
        std::lock_guard<std::mutex> lock(p.blender.mutex_);
        return p.blender.queue_.size();
    }
    static bool canvasBuilding(CWxProcessor &p)
    {
        return p.blender.canvasState_ == CWxBlend::kCanvasBuilding;
    }
    static cv::Mat mask(CWxProcessor &p)
    {
        std::lock_guard<std::mutex> lock(p.blender.mutex_);
        return p.blender.mask_.clone();
    }
};

namespace
{
namespace wxprocessor_test
{
using Access = CWxProcessorTestAccess;

using calvex::test::colourBarAt;
using calvex::test::colourBarRgb;
using calvex::test::colourBarsFrame;
using calvex::test::serpentinePath;
using calvex::test::SyntheticScene;

// Polls a condition for at most a minute (a loaded machine runs the registration slowly).
template <typename F> bool waitFor(F done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

struct Report {
    int outW, outH, curW, curH, x, y, quality;
    float sharpness;
    int bupdate, bsize;
    bool hasData;
};

// Everything the engine reports, in order.
struct Recorder {
    mutable std::mutex mutex;
    std::vector<Report> reports;
    std::vector<int> events;
    // When set, whether the engine still reported itself running as each event arrived.
    const CWxProcessor *engine = nullptr;
    std::vector<bool> runningAtEvent;

    static void stitch(void *user, void *outData, int, int outW, int outH, int curW, int curH,
                       int, int x, int y, eImageproStitchQuality q, float s, int bupdate,
                       int bsize)
    {
        auto *self = static_cast<Recorder *>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->reports.push_back(
            {outW, outH, curW, curH, x, y, int(q), s, bupdate, bsize, outData != nullptr});
    }
    static void event(void *user, eImageproStitchEvent e)
    {
        auto *self = static_cast<Recorder *>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->events.push_back(int(e));
        if (self->engine)
            self->runningAtEvent.push_back(self->engine->running());
    }
    std::vector<bool> runningAtEventCopy() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return runningAtEvent;
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reports.size();
    }
    std::vector<Report> reportsCopy() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }
    std::vector<int> eventsCopy() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    int eventCount(int e) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count(events.begin(), events.end(), e));
    }
};

// Holds the worker in the frame hook: each frame it starts waits until allowed.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    int entered = 0;
    int allowed = 0;
    bool open = false;
    std::vector<cv::Mat> frames;

    void enter(const cv::Mat &f)
    {
        std::unique_lock<std::mutex> lock(mutex);
        frames.push_back(f);
        const int me = ++entered;
        cv.notify_all();
        cv.wait(lock, [&] { return open || allowed >= me; });
    }
    void allow(int n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        allowed = n;
        cv.notify_all();
    }
    void openAll()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    bool waitEntered(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return entered >= n; });
    }
    cv::Mat frame(int i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.at(size_t(i));
    }
};

struct BudgetGuard {
    ~BudgetGuard() { CWxBlend::setMemoryBudget(0); }
};

std::unique_ptr<CWxProcessor> makeEngine(int w, int h, long cw, long ch, Recorder &rec,
                                         int background = 0)
{
    return std::make_unique<CWxProcessor>(w, h, cw, ch, background, &Recorder::stitch,
                                          &Recorder::event, &rec, IMAGEPRO_FORMAT_RGB24);
}

void push(CWxProcessor &p, cv::Mat rgb)
{
    cv::Mat padded = rgb.isContinuous() ? rgb : rgb.clone();
    // 3-channel rows padded to 4 bytes (all widths used here need no padding).
    ASSERT_EQ(0, (padded.cols * 3) % 4);
    p.pushBack(padded.data, padded.cols, padded.rows, 8, 0);
}

// Pushes one frame per stitch callback; stops early when the engine stops reporting.
void feed(CWxProcessor &p, SyntheticScene &scene, const std::vector<cv::Point> &path, int w,
          int h, Recorder &rec, double sigma = 2.0)
{
    for (const cv::Point &pt : path) {
        const size_t before = rec.count();
        std::vector<uint8_t> buf = scene.crop(pt.x, pt.y, w, h, sigma);
        p.pushBack(buf.data(), w, h, 8, 0);
        if (!waitFor([&] { return rec.count() > before; }))
            return;
    }
}

// Blocks of 20 pixels of random grey levels scaled by a contrast: the sharpness survives the
// tenfold reduction and grows with the contrast.
cv::Mat blocks(int w, int h, double contrast, uint64_t seed)
{
    cv::RNG rng(seed);
    cv::Mat small(h / 20, w / 20, CV_8UC1);
    rng.fill(small, cv::RNG::UNIFORM, 0, 256);
    cv::Mat big, gray, rgb;
    cv::resize(small, big, cv::Size(w, h), 0, 0, cv::INTER_NEAREST);
    big.convertTo(gray, CV_8U, contrast, 128 * (1 - contrast));
    cv::cvtColor(gray, rgb, cv::COLOR_GRAY2RGB);
    return rgb;
}

bool same(const cv::Mat &a, const cv::Mat &b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(StitchEngine, MarginAndTemplateFollowTheFrameSize)
{
    struct Case {
        int w, h, z, t;
    } cases[] = {{1920, 1080, 190, 300}, {640, 480, 120, 300}, {320, 240, 80, 200}};
    for (const Case &c : cases) {
        Recorder rec;
        auto p = makeEngine(c.w, c.h, 2L * c.w, 2L * c.h, rec);
        EXPECT_EQ(c.z, Access::registration(*p).margin()) << c.w;
        EXPECT_EQ(c.t, Access::registration(*p).templateSize()) << c.w;
    }
}

TEST(StitchEngine, SharpnessTableAndValue)
{
    Recorder rec;
    auto p = makeEngine(320, 240, 640, 480, rec);
    const cv::Mat &table = Access::table(*p);
    ASSERT_EQ(256, table.cols);
    EXPECT_EQ(0, table.at<uchar>(0, 11));
    EXPECT_EQ(64, table.at<uchar>(0, 128));
    EXPECT_EQ(157, table.at<uchar>(0, 200));
    EXPECT_EQ(255, table.at<uchar>(0, 255));

    EXPECT_EQ(0.0, Access::calFV(*p, cv::Mat()));
    EXPECT_EQ(0.0, Access::calFV(*p, cv::Mat(40, 30, CV_8UC3, cv::Scalar(90, 120, 200))));

    // A checkerboard of 3-pixel squares (levels 40 and 200) against a direct computation.
    cv::Mat board(37, 41, CV_8UC3);
    for (int y = 0; y < board.rows; ++y)
        for (int x = 0; x < board.cols; ++x)
            board.at<cv::Vec3b>(y, x) = ((x / 3 + y / 3) % 2) ? cv::Vec3b(200, 200, 200)
                                                              : cv::Vec3b(40, 40, 40);
    auto at = [&](int x, int y) {
        // Reflect-101 border.
        x = x < 0 ? -x : (x >= board.cols ? 2 * board.cols - x - 2 : x);
        y = y < 0 ? -y : (y >= board.rows ? 2 * board.rows - y - 2 : y);
        return int(board.at<cv::Vec3b>(y, x)[0]);
    };
    double sum = 0;
    for (int y = 0; y < board.rows; ++y) {
        for (int x = 0; x < board.cols; ++x) {
            const int gx = (at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1)) -
                           (at(x - 1, y - 1) + 2 * at(x - 1, y) + at(x - 1, y + 1));
            const int gy = (at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1)) -
                           (at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1));
            const int g = std::min(255, std::max(std::abs(gx), std::abs(gy)));
            const double mapped = std::min(255.0, std::round(double(g) * g / 255.0));
            sum += mapped * mapped;
        }
    }
    const double expected = std::sqrt(sum / (board.rows * board.cols)) / 255.0;
    EXPECT_GT(expected, 0.1);
    EXPECT_NEAR(expected, Access::calFV(*p, board), 1e-9);
}

struct HeldEngine : ::testing::Test {
    Recorder rec;
    Gate gate;
    std::unique_ptr<CWxProcessor> p;
    SyntheticScene scene{400, 300, 31};

    void SetUp() override
    {
        p = makeEngine(320, 240, 640, 480, rec);
        Access::setHook(*p, [this](const cv::Mat &f) { gate.enter(f); });
        p->startProcess();
        // The first frame holds the worker in the hook.
        push(*p, scene.cropMat(0, 0, 320, 240));
        ASSERT_TRUE(gate.waitEntered(1));
    }
    void TearDown() override
    {
        gate.openAll();
        if (p)
            p->stopProcess();
    }
};

// The end of a run as the stitching view and the camera make it, on the thread that takes the
// camera's frames: halt returns while the worker still holds a frame, nothing is reported after
// it, the crop is cut from a canvas that no longer changes, and the engine is joined and freed
// on the retirement thread.
TEST_F(HeldEngine, HaltWaitsForNoThreadAndNothingIsReportedAfterIt)
{
    const size_t reportsBefore = rec.count();
    const size_t eventsBefore = rec.eventsCopy().size();
    p->halt();
    EXPECT_FALSE(p->running());
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        EXPECT_EQ(1, gate.entered) << "the worker still holds its frame";
    }
    push(*p, scene.cropMat(10, 0, 320, 240));
    EXPECT_EQ(1, p->pushed()) << "no frame is taken after the halt";
    int x = 0, y = 0, w = 0, h = 0;
    p->getCropParams(x, y, w, h);
    cv::Mat image, painted;
    ASSERT_TRUE(p->blender.takeCrop(x, y, w, h, image, painted));
    EXPECT_EQ(cv::Size(w, h), image.size());
    // The held frame now finishes: its report and any event go nowhere.
    gate.openAll();
    CWxProcessor::retire(p.release());
    ASSERT_TRUE(waitFor([] { return CWxProcessor::retiring() == 0; }));
    EXPECT_EQ(reportsBefore, rec.count());
    EXPECT_EQ(eventsBefore, rec.eventsCopy().size());
    EXPECT_EQ(cv::Size(w, h), image.size()) << "the crop outlives the engine";
}

TEST_F(HeldEngine, QueueKeepsTheNewestTwentyOne)
{
    for (int i = 0; i < 30; ++i)
        push(*p, scene.cropMat(i, 0, 320, 240));
    EXPECT_EQ(21, p->queued());
    EXPECT_EQ(31, p->pushed());
}

TEST_F(HeldEngine, SharpestOfTheOldestSixWinsAndOlderFramesGo)
{
    // Contrasts by age: index 3 is the sharpest of the oldest six, index 8 sharper still.
    const double contrast[10] = {0.2, 0.4, 0.3, 0.8, 0.5, 0.6, 0.1, 0.2, 1.0, 0.3};
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 10; ++i) {
        frames.push_back(blocks(320, 240, contrast[i], 100 + uint64_t(i)));
        push(*p, frames.back());
    }
    gate.allow(1);
    ASSERT_TRUE(gate.waitEntered(2));
    EXPECT_TRUE(same(frames[3], gate.frame(1)));
    EXPECT_EQ(6, p->queued());

    // Of the remaining (4..9) the oldest six are all of them: index 8 wins.
    gate.allow(2);
    ASSERT_TRUE(gate.waitEntered(3));
    EXPECT_TRUE(same(frames[8], gate.frame(2)));
    EXPECT_EQ(1, p->queued());
}

TEST_F(HeldEngine, EqualSharpnessTakesTheOlderFrame)
{
    const cv::Mat f = blocks(320, 240, 0.5, 7);
    push(*p, f);
    push(*p, f);
    gate.allow(1);
    ASSERT_TRUE(gate.waitEntered(2));
    EXPECT_EQ(1, p->queued()) << "the newer of two equal frames stays";
}

// Holds every canvas build at the end of its first band until opened.
struct BuildHold {
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, open = false;
    BuildHold()
    {
        CWxBlend::setBuildBandHook([this] {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [this] { return open; });
        });
    }
    ~BuildHold()
    {
        release();
        CWxBlend::setBuildBandHook(nullptr);
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

// The end of a run stopped before its canvas was built (frames waiting for it): the result is
// none, and taking it waits neither for the build nor for the worker; the build then stops at
// its next band and the engine goes at once.
TEST(StitchEngine, AResultTakenWhileTheCanvasIsBuiltIsNoneAndWaitsForNoBuild)
{
    SyntheticScene scene(400, 300, 41);
    Recorder rec;
    BuildHold hold;
    auto p = makeEngine(320, 240, 8L * 320, 8L * 240, rec);
    p->startProcess();
    ASSERT_TRUE(hold.waitEntered());
    for (int i = 0; i < 3; ++i)
        push(*p, scene.cropMat(10 * i, 0, 320, 240));
    cv::Mat image, painted;
    auto taken = std::async(std::launch::async, [&] { return p->takeResult(image, painted); });
    const bool returned = taken.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "waited for the build";
    EXPECT_TRUE(Access::canvasBuilding(*p)) << "the build was still held";
    hold.release();
    ASSERT_EQ(CWxProcessor::Result::None, taken.get());
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(0u, rec.count()) << "nothing was reported";
    EXPECT_FALSE(p->running());
    ASSERT_TRUE(waitFor([&] { return !Access::canvasBuilding(*p); }));
    EXPECT_TRUE(p->blender.canvasAbandoned());
    CWxProcessor::retire(p.release());
    ASSERT_TRUE(waitFor([] { return CWxProcessor::retiring() == 0; }));
}

// A run with a painted frame: the result is the painted frame, although a later frame was
// reported a little further on (too close to be painted) and widened the reported bounds.
TEST(StitchEngine, TheResultIsThePaintedPartOfTheCanvas)
{
    SyntheticScene scene(400, 300, 43);
    Recorder rec;
    auto p = makeEngine(320, 240, 8L * 320, 8L * 240, rec);
    p->startProcess();
    push(*p, scene.cropMat(0, 20, 320, 240));
    const auto paintedRect = [&] {
        int x, y, w, h;
        p->blender.getPaintedRect(x, y, w, h);
        return cv::Rect(x, y, w, h);
    };
    ASSERT_TRUE(waitFor([&] { return !paintedRect().empty(); }));
    // 30 pixels on, within a tenth of a frame of the painted one: reported, not painted.
    push(*p, scene.cropMat(30, 20, 320, 240));
    ASSERT_TRUE(waitFor([&] { return rec.count() >= 2; }));
    int x, y, w, h;
    p->getCropParams(x, y, w, h);
    EXPECT_NEAR(350, w, 1) << "reported bounds";
    const cv::Rect want = paintedRect();
    EXPECT_EQ(cv::Size(320, 240), want.size());
    cv::Mat image, painted;
    ASSERT_EQ(CWxProcessor::Result::Taken, p->takeResult(image, painted));
    EXPECT_EQ(want.size(), image.size());
    EXPECT_EQ(want.size(), painted.size());
    EXPECT_EQ(painted.total(), size_t(cv::countNonZero(painted))) << "every pixel painted";
    EXPECT_LE(cv::norm(image, scene.cropMat(0, 20, 320, 240, 0), cv::NORM_L1) / image.total(),
              3 * 4.0);
    EXPECT_EQ(CWxProcessor::Result::None, p->takeResult(image, painted)) << "taken once";
    CWxProcessor::retire(p.release());
    ASSERT_TRUE(waitFor([] { return CWxProcessor::retiring() == 0; }));
}

TEST(StitchEngine, PushesOutsideARunAreIgnored)
{
    Recorder rec;
    Gate gate;
    auto p = makeEngine(320, 240, 640, 480, rec);
    Access::setHook(*p, [&](const cv::Mat &f) { gate.enter(f); });
    const cv::Mat f = blocks(320, 240, 0.5, 1);
    push(*p, f);
    EXPECT_EQ(0, p->pushed());
    p->startProcess();
    push(*p, f);
    ASSERT_TRUE(gate.waitEntered(1));
    gate.openAll();
    p->stopProcess();
    push(*p, f);
    EXPECT_EQ(1, p->pushed());
    EXPECT_EQ(0, p->queued());
}

TEST(StitchEngine, FirstFrameAtTheStartPointThenGrowthAroundAFrame)
{
    Recorder rec;
    SyntheticScene scene(600, 400, 3);
    // A canvas of two frames per side: the first frame's right edge touches the canvas's.
    auto p = makeEngine(320, 240, 640, 480, rec);
    p->startProcess();
    feed(*p, scene, {{0, 0}, {40, 0}}, 320, 240, rec);
    p->stopProcess();
    const std::vector<Report> r = rec.reportsCopy();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(1, r[0].quality);
    EXPECT_EQ(320, r[0].x);
    EXPECT_EQ(240, r[0].y);
    EXPECT_EQ(1, r[0].bsize);
    EXPECT_EQ(640, r[0].outW);
    EXPECT_EQ(320, r[0].curW);
    EXPECT_TRUE(r[0].hasData);

    const std::vector<int> events = rec.eventsCopy();
    const std::vector<int> growth = {3, 5};
    EXPECT_EQ(growth, events);
    EXPECT_EQ(1, r[1].bsize);
    EXPECT_EQ(640 + 4 * 320, r[1].outW);
    EXPECT_EQ(480, r[1].outH);
    EXPECT_NEAR(360, r[1].x, 1);
}

TEST(StitchEngine, FailuresWhileProcessingEndTheRun)
{
    struct Case {
        const char *name;
        std::function<void()> thrower;
        int event;
    } cases[] = {
        {"out of memory", [] { CV_Error(cv::Error::StsNoMem, "test"); }, 2},
        {"other OpenCV error", [] { CV_Error(cv::Error::StsBadArg, "test"); }, 1},
        {"standard exception", [] { throw std::runtime_error("test"); }, 1},
    };
    for (const Case &c : cases) {
        Recorder rec;
        auto p = makeEngine(320, 240, 640, 480, rec);
        rec.engine = p.get();
        Access::setHook(*p, [&](const cv::Mat &) { c.thrower(); });
        p->startProcess();
        push(*p, blocks(320, 240, 0.5, 1));
        // The end event comes before the engine reports that it stopped.
        ASSERT_TRUE(waitFor([&] { return !p->running(); })) << c.name;
        EXPECT_EQ(std::vector<int>{c.event}, rec.eventsCopy()) << c.name;
        EXPECT_EQ(std::vector<bool>{true}, rec.runningAtEventCopy()) << c.name;
        EXPECT_EQ(0u, rec.count()) << c.name;
        p->stopProcess();
        p->stopProcess();
        push(*p, blocks(320, 240, 0.5, 2));
        EXPECT_EQ(1, p->pushed()) << c.name;
    }
}

// A frame whose copy gets no memory is skipped, and nothing unwinds into the camera's frame
// handler that pushed it. A run that copies none of kFailedCopiesToEnd frames in a row ends
// with the out-of-memory event (as a failure of its own, not a canvas that stopped growing)
// instead of running empty; a frame copied in between starts the count again.
TEST(StitchEngine, FramesThatCannotBeCopiedAreSkippedAndARunThatGetsNoneEnds)
{
    calvex::testing::MatAllocationFailure noMemory; // before the engine's threads start
    constexpr int n = CWxProcessor::kFailedCopiesToEnd;
    Recorder rec;
    auto p = makeEngine(320, 240, 640, 480, rec);
    rec.engine = p.get();
    ASSERT_TRUE(p->startProcess());
    const cv::Mat frame = blocks(320, 240, 0.5, 1);
    const auto pushUncopied = [&](int frames) {
        noMemory.on();
        for (int i = 0; i < frames; ++i)
            EXPECT_NO_THROW(push(*p, frame));
        noMemory.off();
    };
    pushUncopied(n - 1);
    push(*p, frame);
    pushUncopied(n - 1);
    EXPECT_EQ(2 * (n - 1), noMemory.refused());
    EXPECT_EQ(1, p->pushed());
    // The worker processes the copied frame; no count has reached the end.
    ASSERT_TRUE(waitFor([&] { return rec.count() == 1; }));
    EXPECT_TRUE(p->running());
    EXPECT_FALSE(p->failed());

    pushUncopied(1);
    ASSERT_TRUE(waitFor([&] { return !p->running(); }));
    EXPECT_EQ(std::vector<int>{STITCH_EVENT_NOMEM}, rec.eventsCopy());
    EXPECT_TRUE(p->failed());
    EXPECT_EQ(1, p->pushed());
    p->stopProcess();
}

TEST(StitchEngine, FramesSmallerThanTheTemplateEndTheRunAtTheFirstFrame)
{
    Recorder rec;
    auto p = makeEngine(160, 120, 320, 240, rec);
    rec.engine = p.get();
    p->startProcess();
    push(*p, blocks(160, 120, 0.5, 4));
    // The end event comes before the engine reports that it stopped.
    ASSERT_TRUE(waitFor([&] { return !p->running(); }));
    EXPECT_EQ(std::vector<int>{1}, rec.eventsCopy());
    EXPECT_EQ(std::vector<bool>{true}, rec.runningAtEventCopy());
    EXPECT_EQ(0u, rec.count());
}

TEST(StitchEngine, SmallFramesRegister)
{
    Recorder rec;
    SyntheticScene scene(700, 400, 12);
    auto p = makeEngine(320, 240, 4 * 320, 4 * 240, rec);
    p->startProcess();
    const std::vector<cv::Point> path = serpentinePath({40, 40}, 15, 10, 40, 16);
    feed(*p, scene, path, 320, 240, rec);
    p->stopProcess();
    const std::vector<Report> r = rec.reportsCopy();
    ASSERT_EQ(path.size(), r.size());
    EXPECT_EQ(0, rec.eventCount(1));
    int good = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i].quality == 1 || r[i].quality == 2) {
            EXPECT_NEAR(r[0].x + path[i].x - path[0].x, r[i].x, 1) << i;
            EXPECT_NEAR(r[0].y + path[i].y - path[0].y, r[i].y, 1) << i;
        }
        good += r[i].quality == 1;
    }
    EXPECT_GE(good, int(r.size()) * 8 / 10);
}

// The painted part of the crop against the scene, at the best placement within a pixel.
double meanDifference(const cv::Mat &crop, const cv::Mat &painted, const cv::Mat &scene,
                      cv::Point origin)
{
    double best = std::numeric_limits<double>::max();
    for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            const cv::Rect r(origin.x + ox, origin.y + oy, crop.cols, crop.rows);
            if ((r & cv::Rect(0, 0, scene.cols, scene.rows)) != r)
                continue;
            cv::Mat diff, gray;
            cv::absdiff(crop, scene(r), diff);
            cv::cvtColor(diff, gray, cv::COLOR_RGB2GRAY);
            best = std::min(best, cv::mean(gray, painted)[0]);
        }
    }
    return best;
}

struct AccuracyCase {
    int w, h, count, step, perRow, rowStep;
};

void checkAccuracy(const AccuracyCase &c, bool checkContent)
{
    Recorder rec;
    SyntheticScene scene(c.w + c.step * c.perRow + 80, c.h + 5 * c.rowStep + 80, 77);
    // Black background: painted pixels are those that are not black.
    auto p = makeEngine(c.w, c.h, 3L * c.w, 3L * c.h, rec, 2);
    p->startProcess();
    const cv::Point start(40, 40);
    const std::vector<cv::Point> path = serpentinePath(start, c.step, c.perRow, c.rowStep,
                                                       c.count);
    feed(*p, scene, path, c.w, c.h, rec);
    p->stopProcess();

    const std::vector<Report> r = rec.reportsCopy();
    ASSERT_EQ(path.size(), r.size());
    EXPECT_EQ(0, rec.eventCount(1));
    EXPECT_EQ(0, rec.eventCount(2));
    EXPECT_EQ(0, rec.eventCount(7));
    // Reports are in canvas pixels; growth moves the content, so compare against the first
    // frame re-based on the growth seen since (every canvas growth moves whole frame sizes).
    int good = 0;
    int shiftX = 0, shiftY = 0, lastW = r[0].outW, lastH = r[0].outH;
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i].outW != lastW || r[i].outH != lastH) {
            // Growth to the left or top moves the content by four frames.
            const int gx = r[i].outW - lastW, gy = r[i].outH - lastH;
            const int ex = r[0].x + shiftX + path[i].x - path[0].x;
            const int ey = r[0].y + shiftY + path[i].y - path[0].y;
            if (gx && std::abs(r[i].x - (ex + gx)) <= 2)
                shiftX += gx;
            if (gy && std::abs(r[i].y - (ey + gy)) <= 2)
                shiftY += gy;
            lastW = r[i].outW;
            lastH = r[i].outH;
        }
        if (r[i].quality == 1 || r[i].quality == 2) {
            EXPECT_NEAR(r[0].x + shiftX + path[i].x - path[0].x, r[i].x, 1) << i;
            EXPECT_NEAR(r[0].y + shiftY + path[i].y - path[0].y, r[i].y, 1) << i;
        }
        good += r[i].quality == 1;
    }
    EXPECT_GE(good * 10, int(r.size()) * 9) << good << " of " << r.size();

    int minX = path[0].x, maxX = path[0].x, minY = path[0].y, maxY = path[0].y;
    for (const cv::Point &pt : path) {
        minX = std::min(minX, pt.x);
        maxX = std::max(maxX, pt.x);
        minY = std::min(minY, pt.y);
        maxY = std::max(maxY, pt.y);
    }
    int x = 0, y = 0, w = 0, h = 0;
    p->getCropParams(x, y, w, h);
    EXPECT_NEAR(maxX - minX + c.w, w, 1);
    EXPECT_NEAR(maxY - minY + c.h, h, 1);
    if (!checkContent)
        return;

    // Let the blend thread paint what is queued, then read the crop at full resolution.
    ASSERT_TRUE(waitFor([&] { return Access::blendQueue(*p) == 0; }));
    // The frame taken last may still be painting: joining the blend thread finishes it.
    p->blender.stopBlendThread();
    // The read-out writes RGB rows padded to 4 bytes.
    std::vector<uchar> rows(size_t(SyntheticScene::stride(w)) * size_t(h));
    ASSERT_TRUE(p->blender.getData(rows.data(), w, h, x, y, w, h));
    const cv::Mat crop(h, w, CV_8UC3, rows.data(), size_t(SyntheticScene::stride(w)));
    cv::Mat painted = Access::mask(*p)(cv::Rect(x, y, w, h)) > 0;
    ASSERT_GT(cv::countNonZero(painted), w * h / 2);
    const cv::Point origin(minX, minY);
    EXPECT_LE(meanDifference(crop, painted, scene.image(), origin), 6.0);
}

TEST(StitchEngine, SerpentinePanIsPlacedWithinAPixelAndMatchesTheScene)
{
    checkAccuracy({640, 480, 150, 12, 40, 60}, true);
}

TEST(StitchEngine, FullHdPanIsPlacedWithinAPixel)
{
    checkAccuracy({1920, 1080, 40, 20, 30, 60}, false);
}

// The colour bars of a Video4Linux2 camera: no structure from top to bottom, the same steps
// bar after bar, and the frame wraps around. Standing still they stitch to the frame itself;
// moving (either way, slowly or fast) each frame is placed where the bars moved, on the same
// row, and at every painted pixel the result shows the bars that lie there: no copy a bar or
// a period away, no band, no seam.
TEST(StitchEngine, ColourBarsArePlacedWhereTheyAre)
{
    const int w = 640, h = 480;
    struct Case {
        int step, frames;
    } cases[] = {{0, 30}, {8, 60}, {-8, 60}, {24, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step);
        Recorder rec;
        auto p = makeEngine(w, h, 4L * w, 4L * h, rec);
        p->startProcess();
        for (int i = 0; i < c.frames; ++i) {
            const size_t before = rec.count();
            push(*p, colourBarsFrame(w, h, long(c.step) * i));
            ASSERT_TRUE(waitFor([&] { return rec.count() > before; })) << i;
        }
        ASSERT_TRUE(waitFor([&] { return Access::blendQueue(*p) == 0; }));
        p->stopProcess();

        const std::vector<Report> r = rec.reportsCopy();
        ASSERT_EQ(size_t(c.frames), r.size());
        EXPECT_EQ(0, rec.eventCount(7)) << "lost";
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_TRUE(r[i].quality == 1 || r[i].quality == 2) << i << ": " << r[i].quality;
            EXPECT_EQ(r[0].x - c.step * int(i), r[i].x) << i;
            EXPECT_EQ(r[0].y, r[i].y) << i;
        }
        int x = 0, y = 0, cw = 0, ch = 0;
        p->getCropParams(x, y, cw, ch);
        EXPECT_EQ(cv::Size(w + std::abs(c.step) * (c.frames - 1), h), cv::Size(cw, ch));

        // The frame in hand may still be painting: joining the blend thread finishes it.
        p->blender.stopBlendThread();
        int px = 0, py = 0, pw = 0, ph = 0;
        p->blender.getPaintedRect(px, py, pw, ph);
        cv::Mat image, painted;
        ASSERT_EQ(CWxProcessor::Result::Taken, p->takeResult(image, painted));
        ASSERT_EQ(h, image.rows);
        EXPECT_EQ(r[0].y, py);
        if (c.step == 0) {
            EXPECT_EQ(cv::Size(w, h), image.size()) << "the frame itself";
        }
        EXPECT_EQ(painted.total(), size_t(cv::countNonZero(painted))) << "a hole";
        // The bars as they lie on the canvas: column X shows the first frame's column X - x0,
        // wrapped around.
        cv::Mat want(image.size(), CV_8UC3);
        for (int col = 0; col < want.cols; ++col)
            want.col(col).setTo(colourBarRgb(colourBarAt(px + col - r[0].x, w, 0)));
        cv::Mat diff;
        cv::absdiff(image, want, diff);
        double worst = 0;
        cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
        EXPECT_LE(worst, 2.0);
    }
}

TEST(StitchEngine, JumpLosesTheTrackAndReturningFindsIt)
{
    Recorder rec;
    SyntheticScene scene(2200, 1000, 91);
    auto p = makeEngine(640, 480, 3L * 640, 3L * 480, rec);
    p->startProcess();
    const std::vector<cv::Point> path = serpentinePath({40, 40}, 15, 20, 0, 8);
    feed(*p, scene, path, 640, 480, rec);
    ASSERT_EQ(path.size(), rec.count());
    ASSERT_TRUE(waitFor([&] { return Access::blendQueue(*p) == 0; }));
    const cv::Point pushedBefore = Access::lastPushed(*p);

    // Views of an unrelated scene: the registration fails until the track is lost.
    SyntheticScene elsewhere(1200, 900, 4242);
    std::vector<cv::Point> away;
    for (int i = 0; i < 24; ++i)
        away.push_back({(i * 97) % 500, (i * 61) % 400});
    const size_t lostFrom = rec.count();
    feed(*p, elsewhere, away, 640, 480, rec);
    std::vector<Report> r = rec.reportsCopy();
    ASSERT_EQ(lostFrom + away.size(), r.size());
    for (size_t i = lostFrom; i < r.size(); ++i)
        EXPECT_TRUE(r[i].quality == 3 || r[i].quality == 4) << i << ": " << r[i].quality;
    EXPECT_EQ(1, rec.eventCount(7));
    EXPECT_EQ(0, rec.eventCount(8));
    EXPECT_EQ(pushedBefore, Access::lastPushed(*p)) << "nothing queued for painting";

    // Back where the track was lost.
    const size_t backFrom = rec.count();
    std::vector<cv::Point> back(6, path.back());
    feed(*p, scene, back, 640, 480, rec);
    p->stopProcess();
    r = rec.reportsCopy();
    EXPECT_EQ(1, rec.eventCount(8));
    EXPECT_EQ(1, rec.eventCount(7));
    bool found = false;
    for (size_t i = backFrom; i < r.size(); ++i)
        found = found || r[i].quality == 1;
    EXPECT_TRUE(found);
}

TEST(StitchEngine, MemoryBudgetShrinksTheCanvasAndRefusesGrowth)
{
    BudgetGuard guard;
    const int w = 320, h = 240;
    // Three frames per side fit, four do not.
    CWxBlend::setMemoryBudget(CWxBlend::canvasBytes(IMAGEPRO_FORMAT_RGB24, 3 * w, 3 * h) + 1000);
    Recorder rec;
    SyntheticScene scene(800, 600, 5);
    auto p = makeEngine(w, h, 8L * w, 8L * h, rec);
    p->startProcess();
    // To the right by more than the canvas leaves for it.
    feed(*p, scene, serpentinePath({0, 0}, 16, 20, 0, 16), w, h, rec);
    p->stopProcess();
    const std::vector<Report> r = rec.reportsCopy();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(3 * w, r[0].outW);
    EXPECT_EQ(3 * h, r[0].outH);
    EXPECT_GE(rec.eventCount(2), 1);
    EXPECT_EQ(0, rec.eventCount(5));
    EXPECT_EQ(3 * w, r.back().outW) << "the canvas stays as it was";

    CWxBlend::setMemoryBudget(CWxBlend::canvasBytes(IMAGEPRO_FORMAT_RGB24, 2 * w, 2 * h) - 1);
    try {
        Recorder none;
        makeEngine(w, h, 8L * w, 8L * h, none);
        ADD_FAILURE() << "constructed past the budget";
    } catch (const cv::Exception &e) {
        EXPECT_EQ(cv::Error::StsNoMem, e.code);
    }
}

TEST(StitchEngine, ConstantShiftStopsGrowingAtTheBudget)
{
    BudgetGuard guard;
    const int w = 320, h = 240;
    // One growth to the right (3w -> 7w) fits, the second (7w -> 11w) does not.
    CWxBlend::setMemoryBudget(CWxBlend::canvasBytes(IMAGEPRO_FORMAT_RGB24, 7 * w, 3 * h) + 1000);
    Recorder rec;
    SyntheticScene scene(2300, 500, 5);
    auto p = makeEngine(w, h, 3L * w, 3L * h, rec);
    p->startProcess();
    // 40 px to the right per frame, well past the right edge of the grown canvas.
    const std::vector<cv::Point> path = serpentinePath({0, 100}, 20, 85, 0, 85);
    feed(*p, scene, path, w, h, rec);
    EXPECT_TRUE(p->running()) << "a refused growth does not end the run";
    p->stopProcess();

    const std::vector<Report> r = rec.reportsCopy();
    ASSERT_EQ(path.size(), r.size()) << "every frame is still reported";
    const std::vector<int> events = rec.eventsCopy();
    EXPECT_EQ(0, rec.eventCount(1));
    EXPECT_EQ(2, rec.eventCount(3)) << "no growth is tried after the refusal";
    EXPECT_EQ(1, rec.eventCount(5));
    EXPECT_EQ(1, rec.eventCount(2)) << "the refusal is reported once";
    const auto nomem = std::find(events.begin(), events.end(), 2);
    ASSERT_NE(events.end(), nomem);
    EXPECT_EQ(3, *(nomem - 1)) << "the refused growth was announced";
    for (auto it = nomem; it != events.end(); ++it)
        EXPECT_TRUE(*it != 3 && *it != 4 && *it != 5) << *it;
    EXPECT_EQ(7 * w, r.back().outW);
    EXPECT_EQ(3 * h, r.back().outH);
    for (const Report &x : r)
        EXPECT_LE(size_t(CWxBlend::canvasBytes(IMAGEPRO_FORMAT_RGB24, x.outW, x.outH)),
                  CWxBlend::memoryBudget());

    // What was painted before the limit stays, up to the right part of the grown canvas.
    const cv::Mat mask = Access::mask(*p);
    ASSERT_EQ(7 * w, mask.cols);
    EXPECT_GT(cv::countNonZero(mask(cv::Rect(5 * w, 0, 2 * w, mask.rows))), w * h / 2);
    std::vector<uint8_t> out(size_t(SyntheticScene::stride(7 * w / 4)) * size_t(3 * h / 4));
    EXPECT_TRUE(p->blender.getData(out.data(), 7 * w / 4, 3 * h / 4, 0, 0, 0, 0));
}

TEST(StitchEngine, DestructionWhileBothThreadsCallBack)
{
    SyntheticScene scene(900, 500, 17);
    const std::vector<cv::Point> path = serpentinePath({0, 0}, 30, 15, 30, 40);
    for (int round = 0; round < 3; ++round) {
        Recorder rec;
        auto p = makeEngine(320, 240, 2 * 320, 2 * 240, rec);
        p->startProcess();
        // Frames pushed without waiting: the worker and the blend thread are both busy.
        for (size_t i = 0; i < path.size(); ++i) {
            std::vector<uint8_t> buf = scene.crop(path[i].x, path[i].y, 320, 240);
            p->pushBack(buf.data(), 320, 240, 8, 0);
            if (i == size_t(5 + round * 10)) {
                ASSERT_TRUE(waitFor([&] { return rec.count() >= 2; }));
            }
        }
        p.reset();
        EXPECT_GE(rec.count(), 2u);
    }
}

// Under a task limit each thread of the engine fails into what started it: a canvas whose
// blend thread is refused is not made (an exception the caller reports); a worker that is
// refused leaves no run (pushes ignored) and starts once a thread can be had; a retirement
// that gets no thread of its own destroys the engine in place. Nothing ends the process.
TEST(CWxProcessorThreads, EachRefusedThreadEndsInItsCallersErrorPath)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    // As the program does at its start: OpenCV's own pool, once used, starts threads of its
    // own that a limit ends the process on.
    ParallelPool::install();
    SyntheticScene scene(400, 300, 31);
    Recorder rec;
    {
        CALVEX_NO_NEW_TASKS(noTasks);
        EXPECT_THROW(makeEngine(320, 240, 640, 480, rec), std::exception);
    }

    std::unique_ptr<CWxProcessor> p = makeEngine(320, 240, 640, 480, rec);
    {
        CALVEX_NO_NEW_TASKS(noTasks);
        EXPECT_FALSE(p->startProcess());
    }
    EXPECT_FALSE(p->running());
    push(*p, scene.cropMat(0, 0, 320, 240));
    EXPECT_EQ(0, p->pushed());
    ASSERT_TRUE(p->startProcess());
    push(*p, scene.cropMat(0, 0, 320, 240));
    ASSERT_TRUE(waitFor([&] { return rec.count() == 1; }));

    // The first retirement of the process starts the retirement thread: refused, the engine
    // goes at once, its threads joined.
    {
        CALVEX_NO_NEW_TASKS(noTasks);
        CWxProcessor::retire(p.release());
        EXPECT_EQ(0, CWxProcessor::retiring());
    }
    EXPECT_TRUE(rec.eventsCopy().empty());
    // With threads again the retirement thread starts and takes the next engine.
    std::unique_ptr<CWxProcessor> q = makeEngine(320, 240, 640, 480, rec);
    ASSERT_TRUE(q->startProcess());
    CWxProcessor::retire(q.release());
    ASSERT_TRUE(waitFor([] { return CWxProcessor::retiring() == 0; }));
}

}  // namespace wxprocessor_test
} // namespace

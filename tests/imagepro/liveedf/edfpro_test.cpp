// The live depth-of-field engine: its queue, publishing, read-out, failures, the end of a run
// and frames whose size changes within a run.

#include "imagepro/liveedf/edfpro.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "imagepro/global/parallel_pool.h"
#include "tests/support/imagepro/focus_stack.h"
#include "tests/support/imagepro/liveedf_test_access.h"
#include "tests/support/imagepro/mat_allocation_failure.h"
#include "tests/support/task_limit.h"

namespace
{
namespace edfpro_test
{

namespace fx = calvex::testing;
using Access = CEdfProTestAccess;
using fx::WorkerLatch;

// What the engine's callbacks saw, from the worker thread.
struct Sink {
    struct Result {
        void *user;
        int status;
        void *data;
        int stride, width, height, type;
        std::vector<unsigned char> pixels; // copied during the callback
    };
    std::mutex mutex;
    std::vector<Result> results;
    std::vector<std::pair<void *, int>> events;

    static void onResult(void *user, int status, void *data, int stride, int width, int height,
                         int type)
    {
        Sink *s = static_cast<Sink *>(user);
        const auto *p = static_cast<const unsigned char *>(data);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->results.push_back({user, status, data, stride, width, height, type,
                              std::vector<unsigned char>(p, p + size_t(stride) * height)});
    }
    static void onEvent(void *user, eImageproEdfEvent event)
    {
        Sink *s = static_cast<Sink *>(user);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->events.push_back({user, int(event)});
    }
    size_t resultCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return results.size();
    }
    std::vector<int> eventCodes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> codes;
        for (const auto &e : events)
            codes.push_back(e.second);
        return codes;
    }
};

// Polls cond every millisecond for at most 30 s (a bound against hangs, not a timing).
template <typename F> bool eventually(F cond)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::unique_ptr<CEdfPro> makeEngine(Sink &sink, eImageproEdfMethod method = EDF_METHOD_0,
                                    bool events = true,
                                    eImageproFormat format = IMAGEPRO_FORMAT_RGB24)
{
    return std::make_unique<CEdfPro>(method, &Sink::onResult, events ? &Sink::onEvent : nullptr,
                                     &sink, format);
}

// A packed RGB24 frame, rows of stride bytes, every pixel byte = value + x + y, padding 0xEE.
std::vector<unsigned char> frameBytes(int w, int h, int stride, int value)
{
    std::vector<unsigned char> b(size_t(stride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x)
            b[size_t(y) * stride + x] = (unsigned char)(value + x + y);
    return b;
}

int rgbStride(int w)
{
    return ((24 * w + 31) / 32) * 4;
}

void push(CEdfPro &e, const cv::Mat &frame)
{
    e.pushBack(frame.data, frame.cols, frame.rows, 8, int(frame.step[0]));
}

TEST(CEdfPro, QueueOnlyWhileRunningAndKeepsTheNewestThree)
{
    Sink sink;
    auto engine = makeEngine(sink);
    WorkerLatch latch;
    Access::setBeforeTake(*engine, [&] { latch.wait(); });
    std::vector<unsigned char> buf = frameBytes(8, 4, 24, 1);

    engine->pushBack(buf.data(), 8, 4, 8, 0); // before start
    EXPECT_TRUE(Access::queue(*engine).empty());

    engine->startProcess();
    ASSERT_TRUE(latch.waitArrivals(1)); // the worker is held before it takes anything
    for (int v = 1; v <= 4; ++v) {
        buf = frameBytes(8, 4, 24, 10 * v);
        engine->pushBack(buf.data(), 8, 4, 8, 0);
    }
    std::vector<cv::Mat> q = Access::queue(*engine);
    ASSERT_EQ(3u, q.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(10 * (i + 2), q[size_t(i)].at<cv::Vec3b>(0, 0)[0]) << i;

    // Stopped while held: the worker ends without taking a frame, and pushes are ignored.
    std::thread stopper([&] { engine->stopProcess(); });
    ASSERT_TRUE(eventually([&] { return !Access::running(*engine); }));
    latch.open();
    stopper.join();
    EXPECT_FALSE(Access::hasWorker(*engine));
    engine->pushBack(buf.data(), 8, 4, 8, 0);
    EXPECT_EQ(3u, Access::queue(*engine).size());
    EXPECT_EQ(0u, sink.resultCount());
    engine->stopProcess(); // again, without a worker
}

TEST(CEdfPro, PushBackCopiesTheCallersRowsAtOnce)
{
    struct Case {
        int width, stride; // stride passed; 0 = the layout's own
        int rowBytes;      // the rows the engine must read
    } cases[] = {{5, 0, 16}, {4, 0, 12}, {5, 20, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width * 100 + c.stride);
        Sink sink;
        auto engine = makeEngine(sink);
        WorkerLatch latch;
        Access::setBeforeTake(*engine, [&] { latch.wait(); });
        engine->startProcess();
        std::vector<unsigned char> buf = frameBytes(c.width, 3, c.rowBytes, 7);
        engine->pushBack(buf.data(), c.width, 3, 8, c.stride);
        std::fill(buf.begin(), buf.end(), 0); // the camera reuses its buffer at once
        std::vector<cv::Mat> q = Access::queue(*engine);
        ASSERT_EQ(1u, q.size());
        const std::vector<unsigned char> want = frameBytes(c.width, 3, c.rowBytes, 7);
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(0, std::memcmp(q[0].ptr(y), &want[size_t(y) * c.rowBytes], 3 * c.width))
                << "row " << y;
        latch.open();
        engine->stopProcess();
    }
}

TEST(CEdfPro, FirstFrameIsPublishedUnchanged)
{
    Sink sink;
    auto engine = makeEngine(sink);
    WorkerLatch latch;
    Access::setBeforeTake(*engine, [&] { latch.wait(); });
    engine->startProcess();
    const int w = 6, h = 4;
    const std::vector<unsigned char> buf = frameBytes(w, h, rgbStride(w), 3);
    engine->pushBack(const_cast<unsigned char *>(buf.data()), w, h, 8, 0);

    // Nothing published yet: readData writes nothing.
    ASSERT_TRUE(latch.waitArrivals(1));
    std::vector<unsigned char> out(size_t(3 * w * h), 0x55);
    EXPECT_EQ(0, engine->readData(out.data(), 3 * w, h));
    EXPECT_EQ(std::vector<unsigned char>(out.size(), 0x55), out);

    latch.open();
    ASSERT_TRUE(eventually([&] { return sink.resultCount() == 1; }));
    engine->stopProcess();
    const Sink::Result &r = sink.results[0];
    EXPECT_EQ(&sink, r.user);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(3 * w, r.stride);
    EXPECT_EQ(w, r.width);
    EXPECT_EQ(h, r.height);
    EXPECT_EQ(CV_8UC3, r.type);
    EXPECT_NE(nullptr, r.data);
    EXPECT_EQ(h, engine->readData(out.data(), 3 * w, h));
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(0, std::memcmp(&r.pixels[size_t(y) * r.stride], &buf[size_t(y) * rgbStride(w)],
                                 size_t(3 * w)));
        EXPECT_EQ(
            0, std::memcmp(&out[size_t(y) * 3 * w], &buf[size_t(y) * rgbStride(w)], size_t(3 * w)));
    }
}

TEST(CEdfPro, ReadDataStaysWithinItsDestination)
{
    Sink sink;
    auto engine = makeEngine(sink);
    const int w = 640, h = 480;
    cv::Mat result(h, w, CV_8UC3);
    cv::randu(result, 0, 256);
    Access::setResult(*engine, result);
    struct Case {
        int rowLength, maxRows;
        int rows;       // returned
        size_t copyLen; // bytes per row
    } cases[] = {
        {3 * w, 100, 100, size_t(3 * w)},  // fewer rows than the result
        {3 * w, 1000, h, size_t(3 * w)},   // more room than rows
        {100, 10, 10, 100},                // rows cut to the row length
        {3 * w + 64, 5, 5, size_t(3 * w)}, // longer rows: the gaps stay untouched
        {0, 10, 0, 0},
        {3 * w, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rowLength << " x " << c.maxRows);
        const size_t room = size_t(std::max(c.rowLength, 1)) * size_t(std::max(c.maxRows, 1));
        std::vector<unsigned char> dst(room + 4096, 0x5A);
        EXPECT_EQ(c.rows, engine->readData(dst.data(), c.rowLength, c.maxRows));
        for (int y = 0; y < c.rows; ++y) {
            const unsigned char *row = &dst[size_t(y) * c.rowLength];
            ASSERT_EQ(0, std::memcmp(row, result.ptr(y), c.copyLen)) << y;
            for (size_t x = c.copyLen; x < size_t(c.rowLength); ++x)
                ASSERT_EQ(0x5A, row[x]) << y;
        }
        for (size_t i = size_t(c.rows) * size_t(std::max(c.rowLength, 0)); i < dst.size(); ++i)
            ASSERT_EQ(0x5A, dst[i]) << "past the copied rows at " << i;
    }
    EXPECT_EQ(0, engine->readData(nullptr, 3 * w, h));
}

TEST(CEdfPro, AFailureEndsTheRunWithOneEvent)
{
    struct Case {
        const char *name;
        std::function<void()> raise;
        bool withEventCallback;
        std::vector<int> events;
    } cases[] = {
        {"out of memory",
         [] { throw cv::Exception(cv::Error::StsNoMem, "m", "f", "x", 1); },
         true,
         {2}},
        {"other OpenCV error",
         [] { throw cv::Exception(cv::Error::StsBadArg, "m", "f", "x", 1); },
         true,
         {1}},
        {"standard exception", [] { throw std::runtime_error("x"); }, true, {1}},
        {"anything else", [] { throw 42; }, true, {1}},
        {"no event callback", [] { throw std::runtime_error("x"); }, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sink sink;
        auto engine = makeEngine(sink, EDF_METHOD_0, c.withEventCallback);
        WorkerLatch latch;
        Access::setBeforeTake(*engine, [&] { latch.wait(); });
        std::atomic<int> processed{0};
        // The second frame fails; the first is published before it.
        Access::setBeforeProcess(*engine, [&](cv::Mat &) {
            if (++processed == 2)
                c.raise();
        });
        engine->startProcess();
        ASSERT_TRUE(latch.waitArrivals(1));
        const cv::Mat frame(16, 16, CV_8UC3, cv::Scalar(10, 20, 30));
        for (int i = 0; i < 3; ++i)
            push(*engine, frame);
        latch.open();
        ASSERT_TRUE(eventually([&] { return !Access::running(*engine); }));
        engine->stopProcess(); // joins the worker, which has ended by itself
        EXPECT_EQ(c.events, sink.eventCodes());
        EXPECT_EQ(1u, sink.resultCount());
        EXPECT_EQ(2, processed.load());
        // The third frame stays queued, and nothing more is accepted.
        EXPECT_EQ(1u, Access::queue(*engine).size());
        push(*engine, frame);
        EXPECT_EQ(1u, Access::queue(*engine).size());
        if (c.withEventCallback) {
            std::lock_guard<std::mutex> lock(sink.mutex);
            EXPECT_EQ(&sink, sink.events[0].first);
        }
    }
}

// A frame whose copy gets no memory is skipped without unwinding into the camera's frame
// handler. A run that copies none of kFailedCopiesToEnd frames in a row ends with the
// out-of-memory event, once, instead of running without a frame; a frame copied in between
// starts the count again.
TEST(CEdfPro, FramesThatCannotBeCopiedAreSkippedAndARunThatGetsNoneEnds)
{
    fx::MatAllocationFailure noMemory; // before the worker starts
    constexpr int n = CEdfPro::kFailedCopiesToEnd;
    Sink sink;
    auto e = makeEngine(sink);
    ASSERT_TRUE(e->startProcess());
    cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(10, 20, 30));
    const auto pushUncopied = [&](int frames) {
        noMemory.on();
        for (int i = 0; i < frames; ++i)
            EXPECT_NO_THROW(push(*e, frame));
        noMemory.off();
    };
    pushUncopied(n - 1);
    push(*e, frame);
    pushUncopied(n - 1);
    EXPECT_EQ(2 * (n - 1), noMemory.refused());
    // The copied frame is the run's first composite; no count has reached the end.
    ASSERT_TRUE(eventually([&] { return sink.resultCount() == 1; }));
    EXPECT_TRUE(Access::running(*e));
    EXPECT_TRUE(sink.eventCodes().empty());

    pushUncopied(1);
    ASSERT_TRUE(eventually([&] { return !Access::running(*e); }));
    EXPECT_EQ(std::vector<int>{EDF_EVENT_NOMEM}, sink.eventCodes());
    EXPECT_EQ(1u, sink.resultCount());
    e->stopProcess();
}

TEST(CEdfPro, DestroyingARunningEngineFinishesTheFrameInHand)
{
    Sink sink;
    auto engine = makeEngine(sink);
    WorkerLatch inProcess;
    std::atomic<int> processed{0};
    Access::setBeforeProcess(*engine, [&](cv::Mat &) {
        ++processed;
        inProcess.wait();
    });
    engine->startProcess();
    const cv::Mat frame(16, 16, CV_8UC3, cv::Scalar(1, 2, 3));
    push(*engine, frame);
    ASSERT_TRUE(inProcess.waitArrivals(1));
    push(*engine, frame);
    push(*engine, frame);
    CEdfPro *raw = engine.get();
    std::thread destroyer([&] { engine.reset(); });
    // The destructor has asked the worker to end; the frame in hand is still held.
    ASSERT_TRUE(eventually([&] { return !Access::running(*raw); }));
    EXPECT_EQ(0u, sink.resultCount());
    inProcess.open();
    destroyer.join();
    EXPECT_EQ(1u, sink.resultCount());
    EXPECT_EQ(1, processed.load());
}

TEST(CEdfPro, AFrameOfAnotherSizeEndsTheRun)
{
    // Method 7 has no fuser that could notice the size: the engine itself must.
    const cv::Mat scene = fx::focusScene(640, 480, 5);
    const cv::Mat larger = fx::focusScene(800, 600, 6);
    const cv::Mat smaller = larger(cv::Rect(0, 0, 320, 240)).clone();
    for (int method : {0, 2, 7}) {
        for (const cv::Mat *other : {&larger, &smaller}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " " << other->size());
            Sink sink;
            auto engine = makeEngine(sink, eImageproEdfMethod(method));
            engine->startProcess();
            push(*engine, scene);
            ASSERT_TRUE(eventually([&] { return sink.resultCount() == 1; }));
            push(*engine, *other);
            ASSERT_TRUE(eventually([&] { return !Access::running(*engine); }));
            engine->stopProcess();
            EXPECT_EQ(std::vector<int>{1}, sink.eventCodes());
            EXPECT_EQ(1u, sink.resultCount());
            cv::Mat out(480, 640, CV_8UC3, cv::Scalar::all(0));
            EXPECT_EQ(480, engine->readData(out.data, int(out.step[0]), 600));
            EXPECT_EQ(0.0, cv::norm(out, scene, cv::NORM_INF));
        }
    }
}

TEST(CEdfPro, AMethodWithoutFuserPublishesOnlyTheFirstFrame)
{
    Sink sink;
    auto engine = makeEngine(sink, eImageproEdfMethod(7));
    std::atomic<int> processed{0};
    Access::setBeforeProcess(*engine, [&](cv::Mat &) { ++processed; });
    engine->startProcess();
    for (int v : {10, 20, 30}) {
        const cv::Mat frame(8, 8, CV_8UC3, cv::Scalar::all(v));
        push(*engine, frame);
        ASSERT_TRUE(eventually([&] { return Access::queue(*engine).empty(); }));
    }
    ASSERT_TRUE(eventually([&] { return processed.load() == 3; }));
    engine->stopProcess();
    ASSERT_EQ(1u, sink.resultCount());
    EXPECT_TRUE(sink.eventCodes().empty());
    EXPECT_EQ(10, sink.results[0].pixels[0]);
}

// Later frames are fused into a new composite that readData gives out; a four-channel format
// publishes four-channel rows.
TEST(CEdfPro, LaterFramesPublishTheComposite)
{
    const cv::Mat scene = fx::focusScene(96, 64, 9);
    const std::vector<cv::Mat> stack = fx::focusStack(scene);
    for (eImageproFormat format : {IMAGEPRO_FORMAT_RGB24, IMAGEPRO_FORMAT_RGBA32}) {
        SCOPED_TRACE(int(format));
        const int channels = format == IMAGEPRO_FORMAT_RGBA32 ? 4 : 3;
        Sink sink;
        auto engine = makeEngine(sink, EDF_METHOD_2, true, format);
        engine->startProcess();
        for (size_t k = 0; k < stack.size(); ++k) {
            cv::Mat in = stack[k];
            // Four-channel input: the frame's channels and a fourth the engine must ignore.
            if (channels == 4) {
                std::vector<cv::Mat> ch;
                cv::split(stack[k], ch);
                ch.push_back(cv::Mat(64, 96, CV_8UC1, cv::Scalar(9)));
                cv::merge(ch, in);
            }
            push(*engine, in);
            ASSERT_TRUE(eventually([&] { return sink.resultCount() == k + 1; }));
        }
        engine->stopProcess();
        const Sink::Result &last = sink.results.back();
        EXPECT_EQ(96 * channels, last.stride);
        EXPECT_EQ(CV_MAKETYPE(CV_8U, channels), last.type);
        cv::Mat out(64, 96, CV_MAKETYPE(CV_8U, channels));
        ASSERT_EQ(64, engine->readData(out.data, int(out.step[0]), 64));
        EXPECT_EQ(0, std::memcmp(out.data, last.pixels.data(), last.pixels.size()));
        cv::Mat rgb;
        if (channels == 4) {
            std::vector<cv::Mat> ch;
            cv::split(out, ch);
            EXPECT_EQ(64 * 96, cv::countNonZero(ch[3] == 255));
            ch.pop_back();
            cv::merge(ch, rgb);
        } else {
            rgb = out;
        }
        // Sharper than any single frame of the stack in every band.
        for (int band = 0; band < 4; ++band)
            EXPECT_GT(fx::bandSharpness(rgb, band, 4, 4),
                      fx::bandSharpness(stack[(band + 1) % 4], band, 4, 4))
                << "band " << band;
    }
}

// Under a task limit: an engine whose worker the system refuses does not start (no run, every
// push ignored, no event) and starts once a thread can be had; a running engine whose fusion
// gets no channel thread (nor any for OpenCV's loops) fuses on its worker, and its composites
// are those of a run with every thread.
TEST(CEdfProThreads, ARefusedThreadStopsNothingThatRuns)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    // As the program does at its start: OpenCV's own pool, once used, starts threads of its
    // own that a limit ends the process on.
    ParallelPool::install();
    const std::vector<cv::Mat> stack = fx::focusStack(fx::focusScene(160, 120, 7));

    Sink refused;
    auto engine = makeEngine(refused);
    {
        CALVEX_NO_NEW_TASKS(noTasks);
        EXPECT_FALSE(engine->startProcess());
    }
    EXPECT_FALSE(Access::running(*engine));
    EXPECT_FALSE(Access::hasWorker(*engine));
    push(*engine, stack[0]);
    EXPECT_TRUE(Access::queue(*engine).empty());
    ASSERT_TRUE(engine->startProcess()) << "a thread can be had again";
    push(*engine, stack[0]);
    ASSERT_TRUE(eventually([&] { return refused.resultCount() == 1; }));
    engine.reset();
    EXPECT_TRUE(refused.eventCodes().empty());

    // The same stack with threads and without.
    auto runStack = [&](Sink &sink, bool limited) {
        auto e = makeEngine(sink);
        if (!e->startProcess())
            return;
        push(*e, stack[0]);
        if (!eventually([&] { return sink.resultCount() == 1; }))
            return;
        std::unique_ptr<calvex::test::NoNewTasks> noTasks;
        if (limited) {
            noTasks = std::make_unique<calvex::test::NoNewTasks>();
            EXPECT_TRUE(noTasks->ok()) << noTasks->reason();
        }
        for (size_t k = 1; k < stack.size(); ++k) {
            push(*e, stack[k]);
            if (!eventually(
                    [&] { return sink.resultCount() == k + 1 || !sink.eventCodes().empty(); }))
                return;
        }
        noTasks.reset();
        e->stopProcess();
    };
    Sink limited, free;
    runStack(limited, true);
    EXPECT_TRUE(limited.eventCodes().empty()) << "the run ended on a refused thread";
    ASSERT_EQ(stack.size(), limited.resultCount());
    runStack(free, false);
    ASSERT_EQ(stack.size(), free.resultCount());
    EXPECT_EQ(free.results.back().pixels, limited.results.back().pixels);
}

}  // namespace edfpro_test
} // namespace

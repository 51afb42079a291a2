// Acceptance on the focus stack: four frames, each sharp in one horizontal band and blurred
// (sigma 3) elsewhere, must fuse into a composite that is sharp in every band.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "imagepro/liveedf/edfpro.h"
#include "imagepro/liveedf/pyrfuser.h"
#include "imagepro/liveedf/stackfuser.h"
#include "imagepro/liveedf/wxprocess.h"
#include "tests/support/imagepro/focus_stack.h"
#include "tests/support/imagepro/liveedf_test_access.h"

namespace
{

namespace fx = calvex::testing;

// The scene is the sharp reference that fused results are measured against; the frames are built
// from it, so the two belong together.
struct Stack {
    cv::Mat scene;
    std::vector<cv::Mat> frames;
};

// Returns the stack for a size, built on first use and then shared by the tests in this process.
// The reference stays valid as other sizes are added, because inserting into a std::map moves no
// existing element. Writing into these pixels would change the input of later tests.
const Stack &stackOf(cv::Size size)
{
    // Keyed by width * 10000 + height, so 1920x1080 becomes 19201080; keys stay distinct while
    // heights are below 10000.
    static std::map<int, Stack> cache;
    Stack &s = cache[size.width * 10000 + size.height];
    // operator[] has just inserted an empty entry if the size is new, which an empty scene
    // reveals.
    if (s.scene.empty()) {
        s.scene = fx::focusScene(size.width, size.height, 44);
        s.frames = fx::focusStack(s.scene);
    }
    return s;
}

// Any number other than 2 goes to CPyrFuser, which receives it as its own method; nothing is
// rejected here.
std::unique_ptr<CEdfFuser> makeFuser(int method)
{
    if (method == 2)
        return std::make_unique<CStackFuser>();
    return std::make_unique<CPyrFuser>(method);
}

TEST(FocusStack, FusersSharpenEveryBand)
{
    struct Case {
        int method;
        double minRatio; // of the sharp scene's band sharpness
    };
    for (const cv::Size size : {cv::Size(1920, 1080), cv::Size(320, 240)}) {
        const Stack &st = stackOf(size);
        // A quarter of 1080 rows is 270, but of 240 rows only 60, so the small size gets half the
        // margin.
        const int margin = size.width >= 640 ? 32 : 16;
        for (const Case c : {Case{0, 0.90}, Case{1, 0.50}, Case{2, 0.90}}) {
            SCOPED_TRACE(testing::Message() << size << " method " << c.method);
            std::unique_ptr<CEdfFuser> fuser = makeFuser(c.method);
            // Frame 0 goes in through init, so the loop below starts at 1 and the last doFuse
            // yields the composite of all four.
            fuser->init(st.frames[0]);
            cv::Mat out;
            for (int k = 1; k < 4; ++k) {
                // An empty Mat each round means out can hold only what this call produced, not the
                // previous composite.
                out = cv::Mat();
                fuser->doFuse(st.frames[k], out);
            }
            for (int band = 0; band < 4; ++band) {
                const double sharp = fx::bandSharpness(st.scene, band, 4, margin);
                const double fused = fx::bandSharpness(out, band, 4, margin);
                // A frame blurred in this band: the one whose sharp band is the next.
                const double soft = fx::bandSharpness(st.frames[(band + 1) % 4], band, 4, margin);
                // Recorded ahead of the checks, under names such as ratio_1920_m0_b3, so a failing
                // ratio is in the report too.
                RecordProperty("ratio_" + std::to_string(size.width) + "_m" +
                                   std::to_string(c.method) + "_b" + std::to_string(band),
                               std::to_string(fused / sharp));
                EXPECT_GE(fused, c.minRatio * sharp)
                    << "band " << band << " ratio " << fused / sharp;
                // Independent of minRatio: for method 1 this is the stricter bound once soft
                // exceeds a fortieth of sharp.
                EXPECT_GE(fused, 20 * soft) << "band " << band;
            }
        }
    }
}

// The frame step with method 0 on a drifting stack: frames 0 and 1 in place, frames 2 and 3
// shifted. The alignment reports the shifts and the composite stays sharp in every band.
TEST(FocusStack, FrameStepAlignsAndFuses)
{
    for (const cv::Size size : {cv::Size(640, 480), cv::Size(1920, 1080)}) {
        SCOPED_TRACE(size);
        const Stack &st = stackOf(size);
        // Offsets are from the original position, not from the previous frame: frame 3 must report
        // (-7, 4), not its step of (-12, 7) from frame 2.
        const cv::Point shifts[4] = {{0, 0}, {0, 0}, {5, -3}, {-7, 4}};
        CWxProcess step(EDF_METHOD_0);
        step.init(st.frames[0]);
        cv::Mat out;
        for (int k = 1; k < 4; ++k) {
            cv::Mat frame = fx::shifted(st.frames[k], shifts[k].x, shifts[k].y);
            out = cv::Mat();
            step.process(frame, out);
            if (k >= 2) {
                EXPECT_EQ(shifts[k], CWxProcessTestAccess::lastShift(step)) << "frame " << k;
            }
        }
        for (int band = 0; band < 4; ++band) {
            const double sharp = fx::bandSharpness(st.scene, band, 4, 32);
            const double fused = fx::bandSharpness(out, band, 4, 32);
            EXPECT_GE(fused, 0.90 * sharp) << "band " << band << " ratio " << fused / sharp;
        }
    }
}

// The same drifting stack through the engine, each frame pushed after the previous result.
TEST(FocusStack, EngineAlignsAndFuses)
{
    // The engine's worker raises the count while the test thread polls it, hence the mutex.
    struct Published {
        std::mutex mutex;
        int count = 0;
    };
    const auto onResult = [](void *user, int, void *, int, int, int, int) {
        auto *p = static_cast<Published *>(user);
        std::lock_guard<std::mutex> lock(p->mutex);
        ++p->count;
    };
    for (const cv::Size size : {cv::Size(640, 480), cv::Size(1920, 1080)}) {
        SCOPED_TRACE(size);
        const Stack &st = stackOf(size);
        const cv::Point shifts[4] = {{0, 0}, {0, 0}, {5, -3}, {-7, 4}};
        // Declared before the engine and so destroyed after it: if an assertion leaves the loop
        // early, the worker is gone before the counter it writes to.
        Published published;
        // Without an event callback, a run that fails shows up only as a result that never
        // arrives.
        CEdfPro engine(EDF_METHOD_0, onResult, nullptr, &published, IMAGEPRO_FORMAT_RGB24);
        engine.startProcess();
        for (int k = 0; k < 4; ++k) {
            const cv::Mat frame = fx::shifted(st.frames[k], shifts[k].x, shifts[k].y);
            engine.pushBack(frame.data, frame.cols, frame.rows, 8, int(frame.step[0]));
            // Bounded poll for the k-th result; the worker then idles until the next push.
            bool done = false;
            // At least 1 ms per round, so a missing result fails after about a minute.
            for (int i = 0; i < 60000 && !done; ++i) {
                {
                    // The inner scope releases the lock before the sleep; otherwise the callback
                    // would be kept waiting.
                    std::lock_guard<std::mutex> lock(published.mutex);
                    // Frame 0 is published as well, so frame k brings the count to k + 1. Waiting
                    // for it also keeps the engine's short queue from dropping frames.
                    done = published.count == k + 1;
                }
                if (!done)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(done) << "frame " << k;
            if (k >= 2) {
                EXPECT_EQ(shifts[k],
                          CWxProcessTestAccess::lastShift(CEdfProTestAccess::processor(engine)))
                    << "frame " << k;
            }
        }
        engine.stopProcess();
        cv::Mat out(size, CV_8UC3);
        // The result is still readable after the stop. out starts uninitialised, so the sharpness
        // checks need every row copied.
        ASSERT_EQ(size.height, engine.readData(out.data, int(out.step[0]), size.height));
        for (int band = 0; band < 4; ++band) {
            const double sharp = fx::bandSharpness(st.scene, band, 4, 32);
            const double fused = fx::bandSharpness(out, band, 4, 32);
            EXPECT_GE(fused, 0.90 * sharp) << "band " << band << " ratio " << fused / sharp;
        }
    }
}

} // namespace

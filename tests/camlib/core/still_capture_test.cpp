// Still requests served by the pipeline thread: frames taken from the running stream and
// stills captured at their own resolution.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/stream_engine.h"
#include "camlib/pipeline/pl_base.h"
#include "tests/support/param_camera.h"
#include "tests/support/stream_test_camera.h"
#include "tests/support/stream_test_engine.h"

namespace calvex::test
{
namespace
{

// A streaming camera whose still hooks record their calls; the data callbacks of the tests
// record into the same list, so the order of hooks and deliveries shows.
class StillCam : public StreamTestCamera
{
public:
    using StreamTestCamera::StreamTestCamera;

    // Each hook becomes one text entry with its numbers in argument order, so entering still mode
    // at index 2 without raw reads "StillCapture(2,1,0)" and leaving it reads
    // "StillCapture(0,0,0)". The tests match these strings exactly, so a change of format here
    // must be made there too.
    void StillCapture(uint32_t index, uint8_t enter, uint8_t raw) override
    {
        note("StillCapture(" + std::to_string(index) + "," + std::to_string(enter) + "," +
             std::to_string(raw) + ")");
    }
    // Stands in for the sensor read. It reports a 640x360 RAW8 frame whatever the index, and the
    // test picks success or failure through status.
    void ProcessStill(StillResult *r, uint8_t *rgb, uint8_t *, int32_t, const std::atomic<uint8_t> *,
                      uint32_t index) override
    {
        *r = StillResult{};
        r->status = status;
        r->pixelFormat = RAW8;
        r->frame.width = 640;
        r->frame.height = 360;
        // The buffer may be null, and a single byte is enough because no test here looks at the
        // pixels.
        if (rgb)
            rgb[0] = 0x5A;
        note("ProcessStill(" + std::to_string(index) + ")");
    }
    // Runs on whichever thread calls a hook or a callback. Appending under the mutex gives all
    // entries one total order, which the order tests compare.
    void note(const std::string &s)
    {
        std::lock_guard<std::mutex> lock(m);
        log.push_back(s);
        cv.notify_all();
    }
    // Counts matching entries in the whole log, not just those added after the call, so an event
    // that came early is still found. With n = 3 it returns once three equal entries exist, and it
    // returns false when the time bound runs out.
    bool waitFor(const std::string &s, size_t n = 1)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(kWaitBoundMs), [&] {
            return static_cast<size_t>(std::count(log.begin(), log.end(), s)) >= n;
        });
    }
    // Returns a copy made under the lock, so a test can walk the entries while the stream goes on
    // logging.
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m);
        return log;
    }
    // ctx is the StillCam pointer handed over in startPush. Stills are logged with their width,
    // which tells a 1920 frame taken from the stream from a 640 one captured at its own
    // resolution.
    static void onData(const void *, const BITMAPINFOHEADER *h, int still, void *ctx)
    {
        auto *c = static_cast<StillCam *>(ctx);
        if (!h)
            return;
        c->note(still ? "deliver still " + std::to_string(h->biWidth) : "deliver video");
    }

    // Read by ProcessStill without the mutex, so set it before the stream starts.
    int32_t status = 1;
    std::mutex m; // protects log
    std::condition_variable cv;
    std::vector<std::string> log;
};

struct StillRig {
    StillRig() : model(PlModelKind::Colour12)
    {
        model.usePerResolutionExposure(); // 1920x1080, 960x540, 640x360
        model.entry.model.still = 3;
        // mkdtemp writes the final name into its argument, so the template has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/still_cap_XXXXXX";
        if (const char *made = mkdtemp(tmpl))
            dir = made;
        auto *cfg = new CamCfg;
        Implcfg(cfg, "Test", ("json=" + dir + "/s.json").c_str());
        camera = new StillCam(model.model(), cfg);
        camera->PlbNew(nullptr);
        camera->sim().open = true;
        camera->DeviceReady = 1;
    }
    // The stream is stopped while the camera still exists, since the push callback uses the camera
    // as its context. The error_code overload keeps a failed directory removal from throwing out
    // of the destructor.
    ~StillRig()
    {
        camera->handle()->Stop();
        delete static_cast<BaseImpl *>(camera);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ICam *h() { return camera->handle(); }
    HRESULT startPush()
    {
        return h()->start(&StillCam::onData, nullptr, nullptr, nullptr, nullptr, camera, nullptr,
                          nullptr, nullptr);
    }
    PlTestModel model;
    std::string dir;
    StillCam *camera = nullptr;
};

// The buffer goes back to the pool after the callback returned: wait for it, bounded.
bool poolSettlesAtOne(StillCam &c)
{
    // Up to 5000 tries with a 1 ms sleep give a bound of at least five seconds. The inner scope
    // drops streamLock before the sleep, otherwise a thread that needs it to return the buffer
    // would be held up.
    for (int i = 0; i < 5000; ++i) {
        {
            std::lock_guard<std::mutex> lock(c.streamLock);
            if (c.stillPool.size() == 1)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Video frames may be delivered between any two still steps, so they are taken out before an exact
// comparison of the order.
std::vector<std::string> without(const std::vector<std::string> &calls, const std::string &drop)
{
    std::vector<std::string> out;
    for (const std::string &c : calls)
        if (c != drop)
            out.push_back(c);
    return out;
}

TEST(StillFromStream, PullQueuesMarkedFrames)
{
    ParamCamera c;
    EventLog ev;
    ASSERT_EQ(c.startPull(ev), S_OK);
    // 0xFFFFFFFF asks for stills out of the running stream, at the stream's own 1920x1080, which
    // is why buf holds 1920 * 1080 * 3 bytes for 24 bits per pixel.
    ASSERT_EQ(c.h()->Snap(0xFFFFFFFFu, 3, 0, nullptr), S_OK);
    c.camera->push(2, 4);
    ASSERT_TRUE(ev.waitCount(EVT_STILLIMAGE, 3));
    std::vector<uint8_t> buf(1920 * 1080 * 3);
    for (int i = 0; i < 3; ++i) {
        WexocamFrameInfoExt info{};
        ASSERT_EQ(c.h()->WaitStillImage(0, buf.data(), 24, 0, &info), S_OK);
        EXPECT_TRUE(info.flag & FRAMEINFO_FLAG_STILL);
    }
    // Three stills were requested and three were pulled, so a fourth pull with zero wait finds the
    // queue empty.
    EXPECT_EQ(c.h()->WaitStillImage(0, buf.data(), 24, 0, nullptr), E_PENDING);
}

TEST(StillFromStream, PushFlagsTheStill)
{
    StillRig r;
    ASSERT_EQ(r.startPush(), S_OK);
    ASSERT_EQ(r.h()->Snap(0xFFFFFFFFu, 1, 0, nullptr), S_OK);
    r.camera->push(2, 2);
    ASSERT_TRUE(r.camera->waitFor("deliver still 1920"));
    ASSERT_TRUE(r.camera->waitFor("deliver video"));
    // Being first in the log also shows that no StillCapture call came before it: the sensor was
    // never switched for this still.
    EXPECT_EQ(r.camera->calls().front(), "deliver still 1920") << "the next frame is the still";
}

// A still at another resolution: the grab is parked, the sensor switched, the frames read by
// ProcessStill, and still mode left once, before the delivery of a single frame.
TEST(StillCaptureRoad, OneAndThreeFrames)
{
    // The place of "StillCapture(0,0,0)" is what differs. With one frame it comes before the
    // delivery, with three it follows the last one.
    struct Case {
        unsigned count;
        std::vector<std::string> order;
    } cases[] = {
        {1,
         {"StillCapture(2,1,0)", "ProcessStill(2)", "StillCapture(0,0,0)",
          "deliver still 640"}},
        {3,
         {"StillCapture(2,1,0)", "ProcessStill(2)", "deliver still 640", "ProcessStill(2)",
          "deliver still 640", "ProcessStill(2)", "deliver still 640", "StillCapture(0,0,0)"}},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.count);
        StillRig r;
        ASSERT_EQ(r.startPush(), S_OK);
        // The request value 0xEEEEEEEE carries no index of its own; the 2 set here is the one
        // expected in the hook calls.
        r.camera->stillIndex = 2;
        ASSERT_EQ(r.h()->Snap(0xEEEEEEEEu, t.count, 0, nullptr), S_OK);
        ASSERT_TRUE(r.camera->waitFor("StillCapture(0,0,0)"));
        // Both waits are needed, because the last entry is the delivery for one frame but the
        // leaving call for three.
        ASSERT_TRUE(r.camera->waitFor("deliver still 640", t.count));
        EXPECT_EQ(without(r.camera->calls(), "deliver video"), t.order);
        EXPECT_TRUE(poolSettlesAtOne(*r.camera)) << "one library buffer, reused";
    }
}

// Stills through the push callbacks reuse one library buffer: nothing piles up or leaks.
TEST(StillCaptureRoad, PoolKeepsOneBuffer)
{
    StillRig r;
    ASSERT_EQ(r.startPush(), S_OK);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(r.h()->Snap(1, 1, 0, nullptr), S_OK);
    // Each single-frame request leaves still mode once, so 50 such entries mean that all 50
    // requests were worked off before the pool is checked.
    ASSERT_TRUE(r.camera->waitFor("StillCapture(0,0,0)", 50));
    EXPECT_TRUE(poolSettlesAtOne(*r.camera));
}

// A read failure ends the stream without a delivery; status 0 delivers nothing either.
TEST(StillCaptureRoad, FailedReads)
{
    for (int32_t status : {0, -5}) {
        SCOPED_TRACE(status);
        StillRig r;
        r.camera->status = status;
        ASSERT_EQ(r.startPush(), S_OK);
        ASSERT_EQ(r.h()->Snap(1, 1, 0, nullptr), S_OK);
        // Still mode has to be left after an unsuccessful read too, for status 0 as well as for
        // -5.
        ASSERT_TRUE(r.camera->waitFor("StillCapture(0,0,0)"));
        const std::vector<std::string> calls = r.camera->calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "deliver still 960"), 0);
    }
}

} // namespace
} // namespace calvex::test

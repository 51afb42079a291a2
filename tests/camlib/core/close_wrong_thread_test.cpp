// Close called from inside one of the camera's own callbacks: refused without stopping or
// closing anything, and the camera keeps streaming until it is closed from outside.

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/icam.h"
#include "camlib/core/stream_engine.h"
#include "camlib/core/trace_log.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/stream_test_camera.h"
#include "tests/support/stream_test_engine.h"

namespace calvex::test
{
namespace
{

// Where the caller's callback runs.
enum class CallbackKind {
    Data,                 // data callback, on the pipeline thread
    EventOnPipeline,      // event callback of a pull stream, raised on the pipeline thread
    EventOnCallbackThread // event callback with the callback thread switched on
};

// What the callback saw of its one Close attempt, and the frames that came after it.
struct CloseAttempt {
    HCalvexcam handle = nullptr;
    std::atomic<bool> tried{false};
    std::atomic<bool> returned{false};
    std::atomic<uint32_t> frames{0};

    void onFrame()
    {
        if (!tried.exchange(true)) {
            Calvexcam_Close(handle);
            returned = true;
        }
        ++frames;
    }
    static void data(const void *, const WexocamFrameInfoV2 *, int, void *ctx)
    {
        static_cast<CloseAttempt *>(ctx)->onFrame();
    }
    static void event(unsigned code, void *ctx)
    {
        if (code == EVT_IMAGE)
            static_cast<CloseAttempt *>(ctx)->onFrame();
    }
};

class CloseWrongThreadTest : public ::testing::TestWithParam<CallbackKind>
{
protected:
    CloseWrongThreadTest() : savedFlags_(g_privateFlags.load())
    {
        g_privateFlags.store(PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_ERROR);
        log.install();
        char tmpl[] = "/tmp/close_thread_XXXXXX";
        if (const char *made = mkdtemp(tmpl))
            dir_ = made;
        const WexocamModelV2 *model = TestModelRecord(TestModel::Colour12Trigger);
        auto *cfg = new CamCfg;
        Implcfg(cfg, model->name, ("json=" + dir_ + "/s.json").c_str());
        camera = new StreamTestCamera(model, cfg);
        camera->sim().open = true;
        camera->pl->PlbNew(nullptr);
        attempt.handle = handleOf(camera->handle());
    }
    ~CloseWrongThreadTest() override
    {
        if (camera) {
            camera->handle()->Stop();
            delete static_cast<BaseImpl *>(camera);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        g_privateFlags.store(savedFlags_);
    }

    HRESULT start(CallbackKind kind)
    {
        ICam &cam = *camera->handle();
        if (kind == CallbackKind::Data)
            return cam.start(nullptr, &CloseAttempt::data, nullptr, nullptr, nullptr, &attempt,
                             nullptr, nullptr, nullptr);
        camera->stream().callbackThreadOption = kind == CallbackKind::EventOnCallbackThread;
        return cam.start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &CloseAttempt::event, nullptr, &attempt);
    }

    CaptureLogSink log;
    CloseAttempt attempt;
    StreamTestCamera *camera = nullptr;

private:
    uint32_t savedFlags_;
    std::string dir_;
};

TEST_P(CloseWrongThreadTest, CloseFromACallbackIsRefusedAndTheCameraStaysUsable)
{
    ASSERT_EQ(start(GetParam()), S_OK);
    camera->push(2);
    // A Close that went ahead would join the thread it runs on: bounded, never waited out.
    ASSERT_TRUE(waitUntil([&] { return attempt.returned.load(); }));
    EXPECT_TRUE(log.contains("close: wrong thread"));
    EXPECT_FALSE(log.contains("close: -->"));
    EXPECT_EQ(camera->started, 1);
    EXPECT_EQ(camera->CheckWrongThread(), S_OK) << "the test's own thread is not a worker";
    EXPECT_FALSE(log.contains("stop: <--")) << "nothing was stopped";

    // Frames still flow, and Close from outside stops and ends the camera as usual.
    camera->push(2);
    ASSERT_TRUE(waitUntil([&] { return attempt.frames.load() >= 2; }));
    Calvexcam_Close(attempt.handle);
    camera = nullptr;
    EXPECT_TRUE(log.contains("stop: -->"));
    EXPECT_TRUE(log.contains("close: -->"));
}

INSTANTIATE_TEST_SUITE_P(Callbacks, CloseWrongThreadTest,
                         ::testing::Values(CallbackKind::Data, CallbackKind::EventOnPipeline,
                                           CallbackKind::EventOnCallbackThread));

} // namespace
} // namespace calvex::test

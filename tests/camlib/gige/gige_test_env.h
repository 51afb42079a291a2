#pragma once
// Shared pieces of the GigE tests: a captured trace log with every level on, and camera
// records without sockets whose sends are captured.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/gige/gige_camera.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/gige_emu/desc_builder.h"

struct GCamTestAccess {
    static void capture(GCam &cam, std::function<int(bool, const uint8_t *, size_t)> fn)
    {
        cam.capturedSend_ = std::move(fn);
    }
};

namespace calvex::test
{

// Every trace level on and the lines captured, for the life of the object.
class GigeLogEnv
{
public:
    explicit GigeLogEnv(uint32_t extraFlags = 0) : saved_(g_privateFlags.load())
    {
        g_privateFlags.store(PRIVFLAG_LOG_ERROR | PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_VERBOSE |
                             extraFlags);
        log.install();
    }
    ~GigeLogEnv() { g_privateFlags.store(saved_); }
    GigeLogEnv(const GigeLogEnv &) = delete;
    GigeLogEnv &operator=(const GigeLogEnv &) = delete;

    CaptureLogSink log;

private:
    uint32_t saved_;
};

// A camera record without sockets on the given clock; every send lands in sent.
struct SocketlessCam {
    struct Sent {
        uint64_t timeMs;
        bool socketA;
        std::vector<uint8_t> bytes;
    };

    explicit SocketlessCam(Clock &clock, const gige::GDesc &desc = ValidDesc())
    {
        GCamLink link;
        link.ctx = std::make_shared<GCtx>();
        link.ctx->clock = &clock;
        cam = std::make_shared<GCam>(link, 16, 1408, desc, enumNetModel());
        GCamTestAccess::capture(*cam, [this, &clock](bool a, const uint8_t *p, size_t n) {
            std::lock_guard<std::mutex> lock(mutex);
            sent.push_back({clock.monotonicMs(), a, std::vector<uint8_t>(p, p + n)});
            return int(n);
        });
    }
    std::vector<Sent> takeSent()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Sent> out;
        out.swap(sent);
        return out;
    }
    // True once the newest queued request has a waiting caller.
    bool newestWaits()
    {
        std::lock_guard<std::mutex> lock(cam->qlock);
        return !cam->queue.empty() && cam->queue.back()->waiting;
    }
    size_t queued()
    {
        std::lock_guard<std::mutex> lock(cam->qlock);
        return cam->queue.size();
    }

    std::shared_ptr<GCam> cam;
    std::mutex mutex; // protects sent
    std::vector<Sent> sent;
};

} // namespace calvex::test

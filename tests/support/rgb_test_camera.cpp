/*
 * Registers an RGB888 model and supplies the camera behind it, whose frames are computed from
 * their number. The factory builds the camera, remembers it in g_last for the tests and runs its
 * first open. A test then grants frames with allow(), and each ReadFrame on the grabbing side
 * spends one grant, held back by the pace if one is set. The mutex guards the grants and the
 * pacing state, while produced is an atomic counter that tests can read at any time.
 */
#include "tests/support/rgb_test_camera.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "camlib/core/first_open.h"
#include "camlib/core/front_buffer.h"
#include "camlib/models/model_table.h"

namespace calvex::test
{

namespace
{

std::atomic<RgbTestCamera *> g_last{nullptr};

const WexocamResEntry kRes[2] = {{64, 48, 30, 1, 1}, {1920, 1080, 120, 1, 1}};

constexpr size_t kPatternPeriod = 65536;

// Frame 0's bytes over two periods, so that any frame's period starts inside it.
const uint8_t *framePattern()
{
    // Built once on first use, then shared by all frames.
    static const std::vector<uint8_t> pattern = [] {
        std::vector<uint8_t> p(2 * kPatternPeriod);
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = rgbTestByte(0, i);
        return p;
    }();
    return pattern.data();
}

// Writes frame n's bytes: whole periods copied from the prepared pattern, so that large
// frames cost no more than a copy.
void fillFrame(uint8_t *data, size_t bytes, uint32_t n)
{
    // Frame n is frame 0 shifted by 256 * (31 n mod 256), since 256 bytes further on the value
    // grows by one. For n = 9, 279 mod 256 = 23 gives offset 5888. The largest offset, 65280, plus
    // one period still fits in the two periods prepared.
    const uint8_t *from = framePattern() + 256 * ((n * 31) & 0xFF);
    for (size_t pos = 0; pos < bytes; pos += kPatternPeriod)
        std::memcpy(data + pos, from, std::min(kPatternPeriod, bytes - pos));
}

} // namespace

const ModelEntry &rgbTestModel()
{
    // The initialiser of a local static runs once even when threads race here, so repeated calls
    // share one slot.
    static const ModelEntry *entry = [] {
        RegisterModels();
        ModelEntry *e =
            AddModel("RGB test camera", false, false, MODEL_FLAG_CMOS | MODEL_FLAG_RGB888, 2, true);
        e->factory = rgbTestFactory;
        e->pid = kRgbTestPid;
        e->resList = kRes;
        e->defPixelFormat = RGB888;
        e->maxBitDepth = 8;
        e->gainMin = 100;
        e->gainMax = 1000;
        e->gainDef = 100;
        e->expoMin = 100;
        e->expoMax = 1000000;
        e->expoDef = 10000;
        CompleteModel(&e->model, false);
        publishModelCode(*e, "RGB-TEST");
        return e;
    }();
    return *entry;
}

RgbTestCamera::RgbTestCamera(const WexocamModelV2 *model, CamCfg *cfg) : PlTestCamera(model, cfg) {}

int32_t RgbTestCamera::OpenCam(FrontBufferGetFn, FrontBufferPutFn)
{
    return S_OK;
}

void RgbTestCamera::transportBytes(uint32_t n, WexocamFrameInfoExt &r)
{
    // Each field follows from n alone, so a test can call this with the same n and compare: n = 2
    // gives item5 0xA5000002, item2 6, item3 2 and item4 3.
    r.item5 = 0xA5000000u + n;
    r.item2 = n * 3;
    r.item3 = static_cast<uint16_t>(n);
    r.item4 = static_cast<uint16_t>(n + 1);
    std::memset(r.reserved36, static_cast<int>(n & 0xFF), sizeof(r.reserved36));
}

int32_t RgbTestCamera::ReadFrame(FrontBuffer *frame, uint32_t width, uint32_t height,
                                 std::atomic<uint8_t> *run)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (allowed_ == 0) {
            // A short real-time wait keeps an idle grab loop cheap; the stop clears *run.
            cond_.wait_for(lock, std::chrono::milliseconds(2),
                           [&] { return allowed_ != 0 || (run && !run->load()); });
            if (allowed_ == 0)
                return 0;
        }
        if (period_.count() > 0) {
            auto now = std::chrono::steady_clock::now();
            // Not due yet: wait at most 2 ms per call, so the caller gets control back often and a
            // stop is noticed. Returning 0 leaves the grant unspent.
            if (now < nextDue_) {
                cond_.wait_until(lock, std::min(nextDue_, now + std::chrono::milliseconds(2)),
                                 [&] { return run && !run->load(); });
                now = std::chrono::steady_clock::now();
                if (now < nextDue_)
                    return 0;
            }
            // Small delays keep the rhythm, large ones restart it. With a 10 ms period and a frame
            // due at 100, a read at 104 sets 110, but one at 115 sets 125, so missed frames don't
            // arrive in a burst.
            nextDue_ = now - nextDue_ > period_ ? now + period_ : nextDue_ + period_;
        }
        // The grant is spent before the buffer check, so a read that returns -1 uses one up while
        // produced stays put.
        --allowed_;
    }
    const uint32_t n = produced.load() + 1;
    const size_t bytes = size_t{width} * height * 3;
    if (!frame->data || bytes > frame->size)
        return -1;
    fillFrame(frame->data, bytes, n);
    frame->pixelFormat = RGB888;
    frame->trailerBytes = 0;
    frame->frame.flag = FRAMEINFO_FLAG_SEQ | FRAMEINFO_FLAG_TIMESTAMP;
    frame->frame.seq = n;
    frame->frame.timestamp = 1000ull * n;
    transportBytes(n, frame->frame);
    // Stored last, so a test that sees n here knows frame n is completely written.
    produced.store(n);
    return 2;
}

void RgbTestCamera::allow(uint32_t n)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        allowed_ += n;
    }
    cond_.notify_all();
}

void RgbTestCamera::setPace(uint32_t fps)
{
    std::lock_guard<std::mutex> lock(mutex_);
    period_ = fps ? std::chrono::nanoseconds(1000000000ll / fps) : std::chrono::nanoseconds(0);
    // Back to the clock's epoch, which makes the next allowed frame due at once under the new
    // pace.
    nextDue_ = {};
}

BaseImpl *rgbTestFactory(const char *, CamCfg *cfg, const WexocamModelV2 *model)
{
    auto *camera = new RgbTestCamera(model, cfg);
    // Stored before FirstOpen, so the camera can already be found while its first open runs. The
    // pointer does not own the camera, which belongs to the caller.
    g_last.store(camera);
    FirstOpen(*camera);
    return camera;
}

RgbTestCamera *lastRgbTestCamera()
{
    return g_last.load();
}

} // namespace calvex::test

// The simulated camera library as a shared library (build/simcam/libcalvexcam.so, never in the
// output directory): every name the application binds, exported as a jump through a table that
// the in-process FakeCamLib fills, so each export keeps the exact type of its library function.
// CALVEX_SIMCAM picks the profile: "colour" (default), "mono", "none" (no camera), "two", "pan"
// (the colour camera looking at a textured scene of 6000 x 4500 pixels that it pans over,
// 12 pixels per frame, in a serpentine). While started, a camera streams at 25 frames per
// second from its own thread. CALVEX_SIMCAM_UNPLUG names a file: once it exists, the streaming
// camera is unplugged (no more frames, the device-gone event, an empty list and the hot-plug
// notification). CALVEX_SIMCAM_STALL names a file: while it exists, the streaming camera sends
// no frames, and says so once with the no-frame event as the library does after its timeout.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/camera/wxlibloader.h"
#include "tests/support/app/fakecamlib/fake_cam_lib.h"
#include "tests/support/imagepro/synthetic_scene.h"

#include <opencv2/core.hpp>

#if !defined(__x86_64__)
#error "the simulated library's export thunks are written for x86-64"
#endif

#define SIM_HIDDEN __attribute__((visibility("hidden")))

// One pointer per export, and the export itself: a tail jump through the pointer.
#define SIM_THUNK(name)                                                                            \
    extern "C" SIM_HIDDEN void *simcam_ptr_##name;                                                 \
    __attribute__((used)) void *simcam_ptr_##name = nullptr;                                       \
    asm(".text\n.globl " #name "\n.type " #name ",@function\n" #name ":\n\tjmp *simcam_ptr_" #name \
        "(%rip)\n.size " #name ",.-" #name "\n");
#define SIM_OP(op) SIM_THUNK(Calvexcam_##op)
#define SIM_EXACT(name, stub) SIM_THUNK(name)
CALVEX_CAM_OPS(SIM_OP, SIM_EXACT)
#undef SIM_OP
#undef SIM_EXACT

extern "C" __attribute__((visibility("default"))) const char *DllPrefix() noexcept
{
    return "Calvexcam";
}

namespace
{

using calvex::test::FakeCamLib;
using calvex::test::FakeProfile;

struct SimCam {
    FakeCamLib fake;
    WXLibLoader table;
    std::mutex mutex;
    std::thread stream;
    std::atomic<bool> streaming{false};
    // The unplug and stall switches' files (empty: none), set at load.
    std::string unplugFile;
    std::string stallFile;
    // Guards the hot-plug registration, which the stream thread reads. Not mutex: the program
    // closes the camera (mutex held while the stream thread is joined) as soon as it hears of
    // the unplug, while the stream thread still has the notification to send.
    std::mutex hotPlugMutex;
    CalvexcamNotifyCallback hotPlugFn = nullptr;
    void *hotPlugCtx = nullptr;
    decltype(table.Calvexcam_StartPullModeWithCallback) start = nullptr;
    decltype(table.Calvexcam_Stop) stop = nullptr;
    decltype(table.Calvexcam_Close) close = nullptr;

    void stopStream()
    {
        streaming = false;
        if (stream.joinable() && stream.get_id() != std::this_thread::get_id())
            stream.join();
    }
};

// The pan: frame n shows the window at the n-th place of a serpentine over the scene, wrapping
// around at the end. Drawing the scene takes seconds, so it starts on a thread of its own when
// the library loads; the first frames wait for it.
// The program pulls frames on its GUI thread, so a frame must cost no more than a real
// camera's copy: the sensor noise comes from a small bank drawn once per frame size and is put
// on with two saturating byte operations, not drawn afresh for every frame.
class PanSource
{
public:
    PanSource()
        : maker_([this] {
              auto scene = std::make_unique<calvex::test::SyntheticScene>(6000, 4500, 1977);
              std::lock_guard<std::mutex> lock(mutex_);
              scene_ = std::move(scene);
              ready_.notify_all();
          })
    {
        maker_.detach();
    }

    void operator()(unsigned char *dst, unsigned w, unsigned h, unsigned n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return scene_ != nullptr; });
        if (int(w) > scene_->width() || int(h) > scene_->height())
            return;
        const int perRow = (scene_->width() - int(w)) / kStep;
        const int rows = std::max(1, (scene_->height() - int(h)) / kRowStep + 1);
        const int frames = rows * (perRow + 1);
        const int k = int(n % unsigned(frames));
        const int row = k / (perRow + 1), inRow = k % (perRow + 1);
        const int x = (row % 2 ? perRow - inRow : inRow) * kStep;
        const int y = row * kRowStep;
        cv::Mat frame = scene_->cropMat(x, y, int(w), int(h), 0);
        const Noise &noise = noiseFor(int(w), int(h), n);
        cv::add(frame, noise.up, frame);
        cv::subtract(frame, noise.down, frame);
        const size_t stride = size_t(calvex::test::SyntheticScene::stride(int(w)));
        for (int r = 0; r < int(h); ++r)
            std::memcpy(dst + size_t(r) * stride, frame.ptr(r), size_t(w) * 3);
    }

private:
    struct Noise
    {
        cv::Mat up, down;
    };

    const Noise &noiseFor(int w, int h, unsigned n)
    {
        if (bank_.empty() || bank_.front().up.cols != w || bank_.front().up.rows != h) {
            bank_.assign(kBank, Noise{});
            cv::RNG rng(2024);
            for (Noise &b : bank_) {
                cv::Mat z(h, w, CV_16SC3);
                rng.fill(z, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(2.0));
                cv::Mat pos, neg;
                cv::max(z, 0, pos);
                cv::max(-z, 0, neg);
                pos.convertTo(b.up, CV_8UC3);
                neg.convertTo(b.down, CV_8UC3);
            }
        }
        return bank_[n % kBank];
    }

    static constexpr int kStep = 12, kRowStep = 240;
    static constexpr unsigned kBank = 4;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::unique_ptr<calvex::test::SyntheticScene> scene_;
    std::vector<Noise> bank_;
    std::thread maker_;
};

SimCam &sim()
{
    static SimCam *s = new SimCam; // never destroyed: callers may outlive static teardown
    return *s;
}

// On the stream thread: the camera goes away as a pulled USB cable makes it. The list is empty
// before anyone is told, so that the enumeration the notification starts no longer has it.
void unplug(SimCam &s, CalvexcamEventCallback fn, void *ctx)
{
    s.streaming = false;
    {
        std::lock_guard<std::mutex> lock(s.fake.mutex);
        s.fake.profile().count = 0;
        s.fake.profile().name.clear();
    }
    if (fn)
        fn(EVT_DISCONNECTED, ctx);
    CalvexcamNotifyCallback hotPlug;
    void *hotPlugCtx;
    {
        std::lock_guard<std::mutex> lock(s.hotPlugMutex);
        hotPlug = s.hotPlugFn;
        hotPlugCtx = s.hotPlugCtx;
    }
    if (hotPlug)
        hotPlug(hotPlugCtx);
}

HRESULT simStart(HCalvexcam h, CalvexcamEventCallback cb, void *ctx) noexcept
{
    SimCam &s = sim();
    const HRESULT r = s.start(h, cb, ctx);
    if (r < 0)
        return r;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopStream();
    s.streaming = true;
    s.stream = std::thread([&s] {
        auto next = std::chrono::steady_clock::now();
        bool stalled = false;
        while (s.streaming) {
            next += std::chrono::milliseconds(40);
            std::this_thread::sleep_until(next);
            CalvexcamEventCallback fn;
            void *c;
            {
                std::lock_guard<std::mutex> l(s.fake.mutex);
                fn = s.fake.eventCb;
                c = s.fake.eventCtx;
            }
            if (!s.unplugFile.empty() && access(s.unplugFile.c_str(), F_OK) == 0) {
                unplug(s, fn, c);
                return;
            }
            if (!s.stallFile.empty() && access(s.stallFile.c_str(), F_OK) == 0) {
                if (!stalled && fn)
                    fn(EVT_NOFRAMETIMEOUT, c);
                stalled = true;
                continue;
            }
            stalled = false;
            if (s.streaming && fn)
                fn(EVT_IMAGE, c);
        }
    });
    return r;
}

void simHotPlug(CalvexcamNotifyCallback fn, void *ctx) noexcept
{
    SimCam &s = sim();
    std::lock_guard<std::mutex> lock(s.hotPlugMutex);
    s.hotPlugFn = fn;
    s.hotPlugCtx = ctx;
}

HRESULT simStop(HCalvexcam h) noexcept
{
    {
        std::lock_guard<std::mutex> lock(sim().mutex);
        sim().stopStream();
    }
    return sim().stop(h);
}

void simClose(HCalvexcam h) noexcept
{
    {
        std::lock_guard<std::mutex> lock(sim().mutex);
        sim().stopStream();
    }
    sim().close(h);
}

__attribute__((constructor)) void simcamLoad()
{
    SimCam &s = sim();
    const char *env = std::getenv("CALVEX_SIMCAM");
    const std::string profile = env ? env : "colour";
    FakeProfile p = calvex::test::colourProfile();
    if (profile == "mono") {
        p = calvex::test::monoProfile();
    } else if (profile == "none") {
        p.name.clear();
        p.count = 0;
    } else if (profile == "two") {
        p.count = 2;
    }
    s.fake.setProfile(p);
    if (profile == "pan") {
        // Never destroyed, like the library state: its maker thread may still run at exit.
        auto *pan = new PanSource;
        s.fake.setFrameSource(
            [pan](unsigned char *dst, unsigned w, unsigned h, unsigned n) { (*pan)(dst, w, h, n); });
    }
    s.fake.install(s.table);
    s.start = s.table.Calvexcam_StartPullModeWithCallback;
    s.stop = s.table.Calvexcam_Stop;
    s.close = s.table.Calvexcam_Close;
    s.table.Calvexcam_StartPullModeWithCallback = simStart;
    s.table.Calvexcam_Stop = simStop;
    s.table.Calvexcam_Close = simClose;
    s.table.Calvexcam_HotPlug = simHotPlug;
    if (const char *unplugFile = std::getenv("CALVEX_SIMCAM_UNPLUG"))
        s.unplugFile = unplugFile;
    if (const char *stallFile = std::getenv("CALVEX_SIMCAM_STALL"))
        s.stallFile = stallFile;
#define SIM_SET(op) simcam_ptr_Calvexcam_##op = reinterpret_cast<void *>(s.table.Calvexcam_##op);
#define SIM_SET_EXACT(name, stub) simcam_ptr_##name = reinterpret_cast<void *>(s.table.name);
    CALVEX_CAM_OPS(SIM_SET, SIM_SET_EXACT)
#undef SIM_SET
#undef SIM_SET_EXACT
}

} // namespace

#pragma once
// A simulated camera library for the application's camera objects. install() binds every
// camera member of a WXLibLoader to functions of the exact library types that act on the one
// FakeCamLib instance: a call log (operation, arguments, thread), scripted results, an option
// table, a device profile, the pull-mode callback (fired from a std::thread, as the library
// does) and frames of eight moving colour bars in padded RGB888 rows.

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camlib/api/calvexcam.h"

class WXLibLoader;

namespace calvex::test
{

struct FakeProfile {
    std::string name = "SimCam C1";
    std::string id = "sim-0";
    // Cameras of this model the enumeration reports (ids end in 0, 1, ...); 0 with no name.
    int count = 1;
    WexocamModelV2 model{};
    // Options the camera answers (absent: E_NOTIMPL).
    std::map<unsigned, int> options;
    // Simple get_/put_ values by operation suffix ("Hue", "ExpoTime", ...).
    std::map<std::string, int> values;
};

// "colour": 1280 x 960 and 640 x 480 (preview = still = 2), trigger bits 19 and 20, 4 IO lines,
// model bits 7, 16, 17. "mono": model bit 4, no trigger, no IO lines.
FakeProfile colourProfile();
FakeProfile monoProfile();

struct FakeCall {
    std::string op;
    std::string args;
    std::thread::id thread;
    std::string text() const { return args.empty() ? op : op + "(" + args + ")"; }
};

struct PullTarget {
    const void *buffer;
    unsigned width, height;
};

class FakeCamLib
{
public:
    FakeCamLib();
    ~FakeCamLib();
    static FakeCamLib *current();

    void install(WXLibLoader &lib);

    void setProfile(const FakeProfile &profile);
    FakeProfile &profile() { return profile_; }
    WexocamDeviceV2 device() const;

    // Result an operation answers from now on (S_OK unless scripted).
    void script(const std::string &op, HRESULT result);
    HRESULT result(const std::string &op) const;

    // Calls into the library from a std::thread, as the library's own threads do.
    void fire(unsigned event);
    // Calls the one-shot white balance's callback (AwbOnce) from a std::thread, as the library
    // does: times calls with (temperature + i, tint + i). Nothing without a callback.
    void pumpWhiteBalance(int temperature, int tint, int times = 1);
    // Frames from now on have this size, without any event (0, 0: the current resolution).
    void forceFrameSize(unsigned width, unsigned height);

    // Streams as a camera does, from a thread of its own: a frame every 1/fps seconds goes
    // into a queue of at most depth frames, followed by the image event from that thread;
    // PullImage takes the oldest queued frame (E_UNEXPECTED when none waits). A frame that
    // finds the queue full is lost, as with the library's few output buffers when nobody
    // pulls. Frames are numbered from 0 in the order made (the frame source's n). With
    // keepNewest the library's real-time way is followed instead: a full queue lets its oldest
    // frame go, takes the new one and announces it, so that an event may find its frame gone
    // (a pull of the next size then answers E_PENDING).
    void startStream(double fps, unsigned depth, bool keepNewest = false);
    // Ends the stream (joins its thread); the queued frames stay to be pulled, and the pulls
    // keep taking stream frames.
    void stopStream();
    // While paused the stream makes no frames (none is lost either); its clock goes on.
    void pauseStream(bool paused) { streamPaused_ = paused; }
    unsigned streamMade() const { return streamMade_; }
    unsigned streamLost() const { return streamLost_; }
    unsigned streamQueued() const;
    // Pulls a stream frame into buffer; false when none waits.
    bool pullStreamFrame(void *buffer);
    // Set by startStream for good: the pulls take stream frames from then on.
    bool streaming() const { return streamMode_; }

    std::vector<FakeCall> calls() const;
    // The calls' texts, only of the given operations when the list is not empty.
    std::vector<std::string> log(const std::set<std::string> &ops = {}) const;
    void clearLog();
    std::vector<PullTarget> pullTargets() const;
    std::thread::id callbackThread() const { return callbackThread_.load(); }

    // Fills live frames (padded RGB888 rows) instead of the bar pattern: (buffer, width,
    // height, frame number). An empty source restores the bars.
    using FrameSource = std::function<void(unsigned char *, unsigned, unsigned, unsigned)>;
    void setFrameSource(FrameSource source);

    // Fills a padded RGB888 frame with the bar pattern of frame number n.
    static void pattern(unsigned char *dst, unsigned width, unsigned height, unsigned n);
    // The colour of bar i (0..7) as R, G, B.
    static const unsigned char *barColour(int i);

    // State the functions use.
    void record(const char *op, std::string args = std::string());
    unsigned esize = 0;
    bool open = false;
    bool started = false;
    CalvexcamEventCallback eventCb = nullptr;
    void *eventCtx = nullptr;
    unsigned frameNumber = 0;
    unsigned forcedW = 0, forcedH = 0;
    unsigned frameSize(unsigned &w, unsigned &h) const;
    RECT rects[3] = {};
    // The histogram callback GetHistogram installed (null: none).
    CalvexcamHistogramCallback histFn = nullptr;
    // The white-balance callback AwbOnce was given (null: none).
    CalvexcamTempTintCallback awbFn = nullptr;
    void *awbCtx = nullptr;
    void *histCtx = nullptr;
    std::vector<PullTarget> targets;
    FrameSource frameSource;
    mutable std::mutex mutex;

private:
    FakeProfile profile_;
    std::map<std::string, HRESULT> results_;
    std::vector<FakeCall> calls_;
    // Written by whichever thread runs a callback (the stream's, a fired event's), read by tests.
    std::atomic<std::thread::id> callbackThread_{};
    // The stream: its thread, the frames waiting and spare buffers, under streamMutex_.
    std::thread streamThread_;
    std::atomic<bool> streamOn_{false};
    std::atomic<bool> streamMode_{false};
    std::atomic<bool> streamPaused_{false};
    mutable std::mutex streamMutex_;
    std::deque<std::vector<unsigned char>> streamQueue_;
    std::vector<std::vector<unsigned char>> streamSpare_;
    std::atomic<unsigned> streamMade_{0};
    std::atomic<unsigned> streamLost_{0};
};

} // namespace calvex::test

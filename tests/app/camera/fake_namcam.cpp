// The fake network-camera library for the network-camera tests (never shipped): the bound
// exports with the types of calvexnam/wexonam.h over a scripted device list, a parameter store
// and a call log, and the FakeNam_ control exports (tests/support/app/fake_namcam.h).
//
// Threads: each started camera has one stream thread that sends event 4 every 40 ms through
// the registered callback and appends a line to the recording file. The callback is called
// without the state lock, so a callback may call back into the library.

#include "tests/support/app/fake_namcam.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

// Plays a network camera in memory, so that tests can drive a client through opening, streaming,
// pulling and recording and then read back what it called. One shared State holds what the control
// exports script and what the bound exports answer from. A bound call typically logs itself,
// checks its handle and looks up a scripted return code, where 0 means carry on. Init installs the
// callback, Open yields the handle, and StartPullModeWithCallback starts the thread that announces
// frames, which PullImage then paints on request. Close or FakeNam_Reset ends that thread.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// An open camera; its address is the handle the client holds. It is heap-allocated and listed in
// State::cameras until take or FakeNam_Reset removes it, after which destroy frees it.
struct Camera {
    WexonamDevice device;
    std::thread thread;
    bool stop = false;
    std::condition_variable wake;
    FILE *record = nullptr;
};

struct State {
    // Protects everything below and every Camera's stop flag and recording file.
    std::mutex mutex;
    std::vector<WexonamDevice> devices;
    std::vector<std::pair<int, int>> resolutions{{642, 480}};
    std::map<unsigned, int> params;
    // Scripted return codes by operation name without the prefix, such as "Open"; an absent name
    // counts as 0.
    std::map<std::string, int> results;
    std::vector<std::string> calls;
    WexonamCallback cb = nullptr;
    void *ctx = nullptr;
    int frameW = 642, frameH = 480;
    // Size PullImage delivers in place of frameW x frameH; 0 means no override, for width and
    // height separately.
    int pullW = 0, pullH = 0;
    // Size last given out by a successful get_Size, kept only so that PullImage can log it beside
    // its own.
    int queriedW = 0, queriedH = 0;
    bool streaming = true;
    int frames = 0;
    std::vector<Camera *> cameras;
};

// Never destroyed: nothing may find the lock gone while the process exits.
State &state()
{
    static State *s = new State;
    return *s;
}

// Callers hold the lock.
void record(const char *op, const std::string &args = std::string())
{
    // One entry is thread, operation and arguments, separated by tabs, so a test can also tell
    // which thread made the call.
    state().calls.push_back(std::to_string(pthread_self()) + "\t" + op + "\t" + args);
}

// The caller holds the lock. Uses find rather than operator[], so asking for an unscripted
// operation adds no entry.
int result(const char *op)
{
    auto it = state().results.find(op);
    return it == state().results.end() ? 0 : it->second;
}

// The caller holds the lock. Compares addresses only and never dereferences h, so a null or
// already closed handle can be tested; it has to pass before h is cast to Camera.
bool known(void *h)
{
    for (Camera *c : state().cameras)
        if (c == h)
            return true;
    return false;
}

void streamLoop(Camera *cam)
{
    State &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        // The wait releases the state lock, so other calls proceed between ticks. A timeout is the
        // normal tick; a set stop flag ends the wait early.
        cam->wake.wait_for(lock, std::chrono::milliseconds(40), [cam] { return cam->stop; });
        if (cam->stop)
            return;
        // With streaming off the thread keeps ticking but counts and sends nothing, so frames
        // resume at a later tick once it is switched on again.
        if (!s.streaming)
            continue;
        ++s.frames;
        if (cam->record) {
            std::fprintf(cam->record, "frame %d\n", s.frames);
            std::fflush(cam->record);
        }
        // Copied while the lock is held, because Init, Fini and FakeNam_Reset may replace both
        // once it is released.
        const WexonamCallback cb = s.cb;
        void *ctx = s.ctx;
        lock.unlock();
        if (cb)
            cb(4, 0, ctx, nullptr);
        // wait_for needs the lock held on entry, and the stop flag is read under it.
        lock.lock();
    }
}

// Stops and frees a camera; the caller holds no lock.
void destroy(Camera *cam)
{
    {
        // Setting the flag under the lock keeps it from slipping in between the loop's check and
        // its wait, where the wake-up would be missed. The block ends before the join, since the
        // loop needs the lock to leave its wait.
        std::lock_guard<std::mutex> lock(state().mutex);
        cam->stop = true;
        cam->wake.notify_all();
    }
    // A camera that was opened but never started has no thread to join.
    if (cam->thread.joinable())
        cam->thread.join();
    // Only after the join, when the stream thread can no longer write to the file.
    if (cam->record)
        std::fclose(cam->record);
    delete cam;
}

// Removes the camera from the list and passes its ownership to the caller, or gives null for an
// unknown handle. Search and removal share one lock, so of two closes of the same handle only one
// gets the pointer.
Camera *take(void *h)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    auto &v = state().cameras;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (*it == h) {
            v.erase(it);
            return static_cast<Camera *>(h);
        }
    }
    return nullptr;
}

// Fills a frame of BGR pixels, rows padded to 4 bytes: red on the left, green on the right;
// the padding carries a marker no colour uses.
void fillFrame(unsigned char *dst, int w, int h)
{
    // Bits per row rounded up to whole 32-bit words, in bytes: for w = 642, 15408 bits make 482
    // words, so 1928 bytes, of which 1926 are pixels and 2 are padding.
    const size_t row = (size_t(w) * 24 + 31) / 32 * 4;
    for (int y = 0; y < h; ++y) {
        unsigned char *p = dst + row * size_t(y);
        for (int x = 0; x < w; ++x, p += 3) {
            // With an odd width the middle column counts as right: w = 5 gives 2 red and 3 green
            // columns.
            const bool left = x < w / 2;
            p[0] = 0;
            p[1] = left ? 0 : 255;
            p[2] = left ? 255 : 0;
        }
        for (size_t i = size_t(w) * 3; i < row; ++i)
            dst[row * size_t(y) + i] = 0xEE;
    }
}

} // namespace

// ---- The bound exports ----

FAKE_EXPORT const char *DllPrefix(void) noexcept
{
    return "Calvexnam";
}

FAKE_EXPORT int Calvexnam_Init(WexonamCallback cb, void *ctx) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    record("Init");
    state().cb = cb;
    state().ctx = ctx;
    return 0;
}

// Drops the callback but closes no camera: started stream threads go on counting frames and find
// no callback to call.
FAKE_EXPORT void Calvexnam_Fini(void) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    record("Fini");
    state().cb = nullptr;
    state().ctx = nullptr;
}

FAKE_EXPORT int Calvexnam_PriFlag(unsigned value, unsigned mask) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    record("PriFlag", std::to_string(value) + "," + std::to_string(mask));
    return 0;
}

// Copies at most n devices and returns how many were copied: 3 listed and n = 2 give 2. A null
// array gives 0.
FAKE_EXPORT int Calvexnam_Enum(WexonamDevice *devices, int n) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    record("Enum", std::to_string(n));
    int i = 0;
    for (; devices && i < n && i < int(state().devices.size()); ++i)
        devices[i] = state().devices[size_t(i)];
    return i;
}

// Looks the device up by its id in the current list, so one removed since the enumeration can no
// longer be opened. Opening the same device twice gives two independent handles.
FAKE_EXPORT void *Calvexnam_Open(WexonamDevice *device) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    const std::string id = device ? wexonamDeviceId(*device) : std::string();
    record("Open", id);
    if (!device || result("Open") != 0)
        return nullptr;
    for (const WexonamDevice &d : state().devices) {
        if (wexonamDeviceId(d) == id) {
            auto *cam = new Camera;
            // Keeps the listed entry, not the caller's copy; get_Device answers from it even after
            // the device leaves the list.
            cam->device = d;
            state().cameras.push_back(cam);
            return cam;
        }
    }
    return nullptr;
}

FAKE_EXPORT int Calvexnam_Close(void *h) noexcept
{
    {
        // A scope of its own, because take and destroy lock the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(state().mutex);
        record("Close");
    }
    Camera *cam = take(h);
    if (!cam)
        return -1;
    destroy(cam);
    return 0;
}

// Logged and refused; a stream ends only when its camera is destroyed.
FAKE_EXPORT int Calvexnam_Stop(void *) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    record("Stop");
    return -1;
}

FAKE_EXPORT int Calvexnam_StartPullModeWithCallback(void *h, void *) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    record("StartPullModeWithCallback");
    if (!known(h))
        return -1;
    if (const int rc = result("StartPullModeWithCallback"))
        return rc;
    auto *cam = static_cast<Camera *>(h);
    // A repeated start succeeds and keeps the running thread; assigning over a joinable
    // std::thread would terminate the process. A new thread first waits for the lock this call
    // still holds.
    if (!cam->thread.joinable())
        cam->thread = std::thread(streamLoop, cam);
    return 0;
}

FAKE_EXPORT int Calvexnam_get_Para(void *h, unsigned id, int *value) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    record("get_Para", std::to_string(id));
    if (!known(h) || !value)
        return -1;
    if (const int rc = result("get_Para"))
        return rc;
    // An id that was never set reads as 0 with success, unlike FakeNam_GetPara, which returns -1
    // for it.
    auto it = state().params.find(id);
    *value = it == state().params.end() ? 0 : it->second;
    return 0;
}

FAKE_EXPORT int Calvexnam_put_Para(void *h, unsigned id, int value) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    State &s = state();
    record("put_Para", std::to_string(id) + "," + std::to_string(value));
    if (!known(h))
        return -1;
    if (const int rc = result("put_Para"))
        return rc;
    // The store is shared by all cameras. A scripted failure returns before this line and leaves
    // the old value.
    s.params[id] = value;
    // The resolution index: the camera comes back with that size.
    if (id == 39 && value >= 0 && value < int(s.resolutions.size())) {
        // The value indexes the resolution list: 1 selects its second entry. An index outside the
        // list is stored all the same, but the frame size stays.
        s.frameW = s.resolutions[size_t(value)].first;
        s.frameH = s.resolutions[size_t(value)].second;
    }
    return 0;
}

FAKE_EXPORT int Calvexnam_get_Device(void *h, WexonamDevice *device) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    record("get_Device");
    if (!known(h) || !device)
        return -1;
    *device = static_cast<Camera *>(h)->device;
    return 0;
}

FAKE_EXPORT int Calvexnam_get_Size(void *h, int *width, int *height) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    State &s = state();
    record("get_Size", std::to_string(s.frameW) + "x" + std::to_string(s.frameH));
    if (!known(h))
        return -1;
    if (const int rc = result("get_Size"))
        return rc;
    if (width)
        *width = s.frameW;
    if (height)
        *height = s.frameH;
    // Reached only on success, so a refused query leaves the previously answered size in the log
    // of later pulls.
    s.queriedW = s.frameW;
    s.queriedH = s.frameH;
    return 0;
}

FAKE_EXPORT int Calvexnam_get_Resolution(const WexonamDevice *, WexonamResolution *res) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    record("get_Resolution");
    if (!res)
        return 0;
    int n = 0;
    // Stops at 64 entries even if more were scripted; the returned count tells the caller how many
    // are filled.
    for (; n < int(state().resolutions.size()) && n < 64; ++n) {
        res->width[n] = state().resolutions[size_t(n)].first;
        res->height[n] = state().resolutions[size_t(n)].second;
    }
    return n;
}

FAKE_EXPORT int Calvexnam_PullImage(void *h, void *buf, int bits, int *width, int *height) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    State &s = state();
    const int w = s.pullW ? s.pullW : s.frameW;
    const int hh = s.pullH ? s.pullH : s.frameH;
    // Each pull's size beside what _get_Size last answered: the caller's buffer holds the
    // latter at most.
    record("PullImage", std::to_string(w) + "x" + std::to_string(hh) + ";queried " +
                            std::to_string(s.queriedW) + "x" + std::to_string(s.queriedH));
    if (!known(h) || bits != 24)
        return -1;
    if (const int rc = result("PullImage"))
        return rc;
    // The buffer must hold the padded rows of the delivered size, 1928 * 480 = 925440 bytes for
    // 642 x 480. A null buffer skips the painting and still reports the size.
    if (buf)
        fillFrame(static_cast<unsigned char *>(buf), w, hh);
    if (width)
        *width = w;
    if (height)
        *height = hh;
    return 0;
}

FAKE_EXPORT int Calvexnam_Record(void *h, const char *utf8OrNull) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    record("Record", utf8OrNull ? utf8OrNull : "null");
    if (!known(h))
        return -1;
    if (const int rc = result("Record"))
        return rc;
    auto *cam = static_cast<Camera *>(h);
    // A new path or null first ends the recording in progress. The lock keeps the stream thread
    // from writing to the file meanwhile.
    if (cam->record) {
        std::fclose(cam->record);
        cam->record = nullptr;
    }
    // Append mode keeps what an existing file already holds.
    if (utf8OrNull)
        cam->record = std::fopen(utf8OrNull, "a");
    // Fails only when a path was given and could not be opened; null, which just stops recording,
    // gives 0.
    return utf8OrNull && !cam->record ? -1 : 0;
}

namespace
{
// Only its address is used, as the one writer handle that the video calls accept.
int g_writer;
} // namespace

FAKE_EXPORT void *Calvexnam_OpenVideo(int width, int height, int fps, int bitRate, int gop,
                                      const char *utf8Path, int flags) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    record("OpenVideo", std::to_string(width) + "," + std::to_string(height) + "," +
                            std::to_string(fps) + "," + std::to_string(bitRate) + "," +
                            std::to_string(gop) + "," + (utf8Path ? utf8Path : "null") + "," +
                            std::to_string(flags));
    // A nonzero script makes the open fail; otherwise the arguments are just logged and no file is
    // created.
    return result("OpenVideo") ? nullptr : &g_writer;
}

FAKE_EXPORT int Calvexnam_WriteVideo(void *writer, const void *, int64_t) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    record("WriteVideo");
    return writer == &g_writer ? result("WriteVideo") : -1;
}

FAKE_EXPORT int Calvexnam_VideoFrames(void *writer) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    record("VideoFrames");
    // The scripted number, not a count of the WriteVideo calls; 0 unless a test sets it.
    return writer == &g_writer ? result("VideoFrames") : -1;
}

FAKE_EXPORT int Calvexnam_CloseVideo(void *writer) noexcept
{
    std::lock_guard<std::mutex> lock(state().mutex);
    record("CloseVideo");
    return writer == &g_writer ? result("CloseVideo") : -1;
}

// No decoder is ever available here: opening gives null and decoding gives -1, and neither is
// logged.
FAKE_EXPORT void *MJPGDecoderOpen(int, int) noexcept
{
    return nullptr;
}

FAKE_EXPORT int MJPGDecoderDecode(void *, const void *, int, void *) noexcept
{
    return -1;
}

FAKE_EXPORT void MJPGDecoderClose(void *) noexcept {}

// ---- Control exports ----

FAKE_EXPORT void FakeNam_Reset(void)
{
    // The cameras are moved out under the lock and destroyed without it, since destroy takes the
    // lock and joins threads that need it. Only then is the rest put back to its initial values.
    std::vector<Camera *> cameras;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        cameras.swap(state().cameras);
    }
    for (Camera *cam : cameras)
        destroy(cam);
    std::lock_guard<std::mutex> lock(state().mutex);
    State &s = state();
    s.devices.clear();
    s.resolutions = {{642, 480}};
    s.params.clear();
    s.results.clear();
    s.calls.clear();
    s.cb = nullptr;
    s.ctx = nullptr;
    s.frameW = 642;
    s.frameH = 480;
    s.pullW = s.pullH = 0;
    s.queriedW = s.queriedH = 0;
    s.streaming = true;
    s.frames = 0;
}

FAKE_EXPORT int FakeNam_AddDevice(const WexonamDevice *device)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (device)
        state().devices.push_back(*device);
    // The count after the call; a null device adds nothing, so it just queries the count.
    return int(state().devices.size());
}

FAKE_EXPORT int FakeNam_RemoveDevice(const char *id)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    auto &v = state().devices;
    const size_t before = v.size();
    // Removes every entry with this id, duplicates included, going on from the iterator erase
    // returns. A null id removes nothing, and cameras already open stay open.
    for (auto it = v.begin(); it != v.end();)
        it = id && wexonamDeviceId(*it) == id ? v.erase(it) : it + 1;
    return int(before - v.size());
}

FAKE_EXPORT void FakeNam_SetResolutions(int n, const int *widths, const int *heights)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().resolutions.clear();
    for (int i = 0; i < n; ++i)
        state().resolutions.emplace_back(widths[i], heights[i]);
}

// Writes the store directly: no log entry, no scripted failure and, unlike put_Para, no change of
// frame size for id 39.
FAKE_EXPORT void FakeNam_SetPara(unsigned id, int value)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().params[id] = value;
}

FAKE_EXPORT int FakeNam_GetPara(unsigned id, int *value)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = state().params.find(id);
    if (it == state().params.end())
        return -1;
    if (value)
        *value = it->second;
    return 0;
}

FAKE_EXPORT void FakeNam_Script(const char *op, int result)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (op)
        state().results[op] = result;
}

FAKE_EXPORT void FakeNam_SetFrameSize(int width, int height)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().frameW = width;
    state().frameH = height;
}

// Lets a pull deliver another size than get_Size reports, as when the size changes between the two
// calls; zeros end the override.
FAKE_EXPORT void FakeNam_SetPullSize(int width, int height)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().pullW = width;
    state().pullH = height;
}

FAKE_EXPORT void FakeNam_SetStreaming(int on)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().streaming = on != 0;
}

FAKE_EXPORT int FakeNam_Calls(char *buf, int cap)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    std::string text;
    for (const std::string &c : state().calls)
        text += c + "\n";
    // The size needed for the whole log with its terminator, whatever cap is. A null buffer asks
    // for it; with 10 bytes of text and cap = 4, 3 bytes and the terminator are written and 11 is
    // returned.
    const int need = int(text.size()) + 1;
    if (buf && cap > 0) {
        const size_t n = std::min(size_t(cap - 1), text.size());
        std::memcpy(buf, text.data(), n);
        buf[n] = '\0';
    }
    return need;
}

FAKE_EXPORT void FakeNam_ClearCalls(void)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().calls.clear();
}

FAKE_EXPORT void FakeNam_Fire(unsigned event, unsigned value)
{
    WexonamCallback cb;
    void *ctx;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        cb = state().cb;
        ctx = state().ctx;
    }
    if (!cb)
        return;
    // The callback runs on a thread other than the caller's, as stream events do, and has finished
    // when this returns. It must not wait for the calling thread, which is blocked in the join.
    std::thread([=] { cb(event, value, ctx, nullptr); }).join();
}

FAKE_EXPORT int FakeNam_Frames(void)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Total over all cameras since the last reset, counted even when no callback is installed.
    return state().frames;
}

// A GenTL producer for the tests: one interface with simulated cameras that serve a register
// description (plain or zipped) and patterned frames. Built in variants by compile
// definitions: TLSIM_B serves "camC" instead of "camA" and "camB"; TLSIM_NO_URLINFO lacks
// GCGetPortURLInfo; TLSIM_EMPTY has no interface.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include <zip.h>

#include "camlib/gentl/gentl_c.h"
#include "tests/support/gentl/producer/tlsim_control.h"

// C linkage keeps the names unmangled, so a loader can look them up by their plain GenTL names;
// the visibility attribute exports them even when the module is built with hidden symbols.
#define TLSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

using namespace tlsim;

struct Device;

// One announced buffer. The memory at data belongs to the caller and is never freed here; priv is
// handed back unchanged by EventGetData.
struct Buffer {
    void *data;
    size_t size;
    void *priv;
};

// An acquisition in progress or ready to start. Its buffers vector owns the records, while queued
// and filled only point into it: a buffer moves from queued to filled when a frame is written, and
// is in neither after EventGetData delivers it, until it is queued again.
struct Stream {
    Device *dev = nullptr;
    std::vector<std::unique_ptr<Buffer>> buffers;
    std::deque<Buffer *> queued;
    std::deque<Buffer *> filled;
    bool eventRegistered = false;
    bool running = false;
    std::thread thread;
};

// A simulated camera, which also serves as its own port: DevGetPort returns the device handle.
// Streams hold plain pointers to it, so it must outlive them.
struct Device {
    std::string id;
    std::string url;
    // Where the description appears in the port's address space; it must agree with the address
    // written in url.
    uint64_t descAddress = 0;
    std::string desc;
    // 64 KiB of zeroed registers. The zeroes also terminate the shorter strings that makeDevice
    // copies in.
    std::vector<uint8_t> regs = std::vector<uint8_t>(0x10000);
    std::string user, display;
    // Whether enumeration lists the device and IFOpenDevice accepts it; handles that are already
    // open are not affected.
    bool present = true;
    bool open = false;
    // Set by tlsim_lose and cleared only when the devices are rebuilt. It halts frame production
    // and makes EventGetData answer GC_ERR_IO.
    bool lost = false;
    uint32_t frames = 0;
};

// An injected failure: nth counts down on each call of the entry point, and the call that brings
// it to zero returns code.
struct Fault {
    uint32_t nth;
    int32_t code;
};

// Everything the producer knows, guarded by m. The one condition variable serves both the
// streaming threads and the callers of EventGetData, so changes are announced with notify_all and
// each waiter checks its own condition again.
struct State {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<std::unique_ptr<Stream>> streams;
    uint32_t interfaces = 1;
    // Frames per second; 0 means no pause between frames, so the pace is set by how fast buffers
    // are queued.
    uint32_t fps = 0;
    bool pattern = true;
    std::map<std::string, Fault> faults;
    std::string log;
    std::string logPath;
    int tl = 0;
    // Only the addresses of these elements matter: each one is the handle of an interface, and its
    // index is the interface number.
    int itfHandles[8] = {};
};

// Made on first use and kept past GCCloseLib: the controls read the log of a closed
// producer and set faults before GCInitLib.
State *g_state = nullptr;

State &S()
{
    // g_state is assigned inside the initializer, so it stays null in a process that never calls
    // in, and releaseState then has nothing to release.
    static State *const first = g_state = new State; // a thread-safe first creation
    (void)first;
    return *g_state;
}

// The caller holds the state's mutex, which keeps the lines in call order.
void logLine(State &s, const std::string &line)
{
    s.log += line + "\n";
    if (!s.logPath.empty()) {
        // Opened for appending and closed again for every line, so each line has left this
        // process's buffers when the call returns, and lines from earlier processes are kept.
        if (FILE *f = std::fopen(s.logPath.c_str(), "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
}

// Logs the call and answers an injected fault, or 0.
int32_t enter(State &s, const char *entry, const std::string &args = "")
{
    // Logged before the fault lookup, so a call that is made to fail still shows in the log.
    logLine(s, args.empty() ? entry : std::string(entry) + " " + args);
    auto it = s.faults.find(entry);
    // With nth 2, the first call lowers it to 1 and passes, the second reaches 0 and returns the
    // code, and the third passes again because the fault has been erased.
    if (it != s.faults.end() && --it->second.nth == 0) {
        const int32_t code = it->second.code;
        s.faults.erase(it);
        return code;
    }
    return 0;
}

// Stores in the machine's own byte order; memcpy avoids any alignment demand on the address. The
// caller must leave four bytes before the end of regs, as nothing checks it here.
void put32(Device &d, uint32_t address, uint32_t v)
{
    std::memcpy(&d.regs[address], &v, 4);
}
uint32_t get32(const Device &d, uint32_t address)
{
    uint32_t v;
    std::memcpy(&v, &d.regs[address], 4);
    return v;
}

// Formats one register node for the description. The result is limited to 511 characters, and a
// longer extra would cut off the closing tag, so keep enumerations short.
std::string reg(const char *tag, const char *name, uint32_t address, uint32_t length,
                const std::string &extra = "")
{
    char b[512];
    std::snprintf(b, sizeof b, "<%s Name=\"%s\"><Address>0x%x</Address><Length>%u</Length>%s</%s>",
                  tag, name, address, length, extra.c_str(), tag);
    return b;
}

// Each entry's value is its position: {"1x1", "2x2"} gives 1x1 the value 0 and 2x2 the value 1. A
// register that is still zero therefore means the first entry, and reordering the list changes
// what stored values mean.
std::string enumReg(const char *name, uint32_t address, const std::vector<const char *> &entries)
{
    std::string e;
    for (size_t i = 0; i < entries.size(); ++i)
        e += "<EnumEntry Name=\"" + std::string(entries[i]) + "\"><Value>" + std::to_string(i) +
             "</Value></EnumEntry>";
    return reg("Enumeration", name, address, 4, e);
}

// Builds the register description as XML text. Only the pixel formats differ between cameras. The
// Min and Max limits are merely told to the reader: GCWritePort stores whatever it is given.
std::string describe(const std::vector<const char *> &formats)
{
    std::string b = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription "
                    "ModelName=\"tlsim\" VendorName=\"test\">\n<Category Name=\"Root\">";
    b += reg("StringReg", "ClsName", kClsName, 32) +
         reg("StringReg", "DeviceModelName", kModelName, 32) +
         reg("StringReg", "FPGAVersion", kFpga, 16) +
         reg("StringReg", "HardwareVersion", kHardware, 16) +
         reg("StringReg", "DeviceID", kDeviceId, 16) +
         reg("StringReg", "ProductionDate", kDate, 16);
    b += reg("IntReg", "SensorWidth", kSensorWidth, 4) +
         reg("IntReg", "SensorHeight", kSensorHeight, 4) +
         reg("IntReg", "Width", kWidth, 4, "<Min>16</Min>") + reg("IntReg", "Height", kHeight, 4) +
         reg("IntReg", "OffsetX", kOffsetX, 4) + reg("IntReg", "OffsetY", kOffsetY, 4) +
         reg("Integer", "ExposureTime", kExposure, 4, "<Min>10</Min><Max>1000000</Max>") +
         reg("Integer", "Gain", kGain, 4, "<Min>100</Min><Max>5000</Max>") +
         reg("IntReg", "SensorTemperature", kTemperature, 4, "<Sign>Signed</Sign>") +
         reg("IntReg", "BurstCounter", kBurst, 4) +
         reg("IntReg", "SoftwareTriggerDelay", kSoftDelay, 4) +
         reg("IntReg", "TriggerDelay", kTriggerDelay, 4);
    b += enumReg("PixelFormat", kPixelFormat, formats) +
         enumReg("Binning", kBinning, {"1x1", "2x2"}) +
         enumReg("BinningMode", kBinningMode, {"Average", "Add"}) +
         enumReg("TriggerSource", kTriggerSource, {"Software", "Line0", "Line1"}) +
         enumReg("SensorType", kSensorType, {"RollingCMOS"}) +
         enumReg("IOLine", kIoLine, {"Line0", "Line1", "Line2", "Line3"});
    // Commands are ordinary registers here. Writing 1 to one is logged and stored, with no further
    // effect on streaming.
    b += reg("Boolean", "TriggerMode", kTriggerMode, 4) +
         reg("Boolean", "SoftwareTriggerAlwaysEnable", kSoftAlways, 4) +
         reg("Command", "ROIEnable", kRoiEnable, 4, "<CommandValue>1</CommandValue>") +
         reg("Command", "SoftwareTrigger", kSoftTrigger, 4, "<CommandValue>1</CommandValue>");
    b += "</Category>\n</RegisterDescription>\n";
    return b;
}

// Packs the text as a single deflated zip entry and returns the archive's bytes. The zip library
// writes to a path, so the archive goes through a temporary file that is read back and deleted.
// The result is empty if the file can't be created or opened.
std::string zipped(const std::string &name, const std::string &text)
{
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/tlsim-zip-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    // Only the unique name is needed; zipOpen opens the path itself.
    close(fd);
    std::string out;
    if (zipFile zf = zipOpen(path, APPEND_STATUS_CREATE)) {
        zip_fileinfo info{};
        zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION);
        zipWriteInFileInZip(zf, text.data(), static_cast<unsigned>(text.size()));
        zipCloseFileInZip(zf);
        zipClose(zf, nullptr);
        if (FILE *f = std::fopen(path, "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                out.append(buf, n);
            std::fclose(f);
        }
    }
    unlink(path);
    return out;
}

// Builds a camera whose description, URL and identity registers agree with one another. The
// registers start at full sensor size, so frames are w by h until a client writes Width or Height.
std::unique_ptr<Device> makeDevice(const char *id, uint32_t w, uint32_t h,
                                   const std::vector<const char *> &formats, bool zip)
{
    auto d = std::make_unique<Device>();
    d->id = id;
    const std::string xml = describe(formats);
    char url[256];
    if (zip) {
        // The first address past the 64 KiB of registers, so the archive hides none of them.
        d->descAddress = 0x10000;
        d->desc = zipped(std::string(id) + ".xml", xml);
        // Address and length are hexadecimal without a prefix: 10000 here stands for 0x10000. The
        // length is that of the archive, not of the XML in it.
        std::snprintf(url, sizeof url, "local:%s.zip;10000;%zx", id, d->desc.size());
    } else {
        // Lies inside the register range. GCReadPort looks at the description first, so registers
        // that it covers can't be read through the port.
        d->descAddress = 0x1000;
        d->desc = xml;
        std::snprintf(url, sizeof url, "local:%s.xml;1000;%zx?SchemaVersion=1.1.0", id,
                      d->desc.size());
    }
    d->url = url;
    d->user = std::string("User ") + id;
    d->display = std::string("Display ") + id;
    std::memcpy(&d->regs[kClsName], id, std::strlen(id));
    const std::string model = std::string("TLSim ") + id;
    std::memcpy(&d->regs[kModelName], model.data(), model.size());
    std::memcpy(&d->regs[kFpga], "0102ABCDEFGH", 12);
    std::memcpy(&d->regs[kHardware], "HW-1", 4);
    std::memcpy(&d->regs[kDeviceId], id, std::strlen(id));
    std::memcpy(&d->regs[kDate], "20260101", 8);
    put32(*d, kSensorWidth, w);
    put32(*d, kSensorHeight, h);
    put32(*d, kWidth, w);
    put32(*d, kHeight, h);
    put32(*d, kTemperature, 245);
    return d;
}

// Destroys the current devices and makes new ones in their initial state. Streams point at the old
// devices, so they must be stopped and dropped first, as tlsim_reset does.
void buildDevices(State &s)
{
    s.devices.clear();
#if defined(TLSIM_B)
    s.devices.push_back(makeDevice("camC", 320, 240, {"Mono8"}, false));
#else
    s.devices.push_back(makeDevice("camA", 640, 480, {"Mono8"}, false));
    s.devices.push_back(
        makeDevice("camB", 1280, 960, {"BayerRG8", "BayerRG12", "BayerRG12Packed"}, true));
#endif
}

// Finds unplugged devices too, so that the controls can plug them in again; a caller that cares
// must check present itself. A null id finds nothing.
Device *findDevice(State &s, const char *id)
{
    for (auto &d : s.devices) {
        if (id && d->id == id)
            return d.get();
    }
    return nullptr;
}

// Compares addresses only, so a foreign handle is rejected without being dereferenced. A handle
// beyond the current interface count is no longer valid.
bool validInterface(State &s, IF_HANDLE itf)
{
    for (uint32_t i = 0; i < s.interfaces && i < 8; ++i) {
        if (itf == &s.itfHandles[i])
            return true;
    }
    return false;
}

// All cameras sit on the first interface; the others are empty.
uint32_t visibleDevices(State &s, IF_HANDLE itf)
{
    if (itf != &s.itfHandles[0])
        return 0;
    uint32_t n = 0;
    for (auto &d : s.devices)
        n += d->present ? 1 : 0;
    return n;
}

Device *visibleAt(State &s, uint32_t index)
{
    for (auto &d : s.devices) {
        // The index moves only past present devices, as the && skips the decrement for the rest.
        // With camA unplugged, index 0 gives camB.
        if (d->present && index-- == 0)
            return d.get();
    }
    return nullptr;
}

// GenTL's two-step text query: a null buffer asks for the size, terminator included, and a second
// call fetches the text. For "if0" the size is 4. When the buffer is too small, *size is left as
// it was.
int32_t copyText(const std::string &text, void *buffer, size_t *size)
{
    if (!size)
        return GC_ERR_INVALID_PARAMETER;
    if (!buffer) {
        *size = text.size() + 1;
        return 0;
    }
    if (*size < text.size() + 1)
        return GC_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = text.size() + 1;
    return 0;
}

// Frame n: pixel (x, y) = (x + y + n) mod 256, n in the first four bytes. Without the
// pattern only the counter is written.
void fill(Device &d, Buffer &b, uint32_t n, bool pattern)
{
    const uint32_t w = get32(d, kWidth);
    const uint32_t h = get32(d, kHeight);
    auto *p = static_cast<uint8_t *>(b.data);
    // Counts one byte per pixel whatever the pixel format, and never goes past the buffer.
    const size_t total = std::min<size_t>(b.size, static_cast<size_t>(w) * h);
    if (pattern && w) {
        for (size_t y = 0; y * w < total; ++y) {
            uint8_t *row = p + y * w;
            // Cuts the last row of a small buffer: with width 640 and 1000 bytes, row 0 gets 640
            // bytes and row 1 gets 360.
            const size_t cols = std::min<size_t>(w, total - y * w);
            for (size_t x = 0; x < cols; ++x)
                row[x] = static_cast<uint8_t>(x + y + n);
        }
    }
    // Comes after the pattern, because it overwrites the first four pixels with the counter, in
    // the machine's byte order.
    if (b.size >= 4)
        std::memcpy(p, &n, 4);
}

// Body of a stream's thread. It holds the mutex except while waiting, so frames are written under
// the lock, and it turns queued buffers into filled ones, oldest first.
void streamLoop(State &s, Stream *st)
{
    std::unique_lock<std::mutex> lock(s.m);
    while (st->running) {
        // With no buffer to fill or a lost device, sleeps until something is announced, then tests
        // running again before anything else. No frame number is used up while waiting.
        if (st->queued.empty() || st->dev->lost) {
            s.cv.wait(lock);
            continue;
        }
        Buffer *b = st->queued.front();
        st->queued.pop_front();
        // Width and Height are read for each frame, so a register write takes effect with the next
        // one. The counter belongs to the device and goes on over a stop and restart.
        fill(*st->dev, *b, st->dev->frames++, s.pattern);
        st->filled.push_back(b);
        s.cv.notify_all();
        if (s.fps) {
            const auto period = std::chrono::microseconds(1000000 / s.fps);
            // Waiting on the condition variable, not sleeping, frees the mutex and lets stopStream
            // end the pause early. At 50 frames per second the pause is 20000 microseconds.
            s.cv.wait_for(lock, period, [st] { return !st->running; });
        }
    }
}

// Ends the stream's thread and returns with the lock held again. Harmless on a stream that is
// already stopped, since its thread is then no longer joinable; DSClose after DSStopAcquisition
// relies on this.
void stopStream(State &s, Stream *st, std::unique_lock<std::mutex> &lock)
{
    st->running = false;
    s.cv.notify_all();
    if (st->thread.joinable()) {
        // The thread needs the mutex to wake up and see that running is false, so joining with the
        // lock held would never finish.
        lock.unlock();
        st->thread.join();
        lock.lock();
    }
}

// Runs when the module is unmapped (its last handle closed) or, at the process's end, after
// the exit handlers, so after a loading library's own unload has closed the producer. No
// caller can reach the state afterwards: a producer gives back all it holds as it goes.
__attribute__((destructor)) void releaseState()
{
    if (!g_state)
        return;
    State &s = *g_state;
    {
        // This scope ends before the delete because the mutex is itself part of the state;
        // deleting first would unlock a destroyed mutex.
        std::unique_lock<std::mutex> lock(s.m);
        for (auto &st : s.streams)
            stopStream(s, st.get(), lock);
    }
    delete g_state;
    g_state = nullptr;
}

} // namespace

// ---- controls ----

TLSIM_EXPORT void tlsim_reset(void)
{
    State &s = S();
    std::unique_lock<std::mutex> lock(s.m);
    // Threads are joined before their streams go, since destroying a joinable std::thread
    // terminates the process, and streams go before the devices they point to.
    for (auto &st : s.streams)
        stopStream(s, st.get(), lock);
    s.streams.clear();
    buildDevices(s);
    s.interfaces = 1;
    s.fps = 0;
    s.pattern = true;
    s.faults.clear();
    // The log text is emptied, but logPath stays, so lines still go to the same file.
    s.log.clear();
}
TLSIM_EXPORT void tlsim_set_interfaces(uint32_t count)
{
    std::lock_guard<std::mutex> lock(S().m);
    // Capped at the number of elements in itfHandles, which TLOpenInterface indexes.
    S().interfaces = count > 8 ? 8 : count;
}
TLSIM_EXPORT void tlsim_fail(const char *entry, uint32_t nth, int32_t code)
{
    std::lock_guard<std::mutex> lock(S().m);
    // Holds one fault per entry point: a second call for the same name replaces the first.
    // Counting starts with the next call.
    S().faults[entry] = Fault{nth, code};
}
TLSIM_EXPORT int tlsim_plug(const char *id, int present)
{
    std::lock_guard<std::mutex> lock(S().m);
    Device *d = findDevice(S(), id);
    if (!d)
        return -1;
    // Changes only what enumeration and opening see; a running stream goes on. Plugging a lost
    // device in again doesn't clear its lost flag.
    d->present = present != 0;
    return 0;
}
TLSIM_EXPORT int tlsim_lose(const char *id)
{
    State &s = S();
    std::lock_guard<std::mutex> lock(s.m);
    Device *d = findDevice(s, id);
    if (!d)
        return -1;
    d->lost = true;
    d->present = false;
    // Wakes a caller blocked in EventGetData, which then reports the loss at once and doesn't wait
    // for its timeout.
    s.cv.notify_all();
    return 0;
}
TLSIM_EXPORT int tlsim_set_url(const char *id, const char *url)
{
    std::lock_guard<std::mutex> lock(S().m);
    Device *d = findDevice(S(), id);
    if (!d)
        return -1;
    // Only the text changes. The description stays at its old address, so a test can offer a URL
    // that doesn't match it.
    d->url = url;
    return 0;
}
TLSIM_EXPORT int tlsim_set_names(const char *id, const char *user, const char *display)
{
    std::lock_guard<std::mutex> lock(S().m);
    Device *d = findDevice(S(), id);
    if (!d)
        return -1;
    // An empty name makes IFGetDeviceInfo answer GC_ERR_NOT_AVAILABLE for it.
    d->user = user;
    d->display = display;
    return 0;
}
TLSIM_EXPORT void tlsim_set_rate(uint32_t fps)
{
    std::lock_guard<std::mutex> lock(S().m);
    // Read after each frame, so a pause that has already begun keeps its old length.
    S().fps = fps;
}
TLSIM_EXPORT void tlsim_set_pattern(int on)
{
    std::lock_guard<std::mutex> lock(S().m);
    S().pattern = on != 0;
}
TLSIM_EXPORT size_t tlsim_log(char *buf, size_t size)
{
    std::lock_guard<std::mutex> lock(S().m);
    const std::string &log = S().log;
    // Copies what fits and always terminates it. The return value is the full length: a
    // 25-character log and a 10-byte buffer give 9 characters and the result 25, so the caller can
    // tell that text was cut.
    if (buf && size) {
        const size_t n = std::min(size - 1, log.size());
        std::memcpy(buf, log.data(), n);
        buf[n] = 0;
    }
    return log.size();
}
TLSIM_EXPORT int tlsim_peek(const char *id, uint32_t address, void *buf, uint32_t size)
{
    std::lock_guard<std::mutex> lock(S().m);
    Device *d = findDevice(S(), id);
    // Widened to 64 bits, since in 32 bits 0xFFFFFFFF + 2 would wrap to 1 and pass the check.
    if (!d || static_cast<uint64_t>(address) + size > d->regs.size())
        return -1;
    std::memcpy(buf, &d->regs[address], size);
    return 0;
}
// Changes registers behind the client's back: unlike GCWritePort, it is not logged and can't meet
// an injected fault.
TLSIM_EXPORT int tlsim_poke(const char *id, uint32_t address, const void *buf, uint32_t size)
{
    std::lock_guard<std::mutex> lock(S().m);
    Device *d = findDevice(S(), id);
    if (!d || static_cast<uint64_t>(address) + size > d->regs.size())
        return -1;
    std::memcpy(&d->regs[address], buf, size);
    return 0;
}
// Frames produced since the devices were built, over all streams of the device. An unknown id
// gives 0 as well.
TLSIM_EXPORT uint32_t tlsim_frames(const char *id)
{
    std::lock_guard<std::mutex> lock(S().m);
    Device *d = findDevice(S(), id);
    return d ? d->frames : 0;
}

// ---- the GenTL entry points ----

TLSIM_EXPORT GC_ERROR GCInitLib(void)
{
    State &s = S();
    std::lock_guard<std::mutex> lock(s.m);
    // Devices are kept from an earlier initialization, so settings made through the controls
    // before this call, and register values from an earlier session, survive it.
    if (s.devices.empty())
        buildDevices(s);
    if (const char *path = std::getenv("TLSIM_LOG"))
        s.logPath = path;
    // A scenario for a child process that has no handle of its own on the producer:
    // TLSIM_INTERFACES=<count>, TLSIM_FAIL=<entry point>:<nth call>:<code>.
    if (const char *count = std::getenv("TLSIM_INTERFACES"))
        s.interfaces = static_cast<uint32_t>(std::min(8, std::max(0, std::atoi(count))));
    if (const char *fail = std::getenv("TLSIM_FAIL")) {
        char entry[64] = {};
        unsigned nth = 0;
        int code = 0;
        // All three fields must be present or the variable is ignored. The width 63 leaves room
        // for the terminator in entry.
        if (std::sscanf(fail, "%63[^:]:%u:%d", entry, &nth, &code) == 3)
            s.faults[entry] = Fault{nth, code};
    }
    // Last, so that the log file and the faults set above already apply to this very call:
    // TLSIM_FAIL naming GCInitLib with nth 1 makes it fail.
    return enter(s, "GCInitLib");
}
TLSIM_EXPORT GC_ERROR GCCloseLib(void)
{
    // Nothing is released here; devices, settings and log stay for the controls and for the next
    // GCInitLib.
    std::lock_guard<std::mutex> lock(S().m);
    return enter(S(), "GCCloseLib");
}
TLSIM_EXPORT GC_ERROR TLOpen(TL_HANDLE *system)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (const int32_t r = enter(S(), "TLOpen"))
        return r;
    *system = &S().tl;
    return 0;
}
TLSIM_EXPORT GC_ERROR TLClose(TL_HANDLE)
{
    std::lock_guard<std::mutex> lock(S().m);
    return enter(S(), "TLClose");
}
TLSIM_EXPORT GC_ERROR TLUpdateInterfaceList(TL_HANDLE, bool8_t *changed, uint64_t)
{
    std::lock_guard<std::mutex> lock(S().m);
    // Reports no change whatever the controls have done, so a client learns of new interfaces only
    // by asking for the count.
    if (changed)
        *changed = 0;
    return enter(S(), "TLUpdateInterfaceList");
}
TLSIM_EXPORT GC_ERROR TLGetNumInterfaces(TL_HANDLE, uint32_t *count)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (const int32_t r = enter(S(), "TLGetNumInterfaces"))
        return r;
#if defined(TLSIM_EMPTY)
    *count = 0;
#else
    *count = S().interfaces;
#endif
    return 0;
}
TLSIM_EXPORT GC_ERROR TLGetInterfaceID(TL_HANDLE, uint32_t index, char *id, size_t *size)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (const int32_t r = enter(S(), "TLGetInterfaceID", std::to_string(index)))
        return r;
    if (index >= S().interfaces)
        return GC_ERR_INVALID_INDEX;
    return copyText("if" + std::to_string(index), id, size);
}
TLSIM_EXPORT GC_ERROR TLOpenInterface(TL_HANDLE, const char *id, IF_HANDLE *itf)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (const int32_t r = enter(S(), "TLOpenInterface", id))
        return r;
    // Skips the "if" that TLGetInterfaceID puts in front: "if3" gives 3. A negative number becomes
    // a huge unsigned one and fails the range check.
    const unsigned index = static_cast<unsigned>(std::atoi(id + 2));
    if (index >= S().interfaces)
        return GC_ERR_INVALID_ID;
    *itf = &S().itfHandles[index];
    return 0;
}
TLSIM_EXPORT GC_ERROR IFClose(IF_HANDLE itf)
{
    State &s = S();
    std::lock_guard<std::mutex> lock(s.m);
    // The distance from the first element recovers the interface number for the log, so the handle
    // must be one that TLOpenInterface gave out.
    return enter(s, "IFClose", "if" + std::to_string(static_cast<int *>(itf) - &s.itfHandles[0]));
}
TLSIM_EXPORT GC_ERROR IFUpdateDeviceList(IF_HANDLE itf, bool8_t *changed, uint64_t)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (changed)
        *changed = 0;
    if (const int32_t r = enter(S(), "IFUpdateDeviceList"))
        return r;
    // A handle to "if1" becomes invalid once the interface count is lowered to 1.
    return validInterface(S(), itf) ? 0 : GC_ERR_INVALID_HANDLE;
}
TLSIM_EXPORT GC_ERROR IFGetNumDevices(IF_HANDLE itf, uint32_t *count)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (const int32_t r = enter(S(), "IFGetNumDevices"))
        return r;
    *count = visibleDevices(S(), itf);
    return 0;
}
TLSIM_EXPORT GC_ERROR IFGetDeviceID(IF_HANDLE, uint32_t index, char *id, size_t *size)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (const int32_t r = enter(S(), "IFGetDeviceID", std::to_string(index)))
        return r;
    Device *d = visibleAt(S(), index);
    if (!d)
        return GC_ERR_INVALID_INDEX;
    return copyText(d->id, id, size);
}
TLSIM_EXPORT GC_ERROR IFGetDeviceInfo(IF_HANDLE, const char *deviceId, int32_t cmd, int32_t *type,
                                      void *buffer, size_t *size)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (const int32_t r = enter(S(), "IFGetDeviceInfo", std::to_string(cmd)))
        return r;
    Device *d = findDevice(S(), deviceId);
    if (!d)
        return GC_ERR_INVALID_ID;
    if (type)
        *type = INFO_DATATYPE_STRING;
    // Every command other than the user-defined name gets the display name.
    const std::string &text = cmd == DEVICE_INFO_USER_DEFINED_NAME ? d->user : d->display;
    if (text.empty())
        return GC_ERR_NOT_AVAILABLE;
    return copyText(text, buffer, size);
}
TLSIM_EXPORT GC_ERROR IFOpenDevice(IF_HANDLE, const char *deviceId, int32_t access, DEV_HANDLE *dev)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (const int32_t r =
            enter(S(), "IFOpenDevice",
                  std::string(deviceId ? deviceId : "") + " " + std::to_string(access)))
        return r;
    Device *d = findDevice(S(), deviceId);
    if (!d || !d->present)
        return GC_ERR_INVALID_ID;
    // Only exclusive access is tracked: a second exclusive open is refused until DevClose, while
    // other access modes neither check nor set the flag.
    if (access == DEVICE_ACCESS_EXCLUSIVE) {
        if (d->open)
            return GC_ERR_RESOURCE_IN_USE;
        d->open = true;
    }
    *dev = d;
    return 0;
}
TLSIM_EXPORT GC_ERROR DevClose(DEV_HANDLE dev)
{
    std::lock_guard<std::mutex> lock(S().m);
    auto *d = static_cast<Device *>(dev);
    // Cleared before the fault lookup, so the device can be opened again even when the close is
    // made to report an error.
    d->open = false;
    return enter(S(), "DevClose", d->id);
}
// The port handle is the device handle itself, which is why the port functions cast it back to
// Device.
TLSIM_EXPORT GC_ERROR DevGetPort(DEV_HANDLE dev, PORT_HANDLE *port)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (const int32_t r = enter(S(), "DevGetPort"))
        return r;
    *port = dev;
    return 0;
}
TLSIM_EXPORT GC_ERROR GCReadPort(PORT_HANDLE port, uint64_t address, void *buffer, size_t *size)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (const int32_t r = enter(S(), "GCReadPort"))
        return r;
    auto *d = static_cast<Device *>(port);
    if (!d || !size)
        return GC_ERR_INVALID_HANDLE;
    if (address >= d->descAddress && address - d->descAddress <= d->desc.size()) {
        const size_t offset = address - d->descAddress;
        // A read beyond the end of the description is shortened: with 100 bytes left and a request
        // for 4096, 100 are copied and *size becomes 100. Register reads below are all or nothing.
        const size_t n = std::min(*size, d->desc.size() - offset);
        std::memcpy(buffer, d->desc.data() + offset, n);
        *size = n;
        return 0;
    }
    if (address + *size > d->regs.size())
        return GC_ERR_INVALID_ADDRESS;
    std::memcpy(buffer, &d->regs[address], *size);
    return 0;
}
TLSIM_EXPORT GC_ERROR GCWritePort(PORT_HANDLE port, uint64_t address, const void *buffer,
                                  size_t *size)
{
    std::lock_guard<std::mutex> lock(S().m);
    auto *d = static_cast<Device *>(port);
    std::string bytes;
    // Logs at most the first 16 bytes in hexadecimal. The text is built before the checks, so
    // refused writes are logged too. On a little-endian machine, a 32-bit 1 written to 0x20
    // appears as "GCWritePort 0x20 01000000".
    for (size_t i = 0; size && i < *size && i < 16; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", static_cast<const uint8_t *>(buffer)[i]);
        bytes += b;
    }
    char head[64];
    std::snprintf(head, sizeof head, "0x%llx ", static_cast<unsigned long long>(address));
    if (const int32_t r = enter(S(), "GCWritePort", head + bytes))
        return r;
    if (!d || !size)
        return GC_ERR_INVALID_HANDLE;
    if (address + *size > d->regs.size())
        return GC_ERR_INVALID_ADDRESS;
    // Writes reach the registers only; the description can't be changed through the port.
    std::memcpy(&d->regs[address], buffer, *size);
    return 0;
}
TLSIM_EXPORT GC_ERROR DevGetDataStreamID(DEV_HANDLE, uint32_t index, char *id, size_t *size)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (const int32_t r = enter(S(), "DevGetDataStreamID"))
        return r;
    // Each device offers a single stream.
    if (index != 0)
        return GC_ERR_INVALID_INDEX;
    return copyText("stream0", id, size);
}
TLSIM_EXPORT GC_ERROR DevOpenDataStream(DEV_HANDLE dev, const char *, DS_HANDLE *stream)
{
    State &s = S();
    std::lock_guard<std::mutex> lock(s.m);
    if (const int32_t r = enter(s, "DevOpenDataStream"))
        return r;
    auto st = std::make_unique<Stream>();
    st->dev = static_cast<Device *>(dev);
    *stream = st.get();
    // The state owns the stream and the client holds a plain pointer. The pointer stays good when
    // the vector grows, because only the unique_ptr moves, and ends with DSClose or tlsim_reset.
    s.streams.push_back(std::move(st));
    return 0;
}
TLSIM_EXPORT GC_ERROR GCRegisterEvent(EVENTSRC_HANDLE source, int32_t eventId, EVENT_HANDLE *event)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (const int32_t r = enter(S(), "GCRegisterEvent", std::to_string(eventId)))
        return r;
    if (eventId != EVENT_NEW_BUFFER)
        return GC_ERR_NOT_IMPLEMENTED;
    // The event handle is the stream itself, so EventGetData can cast it straight back.
    static_cast<Stream *>(source)->eventRegistered = true;
    *event = source;
    return 0;
}
TLSIM_EXPORT GC_ERROR GCUnregisterEvent(EVENTSRC_HANDLE source, int32_t eventId)
{
    std::lock_guard<std::mutex> lock(S().m);
    static_cast<Stream *>(source)->eventRegistered = false;
    return enter(S(), "GCUnregisterEvent", std::to_string(eventId));
}
// Records the caller's memory without copying it, so that memory must stay valid while the stream
// can fill it. The record lives until the stream is closed.
TLSIM_EXPORT GC_ERROR DSAnnounceBuffer(DS_HANDLE stream, void *data, size_t size, void *priv,
                                       BUFFER_HANDLE *buffer)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (const int32_t r = enter(S(), "DSAnnounceBuffer", std::to_string(size)))
        return r;
    auto *st = static_cast<Stream *>(stream);
    st->buffers.push_back(std::make_unique<Buffer>(Buffer{data, size, priv}));
    *buffer = st->buffers.back().get();
    return 0;
}
TLSIM_EXPORT GC_ERROR DSQueueBuffer(DS_HANDLE stream, BUFFER_HANDLE buffer)
{
    State &s = S();
    std::lock_guard<std::mutex> lock(s.m);
    if (const int32_t r = enter(s, "DSQueueBuffer"))
        return r;
    static_cast<Stream *>(stream)->queued.push_back(static_cast<Buffer *>(buffer));
    // Wakes a streaming thread that ran out of buffers. Queuing before the start is fine too: the
    // thread finds the buffers when it begins.
    s.cv.notify_all();
    return 0;
}
TLSIM_EXPORT GC_ERROR DSStartAcquisition(DS_HANDLE stream, int32_t flags, uint64_t count)
{
    State &s = S();
    std::lock_guard<std::mutex> lock(s.m);
    char args[64];
    // The frame count is only logged; acquisition goes on until it is stopped.
    std::snprintf(args, sizeof args, "%d %llu", flags, static_cast<unsigned long long>(count));
    if (const int32_t r = enter(s, "DSStartAcquisition", args))
        return r;
    auto *st = static_cast<Stream *>(stream);
    if (st->running)
        return GC_ERR_RESOURCE_IN_USE;
    try {
        // The new thread blocks on the mutex held here, so it can't test running before it is set
        // below. If the thread can't be made, running stays false and a later start may try again.
        st->thread = std::thread(streamLoop, std::ref(s), st);
    } catch (const std::system_error &) {
        // A C entry point: a refused thread is told as the standard's error, never thrown.
        return GC_ERR_RESOURCE_EXHAUSTED;
    }
    st->running = true;
    return 0;
}
TLSIM_EXPORT GC_ERROR DSStopAcquisition(DS_HANDLE stream, int32_t flags)
{
    State &s = S();
    std::unique_lock<std::mutex> lock(s.m);
    const int32_t r = enter(s, "DSStopAcquisition", std::to_string(flags));
    // Stops the stream even when a fault was injected; the error is only reported. Frames already
    // filled stay available to EventGetData.
    stopStream(s, static_cast<Stream *>(stream), lock);
    return r;
}
TLSIM_EXPORT GC_ERROR DSClose(DS_HANDLE stream)
{
    State &s = S();
    std::unique_lock<std::mutex> lock(s.m);
    const int32_t r = enter(s, "DSClose");
    auto *st = static_cast<Stream *>(stream);
    // The thread uses the stream and its buffers, so it must be joined before the erase below
    // destroys them. The caller's frame memory is not touched.
    stopStream(s, st, lock);
    for (auto it = s.streams.begin(); it != s.streams.end(); ++it) {
        if (it->get() == st) {
            s.streams.erase(it);
            break;
        }
    }
    return r;
}
// Hands out the oldest filled buffer, waiting up to timeoutMs for one. Unlike the other entry
// points, it is not logged and takes no injected faults. Stopping the stream doesn't end the wait.
TLSIM_EXPORT GC_ERROR EventGetData(EVENT_HANDLE event, void *buffer, size_t *size,
                                   uint64_t timeoutMs)
{
    State &s = S();
    std::unique_lock<std::mutex> lock(s.m);
    auto *st = static_cast<Stream *>(event);
    const auto ready = [st] { return !st->filled.empty() || st->dev->lost; };
    if (!s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return GC_ERR_TIMEOUT;
    // A loss wins over frames that are already filled, so none is delivered after it.
    if (st->dev->lost)
        return GC_ERR_IO;
    Buffer *b = st->filled.front();
    st->filled.pop_front();
    if (!size || *size < 2 * sizeof(void *))
        return GC_ERR_BUFFER_TOO_SMALL;
    // The buffer handle first and the caller's private pointer second, the layout GenTL defines
    // for new-buffer events.
    void *pair[2] = {b, b->priv};
    std::memcpy(buffer, pair, sizeof pair);
    *size = sizeof pair;
    return 0;
}
#if !defined(TLSIM_NO_URLINFO)
// Answers with the device's one URL whatever index or command is asked for.
TLSIM_EXPORT GC_ERROR GCGetPortURLInfo(PORT_HANDLE port, uint32_t, int32_t, int32_t *type,
                                       void *buffer, size_t *size)
{
    std::lock_guard<std::mutex> lock(S().m);
    if (const int32_t r = enter(S(), "GCGetPortURLInfo"))
        return r;
    if (type)
        *type = INFO_DATATYPE_STRING;
    return copyText(static_cast<Device *>(port)->url, buffer, size);
}
#endif

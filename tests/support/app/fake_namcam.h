#pragma once
// The fake network-camera library (tests/fakelibs/nam_cameras/libcalvexnam.so, built from
// tests/app/camera/fake_namcam.cpp; never shipped). It exports DllPrefix "Calvexnam" and every
// bound name with the types of calvexnam/wexonam.h, so WXLibLoader::initLoader binds it
// completely, and the FakeNam_ control exports below, which tests reach through the loaded
// library (FakeNam::bind).
//
// The fake keeps device records, a resolution list and a parameter store, answers with
// scripted results and logs every call (operation, arguments, thread). A started camera sends
// event 4 at 25 frames/s from a thread of its own; _PullImage gives BGR rows padded to 4 bytes,
// red in the left half and green in the right half once swapped (642 x 480 unless changed).
// _Record(path) appends one line per streamed frame to the file until _Record(null). The
// video-writer entries only log and hand out a dummy handle.

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "calvexnam/wexonam.h"

extern "C" {
// Stops every camera's thread, forgets devices, parameters, scripts, the log, the callback and
// the size changes.
void FakeNam_Reset(void);
// Appends a device record for _Enum and _Open; returns the number of devices.
int FakeNam_AddDevice(const WexonamDevice *device);
// Removes the devices with this id; returns how many went.
int FakeNam_RemoveDevice(const char *id);
// The list _get_Resolution answers; putting parameter 39 selects an entry as the frame size.
void FakeNam_SetResolutions(int n, const int *widths, const int *heights);
void FakeNam_SetPara(unsigned id, int value);
// 0 and the stored value, or -1 when the id was never set.
int FakeNam_GetPara(unsigned id, int *value);
// Result of an operation from now on ("Open": non-zero gives a null handle).
void FakeNam_Script(const char *op, int result);
// Changes the frame size without any event: _get_Size and _PullImage follow.
void FakeNam_SetFrameSize(int width, int height);
// _PullImage answers this size instead (0, 0: the frame size); only smaller sizes are safe.
void FakeNam_SetPullSize(int width, int height);
// Whether started cameras send frames on their own (on after a reset).
void FakeNam_SetStreaming(int on);
// The log as lines "thread\top\targs"; returns the bytes needed including the terminator.
int FakeNam_Calls(char *buf, int cap);
void FakeNam_ClearCalls(void);
// Calls the registered callback with (event, value) from a library thread; returns when done.
void FakeNam_Fire(unsigned event, unsigned value);
// Frames the camera threads have sent.
int FakeNam_Frames(void);
}

namespace calvex::test
{

struct FakeNamCall {
    unsigned long thread;
    std::string op;
    std::string args;
    std::string text() const { return args.empty() ? op : op + "(" + args + ")"; }
};

// The control exports of the fake as loaded by a WXLibLoader.
struct FakeNam {
#define FAKE_NAM_MEMBER(name) decltype(&::FakeNam_##name) name = nullptr;
    FAKE_NAM_MEMBER(Reset)
    FAKE_NAM_MEMBER(AddDevice)
    FAKE_NAM_MEMBER(RemoveDevice)
    FAKE_NAM_MEMBER(SetResolutions)
    FAKE_NAM_MEMBER(SetPara)
    FAKE_NAM_MEMBER(GetPara)
    FAKE_NAM_MEMBER(Script)
    FAKE_NAM_MEMBER(SetFrameSize)
    FAKE_NAM_MEMBER(SetPullSize)
    FAKE_NAM_MEMBER(SetStreaming)
    FAKE_NAM_MEMBER(Calls)
    FAKE_NAM_MEMBER(ClearCalls)
    FAKE_NAM_MEMBER(Fire)
    FAKE_NAM_MEMBER(Frames)
#undef FAKE_NAM_MEMBER

    // True when every control export was found; lib is the loaded library (a QLibrary).
    template <typename Lib> bool bind(Lib *lib)
    {
        bool ok = lib != nullptr;
#define FAKE_NAM_RESOLVE(name)                                                                     \
    name = ok ? reinterpret_cast<decltype(name)>(lib->resolve("FakeNam_" #name)) : nullptr;        \
    ok = ok && name != nullptr;
        FAKE_NAM_RESOLVE(Reset)
        FAKE_NAM_RESOLVE(AddDevice)
        FAKE_NAM_RESOLVE(RemoveDevice)
        FAKE_NAM_RESOLVE(SetResolutions)
        FAKE_NAM_RESOLVE(SetPara)
        FAKE_NAM_RESOLVE(GetPara)
        FAKE_NAM_RESOLVE(Script)
        FAKE_NAM_RESOLVE(SetFrameSize)
        FAKE_NAM_RESOLVE(SetPullSize)
        FAKE_NAM_RESOLVE(SetStreaming)
        FAKE_NAM_RESOLVE(Calls)
        FAKE_NAM_RESOLVE(ClearCalls)
        FAKE_NAM_RESOLVE(Fire)
        FAKE_NAM_RESOLVE(Frames)
#undef FAKE_NAM_RESOLVE
        return ok;
    }

    std::vector<FakeNamCall> calls() const
    {
        std::vector<char> buf;
        do
            buf.resize(size_t(Calls(nullptr, 0)) + 256);
        while (Calls(buf.data(), int(buf.size())) > int(buf.size()));
        const std::string text(buf.data());
        std::vector<FakeNamCall> out;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t a = line.find('\t'), b = line.find('\t', a + 1);
            out.push_back(
                {std::stoul(line.substr(0, a)), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
        }
        return out;
    }
    // The calls' texts, only of the given operations when the set is not empty.
    std::vector<std::string> log(const std::set<std::string> &ops = {}) const
    {
        std::vector<std::string> out;
        for (const FakeNamCall &c : calls())
            if (ops.empty() || ops.count(c.op))
                out.push_back(c.text());
        return out;
    }
    // The operations only.
    std::vector<std::string> ops(const std::set<std::string> &skip = {}) const
    {
        std::vector<std::string> out;
        for (const FakeNamCall &c : calls())
            if (!skip.count(c.op))
                out.push_back(c.op);
        return out;
    }
    int para(unsigned id) const
    {
        int v = -12345;
        GetPara(id, &v);
        return v;
    }
};

// A record with every range offered: descriptor k spans {k, 100 * (k + 1)} with default
// 10 * (k + 1) (descriptor 0, the exposure time: 100..1000000 us, default 10000).
inline WexonamDevice fakeNamDevice(const char *id, const char *name, uint32_t flags = 0)
{
    WexonamDevice d;
    std::memset(&d, 0, sizeof d);
    std::strncpy(d.id, id, sizeof d.id - 1);
    std::strncpy(d.name, name, sizeof d.name - 1);
    d.flags = flags;
    for (int k = 0; k < WEXONAM_RANGE_COUNT; ++k)
        d.range[k] = {0, k, 100 * (k + 1), 10 * (k + 1)};
    d.range[0] = {0, 100, 1000000, 10000};
    return d;
}

} // namespace calvex::test

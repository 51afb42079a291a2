/*
 * Simulates a camera library inside the process: install() points the loader's function pointers
 * at the free functions here, which find the current FakeCamLib through one global pointer. A call
 * is logged first, then answered from a scripted result, a profile value or a generated picture.
 * Frames are either made on demand by a pull or, after startStream(), produced by a thread that
 * fills a bounded queue and raises the image event. One mutex guards the log, scripts and
 * callbacks, a second one the frame queue and its spare buffers. A FakeCamLib must exist before
 * the modelled functions are called.
 */
#include "tests/support/app/fakecamlib/fake_cam_lib.h"

#include <chrono>
#include <cstring>
#include <type_traits>

#include "app/camera/wxlibloader.h"

namespace calvex::test
{
namespace
{

// Plain C function pointers such as Open carry no object, so the functions below reach the fake
// through this pointer. The newest instance owns it.
FakeCamLib *g_fake = nullptr;

// Widening to long long makes a char argument print as a number: index -1 is logged as "-1", not
// as a character.
std::string str(long long v)
{
    return std::to_string(v);
}

// Every bound export the fake does not model: logged, answering "not implemented".
template <typename F, int N> struct Stub;
// N gives each bound member its own instantiation. Without it, two exports with the same signature
// would share one name and both would log under the name set last.
template <typename R, typename... A, int N> struct Stub<R (*)(A...) noexcept, N> {
    static inline const char *name = nullptr;
    static R fn(A...) noexcept
    {
        // A stub may be called with no fake alive; it then skips the log and still answers.
        if (g_fake)
            g_fake->record(name);
        if constexpr (std::is_void_v<R>)
            return;
        else if constexpr (std::is_pointer_v<R>)
            return nullptr;
        else
            return R(E_NOTIMPL);
    }
};

// Requires a live FakeCamLib, since the pointer is not checked.
FakeCamLib &fake()
{
    return *g_fake;
}

// Takes the mutex itself, and std::mutex is not recursive, so callers must not already hold it.
// The same goes for hasValue, setValue, record and result.
int valueOr(const std::string &key, int def)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    auto &v = fake().profile().values;
    auto it = v.find(key);
    return it == v.end() ? def : it->second;
}

// A missing key is how a profile marks a control as unsupported; the getters that ask here then
// answer E_NOTIMPL.
bool hasValue(const std::string &key)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    return fake().profile().values.count(key) != 0;
}

// Creates the key when it is absent, so putting a control the profile lacked makes its getter work
// from then on.
void setValue(const std::string &key, int v)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    fake().profile().values[key] = v;
}

// Any non-zero scripted result gives a null handle, even a positive one. Otherwise the handle is
// the fake's own address; the other functions never dereference it.
HCalvexcam fOpen(const char *id) noexcept
{
    fake().record("Open", id ? id : "");
    if (fake().result("Open") != 0)
        return nullptr;
    fake().open = true;
    return reinterpret_cast<HCalvexcam>(g_fake);
}

void fClose(HCalvexcam) noexcept
{
    fake().record("Close");
    fake().open = false;
    fake().started = false;
    // fire() and the stream thread copy the callback under this same lock. A running stream is not
    // ended here: it keeps queueing frames but finds no callback to call.
    std::lock_guard<std::mutex> lock(fake().mutex);
    fake().eventCb = nullptr;
}

HRESULT fStart(HCalvexcam, CalvexcamEventCallback cb, void *ctx) noexcept
{
    fake().record("StartPullModeWithCallback", cb ? "cb" : "null");
    const HRESULT r = fake().result("StartPullModeWithCallback");
    // Any non-negative result counts as success, so a scripted 1 still registers the callback,
    // while a failure leaves the earlier registration in place.
    if (r >= 0) {
        std::lock_guard<std::mutex> lock(fake().mutex);
        fake().eventCb = cb;
        fake().eventCtx = ctx;
        fake().started = true;
    }
    return r;
}

HRESULT fStop(HCalvexcam) noexcept
{
    fake().record("Stop");
    const HRESULT r = fake().result("Stop");
    // Only an exact 0 clears the flag. The callback stays registered, so an event fired after a
    // stop still reaches it.
    if (r == 0)
        fake().started = false;
    return r;
}

// A null buffer asks only for the size and does not advance the frame number; a real buffer also
// receives the picture. A scripted non-zero result returns before the size or the buffer is
// touched.
HRESULT fPullImage(HCalvexcam, void *buffer, int, unsigned *w, unsigned *h) noexcept
{
    fake().record("PullImage", buffer ? "buffer" : "null");
    const HRESULT r = fake().result("PullImage");
    if (r != 0)
        return r;
    // The stream's next frame: none queued is no error, the library says "not yet".
    if (!buffer && fake().streaming() && fake().streamQueued() == 0)
        return E_PENDING;
    unsigned fw = 0, fh = 0;
    fake().frameSize(fw, fh);
    if (w)
        *w = fw;
    if (h)
        *h = fh;
    if (buffer && fake().streaming()) {
        // Takes the oldest queued frame. This runs before the mutex is locked below, so the two
        // locks are never nested here.
        if (!fake().pullStreamFrame(buffer))
            return HRESULT(0x8000FFFF); // E_UNEXPECTED: no frame waits
        std::lock_guard<std::mutex> lock(fake().mutex);
        ++fake().frameNumber;
        fake().targets.push_back({buffer, fw, fh});
    } else if (buffer) {
        // The frame source runs while this lock is held, so it must not call methods of the fake
        // that take the mutex, such as calls() or script(); that would deadlock.
        std::lock_guard<std::mutex> lock(fake().mutex);
        // The value before the increment is used, so the first frame pulled from a new fake is
        // number 0.
        const unsigned n = fake().frameNumber++;
        if (fake().frameSource)
            fake().frameSource(static_cast<unsigned char *>(buffer), fw, fh, n);
        else
            FakeCamLib::pattern(static_cast<unsigned char *>(buffer), fw, fh, n);
        // Remembers which memory the frame went to and at what size, so a test can check the
        // buffers a caller used.
        fake().targets.push_back({buffer, fw, fh});
    }
    return 0;
}

HRESULT fPullStillImage(HCalvexcam, void *buffer, int, unsigned *w, unsigned *h) noexcept
{
    fake().record("PullStillImage", buffer ? "buffer" : "null");
    const HRESULT r = fake().result("PullStillImage");
    if (r != 0)
        return r;
    const unsigned index = unsigned(valueOr("SnapIndex", 0));
    // The size follows the index of the last Snap, or 0 before any, and ignores a forced frame
    // size. The mask keeps the index within 0..15: 17 becomes 1.
    const WexocamResolution res = fake().profile().model.res[index & 15];
    if (w)
        *w = res.width;
    if (h)
        *h = res.height;
    // Stills use the pattern with frame number 0 and not the frame source, so two stills of one
    // size are identical.
    if (buffer)
        FakeCamLib::pattern(static_cast<unsigned char *>(buffer), res.width, res.height, 0);
    return 0;
}

HRESULT fSnap(HCalvexcam, unsigned index) noexcept
{
    fake().record("Snap", str(index));
    // The index is kept even when Snap is scripted to fail. No event is sent from here; a test
    // raises one with fire().
    setValue("SnapIndex", int(index));
    return fake().result("Snap");
}

HRESULT fGetSize(HCalvexcam, int *w, int *h) noexcept
{
    fake().record("get_Size");
    // Reports the selected resolution even while forceFrameSize() is in effect, whereas PullImage
    // then reports the forced one. The outputs are filled even when a failure is scripted.
    const WexocamResolution res = fake().profile().model.res[fake().esize & 15];
    if (w)
        *w = int(res.width);
    if (h)
        *h = int(res.height);
    return fake().result("get_Size");
}

HRESULT fPutESize(HCalvexcam, unsigned index) noexcept
{
    fake().record("put_eSize", str(index));
    const HRESULT r = fake().result("put_eSize");
    // Only an exact 0 changes the selection, so after a scripted failure get_eSize still answers
    // the old index.
    if (r == 0)
        fake().esize = index;
    return r;
}

HRESULT fGetESize(HCalvexcam, unsigned *index) noexcept
{
    fake().record("get_eSize");
    const HRESULT r = fake().result("get_eSize");
    if (r == 0 && index)
        *index = fake().esize;
    return r;
}

// The ratio is given as two widths, not reduced: with the colour profile, index 1 gives 1280 and
// 640. On a non-zero result a and b stay untouched.
HRESULT fRatio(HCalvexcam, unsigned index, int *a, int *b) noexcept
{
    fake().record("get_ResolutionRatio", str(index));
    const HRESULT r = fake().result("get_ResolutionRatio");
    if (r == 0) {
        *a = int(fake().profile().model.res[0].width);
        *b = int(fake().profile().model.res[index & 15].width);
    }
    return r;
}

// Makes a getter and a setter over the profile value named op. Log entries and scripts use the
// prefixed names, for example "put_Hue", while the value itself is stored under "Hue". A put
// stores its value even if its result is scripted as a failure; a get answers E_NOTIMPL until the
// value exists.
#define FAKE_GETPUT(op, T)                                                                         \
    HRESULT fGet##op(HCalvexcam, T *v) noexcept                                                    \
    {                                                                                              \
        fake().record("get_" #op);                                                                 \
        if (!hasValue(#op))                                                                        \
            return E_NOTIMPL;                                                                      \
        if (v)                                                                                     \
            *v = static_cast<T>(valueOr(#op, 0));                                                  \
        return fake().result("get_" #op);                                                          \
    }                                                                                              \
    HRESULT fPut##op(HCalvexcam, T v) noexcept                                                     \
    {                                                                                              \
        fake().record("put_" #op, str((long long)v));                                              \
        setValue(#op, static_cast<int>(v));                                                        \
        return fake().result("put_" #op);                                                          \
    }
FAKE_GETPUT(AutoExpoEnable, int)
FAKE_GETPUT(AutoExpoTarget, unsigned short)
FAKE_GETPUT(ExpoTime, unsigned)
FAKE_GETPUT(ExpoAGain, unsigned short)
FAKE_GETPUT(Hue, int)
FAKE_GETPUT(Saturation, int)
FAKE_GETPUT(Brightness, int)
FAKE_GETPUT(Contrast, int)
FAKE_GETPUT(Gamma, int)
FAKE_GETPUT(Chrome, int)
FAKE_GETPUT(VFlip, int)
FAKE_GETPUT(HFlip, int)
FAKE_GETPUT(Speed, unsigned short)
FAKE_GETPUT(HZ, int)
FAKE_GETPUT(Mode, int)
#undef FAKE_GETPUT

HRESULT fPutTempTint(HCalvexcam, int temp, int tint) noexcept
{
    fake().record("put_TempTint", str(temp) + "," + str(tint));
    setValue("Temp", temp);
    setValue("Tint", tint);
    return fake().result("put_TempTint");
}

HRESULT fGetTempTint(HCalvexcam, int *temp, int *tint) noexcept
{
    fake().record("get_TempTint");
    // Temp alone decides whether the pair is supported; a profile that sets only Temp gets a tint
    // of 0.
    if (!hasValue("Temp"))
        return E_NOTIMPL;
    *temp = valueOr("Temp", 0);
    *tint = valueOr("Tint", 0);
    return fake().result("get_TempTint");
}

HRESULT fExpRange(HCalvexcam, unsigned *min, unsigned *max, unsigned *def) noexcept
{
    fake().record("get_ExpTimeRange");
    // The maximum alone marks the range as supported; a missing minimum or default answers 0. The
    // gain range below works the same way with GainMax, and neither looks at a scripted result.
    if (!hasValue("ExpMax"))
        return E_NOTIMPL;
    *min = unsigned(valueOr("ExpMin", 0));
    *max = unsigned(valueOr("ExpMax", 0));
    *def = unsigned(valueOr("ExpDef", 0));
    return 0;
}

HRESULT fGainRange(HCalvexcam, unsigned short *min, unsigned short *max,
                   unsigned short *def) noexcept
{
    fake().record("get_ExpoAGainRange");
    if (!hasValue("GainMax"))
        return E_NOTIMPL;
    *min = (unsigned short)valueOr("GainMin", 0);
    *max = (unsigned short)valueOr("GainMax", 0);
    *def = (unsigned short)valueOr("GainDef", 0);
    return 0;
}

HRESULT fBlack(HCalvexcam, unsigned short offset[3]) noexcept
{
    fake().record("get_BlackBalance");
    // put_BlackBalance writes BB0 to BB2, so values that were put are read back here. BB0 decides
    // support, and a missing BB1 or BB2 reads as 0.
    if (!hasValue("BB0"))
        return E_NOTIMPL;
    for (int i = 0; i < 3; ++i)
        offset[i] = (unsigned short)valueOr("BB" + str(i), 0);
    return fake().result("get_BlackBalance");
}

int fFanMax(HCalvexcam) noexcept
{
    fake().record("get_FanMaxSpeed");
    return valueOr("FanMax", 0);
}

int fMaxBitDepth(HCalvexcam) noexcept
{
    fake().record("get_MaxBitDepth");
    return valueOr("MaxBitDepth", 8);
}

// The index is not compared with the count: with PixelFormats set to 2 and no single entries,
// index 1 answers 101 and index 5 answers 105.
HRESULT fPixelFormats(HCalvexcam, char index, int *format) noexcept
{
    fake().record("get_PixelFormatSupport", str(index));
    if (!hasValue("PixelFormats"))
        return E_NOTIMPL;
    // Index -1 asks for the count; entry i answers "PixelFormat<i>" (else 100 + i).
    *format = index < 0 ? valueOr("PixelFormats", 0)
                        : valueOr("PixelFormat" + str(index), 100 + int(index));
    return 0;
}

const char *fPixelFormatName(int format) noexcept
{
    fake().record("get_PixelFormatName", str(format));
    // The returned pointer must outlive the call. It stays valid until the same thread asks for
    // another name, and other threads have their own string.
    static thread_local std::string name;
    name = "PF" + str(format);
    return name.c_str();
}

std::string levels(const unsigned short v[4])
{
    return str(v[0]) + "," + str(v[1]) + "," + str(v[2]) + "," + str(v[3]);
}

// The levels are only logged; get_LevelRange does not read them back.
HRESULT fPutLevelRange(HCalvexcam, const unsigned short low[4],
                       const unsigned short high[4]) noexcept
{
    fake().record("put_LevelRange", levels(low) + "/" + levels(high));
    return fake().result("put_LevelRange");
}

HRESULT fGetLevelRange(HCalvexcam, unsigned short low[4], unsigned short high[4]) noexcept
{
    fake().record("get_LevelRange");
    // Fixed answers, whatever was put: low is 10, 11, 12, 13 and high is 200, 201, 202, 203. The
    // distinct numbers show up any mixed channels.
    for (int i = 0; i < 4; ++i) {
        low[i] = (unsigned short)(10 + i);
        high[i] = (unsigned short)(200 + i);
    }
    return fake().result("get_LevelRange");
}

HRESULT fPutBlack(HCalvexcam, const unsigned short offset[3]) noexcept
{
    fake().record("put_BlackBalance",
                  str(offset[0]) + "," + str(offset[1]) + "," + str(offset[2]));
    for (int i = 0; i < 3; ++i)
        setValue("BB" + str(i), offset[i]);
    return fake().result("put_BlackBalance");
}

// The target is logged but not stored, so get_Temperature keeps answering the profile's value.
HRESULT fPutTemperature(HCalvexcam, short t) noexcept
{
    fake().record("put_Temperature", str(t));
    return fake().result("put_Temperature");
}

HRESULT fTrigger(HCalvexcam, unsigned short count) noexcept
{
    fake().record("Trigger", str(count));
    return fake().result("Trigger");
}

// Keeps the callback for pumpWhiteBalance() to call later; nothing is reported during this call.
// It is kept even when a failure is scripted, and a null fn clears an earlier one.
HRESULT fAwbOnce(HCalvexcam, CalvexcamTempTintCallback fn, void *ctx) noexcept
{
    fake().record("AwbOnce", fn ? "cb" : "null");
    {
        std::lock_guard<std::mutex> lock(fake().mutex);
        fake().awbFn = fn;
        fake().awbCtx = ctx;
    }
    return fake().result("AwbOnce");
}

// Logs whether a callback was given but does not keep it, so it is never called.
HRESULT fAbbOnce(HCalvexcam, CalvexcamBlackBalanceCallback fn, void *) noexcept
{
    fake().record("AbbOnce", fn ? "cb" : "null");
    return fake().result("AbbOnce");
}

HRESULT fFfcOnce(HCalvexcam h) noexcept
{
    fake().record("FfcOnce", h ? "h" : "null");
    return fake().result("FfcOnce");
}

HRESULT fFpncOnce(HCalvexcam h) noexcept
{
    fake().record("FpncOnce", h ? "h" : "null");
    return fake().result("FpncOnce");
}

std::string rectText(const RECT *r)
{
    return str(r->left) + "," + str(r->top) + "," + str(r->right) + "," + str(r->bottom);
}

// Makes a setter and a getter over slot i of rects. The log shows left, top, right, bottom; the
// rectangle is stored whatever the scripted result, and r must not be null in either.
#define FAKE_RECT(kind, i)                                                                         \
    HRESULT fPut##kind(HCalvexcam, const RECT *r) noexcept                                         \
    {                                                                                              \
        fake().record("put_" #kind, rectText(r));                                                  \
        fake().rects[i] = *r;                                                                      \
        return fake().result("put_" #kind);                                                        \
    }                                                                                              \
    HRESULT fGet##kind(HCalvexcam, RECT *r) noexcept                                               \
    {                                                                                              \
        fake().record("get_" #kind);                                                               \
        *r = fake().rects[i];                                                                      \
        return fake().result("get_" #kind);                                                        \
    }
FAKE_RECT(AWBAuxRect, 0)
FAKE_RECT(ABBAuxRect, 1)
FAKE_RECT(AEAuxRect, 2)
#undef FAKE_RECT

HRESULT fTemperature(HCalvexcam, short *t) noexcept
{
    fake().record("get_Temperature");
    if (!hasValue("Temperature"))
        return E_NOTIMPL;
    *t = short(valueOr("Temperature", 0));
    return 0;
}

HRESULT fPutOption(HCalvexcam, unsigned option, int value) noexcept
{
    fake().record("put_Option", str(option) + "," + str(value));
    const HRESULT r = fake().result("put_Option");
    // A rejected option is not stored, unlike the controls made by FAKE_GETPUT, so a later get
    // still answers the old value.
    if (r >= 0) {
        std::lock_guard<std::mutex> lock(fake().mutex);
        fake().profile().options[option] = value;
    }
    return r;
}

// An option that is neither in the profile nor put earlier answers E_NOTIMPL. A script for
// "get_Option" has no effect.
HRESULT fGetOption(HCalvexcam, unsigned option, int *value) noexcept
{
    fake().record("get_Option", str(option));
    std::lock_guard<std::mutex> lock(fake().mutex);
    auto &o = fake().profile().options;
    auto it = o.find(option);
    if (it == o.end())
        return E_NOTIMPL;
    if (value)
        *value = it->second;
    return 0;
}

HRESULT fIoControl(HCalvexcam, unsigned line, unsigned type, int out, int *in) noexcept
{
    fake().record("IoControl", str(line) + "," + str(type) + "," + str(out));
    // For other types *in is left as the caller set it.
    if (in && type == 13)
        *in = valueOr("IoSource", 0);
    return fake().result("IoControl");
}

HRESULT fFrameRate(HCalvexcam, unsigned *frames, unsigned *ms, unsigned *total) noexcept
{
    fake().record("get_FrameRate");
    *frames = 25;
    *ms = 1000;
    // The rate is a fixed 25 frames in 1000 ms, whatever speed a stream runs at. The total counts
    // frames pulled into a buffer, not frames produced.
    std::lock_guard<std::mutex> lock(fake().mutex);
    *total = fake().frameNumber;
    return 0;
}

HRESULT fFocus(HCalvexcam, FocusMotor *m) noexcept
{
    fake().record("get_FocusMotor");
    std::memset(m, 0, sizeof(*m));
    return 0;
}

unsigned fEnum(WexocamDeviceV2 devices[128]) noexcept
{
    fake().record("DllEnumCamera");
    // An empty profile name stands for no camera attached. With a null array the function only
    // returns the count.
    if (fake().profile().name.empty())
        return 0;
    const int n = fake().profile().count;
    for (int i = 0; devices && i < n && i < 128; ++i) {
        devices[i] = fake().device();
        // Replaces the last character of the id so that the first ten cameras differ: endings run
        // 0 to 9 and then repeat. The profile's id must not be empty.
        devices[i].id[std::strlen(devices[i].id) - 1] = char('0' + i % 10);
        // Lists show one line per name: the second camera on is "<name> #2" and so on.
        if (i > 0) {
            const std::string suffix = " #" + std::to_string(i + 1);
            // device() zeroes the record, and the copy stops before the last byte, so the name
            // stays terminated even if the suffix is cut.
            const size_t at = std::strlen(devices[i].displayname);
            std::strncpy(devices[i].displayname + at, suffix.c_str(),
                         sizeof(devices[i].displayname) - 1 - at);
        }
    }
    return unsigned(n);
}

// The callback is stored under the lock and not called from here. The answer is 0 even if another
// result is scripted.
HRESULT fGetHistogram(HCalvexcam, CalvexcamHistogramCallback fn, void *ctx) noexcept
{
    fake().record("GetHistogram", fn ? "cb" : "null");
    std::lock_guard<std::mutex> lock(fake().mutex);
    fake().histFn = fn;
    fake().histCtx = ctx;
    return 0;
}

int fPrivateFlag(unsigned set, unsigned mask) noexcept
{
    fake().record("DllputPrivateFlag", str(set) + "," + str(mask));
    return 0;
}

} // namespace

// Leaves the profile's own name at its default and sets only the model's. Resolution 0 is 1280 x
// 960 and resolution 1 is 640 x 480.
FakeProfile colourProfile()
{
    FakeProfile p;
    p.model.name = "SimCam C1";
    p.model.flag = 0x80ull | 0x10000ull | 0x20000ull | 0x80000ull | 0x100000ull;
    p.model.maxspeed = 2;
    p.model.preview = 2;
    p.model.still = 2;
    p.model.maxfanspeed = 1;
    p.model.ioctrol = 4;
    p.model.res[0] = {1280, 960};
    p.model.res[1] = {640, 480};
    return p;
}

// Starts from the colour profile, so resolutions and speeds are the same. Both names are changed
// because device() takes the listed name from the profile, not from the model.
FakeProfile monoProfile()
{
    FakeProfile p = colourProfile();
    p.name = "SimCam M1";
    p.model.name = "SimCam M1";
    // Replaces the flags rather than adding to them, so none of the colour profile's bits remain.
    p.model.flag = 0x10;
    p.model.ioctrol = 0;
    return p;
}

FakeCamLib::FakeCamLib()
{
    profile_ = colourProfile();
    g_fake = this;
}

FakeCamLib::~FakeCamLib()
{
    // The stream thread uses this object's members, so it must be joined before they are
    // destroyed.
    stopStream();
    // If a newer fake has taken over, destroying this one must not unhook it.
    if (g_fake == this)
        g_fake = nullptr;
}

FakeCamLib *FakeCamLib::current()
{
    return g_fake;
}

void FakeCamLib::install(WXLibLoader &lib)
{
#define FAKE_STUB(op) FAKE_STUB_N(Calvexcam_##op, #op, __COUNTER__)
#define FAKE_STUB_EXACT(name, stub) FAKE_STUB_N(name, #name, __COUNTER__)
// Passing __COUNTER__ in as n expands it once, so both lines name the same Stub. Written out twice
// it would give two numbers, and the bound function would log a null name.
#define FAKE_STUB_N(member, text, n)                                                               \
    Stub<decltype(lib.member), n>::name = text;                                                    \
    lib.member = &Stub<decltype(lib.member), n>::fn;
    // The stubs go in first for the whole list, and the modelled functions then replace some of
    // them. In the reverse order the stubs would overwrite the models.
    CALVEX_CAM_OPS(FAKE_STUB, FAKE_STUB_EXACT)
#undef FAKE_STUB
#undef FAKE_STUB_EXACT
#undef FAKE_STUB_N
    lib.Calvexcam_Open = fOpen;
    lib.Calvexcam_Close = fClose;
    lib.DllEnumCamera = fEnum;
    lib.Calvexcam_GetHistogram = fGetHistogram;
    lib.DllputPrivateFlag = fPrivateFlag;
    lib.Calvexcam_StartPullModeWithCallback = fStart;
    lib.Calvexcam_PullImage = fPullImage;
    lib.Calvexcam_PullStillImage = fPullStillImage;
    lib.Calvexcam_Stop = fStop;
    lib.Calvexcam_Snap = fSnap;
    lib.Calvexcam_get_Size = fGetSize;
    lib.Calvexcam_put_eSize = fPutESize;
    lib.Calvexcam_get_eSize = fGetESize;
    lib.Calvexcam_get_ResolutionRatio = fRatio;
// Binds the pairs generated by FAKE_GETPUT and FAKE_RECT; an op listed here needs both a getter
// and a setter above.
#define FAKE_BIND(op)                                                                              \
    lib.Calvexcam_get_##op = fGet##op;                                                             \
    lib.Calvexcam_put_##op = fPut##op;
    FAKE_BIND(AutoExpoEnable)
    FAKE_BIND(AutoExpoTarget)
    FAKE_BIND(ExpoTime)
    FAKE_BIND(ExpoAGain)
    FAKE_BIND(Hue)
    FAKE_BIND(Saturation)
    FAKE_BIND(Brightness)
    FAKE_BIND(Contrast)
    FAKE_BIND(Gamma)
    FAKE_BIND(Chrome)
    FAKE_BIND(VFlip)
    FAKE_BIND(HFlip)
    FAKE_BIND(Speed)
    FAKE_BIND(HZ)
    FAKE_BIND(Mode)
    FAKE_BIND(AWBAuxRect)
    FAKE_BIND(ABBAuxRect)
    FAKE_BIND(AEAuxRect)
#undef FAKE_BIND
    lib.Calvexcam_put_TempTint = fPutTempTint;
    lib.Calvexcam_get_TempTint = fGetTempTint;
    lib.Calvexcam_get_ExpTimeRange = fExpRange;
    lib.Calvexcam_get_ExpoAGainRange = fGainRange;
    lib.Calvexcam_get_BlackBalance = fBlack;
    lib.Calvexcam_get_FanMaxSpeed = fFanMax;
    lib.Calvexcam_get_MaxBitDepth = fMaxBitDepth;
    lib.Calvexcam_get_PixelFormatSupport = fPixelFormats;
    lib.Calvexcam_get_PixelFormatName = fPixelFormatName;
    lib.Calvexcam_put_LevelRange = fPutLevelRange;
    lib.Calvexcam_get_LevelRange = fGetLevelRange;
    lib.Calvexcam_put_BlackBalance = fPutBlack;
    lib.Calvexcam_put_Temperature = fPutTemperature;
    lib.Calvexcam_Trigger = fTrigger;
    lib.Calvexcam_AwbOnce = fAwbOnce;
    lib.Calvexcam_AbbOnce = fAbbOnce;
    lib.Calvexcam_FfcOnce = fFfcOnce;
    lib.Calvexcam_FpncOnce = fFpncOnce;
    lib.Calvexcam_get_Temperature = fTemperature;
    lib.Calvexcam_put_Option = fPutOption;
    lib.Calvexcam_get_Option = fGetOption;
    lib.Calvexcam_IoControl = fIoControl;
    lib.Calvexcam_get_FrameRate = fFrameRate;
    lib.Calvexcam_get_FocusMotor = fFocus;
}

// May be called while a stream runs: the thread copies the source for each frame, so the new one
// takes effect with a later frame.
void FakeCamLib::setFrameSource(FrameSource source)
{
    std::lock_guard<std::mutex> lock(mutex);
    frameSource = std::move(source);
}

// Values and options live in the profile, so anything put earlier is replaced as well. Scripts,
// the log, the selected resolution and a forced size remain.
void FakeCamLib::setProfile(const FakeProfile &profile)
{
    std::lock_guard<std::mutex> lock(mutex);
    profile_ = profile;
}

WexocamDeviceV2 FakeCamLib::device() const
{
    WexocamDeviceV2 d;
    std::memset(&d, 0, sizeof(d));
    std::strncpy(d.displayname, profile_.name.c_str(), sizeof(d.displayname) - 1);
    std::strncpy(d.id, profile_.id.c_str(), sizeof(d.id) - 1);
    // Points into this object, so the record is usable only while the fake lives, and a later
    // setProfile() changes the model it shows.
    d.model = &profile_.model;
    return d;
}

// The result applies to each later call that consults it, until it is scripted again; scripting 0
// restores the default answer.
void FakeCamLib::script(const std::string &op, HRESULT result)
{
    std::lock_guard<std::mutex> lock(mutex);
    results_[op] = result;
}

HRESULT FakeCamLib::result(const std::string &op) const
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = results_.find(op);
    return it == results_.end() ? 0 : it->second;
}

void FakeCamLib::record(const char *op, std::string args)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The thread id lets a test check which thread made the call.
    calls_.push_back({op, std::move(args), std::this_thread::get_id()});
}

void FakeCamLib::fire(unsigned event)
{
    CalvexcamEventCallback cb;
    void *ctx;
    {
        // The callback is copied and then called without the lock, because it may pull an image,
        // which takes the same mutex.
        std::lock_guard<std::mutex> lock(mutex);
        cb = eventCb;
        ctx = eventCtx;
    }
    if (!cb)
        return;
    // Runs the callback on a thread other than the caller's, yet returns only once it is done. A
    // callback that waits for the calling thread would therefore hang.
    std::thread t([this, cb, ctx, event] {
        callbackThread_ = std::this_thread::get_id();
        cb(event, ctx);
    });
    t.join();
}

// fps must be above zero. With depth 0 the queue holds nothing, so each frame made counts as lost
// and no event is sent.
void FakeCamLib::startStream(double fps, unsigned depth, bool keepNewest)
{
    // The old thread must be gone before the queue and counters are reset, and assigning to a
    // std::thread that is still joinable ends the program.
    stopStream();
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        streamQueue_.clear();
    }
    streamMade_ = 0;
    streamLost_ = 0;
    streamMode_ = true;
    streamPaused_ = false;
    streamOn_ = true;
    // The time between frames: 25 fps gives 40 ms.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / fps));
    streamThread_ = std::thread([this, period, depth, keepNewest] {
        auto next = std::chrono::steady_clock::now();
        while (streamOn_) {
            if (streamPaused_) {
                // The schedule moves on during a pause, but no frame is made or counted.
                next += period;
                std::this_thread::sleep_until(next);
                continue;
            }
            unsigned w = 0, h = 0;
            frameSize(w, h);
            // Rows are padded to 4 bytes: a width of 642 needs 1926 bytes and takes 1928.
            const size_t bytes = size_t((w * 24 + 31) / 32 * 4) * h;
            std::vector<unsigned char> frame;
            {
                std::lock_guard<std::mutex> lock(streamMutex_);
                // Reuses a buffer from an earlier frame instead of allocating one each time. It
                // may still hold old pixels, so a frame source must write the whole picture.
                if (!streamSpare_.empty()) {
                    frame = std::move(streamSpare_.back());
                    streamSpare_.pop_back();
                }
            }
            frame.resize(bytes);
            // Lost frames are numbered too, so a gap in the numbers received shows a loss.
            const unsigned n = streamMade_;
            FrameSource source;
            {
                std::lock_guard<std::mutex> lock(mutex);
                source = frameSource;
            }
            if (source)
                source(frame.data(), w, h, n);
            else
                pattern(frame.data(), w, h, n);
            bool queued = false;
            {
                std::lock_guard<std::mutex> lock(streamMutex_);
                // With depth 2 and frames 5 and 6 waiting, frame 7 pushes out 5 and leaves 6 and
                // 7. Without keepNewest, 5 and 6 stay and 7 is lost.
                if (keepNewest && depth > 0 && streamQueue_.size() >= depth) {
                    streamSpare_.push_back(std::move(streamQueue_.front()));
                    streamQueue_.pop_front();
                    ++streamLost_;
                }
                if (streamQueue_.size() < depth) {
                    streamQueue_.push_back(std::move(frame));
                    queued = true;
                } else {
                    streamSpare_.push_back(std::move(frame));
                }
            }
            ++streamMade_;
            if (!queued)
                ++streamLost_;
            CalvexcamEventCallback cb;
            void *ctx;
            {
                std::lock_guard<std::mutex> lock(mutex);
                cb = eventCb;
                ctx = eventCtx;
            }
            // Called with no lock held, so the callback can pull the frame at once. It runs on the
            // stream thread: a slow one delays the next frame, and it must not call stopStream(),
            // which would join its own thread.
            if (queued && cb) {
                callbackThread_ = std::this_thread::get_id();
                cb(EVT_IMAGE, ctx);
            }
            // The camera's own clock: no burst to catch up after a late frame.
            next += period;
            const auto now = std::chrono::steady_clock::now();
            // Example with a 40 ms period: a frame due at 100 ms finishes at 170. The next was due
            // at 140, so it is moved to 170 and the one after to 210.
            if (next < now)
                next = now;
            std::this_thread::sleep_until(next);
        }
    });
}

// Waits for the frame in progress, including its callback and the sleep that follows. Calling it
// with no stream running is harmless. Queued frames remain until startStream() clears them.
void FakeCamLib::stopStream()
{
    streamOn_ = false;
    if (streamThread_.joinable())
        streamThread_.join();
}

unsigned FakeCamLib::streamQueued() const
{
    std::lock_guard<std::mutex> lock(streamMutex_);
    return unsigned(streamQueue_.size());
}

bool FakeCamLib::pullStreamFrame(void *buffer)
{
    std::lock_guard<std::mutex> lock(streamMutex_);
    if (streamQueue_.empty())
        return false;
    std::vector<unsigned char> &frame = streamQueue_.front();
    // Copies the whole frame including row padding, so the buffer must hold the padded size.
    std::memcpy(buffer, frame.data(), frame.size());
    // The frame is moved out before the pop, because the reference points into the queue's front
    // element.
    streamSpare_.push_back(std::move(frame));
    streamQueue_.pop_front();
    return true;
}

void FakeCamLib::pumpWhiteBalance(int temperature, int tint, int times)
{
    CalvexcamTempTintCallback fn;
    void *ctx;
    {
        std::lock_guard<std::mutex> lock(mutex);
        fn = awbFn;
        ctx = awbCtx;
    }
    if (!fn)
        return;
    std::thread t([this, fn, ctx, temperature, tint, times] {
        callbackThread_ = std::this_thread::get_id();
        // Each report differs by one, so a test can tell them apart: 5000, 10 and three times
        // gives 5000/10, 5001/11 and 5002/12. The callback stays registered for another round.
        for (int i = 0; i < times; ++i)
            fn(temperature + i, tint + i, ctx);
    });
    t.join();
}

// The forced size applies only when both numbers are non-zero; 0, 0 returns to the selected
// resolution.
void FakeCamLib::forceFrameSize(unsigned width, unsigned height)
{
    std::lock_guard<std::mutex> lock(mutex);
    forcedW = width;
    forcedH = height;
}

unsigned FakeCamLib::frameSize(unsigned &w, unsigned &h) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (forcedW && forcedH) {
        w = forcedW;
        h = forcedH;
    } else {
        w = profile_.model.res[esize & 15].width;
        h = profile_.model.res[esize & 15].height;
    }
    return w * h;
}

std::vector<FakeCall> FakeCamLib::calls() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return calls_;
}

std::vector<std::string> FakeCamLib::log(const std::set<std::string> &ops) const
{
    std::vector<std::string> out;
    // calls() locks and returns a copy, so this loop needs no lock; taking one here would
    // deadlock. An empty set selects all operations.
    for (const FakeCall &c : calls())
        if (ops.empty() || ops.count(c.op))
            out.push_back(c.text());
    return out;
}

void FakeCamLib::clearLog()
{
    std::lock_guard<std::mutex> lock(mutex);
    calls_.clear();
    // The list of pull targets is emptied along with the calls.
    targets.clear();
}

std::vector<PullTarget> FakeCamLib::pullTargets() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return targets;
}

const unsigned char *FakeCamLib::barColour(int i)
{
    static const unsigned char kBars[8][3] = {
        {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
    };
    return kBars[i & 7];
}

void FakeCamLib::pattern(unsigned char *dst, unsigned width, unsigned height, unsigned n)
{
    if (!width || !height)
        return;
    const size_t stride = ((size_t(width) * 3 + 3) / 4) * 4;
    // Below 8 pixels the division would give 0 and the bar index below would divide by it.
    const unsigned bar = width >= 8 ? width / 8 : 1;
    // Every row is the same: build the first, copy it down.
    unsigned char *first = dst;
    for (unsigned x = 0; x < width; ++x) {
        // Adding n moves the bars left by one pixel per frame. At width 640 a bar is 80 wide, so
        // pixel 79 is in bar 0 for frame 0 and in bar 1 for frame 1.
        const unsigned char *c = barColour(int(((x + n) / bar) % 8));
        first[3 * x] = c[0];
        first[3 * x + 1] = c[1];
        first[3 * x + 2] = c[2];
    }
    // Clears the padding so that reused buffers leave no old bytes and equal frames compare equal
    // byte for byte.
    std::memset(first + size_t(width) * 3, 0, stride - size_t(width) * 3);
    for (unsigned y = 1; y < height; ++y)
        std::memcpy(dst + y * stride, first, stride);
}

} // namespace calvex::test

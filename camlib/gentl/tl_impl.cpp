/*
 * Drives one GenTL camera by turning control calls into reads and writes of named features in the
 * camera's node map. The put_* helpers and get take a snapshot of that map and reach the device
 * over port_ through writer() and reader(). OpenCam has to succeed first, since it takes the
 * interface lock, opens the device and stores port_. StartCam then writes pixel format, binning
 * and region before it starts a TLEng, which CycleBuffer feeds; StopCamera drops that engine and
 * CloseCam closes the device. camera_ and engine_ are swapped atomically, so a running call keeps
 * its own reference while the member is cleared.
 */
#include "camlib/gentl/tl_impl.h"

#include <cstring>

#include "camlib/core/stream_geometry.h"
#include "camlib/core/trace_log.h"
#include "camlib/gentl/tl_engine.h"
#include "camlib/gentl/tl_registry.h"
#include "camlib/models/model_entry.h"
#include "camlib/usb/lib_util.h"

using namespace calvex;
using namespace calvex::gentl;

namespace
{

// Handed to the interface lock's take() in OpenCam; if the lock is not obtained, the open fails
// with kBusy.
constexpr uint32_t kAcquireWaitMs = 5000;
// This and kShort have the top bit set, so they are negative as HRESULT and every "hr < 0" test
// sees a failure.
constexpr HRESULT kBusy = static_cast<HRESULT>(0x800700AAu);
constexpr HRESULT kShort = static_cast<HRESULT>(0x800700EAu);
// Either flag lets SetConversionGain through; MODEL_FLAG_CGHDR alone then decides what modes above
// 1 select.
constexpr uint64_t kMaskCg = MODEL_FLAG_CG | MODEL_FLAG_CGHDR;

// Sign-extends for put_integral, which takes 64 bits: -1 becomes 0xFFFFFFFFFFFFFFFF, where a
// detour through uint32_t would give 0x00000000FFFFFFFF.
uint64_t s32(int32_t v)
{
    return static_cast<uint64_t>(static_cast<int64_t>(v));
}

// "PixelFormat" entry names by raw format and Bayer pattern (0 GB, 1 RG, 2 BG, 3 GR, 4 mono).
std::string pixelFormatName(uint8_t format, uint8_t bayer)
{
    // The HDR names carry no Bayer prefix, so they return before the prefix and depth are put
    // together.
    switch (format) {
    case HDR8HL:
        return "HDR8HL";
    case HDR10HL:
        return "HDR10HL";
    case HDR11HL:
        return "HDR11HL";
    case HDR12HL:
        return "HDR12HL";
    case HDR14HL:
        return "HDR14HL";
    default:
        break;
    }
    const char *depth = nullptr;
    switch (format) {
    case RAW8:
        depth = "8";
        break;
    case RAW10:
        depth = "10";
        break;
    case RAW12:
        depth = "12";
        break;
    case RAW14:
        depth = "14";
        break;
    case RAW16:
        depth = "16";
        break;
    case RAW12PACK:
        depth = "12Packed";
        break;
    default:
        // An empty name marks a format without an entry; StartCam turns it into E_NOTIMPL before
        // anything is written to the camera.
        return {};
    }
    static const char *const kPrefix[] = {"BayerGB", "BayerRG", "BayerBG", "BayerGR", "Mono"};
    // Patterns from 4 upwards all count as mono: RAW12 with pattern 1 gives "BayerRG12", with
    // pattern 7 "Mono12".
    return std::string(kPrefix[bayer < 4 ? bayer : 4]) + depth;
}

// Pairs the two IoCtrl type codes of one feature. A read code is odd and a write code even,
// because IoCtrl takes the direction from the lowest bit; 0 marks a direction the feature does not
// offer.
struct IoRow {
    uint8_t read;
    uint8_t write;
    const char *feature;
};

// Type 11 reads DebouncerTime and type 12 writes it; ResetCounter can only be written (24) and
// InputState only read (59). A new row must keep the odd and even split and use codes no other row
// has, as IoCtrl's search keeps the last match.
constexpr IoRow kIoRows[] = {
    {1, 0, "SupportedMode"},
    {3, 4, "GPIODir"},
    {5, 6, "IOFormat"},
    {7, 8, "OutputInverter"},
    {9, 10, "InputActivation"},
    {11, 12, "DebouncerTime"},
    {13, 14, "TriggerSource"},
    {15, 16, "TriggerDelay"},
    {17, 18, "BurstCounter"},
    {19, 20, "CounterSource"},
    {21, 22, "CounterValue"},
    {0, 24, "ResetCounter"},
    {25, 26, "PWMFreq"},
    {27, 28, "PWMDutyRatio"},
    {29, 30, "PWMSource"},
    {31, 32, "OutputMode"},
    {33, 34, "StrobeDelayMode"},
    {35, 36, "StrobeDelayTime"},
    {37, 38, "StrobeDuration"},
    {39, 40, "UserValue"},
    {41, 42, "UARTEnable"},
    {43, 44, "UARTBaudrate"},
    {45, 46, "UARTLineMode"},
    {47, 48, "ExpoActiveMode"},
    {49, 50, "ExpoStartLine"},
    {51, 52, "ExpoEndLine"},
    {53, 54, "ExpoEvtActiveMode"},
    {55, 56, "OutputCounterValue"},
    {0, 58, "OutputPause"},
    {59, 0, "InputState"},
    {61, 62, "UserPulseHigh"},
    {63, 64, "UserPulseLow"},
    {65, 66, "UserPulseNumber"},
    {67, 0, "ExternalTriggerNumber"},
    {69, 0, "DebouncerTriggerNumber"},
    {71, 0, "EffectiveTriggerNumber"},
};

// Types whose feature is one register per line.
bool lineIndexed(uint32_t type)
{
    // For types outside this list IoCtrl leaves the offset at 0, so the line number has no effect
    // on the address.
    return type == 9 || type == 10 || (type >= 17 && type <= 22) || type == 29 || type == 30 ||
           type == 47 || type == 48 || (type >= 51 && type <= 56);
}

} // namespace

// Members are initialised in the order the class declares them, so module has to be declared ahead
// of camera_: once camera has been moved from, camera->module can no longer be read.
TLImpl::TLImpl(std::shared_ptr<TLCam> camera, const WexocamModelV2 *model, CamCfg *cfg)
    : Cam(nullptr, model, cfg), PlBase(model, cfg), module(camera->module),
      camera_(std::move(camera))
{
    // A pointer rather than a copy, so code that reads *resIndex_ sees later changes of
    // ResolutionIndex.
    resIndex_ = &ResolutionIndex;
    Device = this;
}

// Drops the callbacks and references only. The body neither closes device_ nor gives back the
// interface lock, so CloseCam has to run before destruction.
TLImpl::~TLImpl()
{
    handBack_ = nullptr;
    getFront_ = nullptr;
    std::atomic_store(&engine_, std::shared_ptr<TLEng>());
    std::atomic_store(&camera_, std::shared_ptr<TLCam>());
}

// Null once CloseCam has cleared camera_. The returned pointer keeps the description alive, so
// nodes found in it stay valid as long as the caller holds it, even if the camera is closed
// meanwhile.
std::shared_ptr<const TLXml> TLImpl::GetNodeMap() const
{
    const std::shared_ptr<TLCam> cam = std::atomic_load(&camera_);
    return cam ? cam->xml : nullptr;
}

// Empty after CloseCam.
std::string TLImpl::cameraId() const
{
    const std::shared_ptr<TLCam> cam = std::atomic_load(&camera_);
    return cam ? cam->id : std::string();
}

// The function and the port are captured by value, so the result stays tied to the port that was
// open when it was made. Make a new one for each call instead of keeping it across CloseCam, which
// ends the port's life.
TLWriteFn TLImpl::writer() const
{
    const PGCWritePort fn = module->fn.GCWritePort;
    const PORT_HANDLE port = port_;
    return [fn, port](uint64_t address, const void *buffer, size_t *size) {
        return TLWritePort(fn, port, address, buffer, size);
    };
}

// The read counterpart of writer(), with the same limit on its life. size goes in as the room in
// buffer and is read afterwards by UARTRead as the number of bytes received.
TLReadFn TLImpl::reader() const
{
    const PGCReadPort fn = module->fn.GCReadPort;
    const PORT_HANDLE port = port_;
    return [fn, port](uint64_t address, void *buffer, size_t *size) {
        return TLReadPort(fn, port, address, buffer, size);
    };
}

// The result points into xml, so the caller must hold the shared pointer from GetNodeMap while
// using it. A null tag keeps a missing feature out of the log.
const TLNode *TLImpl::node(const TLXml *xml, const char *feature, const char *tag) const
{
    const TLNode *n = TLFindNode(xml, feature);
    if (!n && tag)
        logInfo("%s: notimpl, %s", tag, feature);
    return n;
}

// E_UNEXPECTED means there is no node map, as after CloseCam; a missing feature or entry is left
// to TLWriteEnum to report.
HRESULT TLImpl::put_enum(const char *feature, const char *entry)
{
    const auto xml = GetNodeMap();
    if (!xml)
        return E_UNEXPECTED;
    return TLWriteEnum(writer(), xml.get(), feature, entry);
}

HRESULT TLImpl::put_bool(const char *feature, bool on)
{
    const auto xml = GetNodeMap();
    if (!xml)
        return E_UNEXPECTED;
    return TLWriteBool(writer(), xml.get(), feature, on);
}

HRESULT TLImpl::put_command(const char *feature)
{
    const auto xml = GetNodeMap();
    if (!xml)
        return E_UNEXPECTED;
    return TLWriteCommand(writer(), xml.get(), feature);
}

// Looks the node up itself so that a feature the camera does not describe gives E_NOTIMPL,
// distinct from E_UNEXPECTED for no node map. offset selects one element of a repeated feature,
// such as a region or a sequencer step; 0 is the first.
HRESULT TLImpl::put_integral(const char *feature, uint64_t value, uint64_t offset)
{
    const auto xml = GetNodeMap();
    if (!xml)
        return E_UNEXPECTED;
    const TLNode *n = node(xml.get(), feature, "TLWriteIntegral");
    if (!n)
        return E_NOTIMPL;
    return WriteIntegral(writer(), *n, value, offset);
}

// length is in bytes, not elements: callers pass sizeof of their array, for example 12 for three
// 32-bit values.
HRESULT TLImpl::put_array(const char *feature, const void *values, uint32_t length)
{
    const auto xml = GetNodeMap();
    if (!xml)
        return E_UNEXPECTED;
    if (!node(xml.get(), feature, "TLWriteData"))
        return E_NOTIMPL;
    return TLWriteData(writer(), xml.get(), feature, values, length);
}

// Both early returns leave *out untouched, so callers set it to a default before the call.
HRESULT TLImpl::get(const char *feature, uint32_t *out, uint64_t offset)
{
    const auto xml = GetNodeMap();
    if (!xml)
        return E_UNEXPECTED;
    if (!node(xml.get(), feature, "TLReadIntegral"))
        return E_NOTIMPL;
    return TLReadIntegral(reader(), xml.get(), feature, out, offset);
}

// Builds the capability bits from what the camera describes: each feature present in the node map
// adds its bit, so nothing is read from the device. The map is searched anew on each call.
uint32_t TLImpl::InitFeatureFlags()
{
    // This bit comes from the model flags and not from the node map, so it is set even without
    // one; ResetDefect tests it.
    uint32_t flags = (modelFlags() & MODEL_FLAG_BREMTO) ? 0x00010000u : 0;
    const auto xml = GetNodeMap();
    if (!xml)
        return flags;
    const struct {
        const char *feature;
        uint32_t bit;
    } rows[] = {
        {"GlobalReset", 0x00000400},
        {"DenoiseLevel", 0x00000020},
        {"Sharpen", 0x00000008},
        {"AntiShutter", 0x00000100},
        {"ResetSeqTimestamp", 0x00800000},
        {"LowPower", 0x00001000},
        {"CDS", 0x00100000},
        {"ReadoutMode", 0x00002000},
        {"TailLight", 0x00000010},
        {"MechanicalShutter", 0x02000000},
        {"Uptime", 0x04000000},
        {"BitRange", 0x08000000},
        {"SoftwareTriggerAlwaysEnable", 0x00000002},
        {"SequencerMode", 0x10000000},
        {"UARTEnable", 0x20000000},
        {"ExpoActiveMode", 0x00040000},
    };
    for (const auto &r : rows) {
        if (TLHasNode(xml.get(), r.feature))
            flags |= r.bit;
    }
    return flags;
}

// Takes the interface lock, opens the device for exclusive access and fetches its port, in that
// order. A failure after the lock was taken leaves the lock, and possibly device_, held; CloseCam
// releases both.
int32_t TLImpl::OpenCam(FrontBufferGetFn getFront, FrontBufferPutFn handBack)
{
    const std::shared_ptr<TLCam> cam = std::atomic_load(&camera_);
    if (!cam)
        return E_UNEXPECTED;
    TLInterface &itf = *cam->interface;
    // acquired_ outlives a failed open, so a second attempt goes straight to IFOpenDevice instead
    // of waiting for a lock this object already holds.
    if (!acquired_) {
        if (!itf.lock.take(kAcquireWaitMs)) {
            logInfo("%s: busy, id = %s", "acquire", cam->id.c_str());
            return kBusy;
        }
        acquired_ = true;
    }
    logInfo("%s: ok, id = %s", "acquire", cam->id.c_str());
    // The device's own id is the part after the separator: "abc^dev1" opens "dev1". The search
    // starts at index 1, so a caret in first place is not a separator; without another one the id
    // is used whole.
    const size_t caret = cam->id.find('^', 1);
    const std::string devId = caret == std::string::npos ? cam->id : cam->id.substr(caret + 1);
    DEV_HANDLE dev = nullptr;
    int32_t r = module->fn.IFOpenDevice(itf.handle, devId.c_str(), DEVICE_ACCESS_EXCLUSIVE, &dev);
    if (r < 0 || !dev) {
        logInfo("%s: IFOpenDevice, err = %d, id = %s", "OpenCam", r, cam->id.c_str());
        // GenTL errors are negative and get translated; a success code that comes with a null
        // handle has no error to translate and becomes E_FAIL.
        return r < 0 ? TLErrorToHresult(r) : E_FAIL;
    }
    // Stored before the port is requested, so that CloseCam can still close the device if
    // DevGetPort fails.
    device_ = dev;
    PORT_HANDLE port = nullptr;
    if ((r = module->fn.DevGetPort(dev, &port)) < 0) {
        logInfo("%s: DevGetPort, err = %d, id = %s", "OpenCam", r, cam->id.c_str());
        return TLErrorToHresult(r);
    }
    port_ = port;
    // The callbacks are taken over only once device and port are both in place.
    getFront_ = std::move(getFront);
    handBack_ = std::move(handBack);
    return 0;
}

// Closes the device, gives back the interface lock and may remove the camera from the module's
// list. The exchange hands camera_ to a single caller, so a repeated call finds null and only
// clears the callbacks.
void TLImpl::CloseCam()
{
    const std::shared_ptr<TLCam> cam = std::atomic_exchange(&camera_, std::shared_ptr<TLCam>());
    if (cam) {
        if (device_) {
            // The port belongs to the device and is invalid after DevClose, so it is forgotten
            // first.
            port_ = nullptr;
            module->fn.DevClose(device_);
            device_ = nullptr;
        }
        logInfo("%s: id = %s", "release", cam->id.c_str());
        // Held across both the lookup and the erase, so the iterator stays valid between them
        // among users of the same lock.
        std::lock_guard<std::mutex> lock(module->lock);
        const auto it = module->cameras.find(cam->id);
        if (it != module->cameras.end()) {
            // Only the lock this object's acquire took is given back.
            if (acquired_) {
                cam->interface->lock.give();
                acquired_ = false;
            }
            // An entry whose pass number lags behind the module's is removed now, for example 3
            // against 4; one with the current number stays listed. The local cam keeps the object
            // alive past the erase.
            if (cam->pass.load() < module->pass.load()) {
                logInfo("%s: erase, id = %s", "release", cam->id.c_str());
                module->cameras.erase(it);
            }
        } else if (acquired_) {
            cam->interface->lock.give();
            acquired_ = false;
        }
    }
    getFront_ = nullptr;
    handBack_ = nullptr;
}

bool TLImpl::OnTransportThread()
{
    return TLEng::OnLoopOf(this);
}

// Returns 1 when streaming started, 0 when count is 0 and the call acted as a stop, and a negative
// HRESULT on failure. Settings are written first and the engine started last, so a refused setting
// means no engine is created; settings written before the refusal stay in the camera.
int32_t TLImpl::StartCam(FrontBuffer **buffers, uint32_t count)
{
    if (count == 0) {
        StopCamera();
        return 0;
    }
    // With an engine in place nothing is written again: the call only reports its status. A
    // changed format, binning or region takes effect after StopCamera and a new StartCam.
    if (const auto eng = std::atomic_load(&engine_)) {
        logInfo("%s: hr = 0x%08x", "bEng", static_cast<unsigned>(eng->status));
        return eng->status < 0 ? eng->status : 1;
    }
    const auto xml = GetNodeMap();
    const std::shared_ptr<TLCam> cam = std::atomic_load(&camera_);
    if (!xml || !cam)
        return E_UNEXPECTED;
    const std::string format = pixelFormatName(PixelFormat, EntryOf(model_)->bayer);
    if (format.empty())
        return E_NOTIMPL;
    HRESULT hr = put_enum("PixelFormat", format.c_str());
    if (hr < 0)
        return hr;
    if (const TLNode *bin = TLFindNode(xml.get(), "Binning")) {
        // An index past the camera's own list leaves its binning setting as it is.
        if (hwBinIndex_ < bin->entryNames.size()) {
            if ((hr = put_enum("Binning", bin->entryNames[hwBinIndex_].c_str())) < 0)
                return hr;
        }
        // The result is dropped on purpose of order: a refused BinningMode does not stop the
        // start, unlike a refused Binning.
        if (TLHasNode(xml.get(), "BinningMode"))
            put_enum("BinningMode", binMode_ ? "Add" : "Average");
    }
    // Several regions are used only when both lists have entries; with either one empty the single
    // rectangle in roi_ applies.
    if (coreList1_.empty() || coreList2_.empty()) {
        // model_->res is read only at indexes 0 to 15; a larger index falls back to entry 0.
        const WexocamResolution &res = model_->res[*resIndex_ < 16 ? *resIndex_ : 0];
        // A binning factor of 0 counts as 1. Clearing the lowest bit below keeps both sizes even:
        // width 4147 with factor 2 gives 2073, then 2072.
        uint32_t fullW = res.width / (hwBinX_ ? hwBinX_ : 1);
        uint32_t fullH = res.height / (hwBinY_ ? hwBinY_ : 1);
        fullW -= fullW & 1;
        fullH -= fullH & 1;
        const Rect &r = roi_;
        const bool zero = r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
        const uint32_t w = static_cast<uint32_t>(r.right - r.left);
        const uint32_t h = static_cast<uint32_t>(r.bottom - r.top);
        // The rectangle counts only if it is smaller than the full frame in at least one
        // direction; otherwise offsets 0 and the full size are written. With a 1920x1080 frame,
        // the rectangle 100,50,740,530 gives offsets 100 and 50 and size 640x480.
        const bool inForce = !zero && (w < fullW || h < fullH);
        const int32_t values[4] = {inForce ? r.left : 0, inForce ? r.top : 0,
                                   static_cast<int32_t>(inForce ? w : fullW),
                                   static_cast<int32_t>(inForce ? h : fullH)};
        const char *names[4] = {"OffsetX", "OffsetY", "Width", "Height"};
        for (int i = 0; i < 4; ++i) {
            if ((hr = put_integral(names[i], s32(values[i]))) < 0)
                return hr;
        }
        // Comes after the four values, so the command acts on the new rectangle; cameras without
        // the feature skip it.
        if (TLHasNode(xml.get(), "ROIEnable") && (hr = put_command("ROIEnable")) < 0)
            return hr;
    } else {
        // The regions form a grid: coreList1_ supplies columns, of which only left and right are
        // used, and coreList2_ rows, of which only top and bottom are used. Both counts go first,
        // then the elements 64 apart, so index 2 lands at offset 128.
        if ((hr = put_integral("HorizontalMultiROINumber", coreList1_.size())) < 0 ||
            (hr = put_integral("VerticalMultiROINumber", coreList2_.size())) < 0)
            return hr;
        for (size_t i = 0; i < coreList1_.size(); ++i) {
            const Rect &r = coreList1_[i];
            if ((hr = put_integral("HorizontalMultiROIOffset", s32(r.left), i * 64)) < 0 ||
                (hr = put_integral("HorizontalMultiROIWidth", s32(r.right - r.left), i * 64)) < 0)
                return hr;
        }
        for (size_t j = 0; j < coreList2_.size(); ++j) {
            const Rect &r = coreList2_[j];
            if ((hr = put_integral("VerticalMultiROIOffset", s32(r.top), j * 64)) < 0 ||
                (hr = put_integral("VerticalMultiROIHeight", s32(r.bottom - r.top), j * 64)) < 0)
                return hr;
        }
    }
    auto eng = std::make_shared<TLEng>(*this, cam);
    eng->start(device_, buffers, count);
    // Stored even if start() failed, so later StartCam calls return that same error until
    // StopCamera removes the engine.
    std::atomic_store(&engine_, eng);
    logInfo("%s: hr = 0x%08x", "bEng", static_cast<unsigned>(eng->status));
    return eng->status < 0 ? eng->status : 1;
}

// The local reference keeps the engine alive through queue() even if StopCamera clears engine_ at
// the same time.
int32_t TLImpl::CycleBuffer(FrontBuffer **buffers, uint32_t count)
{
    const auto eng = std::atomic_load(&engine_);
    if (!eng)
        return E_UNEXPECTED;
    return eng->queue(buffers, count);
}

// Only takes the engine out of engine_. It is destroyed when the last reference goes, which is
// either here or at the end of a CycleBuffer or StartCam call still using it.
void TLImpl::StopCamera()
{
    const auto eng = std::atomic_exchange(&engine_, std::shared_ptr<TLEng>());
    if (eng)
        logInfo("%s: %p", "StopCamera", static_cast<void *>(eng.get()));
    else
        logInfo("%s: sfalse", "StopCamera");
}

int32_t TLImpl::ResetDevice()
{
    return put_command("DeviceReset");
}
int32_t TLImpl::IspEn(uint8_t on)
{
    return put_bool("ISP", on != 0);
}
int32_t TLImpl::SetExpoTime(uint32_t timeUs)
{
    return put_integral("ExposureTime", timeUs);
}
int32_t TLImpl::SetExpoGain(uint16_t gain)
{
    return put_integral("Gain", gain);
}
// Leaves the vector untouched and reports 0.
uint32_t TLImpl::ReadDefect(std::vector<uint8_t> &)
{
    return 0;
}

// Ignores its argument and writes triggerMode_ and triggerMix_, so both must be up to date before
// the call. Only the TriggerMode result is returned; a camera without the second feature still
// succeeds.
int32_t TLImpl::SetTriggerMode(uint8_t)
{
    const HRESULT hr = put_bool("TriggerMode", triggerMode_ != 0);
    put_bool("SoftwareTriggerAlwaysEnable", triggerMix_ != 0);
    return hr;
}

int32_t TLImpl::TriggerSoft(uint16_t count)
{
    const HRESULT hr = put_integral("BurstCounter", count);
    if (hr < 0)
        return hr;
    return put_command("SoftwareTrigger");
}

// Widens the rectangle outwards to the camera's offset steps, then up to its smallest size.
// Without a node map it comes back unchanged.
Rect TLImpl::AlignRoi(const Rect &rect)
{
    const auto xml = GetNodeMap();
    Rect r = rect;
    if (!xml)
        return r;
    auto ul = [](int32_t v) { return static_cast<uint32_t>(v); };
    if (const TLNode *n = TLFindNode(xml.get(), "OffsetY"); n && n->inc) {
        // The near edge rounds down and the far edge up, so the requested area stays covered: with
        // a step of 8, 13 to 21 becomes 8 to 24. A step of 0 is skipped, as it would divide by
        // zero.
        r.top = static_cast<int32_t>(ul(r.top) / n->inc * n->inc);
        r.bottom = static_cast<int32_t>((ul(r.bottom) + n->inc - 1) / n->inc * n->inc);
    }
    if (const TLNode *n = TLFindNode(xml.get(), "OffsetX"); n && n->inc) {
        r.left = static_cast<int32_t>(ul(r.left) / n->inc * n->inc);
        r.right = static_cast<int32_t>((ul(r.right) + n->inc - 1) / n->inc * n->inc);
    }
    const WexocamResolution &res = model_->res[*resIndex_ < 16 ? *resIndex_ : 0];
    // All zeros stands for the full frame and yields the unbinned size of the current resolution.
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0)
        return Rect{0, 0, static_cast<int32_t>(res.width), static_cast<int32_t>(res.height)};
    // A rectangle counts in pixels of the binned frame; a too small one grows towards the side
    // of that frame with more room.
    uint32_t frameW = 0, frameH = 0;
    streamFrameSize(model_, *resIndex_, hwBinX_, hwBinY_, frameW, frameH);
    // With a minimum of 64 and a frame 1920 wide, 100 to 120 has more room on the right and
    // becomes 100 to 164; 1880 to 1900 has more on the left and becomes 1836 to 1900.
    if (const TLNode *n = TLFindNode(xml.get(), "Width");
        n && n->min && ul(r.right - r.left) < n->min) {
        if (r.left < static_cast<int32_t>(frameW) - r.right)
            r.right = r.left + static_cast<int32_t>(n->min);
        else
            r.left = r.right - static_cast<int32_t>(n->min);
    }
    if (const TLNode *n = TLFindNode(xml.get(), "Height");
        n && n->min && ul(r.bottom - r.top) < n->min) {
        if (r.top < static_cast<int32_t>(frameH) - r.bottom)
            r.bottom = r.top + static_cast<int32_t>(n->min);
        else
            r.top = r.bottom - static_cast<int32_t>(n->min);
    }
    return r;
}

// Sends nothing to the camera and only raises the event; StartCam writes the region from roi_.
int32_t TLImpl::bWriteRoi(const Rect &)
{
    logInfo("%s: evt = 0x%x", "EvtCallback", kEventRoiChanged);
    eventFn_(kEventRoiChanged, 0, 0);
    return 0;
}

// No rectangles counts as success and leaves merged untouched.
int32_t TLImpl::SetMultiRoi(Rect *merged, const Rect *list, uint32_t count)
{
    if (count == 0)
        return 0;
    return MergeRoiN(merged, list, count, 1, 1, 1, 1);
}

// The values are widened because the feature is written as three 32-bit words, 12 bytes.
int32_t TLImpl::SetLed(uint16_t led, uint16_t state, uint16_t periodMs)
{
    const uint32_t v[3] = {led, state, periodMs};
    return put_array("Led", v, sizeof v);
}

int32_t TLImpl::SetHeat(uint16_t level)
{
    return put_integral("Heat", level);
}
int32_t TLImpl::SetTecEnable(int32_t on)
{
    return put_bool("TECEnable", on != 0);
}
int32_t TLImpl::SetTecTarget(int32_t target)
{
    return put_integral("TECTarget", s32(target));
}
int32_t TLImpl::SetFanSpeed(uint16_t speed)
{
    return put_integral("Fan", speed);
}

int32_t TLImpl::SetConversionGain(uint8_t mode)
{
    const uint64_t flags = modelFlags();
    if (!(flags & kMaskCg))
        return E_NOTIMPL;
    // Modes 0 and 1 mean the same on all models that pass the flag test; any higher mode gives
    // "HDR" with MODEL_FLAG_CGHDR and "MCG" without it.
    const char *entry = mode == 0                    ? "LCG"
                        : mode == 1                  ? "HCG"
                        : (flags & MODEL_FLAG_CGHDR) ? "HDR"
                                                     : "MCG";
    return put_enum("ConversionGain", entry);
}

int32_t TLImpl::SetBlackLevel(uint16_t level)
{
    return put_integral("BlackLevel", level);
}

int32_t TLImpl::GetSensorTemperature(int16_t *tenthsC)
{
    // The preset lies below the limit tested further down, so a read that reports success without
    // storing a value still ends in E_FAIL.
    uint32_t raw = static_cast<uint32_t>(-2732);
    const HRESULT hr = get("SensorTemperature", &raw);
    if (hr < 0)
        return hr;
    const int32_t v = static_cast<int32_t>(raw);
    // In tenths of a degree this is about absolute zero, so such a reading cannot be a
    // temperature; 253 stands for 25.3 degrees.
    if (v <= -2730)
        return E_FAIL;
    if (tenthsC)
        *tenthsC = static_cast<int16_t>(v);
    return 0;
}

// Only the low byte decides: 0x100 counts as off.
int32_t TLImpl::SetLowNoise()
{
    return put_bool("LowNoise", (PlbGetLowNoise() & 0xFF) != 0);
}

int32_t TLImpl::IspSetWB(const int32_t gains[3])
{
    if (privateFlags() & PRIVFLAG_LOG_TRANSFER)
        logInfo("%s: %d, %d, %d", "IspSetWB", gains[0], gains[1], gains[2]);
    else
        logInfo("%s", "IspSetWB");
    // Three 32-bit gains, hence 12 bytes; sizeof would give the size of a pointer here, as gains
    // is a parameter.
    return put_array("WhiteBalance", gains, 12);
}

int32_t TLImpl::IspSetBB(const uint16_t offsets[3])
{
    logInfo("%s: %hu, %hu, %hu", "IspSetBB", offsets[0], offsets[1], offsets[2]);
    const uint32_t v[3] = {offsets[0], offsets[1], offsets[2]};
    return put_array("BlackBalance", v, sizeof v);
}

int32_t TLImpl::IspSetMatrix(const double coefficients[9])
{
    int16_t v[9];
    for (int i = 0; i < 9; ++i)
        v[i] = static_cast<int16_t>(coefficients[i] * 1023);
    logInfo("%s", "IspSetMatrix");
    return put_array("Matrix", v, sizeof v);
}

// Both the arguments and the words sent run x, width, y, height, not x, y, width, height; the AE
// and ABB rectangles follow the same order.
int32_t TLImpl::IspSetAWBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height)
{
    logError("%s = %hu, %hu, %hu, %hu", "IspSetAWBRect", x, width, y, height);
    const uint32_t v[4] = {x, width, y, height};
    return put_array("AwbRect", v, sizeof v);
}

int32_t TLImpl::IspSetAERect(uint16_t x, uint16_t width, uint16_t y, uint16_t height)
{
    logInfo("%s: %hu, %hu, %hu, %hu", "IspSetAERect", x, width, y, height);
    const uint32_t v[4] = {x, width, y, height};
    return put_array("AeRect", v, sizeof v);
}

int32_t TLImpl::IspSetABBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height)
{
    logInfo("%s: %hu, %hu, %hu, %hu", "IspSetABBRect", x, width, y, height);
    const uint32_t v[4] = {x, width, y, height};
    return put_array("AbbRect", v, sizeof v);
}

// table must hold 2 to the power bitDepth entries. Up to 8 bits each entry is sent as one byte,
// above that as two: depth 8 sends 256 bytes, depth 12 sends 4096 entries in 8192 bytes.
int32_t TLImpl::IspSetGamma(const uint16_t *table, uint8_t bitDepth)
{
    // The guard keeps the shift within 32 bits; depths from 31 up give an empty table.
    const uint32_t n = bitDepth < 31 ? 1u << bitDepth : 0;
    logInfo("%s: bitdepth = %u, n = %u", "IspSetGamma", bitDepth, n);
    if (bitDepth <= 8) {
        std::vector<uint8_t> bytes(n);
        for (uint32_t i = 0; i < n; ++i)
            bytes[i] = static_cast<uint8_t>(table[i]);
        return put_array("Gamma", bytes.data(), n);
    }
    return put_array("Gamma", table, n * 2);
}

int32_t TLImpl::Pause(int32_t pause)
{
    return put_integral("Pause", s32(pause));
}
int32_t TLImpl::DdrFlush()
{
    return put_command("Flush");
}
int32_t TLImpl::SetRealTime(int32_t value)
{
    return put_bool("Realtime", (value & 0xFF) != 0);
}

// 0 means the rate could not be read; GetMinFrameRate does the same.
uint32_t TLImpl::GetMaxFrameRate()
{
    uint32_t v = 0;
    return get("MaxFrameRate", &v) == 0 ? v : 0;
}

uint32_t TLImpl::GetMinFrameRate()
{
    uint32_t v = 0;
    return get("MinFrameRate", &v) == 0 ? v : 0;
}

int32_t TLImpl::SetFrameRate(uint32_t rate)
{
    return put_integral("AcquisitionFrameRate", rate);
}

// Multiplies before dividing, so small values are not lost early: with a sharpenScale of 100, 250
// is written as 50. Remainders are cut off.
int32_t TLImpl::SetSharpen(uint16_t value)
{
    return put_integral("Sharpen", uint32_t{value} * EntryOf(model_)->sharpenScale / 500);
}

// Level 0 only switches the filter off and leaves the stored level alone. Otherwise the scaled
// level goes first, so the filter is not switched on with an old one; with a denoiseScale of 50,
// level 30 is written as 15.
int32_t TLImpl::SetDenoise(uint8_t level)
{
    if (level == 0)
        return put_bool("DenoiseEnable", false);
    const HRESULT hr =
        put_integral("DenoiseLevel", uint32_t{level} * EntryOf(model_)->denoiseScale / 100);
    if (hr < 0)
        return hr;
    return put_bool("DenoiseEnable", true);
}

int32_t TLImpl::SetHwPercent(uint8_t percent)
{
    return put_integral("HwPercent", percent);
}
int32_t TLImpl::SetAntiShutter(uint8_t on)
{
    return put_bool("AntiShutter", on != 0);
}

int32_t TLImpl::SetExpoPostDelay(uint32_t value)
{
    return (InitFeatureFlags() & 0x200) ? put_integral("ExposurePostDelay", value) : E_NOTIMPL;
}
int32_t TLImpl::SetExpoPreDelay(uint32_t value)
{
    return (InitFeatureFlags() & 0x200) ? put_integral("ExposurePreDelay", value) : E_NOTIMPL;
}
int32_t TLImpl::SetLinePostDelay(uint32_t value)
{
    return (InitFeatureFlags() & 0x200) ? put_integral("LinePostDelay", value) : E_NOTIMPL;
}
int32_t TLImpl::SetLinePreDelay(uint32_t value)
{
    return (InitFeatureFlags() & 0x200) ? put_integral("LinePreDelay", value) : E_NOTIMPL;
}

// The 32 bits are stored straight into the signed result, so a negative reading keeps its sign.
// GetChamberHT and GetEnvHT work the same way.
int32_t TLImpl::GetPower(int32_t *power)
{
    if (!power)
        return E_POINTER;
    return get("Power", reinterpret_cast<uint32_t *>(power));
}

int32_t TLImpl::SetGlobalReset(int32_t on)
{
    return put_bool("GlobalReset", on != 0);
}

// Any non-zero value is reported as 1. mode may be null to test only whether the feature can be
// read.
int32_t TLImpl::GetSequencerMode(uint8_t *mode)
{
    uint32_t v = 0;
    const HRESULT hr = get("SequencerMode", &v);
    if (hr < 0)
        return hr;
    if (mode)
        *mode = v != 0 ? 1 : 0;
    return 0;
}

int32_t TLImpl::SetSequencerMode(uint8_t mode)
{
    return put_integral("SequencerMode", mode);
}
int32_t TLImpl::bSetSequencerNumber(uint32_t count)
{
    return put_integral("SequencerNumber", count);
}
// Steps lie 64 apart, so index 3 is at offset 192. The index is widened before the multiplication
// so that a large one does not wrap at 32 bits; the gain is addressed the same way.
int32_t TLImpl::bSetSequencerExpotime(uint32_t index, uint32_t timeUs)
{
    return put_integral("SequencerExposureTime", timeUs, uint64_t{index} * 64);
}
int32_t TLImpl::bSetSequencerExpogain(uint32_t index, uint32_t gain)
{
    return put_integral("SequencerGain", gain, uint64_t{index} * 64);
}

// The event number is not used. S_FALSE for a zero value is not negative, so callers must compare
// with S_OK rather than test for failure.
int32_t TLImpl::GetHwEvent(uint16_t)
{
    uint32_t v = 0;
    const HRESULT hr = get("HwEvent", &v);
    if (hr < 0)
        return hr;
    return v != 0 ? S_OK : S_FALSE;
}

int32_t TLImpl::SetHwEvent(uint16_t event, uint8_t state)
{
    if (!(modelFlags() & MODEL_FLAG_EVENT_HARDWARE))
        return E_NOTIMPL;
    const uint32_t v[2] = {event, state};
    return put_array("HwEvent", v, sizeof v);
}

int32_t TLImpl::SetTestPattern(int32_t pattern)
{
    return put_integral("TestPattern", s32(pattern));
}

int32_t TLImpl::GetChamberHT(int32_t *value)
{
    if (!value)
        return E_POINTER;
    return get("ChamberHT", reinterpret_cast<uint32_t *>(value));
}

int32_t TLImpl::GetEnvHT(int32_t *value)
{
    if (!value)
        return E_POINTER;
    return get("EnvHT", reinterpret_cast<uint32_t *>(value));
}

// A failed read and a negative reading both come out as 0, so the caller cannot tell them from a
// real zero.
int32_t TLImpl::GetTecVoltage()
{
    uint32_t v = 0;
    if (get("TecVoltage", &v) != 0)
        return 0;
    return static_cast<int32_t>(v) < 0 ? 0 : static_cast<int32_t>(v);
}

int32_t TLImpl::bSetTecVoltageMax(uint32_t volts)
{
    return put_integral("TecVoltage", volts);
}
int32_t TLImpl::SetLightSource(uint16_t level)
{
    return put_integral("LightSource", level);
}
int32_t TLImpl::UARTWrite(const uint8_t *data, uint16_t length)
{
    return put_array("UART", data, length);
}

// Returns the number of bytes received, which may be less than length, or a negative HRESULT. It
// calls reader() directly because get() delivers one integer and no byte count.
int32_t TLImpl::UARTRead(uint8_t *data, uint16_t length)
{
    const auto xml = GetNodeMap();
    if (!xml)
        return E_UNEXPECTED;
    const TLNode *n = node(xml.get(), "UART", "TLReadData");
    if (!n)
        return E_NOTIMPL;
    size_t size = length;
    const HRESULT hr = reader()(n->address, data, &size);
    if (hr < 0) {
        logInfo("%s: %s, hr = 0x%08x", "TLReadData", "UART", static_cast<unsigned>(hr));
        return hr;
    }
    // The cap keeps the result within the caller's buffer size even if the port reports more.
    return static_cast<int32_t>(size < length ? size : length);
}

// If K is refused, B is not written.
int32_t TLImpl::SetHdrKb(uint16_t k, uint16_t b)
{
    const HRESULT hr = put_integral("HdrK", k);
    if (hr < 0)
        return hr;
    return put_integral("HdrB", b);
}

int32_t TLImpl::SetHdrThreshold(uint16_t threshold)
{
    return put_integral("HdrThreshold", threshold);
}
int32_t TLImpl::SetOverClock(uint8_t value)
{
    return put_integral("OverClock", value);
}
int32_t TLImpl::SetBitRange(uint8_t value)
{
    return put_integral("BitRange", value);
}

// The limit comes from the camera's description, cut to 8 bits, and is 0 when the feature is
// absent.
uint8_t TLImpl::GetOverClockMax()
{
    const auto xml = GetNodeMap();
    const TLNode *n = TLFindNode(xml.get(), "OverClock");
    return n ? static_cast<uint8_t>(n->max) : 0;
}

int32_t TLImpl::ResetDefect()
{
    return (InitFeatureFlags() & 0x00010000) ? put_command("ResetDefect") : E_NOTIMPL;
}

int32_t TLImpl::SetLowPower(uint8_t on)
{
    return put_bool("LowPower", on != 0);
}
int32_t TLImpl::SetDefectHW(uint8_t on)
{
    return put_bool("HwDefect", on != 0);
}
// Only the low byte is looked at, so 0x100 selects "IWR" just as 0 does.
int32_t TLImpl::SetReadoutMode(uint32_t mode)
{
    return put_enum("ReadoutMode", (mode & 0xFF) == 0 ? "IWR" : "ITR");
}
int32_t TLImpl::SetTailLight(int32_t on)
{
    return put_bool("TailLight", on != 0);
}

// Serves three texts already held in the node map, so the device is not accessed. A null or
// unknown key gives E_NOTIMPL; a missing or too small buffer gives kShort with nothing written.
// The text "1.2.3" needs a length of 6.
int32_t TLImpl::ReadProp(const char *key, char *out, uint32_t length)
{
    if (!key)
        return E_NOTIMPL;
    // Succeeds without touching out, so the caller must not expect text there.
    if (std::strcmp(key, "revision") == 0)
        return 0;
    const bool date = std::strcmp(key, "productiondate") == 0;
    const bool hw = std::strcmp(key, "hwversion") == 0;
    const bool fpga = std::strcmp(key, "fpgaversion") == 0;
    if (!date && !hw && !fpga)
        return E_NOTIMPL;
    const auto xml = GetNodeMap();
    if (!xml)
        return E_UNEXPECTED;
    const std::string &text = date ? xml->ProductionDate
                              : hw ? xml->HardwareVersion
                                   : xml->FPGAVersion;
    // Only into a buffer that holds the text and its terminating zero.
    if (!out || length < text.size() + 1)
        return kShort;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

int32_t TLImpl::SetCDS(uint8_t on)
{
    return put_bool("CDS", on != 0);
}
int32_t TLImpl::SetMechanicalShutter(uint8_t on)
{
    return put_bool("MechanicalShutter", on != 0);
}

int32_t TLImpl::GetUptime(uint32_t *seconds)
{
    if (!seconds)
        return E_POINTER;
    return get("Uptime", seconds);
}

// Writes the requested time to the feature and reads the same feature back for the camera's
// answer. If the feature is missing or either step fails, the requested time is returned, so the
// caller gets a usable value but no error.
uint32_t TLImpl::GetActualExpoTime(uint32_t timeUs)
{
    const auto xml = GetNodeMap();
    if (!TLHasNode(xml.get(), "ActualExposureTime"))
        return timeUs;
    if (put_integral("ActualExposureTime", timeUs) != 0)
        return timeUs;
    uint32_t v = 0;
    return get("ActualExposureTime", &v) == 0 ? v : timeUs;
}

// A camera with a single entry or none offers no choice and is reported as an empty list. The
// names keep the order of entryNames, which StartCam indexes with hwBinIndex_.
void TLImpl::GetBinningList(BinningList &list)
{
    list.count = 0;
    const auto xml = GetNodeMap();
    const TLNode *n = TLFindNode(xml.get(), "Binning");
    if (!n || n->entryNames.size() <= 1)
        return;
    // The record holds 64 names: the first 64 entries.
    const size_t count = n->entryNames.size() < 64 ? n->entryNames.size() : 64;
    for (size_t i = 0; i < count; ++i)
        list.names[i] = n->entryNames[i].c_str();
    list.count = static_cast<uint16_t>(count);
}

// An odd type reads into out and an even one writes value. The type is checked before the node
// map, so an unknown one gives E_INVALIDARG even on a closed camera; a known type the camera does
// not describe gives E_NOTIMPL.
int32_t TLImpl::IoCtrl(uint32_t line, uint32_t type, int32_t value, int32_t *out)
{
    const bool read = (type & 1) != 0;
    const IoRow *row = nullptr;
    for (const IoRow &r : kIoRows) {
        // Type 0 is shut out because 0 in a row means "no such direction" and would otherwise
        // match the read-only rows.
        if ((read ? r.read : r.write) == type && type != 0)
            row = &r;
    }
    if (!row)
        return E_INVALIDARG;
    const auto xml = GetNodeMap();
    if (!xml)
        return E_UNEXPECTED;
    const char *feature = row->feature;
    uint64_t offset = lineIndexed(type) ? uint64_t{line} * (read ? 64 : 16) : 0;
    if ((type == 15 || type == 16) && line == 4) {
        feature = "SoftwareTriggerDelay";
        offset = 0;
    }
    if (!TLHasNode(xml.get(), feature))
        return E_NOTIMPL;
    if (read) {
        if (!out)
            return E_POINTER;
        return get(feature, reinterpret_cast<uint32_t *>(out), offset);
    }
    return put_integral(feature, s32(value), offset);
}

// Type 14 writes TriggerSource. It is not indexed by line, so the 0 has no effect, and a write
// does not use out, so null is fine.
int32_t TLImpl::IoCtrlType14(uint8_t source)
{
    return IoCtrl(0, 14, source, nullptr);
}

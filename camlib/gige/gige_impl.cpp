/*
 * Connects the camera core to one GigE camera: core calls become numbered requests to the device,
 * and the device's descriptor answers questions about limits, formats and features. The free Gige
 * functions at the top carry the requests, and codes from 0x40000000 up go to the running stream
 * engine instead. A GImpl shares the camera record with the transport side; OpenCam claims its
 * session and installs the frame and event hooks, startStream creates the engine, and CloseCam
 * undoes this in reverse and drops the record. After that the descriptor pointer is null, so
 * descriptor queries give empty or zero answers and requests fail with E_UNEXPECTED. NewGigeCamera
 * builds the complete object for a camera that has already been found.
 */
#include "camlib/gige/gige_impl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "camlib/core/cam_cfg.h"
#include "camlib/core/first_open.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "camlib/gige/gige_device.h"
#include "camlib/gige/gige_interface.h"
#include "camlib/gige/gige_stream.h"
#include "camlib/usb/lib_util.h"

using calvex::logError;
using calvex::logInfo;
using namespace calvex::gige;

namespace
{

// These codes control the local stream engine. GigePut4 catches them before a command is built, so
// they are not sent to the camera as requests.
constexpr uint32_t kEngineWait = 0x40000001;
constexpr uint32_t kEngineFlush = 0x40000002;
constexpr uint32_t kEnginePause = 0x40000003;
constexpr uint32_t kEngineLoss = 0x40000004;
// Kept unsigned, so an HRESULT is cast before comparison. As a signed result the value is negative
// and also fails the usual hr < 0 test.
constexpr uint32_t kBusy = 0x800700AA;
constexpr uint32_t kTimeout = 0x8001011F;

// Returns a counted copy taken under the record's mutex, so the engine stays alive for the caller
// even if the record's pointer changes once the lock is gone.
std::shared_ptr<GEng> engineOf(GCam &cam)
{
    std::lock_guard<std::mutex> lock(cam.mutex);
    return cam.engine;
}

// The black-level default of parameter 18 is in 8-bit units; deeper formats shift it.
uint32_t blackShift(uint64_t flags)
{
    // Tests run from the deepest format down and the first match wins, so a model that offers both
    // RAW12 and RAW10 gets the RAW12 shift of 4.
    if (flags & MODEL_FLAG_RAW16)
        return 8;
    if (flags & MODEL_FLAG_RAW14)
        return 6;
    if (flags & (MODEL_FLAG_RAW12 | MODEL_FLAG_RAW12PACK))
        return 4;
    if (flags & MODEL_FLAG_RAW11)
        return 3;
    if (flags & MODEL_FLAG_RAW10)
        return 2;
    return 0;
}

} // namespace

namespace calvex::gige
{

HRESULT GigePut(GImpl &g, uint32_t code, uint32_t value)
{
    return GigePut4(g, code, value, 0, 0, 0);
}

HRESULT GigePut4(GImpl &g, uint32_t code, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    // The local copy holds its own reference, so the record lasts until the request returns.
    const std::shared_ptr<GCam> cam = g.gcam_;
    if (!cam)
        return E_UNEXPECTED;
    if (code >= 0x40000000) {
        const std::shared_ptr<GEng> eng = engineOf(*cam);
        switch (code) {
        case kEngineWait:
            logInfo("%s: wait percent = %d", "put", int(w0));
            if (eng)
                eng->SetWaitPercent(w0);
            break;
        case kEngineFlush:
            logInfo("%s: flush", "put");
            if (eng)
                eng->RequestFlush();
            break;
        case kEnginePause:
            logInfo("%s: pause = %d", "put", int(w0));
            if (eng)
                eng->SetPause(w0 != 0);
            break;
        case kEngineLoss:
            logInfo("%s: lost = %d", "put", int(w0));
            // The limit is applied before narrowing to 16 bits; otherwise 70000 would wrap to 4464
            // instead of becoming 10000.
            if (eng)
                eng->SetLoss(uint16_t(std::min<uint32_t>(w0, 10000)));
            break;
        default:
            break;
        }
        // Engine codes succeed even with no engine running or with an unknown code. Without an
        // engine the value is not kept here, because startStream collects its own settings.
        return S_OK;
    }
    auto cmd = NewCmd(code);
    cmd->val[0] = w0;
    cmd->val[1] = w1;
    cmd->val[2] = w2;
    cmd->val[3] = w3;
    return PutRequest(*cam, cmd, true, 0);
}

// Sends one value together with a byte payload, which is copied into the command, so the caller's
// buffer is read only while the command is being built.
HRESULT GigePutData(GImpl &g, uint32_t code, uint32_t value, const void *bytes, int length)
{
    if (!bytes)
        return E_INVALIDARG;
    const std::shared_ptr<GCam> cam = g.gcam_;
    if (!cam)
        return E_UNEXPECTED;
    // A negative length marks NUL-terminated text, sent without its terminator. A length of 0 is
    // taken literally and sends an empty payload.
    const size_t n = length < 0 ? std::strlen(static_cast<const char *>(bytes)) : size_t(length);
    auto cmd = NewCmd(code);
    cmd->val[0] = value;
    const auto *p = static_cast<const uint8_t *>(bytes);
    cmd->data.assign(p, p + n);
    return PutRequest(*cam, cmd, true, 0);
}

HRESULT GigeGetValue(GImpl &g, uint32_t code, uint32_t request, int32_t *out, uint16_t extraMs)
{
    const std::shared_ptr<GCam> cam = g.gcam_;
    if (!cam)
        return E_UNEXPECTED;
    const uint32_t val[4] = {request, 0, 0, 0};
    std::vector<uint8_t> answer;
    const HRESULT hr = GetRequest(*cam, code, val, answer, 4, extraMs);
    if (hr < 0)
        return hr;
    // rd32 reads four bytes, so a shorter answer has to be refused first.
    if (answer.size() < 4)
        return E_INVALIDARG;
    // A null out is allowed: the request still goes out and only its status is reported.
    if (out)
        *out = int32_t(rd32(answer.data()));
    return S_OK;
}

// Reads a value from one of three places: the record's cache, the camera itself for codes below
// 0x20000000, or the host-side timeout, retry and loss settings.
HRESULT GigeGet(GImpl &g, uint32_t code, int32_t *out)
{
    const std::shared_ptr<GCam> cam = g.gcam_;
    if (!cam)
        return E_UNEXPECTED;
    // The cache test comes first, so a cached code does not cause a request. A cache miss is an
    // error and does not fall back to asking the camera.
    if (isCachedCode(code)) {
        int32_t v = 0;
        if (!cam->CachedValue(code, &v))
            return E_INVALIDARG;
        if (out)
            *out = v;
        return S_OK;
    }
    if (code < 0x20000000)
        return GigeGetValue(g, code, 0, out, 0);
    int32_t v = 0;
    switch (code) {
    case kCodeSetTimeout:
        v = moduleTimeout();
        break;
    case kCodeSetRetry:
        v = moduleRetry();
        break;
    case kCodeSetLoss:
        v = cam->loss;
        break;
    default:
        return E_INVALIDARG;
    }
    if (out)
        *out = v;
    return S_OK;
}

HRESULT GigeGetBlock(GImpl &g, uint32_t code, uint32_t request, void *buffer, uint32_t length,
                     uint16_t extraMs)
{
    if (!buffer || length == 0)
        return E_INVALIDARG;
    const std::shared_ptr<GCam> cam = g.gcam_;
    if (!cam)
        return E_UNEXPECTED;
    const uint32_t val[4] = {request, 0, 0, 0};
    std::vector<uint8_t> answer;
    const HRESULT hr = GetRequest(*cam, code, val, answer, 0xFFFF, extraMs);
    if (hr < 0)
        return hr;
    // Copies no more than the caller's buffer holds but returns the full answer size. A 300-byte
    // answer into a 100-byte buffer copies 100 and returns 300, so a result above length means the
    // data was cut.
    std::memcpy(buffer, answer.data(), std::min<size_t>(length, answer.size()));
    return HRESULT(answer.size());
}

} // namespace calvex::gige

GImpl::GImpl(const WexocamModelV2 *model, CamCfg *cfg, std::shared_ptr<GCam> camera)
    : GCamSlots(&resIndexByte_, model, cfg), PlBase(model, cfg), gcam_(std::move(camera))
{
    resIndex_ = &ResolutionIndex;
    Device = this;
    triggerMode_ = 0;
    if (!gcam_)
        return;
    // Points into the record that gcam_ keeps alive, so the two must be dropped together, as
    // CloseCam does.
    desc_ = &gcam_->desc;
    const GDesc &d = *desc_;
    const uint64_t flags = d.flags;
    // A parameter missing from the descriptor counts as a default of 0.
    auto def = [&](uint32_t code) {
        const int i = FindPara(d, code);
        return i < 0 ? 0 : d.para[size_t(i)].def;
    };
    if (flags & MODEL_FLAG_LIGHTSOURCE)
        LightSource = uint16_t(def(33));
    // The shift brings the 8-bit default to the sensor's depth: a default of 10 on a RAW12 model
    // becomes 10 << 4 = 160.
    if (flags & 0x400000ull)
        BlackLevel = uint16_t(uint32_t(def(18)) << blackShift(flags));
    // The camera's own start gains and matrix: a model-table entry made by an earlier camera
    // of the same model may carry another camera's.
    for (int c = 0; c < 3; ++c)
        InitWbGain[c] = d.wbgain[c];
    // An all-zero matrix means the descriptor supplies none, and the matrix already in place
    // stays.
    if (std::any_of(std::begin(d.matrix), std::end(d.matrix), [](double v) { return v != 0; }))
        std::memcpy(ColorMatrix, d.matrix, sizeof ColorMatrix);
    // An empty serial or one over 31 characters is ignored. Clearing the field first keeps the
    // tail of a longer earlier serial from showing behind a shorter one.
    if (!d.sn.empty() && d.sn.size() <= 31) {
        std::memset(EepromSerial, 0, sizeof EepromSerial);
        std::memcpy(EepromSerial, d.sn.data(), d.sn.size());
        SerialPresent = 1;
    }
}

GImpl::~GImpl()
{
    logInfo("%s", "~Cam");
}

// Gives null when there is no descriptor or the index is past the table, so callers must check.
// The pointer leads into the descriptor and must not be kept beyond CloseCam.
const GResEntry *GImpl::resEntry() const
{
    if (!desc_ || ResolutionIndex >= desc_->res.size())
        return nullptr;
    return &desc_->res[ResolutionIndex];
}

bool GImpl::hasPara(uint32_t code) const
{
    return desc_ && FindPara(*desc_, code) >= 0;
}

// Decides whether this camera supports a parameter row, by a descriptor parameter, a descriptor
// flag or a computed feature bit. A gate value outside the listed cases refuses the row.
bool GImpl::gatePasses(const GParamRow &row)
{
    switch (row.gate) {
    case GGate::None:
        return true;
    case GGate::Para:
        return hasPara(uint32_t(row.gateArg));
    case GGate::Flag:
        return desc_ && (desc_->flags & row.gateArg) != 0;
    case GGate::Feature:
        return (InitFeatureFlags() & row.gateArg) != 0;
    }
    return false;
}

// Looks a parameter up by name and sends it under the row's code. An unknown name and a closed
// gate both give E_NOTIMPL, so the caller can't tell them apart.
int32_t GImpl::putRow(const char *name, uint32_t value)
{
    const GParamRow *row = FindParamRow(name);
    if (!row || !gatePasses(*row))
        return E_NOTIMPL;
    // Narrow rows keep only their low bits: 0x123 in an 8-bit row is sent as 0x23. Any other width
    // passes the value unchanged.
    if (row->widthBits == 8)
        value &= 0xFF;
    else if (row->widthBits == 16)
        value &= 0xFFFF;
    return GigePut(*this, row->code, value);
}

// True on the manager thread and on this camera's stream receive thread, whereas OnRequestThread
// accepts the manager thread alone.
bool GImpl::OnTransportThread()
{
    if (!gcam_)
        return false;
    if (gcam_->ctx && gcam_->ctx->onManagerThread())
        return true;
    return GEng::OnReceiveThreadOf(gcam_.get());
}

bool GImpl::OnRequestThread()
{
    return gcam_ && gcam_->ctx && gcam_->ctx->onManagerThread();
}

// Picks the wait percentage by precedence: an explicit setting, then trigger mode, then real-time
// mode, then the library configuration. A setting above 100 counts as not set.
uint32_t GImpl::WaitPercent() const
{
    if (waitPercentSetting <= 100)
        return waitPercentSetting;
    if (triggerMode_ != 0)
        return 100;
    return RealTime ? 0 : std::min<uint32_t>(calvex::libConfig().gvspWaitPercent, 100);
}

// ---- session ----------------------------------------------------------------------------

int32_t GImpl::OpenCam(calvex::FrontBufferGetFn getFront, calvex::FrontBufferPutFn handBack)
{
    // Stored before the hooks go in, because OnFrame drops a frame when either function is
    // missing.
    getFront_ = std::move(getFront);
    handBack_ = std::move(handBack);
    if (!gcam_)
        return E_UNEXPECTED;
    GCam &cam = *gcam_;
    const std::shared_ptr<GMngr> mngr = cam.owner.lock();
    if (const uint8_t held = cam.Sid()) {
        logError("%s: busy, sid = %hhu, %s", "open", held, cam.desc.id.c_str());
        return int32_t(kBusy);
    }
    const uint8_t sid = mngr ? mngr->NextSessionByte() : uint8_t(1);
    // Claims the session and returns the holder's byte if there is one. The earlier Sid check
    // alone is not enough, since another opener may get in between the two calls.
    if (const uint8_t held = cam.TryBeginSession(sid)) {
        logError("%s: busy, sid = %hhu, %s", "open", held, cam.desc.id.c_str());
        return int32_t(kBusy);
    }
    logInfo("%s: sid = %hhu, %s", "open", sid, cam.desc.id.c_str());
    const uint32_t zero[4] = {0, 0, 0, 0};
    std::vector<uint8_t> answer;
    const HRESULT hr = GetRequest(cam, kCodeOpen, zero, answer, 1, 0);
    if (hr < 0) {
        // Each failure after the claim must release the session; otherwise the next open would
        // find a nonzero Sid and report busy.
        cam.EndSession();
        if (uint32_t(hr) == kBusy)
            logError("%s: busy, sid = %s", "open", cam.desc.id.c_str());
        else
            logError("%s: err, hr = 0x%08x, sid = %s", "open", unsigned(hr),
                     cam.desc.id.c_str());
        return hr;
    }
    // A request that succeeds can still carry a refusal: a first answer byte of 'B' is treated as
    // busy.
    if (!answer.empty() && answer[0] == 'B') {
        cam.EndSession();
        logError("%s: busy, sid = %s", "open", cam.desc.id.c_str());
        return int32_t(kBusy);
    }
    logInfo("%s: ok, sid = %hhu, %s", "open", sid, cam.desc.id.c_str());
    // This count stands for the open session itself. CloseCam takes it away and waits for zero
    // before it removes the hooks.
    cam.hookCalls.store(1);
    {
        std::lock_guard<std::mutex> lock(cam.mutex);
        // Both hooks hold a plain this pointer, so CloseCam has to clear them before the object is
        // destroyed.
        cam.packetHook = [this](GPkt *const *pkts, uint32_t n) { OnFrame(pkts, n); };
        cam.eventHook = [this](uint32_t code, uint32_t len, const uint8_t *data) {
            logInfo("%s: evt = 0x%x, len = %u", "EvtCallback", code, len);
            eventFn_(code, len, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)));
        };
    }
    // A timeout or an answer settles the probe for this record, and later opens skip it. Any other
    // error leaves cmdSeqProbe set, so the next open asks again. On a timeout cmdSeq keeps its
    // value.
    if (cam.cmdSeqProbe) {
        std::vector<uint8_t> probe;
        const HRESULT p = GetRequest(cam, 82, zero, probe, 1, 0);
        if (uint32_t(p) == kTimeout) {
            cam.cmdSeqProbe = false;
        } else if (p >= 0) {
            cam.cmdSeqProbe = false;
            if (!probe.empty())
                cam.cmdSeq = probe[0] != 0;
        }
        logInfo("%s: cmdseq = %d, sid = %s", "open", cam.cmdSeq.load() ? 1 : 0,
                cam.desc.id.c_str());
    }
    return S_OK;
}

void GImpl::CloseCam()
{
    if (!gcam_)
        return;
    GCam &cam = *gcam_;
    logInfo("%s: sid = %hhu, %s", "close", cam.Sid(), cam.desc.id.c_str());
    if (cam.Sid() != 0) {
        // The stream stops first, and the flush and close requests go out while the session is
        // still held; EndSession comes last.
        StopStream(cam);
        PutBytes(cam, kCodeFlush, nullptr, 0, 0, false);
        PutBytes(cam, kCodeClose, nullptr, 0, 0, false);
        cam.hookCalls.fetch_sub(1);
        // Event deliveries still running on the manager thread finish first.
        while (cam.hookCalls.load() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            // Cleared under the same mutex that guarded their installation.
            std::lock_guard<std::mutex> lock(cam.mutex);
            cam.packetHook = nullptr;
            cam.eventHook = nullptr;
        }
        cam.EndSession();
    }
    // From here on a second CloseCam returns at once. If this was the last reference the
    // descriptor goes with the record, hence the null desc_.
    gcam_.reset();
    desc_ = nullptr;
}

int32_t GImpl::startStream()
{
    if (!gcam_)
        return E_UNEXPECTED;
    GCam &cam = *gcam_;
    // An engine already in the record is not started again; its stored startStatus becomes the
    // answer.
    std::shared_ptr<GEng> eng = engineOf(cam);
    if (!eng) {
        GEngParams p;
        p.res = ResolutionIndex;
        p.format = PixelFormat;
        if (const GResEntry *r = resEntry()) {
            p.width = r->width;
            p.height = r->height;
        }
        // The settings are gathered when the engine is created, so WaitPercent reflects the
        // trigger and real-time modes of that moment.
        p.waitPercent = WaitPercent();
        p.roi = roi_;
        p.multiRoi = multiRoi_;
        p.gvspLost = calvex::g_gvspLost.load();
        eng = std::make_shared<GEng>(cam, p);
        eng->Start();
        // The stall check starts over before the manager can see the new engine: with the
        // previous stream's tick it would report a stall at once.
        if (eng->startStatus >= 0) {
            cam.ackTick = cam.ctx->now();
            cam.lastAck = 0;
        }
        std::lock_guard<std::mutex> lock(cam.mutex);
        cam.engine = eng;
    }
    const int32_t hr = eng->startStatus;
    // This also runs for an engine that already existed, so a repeated start resets the stall
    // check too.
    if (hr >= 0) {
        cam.ackTick = cam.ctx->now();
        cam.lastAck = 0;
    }
    logInfo("%s: hr = 0x%08x", "start", unsigned(hr));
    return hr;
}

int32_t GImpl::StartCam(FrontBuffer **buffers, uint32_t)
{
    // A null buffer list is the request to stop. The count argument is not used in either case.
    if (!buffers)
        return gcam_ ? StopStream(*gcam_) : E_UNEXPECTED;
    return startStream();
}

bool GImpl::interrupt_grab(bool enter)
{
    if (!gcam_)
        return false;
    const std::shared_ptr<GEng> eng = engineOf(*gcam_);
    return eng ? eng->interrupt_grab(enter) : false;
}

// ---- camera object ----------------------------------------------------------------------

ImplG::ImplG(const WexocamModelV2 *model, CamCfg *cfg, std::shared_ptr<GCam> camera)
    : BaseImpl(model, cfg), GImpl(model, cfg, std::move(camera))
{
    // All three pointers refer to this same object. The casts select the matching base part, whose
    // address may differ under multiple inheritance.
    cam = static_cast<Cam *>(this);
    pl = static_cast<PlBase *>(this);
    io = static_cast<CIo *>(this);
}

ImplG::~ImplG() = default;

HRESULT ImplG::InitSensor(uint8_t resIndex)
{
    // The pipeline is set up for the resolution before the trigger mode is applied again. Only the
    // result of the final request reaches the caller.
    pl->InitPipeLineStep1(resIndex);
    Cam &device = *this;
    device.SetTriggerMode(triggerMode_);
    return GigePut(*this, 8, 0);
}

void ImplG::StopSensor()
{
    if (const std::shared_ptr<GCam> r = record())
        StopStream(*r);
}

namespace calvex
{

BaseImpl *NewGigeCamera(const char *camId, const char *params)
{
    const std::shared_ptr<GCam> cam = GigeFindCam(camId);
    // Returns null before anything is allocated, for an unknown id as well as for a camera without
    // a model entry.
    if (!cam || !cam->model)
        return nullptr;
    logInfo("%s: sid = %s, oem = %s, model = %s", "new_gcam", cam->desc.id.c_str(),
            cam->desc.oem.c_str(), cam->desc.model.c_str());
    auto cfg = std::make_unique<CamCfg>();
    Implcfg(cfg.get(), cam->model->name, params ? params : "");
    // release() ends the unique_ptr's ownership, so from here on nothing in this function frees
    // the configuration.
    auto *camera = new ImplG(cam->model, cfg.release(), cam);
    FirstOpen(*camera);
    // Logs the address as a BaseImpl pointer, the same value the caller receives, which may differ
    // from the ImplG address.
    logInfo("%s: h = %p", "new_gcam", static_cast<void *>(static_cast<BaseImpl *>(camera)));
    return camera;
}

} // namespace calvex

// ---- descriptor-derived answers ---------------------------------------------------------

uint32_t GImpl::InitFeatureFlags()
{
    // The mask is rebuilt from the descriptor on each call, and gatePasses tests its bits for
    // feature-gated rows.
    if (!desc_)
        return 0;
    const GDesc &d = *desc_;
    uint32_t f = 0;
    auto bit = [&](bool on, uint32_t b) {
        if (on)
            f |= b;
    };
    // I/O control switches on three bits at once: 0x2, 0x10000000 and 0x20000000.
    bit(d.ioctrol != 0, 0x2 | 0x30000000);
    bit(d.featureflags & 0x2, 0x4);
    bit(hasPara(20), 0x8);
    bit(hasPara(72), 0x10);
    bit(hasPara(21), 0x20);
    bit(d.featureflags & 0x10, 0x40);
    bit(hasPara(24), 0x80);
    bit(hasPara(26), 0x100);
    bit(hasPara(23), 0x400);
    // Any one of the three parameters is enough to set the bit.
    bit(hasPara(8272) || hasPara(8273) || hasPara(8275), 0x200);
    bit(hasPara(67), 0x1000);
    bit(hasPara(71), 0x2000);
    bit(hasPara(54) || hasPara(55) || hasPara(56), 0x4000);
    bit((d.featureflags & 0x40) || (d.flags & MODEL_FLAG_BREMTO), 0x10000);
    bit(d.featureflags & 0x4, 0x20000);
    bit(d.featureflags & 0x20, 0x40000);
    bit(hasPara(81), 0x100000);
    bit(hasPara(84), 0x800000);
    bit(hasPara(85), 0x1000000);
    bit(hasPara(86), 0x2000000);
    bit(hasPara(87), 0x4000000);
    bit(hasPara(88), 0x8000000);
    return f;
}

// Gives the line time for the current format and ROI. The table value is the floor; a timing
// factor for the format can only raise it, and a missing factor or zero divisor leaves it as it
// is.
uint32_t GImpl::LineTime() const
{
    const GResEntry *r = resEntry();
    if (!r || !desc_)
        return 0;
    const uint32_t w = PlbIsWideFormat() ? 1 : 0;
    const uint32_t base = r->linetime[w];
    if (r->timingfactor.size() <= w)
        return base;
    // A rectangle of four zeros means that no ROI is set.
    const bool roiSet = roi_.left || roi_.top || roi_.right || roi_.bottom;
    const uint64_t width = roiSet ? uint64_t(uint32_t(roi_.right - roi_.left)) : r->width;
    const uint64_t pixels =
        r->framepixels ? r->framepixels : uint64_t(desc_->vminmargin + r->height) * r->width;
    const uint64_t d = pixels * r->timingfactor[w];
    if (d == 0)
        return base;
    // Adding d / 2 rounds to the nearest integer: a product of 1750 with d = 500 gives 2000 / 500
    // = 4, where plain division would give 3.
    const uint64_t t = (width * desc_->sensorclock + d / 2) / d;
    if (t > 0xFFFFFFFFu)
        return base;
    return std::max<uint32_t>(base, uint32_t(t));
}

RateResult GImpl::MaxFrameRate() const
{
    RateResult out;
    const GResEntry *r = resEntry();
    // Bandwidth is a divisor below, so 0 has to leave here with the default result.
    if (!r || !desc_ || Bandwidth == 0)
        return out;
    const bool roiSet = roi_.left || roi_.top || roi_.right || roi_.bottom;
    // A nonzero framelines overrides the line count derived from the ROI or the full height plus
    // the vertical margin.
    uint64_t lines = r->framelines;
    if (lines == 0)
        lines = roiSet ? uint64_t(uint32_t(roi_.bottom - roi_.top)) + desc_->vminmargin
                       : uint64_t(desc_->vminmargin) + r->height;
    // Bandwidth acts as a percentage that stretches the line time. At 80, a line time of 300
    // becomes 375, which the step below rounds up to the even 376.
    uint64_t t = uint64_t(LineTime()) * 100 / Bandwidth;
    // The cap is even, so rounding an odd value up cannot go beyond 65534.
    t = std::min<uint64_t>(t, 65534);
    if (t & 1)
        ++t;
    const uint64_t div = lines * t;
    if (div == 0)
        return out;
    // With 1000 lines and t = 376 the divisor is 376000; a clock of 40000000 then gives quotient
    // 106 and remainder 144000.
    out.quotient = uint32_t(desc_->sensorclock / div);
    out.remainder = uint32_t(desc_->sensorclock % div);
    return out;
}

RateResult GImpl::MinFrameRate() const
{
    RateResult out;
    const GResEntry *r = resEntry();
    if (!r || !desc_)
        return out;
    // Uses the table's line time directly, without the ROI-dependent increase that LineTime can
    // add.
    const uint64_t div = uint64_t(r->linetime[PlbIsWideFormat() ? 1 : 0]) * desc_->vminmax;
    if (div == 0)
        return out;
    // The quotient is one above the integer division, even when it is exact, while the remainder
    // is that of the plain division: 10000000 over 3000000 gives 4 and 1000000.
    out.quotient = uint32_t(desc_->sensorclock / div + 1);
    out.remainder = uint32_t(desc_->sensorclock % div);
    return out;
}

calvex::Rect GImpl::AlignRoi(const calvex::Rect &in)
{
    calvex::Rect r{0, 0, 0, 0};
    // Without this flag the answer is the all-zero rectangle, which the rate and line-time methods
    // read as no ROI.
    if (!desc_ || !(desc_->flags & 0x8))
        return r;
    r = in;
    const uint16_t *f = desc_->roifactor;
    // Rounds toward minus infinity, since C++ division cuts toward zero: with step 4, 10 becomes 8
    // and -3 becomes -4. Steps of 2 or less change nothing.
    auto down = [](int32_t v, int32_t step) {
        return step > 2 ? (v / step - ((v % step) < 0 ? 1 : 0)) * step : v;
    };
    // Right and bottom edges grow outward, so the aligned area still covers the requested one:
    // with step 4, 10 becomes 12 and 12 stays.
    auto up = [](int32_t v, int32_t step) {
        return step > 2 ? ((v + step - 1) / step) * step : v;
    };
    r.left = down(r.left, f[0]);
    r.top = down(r.top, f[1]);
    r.right = up(r.right, f[2]);
    r.bottom = up(r.bottom, f[3]);
    const GResEntry *res = resEntry();
    const int32_t fullW = res ? int32_t(res->width) : 0;
    const int32_t fullH = res ? int32_t(res->height) : 0;
    // Four zeros ask for the full frame.
    if (!r.left && !r.top && !r.right && !r.bottom)
        return calvex::Rect{0, 0, fullW, fullH};
    // Brings a side up to its minimum by moving the edge that has more room. With full 1000 and
    // minimum 100, 10..50 becomes 10..110, while 940..980 becomes 880..980.
    auto widen = [](int32_t &lo, int32_t &hi, int32_t minimum, int32_t full) {
        if (minimum <= 2 || hi - lo >= minimum)
            return;
        if (lo < full - hi)
            hi = lo + minimum;
        else
            lo = hi - minimum;
    };
    widen(r.left, r.right, desc_->roimin[0], fullW);
    widen(r.top, r.bottom, desc_->roimin[1], fullH);
    return r;
}

int32_t GImpl::bWriteRoi(const calvex::Rect &)
{
    // The ROI goes to the camera in the next start packet; the change is only announced.
    logInfo("%s: evt = 0x%x", "EvtCallback", calvex::kEventRoiChanged);
    // The rectangle passed in is not used here; startStream copies roi_ when it creates an engine.
    eventFn_(calvex::kEventRoiChanged, 0, 0);
    return S_OK;
}

int32_t GImpl::SetMultiRoi(calvex::Rect *merged, const calvex::Rect *list, uint32_t count)
{
    if (count == 0)
        return 0;
    // Steps of 1 apply unless the descriptor has exactly five roin values; then entries 1 to 4 are
    // the steps and entry 0 is skipped.
    uint32_t s[4] = {1, 1, 1, 1};
    if (desc_ && desc_->roin.size() == 5)
        for (int i = 0; i < 4; ++i)
            s[i] = desc_->roin[size_t(i) + 1];
    return MergeRoiN(merged, list, count, s[0], s[1], s[2], s[3]);
}

void GImpl::GetIspInfo(calvex::IspInfo &info)
{
    // Zeroed first, so that each early return leaves a valid empty list.
    info.count = 0;
    if (!desc_)
        return;
    // An oversized list is rejected as a whole rather than cut to 32 values.
    if (desc_->ispoffset.size() > 32) {
        logError("%s: too many values, %zu", "GetIspInfo", desc_->ispoffset.size());
        return;
    }
    for (size_t i = 0; i < desc_->ispoffset.size(); ++i)
        info.values[i] = desc_->ispoffset[i];
    info.count = uint16_t(desc_->ispoffset.size());
}

void GImpl::GetPixelFormats(calvex::PixelFormatList &list)
{
    list.count = 0;
    if (!desc_)
        return;
    // At most eight formats are passed on; further ones are left out without a log entry.
    const size_t n = std::min<size_t>(desc_->pixelformats.size(), 8);
    std::copy_n(desc_->pixelformats.begin(), n, list.formats);
    list.count = uint16_t(n);
}

void GImpl::GetResPixelFormats(uint8_t resIndex, calvex::ResPixelFormatList &list)
{
    // The core asks which formats a resolution excludes; the descriptor lists the ones it
    // offers (empty: all of pixelformats). The excluded ones are the rest of pixelformats.
    list.count = 0;
    if (!desc_ || resIndex >= desc_->res.size())
        return;
    const std::vector<uint8_t> &offered = desc_->res[resIndex].formats;
    // Leaving the count at 0 excludes nothing. Without this return, each format would be missing
    // from the empty offered list and be excluded.
    if (offered.empty())
        return;
    // With pixelformats 1, 2, 3 and offered 1, 3, the result is the single entry 2.
    for (uint8_t f : desc_->pixelformats) {
        if (std::find(offered.begin(), offered.end(), f) != offered.end())
            continue;
        if (list.count >= 16) {
            logError("%s: more than 16 excluded formats, res = %hhu", "GetResPixelFormats",
                     resIndex);
            break;
        }
        list.formats[list.count++] = f;
    }
}

int32_t GImpl::IspSetWB(const int32_t gains[3])
{
    logInfo("%s: %d, %d, %d", "IspSetWB", gains[0], gains[1], gains[2]);
    // Negative gains travel as their 32-bit two's complement pattern, so -5 is sent as 0xFFFFFFFB.
    return GigePut4(*this, 48, uint32_t(gains[0]), uint32_t(gains[1]), uint32_t(gains[2]));
}

int32_t GImpl::IspSetBB(const uint16_t offsets[3])
{
    logInfo("%s: %hu, %hu, %hu", "IspSetBB", offsets[0], offsets[1], offsets[2]);
    return GigePut4(*this, 49, offsets[0], offsets[1], offsets[2]);
}

int32_t GImpl::IspSetMatrix(const double c[9])
{
    uint8_t bytes[18];
    int16_t v[9];
    for (int i = 0; i < 9; ++i) {
        // Cut toward zero; values beyond the i16 range are clamped rather than undefined.
        const double x = std::trunc(c[i] * 1023.0);
        // 1.5 gives 1534.5 and is sent as 1534; -0.5 gives -511.5 and is sent as -511. NaN and
        // infinity become 0.
        v[i] = int16_t(std::isfinite(x) ? std::clamp(x, -32768.0, 32767.0) : 0.0);
        wr16(bytes + 2 * i, uint16_t(v[i]));
    }
    logInfo("%s: %hd, %hd, %hd, %hd, %hd, %hd, %hd, %hd, %hd", "IspSetMatrix", v[0], v[1], v[2],
            v[3], v[4], v[5], v[6], v[7], v[8]);
    // The length is given explicitly because coefficient bytes may be zero, which would end a text
    // string early.
    return GigePutString(gcam_, 50, reinterpret_cast<const char *>(bytes), 18, 0);
}

int32_t GImpl::IspSetAWBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height)
{
    logInfo("%s = %hu, %hu, %hu, %hu", "IspSetAWBRect", x, y, width, height);
    // The parameters arrive as x, width, y, height but are sent as x, y, width, height. The AE and
    // ABB rectangles below are reordered the same way.
    return GigePut4(*this, 44, x, y, width, height);
}

int32_t GImpl::IspSetAERect(uint16_t x, uint16_t width, uint16_t y, uint16_t height)
{
    logInfo("%s: %hu, %hu, %hu, %hu", "IspSetAERect", x, y, width, height);
    return GigePut4(*this, 45, x, y, width, height);
}

int32_t GImpl::IspSetABBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height)
{
    logInfo("%s: %hu, %hu, %hu, %hu", "IspSetABBRect", x, y, width, height);
    return GigePut4(*this, 46, x, y, width, height);
}

int32_t GImpl::IspSetGamma(const uint16_t *table, uint8_t bitDepth)
{
    // The table must hold 2^bitDepth entries, since the loop reads them all; at the limit of 16
    // that is 65536.
    if (!table || bitDepth > 16)
        return E_INVALIDARG;
    const uint32_t n = 1u << bitDepth;
    logInfo("%s: bitdepth = %u, n = %u", "IspSetGamma", unsigned(bitDepth), n);
    std::vector<uint8_t> bytes;
    bytes.reserve(bitDepth <= 8 ? n : 2 * n);
    for (uint32_t i = 0; i < n; ++i) {
        // Up to 8 bits each entry is sent as one byte, and above that as two with the low byte
        // first, so 0x0ABC goes out as BC, 0A. A 12-bit table of 4096 entries takes 8192 bytes.
        if (bitDepth <= 8) {
            bytes.push_back(uint8_t(table[i]));
        } else {
            bytes.push_back(uint8_t(table[i]));
            bytes.push_back(uint8_t(table[i] >> 8));
        }
    }
    return GigePutString(gcam_, 57, reinterpret_cast<const char *>(bytes.data()),
                         int(bytes.size()), 0);
}

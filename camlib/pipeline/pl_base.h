#pragma once
// The processing object: one per open camera, owner of at most one pipeline object. It keeps
// the device-side parameters that persist per camera, the exposure limits of the current
// resolution and the defect lists, and it is the pipeline's way back to the device and to
// the camera object (upcalls and hooks).
//
// Parameter operations act on the 8-bit pipeline when it exists, else on the 16-bit one,
// else fail with E_UNEXPECTED. Device calls are made only while DeviceReady is set; otherwise
// the value is kept for the next start.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "camlib/core/callback_slot.h"
#include "camlib/pipeline/defect_map.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/preset.h"
#include "camlib/usb/cam.h"

struct CamCfg;
struct FrontBuffer;
struct WexocamModelV2;
class CUsb;

namespace calvex
{

// One-shot balance result callbacks of the camera object (context = its callback interface).
using PlTempTintFn = int32_t (*)(uint32_t temperature, uint32_t tint, void *ctx);
using PlWbGainFn = int32_t (*)(const int32_t gains[3], void *ctx);
using PlBlackFn = int32_t (*)(const uint16_t offsets[3], void *ctx);

// Writes "LevelRangeLow" and "LevelRangeHigh": four levels packed a byte each (channel 0 in
// bits 0..7), stored as signed 32-bit text.
void PutLevelRange(CamCfg *cfg, const uint16_t low[4], const uint16_t high[4]);

} // namespace calvex

// The camera-side ISP's white balance and colour matrix blocks switched on (registers 0xFC00 and
// 0xF800 = 1); the write's result.
int32_t IspEnWB(CUsb &device);
int32_t IspEnMatrix(CUsb &device);

// True when rect is not all zero and is narrower or lower than width x height.
bool RectIsPartial(const calvex::Rect &rect, int32_t width, int32_t height);

// Nanoseconds since 1970-01-01 UTC of a network frame trailer's packed time: ten digits of
// year (two), month, day, then hour, minute and second bytes and little-endian 16-bit
// milliseconds, microseconds and nanoseconds at bytes 9, 11 and 13. A month above 12 carries
// into the next year, 0 is December of the year before.
uint64_t UtcFromPackedTime(const uint8_t packed[15]);

namespace calvex
{
class Clock;
}

class PlBase;
// Corrects a raw frame in place from the camera's defect list of the current resolution
// (16-bit frames of deep models with the 16-bit pipeline, 8-bit frames with the 8-bit one).
void PlbCorrectDefects(PlBase *plb, FrontBuffer *frame);

class PlBase;
// Fills out from the current settings (name left empty); settings only when a pipeline exists.
void PlbMakePreset(PresetRecord *out, PlBase &plb);

class PlBase : public Preset
{
public:
    PlBase(const WexocamModelV2 *model, CamCfg *cfg);
    virtual ~PlBase();
    PlBase(const PlBase &) = delete;
    PlBase &operator=(const PlBase &) = delete;

    // Virtual operations with their defaults; transports override them.
    virtual int32_t SetSpeed(uint16_t speed, bool force);
    virtual int32_t OpenUSB(calvex::FrontBufferGetFn getFront, calvex::FrontBufferPutFn handBack);
    // Reads one raw frame of width x height into frame; 1 when the whole frame arrived, else
    // what the transport reports (0 no frame, negative failures). The grab stops waiting once
    // *run becomes 0; other threads clear it.
    virtual int32_t ReadFrame(FrontBuffer *frame, uint32_t width, uint32_t height,
                              std::atomic<uint8_t> *run);
    virtual int32_t EnableIsp();
    virtual bool Is7415();
    virtual int32_t SetHZ(uint32_t mode);
    virtual void PutExtraData(const void *bytes, uint32_t length);
    virtual void ZeroInfo(void *record); // 28 bytes
    virtual int32_t GetEepromSn(char sn[32]);
    virtual const char *EepromSn();

    // The active pipeline: the 8-bit one when it exists, else the 16-bit one, else null.
    PLPipeline *ActivePipeline() const { return Pl8 ? Pl8 : Pl16; }
    // The active pipeline's exposure time in microseconds: E_POINTER for a null out,
    // E_UNEXPECTED without a pipeline, else S_OK.
    int32_t GetPipelineValue(uint32_t *out) const;

    // Getters and small setters.
    uint32_t PlbGetCurveMode() const;
    int32_t PlbSetLutFlags(uint8_t flags);
    uint8_t PlbGetLutFlags() const;
    uint32_t PlbGetTec() const;
    int32_t PlbGetBlackLevel(uint32_t *out) const;
    int32_t PlbGetDemosaic(uint32_t which, uint8_t *out) const;
    void PlbApplyInitWbGain();
    void PlbApplyColorMatrix();
    int32_t PL_SetRotate(int32_t degrees);
    int32_t PlbSetDenoise(uint8_t level);
    int32_t SetMaxAutoExpoTimeGain(uint32_t timeUs, uint16_t gain);
    void PlbSetHistogramCallback();
    int32_t PL_SetBlackBalance(const uint16_t offsets[3]);

    // One-shot balance callbacks; the upcalls take and clear them before calling.
    void SetTempTintCallback(calvex::PlTempTintFn fn, void *ctx);
    void SetWbGainCallback(calvex::PlWbGainFn fn, void *ctx);
    void SetBlackCallback(calvex::PlBlackFn fn, void *ctx);

    // Pipeline construction and replacement.
    void PlbNew(const PLSettings *settings);
    int32_t PlbInit(uint8_t newFormat, bool prestload);
    int32_t PlbSwitchPipeline(uint8_t newFormat, bool prestload, bool started);
    void PutPixelFormat(uint8_t newFormat, bool started);

    // Presets (pl_preset.cpp). Save: 0; -1 without a pipeline or when storing failed (the
    // record stays in memory), -2 empty name, -3 name exists, -4 name of 128 bytes or more.
    // Update: 0; -1 out of range or storing failed. Load (n, or -1 for the defaults): 0; -1
    // without a pipeline, out of range or an empty name; every setter's failure is ignored.
    // A load leaves the preset's pixel format in PixelFormat; the camera object switches
    // the pipeline to it.
    int32_t PlbSavePreset(const char *name);
    int32_t PlbUpdatePreset(uint32_t n);
    int32_t PlbLoadPreset(int32_t n);
    // The load in two halves, for a camera object that must stop its stream before anything
    // changes: the preparation builds and bounds the record and chooses the pixel format,
    // changing nothing, and refuses what the load refuses (-1); the application is the rest
    // of the load.
    struct PresetLoad {
        PresetRecord record{};
        PLSettings settings{};
        int32_t index = -1;
        uint8_t format = 0;
        uint8_t binning = 1;    // the software binning byte the load stores in the device
        bool rotated90 = false; // the settings turn the image by 90 or 270 degrees
    };
    int32_t PlbPreparePreset(int32_t n, PresetLoad &load);
    int32_t PlbApplyPreset(const PresetLoad &load);

    // Black balance, level range and HDR persistence.
    void PlbLoadBlackBalance(uint16_t out[3], uint8_t format) const;
    void PlbSaveBlackBalance(const uint16_t offsets[3], uint8_t format);
    void PlbFlushBlackBalance(uint8_t format);
    void SaveLevelRange(const uint8_t low[4], const uint8_t high[4]);
    int32_t PlbSetHdrThreshold(uint16_t threshold);
    int32_t PlbSetHdrKb(uint16_t k, uint16_t b);

    // Upcall bodies, in the order of PLUpcalls.
    void EventProc(uint32_t code);
    int32_t ExpoProcBoth(uint16_t gain);
    void AwbTempTintDone(uint32_t temperature, uint32_t tint);
    void AwbGainDone(const int32_t gains[3]);
    void AbbDone(const uint16_t offsets[3]);
    void FfcChanged();
    void DfcChanged();
    void FpncChanged();
    int32_t SetIspMatrix(const double matrix[9]);
    int32_t SetIspWB(const int32_t gains[3]);
    int32_t SetIspBB(const uint16_t offsets[3]);
    int32_t SetIspGamma(const uint16_t *curve);
    uint32_t ActualExpoTime(uint32_t timeUs);

    // Exposure (pl_exposure.cpp). The pipeline keeps what the caller or auto exposure chose;
    // CurrentExposure/CurrentGain keep what was last sent. Sent only on a change unless forced,
    // and only while DeviceReady; the start's forced CallExpoProcBoth sends the rest.
    int32_t SetExpoTime(uint32_t timeUs);
    int32_t SetExpoGain(uint16_t gain);
    int32_t ExpoProcTime(bool force);
    int32_t ExpoProcGain(uint16_t gain, bool force);
    int32_t PlbSetExpoTime(uint32_t timeUs);
    int32_t PlbSetExpoGain(uint16_t gain);
    int32_t CallExpoProcTime();
    int32_t CallExpoProcGain();
    // The pipeline's time rounded to the flicker step and the sensor's quantiser.
    int32_t PlbGetRealExpoTime(uint32_t *out);
    // The real exposure time, or the exposure minimum without a pipeline.
    uint32_t PlbGetExpoTime();
    // SetExpoTime with the kept time of the device's trigger state (when settings exist).
    void PlbRestoreExpoTime();
    int32_t SetAePercent(uint8_t percent);
    // The metering rectangles to a camera that meters itself.
    int32_t PlbApplyAeRect();
    int32_t PlbApplyAwbRect();
    // The black-balance rectangle to a camera-side ISP that takes one (device feature bit).
    int32_t PlbApplyAbbRect();
    // One grabbed frame (grab thread): defect correction, then one auto-exposure step; a new
    // time or gain goes to the device, a status 13/14 becomes a camera event.
    void PL_AutoExposure(FrontBuffer *fb);

    // Stored device parameters (pl_setters.cpp): E_NOTIMPL without the feature, E_INVALIDARG
    // out of range (nothing stored), S_FALSE when stored but not sent.
    int32_t SetBinSkipMode(int32_t mode);
    int32_t SetCG(uint8_t value);
    int32_t SetAntiShutter(uint8_t value);
    int32_t SetLowNoise(int32_t value);
    uint8_t PlbGetLowNoise() const;
    int32_t SetLowPower(uint8_t value);
    int32_t SetReadoutMode(uint8_t value);
    int32_t SetTriggerCancelMode(uint8_t value);
    uint32_t PlbGetPreciseMin();
    // Correction states: -1 discard, 0 stop, 1 apply, 0xFF000000 + n collect n frames.
    int32_t SetFfcStatus(int32_t value);
    int32_t SetDfcStatus(int32_t value);
    int32_t SetFpncStatus(int32_t value);
    bool PlbIsWideFormat() const;
    bool PlbIsRotated90() const;
    uint8_t PlbSupportsHdr() const;
    // Sensor options written to the settings tree at once; S_FALSE while the device is closed.
    int32_t SetCDS(uint8_t value);
    int32_t SetBitRange(uint8_t value);
    int32_t SetOverclock(uint8_t value);
    int32_t SetGlobalReset(uint8_t mode);
    int32_t SetDenoise(uint8_t level);
    // Stored and sent even to a closed device; "Bandwidth" is written only after it took it.
    int32_t SetBandwidthLoose(uint32_t percent);
    virtual int32_t PlbGetPreciseRange(uint32_t *minimum, uint32_t *maximum);
    virtual int32_t SetPrecise(uint32_t value);
    virtual int32_t PlbSetBlackLevel(uint16_t level);
    int32_t PlbSetGigeTimeout(uint32_t mode);
    int32_t InitPipeLineStep2();

    // Defect maps (pl_defects.cpp). DefectClear frees every list and the pipelines' prepared
    // lists; the next PlbInitDefect reads the map again.
    void DefectClear();
    // The list of resolution r: the slot's shifted copy in raw mode when the ISP reports a
    // window offset (built on first use), else the list as read. Never null.
    const DefectMap *PlbLoadDefectList(uint32_t res, bool raw);

    // Streaming start (pl_start.cpp). Step 1 runs from the model's sensor start with the
    // resolution index, step 2 from the camera object's start once the device is open.
    int32_t InitPipeLineStep1(uint8_t resIndex);
    // Reads "VideoModeTime" (mode 0) or "TriggerModeTime" (mode 1) into *timeUs; true when a
    // value was taken.
    bool SyncModeExpoTime(uint32_t mode, uint32_t *timeUs);
    // The grab thread's frame read (pl_frame.cpp): prepares the frame record, then reads.
    void PlbInitFrameInfo(FrontBuffer *frame);
    int32_t GrabFrame(FrontBuffer *frame, uint32_t width, uint32_t height,
                      std::atomic<uint8_t> *run);

    // Operations of later stages that the pipeline start calls. Until they are built each
    // one does nothing and answers S_OK; they are virtual so a camera can watch the calls.
    virtual int32_t SetUSM(uint32_t packed, bool force);
    virtual int32_t SetAutoExpoEnable(uint32_t mode);
    virtual int32_t CallExpoProcBoth();
    // Reads the defect block once: S_OK after a good read, S_FALSE when already loaded,
    // E_FAIL when nothing usable was read. The block always goes to PutExtraData.
    virtual int32_t PlbInitDefect();
    virtual int32_t PlbSetBandwidth(uint8_t percent);
    virtual uint32_t FixPrecise(uint32_t value);
    virtual int32_t SetTECTarget(int32_t target);
    virtual int32_t PlbSetFan(uint16_t speed);
    virtual int32_t PlbSetTec(uint32_t on);
    virtual int32_t SetHeat(uint16_t level);
    virtual int32_t SetLightSource(uint16_t level);
    virtual uint8_t PlbGetCG();
    virtual int32_t PlbCG(uint8_t mode);
    virtual int32_t PlbApplyIspRects();
    virtual int32_t PlbSetAntiShutter(uint8_t on);
    // Level range of the camera object (mode, four low and four high limits: R, G, B, luma).
    // Software stage: mode 0 sets the limits, 1 measures once from the last histograms. With
    // the camera's own stage (model flag 41) also 2 (camera measures continuously), -1 (only
    // the rectangle) and -2 (neutral camera stage, software limits). rect may be null.
    virtual int32_t SetLevelRangeV2(int32_t mode, const calvex::Rect *rect, const uint16_t low[4],
                                    const uint16_t high[4]);
    // Four (low, high) pairs; a pair with low >= high becomes (0, 255).
    int32_t PlbSetLevelRange(const uint8_t low[4], const uint8_t high[4]);
    // The software automatic level range from the last normalised histograms.
    void CalcLevelRangeAuto();

    // Model-facing helpers.
    // Frame wait of the transport's grab in ms: 0xFFFFFFFF (no limit) in a trigger mode, else
    // the exposure maximum in ms + 3000.
    uint32_t PlbGetGrabTimeout() const;
    // Anti-flicker mode 0 (60 Hz), 1 (50 Hz) or 2 (none) of the pipeline.
    int32_t PL_SetLightFrquency(uint8_t mode);
    // Keeps the model's sample tables for pipelines built later and hands the 8-bit one to the
    // 8-bit pipeline, or else the 16-bit one to the 16-bit pipeline, when that exists.
    int32_t PlbSetModelHook(const uint8_t *table8, const uint16_t *table16);

    // Fields, in the order the camera object and the stages know them.
    const uint8_t *ModelTable8 = nullptr;
    const uint16_t *ModelTable16 = nullptr;
    const uint8_t *UserCurve8 = nullptr;
    const uint16_t *UserCurve16 = nullptr;
    const WexocamModelV2 *Model;
    Cam *Device = nullptr;
    uint8_t IspOffsetPresent = 0;
    // An accessory found and applied its stored configuration block at open.
    uint8_t AccessoryConfigured = 0;
    uint8_t SupportedFormats[calvex::kPixelFormatCount] = {};
    uint8_t FormatCount = 0;
    uint8_t PixelFormat = 0;
    uint8_t BandwidthExplicit = 0;
    uint8_t DefectMapLoaded = 0;
    uint8_t HighFullwell = 0;
    uint8_t GlobalResetMode = 0;
    uint8_t LowPower = 0;
    uint8_t ReadoutMode = 0;
    uint8_t TriggerCancelMode = 0;
    uint8_t SerialPresent = 0;
    char EepromSerial[32] = {};
    int32_t InitWbGain[3] = {256, 256, 256};
    double ColorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    DefectMap DefectLists[32];
    DefectMap ShiftedDefectLists[32];
    uint32_t ExpoRange[3] = {}; // minimum, maximum, default (microseconds)

    // Hooks set by the camera object's start. A start may replace them while an exposure
    // write raises OnExposure on the caller's own thread: they change under HookLock, and a
    // raiser calls a copy taken under it (never holding it: a hook reaches the caller's
    // callbacks, which may call back in).
    mutable std::mutex HookLock;
    std::function<void(uint32_t code, uint32_t length, const void *data)> OnEvent;
    std::function<void()> OnExposure;
    std::function<void()> OnChrome;
    std::function<void()> OnFfc;
    std::function<void()> OnDfc;
    std::function<void()> OnFpnc;

    calvex::PlCallback HistogramCallback;
    uint32_t HistogramFlags = 0;
    uint8_t BayerPhase = 0;
    calvex::PlCallback HistogramCallbackV2;
    calvex::PlCallback DemosaicCallback;
    calvex::PlCallback ProcessCallback;
    // The device object reads the resolution index through a byte pointer.
    uint8_t ResolutionIndex = 0;
    uint32_t RgbMode = 0;
    uint8_t BgrOrder = 0;
    uint8_t UseInitGains = 1;
    uint8_t UseColorMatrix = 1;
    uint8_t BandWorkersAllowed = 1;
    uint8_t UpsideDown = 0;
    // Held while the sensor is programmed: the exposure sends and the start's and the stop's
    // sensor sequences. A model keeps sensor state of its own (line lengths, the frame length
    // last written) that a write on the caller's thread, auto exposure on the grab thread and a
    // start would otherwise change at once. Recursive: a model's sequence sends the exposure
    // itself. Taken by the network transports' receive threads too (their auto exposure), but
    // never on the thread that answers requests (lockSensor), where a waiting request is
    // refused anyway and whose answers the holder may be waiting for. No holder waits for a
    // receive thread: the stream's stop joins it before it takes this lock.
    std::recursive_mutex SensorLock;
    std::unique_lock<std::recursive_mutex> lockSensor();
    // Set by the sensor start and cleared by the stop while exposure writes on other threads
    // (the caller's, the auto exposure of the grab thread) read it.
    std::atomic<uint8_t> DeviceReady{0};
    uint8_t IspUpcallsOn = 0;
    uint16_t BlackLevel = 0;
    uint16_t Fan = 0;
    uint16_t Speed = 0;
    std::atomic<uint16_t> CurrentGain{0}; // last sent; see CurrentExposure
    uint8_t Denoise = 0;
    uint8_t Bandwidth = 100;
    uint8_t Overclock = 0;
    uint8_t BitRange = 0;
    uint8_t CDS = 0;
    uint32_t RealTime = 0;
    uint32_t DdrDepth = 0;
    std::atomic<uint32_t> PreciseFrameRate{0}; // read by every exposure send
    uint8_t UsmRadius = 2;
    uint16_t UsmStrength = 0; // 0..500
    uint16_t UsmThreshold = 0;
    uint32_t TEC = 0;
    uint32_t Skip = 0;
    uint32_t TestPattern = 0;
    uint32_t HeartbeatMode = 0;
    int32_t TECTarget = 0;
    uint16_t TecVoltageMax = 0;
    uint16_t Heat = 0;
    uint16_t LightSource = 0;
    // Last sent exposure time: compared and replaced by the caller's writes, the start's
    // forced send and auto exposure on the grab thread.
    std::atomic<uint32_t> CurrentExposure{0};
    uint32_t TriggerExposure = 0;
    uint32_t VideoExposure = 0;
    uint32_t AeMaxTime = 0;
    uint32_t AeMinTime = 0;
    uint16_t AeMaxGain = 0;
    uint16_t AeMinGain = 0;
    uint16_t LevelRangeMode = 0;
    uint16_t LevelRangeSaveCount = 0;
    int32_t LevelRangeRect[4] = {};
    uint16_t HdrDefaults[3] = {}; // HdrK, HdrB, HdrThreshold
    uint16_t HdrK = 0;
    uint16_t HdrB = 0;
    uint16_t HdrThreshold = 0;
    int32_t LowPowerTime = 0;
    SelfTriggerParams SelfTrigger{};
    uint8_t AeInTrigger = 0; // auto exposure also runs in a trigger mode
    uint32_t CorrectionRequest[3] = {}; // last collect request of FFC, DFC, FPNC
    // Held while the cooler is switched or its temperature read; the device takes one at a time.
    std::atomic_flag TecBusy = ATOMIC_FLAG_INIT;
    // Holds TecBusy for its lifetime, waiting in 10 ms sleeps while another holder has it.
    struct TecBusyGuard {
        explicit TecBusyGuard(PlBase &pl);
        ~TecBusyGuard();
        TecBusyGuard(const TecBusyGuard &) = delete;
        TecBusyGuard &operator=(const TecBusyGuard &) = delete;
        PlBase &pl_;
    };
    calvex::Clock *SleepClock = nullptr; // null: the system clock
    std::vector<uint32_t> SequencerExpoTimes;
    std::vector<uint16_t> SequencerGains;
    std::vector<uint32_t> MotorPositions;
    std::vector<uint8_t> Scratch;
    PLPipeline *Pl8 = nullptr;
    PLPipeline *Pl16 = nullptr;

private:
    // The three one-shot hooks, set on the caller's thread and taken on the pipeline thread.
    calvex::CallbackSlot<calvex::PlTempTintFn> tempTintHook_;
    calvex::CallbackSlot<calvex::PlWbGainFn> wbGainHook_;
    calvex::CallbackSlot<calvex::PlBlackFn> blackHook_;

    void initFormats();
    void onReadDefect(const uint8_t *block, uint32_t length);
    bool readDefectBody(const uint8_t *block, uint32_t byteLength, uint32_t length);
    PLConfigTV7 buildConfig();
    void raise(uint32_t code);
    // Calls the OnExposure hook, when set.
    void exposureReached();
    int32_t aeInterval() const;
    enum class CorrectionKind { Ffc, Dfc, Fpnc };
    int32_t setCorrection(CorrectionKind kind, int32_t value);
    // The device's window (whole resolution when unset), mirrored for upside-down output.
    calvex::Rect ispWindow() const;
    int32_t sendIspRect(const PlRect &r,
                        int32_t (Cam::*send)(uint16_t, uint16_t, uint16_t, uint16_t));
};

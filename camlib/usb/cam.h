#pragma once
// The device side of a camera: every exchange the camera core and the pipeline have with a
// device goes through one of these operations. Transports (USB, GigE, GenTL) derive from it;
// an operation a device does not offer keeps the default here, mostly E_NOTIMPL, which the
// core reports as a feature the camera lacks.
//
// The virtual operations are declared in the order the rest of the library relates them in;
// keep new ones at the end.

#include <cstdint>
#include <functional>
#include <vector>

#include "camlib/core/front_buffer.h"
#include "camlib/core/shared_function.h"

struct CamCfg;
struct WexocamModelV2;
struct SelfTriggerParams;

namespace calvex
{

// The ROI rectangle of the device operations is the library's Rect (left, top, right,
// bottom); this older name stays for code written against it.
using RoiRect = Rect;

// Table of 16-bit ISP values a device reports.
struct IspInfo {
    uint16_t values[32] = {};
    uint16_t count = 0;
};

// Pixel-format codes a device supports (ePixelFormat values).
struct PixelFormatList {
    uint8_t formats[8] = {};
    uint16_t count = 0;
};

// Pixel formats one resolution excludes.
struct ResPixelFormatList {
    uint8_t formats[16] = {};
    uint16_t count = 0;
};

// Hardware binning names ("%hhux%hhu").
struct BinningList {
    const char *names[64] = {};
    uint16_t count = 0;
};

// Private device events: (event code, two arguments, always 0 from the device part).
using CamEventFn = std::function<void(uint32_t code, uint64_t arg1, uint64_t arg2)>;
// Buffer hand-over of the network transports: take a free buffer, give a filled one back.
using FrontBufferGetFn = std::function<FrontBuffer *(FrontBuffer *)>;
using FrontBufferPutFn = std::function<void(FrontBuffer *, int32_t)>;

// Event code raised whenever the applied ROI changed.
constexpr uint32_t kEventRoiChanged = 11;

} // namespace calvex

class Cam
{
public:
    Cam(uint8_t *resIndex, const WexocamModelV2 *model, CamCfg *cfg);
    Cam(const Cam &) = delete;
    Cam &operator=(const Cam &) = delete;
    virtual ~Cam();

    // 1-10
    virtual uint32_t InitFeatureFlags();
    virtual bool IsOpen() = 0;
    virtual int32_t OpenCam(calvex::FrontBufferGetFn getFront, calvex::FrontBufferPutFn handBack);
    virtual void CloseCam();
    virtual int32_t StartCam(FrontBuffer **buffers, uint32_t count);
    virtual int32_t CycleBuffer(FrontBuffer **buffers, uint32_t count);
    // Parks (enter) or resumes the transport's own receive loop; true when it did.
    virtual bool interrupt_grab(bool enter);
    virtual int32_t ResetDevice() = 0;
    virtual int32_t IspEn(uint8_t on) = 0;
    virtual int32_t SetExpoTime(uint32_t timeUs);
    // 11-20
    virtual int32_t SetExpoGain(uint16_t gainPercent);
    virtual int32_t SetExpoBoth(uint32_t timeUs, uint16_t gainPercent);
    virtual int32_t SetSpeedInternal(uint16_t level);
    // Returns the number of defect-map bytes read into out, 0 when there is none.
    virtual uint32_t ReadDefect(std::vector<uint8_t> &out) = 0;
    virtual int32_t FirstPush();
    virtual int32_t SetBitDepth(uint8_t deep);
    virtual int32_t OnPixelFormatChanged(uint8_t oldFormat);
    virtual int32_t SetTriggerMode(uint8_t mode);
    virtual int32_t TriggerSoft(uint16_t count);
    virtual calvex::Rect AlignRoi(const calvex::Rect &rect) = 0;
    // 21-30
    // Applies one ROI rectangle and raises the ROI-changed event.
    virtual int32_t bWriteRoi(const calvex::Rect &rect);
    virtual int32_t bWriteRoiN(const calvex::Rect *list, uint32_t count,
                               const calvex::Rect &merged);
    virtual int32_t SetMultiRoi(calvex::Rect *merged, const calvex::Rect *list, uint32_t count);
    virtual int32_t SetLed(uint16_t led, uint16_t state, uint16_t periodMs) = 0;
    // Bytes transferred, or a negative result code.
    virtual int32_t ReadEEPROM(uint32_t address, uint8_t *buffer, uint32_t length) = 0;
    virtual int32_t WriteEEPROM(uint32_t address, const uint8_t *buffer, uint32_t length) = 0;
    virtual int32_t GetEEPROMSize(uint32_t *size) = 0;
    virtual int32_t RwcFlash(uint32_t command, uint32_t address, uint32_t length, uint8_t *buffer);
    virtual int32_t SetBinSkip();
    virtual int32_t SetHeat(uint16_t level);
    // 31-40
    virtual int32_t SetTecEnable(int32_t on);
    virtual int32_t SetTecTarget(int32_t target);
    virtual int32_t SetFanSpeed(uint16_t speed);
    virtual int32_t SetConversionGain(uint8_t mode);
    virtual int32_t SetBlackLevel(uint16_t level);
    // Tenths of a degree Celsius.
    virtual int32_t GetSensorTemperature(int16_t *tenthsC);
    virtual int32_t SetLowNoise();
    virtual int32_t SetHighFullwell(uint8_t on);
    virtual int32_t IspSetWB(const int32_t gains[3]) = 0;
    virtual int32_t IspSetBB(const uint16_t offsets[3]) = 0;
    // 41-50
    virtual int32_t IspSetMatrix(const double coefficients[9]) = 0;
    virtual int32_t IspSetAWBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) = 0;
    virtual int32_t IspSetAERect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) = 0;
    virtual int32_t IspSetABBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) = 0;
    // table holds 2^bitDepth entries.
    virtual int32_t IspSetGamma(const uint16_t *table, uint8_t bitDepth) = 0;
    virtual int32_t Pause(int32_t pause) = 0;
    virtual int32_t DdrFlush() = 0;
    virtual int32_t SetRealTime(int32_t value) = 0;
    virtual uint32_t GetMaxFrameRate();
    virtual uint32_t GetMinFrameRate();
    // 51-60
    virtual int32_t SetFrameRate(uint32_t rate);
    virtual int32_t EnablePreciseFrameRate(uint8_t percent, uint8_t precise);
    virtual int32_t SetSharpen(uint16_t value);
    virtual int32_t SetDenoise(uint8_t level);
    virtual int32_t Reload();
    virtual int32_t SetHwPercent(uint8_t percent);
    virtual int32_t SetAntiShutter(uint8_t on);
    virtual int32_t SetExpoPostDelay(uint32_t value);
    virtual int32_t SetExpoPreDelay(uint32_t value);
    virtual int32_t SetLinePostDelay(uint32_t value);
    // 61-70
    virtual int32_t SetLinePreDelay(uint32_t value);
    virtual void GetIspInfo(calvex::IspInfo &info);
    virtual int32_t GetPower(int32_t *power);
    virtual int32_t SetGlobalReset(int32_t on);
    virtual int32_t GetSequencerMode(uint8_t *mode);
    virtual int32_t SetSequencerMode(uint8_t mode);
    virtual int32_t bSetSequencerNumber(uint32_t count) = 0;
    virtual int32_t bSetSequencerExpotime(uint32_t index, uint32_t timeUs);
    virtual int32_t bSetSequencerExpogain(uint32_t index, uint32_t gain);
    virtual int32_t GetHeartbeat(uint32_t *periodMs);
    // 71-80
    virtual int32_t SetHeartbeat(uint32_t periodMs);
    // 0 or 1, or a negative result code.
    virtual int32_t GetHwEvent(uint16_t event) = 0;
    virtual int32_t SetHwEvent(uint16_t event, uint8_t state) = 0;
    virtual int32_t SetTestPattern(int32_t pattern) = 0;
    virtual int32_t bEnableLevelRange(int32_t on);
    // The two words of the last four level-range registers; false when the device has none.
    virtual bool GetLevelRangeAux(const calvex::Rect &window, uint32_t *word0, uint32_t *word1);
    virtual uint32_t GetLevelRangeChannels();
    // rect, low and high may be null; low and high hold four limits each.
    virtual int32_t bWriteLevelRange(uint16_t mode, const calvex::Rect *rect, const uint16_t *low,
                                     const uint16_t *high);
    virtual int32_t GetChamberHT(int32_t *value);
    virtual int32_t GetEnvHT(int32_t *value);
    // 81-90
    virtual int32_t GetTecVoltage();
    virtual int32_t bSetTecVoltageMax(uint32_t volts);
    virtual int32_t SetLightSource(uint16_t level);
    virtual int32_t FeedPipe(uint32_t count);
    virtual int32_t ReadPipe(uint8_t endpoint, void *buffer, uint32_t length,
                             const uint8_t *running);
    virtual int32_t WritePipe(uint8_t endpoint, const void *buffer, uint32_t length);
    virtual int32_t UARTWrite(const uint8_t *data, uint16_t length);
    virtual int32_t UARTRead(uint8_t *data, uint16_t length);
    virtual int32_t ST4PlusGuide(uint8_t direction, uint32_t durationMs);
    virtual int32_t ST4PlusGuideState();
    // 91-100
    virtual int32_t SetFocusPos(uint16_t position);
    virtual int32_t GetFocusPos(uint16_t *position);
    virtual uint16_t CheckFocusPos();
    virtual int32_t GetDigitalGain(uint16_t *gain);
    virtual int32_t SetDigitalGain(uint16_t gain);
    virtual int32_t SetHdrKb(uint16_t k, uint16_t b);
    virtual int32_t SetHdrThreshold(uint16_t threshold);
    virtual int32_t SetHdrGain(uint16_t low, uint16_t high);
    virtual int32_t ReservedA();
    // Stores a defect map of length bytes where the camera keeps it; bytes written or a failure.
    virtual int32_t WriteDefect(uint32_t length, const uint8_t *bytes);
    // 101-110
    virtual int32_t ReadCfgBlock(uint32_t length, uint8_t *buffer);
    virtual int32_t SetOverClock(uint8_t value);
    virtual int32_t SetBitRange(uint8_t value);
    virtual uint8_t GetOverClockMax();
    virtual int32_t ResetSensor();
    virtual int32_t ResetSeqTimestamp(uint32_t value);
    virtual void GetPixelFormats(calvex::PixelFormatList &list);
    virtual void GetResPixelFormats(uint8_t resIndex, calvex::ResPixelFormatList &list);
    virtual int32_t SetMotorNumber(uint8_t number);
    virtual int32_t SetMotorPos(uint8_t motor, uint16_t position);
    // 111-120
    virtual int32_t SetSelfTrigger(const SelfTriggerParams &params);
    virtual int32_t PutXY(int32_t x, int32_t y);
    virtual int32_t ResetDefect();
    virtual int32_t SetLowPower(uint8_t on);
    virtual int32_t WriteRegister(uint16_t address, uint16_t value);
    virtual int32_t ReadRegister(uint16_t address, uint16_t *value);
    virtual int32_t SetDefectHW(uint8_t on);
    virtual int32_t SetReadoutMode(uint32_t mode);
    virtual int32_t SetTailLight(int32_t on);
    virtual int32_t ReservedB();
    // 121-132
    virtual int32_t ReservedC();
    virtual int32_t SetFpncHW(uint8_t on);
    virtual int32_t ReadProp(const char *key, char *out, uint32_t length);
    virtual int32_t WriteProp(const char *key, const char *value, uint32_t length);
    virtual int32_t SetCDS(uint8_t on);
    virtual int32_t SetZeroOffset(uint8_t on);
    virtual int32_t SetTriggerCancelMode(uint8_t mode);
    virtual int32_t SetMechanicalShutter(uint8_t on);
    virtual int32_t GetOption119();
    virtual int32_t GetUptime(uint32_t *seconds);
    virtual uint32_t GetActualExpoTime(uint32_t timeUs);
    virtual void GetBinningList(calvex::BinningList &list);
    // True on a thread of the transport itself (its event or receive thread), where closing
    // the camera would wait for that thread.
    virtual bool OnTransportThread();
    // True on the transport's thread that answers the device's requests (the GigE manager):
    // a request made there that waits for its answer would wait for itself, so it must not
    // wait for a caller that is waiting for such an answer either.
    virtual bool OnRequestThread();

    // Calls the installed event function with (code, 0, 0), tracing "evt" first.
    void RaiseEvent(uint32_t code);

    // Members; the core and the pipeline read and set them directly.
    uint8_t binning_ = 1;    // software binning 1..8, 0x81 = averaging form
    uint8_t hwBinIndex_ = 0; // index into GetBinningList
    uint8_t binMode_ = 0;    // 1 add, 0 average
    uint8_t hwBinX_ = 1;
    uint8_t hwBinY_ = 1;
    uint8_t triggerMode_ = 0; // 0 continuous video, else a trigger mode
    uint8_t triggerMix_ = 0;  // mode 2 also takes software triggers
    // The real-time mode the stream engine last chose; stored before it calls SetRealTime, and
    // read by the models that also program it with their line timing.
    uint8_t realTime_ = 0;
    // Set with triggerMode_ 2 when the trigger option asked for external plus software trigger.
    uint8_t mixedTrigger_ = 0;
    uint32_t noPacketTimeoutMs_ = 0;
    int32_t openResult_; // E_UNEXPECTED while not opened
    uint8_t roiPending_ = 0;
    calvex::Rect levelRangeWindow_ = {}; // used when bWriteLevelRange gets no rectangle
    calvex::Rect roi_ = {};              // last applied window, all zero = whole frame
    calvex::Rect roiRequested_ = {};     // the ROI as asked for, before AlignRoi
    std::vector<calvex::Rect> multiRoi_;
    // ROI grid of the network cameras: column ranges (left, right) and row ranges (top,
    // bottom); the other two fields of each entry are 0.
    std::vector<calvex::Rect> coreList1_;
    std::vector<calvex::Rect> coreList2_;
    // Replaced by every stream start while the transports' threads (GigE events, the GenTL
    // stream) call it: a call runs the old function or the new one, never a torn one.
    calvex::SharedFunction<void(uint32_t code, uint64_t arg1, uint64_t arg2)> eventFn_;
    uint8_t *resIndex_;           // owned by the pipeline part
    const WexocamModelV2 *model_; // inside the model's table entry
    CamCfg *cfg_;
    uint32_t expoPreDelay_ = 0;
    uint32_t expoPostDelay_ = 0;
    uint32_t linePreDelay_ = 0;
    uint32_t linePostDelay_ = 0;

protected:
    // Model flag word, 0 without a model record.
    uint64_t modelFlags() const;
};

#pragma once
// The GigE camera object: GImpl is the device side (every Cam operation becomes a request of
// the GigE protocol for a parameter code, the session's open and close, the stream engine's
// start and stop, the frame hand-over into the library's front buffers), ImplG joins it with
// the camera core BaseImpl. The core reaches it only through Cam, PlBase and CIo.
//
// Threads: operations run on the library caller's thread or the camera object's workers; the
// event hook runs on the GigE manager's thread and the packet hook (frame hand-over) on the
// stream engine's receive thread. The camera record's mutex guards the hooks and the cache.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "camlib/core/base_impl.h"
#include "camlib/gige/gige_camera.h"
#include "camlib/gige/gige_interface.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cam.h"
#include "camlib/usb/cio.h"

struct GPkt;
class GImpl;

// Cam and the processing layer both have SetHeat and SetLightSource with one signature; this
// layer lets the GigE forms replace only the device's.
class GCamSlots : public Cam
{
public:
    using Cam::Cam;
    int32_t SetHeat(uint16_t level) final { return GigeSetHeat(level); }
    int32_t SetLightSource(uint16_t level) final { return GigeSetLightSource(level); }

protected:
    virtual int32_t GigeSetHeat(uint16_t level) = 0;
    virtual int32_t GigeSetLightSource(uint16_t level) = 0;
};

namespace calvex::gige
{

// Request functions over a camera record (E_UNEXPECTED without one).
HRESULT GigePut(GImpl &g, uint32_t code, uint32_t value);
HRESULT GigePut4(GImpl &g, uint32_t code, uint32_t w0, uint32_t w1, uint32_t w2 = 0,
                 uint32_t w3 = 0);
HRESULT GigePutData(GImpl &g, uint32_t code, uint32_t value, const void *bytes, int length);
HRESULT GigeGetValue(GImpl &g, uint32_t code, uint32_t request, int32_t *out, uint16_t extraMs);
HRESULT GigeGet(GImpl &g, uint32_t code, int32_t *out);
HRESULT GigeGetBlock(GImpl &g, uint32_t code, uint32_t request, void *buffer, uint32_t length,
                     uint16_t extraMs);

// How a table row is gated: nothing, a parameter present, model flag bits, a feature bit.
enum class GGate : uint8_t { None, Para, Flag, Feature };

// One row of the parameter table: the Cam slot, its code, how much of the value is sent, its
// gate, and how tests call the slot with a value.
struct GParamRow {
    const char *name;
    uint32_t code;
    uint8_t widthBits; // 8, 16 or 32
    GGate gate;
    uint64_t gateArg; // the parameter code, the flag mask or the feature bit
    int32_t (*invoke)(GImpl &g, uint32_t value);
};
const std::vector<GParamRow> &ParamTable();
const GParamRow *FindParamRow(const char *name);

// The I/O-control code of a type: 0 when refused. wide: camera-wide (no line index).
uint32_t IoCode(uint32_t type, bool *wide);

// Frame timing of resolution res (see GImpl::LineTime): max frame rate quotient and remainder.
struct RateResult {
    uint32_t quotient = 0;
    uint32_t remainder = 0;
};

// The frame trailer: satellite block (60 bytes), timestamp rule, every frame-info item.
void DecodeSatellite(const uint8_t *p, WexocamFrameInfoExt &f);
bool TimestampOf(uint64_t raw, double tsclock, uint64_t *out);
void DecodeTrailer(const GDesc &d, const uint8_t *data, uint32_t length, uint32_t trailer,
                   WexocamFrameInfoExt &f);

} // namespace calvex::gige

class GImpl : public GCamSlots, public PlBase, public CIo
{
public:
    GImpl(const WexocamModelV2 *model, CamCfg *cfg, std::shared_ptr<GCam> camera);
    ~GImpl() override;

    std::shared_ptr<GCam> record() const { return gcam_; }
    const calvex::gige::GDesc *desc() const { return desc_; }
    // The resolution entry of the current index (null when the index is outside the list).
    const calvex::gige::GResEntry *resEntry() const;
    bool hasPara(uint32_t code) const;
    // Gated put of a table row: E_NOTIMPL without a request when the gate fails.
    int32_t putRow(const char *name, uint32_t value);
    uint32_t WaitPercent() const;
    uint32_t LineTime() const;
    calvex::gige::RateResult MaxFrameRate() const;
    calvex::gige::RateResult MinFrameRate() const;
    bool OnTransportThread() override;
    bool OnRequestThread() override;

    // Cam.
    uint32_t InitFeatureFlags() override;
    bool IsOpen() override { return true; }
    int32_t OpenCam(calvex::FrontBufferGetFn getFront, calvex::FrontBufferPutFn handBack) override;
    void CloseCam() override;
    int32_t StartCam(FrontBuffer **buffers, uint32_t count) override;
    int32_t CycleBuffer(FrontBuffer **, uint32_t) override { return E_UNEXPECTED; }
    bool interrupt_grab(bool enter) override;
    int32_t ResetDevice() override;
    int32_t IspEn(uint8_t on) override;
    int32_t SetExpoTime(uint32_t timeUs) override;
    int32_t SetExpoGain(uint16_t gain) override;
    int32_t SetExpoBoth(uint32_t timeUs, uint16_t gain) override;
    int32_t SetSpeedInternal(uint16_t level) override;
    uint32_t ReadDefect(std::vector<uint8_t> &out) override;
    int32_t FirstPush() override;
    int32_t SetTriggerMode(uint8_t mode) override;
    int32_t TriggerSoft(uint16_t count) override;
    calvex::Rect AlignRoi(const calvex::Rect &rect) override;
    int32_t bWriteRoi(const calvex::Rect &rect) override;
    int32_t SetMultiRoi(calvex::Rect *merged, const calvex::Rect *list, uint32_t count) override;
    int32_t SetLed(uint16_t led, uint16_t state, uint16_t periodMs) override;
    int32_t ReadEEPROM(uint32_t address, uint8_t *buffer, uint32_t length) override;
    int32_t WriteEEPROM(uint32_t address, const uint8_t *buffer, uint32_t length) override;
    int32_t GetEEPROMSize(uint32_t *size) override;
    int32_t RwcFlash(uint32_t command, uint32_t address, uint32_t length,
                     uint8_t *buffer) override;
    int32_t SetBinSkip() override;
    int32_t SetTecEnable(int32_t on) override;
    int32_t SetTecTarget(int32_t target) override;
    int32_t SetFanSpeed(uint16_t speed) override;
    int32_t SetConversionGain(uint8_t mode) override;
    int32_t SetBlackLevel(uint16_t level) override;
    int32_t GetSensorTemperature(int16_t *tenthsC) override;
    int32_t SetLowNoise() override;
    int32_t IspSetWB(const int32_t gains[3]) override;
    int32_t IspSetBB(const uint16_t offsets[3]) override;
    int32_t IspSetMatrix(const double coefficients[9]) override;
    int32_t IspSetAWBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
    int32_t IspSetAERect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
    int32_t IspSetABBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
    int32_t IspSetGamma(const uint16_t *table, uint8_t bitDepth) override;
    int32_t Pause(int32_t pause) override;
    int32_t DdrFlush() override;
    int32_t SetRealTime(int32_t value) override;
    uint32_t GetMaxFrameRate() override { return MaxFrameRate().quotient; }
    uint32_t GetMinFrameRate() override { return MinFrameRate().quotient; }
    int32_t SetFrameRate(uint32_t rate) override;
    int32_t EnablePreciseFrameRate(uint8_t percent, uint8_t precise) override;
    int32_t SetSharpen(uint16_t value) override;
    int32_t SetDenoise(uint8_t level) override;
    int32_t SetHwPercent(uint8_t percent) override;
    int32_t SetAntiShutter(uint8_t on) override;
    int32_t SetExpoPostDelay(uint32_t value) override;
    int32_t SetExpoPreDelay(uint32_t value) override;
    int32_t SetLinePostDelay(uint32_t value) override;
    int32_t SetLinePreDelay(uint32_t value) override;
    void GetIspInfo(calvex::IspInfo &info) override;
    int32_t GetPower(int32_t *power) override;
    int32_t SetGlobalReset(int32_t on) override;
    int32_t GetSequencerMode(uint8_t *mode) override;
    int32_t SetSequencerMode(uint8_t mode) override;
    int32_t bSetSequencerNumber(uint32_t count) override;
    int32_t bSetSequencerExpotime(uint32_t index, uint32_t timeUs) override;
    int32_t bSetSequencerExpogain(uint32_t index, uint32_t gain) override;
    int32_t GetHwEvent(uint16_t event) override;
    int32_t SetHwEvent(uint16_t event, uint8_t state) override;
    int32_t SetTestPattern(int32_t pattern) override;
    int32_t GetChamberHT(int32_t *value) override;
    int32_t GetEnvHT(int32_t *value) override;
    int32_t GetTecVoltage() override;
    int32_t bSetTecVoltageMax(uint32_t volts) override;
    int32_t UARTWrite(const uint8_t *data, uint16_t length) override;
    int32_t UARTRead(uint8_t *data, uint16_t length) override;
    int32_t SetHdrKb(uint16_t k, uint16_t b) override;
    int32_t SetHdrThreshold(uint16_t threshold) override;
    int32_t SetHdrGain(uint16_t low, uint16_t high) override;
    int32_t WriteDefect(uint32_t length, const uint8_t *bytes) override;
    int32_t ReadCfgBlock(uint32_t length, uint8_t *buffer) override;
    int32_t SetOverClock(uint8_t value) override;
    int32_t SetBitRange(uint8_t value) override;
    uint8_t GetOverClockMax() override;
    int32_t ResetSensor() override;
    int32_t ResetSeqTimestamp(uint32_t value) override;
    void GetPixelFormats(calvex::PixelFormatList &list) override;
    void GetResPixelFormats(uint8_t resIndex, calvex::ResPixelFormatList &list) override;
    int32_t PutXY(int32_t x, int32_t y) override;
    int32_t ResetDefect() override;
    int32_t SetLowPower(uint8_t on) override;
    int32_t WriteRegister(uint16_t address, uint16_t value) override;
    int32_t ReadRegister(uint16_t address, uint16_t *value) override;
    int32_t SetDefectHW(uint8_t on) override;
    int32_t SetReadoutMode(uint32_t mode) override;
    int32_t SetTailLight(int32_t on) override;
    int32_t ReadProp(const char *key, char *out, uint32_t length) override;
    int32_t WriteProp(const char *key, const char *value, uint32_t length) override;
    int32_t SetCDS(uint8_t on) override;
    int32_t SetTriggerCancelMode(uint8_t mode) override;
    int32_t SetMechanicalShutter(uint8_t on) override;
    int32_t GetUptime(uint32_t *seconds) override;

    // CIo.
    int32_t IoCtrl(uint32_t line, uint32_t type, int32_t value, int32_t *out) override;
    int32_t IoCtrlType14(uint8_t source) override;

    // PlBase.
    void PutExtraData(const void *bytes, uint32_t length) override;

    // The frame hand-over of one complete frame (receive thread).
    void OnFrame(GPkt *const *pkts, uint32_t count);

    uint8_t ioType14 = 255;
    uint32_t waitPercentSetting = 0xFFFFFFFF;

protected:
    int32_t GigeSetHeat(uint16_t level) override;
    int32_t GigeSetLightSource(uint16_t level) override;

private:
    friend struct GImplTestAccess;
    friend HRESULT calvex::gige::GigePut(GImpl &, uint32_t, uint32_t);
    friend HRESULT calvex::gige::GigePut4(GImpl &, uint32_t, uint32_t, uint32_t, uint32_t,
                                          uint32_t);
    friend HRESULT calvex::gige::GigePutData(GImpl &, uint32_t, uint32_t, const void *, int);
    friend HRESULT calvex::gige::GigeGetValue(GImpl &, uint32_t, uint32_t, int32_t *, uint16_t);
    friend HRESULT calvex::gige::GigeGet(GImpl &, uint32_t, int32_t *);
    friend HRESULT calvex::gige::GigeGetBlock(GImpl &, uint32_t, uint32_t, void *, uint32_t,
                                              uint16_t);
    bool gatePasses(const calvex::gige::GParamRow &row);
    bool zoneOneFlash() const;
    int32_t startStream();

    uint8_t resIndexByte_ = 0; // until the processing part's index is wired
    const calvex::gige::GDesc *desc_ = nullptr;
    std::shared_ptr<GCam> gcam_;
    calvex::FrontBufferGetFn getFront_;
    calvex::FrontBufferPutFn handBack_;
};

class ImplG final : public BaseImpl, public GImpl
{
public:
    ImplG(const WexocamModelV2 *model, CamCfg *cfg, std::shared_ptr<GCam> camera);
    ~ImplG() override;
    HRESULT InitSensor(uint8_t resIndex) override;
    void StopSensor() override;
};

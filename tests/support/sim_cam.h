#pragma once
// A simulated device for camera-object tests: a real `Cam` that records every call, answers
// E_UNEXPECTED while closed, reports a settable feature word and pixel-format lists, and keeps
// its EEPROM in a byte array.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "camlib/usb/cam.h"

namespace calvex::test
{

// The resolution index the Cam part points at; a base so that it exists before Cam.
struct SimCamResIndex {
    uint8_t resIndex = 0;
};

class SimCam : private SimCamResIndex, public Cam
{
public:
    SimCam(const WexocamModelV2 *model, CamCfg *cfg);

    // Operation names in call order.
    std::vector<std::string> calls;
    bool open = false;
    uint32_t featureFlags = 0;
    PixelFormatList pixelFormats;
    // Excluded formats per resolution index (index beyond the vector: none).
    std::vector<ResPixelFormatList> resExclusions;
    std::vector<uint8_t> eeprom = std::vector<uint8_t>(4096, 0xFF);
    // When set, reads deliver at most this many bytes (a short transfer).
    int32_t readLimit = -1;
    // The defect block ReadDefect delivers, and the length it reports (-1: the block's size).
    std::vector<uint8_t> defectBlock;
    int64_t defectReported = -1;
    // What GetIspInfo reports.
    IspInfo ispInfo;
    // Calls with their arguments ("SetExpoTime 16666", "IspSetAERect 10 20 30 40") for the
    // exposure, sequencer, cooling and sensor setters, in call order.
    std::vector<std::string> detail;
    // The sensor's exposure quantiser; unset: a requested time is realised as is.
    std::function<uint32_t(uint32_t)> quantiser;
    // Frame-rate range reported to the precise frame-rate code.
    uint32_t maxFrameRate = 0;
    uint32_t minFrameRate = 0;
    int16_t temperature = 0;
    // Answer of the recorded setters while open (closed: E_UNEXPECTED).
    int32_t setterResult = 0;
    // Called inside SetTecEnable (for overlap tests).
    std::function<void()> onTecEnable;
    // Called inside GetSensorTemperature (for overlap tests).
    std::function<void()> onTemperature;
    // Device services, recorded in `detail` with their arguments. The flash, pipe and UART
    // operations answer serviceResult while open (closed: E_UNEXPECTED); ReadPipe answers 0
    // when the run byte it is given reads 0 (it gave up), else the length.
    int32_t serviceResult = 0;
    // When set, RwcFlash answers what this gives for the command instead of serviceResult.
    std::function<int32_t(uint32_t command)> flashAnswer;
    std::vector<uint8_t> lastRunByte; // the run byte ReadPipe saw, per call
    // Register file of WriteRegister/ReadRegister.
    std::vector<std::pair<uint16_t, uint16_t>> registerWrites;
    // Details beginning with prefix.
    std::vector<std::string> detailOf(const std::string &prefix) const;
    // What AlignRoi answers for a rectangle; unset: the rectangle itself.
    std::function<calvex::Rect(const calvex::Rect &)> align;
    // The camera-side binning names GetBinningList reports (none: no binning).
    std::vector<const char *> binningNames;
    // SetMultiRoi answers E_NOTIMPL unless set; then it answers the enclosing rectangle.
    bool multiRoi = false;
    // Answer of PutXY.
    int32_t putXYResult = E_NOTIMPL;

    uint32_t InitFeatureFlags() override;
    bool IsOpen() override;
    int32_t ResetDevice() override;
    int32_t IspEn(uint8_t on) override;
    uint32_t ReadDefect(std::vector<uint8_t> &out) override;
    void GetIspInfo(calvex::IspInfo &info) override;
    calvex::Rect AlignRoi(const calvex::Rect &rect) override;
    int32_t SetLed(uint16_t led, uint16_t state, uint16_t periodMs) override;
    int32_t ReadEEPROM(uint32_t address, uint8_t *buffer, uint32_t length) override;
    int32_t WriteEEPROM(uint32_t address, const uint8_t *buffer, uint32_t length) override;
    int32_t GetEEPROMSize(uint32_t *size) override;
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
    int32_t bSetSequencerNumber(uint32_t count) override;
    int32_t GetHwEvent(uint16_t event) override;
    int32_t SetHwEvent(uint16_t event, uint8_t state) override;
    int32_t SetTestPattern(int32_t pattern) override;
    void GetPixelFormats(PixelFormatList &list) override;
    void GetResPixelFormats(uint8_t resIndex, ResPixelFormatList &list) override;
    int32_t SetExpoTime(uint32_t timeUs) override;
    int32_t SetExpoGain(uint16_t gain) override;
    int32_t SetExpoBoth(uint32_t timeUs, uint16_t gain) override;
    int32_t bSetSequencerExpotime(uint32_t index, uint32_t timeUs) override;
    int32_t bSetSequencerExpogain(uint32_t index, uint32_t gain) override;
    int32_t SetHwPercent(uint8_t percent) override;
    uint32_t GetActualExpoTime(uint32_t timeUs) override;
    int32_t SetTecEnable(int32_t on) override;
    int32_t SetTecTarget(int32_t target) override;
    int32_t SetFanSpeed(uint16_t speed) override;
    int32_t SetHeat(uint16_t level) override;
    int32_t SetLightSource(uint16_t level) override;
    int32_t SetConversionGain(uint8_t mode) override;
    int32_t SetBlackLevel(uint16_t level) override;
    int32_t GetSensorTemperature(int16_t *tenthsC) override;
    uint32_t GetMaxFrameRate() override;
    uint32_t GetMinFrameRate() override;
    int32_t SetFrameRate(uint32_t rate) override;
    int32_t EnablePreciseFrameRate(uint8_t percent, uint8_t precise) override;
    int32_t SetBinSkip() override;
    int32_t SetLowPower(uint8_t on) override;
    int32_t SetReadoutMode(uint32_t mode) override;
    int32_t SetTriggerCancelMode(uint8_t mode) override;
    int32_t SetAntiShutter(uint8_t on) override;
    int32_t SetLowNoise() override;
    int32_t SetCDS(uint8_t on) override;
    int32_t SetBitRange(uint8_t value) override;
    int32_t SetOverClock(uint8_t value) override;
    int32_t SetGlobalReset(int32_t on) override;
    int32_t SetSharpen(uint16_t value) override;
    int32_t WriteProp(const char *key, const char *value, uint32_t length) override;
    int32_t RwcFlash(uint32_t command, uint32_t address, uint32_t length,
                     uint8_t *buffer) override;
    int32_t FeedPipe(uint32_t count) override;
    int32_t ReadPipe(uint8_t endpoint, void *buffer, uint32_t length,
                     const uint8_t *running) override;
    int32_t WritePipe(uint8_t endpoint, const void *buffer, uint32_t length) override;
    int32_t UARTWrite(const uint8_t *data, uint16_t length) override;
    int32_t UARTRead(uint8_t *data, uint16_t length) override;
    int32_t ST4PlusGuide(uint8_t direction, uint32_t durationMs) override;
    // Recorded as "TriggerSoft <count>"; answers triggerSoftResult while open.
    int32_t TriggerSoft(uint16_t count) override;
    int32_t triggerSoftResult = 0;
    // Recorded as "SetSelfTrigger <x> <y> <w> <h> <count0> <count1>"; answers setterResult.
    int32_t SetSelfTrigger(const SelfTriggerParams &params) override;
    int32_t ResetDefect() override;
    int32_t WriteRegister(uint16_t address, uint16_t value) override;
    int32_t bWriteRoi(const calvex::Rect &rect) override;
    // Recorded as "StartCam <count>": 0 stops the device's stream.
    int32_t StartCam(FrontBuffer **buffers, uint32_t count) override;
    int32_t SetMultiRoi(calvex::Rect *merged, const calvex::Rect *list, uint32_t count) override;
    void GetBinningList(calvex::BinningList &list) override;
    int32_t PutXY(int32_t x, int32_t y) override;
    // Recorded as "bWriteLevelRange mode l t r b" then the four lows and highs ("-" for none).
    int32_t bWriteLevelRange(uint16_t mode, const calvex::Rect *rect, const uint16_t *low,
                             const uint16_t *high) override;

protected:
    // Appends the call to `calls`, and detailText (when not empty) to `detail`. Calls may come
    // from two threads at once: an exposure write made on the callback thread while a stop on
    // the caller's thread ends the device's stream.
    void noteCall(const char *name, const std::string &detailText = std::string());

private:
    std::mutex noteLock_;
    // Records the call; E_UNEXPECTED while closed, else S_OK.
    int32_t note(const char *name);
    // Records the call with its arguments; E_UNEXPECTED while closed, else setterResult.
    int32_t noteArgs(const char *name, std::initializer_list<long long> args);
};

} // namespace calvex::test

#pragma once
// A camera for option and query tests: the streaming test camera on a model slot the test
// owns (one of a few variants, edited further by the test), with a settings tree, a built
// pipeline and a device that records every option-related call with its arguments in
// `detail` ("SetTailLight 1") and answers `deviceResult`. It is also a filter wheel whose
// answers the test scripts.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camlib/models/accessory_interfaces.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/pl_test_camera.h"
#include "tests/support/stream_test_camera.h"

class QarvoAutoFocus;

namespace calvex::test
{

enum class OptVariant {
    Full,    // colour, RAW8/10/12/12PACK, most capability bits, 2 I/O lines, 3 stills
    Mono8,   // monochrome, RAW8 only, no gain range, no trigger bits, no I/O lines
    Gmcy,    // GMCY8 + GMCY12
    Deep,    // RAW11 + RAW14 + RAW16
    Ddr,     // bits 3 and 25
    Bremto,  // bits 26 and 56
    Bit63,   // bits 38 and 63
    Wheel,   // filter wheel (bit 44)
    Adapter, // autofocus adapter (bit 49)
    Aux,     // auxiliary device (bit 50)
    Net,     // networked (bit 45)
};
const char *variantName(OptVariant v);

class OptionTestCamera : public StreamTestCamera, public IFILTERWHEEL
{
public:
    OptionTestCamera(const WexocamModelV2 *model, CamCfg *cfg);

    // Filter wheel.
    int32_t SetSlotNumber(int32_t slots) override;
    int32_t SetPosition(int32_t position) override;
    int32_t GetSlotNumber() override { return wheelSlots; }
    int32_t GetPosition() override { return wheelPosition; }
    int32_t wheelSlots = 7;
    int32_t wheelPosition = 3;

    // Device answers.
    int32_t deviceResult = 0;
    int32_t tecVoltage = 33;
    uint8_t overclockMax = 0;
    int32_t option119 = 0;
    int32_t hwEventState = 1;
    std::map<std::string, std::string> props;

    int32_t GetTecVoltage() override;
    int32_t bSetTecVoltageMax(uint32_t volts) override;
    int32_t SetTailLight(int32_t on) override;
    int32_t SetMotorNumber(uint8_t number) override;
    int32_t SetMotorPos(uint8_t motor, uint16_t position) override;
    int32_t ReadProp(const char *key, char *out, uint32_t length) override;
    int32_t WriteProp(const char *key, const char *value, uint32_t length) override;
    int32_t SetHeartbeat(uint32_t periodMs) override;
    int32_t GetHeartbeat(uint32_t *periodMs) override;
    int32_t ResetSeqTimestamp(uint32_t value) override;
    int32_t SetFocusPos(uint16_t position) override;
    int32_t GetFocusPos(uint16_t *position) override;
    int32_t Reload() override;
    int32_t SetSequencerMode(uint8_t mode) override;
    int32_t GetSequencerMode(uint8_t *mode) override;
    int32_t SetExpoPreDelay(uint32_t value) override;
    int32_t SetExpoPostDelay(uint32_t value) override;
    int32_t SetLinePreDelay(uint32_t value) override;
    int32_t SetLinePostDelay(uint32_t value) override;
    int32_t GetPower(int32_t *power) override;
    int32_t GetChamberHT(int32_t *value) override;
    int32_t GetEnvHT(int32_t *value) override;
    int32_t SetHighFullwell(uint8_t on) override;
    uint8_t GetOverClockMax() override { return overclockMax; }
    int32_t ResetSensor() override;
    int32_t SetZeroOffset(uint8_t on) override;
    int32_t SetMechanicalShutter(uint8_t on) override;
    int32_t GetOption119() override { return option119; }
    int32_t GetUptime(uint32_t *seconds) override;
    int32_t SetDigitalGain(uint16_t gain) override;
    int32_t GetDigitalGain(uint16_t *gain) override;
    int32_t SetFpncHW(uint8_t on) override;
    int32_t SetHdrGain(uint16_t high, uint16_t low) override;
    int32_t SetHdrKb(uint16_t k, uint16_t b) override;
    int32_t SetHdrThreshold(uint16_t threshold) override;
    int32_t SetDefectHW(uint8_t on) override;
    int32_t SetTriggerMode(uint8_t mode) override;
    int32_t ReadRegister(uint16_t address, uint16_t *value) override;
    int32_t WriteRegister(uint16_t address, uint16_t value) override;
    int32_t ReadCfgBlock(uint32_t length, uint8_t *buffer) override;
    // Logs the length and the bytes ("null" for none).
    int32_t WriteDefect(uint32_t length, const uint8_t *bytes) override;
    int32_t SetHwEvent(uint16_t event, uint8_t state) override;
    int32_t GetHwEvent(uint16_t event) override;
    int32_t bSetSequencerExpotime(uint32_t index, uint32_t timeUs) override;
    int32_t bSetSequencerExpogain(uint32_t index, uint32_t gain) override;
    int32_t SetTestPattern(int32_t pattern) override;
    int32_t SetBitDepth(uint8_t deep) override;
    int32_t OnPixelFormatChanged(uint8_t oldFormat) override;
    int32_t StartCam(FrontBuffer **buffers, uint32_t count) override;

    // Camera operations other parts own: the options forward to them; recorded here as
    // "put_Fan 300" and answered with forwardResult.
    HRESULT put_Fan(int speed) override;
    HRESULT put_TEC(int on) override;
    HRESULT put_TECTarget(int target) override;
    HRESULT get_TECTarget(int *target) override;
    HRESULT LoadPreset(unsigned n) override;
    HRESULT forwardResult = S_OK;

    // Detail lines beginning with prefix.
    size_t count(const std::string &prefix) const;

private:
    int32_t rec(const std::string &line);
};

// The camera with its model slot, settings storage and log capture (debug level on).
struct OptionRig {
    explicit OptionRig(OptVariant variant, bool withPipeline = true);
    ~OptionRig();
    OptionRig(const OptionRig &) = delete;
    OptionRig &operator=(const OptionRig &) = delete;

    ICam &api() { return *camera->handle(); }
    // Gives the camera a lens controller (its thread not started) that the rig owns.
    QarvoAutoFocus &installLens();
    bool logged(const std::string &text) const { return log.contains(text); }

    PlTestModel model;
    std::string dir;
    uint32_t savedFlags = 0;
    CaptureLogSink log;
    std::unique_ptr<OptionTestCamera> camera;
    std::unique_ptr<QarvoAutoFocus> lens;
};

} // namespace calvex::test

#pragma once
// A USB test model in the library's model table whose factory builds a real USB camera object
// (ImplUsb over a test model class): fan left on at close, flag bit 44 with a filter-wheel
// interface, two fields and hardware events. Compiled into tests only.

#include <cstdint>
#include <string>
#include <vector>

#include "camlib/models/accessory_interfaces.h"
#include "camlib/models/model_entry.h"
#include "camlib/models/usb_model.h"

class CUsbTestModel : public calvex::UsbModel<CUsbTestModel, CSonyCmos>, public IFILTERWHEEL
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel14;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CUsbTestModel(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                  calvex::UsbBackend &backend, calvex::Clock &clock);

    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t initCalls = 0;
    uint32_t stopCalls = 0;

    // The filter wheel: setters record "SetSlotNumber <v>" / "SetPosition <v>" and answer
    // wheelResult; getters answer the scripted slot count and position.
    int32_t SetSlotNumber(int32_t slots) override;
    int32_t SetPosition(int32_t position) override;
    int32_t GetSlotNumber() override { return wheelSlots; }
    int32_t GetPosition() override { return wheelPosition; }
    std::vector<std::string> wheelCalls;
    int32_t wheelResult = 0;
    int32_t wheelSlots = 5;
    int32_t wheelPosition = 0;
};

// A USB model with a lens mount (flag bit 23) and hardware events (bit 42): the camera object
// creates a lens autofocus controller at open. Its sensor hooks do nothing.
class CUsbLensTestModel : public calvex::UsbModel<CUsbLensTestModel, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel14;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};
    using UsbModel::UsbModel;

    int32_t InitSensorSequence(uint8_t) { return S_OK; }
    int32_t StopSensorSteps() { return S_OK; }
};

// A plain USB model whose frames are exactly their pixel bytes (no trailer, no chip id) and
// which reads RAW8, RAW10 and RAW12 at 64 x 48: the frame path's raw preparation and the
// transport's counters are tested on it. Its sensor hooks do nothing.
class CUsbRawTestModel : public calvex::UsbModel<CUsbRawTestModel, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model05;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};
    using UsbModel::UsbModel;

    int32_t InitSensorSequence(uint8_t) { return S_OK; }
    int32_t StopSensorSteps() { return S_OK; }
};

namespace calvex::test
{

// The raw model's slot (product id 0xFF53, 64 x 48, one field), registered on first use.
const ModelEntry &RegisterUsbRawTestModel();
constexpr uint16_t kUsbRawTestPid = 0xFF53;
constexpr uint32_t kUsbRawTestWidth = 64;
constexpr uint32_t kUsbRawTestHeight = 48;

// The published slot (product id 0xFF51), registered on first use.
const ModelEntry &RegisterUsbTestModel();
// The lens model's slot (product id 0xFF52), registered on first use.
const ModelEntry &RegisterUsbLensTestModel();

} // namespace calvex::test

#pragma once
// The four USB devices of the model table that are not cameras: the filter wheel, the
// autofocus adapter (a focus motor with a thermistor), the LED light source and a device in
// firmware-update mode. They open through the camera path but never stream: their sensor
// hooks do nothing and a frame read answers the processing object's default.
//
// The wheel and the adapter keep settings in the device's EEPROM configuration block; they
// run their own open steps after the device opened and close without the legacy stop.

#include <cstdint>

#include "camlib/models/accessory_interfaces.h"
#include "camlib/models/usb_model.h"

namespace calvex
{

inline constexpr PlUsbTraits kPlUsbAccessory = plUsbClassSteps();
// The LED light source: chip id 0x326A in FPGA word 0xFFFF, version in word 0xFEFF.
inline constexpr PlUsbTraits kPlUsbLedLightSource = [] {
    PlUsbTraits t = plUsbReg16(0x326A, PlUsbPoll::B, kAfterFpgaVersion);
    t.chipRead = PlUsbChipRead::Fpga16;
    return t;
}();
// The update device: chip id 0x331B in register 0xFF00, version in register 0xFE00.
inline constexpr PlUsbTraits kPlUsbFwUpdator =
    plUsbReg16(0x331B, PlUsbPoll::B, kAfterFpgaVersion, 0xFF00);

// The shared shape: no sensor work, no frames.
template <class Self, class Family> class AccessoryModel : public UsbModel<Self, Family>
{
public:
    int32_t InitSensorSequence(uint8_t) { return 0; }
    int32_t StopSensorSteps() { return 0; }
    int32_t ReadFrame(FrontBuffer *frame, uint32_t width, uint32_t height,
                      std::atomic<uint8_t> *run) override
    {
        return PlBase::ReadFrame(frame, width, height, run);
    }

protected:
    using UsbModel<Self, Family>::UsbModel;
};

// The adapter's settings record, kept in its EEPROM configuration block (version 2,
// little-endian on the device's side: the layout is the record's bytes).
struct AfAdapterSettings {
    uint32_t word0;      // cleared at every open and by action 7
    uint32_t rangeMax;   // largest motor position; FPGA register 8
    uint32_t param8;     // kept for the application, 0 ... 5000
    uint32_t param12;    // kept for the application, 0 ... 1000
    uint32_t param16;    // kept for the application, 0 ... 255
    uint32_t reserved20; // 100
    uint32_t position;   // motor position last read from the device
    uint8_t inverted;    // direction inverted; FPGA register 16
    uint8_t hold;        // hold flag; FPGA register 6 of each move
    uint8_t zero[2];
};
static_assert(sizeof(AfAdapterSettings) == 32, "the stored record is 32 bytes");

inline constexpr AfAdapterSettings kAfAdapterDefaults = {0, 60000, 1000, 100, 0, 100, 0, 0, 0, {}};
inline constexpr AfAdapterSettings kAfAdapterMinimum = {0, 0, 0, 0, 0, 0, 0, 0, 0, {}};
inline constexpr AfAdapterSettings kAfAdapterMaximum = {0, 65000, 5000, 1000, 255, 0, 0, 0, 0, {}};

} // namespace calvex

class CFILTERWHEEL : public calvex::AccessoryModel<CFILTERWHEEL, CUsb>, public IFILTERWHEEL
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbAccessory;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CFILTERWHEEL(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                 calvex::UsbBackend &backend, calvex::Clock &clock);

    int32_t SetPosition(int32_t position) override;
    int32_t GetPosition() override;
    int32_t SetSlotNumber(int32_t slots) override { return SetSlot(slots, true); }
    int32_t GetSlotNumber() override { return static_cast<int32_t>(slotCount_); }

    // Slot count n (not range-checked), current slot 0, with store the EEPROM block, then
    // register 4 <- n (its result).
    int32_t SetSlot(int32_t n, bool store);
    // Homes the wheel: current slot 0, register 1 <- 1 twice (the second write's result).
    int32_t ResetFilter();
    // After the device opened: the stored slot count (5, 7 or 8), register 6 and the reset.
    int32_t OpenSteps();

    uint32_t slotCount_ = 7;
    int32_t currentSlot_ = 0;
};

class CAfAdapter : public calvex::AccessoryModel<CAfAdapter, CUsb>, public IZQR
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbAccessory;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CAfAdapter(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
               calvex::UsbBackend &backend, calvex::Clock &clock);

    int32_t ZQR(uint32_t action, uint32_t value, int32_t *out) override;
    // Stores a changed settings record before the device closes.
    void CloseUSB() override;
    // After the device opened: the stored record, the first registers, the position preset.
    int32_t OpenSteps();

    calvex::AfAdapterSettings settings_ = calvex::kAfAdapterDefaults;
    calvex::AfAdapterSettings saved_ = calvex::kAfAdapterDefaults;
    // The last believed temperature, tenths of a degree, and when it was read.
    uint8_t tempValid_ = 0;
    uint32_t tempTimeMs_ = 0;
    int32_t tempValue_ = 0;

private:
    int32_t Move(int32_t target);
    int32_t Temperature();
    uint16_t ReadIndex(uint16_t index);
};

class CLEDLIGHTSOURCE : public calvex::AccessoryModel<CLEDLIGHTSOURCE, CCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbLedLightSource;
    static constexpr calvex::UsbTransport kTransport = {2, 4, 0};
    using AccessoryModel::AccessoryModel;

    // The word the open read; nothing is asked of the device.
    int32_t GetFpgaVersion(uint16_t *version) override;
};

class CFwUpdator : public calvex::AccessoryModel<CFwUpdator, CCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbFwUpdator;
    static constexpr calvex::UsbTransport kTransport = {2, 4, 0};
    using AccessoryModel::AccessoryModel;

    int32_t GetFpgaVersion(uint16_t *version) override;
};

namespace calvex
{

// Register 0xFF00 <- position presets the device's counter; the position is then read back
// into the record (0 when the read fails).
int32_t AfAdapterCommand(CAfAdapter &adapter, int32_t position);
// The board sensor (FPGA index 9) in degrees Celsius, 1/8 degree steps.
float ReadAfAdapterTemperature(CAfAdapter &adapter);

} // namespace calvex

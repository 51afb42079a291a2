#pragma once
// The shapes of the Sony CMOS models 15 to 24, one per board: the 1600 x 1100 sensor on the
// first board generation (15/17) and on the second with its I/O block (16/18), the 5440 x 3648
// sensor on the first generation (19/21) and on the second (20/22), and the 16 MP sensor
// (23/24). The model classes (sony_cmos_models.h) pick a shape and its constants.

#include <cstdint>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/models/sensor_helpers.h"
#include "camlib/models/sony_cmos_late.h"
#include "camlib/models/usb_model.h"

namespace calvex
{

// Size of the model's resolution index (index 0 past the list).
template <class M> Rect SonyFullFrame(const M &m)
{
    const uint8_t i = m.ResolutionIndex < 16 ? m.ResolutionIndex : 0;
    return {0, 0, static_cast<int32_t>(m.Model->res[i].width),
            static_cast<int32_t>(m.Model->res[i].height)};
}
inline bool SonyAllZero(const Rect &r)
{
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

// The 1600 x 1100 sensor on the first board generation: the frame release is the readout
// register (0x0A00 = 0, then = count). kModel17 has the slower USB3 line lengths.
template <class Self, bool kModel17> class SonyCmosTriggerModel : public UsbModel<Self, CSonyCmos>
{
public:
    static constexpr UsbTransport kTransport = {1, 4, 0};

    using UsbModel<Self, CSonyCmos>::UsbModel;

    int32_t StopSensorSteps()
    {
        this->WriteReg(0x0A00, 0);
        return this->SetFanSpeed(0);
    }
    uint32_t InitFeatureFlags() override
    {
        // Boards past FPGA 0x101 can reload their configuration.
        return CUsb::InitFeatureFlags() | (this->fpgaVersion_ > 0x101 ? 1u : 0u);
    }
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return SonyGen1SetExpoTime(*this, lineLength, frameHeight, timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override { return SonyGen1SetGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        lineLength = SonyGen1LineLength(kModel17, level, this->IsUsb2Only(), this->PlbIsWideFormat());
        this->WriteReg(0x8000, static_cast<uint16_t>(lineLength));
        return SetExpoTime(this->PlbGetExpoTime());
    }
    int32_t SetBitDepth(uint8_t deep) override
    {
        static const uint16_t kHold[] = {0x0A00, 0, 0xB200, 1, 0xFFFF, 1};
        this->WriteRegTable(kHold, 6);
        this->SendFlushRequest();
        this->clock().SleepMs(1);
        this->WriteReg(0x0200, deep);
        ApplyRoiWindow(roiWidth, roiHeight, roiX, roiY);
        this->WriteReg(0xB200, 0);
        this->clock().SleepMs(1);
        return this->triggerMode_ == 0 ? this->WriteReg(0x0A00, 0xFFFF) : S_OK;
    }
    int32_t SetTriggerMode(uint8_t) override
    {
        TriggerSoft(this->triggerMode_ == 0 ? 0xFFFF : 0);
        this->clock().SleepMs(20);
        this->SendFlushRequest();
        this->clock().SleepMs(30);
        return S_OK;
    }
    int32_t TriggerSoft(uint16_t count) override
    {
        const int32_t hr = this->WriteReg(0x0A00, 0);
        if (hr < 0)
            return hr;
        return this->WriteReg(0x0A00, count);
    }
    Rect AlignRoi(const Rect &rect) override
    {
        return SonyAlignRoi(kSonyAlignGen1, rect, this->ResolutionIndex, 1600, 1100);
    }
    int32_t WriteRoiRegs(const Rect &rect) override
    {
        const Rect r = SonyAllZero(rect) ? Rect{0, 0, 1600, 1100} : rect;
        return ApplyRoiWindow(static_cast<uint16_t>(r.right - r.left),
                              static_cast<uint16_t>(r.bottom - r.top),
                              static_cast<uint16_t>(r.left), static_cast<uint16_t>(r.top));
    }
    // The window, then the forced speed setting for its height, then its transfer blocks.
    int32_t ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
    {
        roiY = y;
        roiWidth = w;
        roiX = x;
        roiHeight = h;
        SonyGen1Window(*this, w, h, x, y);
        frameHeight = h;
        this->SetSpeed(this->Speed, true);
        return SonyGen1Blocks(*this, w, h, this->PlbIsWideFormat());
    }
    int32_t SetTecEnable(int32_t on) override { return SonyGen1TecEnable(*this, on != 0); }
    int32_t SetTecTarget(int32_t target) override
    {
        return this->WriteRegDelayed(0x2600, static_cast<uint16_t>(target));
    }
    int32_t GetSensorTemperature(int16_t *tenthsC) override
    {
        return SonyGen1Temperature(*this, false, tenthsC);
    }
    int32_t SetRealTime(int32_t value) override
    {
        return this->WriteReg(0xB600, static_cast<uint16_t>(value & 0xFF));
    }
    int32_t SetConversionGain(uint8_t mode) override
    {
        this->WriteReg(0x1007, mode ? 0x1001 : 0x1000);
        return this->CallExpoProcGain();
    }
    int32_t GetFpgaVersion(uint16_t *version) override
    {
        *version = this->fpgaVersion_;
        return S_OK;
    }

    uint32_t lineLength = 2000;
    uint16_t roiHeight = 1100;
    uint16_t roiWidth = 1600;
    uint16_t roiX = 0;
    uint16_t roiY = 0;
    uint16_t frameHeight = 1100;
};

// The 5440 x 3648 sensor on the first board generation, with its long-exposure frame release.
// kModel21 has the colour model's USB3 line lengths.
template <class Self, bool kModel21>
class SonyCmosLongExposureModel : public UsbModel<Self, CSonyCmos>
{
public:
    static constexpr UsbTransport kTransport = {1, 4, 0};
    static constexpr uint32_t kLongExposureUs = 5000000;

    using UsbModel<Self, CSonyCmos>::UsbModel;

    int32_t StopSensorSteps()
    {
        TriggerSoft(0);
        return this->SetFanSpeed(0);
    }
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return Sony1921SetExpoTime(*this, lineLength, frameHeight, this->ResolutionIndex, timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override { return Sony1921SetGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        lineLength = Sony1921LineLength(kModel21, level, this->IsUsb2Only(), this->ResolutionIndex,
                                        this->PlbIsWideFormat(), roiWidth);
        return this->WriteReg(0x8000, static_cast<uint16_t>(lineLength));
    }
    int32_t SetBitDepth(uint8_t deep) override
    {
        if (this->ResolutionIndex == 0) {
            const bool wide = this->PlbIsWideFormat();
            this->WriteReg(0x1000, wide ? 0x0503 : 0x0501);
            this->WriteReg(0x1000, wide ? 0x0630 : 0x0620);
            this->WriteReg(0x1000, 0x0750);
        }
        this->WriteReg(0x0200, deep);
        return ApplyRoiWindow(roiWidth, roiHeight, roiX, roiY);
    }
    int32_t SetTriggerMode(uint8_t) override
    {
        Trigger(this->triggerMode_ == 0 ? 0xFFFF : 0);
        this->clock().SleepMs(20);
        this->SendFlushRequest();
        this->clock().SleepMs(30);
        return S_OK;
    }
    int32_t TriggerSoft(uint16_t count) override { return Trigger(count); }
    // The frame release. With an exposure above 5 s a single frame is taken in the sensor's
    // long-exposure mode: armed by the first trigger, released by the next stop or start.
    int32_t Trigger(uint16_t n)
    {
        const uint32_t e = this->PlbGetExpoTime();
        int32_t hr = 0;
        if (n == 0 || n == 0xFFFF) {
            if ((hr = this->WriteRegTable(kSony1921Stop, 10)) < 0 ||
                (hr = this->SendFlushRequest()) < 0 ||
                (hr = this->WriteRegTable(kSony1921Flush, 10)) < 0)
                return hr;
            if (n == 0xFFFF && (hr = this->WriteReg(0x0A00, 0xFFFF)) < 0)
                return hr;
            longExposureArmed = 0;
            if (e > kLongExposureUs)
                return S_OK;
        } else if (e > kLongExposureUs) {
            // Further counts while the exposure is long are taken without a write.
            if (n != 1)
                return S_OK;
            if ((hr = this->WriteRegTable(kSony1921Arm1, 16)) < 0 ||
                (hr = this->SendFlushRequest()) < 0 ||
                (hr = this->WriteRegTable(kSony1921Arm2, 22)) < 0)
                return hr;
            longExposureArmed = 1;
            return S_OK;
        } else if (longExposureArmed && (hr = this->WriteRegTable(kSony1921Release, 6)) < 0) {
            return hr;
        }
        if ((hr = this->WriteReg(0x0A00, 0)) < 0)
            return hr;
        this->clock().SleepMs(1);
        if ((hr = this->SendFlushRequest()) < 0 ||
            (hr = this->WriteRegTable(kSony1921Flush, 10)) < 0 ||
            (hr = this->WriteReg(0x0A00, n)) < 0)
            return hr;
        longExposureArmed = 0;
        return S_OK;
    }
    Rect AlignRoi(const Rect &rect) override
    {
        return SonyAlignRoi(kSonyAlign1921, rect, this->ResolutionIndex, 5440, 3648);
    }
    int32_t WriteRoiRegs(const Rect &rect) override
    {
        const Rect r = SonyAllZero(rect) ? SonyFullFrame(*this) : rect;
        return ApplyRoiWindow(static_cast<uint16_t>(r.right - r.left),
                              static_cast<uint16_t>(r.bottom - r.top),
                              static_cast<uint16_t>(r.left), static_cast<uint16_t>(r.top));
    }
    // Readout stopped, the window, the forced speed setting, the transfer blocks, and in video
    // mode continuous readout again.
    int32_t ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
    {
        roiWidth = w;
        roiHeight = h;
        roiX = x;
        roiY = y;
        Trigger(0);
        this->clock().SleepMs(1);
        this->SendFlushRequest();
        this->clock().SleepMs(1);
        Sony1921Window(*this, this->ResolutionIndex, w, h, x, y);
        if (this->ResolutionIndex == 0)
            frameHeight = h;
        this->SetSpeed(this->Speed, true);
        const int32_t hr = Sony1921Blocks(*this, w, h, this->PlbIsWideFormat());
        return this->triggerMode_ == 0 ? Trigger(0xFFFF) : hr;
    }
    int32_t SetTecEnable(int32_t on) override { return SonyGen1TecEnable(*this, on != 0); }
    int32_t SetTecTarget(int32_t target) override
    {
        return this->WriteRegDelayed(0x2600, static_cast<uint16_t>(target));
    }
    int32_t GetSensorTemperature(int16_t *tenthsC) override
    {
        return SonyGen1Temperature(*this, true, tenthsC);
    }
    int32_t DdrFlush() override
    {
        int32_t hr = this->WriteReg(0xE800, 0);
        if (hr < 0)
            return hr;
        this->clock().SleepMs(1);
        if ((hr = this->SendFlushRequest()) < 0)
            return hr;
        this->clock().SleepMs(30);
        if ((hr = this->WriteReg(0xE800, 1)) < 0)
            return hr;
        this->clock().SleepMs(1);
        return S_OK;
    }
    int32_t SetRealTime(int32_t value) override
    {
        return this->WriteReg(0xEA00, static_cast<uint16_t>(value & 0xFF));
    }
    int32_t GetFpgaVersion(uint16_t *version) override { return this->ReadReg(0xFEFF, version); }

    uint32_t lineLength = 2320;
    uint16_t roiHeight = 3728;
    uint16_t roiWidth = 5440;
    uint16_t roiX = 0;
    uint16_t roiY = 0;
    uint16_t frameHeight = 3648;
    uint8_t longExposureArmed = 0;
};

// Constants of a second-generation board: initial members, the 5440-wide sensor's layouts
// (large), the stop write and the vertical window offsets of that sensor.
struct SonyIoUsbRow {
    uint32_t initlength;
    uint32_t roiWidth;
    uint32_t roiHeight;
    uint32_t minFrameLines;
    bool large;
    uint16_t stopRegister;
    uint16_t stopValue;
    uint16_t yOffset0;
    uint16_t yOffset;
};
inline constexpr SonyIoUsbRow kSonyIoUsb1618 = {640, 3200, 2200, 2256, false, 0x1002, 1, 0, 0};
inline constexpr SonyIoUsbRow kSonyIoUsb20 = {690, 5440, 3648, 3728, true, 0x0100, 0, 41, 15};
inline constexpr SonyIoUsbRow kSonyIoUsb22 = {690, 5440, 3648, 3728, true, 0x0100, 0, 40, 14};

// The second board generation with its I/O block (CIoUsb): speed as a bandwidth percentage,
// the frame paced by the precise frame rate, trigger lines, heater and fan.
template <class Self, const SonyIoUsbRow &kRow>
class SonyCmosIoUsbModel : public UsbModelIoUsb<Self, CSonyCmos>
{
    static constexpr bool kLarge = kRow.large;

public:
    static constexpr UsbTransport kTransport = {1, 4, 0};

    using UsbModelIoUsb<Self, CSonyCmos>::UsbModelIoUsb;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t)
    {
        return kLarge ? PrepareReadout() : pendingOperation("InitSensor");
    }
    int32_t StopSensorSteps() { return WriteRegAndSettle(*this, kRow.stopRegister, kRow.stopValue); }
    int32_t PrepareReadout() { return pendingOperation("PrepareReadout"); }

    uint32_t InitFeatureFlags() override { return CUsb::InitFeatureFlags() | 1u; }
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        if constexpr (kLarge)
            return Sony2022SetExpoTime(*this, initlength, minFrameLines, this->PreciseFrameRate,
                                       this->clockFactor, this->ResolutionIndex, timeUs);
        else
            return SonyGen2SetExpoTime(*this, initlength, minFrameLines, this->PreciseFrameRate,
                                       this->clockFactor, timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override
    {
        return kLarge ? Sony2022SetGain(*this, gain) : SonyGen2SetGain(*this, gain);
    }
    int32_t EnablePreciseFrameRate(uint8_t percent, uint8_t apply) override
    {
        return SetBandwidth(percent, apply);
    }
    // The line length of a bandwidth percentage, with the shortest frame and the pacing of the
    // current window; apply recomputes exposure and frame rate through the precise setting.
    int32_t SetBandwidth(uint8_t percent, uint8_t apply)
    {
        if (percent == 0)
            return E_INVALIDARG;
        const bool wide = this->PlbIsWideFormat();
        minFrameLines = kLarge ? Sony2022MinVmax(this->ResolutionIndex) : roiHeight + 76;
        ApplyLineTiming(roiWidth, roiHeight);
        lineBase = kLarge ? Sony2022BaseLine(this->ResolutionIndex, this->IsUsb2Only(), wide)
                          : SonyGen2BaseLine(this->IsUsb2Only(), wide);
        initlength = SonyInitLength(lineBase, percent);
        this->WriteReg(0x0700, static_cast<uint16_t>(initlength));
        if (apply)
            this->SetPrecise(this->PreciseFrameRate);
        return S_OK;
    }
    void ApplyLineTiming(uint32_t w, uint32_t h)
    {
        pacingValue = SonyGen2LineTiming(*this, w, h, this->PlbIsWideFormat(),
                                         this->realTime_ != 0, kLarge);
    }
    int32_t FirstPush() override
    {
        if constexpr (kLarge) {
            return CUsb::FirstPush();
        } else {
            int32_t hr = 0;
            if (this->triggerMode_ != 0) {
                if ((hr = SonySwitchTriggerMode(*this, true)) < 0)
                    return hr;
                this->IoCtrlSet14(0, 5);
                this->clock().SleepMs(5);
            } else if ((hr = SonySwitchTriggerMode(*this, false)) < 0) {
                return hr;
            }
            if ((hr = this->WriteReg(0xEE00, 1)) < 0)
                return hr;
            return this->DdrFlush();
        }
    }
    int32_t SetBitDepth(uint8_t) override
    {
        this->WriteReg(0xB200, 1);
        this->clock().SleepMs(1);
        this->SendFlushRequest();
        this->clock().SleepMs(1);
        this->WriteReg(0x0200, this->PlbIsWideFormat() ? 1 : 0);
        SetBandwidth(this->Bandwidth, 1);
        return this->WriteReg(0xB200, 0);
    }
    int32_t SetTriggerMode(uint8_t) override
    {
        this->Pause(1);
        this->clock().SleepMs(10);
        if (this->triggerMode_ == 0) {
            SonySwitchTriggerMode(*this, false);
            this->WriteReg(0xEC29, 0);
            this->WriteReg(0xEC50, 0);
            this->CallExpoProcBoth();
        } else if (this->triggerMode_ == 1) {
            SonySwitchTriggerMode(*this, true);
            this->IoCtrlSet14(0, 5);
        } else {
            SonySwitchTriggerMode(*this, true);
            this->WriteReg(0xEC29, this->mixedTrigger_);
        }
        this->DdrFlush();
        this->Pause(0);
        this->clock().SleepMs(10);
        return S_OK;
    }
    // 0xFFFF leaves trigger mode, 0 cancels the frames asked for, n asks for n frames (and
    // releases them at once where no hardware line does).
    int32_t TriggerSoft(uint16_t n) override
    {
        int32_t hr = 0;
        if (n == 0xFFFF) {
            hr = SonySwitchTriggerMode(*this, false);
            return hr > 0 ? S_OK : hr;
        }
        if (n == 0) {
            if ((hr = this->Pause(1)) < 0)
                return hr;
            this->clock().SleepMs(10);
            if ((hr = SonySwitchTriggerMode(*this, false)) < 0)
                return hr;
            this->clock().SleepMs(1);
            if ((hr = SonySwitchTriggerMode(*this, true)) < 0)
                return hr;
            this->clock().SleepMs(1);
            if ((hr = this->DdrFlush()) < 0 || (hr = this->Pause(0)) < 0)
                return hr;
            this->clock().SleepMs(10);
            return S_OK;
        }
        if ((hr = this->IoCtrlSet18(0, n)) < 0)
            return hr;
        if (this->triggerSource == 5 || this->mixedTrigger_) {
            HwTriples pulse;
            pulse.add(0xEC0A, 0).add(0xEC0A, 1).add(0xEC0A, 0);
            hr = pulse.send(*this);
            if (kLarge && hr < 0)
                return hr;
        }
        return S_OK;
    }
    Rect AlignRoi(const Rect &rect) override
    {
        const Rect f = SonyFullFrame(*this);
        return SonyAlignRoi(kSonyAlignGen2, rect, this->ResolutionIndex, f.right, f.bottom);
    }
    int32_t WriteRoiRegs(const Rect &rect) override
    {
        const Rect r = SonyAllZero(rect) ? SonyFullFrame(*this) : rect;
        ApplyRoiWindow(static_cast<uint16_t>(r.right - r.left),
                       static_cast<uint16_t>(r.bottom - r.top), static_cast<uint16_t>(r.left),
                       static_cast<uint16_t>(r.top));
        return SetBandwidth(this->Bandwidth, 1);
    }
    int32_t ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
    {
        roiWidth = w;
        roiHeight = h;
        if constexpr (kLarge)
            Sony2022Window(*this, this->ResolutionIndex, w, h, x, y, kRow.yOffset0, kRow.yOffset);
        else
            SonyGen2Window(*this, w, h, x, y);
        ApplyLineTiming(roiWidth, roiHeight);
        this->DdrFlush();
        return S_OK;
    }
    int32_t SetHeat(uint16_t level) override { return SonyGen2SetHeat(*this, level); }
    int32_t SetTecEnable(int32_t on) override { return SonyGen2TecEnable(*this, on != 0); }
    int32_t SetTecTarget(int32_t target) override
    {
        if (!kLarge)
            this->clock().SleepMs(20);
        return this->WriteRegDelayed(0x4300, static_cast<uint16_t>(target));
    }
    int32_t SetFanSpeed(uint16_t level) override { return SonyGen2SetFan(*this, level); }
    int32_t GetSensorTemperature(int16_t *tenthsC) override
    {
        return SonyGen2Temperature(*this, kLarge, tenthsC);
    }
    int32_t SetRealTime(int32_t value) override
    {
        return this->WriteReg(0xB600, value ? 0 : pacingValue);
    }
    uint32_t GetMaxFrameRate() override
    {
        const uint64_t frame = uint64_t{initlength} * minFrameLines;
        if (frame == 0)
            return 0;
        return static_cast<uint32_t>((kLarge ? 490050000ull : 500000000ull) / frame);
    }
    uint32_t GetMinFrameRate() override
    {
        if (!kLarge || lineBase == 0)
            return 1;
        return 490050000u / (lineBase * 65520u) + 1;
    }
    int32_t GetTecVoltage() override
    {
        return kLarge ? CSonyCmos::GetTecVoltage() : static_cast<int32_t>(this->ReadAdcReg(0x4600));
    }
    int32_t GetFpgaVersion(uint16_t *version) override
    {
        if (kLarge)
            return this->ReadReg(0xFEFF, version);
        *version = this->fpgaVersion_;
        return S_OK;
    }
    int32_t SetConversionGain(uint8_t mode) override
    {
        if (kLarge)
            return CSonyCmos::SetConversionGain(mode);
        this->WriteReg(0x1007, mode ? 0x1001 : 0x1000);
        return this->CallExpoProcGain();
    }

    uint32_t initlength = kRow.initlength;
    uint32_t roiWidth = kRow.roiWidth;
    uint32_t roiHeight = kRow.roiHeight;
    uint32_t minFrameLines = kRow.minFrameLines;
    uint32_t lineBase = kRow.initlength;
    uint16_t pacingValue = 0;
};

// The 16 MP sensor: sensor registers by 16-bit address (WriteReg8x2), frame length in camera
// registers. kModel24 has the integer exposure clock and its own line lengths.
template <class Self, bool kModel24> class SonyCmos16mpModel : public UsbModel<Self, CSonyCmos>
{
public:
    static constexpr UsbTransport kTransport = {1, 4, 0};

    using UsbModel<Self, CSonyCmos>::UsbModel;

    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return Sony16mpSetExpoTime(*this, kModel24, this->fpgaVersion_, lineLength,
                                   this->ResolutionIndex, timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override
    {
        return this->WriteReg8x2(0x61, Sony16mpGainValue(gain));
    }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        lineLength = Sony16mpLineLength(kModel24, level, this->IsUsb2Only(), this->ResolutionIndex,
                                        this->PlbIsWideFormat());
        return this->WriteReg(0x8000, static_cast<uint16_t>(lineLength));
    }
    int32_t SetBitDepth(uint8_t deep) override
    {
        this->WriteReg(0x0200, deep);
        return this->SetSpeed(this->Speed, true);
    }
    int32_t GetFpgaVersion(uint16_t *version) override
    {
        *version = this->fpgaVersion_;
        return S_OK;
    }

    uint32_t lineLength = kModel24 ? 930 : 7440;
};

} // namespace calvex

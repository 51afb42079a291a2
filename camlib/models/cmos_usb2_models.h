#pragma once
// The USB 2.0 CMOS models on the CCmos family that read frames from bulk endpoint 2 with four
// transfers: CCmosModel07 to CCmosModel14. Each joins its sensor code (exposure, gain, line
// timing, windows) with its hooks: the sensor start and stop and the switch to a still
// resolution and back.

#include <cstdint>

#include "camlib/models/cmos_curves.h"
#include "camlib/models/cmos_models.h"
#include "camlib/models/usb_model.h"
#include "camlib/usb/cmos2_overrides.h"

namespace calvex
{

// The USB 2.0-only transport: endpoint 2, four transfers, not a C7415 device. Every model
// brings its own stop.
template <class Self> class CmosUsb2Model : public UsbModel<Self, CCmos>
{
public:
    static constexpr UsbTransport kTransport = {2, 4, 0};

protected:
    using UsbModel<Self, CCmos>::UsbModel;
};

// Width and height of resolution index of the model's list (index 0 past the list).
template <class M> RoiWindow FullFrameOf(const M &m, uint8_t index)
{
    const WexocamResolution &r = m.Model->res[index < 16 ? index : 0];
    return {static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height), 0, 0};
}

} // namespace calvex

class CCmosModel07 : public calvex::ModelCurve<CCmosModel07, calvex::CmosUsb2Model<CCmosModel07>>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel07;
    static constexpr const uint8_t *kCurve = calvex::kCurveCmos07;
    using ModelCurve::ModelCurve;

    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps() { return 0; }
    int32_t StillCaptureSteps(uint8_t resIndex, bool entering, bool raw);
    int32_t SetExpoTime(uint32_t timeUs) override;
    int32_t SetExpoGain(uint16_t gain) override { return calvex::Cmos07SetGain(*this, gain); }
    int32_t SetSpeed(uint16_t speed, bool force) override;
    int32_t SetBinSkip() override;
    int32_t WriteRoiRegs(const calvex::Rect &rect) override;

    uint16_t lineLength = 7608;
};

class CCmosModel08 : public calvex::CmosUsb2Model<CCmosModel08>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel08;
    using CmosUsb2Model::CmosUsb2Model;

    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return calvex::Cmos08SetExpoTime(*this, lineLength, ResolutionIndex, timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override { return calvex::Cmos08SetGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override;
    int32_t GetFpgaVersion(uint16_t *version) override { return bReadFPGA(0xFEFF, version); }

    // Sensor mode by the bridge, the bridge init table, FPGA mode and speed; readout on (1).
    int32_t InitSensorSequence(uint8_t resIndex);
    calvex::DataTables StartTables() const;
    int32_t StopSensorSteps();
    int32_t StillCaptureSteps(uint8_t index, bool entering, bool raw);
    // The sensor mode of the resolution; a failing first table does not end it.
    int32_t WriteSensorMode();
    // The FPGA window and mode of the resolution (none past index 2), then 20 ms.
    void ApplyResolutionMode();
    void StopReadout() { WriteReg(0x0A00, 0); }
    void RunReadout() { WriteReg(0x0A00, 1); }

    int32_t lineLength = 7440;
};

class CCmosModel09 : public calvex::ModelCurve<CCmosModel09, calvex::CmosUsb2Model<CCmosModel09>>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel09;
    static constexpr const uint8_t *kCurve = calvex::kCurveCmos09;
    using ModelCurve::ModelCurve;

    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps() { return WriteSensorReg(0x0D, 1); }
    int32_t StillCaptureSteps(uint8_t resIndex, bool entering, bool raw);
    int32_t SetExpoTime(uint32_t timeUs) override { return SetExpoLines(timeUs, Speed); }
    int32_t SetExpoLines(uint32_t timeUs, uint16_t speed);
    int32_t SetExpoGain(uint16_t gain) override { return calvex::Cmos09SetGain(*this, gain); }
    int32_t SetSpeed(uint16_t speed, bool force) override;
    int32_t WriteRoiRegs(const calvex::Rect &rect) override;
    calvex::Rect AlignRoi(const calvex::Rect &rect) override;

    uint16_t hblank = 0;
    uint16_t roiWidth = 0;
};

class CCmosModel10 : public calvex::CmosUsb2Model<CCmosModel10>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel10;
    using CmosUsb2Model::CmosUsb2Model;

    int32_t InitSensorSequence(uint8_t resIndex);
    calvex::DataTables StartTables() const;
    int32_t StopSensorSteps();
    int32_t StillCaptureSteps(uint8_t resIndex, bool entering, bool raw);
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return calvex::Cmos10SetExpoTime(*this, lineLength, roiHeight, ResolutionIndex, timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override { return calvex::Cmos10SetGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override;
    int32_t WriteRoiRegs(const calvex::Rect &rect) override;
    int32_t SetBlackLevel(uint16_t level) override
    {
        return calvex::Cmos10SetBlackLevel(*this, level);
    }
    int32_t DdrFlush() override { return calvex::CmosFpgaDdrFlush(*this); }
    int32_t SetRealTime(int32_t mode) override { return calvex::CmosFpgaSetRealTime(*this, mode); }
    calvex::Rect AlignRoi(const calvex::Rect &rect) override;
    int32_t GetFpgaVersion(uint16_t *version) override;

    // Window members, sensor and FPGA window, then the speed level and exposure again and the
    // frame-buffer flush, whose result is returned.
    int32_t ApplyRoiWindow(uint16_t width, uint16_t height, uint16_t left, uint16_t top);
    int32_t RestartReadoutNoWait(uint16_t mode)
    {
        return calvex::Cmos10RestartReadoutNoWait(*this, mode);
    }
    // The readout table, the full-frame window, and the FPGA mode of the resolution.
    int32_t ApplyResolutionMode();

    int32_t lineLength = 1000;
    uint16_t roiHeight = 1536;
    uint16_t roiWidth = 2048;
};

class CCmosModel11 : public calvex::ModelCurve<CCmosModel11, calvex::CmosUsb2Model<CCmosModel11>>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel11;
    static constexpr const uint8_t *kCurve = calvex::kCurveCmos11;
    using ModelCurve::ModelCurve;

    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t StillCaptureSteps(uint8_t resIndex, bool entering, bool raw);
    int32_t SetExpoTime(uint32_t timeUs) override { return SetExpoLines(timeUs, Speed); }
    int32_t SetExpoLines(uint32_t timeUs, uint16_t speed);
    int32_t SetExpoGain(uint16_t gain) override { return calvex::Cmos11SetGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        return calvex::Cmos11SetSpeed(*this, level, ResolutionIndex);
    }
    int32_t WriteRoiRegs(const calvex::Rect &rect) override;
    int32_t SetBinSkip() override;
    calvex::Rect AlignRoi(const calvex::Rect &rect) override;
    uint8_t EepromWriteRequest() override { return 0x21; }
    uint8_t EepromReadRequest() override { return 0x20; }
    // The full-frame window, bin/skip mode and blanking of the resolution (0 to 2).
    void ApplyResolutionMode();

    uint32_t hblank = 0;
    uint32_t roiWidth = 0;
};

class CCmosModel12 : public calvex::CmosUsb2Model<CCmosModel12>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel12;
    using CmosUsb2Model::CmosUsb2Model;

    int32_t InitSensorSequence(uint8_t) { return WaitFpgaReady(); }
    calvex::DataTables StartTables() const;
    int32_t StopSensorSteps();
    int32_t StillCaptureSteps(uint8_t resIndex, bool entering, bool raw);
    int32_t SetExpoTime(uint32_t timeUs) override;
    int32_t SetExpoGain(uint16_t gain) override;
    int32_t SetSpeedInternal(uint16_t level) override;
    int32_t WriteRoiRegs(const calvex::Rect &rect) override;
    int32_t SetBinSkip() override;
    int32_t DdrFlush() override { return calvex::CmosFpgaDdrFlush(*this); }
    int32_t SetRealTime(int32_t mode) override { return calvex::CmosFpgaSetRealTime(*this, mode); }
    calvex::Rect AlignRoi(const calvex::Rect &rect) override;

    // Window members and line base, sensor and FPGA window, then the speed level and exposure
    // again and the frame-buffer flush, whose result is returned.
    int32_t ApplyRoiWindow(uint16_t width, uint16_t height, uint16_t left, uint16_t top);
    // The whole sensor start after power-on or a resolution change.
    int32_t WaitFpgaReady();

    uint16_t roiHeight = 1944;
    uint16_t roiWidth = 2592;
    uint16_t lineLength = 5880;
    uint16_t lineBase = 5880;
};

class CCmosModel13 : public calvex::ModelCurve<CCmosModel13, calvex::CmosUsb2Model<CCmosModel13>>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel13;
    static constexpr const uint8_t *kCurve = calvex::kCurveCmos13;
    using ModelCurve::ModelCurve;

    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t SetExpoTime(uint32_t timeUs) override;
    int32_t SetExpoGain(uint16_t gain) override;
    int32_t SetSpeedInternal(uint16_t level) override
    {
        return calvex::Cmos13SetSpeed(*this, level);
    }
    uint8_t SensorReadRequest() override { return 0x12; }
    uint8_t SensorWriteRequest() override { return 0x13; }
};

class CCmosModel14 : public calvex::CmosUsb2Model<CCmosModel14>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel14;
    using CmosUsb2Model::CmosUsb2Model;

    int32_t InitSensorSequence(uint8_t resIndex);
    calvex::DataTables StartTables() const;
    int32_t StopSensorSteps();
    int32_t SetExpoTime(uint32_t timeUs) override;
    int32_t SetExpoGain(uint16_t gain) override;
    int32_t SetSpeedInternal(uint16_t level) override;

    uint32_t lineLength = 0;
    uint32_t lineLengthWritten = 0;
};

#pragma once
// The CMOS model classes on the CCmos family. Each joins its sensor family, optional I/O mixin and
// processing part; constants and initial member values are the model's own.

#include <cstdint>

#include "camlib/core/clock.h"
#include "camlib/models/cmos_curves.h"
#include "camlib/models/model_entry.h"
#include "camlib/models/usb_model.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/usb/cmos_sensor.h"

namespace calvex
{

// The output-curve hook as a mixin: once the processing part is built it gets the model's own
// curve (Self::kCurve) for the 8-bit pipeline.
template <class Self, class Base> class ModelCurve : public Base
{
protected:
    ModelCurve(const char *id, CamCfg *cfg, const WexocamModelV2 *model, UsbBackend &backend,
               Clock &clock)
        : Base(id, cfg, model, backend, clock)
    {
        this->PlbSetModelHook(Self::kCurve, nullptr);
    }
};

// The USB 2.0 CMOS models on endpoint 1, each with its own output curve.
template <class Self> class CmosCurveModel : public ModelCurve<Self, UsbModel<Self, CCmos>>
{
public:
    static constexpr UsbTransport kTransport = {1, 4, 0};

protected:
    using ModelCurve<Self, UsbModel<Self, CCmos>>::ModelCurve;
};

// The legacy stop: legacy init stage 0, 10 ms, the sensor register write, settleMs (when not 0),
// then 20 ms; the write's result.
int32_t CmosLegacyStop(CCmos &device, uint16_t address, uint16_t value, uint32_t settleMs);

template <class Self, uint16_t kStopRegister, uint16_t kStopValue, uint32_t kSettleMs>
class CmosLegacyStopModel : public CmosCurveModel<Self>
{
public:
    using CmosCurveModel<Self>::CmosCurveModel;

    int32_t StopSensorSteps()
    {
        return CmosLegacyStop(*this, kStopRegister, kStopValue, kSettleMs);
    }
};

// The readout the window and timing routines depend on: resolution index, bin/skip, link.
template <class M> CmosReadout readoutOf(const M &m)
{
    return {m.ResolutionIndex, m.Skip != 0, m.IsUsb2Only()};
}

// Re-applies the exposure of each processing object through the model's exposure-lines
// operation at speed index 0: the 8-bit one, then the 16-bit one of a model deeper than 8 bits.
template <class M> void reapplyExposureLines(M &m)
{
    if (m.Pl8)
        m.SetExpoLines(m.Pl8->Settings.ExposureTime, 0);
    const ModelEntry *entry = EntryOf(m.Model);
    if (entry && entry->maxBitDepth > 8 && m.Pl16)
        m.SetExpoLines(m.Pl16->Settings.ExposureTime, 0);
}

// The common opening of the still switch of the CMOS models: the index first, then 10 ms.
template <class M> void enterStillIndex(M &m, uint8_t resIndex)
{
    m.ResolutionIndex = resIndex;
    m.clock().SleepMs(10);
}

// The 8.5 and 10 MP models (kModel 3 or 4): the same routines, their own window and line data.
template <class Self, int kModel>
class Cmos0304Model : public CmosLegacyStopModel<Self, 0x0103, 0x0100, 30>
{
public:
    using CmosLegacyStopModel<Self, 0x0103, 0x0100, 30>::CmosLegacyStopModel;

    int32_t InitSensorSequence(uint8_t resIndex);
    DataTables StartTables() const;
    int32_t StillCaptureSteps(uint8_t resIndex, bool entering, bool raw);
    int32_t SetExpoTime(uint32_t timeUs) override { return SetExpoLines(timeUs, this->Speed); }
    int32_t SetExpoGain(uint16_t gain) override { return Cmos0304SetGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override { return Cmos0304SetSpeed(*this, level); }
    int32_t SetBinSkip() override;
    int32_t SetExpoLines(uint32_t timeUs, uint16_t speed)
    {
        return Cmos0304SetExpoLines(*this, kModel, lines(), timeUs, speed);
    }
    int32_t SetLineLength()
    {
        return Cmos0304SetLineLength(*this, kModel, lines(), readoutOf(*this));
    }
    void ApplyResolutionMode() { Cmos0304ApplyResolutionMode(*this, kModel, readoutOf(*this)); }

    uint32_t lineLength = 14880;
    uint32_t lineLengthWritten = 14880;
    uint8_t highRevision = 0;

private:
    CmosLineState lines() { return {lineLength, lineLengthWritten}; }
};

} // namespace calvex

class CCmosModel01 : public calvex::CmosLegacyStopModel<CCmosModel01, 0x301A, 0x10C8, 0>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel01;
    static constexpr const uint8_t *kCurve = calvex::kCurveA;
    using CmosLegacyStopModel::CmosLegacyStopModel;

    int32_t InitSensorSequence(uint8_t resIndex);
    calvex::DataTables StartTables() const;
    int32_t StillCaptureSteps(uint8_t resIndex, bool entering, bool raw);
    int32_t SetExpoTime(uint32_t timeUs) override { return SetExpoLines(timeUs, Speed); }
    int32_t SetExpoGain(uint16_t gain) override { return calvex::Cmos01SetGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        return calvex::Cmos01SetSpeed(*this, level);
    }
    int32_t SetExpoLines(uint32_t timeUs, uint16_t speed)
    {
        return calvex::Cmos01SetExpoLines(*this, {lineLength, lineLengthWritten}, timeUs, speed);
    }
    // The line length of the resolution and link, half of it to 0x300C.
    int32_t SetLineLength();
    // The window, read mode and frame length of the resolution.
    void ApplyResolutionMode();

    uint32_t lineLength = 2300;
    uint32_t lineLengthWritten = 2300;
    uint8_t highRevision = 0;
};

class CCmosModel02 : public calvex::CmosCurveModel<CCmosModel02>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel02;
    static constexpr const uint8_t *kCurve = calvex::kCurveB;
    using CmosCurveModel::CmosCurveModel;

    int32_t StopSensorSteps();
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StillCaptureSteps(uint8_t resIndex, bool entering, bool raw);
    int32_t SetExpoTime(uint32_t timeUs) override { return SetExpoLines(timeUs, Speed); }
    int32_t SetExpoGain(uint16_t gain) override { return calvex::Cmos02SetGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        return calvex::Cmos02SetSpeed(*this, level);
    }
    int32_t SetBinSkip() override;
    // The exposure in rows (the frame timing of the still switch).
    int32_t SetExpoLines(uint32_t timeUs, uint16_t speed)
    {
        return calvex::Cmos02SetExpoLines(*this, timeUs, speed, calvex::readoutOf(*this));
    }
    int32_t ApplyResolutionMode()
    {
        return calvex::Cmos02ApplyResolutionMode(*this, calvex::readoutOf(*this));
    }

    uint8_t highRevision = 0;
};

class CCmosModel03 : public calvex::Cmos0304Model<CCmosModel03, 3>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel03;
    static constexpr const uint8_t *kCurve = calvex::kCurveC3;
    using Cmos0304Model::Cmos0304Model;
};

class CCmosModel04 : public calvex::Cmos0304Model<CCmosModel04, 4>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel04;
    static constexpr const uint8_t *kCurve = calvex::kCurveC4;
    using Cmos0304Model::Cmos0304Model;
};

class CCmosModel05 : public calvex::CmosLegacyStopModel<CCmosModel05, 0x0100, 0, 0>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel05;
    static constexpr const uint8_t *kCurve = calvex::kCurveD;
    using CmosLegacyStopModel::CmosLegacyStopModel;

    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StillCaptureSteps(uint8_t resIndex, bool entering, bool raw);
    int32_t SetExpoTime(uint32_t timeUs) override { return SetExpoLines(timeUs, Speed); }
    int32_t SetExpoGain(uint16_t gain) override { return calvex::Cmos05SetGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        return calvex::Cmos05SetSpeed(*this, {lineLength, lineLengthWritten}, level,
                                      calvex::readoutOf(*this), newBoard());
    }
    int32_t SetBinSkip() override;
    uint8_t GetBoardVariant() override { return newBoard() ? 1 : 0; }
    int32_t GetFpgaVersion(uint16_t *version) override;
    // The exposure clock depends on the board, not on the speed level.
    int32_t SetExpoLines(uint32_t timeUs, uint16_t)
    {
        return calvex::Cmos05SetExpoLines(*this, {lineLength, lineLengthWritten}, timeUs,
                                          newBoard());
    }
    void ApplyResolutionMode()
    {
        calvex::Cmos05ApplyResolutionMode(*this, calvex::readoutOf(*this), newBoard(),
                                          calvex::Cmos05NewFpga(fpgaVersion_));
    }

    uint32_t lineLength = 4500;
    uint32_t lineLengthWritten = 4500;

private:
    bool newBoard() const { return calvex::Cmos05NewBoard(productId_); }
};

class CCmosModel06 : public calvex::UsbModel<CCmosModel06, CCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel06;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    int32_t StopSensorSteps();
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StillCaptureSteps(uint8_t resIndex, bool entering, bool raw);
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return calvex::Cmos06SetExpoTime(*this, {lineLength, lineLengthWritten}, timeUs, newFpga(),
                                         clockSelect, roiHeight);
    }
    int32_t SetExpoGain(uint16_t gain) override
    {
        return calvex::Cmos06SetGain(*this, gain, ResolutionIndex);
    }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        return calvex::Cmos06SetSpeed(*this, {lineLength, lineLengthWritten}, level,
                                      calvex::readoutOf(*this), clockSelect, newFpga());
    }
    int32_t SetBinSkip() override
    {
        ApplyResolutionTable();
        return 0;
    }
    int32_t GetSensorTemperature(int16_t *tenthsC) override
    {
        return calvex::Cmos06ReadTemperature(*this, tenthsC);
    }
    int32_t GetFpgaVersion(uint16_t *version) override;
    void ApplyResolutionTable()
    {
        calvex::Cmos06ApplyResolutionTable(*this, *this, calvex::readoutOf(*this), newFpga(),
                                           roiHeight);
    }
    // The sensor's own start: identification, clocks, init tables and the resolution table.
    int32_t PrepareReadout();

    uint32_t lineLength = 9000;
    uint32_t lineLengthWritten = 9000;
    uint32_t clockSelect = 1;
    uint16_t roiHeight = 3684;

private:
    bool newFpga() const { return calvex::Cmos06NewFpga(fpgaVersion_); }
};

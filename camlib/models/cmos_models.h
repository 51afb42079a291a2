#pragma once
// The CMOS model classes on the CCmos family. Each joins its sensor family, optional I/O mixin and
// processing part; constants and initial member values are the model's own.

#include <cstdint>

#include "camlib/models/cmos_curves.h"
#include "camlib/models/usb_model.h"

namespace calvex
{

// The USB 2.0 CMOS models: each hands its own output curve (Self::kCurve) to its processing part.
template <class Self> class CmosCurveModel : public UsbModel<Self, CCmos>
{
public:
    static constexpr UsbTransport kTransport = {1, 4, 0};

    CmosCurveModel(const char *id, CamCfg *cfg, const WexocamModelV2 *model, UsbBackend &backend,
                   Clock &clock)
        : UsbModel<Self, CCmos>(id, cfg, model, backend, clock)
    {
        this->PlbSetModelHook(Self::kCurve, nullptr);
    }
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

// The USB 3 CMOS models: their transport, and a stop that reports itself pending until the
// model's sensor code comes.
template <class Self> class CmosUsb3Model : public UsbModel<Self, CCmos>
{
public:
    static constexpr UsbTransport kTransport = {2, 4, 0};

    using UsbModel<Self, CCmos>::UsbModel;

    int32_t StopSensorSteps() { return pendingOperation("StopSensor"); }
};

} // namespace calvex

class CCmosModel01 : public calvex::CmosLegacyStopModel<CCmosModel01, 0x301A, 0x10C8, 0>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel01;
    static constexpr const uint8_t *kCurve = calvex::kCurveA;
    using CmosLegacyStopModel::CmosLegacyStopModel;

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

    uint8_t highRevision = 0;
};

class CCmosModel03 : public calvex::CmosLegacyStopModel<CCmosModel03, 0x0103, 0x0100, 30>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel03;
    static constexpr const uint8_t *kCurve = calvex::kCurveC3;
    using CmosLegacyStopModel::CmosLegacyStopModel;

    uint32_t lineLength = 14880;
    uint32_t lineLengthWritten = 14880;
    uint8_t highRevision = 0;
};

class CCmosModel04 : public calvex::CmosLegacyStopModel<CCmosModel04, 0x0103, 0x0100, 30>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel04;
    static constexpr const uint8_t *kCurve = calvex::kCurveC4;
    using CmosLegacyStopModel::CmosLegacyStopModel;

    uint32_t lineLength = 14880;
    uint32_t lineLengthWritten = 14880;
    uint8_t highRevision = 0;
};

class CCmosModel05 : public calvex::CmosLegacyStopModel<CCmosModel05, 0x0100, 0, 0>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel05;
    static constexpr const uint8_t *kCurve = calvex::kCurveD;
    using CmosLegacyStopModel::CmosLegacyStopModel;

    uint32_t lineLength = 4500;
    uint32_t lineLengthWritten = 4500;
};

class CCmosModel06 : public calvex::UsbModel<CCmosModel06, CCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel06;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    int32_t StopSensorSteps();

    uint32_t lineLength = 9000;
    uint32_t lineLengthWritten = 9000;
    uint32_t clockSelect = 1;
    uint16_t roiHeight = 3684;
};

class CCmosModel08 : public calvex::CmosUsb3Model<CCmosModel08>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel08;
    using CmosUsb3Model::CmosUsb3Model;

    uint32_t lineLength = 7440;
};

class CCmosModel10 : public calvex::CmosUsb3Model<CCmosModel10>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel10;
    using CmosUsb3Model::CmosUsb3Model;

    uint32_t lineLength = 1000;
    uint16_t roiHeight = 1536;
    uint16_t roiWidth = 2048;
};

class CCmosModel12 : public calvex::CmosUsb3Model<CCmosModel12>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel12;
    using CmosUsb3Model::CmosUsb3Model;

    uint16_t roiHeight = 1944;
    uint16_t roiWidth = 2592;
    uint16_t lineLength = 5880;
    uint16_t lineBase = 5880;
};

class CCmosModel14 : public calvex::CmosUsb3Model<CCmosModel14>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel14;
    using CmosUsb3Model::CmosUsb3Model;

    uint32_t lineLength = 0;
    uint32_t lineLengthWritten = 0;
};

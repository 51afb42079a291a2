#pragma once
// The model classes of the CSonyCcd family. Each joins its sensor family, optional I/O mixin and
// processing part; they differ only in the constants of their CcdModel row and a few members.

#include <cstdint>

#include "camlib/models/sensor_helpers.h"
#include "camlib/models/usb_model.h"

namespace calvex
{

// The stop steps before the final frame release: the FPGA stop write where the model has one
// (register 0x0000 = 3), then 10 ms.
void CcdStopPause(CUsb &device, bool resetFpga);

// One CSonyCcd model: Shape is UsbModel or UsbModelIo; kPause is the 10 ms between the two frame
// release writes; kResetFpga is the FPGA stop write of the stop steps.
template <class Self, template <class, class> class Shape, uint32_t kLineLength, bool kPause,
          bool kResetFpga>
class CcdModel : public Shape<Self, CSonyCcd>
{
public:
    static constexpr UsbTransport kTransport = {1, 4, 0};

    using Shape<Self, CSonyCcd>::Shape;

    int32_t StopSensorSteps()
    {
        CcdStopPause(*this, kResetFpga);
        return TriggerSoft(0);
    }
    int32_t TriggerSoft(uint16_t count) override { return CcdTrigger(*this, count, kPause); }

    uint32_t lineLength = kLineLength;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

} // namespace calvex

class CCcdModel01 : public calvex::CcdModel<CCcdModel01, calvex::UsbModelIo, 2000, true, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel01;
    using CcdModel::CcdModel;

    uint32_t pulseFrequency[2] = {2, 2};
    uint32_t pulseDuty[2] = {500, 500};
};

class CCcdModel02 : public calvex::CcdModel<CCcdModel02, calvex::UsbModel, 2000, true, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel02;
    using CcdModel::CcdModel;
};

class CCcdModel03 : public calvex::CcdModel<CCcdModel03, calvex::UsbModel, 3184, true, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel03;
    using CcdModel::CcdModel;
};

class CCcdModel04 : public calvex::CcdModel<CCcdModel04, calvex::UsbModel, 3184, false, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel04;
    using CcdModel::CcdModel;
};

class CCcdModel05 : public calvex::CcdModel<CCcdModel05, calvex::UsbModel, 3184, false, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel05;
    using CcdModel::CcdModel;
};

class CCcdModel06 : public calvex::CcdModel<CCcdModel06, calvex::UsbModel, 3184, false, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel06;
    using CcdModel::CcdModel;

    uint32_t ccdFpgaVersion = 0;
};

class CCcdModel07 : public calvex::CcdModel<CCcdModel07, calvex::UsbModel, 3184, false, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel07;
    using CcdModel::CcdModel;

    uint32_t ccdFpgaVersion = 0;
};

class CCcdModel08 : public calvex::CcdModel<CCcdModel08, calvex::UsbModel, 3184, false, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel08;
    using CcdModel::CcdModel;
};

class CCcdModel09 : public calvex::CcdModel<CCcdModel09, calvex::UsbModel, 3184, false, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel09;
    using CcdModel::CcdModel;
};

class CCcdModel10 : public calvex::CcdModel<CCcdModel10, calvex::UsbModel, 2000, true, true>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel10;
    using CcdModel::CcdModel;
};

class CCcdModel11 : public calvex::CcdModel<CCcdModel11, calvex::UsbModel, 2000, true, true>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel11;
    using CcdModel::CcdModel;
};

class CCcdModel12 : public calvex::CcdModel<CCcdModel12, calvex::UsbModel, 3184, false, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel12;
    using CcdModel::CcdModel;
};

class CCcdModel13 : public calvex::CcdModel<CCcdModel13, calvex::UsbModel, 3184, false, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel13;
    using CcdModel::CcdModel;
};

class CCcdModel14 : public calvex::CcdModel<CCcdModel14, calvex::UsbModel, 3184, false, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel14;
    using CcdModel::CcdModel;
};

class CCcdModel15 : public calvex::CcdModel<CCcdModel15, calvex::UsbModel, 3184, false, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel15;
    using CcdModel::CcdModel;
};

class CCcdModel16 : public calvex::CcdModel<CCcdModel16, calvex::UsbModel, 3184, false, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel16;
    using CcdModel::CcdModel;
};

class CCcdModel17 : public calvex::CcdModel<CCcdModel17, calvex::UsbModel, 3184, false, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel17;
    using CcdModel::CcdModel;
};

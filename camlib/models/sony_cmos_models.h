#pragma once
// The model classes of the CSonyCmos family. Each joins its sensor family, optional I/O mixin and
// processing part; constants and initial member values are the model's own.

#include <cstdint>

#include "camlib/models/usb_model.h"

class CSonyCmosModel05 : public calvex::UsbModel<CSonyCmosModel05, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel05;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t RestartReadoutNoWait(uint16_t value);

    uint32_t lineLength = 1008;
    uint16_t roiHeight = 2048;
};

class CSonyCmosModel06 : public calvex::UsbModel<CSonyCmosModel06, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel06;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t RestartReadout(uint16_t value);

    uint32_t lineLength = 1000;
    uint32_t roiHeight = 3840;
};

class CSonyCmosModel07 : public calvex::UsbModel<CSonyCmosModel07, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel07;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t PrepareReadout();

    uint32_t lineLength = 1000;
    uint32_t roiHeight = 3840;
};

class CSonyCmosModel08 : public calvex::UsbModel<CSonyCmosModel08, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel08;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t lineLength = 1000;
    uint32_t roiHeight = 2160;
    uint32_t roiWidth = 3840;
};

class CSonyCmosModel09 : public calvex::UsbModel<CSonyCmosModel09, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel09;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t lineLength = 1000;
    uint32_t roiHeight = 2160;
    uint32_t roiWidth = 3840;
};

class CSonyCmosModel10 : public calvex::UsbModel<CSonyCmosModel10, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel10;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t lineLength = 736;
    uint32_t roiHeight = 4096;
};

class CSonyCmosModel11 : public calvex::UsbModel<CSonyCmosModel11, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel11;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t RestartReadout(uint16_t value);

    uint32_t lineLength = 530;
};

class CSonyCmosModel12 : public calvex::UsbModel<CSonyCmosModel12, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel12;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t lineLength = 736;
    uint32_t roiHeight = 4096;
};

class CSonyCmosModel13 : public calvex::UsbModel<CSonyCmosModel13, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel13;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t RestartReadout(uint16_t value);

    uint32_t lineLength = 2320;
};

class CSonyCmosModel14 : public calvex::UsbModel<CSonyCmosModel14, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel14;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t RestartReadout(uint16_t value);

    uint32_t lineLength = 1000;
    uint16_t roiHeight = 4928;
    uint16_t roiWidth = 4928;
};

class CSonyCmosModel15 : public calvex::UsbModel<CSonyCmosModel15, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel15;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 2000;
    uint16_t roiHeight = 1100;
};

class CSonyCmosModel16 : public calvex::UsbModelIoUsb<CSonyCmosModel16, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel16;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};
    static constexpr double kClockFactor = 50.0;

    using UsbModelIoUsb::UsbModelIoUsb;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t initlength = 640;
    uint32_t roiWidth = 3200;
    uint32_t roiHeight = 2200;
    uint32_t minFrameLines = 2256;
    uint32_t lineBase = 640;
    uint16_t pacingValue = 0;
};

class CSonyCmosModel17 : public calvex::UsbModel<CSonyCmosModel17, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel17;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 2000;
    uint16_t roiHeight = 1100;
};

class CSonyCmosModel18 : public calvex::UsbModelIoUsb<CSonyCmosModel18, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel18;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};
    static constexpr double kClockFactor = 50.0;

    using UsbModelIoUsb::UsbModelIoUsb;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t initlength = 640;
    uint32_t roiWidth = 3200;
    uint32_t roiHeight = 2200;
    uint32_t minFrameLines = 2256;
    uint32_t lineBase = 640;
    uint16_t pacingValue = 0;
};

class CSonyCmosModel19 : public calvex::UsbModel<CSonyCmosModel19, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel19;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 2320;
    uint16_t roiHeight = 3728;
    uint8_t longExposureArmed = 0;
};

class CSonyCmosModel20 : public calvex::UsbModelIoUsb<CSonyCmosModel20, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel20;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};
    static constexpr double kClockFactor = 49.005;

    using UsbModelIoUsb::UsbModelIoUsb;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t PrepareReadout();

    uint32_t initlength = 690;
    uint32_t roiWidth = 5440;
    uint32_t roiHeight = 3648;
    uint32_t minFrameLines = 3728;
    uint32_t lineBase = 690;
    uint16_t pacingValue = 0;
};

class CSonyCmosModel21 : public calvex::UsbModel<CSonyCmosModel21, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel21;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 2320;
    uint16_t roiHeight = 3728;
    uint8_t longExposureArmed = 0;
};

class CSonyCmosModel22 : public calvex::UsbModelIoUsb<CSonyCmosModel22, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel22;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};
    static constexpr double kClockFactor = 49.005;

    using UsbModelIoUsb::UsbModelIoUsb;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t PrepareReadout();

    uint32_t initlength = 690;
    uint32_t roiWidth = 5440;
    uint32_t roiHeight = 3648;
    uint32_t minFrameLines = 3728;
    uint32_t lineBase = 690;
    uint16_t pacingValue = 0;
};

class CSonyCmosModel23 : public calvex::UsbModel<CSonyCmosModel23, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel23;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t lineLength = 7440;
};

class CSonyCmosModel24 : public calvex::UsbModel<CSonyCmosModel24, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel24;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t lineLength = 930;
};

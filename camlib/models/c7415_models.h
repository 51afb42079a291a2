#pragma once
// The model classes on the C7415 bridge. Each joins its sensor family, optional I/O mixin and
// processing part; constants and initial member values are the model's own.

#include <cstdint>

#include "camlib/models/usb_model.h"

class C7415Model05 : public calvex::UsbModel<C7415Model05, C7415>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model05;
    static constexpr calvex::UsbTransport kTransport = {1, 14, 1};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t InitSensor(uint8_t resIndex);

    uint16_t lineLength = 5880;
    uint16_t lineBase = 5880;
};

class C7415Model06 : public calvex::UsbModel<C7415Model06, C7415>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model06;
    static constexpr calvex::UsbTransport kTransport = {1, 14, 1};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t InitSensor(uint8_t resIndex);

    uint16_t lineLength = 5880;
    uint16_t lineBase = 5880;
};

class C7415Model07 : public calvex::UsbModel<C7415Model07, C7415>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model07;
    static constexpr calvex::UsbTransport kTransport = {1, 14, 1};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t InitSensor(uint8_t resIndex);

    uint16_t lineLength = 5880;
    uint16_t roiWidth = 3328;
    uint16_t roiHeight = 2548;
};

class C7415Model08 : public calvex::UsbModel<C7415Model08, C7415>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model08;
    static constexpr calvex::UsbTransport kTransport = {1, 14, 1};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t InitSensor(uint8_t resIndex);

    uint16_t lineLength = 5880;
    uint16_t roiWidth = 3664;
    uint16_t roiHeight = 2748;
};

class C7415Model10 : public calvex::UsbModel<C7415Model10, C7415>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model10;
    static constexpr calvex::UsbTransport kTransport = {1, 14, 1};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint16_t lineLength = 5880;
    uint16_t roiWidth = 3584;
    uint16_t roiHeight = 2748;
};

class C7415Model13 : public calvex::UsbModel<C7415Model13, C7415>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model13;
    static constexpr calvex::UsbTransport kTransport = {1, 14, 1};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint16_t lineLength = 5880;
    uint16_t lineBase = 5880;
};

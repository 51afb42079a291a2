#pragma once
// The model classes on the C7415 bridge. Each joins its sensor family, optional I/O mixin and
// processing part; constants and initial member values are the model's own.

#include <cstdint>

#include "camlib/api/calvexcam_types.h"
#include "camlib/models/usb_model.h"

namespace calvex
{

// The models on the C7415 bridge: its transport, and a stop that reports itself pending until the
// model's sensor code comes.
template <class Self> class C7415BridgeModel : public UsbModel<Self, C7415>
{
public:
    static constexpr UsbTransport kTransport = {1, 14, 1};

    using UsbModel<Self, C7415>::UsbModel;

    int32_t StopSensorSteps() { return pendingOperation("StopSensor"); }
};

// The bridge models whose start is their own InitSensor and whose stop has nothing to do.
template <class Self> class C7415SensorModel : public C7415BridgeModel<Self>
{
public:
    using C7415BridgeModel<Self>::C7415BridgeModel;

    int32_t InitSensorSequence(uint8_t resIndex) { return InitSensor(resIndex); }
    int32_t StopSensorSteps() { return S_OK; }
    int32_t InitSensor(uint8_t) { return pendingOperation("InitSensor"); }
};

} // namespace calvex

class C7415Model05 : public calvex::C7415SensorModel<C7415Model05>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model05;
    using C7415SensorModel::C7415SensorModel;

    uint16_t lineLength = 5880;
    uint16_t lineBase = 5880;
};

class C7415Model06 : public calvex::C7415SensorModel<C7415Model06>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model06;
    using C7415SensorModel::C7415SensorModel;

    uint16_t lineLength = 5880;
    uint16_t lineBase = 5880;
};

class C7415Model07 : public calvex::C7415SensorModel<C7415Model07>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model07;
    using C7415SensorModel::C7415SensorModel;

    uint16_t lineLength = 5880;
    uint16_t roiWidth = 3328;
    uint16_t roiHeight = 2548;
};

class C7415Model08 : public calvex::C7415SensorModel<C7415Model08>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model08;
    using C7415SensorModel::C7415SensorModel;

    uint16_t lineLength = 5880;
    uint16_t roiWidth = 3664;
    uint16_t roiHeight = 2748;
};

class C7415Model10 : public calvex::C7415BridgeModel<C7415Model10>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model10;
    using C7415BridgeModel::C7415BridgeModel;

    uint16_t lineLength = 5880;
    uint16_t roiWidth = 3584;
    uint16_t roiHeight = 2748;
};

class C7415Model13 : public calvex::C7415BridgeModel<C7415Model13>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model13;
    using C7415BridgeModel::C7415BridgeModel;

    uint16_t lineLength = 5880;
    uint16_t lineBase = 5880;
};

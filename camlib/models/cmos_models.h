#pragma once
// The CMOS model classes on the CCmos family. Each joins its sensor family, optional I/O mixin and
// processing part; constants and initial member values are the model's own.

#include <cstdint>

#include "camlib/models/usb_model.h"

class CCmosModel01 : public calvex::UsbModel<CCmosModel01, CCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel01;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCmosModel01(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                 calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t lineLength = 2300;
    uint32_t lineLengthWritten = 2300;
    uint8_t highRevision = 0;
};

class CCmosModel02 : public calvex::UsbModel<CCmosModel02, CCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel02;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCmosModel02(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                 calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint8_t highRevision = 0;
};

class CCmosModel03 : public calvex::UsbModel<CCmosModel03, CCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel03;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCmosModel03(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                 calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t lineLength = 14880;
    uint32_t lineLengthWritten = 14880;
    uint8_t highRevision = 0;
};

class CCmosModel04 : public calvex::UsbModel<CCmosModel04, CCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel04;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCmosModel04(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                 calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t lineLength = 14880;
    uint32_t lineLengthWritten = 14880;
    uint8_t highRevision = 0;
};

class CCmosModel05 : public calvex::UsbModel<CCmosModel05, CCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel05;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCmosModel05(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                 calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t lineLength = 4500;
    uint32_t lineLengthWritten = 4500;
};

class CCmosModel06 : public calvex::UsbModel<CCmosModel06, CCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel06;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t lineLength = 9000;
    uint32_t lineLengthWritten = 9000;
    uint32_t clockSelect = 1;
    uint16_t roiHeight = 3684;
};

class CCmosModel08 : public calvex::UsbModel<CCmosModel08, CCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel08;
    static constexpr calvex::UsbTransport kTransport = {2, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t lineLength = 7440;
};

class CCmosModel10 : public calvex::UsbModel<CCmosModel10, CCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel10;
    static constexpr calvex::UsbTransport kTransport = {2, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t lineLength = 1000;
    uint16_t roiHeight = 1536;
    uint16_t roiWidth = 2048;
};

class CCmosModel12 : public calvex::UsbModel<CCmosModel12, CCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel12;
    static constexpr calvex::UsbTransport kTransport = {2, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint16_t roiHeight = 1944;
    uint16_t roiWidth = 2592;
    uint16_t lineLength = 5880;
    uint16_t lineBase = 5880;
};

class CCmosModel14 : public calvex::UsbModel<CCmosModel14, CCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCmosModel14;
    static constexpr calvex::UsbTransport kTransport = {2, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();

    uint32_t lineLength = 0;
    uint32_t lineLengthWritten = 0;
};

#pragma once
// The model classes of the CSonyCcd family. Each joins its sensor family, optional I/O mixin and
// processing part; constants and initial member values are the model's own.

#include <cstdint>

#include "camlib/models/usb_model.h"

class CCcdModel01 : public calvex::UsbModelIo<CCcdModel01, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel01;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel01(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 2000;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
    uint32_t pulseFrequency[2] = {2, 2};
    uint32_t pulseDuty[2] = {500, 500};
};

class CCcdModel02 : public calvex::UsbModel<CCcdModel02, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel02;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel02(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 2000;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

class CCcdModel03 : public calvex::UsbModel<CCcdModel03, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel03;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel03(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 3184;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

class CCcdModel04 : public calvex::UsbModel<CCcdModel04, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel04;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel04(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 3184;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

class CCcdModel05 : public calvex::UsbModel<CCcdModel05, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel05;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel05(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 3184;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

class CCcdModel06 : public calvex::UsbModel<CCcdModel06, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel06;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel06(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 3184;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
    uint32_t ccdFpgaVersion = 0;
};

class CCcdModel07 : public calvex::UsbModel<CCcdModel07, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel07;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel07(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 3184;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
    uint32_t ccdFpgaVersion = 0;
};

class CCcdModel08 : public calvex::UsbModel<CCcdModel08, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel08;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel08(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 3184;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

class CCcdModel09 : public calvex::UsbModel<CCcdModel09, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel09;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel09(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 3184;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

class CCcdModel10 : public calvex::UsbModel<CCcdModel10, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel10;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel10(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 2000;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

class CCcdModel11 : public calvex::UsbModel<CCcdModel11, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel11;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel11(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 2000;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

class CCcdModel12 : public calvex::UsbModel<CCcdModel12, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel12;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel12(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 3184;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

class CCcdModel13 : public calvex::UsbModel<CCcdModel13, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel13;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel13(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 3184;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

class CCcdModel14 : public calvex::UsbModel<CCcdModel14, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel14;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel14(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 3184;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

class CCcdModel15 : public calvex::UsbModel<CCcdModel15, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel15;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel15(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 3184;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

class CCcdModel16 : public calvex::UsbModel<CCcdModel16, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel16;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel16(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 3184;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

class CCcdModel17 : public calvex::UsbModel<CCcdModel17, CSonyCcd>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel17;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    CCcdModel17(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                calvex::UsbBackend &backend, calvex::Clock &clock);

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    int32_t StopSensorSteps();
    int32_t TriggerSoft(uint16_t count) override;

    uint32_t lineLength = 3184;
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
};

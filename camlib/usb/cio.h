#pragma once
// I/O lines, serial port and trigger source of a camera, as a mixin beside its device class.
// CIo answers E_NOTIMPL to everything; CIoUsb maps the IoControl types onto the camera's
// I/O registers through its owning CUsb.

#include <cstdint>

#include "camlib/api/calvexcam_types.h"

class CUsb;

class CIo
{
public:
    virtual ~CIo() = default;

    // Odd types read into out, even types write value.
    virtual int32_t IoCtrl(uint32_t line, uint32_t type, int32_t value, int32_t *out)
    {
        (void)line, (void)type, (void)value, (void)out;
        return E_NOTIMPL;
    }
    virtual int32_t IoCtrlType14(uint8_t source)
    {
        (void)source;
        return E_NOTIMPL;
    }
    virtual int32_t UARTWrite(const uint8_t *data, uint16_t length)
    {
        (void)data, (void)length;
        return E_NOTIMPL;
    }
    virtual int32_t UARTRead(uint8_t *data, uint16_t length)
    {
        (void)data, (void)length;
        return E_NOTIMPL;
    }
};

// The USB form. Declared here so the model classes can combine it with their sensor family;
// the register mapping of every type is built with the I/O services.
class CIoUsb : public CIo
{
public:
    // clockFactor: device clock ticks per unit of the time-valued types.
    CIoUsb(CUsb &owner, double clockFactor);

    int32_t IoCtrl(uint32_t line, uint32_t type, int32_t value, int32_t *out) override;
    int32_t IoCtrlType14(uint8_t source) override;
    int32_t UARTWrite(const uint8_t *data, uint16_t length) override;
    int32_t UARTRead(uint8_t *data, uint16_t length) override;

    // The write halves of the IoControl types, in class order.
    virtual int32_t IoCtrlSet18(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet14(uint32_t line, int32_t value);
    virtual int32_t IoCtrlWriteType(uint32_t line, uint32_t type, int32_t value);
    virtual int32_t IoCtrlSet10(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet16(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet4(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet20(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet22(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet30(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet12(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet32(uint32_t line, int32_t value);
    virtual int32_t IoWriteTime1C(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet36(uint32_t line, int32_t value);
    virtual int32_t IoWriteTime20(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet38(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet8(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet40(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet24(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet58(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet62(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet64(uint32_t line, int32_t value);
    virtual int32_t IoCtrlSet66(uint32_t line, int32_t value);

protected:
    CUsb &device;
    double clockFactor;
    uint8_t gpioCapable = 1;     // lines 2 and 3 switch between input and output
    uint8_t strobeDelayMode = 0; // which register pair holds the strobe delay
    uint8_t triggerSource = 5;
    int16_t counterSource = 0;
    int16_t pwmSource = 0;
    int16_t debounce[3] = {};              // lines 0, 2, 3
    uint32_t triggerDelayTicks[4] = {};    // sources 0, 1, 2, 5
    int16_t outputMode[3] = {};            // lines 1, 2, 3
    int16_t outputPolarity[3] = {1, 1, 1}; // lines 1, 2, 3; 1 = not inverted
    int16_t burstCount = 0;
    uint32_t pulseHigh[4] = {};
    uint32_t pulseLow[4] = {};
    uint32_t pulseCount[4] = {};
};

// The serial port and the ST4 guide port of USB cameras, each one vendor request.

#include "camlib/api/calvexcam_types.h"
#include "camlib/usb/cusb.h"

namespace
{

constexpr uint8_t kRequestUartWrite = 0xEC;
constexpr uint8_t kRequestUartRead = 0xEB;
constexpr uint8_t kRequestGuideBase = 0x82; // + direction 0-3, 4 stops
constexpr uint8_t kRequestGuideState = 0x81;
// The device counts guide pulses in 30 ms steps plus a remainder.
constexpr uint32_t kGuideStepMs = 30;

} // namespace

int32_t CUsb::UARTWrite(const uint8_t *data, uint16_t length)
{
    uint32_t count = 0;
    const int32_t hr =
        VenReq({0, kRequestUartWrite, 0, 0}, const_cast<uint8_t *>(data), length, &count);
    return hr < 0 ? hr : static_cast<int32_t>(count);
}

int32_t CUsb::UARTRead(uint8_t *data, uint16_t length)
{
    uint32_t count = 0;
    const int32_t hr = VenReq({1, kRequestUartRead, 0, 0}, data, length, &count);
    return hr < 0 ? hr : static_cast<int32_t>(count);
}

int32_t CUsb::ST4PlusGuide(uint8_t direction, uint32_t durationMs)
{
    const uint8_t request = static_cast<uint8_t>(kRequestGuideBase + direction);
    return VenReq({0, request, static_cast<uint16_t>(durationMs / kGuideStepMs),
                   static_cast<uint16_t>(durationMs % kGuideStepMs)},
                  nullptr, 0);
}

int32_t CUsb::ST4PlusGuideState()
{
    uint8_t state = 0;
    if (VenReq({1, kRequestGuideState, 0, 0}, &state, 1) < 0)
        return 0;
    return state != 0 ? 1 : 0;
}

#pragma once
// Programming of the on-camera device from a programming image: update mode, the device's
// identity, the image's tag, header check sum and identity mask, the action's commands and
// the component walk with its progress, then the closing commands and the end of update mode.

#include <cstdint>

#include "camlib/api/calvexcam.h"

class CUsb;

namespace calvex
{

// CRC-16 with the reflected polynomial 0x8408, initial value 0 and no final exclusive or.
uint16_t Crc16Kermit(const uint8_t *data, size_t length);

// S_OK, E_FAIL, or the failure of entering update mode. Every image read stays within
// imageLength bytes.
HRESULT RunMcuProgram(CUsb &usb, int action, const uint8_t *image, uint32_t imageLength,
                      CalvexcamMcuProgressCallback progress, void *ctx);

} // namespace calvex

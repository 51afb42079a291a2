#pragma once
// Cameras built around the C7415 USB 2.0 bridge: unmixed bridge register tables, their own
// legacy start and stop stages and their own frame block layout.

#include "camlib/usb/ccmos.h"

class C7415 : public CCmos
{
public:
    using CCmos::CCmos;

    int32_t bLegacyInit(uint8_t stage) override;
    void bLegacyFini() override;
    // The bridge may end the last data block up to 32 bytes early and send the rest as a
    // block of its own.
    bool OnGrabPacket(calvex::GrabBlock &block, uint32_t slot) override;

    // Bridge registers: request 0x51 OUT per pair, neither field mixed; register 0xFFFF is a
    // pause, a row marked absent (absent_rows.h) is skipped. Hides the camera-register form on
    // purpose: on this bridge tables mean these.
    int32_t WriteRegTable(const uint16_t *table, uint32_t length);

    // 1 once the device's bulk stream has stopped, 0 otherwise or on failure.
    uint8_t bIsBulkStop();
};

#pragma once
// Vendor control requests: the setup record CUsb::VenReq sends and the one mapping of libusb
// statuses to result codes.

#include <cstdint>

namespace calvex
{

// The setup packet of one vendor request, in the order of the USB setup packet.
struct VenReqSetup {
    uint8_t direction; // 1 IN (device to host), 0 OUT
    uint8_t request;
    uint16_t value;
    uint16_t index;
};

} // namespace calvex

// Maps a libusb status (negative) to a result code; anything outside libusb's table is E_FAIL.
int32_t UsbErrorToHresult(int status);

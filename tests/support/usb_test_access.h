#pragma once
// Test access to what a CUsb open prepares: transfers, their buffers and the handle.

#include <cstdint>

#include "camlib/usb/cusb.h"

struct CUsbOpenTestAccess {
    static calvex::UsbTransfer *transfer(const CUsb &d, uint32_t i) { return d.transfers_[i]; }
    static uint8_t *buffer(const CUsb &d, uint32_t i) { return d.buffers_[i]; }
    static bool deviceMemory(const CUsb &d, uint32_t i) { return d.deviceMemory_[i]; }
    static calvex::UsbTransfer *aux(const CUsb &d) { return d.auxTransfer_; }
    static bool hasHandle(const CUsb &d) { return d.handle_ != nullptr; }
    static bool hasContext(const CUsb &d) { return d.context_ != nullptr; }
};

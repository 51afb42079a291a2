/*
 * Answers update-flash control requests from in-memory maps and lists, and passes requests that
 * respond() does not know to the responder installed before it. The handler keeps a pointer to
 * this object, which must outlive its use.
 */
#include "tests/support/sim_update_flash.h"

#include <algorithm>

#include "camlib/usb/usb_backend.h"

namespace calvex
{

SimUpdateFlash::SimUpdateFlash(SimUsb &usb, uint8_t bus, uint8_t address)
    : inner_(usb.responder(bus, address))
{
    usb.setResponder(bus, address, [this](const SimControlRequest &request, uint8_t *data) {
        const int rc = respond(request, data);
        if (rc != -1000)
            return rc;
        return inner_ ? inner_(request, data) : int(request.length);
    });
}

int SimUpdateFlash::respond(const SimControlRequest &r, uint8_t *data)
{
    // The index is a page number: page 3 starts at byte 768.
    const uint32_t base = uint32_t(r.index) * 256;
    switch (r.request) {
    case 0x31:
        for (uint16_t i = 0; i < r.length; ++i)
            flash[base + i] = data[i];
        return r.length;
    case 0x32: {
        // A read of 64 bytes that is short by 4 returns 60 and leaves the last 4 untouched.
        // Addresses never written read as 0xFF.
        const uint32_t n = r.length > readShortBy_ ? r.length - readShortBy_ : 0;
        for (uint32_t i = 0; i < n; ++i) {
            const auto it = flash.find(base + i);
            data[i] = it == flash.end() ? 0xFF : it->second;
        }
        return int(n);
    }
    case 0x33:
        erasedSectors.push_back(r.index);
        if (r.length)
            data[0] = 0;
        return r.length;
    case 0x34:
        if (busyFails_)
            return kUsbErrorIo;
        // With two busy polls set, the answers are 1, 1, 0. A failing poll does not use up the
        // count.
        if (r.length)
            data[0] = busyLeft_ > 0 ? 1 : 0;
        if (busyLeft_ > 0)
            --busyLeft_;
        return r.length;
    case 0x35:
        updateModes.push_back(r.index);
        return 0;
    case 0xFE:
        ++reboots;
        return 0;
    case 0x29: {
        const uint32_t offset = r.value;
        if (firmwareChannel.size() < offset + r.length)
            firmwareChannel.resize(offset + r.length);
        std::copy(data, data + r.length, firmwareChannel.begin() + offset);
        return r.length;
    }
    case 0x28: {
        // Index 1 with value 0x10 reads from 0x10010; bytes past the end of the channel read as 0.
        const uint32_t offset = uint32_t(r.index) << 16 | r.value;
        for (uint16_t i = 0; i < r.length; ++i)
            data[i] = offset + i < firmwareChannel.size() ? firmwareChannel[offset + i] : 0;
        return r.length;
    }
    default:
        return -1000; // not an update request
    }
}

} // namespace calvex

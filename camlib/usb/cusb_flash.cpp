// Register flash of USB cameras: zone queries, the busy test, one-unit reads and writes and
// the erase, all through camera registers and two vendor requests.

#include "camlib/api/calvexcam_types.h"
#include "camlib/usb/cusb.h"

namespace
{

constexpr uint32_t kEraseUnit = 0x10000;
constexpr uint32_t kDataUnit = 0x400;
// The erase-time answer of operation 0x54, in seconds. The erase wait that reads it only counts
// time while the device answers E_TIMEOUT, which this transport's busy query never does.
constexpr int32_t kBusyAllowance = 3000;

constexpr uint16_t kRegBusy = 0x2E00;
constexpr uint16_t kRegWriteLow = 0x3300;
constexpr uint16_t kRegWriteHigh = 0x3500;
constexpr uint16_t kRegCommit = 0x2100;
constexpr uint8_t kRequestData = 0xD9;
constexpr uint16_t kDataIndex = 0x3700;

} // namespace

int32_t CUsb::FlashBusy()
{
    uint16_t value = 0;
    const int32_t hr = ReadReg(kRegBusy, &value);
    // A failed read says nothing about the flash: report the failure, never "idle".
    if (hr < 0)
        return hr;
    return value != 0 ? 1 : 0;
}

uint32_t CUsb::FlashZoneSize(uint8_t)
{
    return 0;
}

uint32_t CUsb::FlashZoneBase(uint8_t)
{
    return kNoFlashBase;
}

int32_t CUsb::FlashWrite(uint32_t address, const uint8_t *data, uint32_t length)
{
    if (length > 0xFFFF)
        return E_INVALIDARG;
    int32_t hr = WriteReg(kRegWriteLow, static_cast<uint16_t>(address & 0xFFFF));
    if (hr < 0)
        return hr;
    hr = WriteReg(kRegWriteHigh, static_cast<uint16_t>(address >> 16));
    if (hr < 0)
        return hr;
    hr = VenReq({0, kRequestData, 0, kDataIndex}, const_cast<uint8_t *>(data),
                static_cast<uint16_t>(length));
    if (hr < 0)
        return hr;
    return WriteReg(kRegCommit, 1);
}

int32_t CUsb::FlashRead(uint32_t, uint8_t *, uint32_t)
{
    return 0;
}

int32_t CUsb::FlashErase(uint32_t address, uint32_t length)
{
    const uint16_t pairs[10] = {0x2500, static_cast<uint16_t>(address & 0xFFFF),
                                0x2700, static_cast<uint16_t>(address >> 16),
                                0x2900, static_cast<uint16_t>(length & 0xFFFF),
                                0x2C00, static_cast<uint16_t>(length >> 16),
                                0x2300, 1};
    return bWriteRegBulk(sizeof(pairs), pairs);
}

int32_t CUsb::RwcFlash(uint32_t command, uint32_t address, uint32_t length, uint8_t *buffer)
{
    const uint8_t zone = static_cast<uint8_t>(command >> 24);
    const uint32_t op = command & 0xFFFFFF;
    // The range must lie inside a zone that exists and has a base.
    auto zoneAdmits = [&] {
        const uint32_t size = FlashZoneSize(zone);
        if (size == 0 || address >= size || length > size || length > size - address)
            return false;
        return FlashZoneBase(zone) != kNoFlashBase;
    };
    switch (op) {
    case 0:
        return static_cast<int32_t>(FlashZoneSize(zone));
    case 1:
        return static_cast<int32_t>(kEraseUnit);
    case 2:
        return static_cast<int32_t>(kDataUnit);
    case 3: {
        const int32_t busy = FlashBusy();
        if (busy < 0)
            return busy;
        return busy ? E_PENDING : 0;
    }
    case 4:
    case 5:
        if (!buffer || address % kDataUnit != 0 || (length != 0 && length != kDataUnit))
            return E_INVALIDARG;
        if (!zoneAdmits())
            return E_INVALIDARG;
        if (op == 4)
            return FlashRead(FlashZoneBase(zone) + address, buffer, length);
        return FlashWrite(FlashZoneBase(zone) + address, buffer, length);
    case 6:
        if ((address & 0xFFFF) != 0 || (length & 0xFFFF) != 0)
            return E_INVALIDARG;
        if (!zoneAdmits())
            return E_INVALIDARG;
        return FlashErase(FlashZoneBase(zone) + address, length);
    case 0x54:
        return kBusyAllowance;
    default:
        return E_INVALIDARG;
    }
}

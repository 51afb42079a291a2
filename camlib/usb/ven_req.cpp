// Vendor control requests of CUsb and the register-access layer built on them.

#include "camlib/usb/ven_req.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/usb/absent_rows.h"
#include "camlib/usb/cusb.h"

namespace
{

constexpr uint32_t kControlTimeoutMs = 2000;
constexpr uint8_t kRequestTypeIn = 0xC0;  // vendor, device, device to host
constexpr uint8_t kRequestTypeOut = 0x40; // vendor, device, host to device
// A table row with this register number is never written: walkTable takes its second word as a
// delay in milliseconds.
constexpr uint16_t kPauseRegister = 0xFFFF;

// Both the info log level and the transfer flag must be on, because a trace costs two lines per
// request and one more per bulk entry.
bool traceTransfers()
{
    return calvex::logEnabled(calvex::kLogInfoMask) &&
           (calvex::privateFlags() & PRIVFLAG_LOG_TRANSFER) != 0;
}

uint16_t readLe16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The entries of a bulk block (entryBytes each) without those whose register data is absent;
// an incomplete last entry is kept as it is.
std::vector<uint8_t> givenEntries(const void *block, uint32_t length, uint32_t entryBytes)
{
    const uint8_t *p = static_cast<const uint8_t *>(block);
    std::vector<uint8_t> kept;
    kept.reserve(length);
    uint32_t i = 0;
    // Only the first word of an entry decides whether it is dropped. With 4-byte entries and a
    // length of 10, the loop checks the entries at 0 and 4, and bytes 8 and 9 are then copied
    // unchecked as the incomplete tail.
    for (; i + entryBytes <= length; i += entryBytes)
        if (readLe16(p + i) != calvex::kAbsentRow)
            kept.insert(kept.end(), p + i, p + i + entryBytes);
    kept.insert(kept.end(), p + i, p + length);
    return kept;
}

} // namespace

// Pass failures only: 0 has no case of its own and would come back as E_FAIL. A lost device and a
// timeout both give E_GEN_FAILURE, so callers cannot tell them apart by the result.
int32_t UsbErrorToHresult(int status)
{
    switch (status) {
    case calvex::kUsbErrorIo:
    case calvex::kUsbErrorNoDevice:
    case calvex::kUsbErrorNotFound:
    case calvex::kUsbErrorTimeout:
        return E_GEN_FAILURE;
    case calvex::kUsbErrorInvalidParam:
        return E_INVALIDARG;
    case calvex::kUsbErrorAccess:
        return E_ACCESSDENIED;
    case calvex::kUsbErrorBusy:
        return E_BUSY;
    case calvex::kUsbErrorNoMem:
        return E_OUTOFMEMORY;
    case calvex::kUsbErrorNotSupported:
        return E_NOTIMPL;
    default: // overflow, pipe, interrupted and anything unknown
        return E_FAIL;
    }
}

// The register and bulk methods below all end up here. A transfer shorter than length still
// returns S_OK, and count is how a caller learns the bytes moved; on failure count is left
// untouched.
int32_t CUsb::VenReq(const calvex::VenReqSetup &setup, void *data, uint16_t length, uint32_t *count)
{
    if (!handle_)
        return E_UNEXPECTED;
    const bool trace = traceTransfers();
    // The trace prints index before value, the reverse of their order in VenReqSetup.
    if (trace)
        LogMessage("%s: %s, 0x%02hhx, 0x%04hx, 0x%04hx, %u", "VenReq",
                   setup.direction ? "IN" : "OUT", setup.request, setup.index, setup.value,
                   static_cast<unsigned>(length));
    const int ret = backend_.controlTransfer(
        handle_, setup.direction ? kRequestTypeIn : kRequestTypeOut, setup.request, setup.value,
        setup.index, static_cast<uint8_t *>(data), length, kControlTimeoutMs);
    if (trace)
        LogMessage("%s: 0x%02hhx, ret = %d", "VenReq", setup.request, ret);
    if (ret < 0) {
        // With tracing on, the line above has already logged the code, so the error is not logged
        // twice.
        if (!trace)
            calvex::logError("%s: err, ret = %d", "VenReq", ret);
        return UsbErrorToHresult(ret);
    }
    if (count)
        *count = static_cast<uint32_t>(ret);
    return S_OK;
}

// The register address travels in the setup packet's index field and the data in its value field,
// so the parameters here are in the opposite order to VenReqSetup. Callers apply mask()
// themselves; this method sends what it is given.
int32_t CUsb::SendRegRequest(uint8_t request, uint16_t index, uint16_t value)
{
    if (firmwareLevel_ >= 256)
        return VenReq({0, request, value, index}, nullptr, 0);
    // Older firmware only acknowledges register writes as IN requests; the byte is discarded.
    uint8_t ack = 0;
    return VenReq({1, request, value, index}, &ack, 1);
}

int32_t CUsb::WriteReg(uint16_t address, uint16_t value)
{
    return SendRegRequest(0x0B, mask(address), mask(value));
}

int32_t CUsb::WriteReg26(uint16_t address, uint16_t value)
{
    return SendRegRequest(0x26, mask(address), mask(value));
}

int32_t CUsb::ReadReg(uint16_t address, uint16_t *value)
{
    // The device latches the register on the first read and answers it on the second.
    uint8_t reply[2] = {};
    const calvex::VenReqSetup setup{1, 0x0A, mask(0), mask(address)};
    int32_t hr = VenReq(setup, reply, 2);
    if (hr < 0)
        return hr;
    // The first reply is discarded. The pause separates the latching read from the one whose
    // answer counts, so neither the delay nor the repeated request can be dropped.
    clock_.SleepMs(1);
    hr = VenReq(setup, reply, 2);
    if (hr < 0)
        return hr;
    // The high byte comes first: a reply of 0x12, 0x34 gives 0x1234. A null value still performs
    // both reads.
    if (value)
        *value = static_cast<uint16_t>((reply[0] << 8) | reply[1]);
    return S_OK;
}

int32_t CUsb::WriteFpgaReg(uint16_t address, uint16_t value)
{
    return SendRegRequest(0x0D, mask(address), mask(value));
}

// The write takes two requests, high half first: 0x12345678 sends 0x1234 with request 0x0D, then
// 0x5678 with 0x0E. If the second fails, the high half has already been sent.
int32_t CUsb::WriteFpgaReg32(uint16_t address, uint32_t value)
{
    const int32_t hr =
        SendRegRequest(0x0D, mask(address), mask(static_cast<uint16_t>(value >> 16)));
    if (hr < 0)
        return hr;
    return SendRegRequest(0x0E, mask(address), mask(static_cast<uint16_t>(value & 0xFFFF)));
}

int32_t CUsb::ReadFpgaReg32(uint16_t address, uint32_t *value)
{
    uint8_t reply[4] = {};
    const int32_t hr = VenReq({1, 0x0C, 0, address}, reply, 4);
    if (hr < 0)
        return hr;
    if (value)
        *value = (static_cast<uint32_t>(reply[0]) << 24) | (static_cast<uint32_t>(reply[1]) << 16) |
                 (static_cast<uint32_t>(reply[2]) << 8) | reply[3];
    return S_OK;
}

// Uses the same request as ReadFpgaReg32, but takes only the first two reply bytes as the value,
// high byte first. On failure *value is not written.
int32_t CUsb::bReadFPGA(uint16_t address, uint16_t *value)
{
    uint8_t reply[4] = {};
    const int32_t hr = VenReq({1, 0x0C, 0, address}, reply, 4);
    if (hr < 0)
        return hr;
    // Outside C7415 mode the third byte is a status: 8 means the value is valid.
    if (!c7415Mode_ && reply[2] != 8) {
        calvex::logError("%s: err, 0x%02hhx", "bReadFPGA", reply[0]);
        return E_FAIL;
    }
    if (value)
        *value = static_cast<uint16_t>((reply[0] << 8) | reply[1]);
    return S_OK;
}

// Writes the same value through two addresses packed into one word, low byte first. An addressPair
// of 0x3412 writes to 0x1012 and then to 0x1134; a failure of the first skips the second.
int32_t CUsb::WriteReg8x2(uint16_t addressPair, uint16_t value)
{
    const int32_t hr = SendRegRequest(
        0x0B, mask(static_cast<uint16_t>(0x1000 | (addressPair & 0xFF))), mask(value));
    if (hr < 0)
        return hr;
    return SendRegRequest(0x0B, mask(static_cast<uint16_t>(0x1100 | (addressPair >> 8))),
                          mask(value));
}

int32_t CUsb::WriteSensorReg8(uint16_t address, uint8_t value)
{
    const uint16_t index = static_cast<uint16_t>(0x1000 | (address >> 8));
    // The cast drops the high address byte, which index already carries. Address 0x3012 with value
    // 0x34 gives index 0x1030 and packed 0x1234.
    const uint16_t packed = static_cast<uint16_t>((address << 8) + value);
    return SendRegRequest(0x0B, mask(index), mask(packed));
}

// A result of 0 can mean either a failed request or a status byte that is really 0.
uint8_t CUsb::ReadLinkStatus()
{
    uint8_t status = 0;
    if (VenReq({1, 0x10, 0, 0}, &status, 1) < 0)
        return 0;
    return status;
}

int32_t CUsb::Set7415Format(uint16_t a, uint16_t b)
{
    calvex::logInfo("%s: %hu, %hu", "Set7415Format", a, b);
    // Here a goes into the value field and b into the index field, both without mask().
    const int32_t hr = VenReq({0, 0x11, a, b}, nullptr, 0);
    if (hr < 0)
        return hr;
    // Early bridge firmware needs time to switch its output format.
    if (firmwareLevel_ < 2)
        clock_.SleepMs(20);
    return S_OK;
}

int32_t CUsb::SendFlushRequest()
{
    // The zeros are sent without mask(), unlike the register writes. Older firmware still gets
    // this as an IN request with a one-byte answer.
    return SendRegRequest(0x2A, 0, 0);
}

// Returns 0 when the id does not parse, no context is open, the listing fails or the device is no
// longer listed. The log shows the BCD field in decimal, so 0x0100 appears as 256.
uint16_t CUsb::GetRevision()
{
    // The id names the device by bus number and address; the descriptor is read from the
    // device list of the open context.
    unsigned short bus = 0;
    unsigned short address = 0;
    uint16_t revision = 0;
    std::vector<calvex::UsbDeviceInfo> devices;
    if (std::sscanf(deviceId_, "wx-%hu-%hu", &bus, &address) == 2 && context_ &&
        backend_.listDevices(context_, &devices) >= 0) {
        for (const auto &info : devices) {
            if (info.bus == bus && info.address == address) {
                revision = info.bcdDevice;
                break;
            }
        }
    }
    calvex::logInfo("%s: %hu", "GetRevision", revision);
    return revision;
}

// --- Register tables ----------------------------------------------------------------------

int32_t CUsb::walkTable(const uint16_t *table, uint32_t length, PairWriter writer)
{
    // length counts 16-bit words, not rows. A length of 5 handles the rows at 0 and 2 and ignores
    // the last word, and a length of 0 succeeds without a write.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        if (table[i] == calvex::kAbsentRow)
            continue;
        if (table[i] == kPauseRegister) {
            clock_.SleepMs(table[i + 1]);
            continue;
        }
        // The first failing write ends the walk, and the rows before it stay written.
        const int32_t hr = (this->*writer)(table[i], table[i + 1]);
        if (hr < 0)
            return hr;
    }
    return S_OK;
}

int32_t CUsb::WriteRegTable(const uint16_t *table, uint32_t length)
{
    return walkTable(table, length, &CUsb::WriteReg);
}

int32_t CUsb::WriteReg26Table(const uint16_t *table, uint32_t length)
{
    return walkTable(table, length, &CUsb::WriteReg26);
}

int32_t CUsb::WriteReg8x2Table(const uint16_t *table, uint32_t length)
{
    // The first word of a row is an address pair here, yet walkTable still tests it against the
    // absent and pause markers, so the pair 0xFFFF is a delay.
    return walkTable(table, length, &CUsb::WriteReg8x2);
}

// --- Bulk register blocks -----------------------------------------------------------------

int32_t CUsb::sendBulk(uint8_t request, uint32_t chunk, uint32_t length, const void *block)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(block);
    // chunk must be above 0 and no larger than the 4096-byte buffer below. A block of 10000 bytes
    // with a chunk of 4096 goes out as 4096, 4096 and 1808 bytes. The requests carry no offset, so
    // their order matters, and an empty block sends nothing and returns S_OK.
    for (uint32_t offset = 0; offset < length; offset += chunk) {
        const uint32_t n = std::min(chunk, length - offset);
        // The control request takes a writable buffer; the block itself is the caller's.
        uint8_t buffer[4096];
        std::memcpy(buffer, bytes + offset, n);
        const int32_t hr = VenReq({0, request, 0, 0}, buffer, static_cast<uint16_t>(n));
        if (hr < 0)
            return hr;
    }
    return S_OK;
}

int32_t CUsb::bWriteRegBulk(uint32_t length, const void *block)
{
    // Filtering comes before tracing and sending, so the log shows only entries that go out. If
    // every entry is absent, no request is made.
    const std::vector<uint8_t> kept = givenEntries(block, length, 4);
    const uint8_t *p = kept.data();
    const uint32_t n = static_cast<uint32_t>(kept.size());
    if (traceTransfers()) {
        for (uint32_t i = 0; i + 4 <= n; i += 4)
            LogMessage("%s: 0x%04x, 0x%04x", "bWriteRegBulk", readLe16(p + i), readLe16(p + i + 2));
    }
    // 4096 bytes hold 1024 whole entries, so no register and value pair is split between two
    // requests.
    return sendBulk(0xDA, 4096, n, p);
}

int32_t CUsb::bWriteSonyI2CBulk(uint32_t length, const void *block)
{
    const std::vector<uint8_t> kept = givenEntries(block, length, 4);
    const uint8_t *p = kept.data();
    const uint32_t n = static_cast<uint32_t>(kept.size());
    if (traceTransfers()) {
        for (uint32_t i = 0; i + 4 <= n; i += 4)
            LogMessage("%s: 0x%04x, 0x%04x", "bWriteSonyI2CBulk", readLe16(p + i),
                       readLe16(p + i + 2));
    }
    return sendBulk(0xDB, 4096, n, p);
}

int32_t CUsb::bWriteHwBulk(uint32_t length, const void *block)
{
    // Entries are three words here, so the filter steps by 6 bytes; a step of 4 would test values
    // and masks as if they were registers.
    const std::vector<uint8_t> kept = givenEntries(block, length, 6);
    const uint8_t *p = kept.data();
    const uint32_t n = static_cast<uint32_t>(kept.size());
    if (traceTransfers()) {
        for (uint32_t i = 0; i + 6 <= n; i += 6)
            LogMessage("%s: 0x%04x, 0x%04x, 0x%04x", "bWriteHwBulk", readLe16(p + i),
                       readLe16(p + i + 2), readLe16(p + i + 4));
    }
    // 4092 bytes: a whole number of (register, value, mask) triples per request.
    return sendBulk(0x22, 4092, n, p);
}

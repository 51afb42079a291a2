// The camera's EEPROM and defect area through vendor requests, and the records kept there:
// the user name, the AD offsets and the accessories' configuration block; the named device
// properties of the USB transport.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <bzlib.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cusb.h"

using calvex::logError;
using calvex::logInfo;

namespace
{

// Moves blocks of camera memory in control requests of at most 4096 bytes, and builds and checks
// the records stored in them. EEPROM traffic passes through ReadEEPROM and WriteEEPROM, which test
// the range before the first transfer and return the byte count; the defect area goes through
// bDPRead and WriteDefect, which split a 32-bit address over two request fields. The name record
// and the configuration block both start at EEPROM address 0, so the memory holds one or the
// other, and their readers tell them apart by the leading bytes. The property functions sit on top
// and turn registers, requests and the name record into caller buffers.
constexpr uint32_t kChunk = 4096;
// A request carries the EEPROM address in 16 bits.
constexpr uint64_t kEepromAddressSpace = 0x10000;
// Bounds the length the device reports before ReadDefect allocates memory for it.
constexpr uint32_t kDefectMax = 0x100000;
// Added to the reported defect length in ReadDefect; the sum is still cut at kDefectMax.
constexpr uint32_t kSerialRecordBytes = 32;
// 8 bytes of magic followed by a 64-byte name field.
constexpr uint32_t kNameRecordBytes = 72;
// Only the 8 visible characters are stored and compared, not the terminator.
constexpr char kNameMagic[] = "$NAMEV1$";
// One less than the 64-byte name field, so a stored name keeps a terminating zero.
constexpr uint32_t kNameMax = 63;
// The first byte behind the 72-byte name record.
constexpr uint16_t kAdOffsetAddress = 72;
// What remains of the 20-byte record in GWrAdOffset after two 3-byte markers.
constexpr uint32_t kAdOffsetMax = 14;
// Limits two things in LoadEEPROMCfg: the stored block with its 5-byte header, and the settings
// once decompressed.
constexpr uint32_t kCfgBlockMax = 128;
constexpr uint32_t kFeatureOemId = 0x80000;
constexpr uint16_t kAbsent = 0x9999; // what the registers answer on firmware without them

// Each byte is widened before the shift, because shifting a promoted int left by 24 could reach
// its sign bit. Bytes 00 10 00 00 give 4096.
uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads length bytes of the defect area from address 0 in 4096-byte chunks; false when a
// chunk comes back short.
bool readDefectArea(CUsb &device, uint8_t *out, uint32_t length)
{
    // A length of 10000 is read as 4096, 4096 and 1808 bytes at addresses 0, 4096 and 8192.
    for (uint32_t done = 0; done < length; done += kChunk) {
        const uint32_t chunk = std::min(kChunk, length - done);
        // bDPRead answers 0 on failure, so this one comparison covers failed and short chunks
        // alike.
        if (bDPRead(device, out + done, chunk, done) != chunk)
            return false;
    }
    return true;
}

// E_INVALIDARG when [address, address + length) leaves the EEPROM: the 16 bits a request
// addresses and, when the device reports its size, that size. A range past the end would
// otherwise wrap onto the start of the memory, where the device keeps its own records.
int32_t checkEepromRange(CUsb &device, uint32_t address, uint32_t length, const char *tag)
{
    // The sum is formed in 64 bits; in 32 bits, address 0xFFFFFFFF with length 2 would wrap to 1
    // and pass.
    const uint64_t end = uint64_t{address} + length;
    uint64_t limit = kEepromAddressSpace;
    if (end <= limit) {
        // A device that answers no size, or 0, is taken to have the whole address space.
        uint32_t size = 0;
        // The return value is the size itself, so this test rules out both an error and a reported
        // 0.
        if (device.GetEEPROMSize(&size) > 0)
            limit = size;
    }
    if (end <= limit)
        return S_OK;
    logError("%s: out of range, addr = %u, bufferlen = %u, eeprom = %u", tag, address, length,
             static_cast<unsigned>(limit));
    return E_INVALIDARG;
}

} // namespace

// --- EEPROM ----------------------------------------------------------------------------------

int32_t CUsb::ReadEEPROM(uint32_t address, uint8_t *buffer, uint32_t length)
{
    // Tested before the pointer, so a null buffer is accepted when there is nothing to read.
    if (length == 0)
        return 0;
    if (!buffer)
        return E_POINTER;
    if (const int32_t hr = checkEepromRange(*this, address, length, "ReadEEPROM"); hr < 0)
        return hr;
    // For 10000 bytes this is 2 + 1 = 3 chunks, and the last one carries 10000 - 2 * 4096 = 1808.
    // An exact multiple of 4096 gets no extra chunk.
    const uint32_t chunks = length / kChunk + (length % kChunk ? 1 : 0);
    uint32_t total = 0;
    for (uint32_t i = 0; i < chunks; ++i) {
        const uint32_t n = i + 1 == chunks ? length - (chunks - 1) * kChunk : kChunk;
        // The range check keeps every chunk's address inside 16 bits.
        const uint16_t value = static_cast<uint16_t>(address + i * kChunk);
        uint32_t count = 0;
        const int32_t hr = VenReq({1, EepromReadRequest(), value, 0}, buffer + i * kChunk,
                                  static_cast<uint16_t>(n), &count);
        if (hr < 0)
            return hr;
        // Sums what the device reports. A short chunk does not end the loop and later chunks keep
        // their own offsets, so a caller that needs every byte must compare the result with the
        // length it asked for.
        total += count;
    }
    logInfo("%s: ok, %u", "ReadEEPROM", total);
    return static_cast<int32_t>(total);
}

// Uses the same chunking as ReadEEPROM. The write is not atomic: when a later chunk fails, the
// error is returned while the earlier chunks are already in the memory.
int32_t CUsb::WriteEEPROM(uint32_t address, const uint8_t *buffer, uint32_t length)
{
    if (length == 0)
        return 0;
    if (!buffer)
        return E_POINTER;
    if (const int32_t hr = checkEepromRange(*this, address, length, "WriteEEPROM"); hr < 0)
        return hr;
    const uint32_t chunks = length / kChunk + (length % kChunk ? 1 : 0);
    uint32_t total = 0;
    uint8_t chunkData[kChunk];
    for (uint32_t i = 0; i < chunks; ++i) {
        const uint32_t n = i + 1 == chunks ? length - (chunks - 1) * kChunk : kChunk;
        const uint16_t value = static_cast<uint16_t>(address + i * kChunk);
        // The control request takes a writable buffer; the data is the caller's.
        std::memcpy(chunkData, buffer + i * kChunk, n);
        uint32_t count = 0;
        const int32_t hr = VenReq({0, EepromWriteRequest(), value, 0}, chunkData,
                                  static_cast<uint16_t>(n), &count);
        if (hr < 0)
            return hr;
        total += count;
    }
    logInfo("%s: ok, %u", "WriteEEPROM", total);
    return static_cast<int32_t>(total);
}

// Returns the size and also stores it when size is not null; on failure *size is left untouched,
// so callers should initialise it.
int32_t CUsb::GetEEPROMSize(uint32_t *size)
{
    uint8_t reply[2] = {};
    const int32_t hr = VenReq({1, 0x2B, 0, 0}, reply, 2);
    if (hr < 0)
        return hr;
    // The high byte comes first here, unlike in le32: a reply of 0x20, 0x00 means 8192.
    const uint32_t bytes = static_cast<uint32_t>(reply[0]) * 256 + reply[1];
    if (size)
        *size = bytes;
    return static_cast<int32_t>(bytes);
}

// --- Name record -----------------------------------------------------------------------------

int32_t CUsb::ReadNameRecord(char name[64])
{
    // The outcomes are distinct: E_NOTIMPL for a short read, E_UNEXPECTED when the magic is
    // missing, S_FALSE for a valid record with an empty name. The caller's buffer is written only
    // for S_OK.
    uint8_t record[kNameRecordBytes] = {};
    const int32_t n = ReadEEPROM(0, record, kNameRecordBytes);
    if (n < 0)
        return n;
    if (static_cast<uint32_t>(n) != kNameRecordBytes)
        return E_NOTIMPL;
    if (std::memcmp(record, kNameMagic, 8) != 0)
        return E_UNEXPECTED;
    if (record[8] == 0)
        return S_FALSE;
    // A record written elsewhere may fill all 64 bytes; the caller always gets a C string.
    std::memcpy(name, record + 8, 64);
    name[63] = '\0';
    return S_OK;
}

// Writes the whole record and reads it back to verify it. An empty name is allowed; it leaves the
// magic followed by zeros, which ReadNameRecord answers with S_FALSE.
int32_t CUsb::WriteNameRecord(const char *name)
{
    if (!name || std::strlen(name) > kNameMax)
        return E_INVALIDARG;
    // Zero filling clears the remains of a longer earlier name and gives the comparison below
    // defined bytes throughout.
    uint8_t record[kNameRecordBytes] = {};
    std::memcpy(record, kNameMagic, 8);
    std::memcpy(record + 8, name, std::strlen(name));
    int32_t hr = WriteEEPROM(0, record, kNameRecordBytes);
    if (hr < 0)
        return hr;
    uint8_t check[kNameRecordBytes] = {};
    hr = ReadEEPROM(0, check, kNameRecordBytes);
    if (hr < 0)
        return hr;
    return std::memcmp(record, check, kNameRecordBytes) == 0 ? S_OK : E_CRC;
}

namespace
{

// Opens the device of id in a temporary object that neither a model nor a settings record
// belongs to; the object closes and releases the device when the call ends.
template <class Action>
int32_t withTemporaryDevice(calvex::UsbBackend &backend, const char *id, Action action)
{
    CUsb device(nullptr, 1, nullptr, nullptr, id, 0, 0, backend, calvex::systemClock());
    // The action runs only after the handle is open; an open failure is returned in its place.
    const int32_t hr = device.NewHandle();
    if (hr < 0)
        return hr;
    return action(device);
}

} // namespace

int32_t UsbGetNameByDevice(calvex::UsbBackend &backend, const char *id, char name[64])
{
    return withTemporaryDevice(backend, id,
                               [name](CUsb &device) { return device.ReadNameRecord(name); });
}

int32_t UsbPutNameByDevice(calvex::UsbBackend &backend, const char *id, const char *name)
{
    // WriteNameRecord makes the same test, but doing it here refuses a bad name before the device
    // is opened.
    if (!name || std::strlen(name) > kNameMax)
        return E_INVALIDARG;
    return withTemporaryDevice(backend, id,
                               [name](CUsb &device) { return device.WriteNameRecord(name); });
}

// --- Named properties ------------------------------------------------------------------------

int32_t CUsb::ReadProp(const char *key, char *out, uint32_t length)
{
    if (!key)
        return E_INVALIDARG;
    // The value is the return code itself, so this key needs no buffer and is answered before the
    // null check.
    if (std::strcmp(key, "revision") == 0)
        return firmwareLevel_;
    // Keys are sorted out before the buffer is examined, so an unsupported key gives E_NOTIMPL
    // even with a null buffer.
    const bool known = std::strcmp(key, "pid") == 0 || std::strcmp(key, "vid") == 0 ||
                       std::strcmp(key, "name") == 0 || std::strcmp(key, "oemid") == 0 ||
                       std::strcmp(key, "mcuversion") == 0 || std::strcmp(key, "fwversion") == 0 ||
                       std::strcmp(key, "hwversion") == 0;
    if (!known)
        return E_NOTIMPL;
    if (!out)
        return E_POINTER;

    // Values are written only into a buffer that holds them whole.
    if (std::strcmp(key, "pid") == 0 || std::strcmp(key, "vid") == 0) {
        if (length < 2)
            return E_INVALIDARG;
        // Only "pid" and "vid" reach this line, so the first letter decides. The caller receives
        // two raw bytes in host order, not text.
        const uint16_t id = key[0] == 'p' ? productId_ : vendorId_;
        std::memcpy(out, &id, 2);
        return S_OK;
    }
    if (std::strcmp(key, "name") == 0) {
        if (length < 64)
            return E_INVALIDARG;
        return ReadNameRecord(out);
    }
    if (std::strcmp(key, "oemid") == 0) {
        if (!(InitFeatureFlags() & kFeatureOemId))
            return E_NOTIMPL;
        if (length < 4)
            return E_INVALIDARG;
        uint16_t high = 0;
        uint16_t low = 0;
        int32_t hr = ReadReg(0xF700, &high);
        if (hr < 0)
            return hr;
        hr = ReadReg(0xF500, &low);
        if (hr < 0)
            return hr;
        // Both halves must hold the marker; a single half equal to 0x9999 is taken as part of a
        // real id.
        if (high == kAbsent && low == kAbsent)
            return E_NOTIMPL;
        // A high half of 0x0001 and a low half of 0x0203 give 0x00010203, copied out as four raw
        // bytes.
        const uint32_t oem = static_cast<uint32_t>(high) << 16 | low;
        std::memcpy(out, &oem, 4);
        return S_OK;
    }
    if (std::strcmp(key, "mcuversion") == 0) {
        // The three registers are read only after this write and the pause that follows; keep that
        // order.
        int32_t hr = WriteReg(0x4F00, 1);
        if (hr < 0)
            return hr;
        clock_.SleepMs(1);
        uint16_t c = 0;
        uint16_t d = 0;
        uint16_t e = 0;
        if ((hr = ReadReg(0xFD00, &c)) < 0 || (hr = ReadReg(0xFB00, &d)) < 0 ||
            (hr = ReadReg(0xF900, &e)) < 0)
            return hr;
        if (c == kAbsent && d == kAbsent && e == kAbsent)
            return E_NOTIMPL;
        // Version a.b.c, then the build date.
        char text[64];
        // With c = 0x0201, d = 0x1703 and e = 0x0C05 the text is 1.2.3.20230512: the low byte of c
        // precedes its high byte, and 0x17 is 23, added to 2000.
        const int n = std::snprintf(text, sizeof(text), "%d.%d.%d.%04d%02d%02d", c & 0xFF, c >> 8,
                                    d & 0xFF, (d >> 8) + 2000, e & 0xFF, e >> 8);
        // snprintf does not count the terminator, so the 14 characters of such a text need a
        // length of at least 15.
        if (n < 0 || static_cast<uint32_t>(n) + 1 > length)
            return E_INVALIDARG;
        std::memcpy(out, text, static_cast<size_t>(n) + 1);
        return S_OK;
    }
    // "fwversion" and "hwversion": at most 16 bytes of text.
    const uint8_t request = key[0] == 'f' ? 0x1E : 0x1F;
    const uint32_t ask = std::min<uint32_t>(16, length);
    uint8_t text[16] = {};
    uint32_t count = 0;
    const int32_t hr = VenReq({1, request, 0, 0}, text, static_cast<uint16_t>(ask), &count);
    if (hr < 0)
        return hr;
    if (count == 0)
        return E_FAIL;
    // Holds the copy inside both the local text and the caller's buffer, whatever count was
    // reported.
    count = std::min(count, ask);
    std::memcpy(out, text, count);
    // Text of the full 16 bytes, or text that fills the buffer, is returned without a terminator,
    // so the caller must bound its reading.
    if (count < 16 && count < length)
        out[count] = '\0';
    return S_OK;
}

int32_t CUsb::WriteProp(const char *key, const char *value, uint32_t length)
{
    if (!key || std::strcmp(key, "name") != 0)
        return E_NOTIMPL;
    if (!value)
        return E_POINTER;
    // The name is read no further than the caller's length.
    const size_t n = strnlen(value, length);
    // Without a terminator inside length, n equals length. Names over 63 bytes are refused, not
    // truncated.
    if (n > kNameMax)
        return E_INVALIDARG;
    char name[kNameMax + 1] = {};
    std::memcpy(name, value, n);
    return WriteNameRecord(name);
}

// --- AD offsets and the configuration block ----------------------------------------------------

int32_t GWrAdOffset(Cam &camera, const uint8_t *data, uint8_t length)
{
    if (length > kAdOffsetMax) {
        logError("%s: too long, must not excceed %u", "GWrAdOffset", kAdOffsetMax);
        return E_INVALIDARG;
    }
    if (!data && length)
        return E_POINTER;
    // Holds "$1A", the data, "#2D", then zeros. Four data bytes put the end marker at offsets 7 to
    // 9. All 20 bytes are written every time, so nothing of a longer earlier record survives.
    uint8_t record[20] = {};
    std::memcpy(record, "$1A", 3);
    if (length)
        std::memcpy(record + 3, data, length);
    std::memcpy(record + 3 + length, "#2D", 3);
    const int32_t hr = camera.WriteEEPROM(kAdOffsetAddress, record, sizeof(record));
    logInfo("%s: write eeprom, hr = 0x%08x", "GWrAdOffset", static_cast<unsigned>(hr));
    if (hr >= 0)
        logInfo("%s: hr = 0x%08x", "GWrAdOffset", static_cast<unsigned>(hr));
    return hr;
}

// Any failure returns the cfg as it was constructed; its fields are filled only after
// decompression has succeeded.
calvex::EepromCfg LoadEEPROMCfg(PlBase &pl)
{
    calvex::EepromCfg cfg;
    Cam *camera = pl.Device;
    if (!camera)
        return cfg;
    uint8_t head[5] = {};
    if (camera->ReadEEPROM(0, head, 5) != 5)
        return cfg;
    // The header is 'X', 'W', the version and the compressed length with its low byte first. With
    // the 5 header bytes counted against 128, a body may have at most 123 bytes.
    const uint32_t compressed = head[3] | static_cast<uint32_t>(head[4]) << 8;
    if (head[0] != 'X' || head[1] != 'W' || compressed < 1 || compressed + 5 > kCfgBlockMax)
        return cfg;
    uint8_t body[kCfgBlockMax] = {};
    if (camera->ReadEEPROM(5, body, compressed) != static_cast<int32_t>(compressed))
        return cfg;
    char settings[kCfgBlockMax];
    unsigned int settingsLength = sizeof(settings);
    // settingsLength goes in as the capacity and comes back as the real size; settings that expand
    // beyond 128 bytes make the call fail.
    if (BZ2_bzBuffToBuffDecompress(settings, &settingsLength, reinterpret_cast<char *>(body),
                                   compressed, 0, 0) != BZ_OK)
        return cfg;
    cfg.version = head[2];
    cfg.bytes.assign(settings, settings + settingsLength);
    logInfo("%s: ok, len = %u", "LoadEEPROMCfg", settingsLength);
    return cfg;
}

// Reports no result: bad arguments or failed compression return with the EEPROM unchanged.
void SaveEEPROMCfg(PlBase &pl, uint8_t version, const uint8_t *bytes, uint32_t count,
                   uint32_t maxLength)
{
    logInfo("%s: ver = %hhu, len = %u, maxlen = %u", "SaveEEPROMCfg", version, count, maxLength);
    Cam *camera = pl.Device;
    // A maxLength of 5 or less leaves no room for a body, and below 5 the subtraction for the
    // capacity would wrap.
    if (!camera || maxLength <= 5 || (!bytes && count))
        return;
    // The body length travels in 16 bits.
    std::vector<char> block(std::min<uint32_t>(maxLength, 0xFFFF + 5));
    // The capacity for the body: a maxLength of 128 leaves 123. bzip2 replaces it with the size
    // used, or fails if the output does not fit.
    unsigned int compressed = unsigned(block.size() - 5);
    // bzip2 takes its source through a non-const pointer, hence the copy.
    std::vector<char> source(bytes, bytes + count);
    if (BZ2_bzBuffToBuffCompress(block.data() + 5, &compressed, source.data(), count, 9, 0, 0) !=
        BZ_OK)
        return;
    block[0] = 'X';
    block[1] = 'W';
    block[2] = char(version);
    block[3] = char(compressed & 0xFF);
    block[4] = char(compressed >> 8);
    // Only the header and the used part of the block are written. Older bytes may remain behind
    // them, but LoadEEPROMCfg reads no further than the stored length.
    camera->WriteEEPROM(0, reinterpret_cast<const uint8_t *>(block.data()), compressed + 5);
}

// --- Defect area -----------------------------------------------------------------------------

uint32_t bDPRead(CUsb &device, uint8_t *buffer, uint32_t size, uint32_t address)
{
    // The request length has 16 bits; a larger size would be truncated by the cast below. 0 stands
    // for every failure here.
    if (size > 0xFFFF)
        return 0;
    uint32_t count = 0;
    // Address 0x12345 travels as 0x2345 in the first field and 0x0001 in the second.
    const calvex::VenReqSetup setup{1, 0x20, static_cast<uint16_t>(address & 0xFFFF),
                                    static_cast<uint16_t>(address >> 16)};
    if (device.VenReq(setup, buffer, static_cast<uint16_t>(size), &count) < 0)
        return 0;
    if (count > size)
        return 0;
    logInfo("%s: addr = %u, size = %u, return = %u", "bDPRead", address, size, count);
    return count;
}

// Returns the bytes placed in out, or 0. After a failed chunk out is already resized and may be
// partly filled, so only the return value tells whether it is usable.
uint32_t CUsb::ReadDefect(std::vector<uint8_t> &out)
{
    uint8_t head[4] = {};
    if (bDPRead(*this, head, 4, 0) != 4)
        return 0;
    const uint32_t length = le32(head);
    logInfo("%s: %u", "ReadDefect", length);
    if (length == 0 || length > kDefectMax)
        return 0;
    // The area is read again from address 0, so the 4 length bytes are part of the output. A
    // reported length of 1000 gives 1032 bytes.
    const uint32_t total = std::min(length + kSerialRecordBytes, kDefectMax);
    logInfo("%s: %u", "ReadDefect", total);
    out.resize(total);
    if (!readDefectArea(*this, out.data(), total))
        return 0;
    return total;
}

// Reads from address 0 of the defect area, all or nothing: the result is length or 0, and after a
// 0 the buffer may be partly overwritten.
int32_t CUsb::ReadCfgBlock(uint32_t length, uint8_t *buffer)
{
    logInfo("%s: %u", "ReadDefect", length);
    if (length == 0 || !buffer)
        return 0;
    if (!readDefectArea(*this, buffer, length))
        return 0;
    return static_cast<int32_t>(length);
}

// Returns how many bytes the device accepted, not an error code; a result below length means the
// write stopped early.
int32_t CUsb::WriteDefect(uint32_t length, const uint8_t *data)
{
    logInfo("%s: %u", "WriteDefect", length);
    if (length == 0 || !data)
        return 0;
    uint32_t done = 0;
    uint8_t chunkData[kChunk];
    while (done < length) {
        const uint32_t chunk = std::min(kChunk, length - done);
        std::memcpy(chunkData, data + done, chunk);
        uint32_t count = 0;
        const calvex::VenReqSetup setup{0, 0x21, static_cast<uint16_t>(done & 0xFFFF),
                                        static_cast<uint16_t>(done >> 16)};
        // A count above the chunk is treated as a failure, since adding it would carry done past
        // the data actually sent.
        if (VenReq(setup, chunkData, static_cast<uint16_t>(chunk), &count) < 0 || count > chunk)
            break;
        logInfo("%s: addr = %u, size = %u, return = %u", "bDPWrite", done, chunk, count);
        // Accepted bytes of a short chunk still count towards the result, but the loop then ends
        // without retrying the rest.
        done += count;
        if (count < chunk)
            break;
    }
    return done;
}

/*
 * Reads values and chunks out of a programming image in memory and shifts commands and data to a
 * USB device. SeekImage finds a section through the table in the image and leaves its position in
 * current and remaining, which ReadImageValue and WriteChunk then use. SendCommand and WriteChunk
 * request a device state before they shift. A bad state is noted in error instead of being
 * returned, so callers have to look there. Commands go out from opcode and dataOut, and answers
 * come back in opcode and reply.
 */
#include "camlib/usb/dev_programmer.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "camlib/usb/cusb.h"

namespace
{
constexpr uint8_t kReqShift = 0x31;
constexpr uint8_t kReqRead = 0x32;
constexpr uint8_t kReqState = 0x34;
constexpr uint8_t kReqMode = 0x35;
constexpr uint32_t kChunk = 16;
} // namespace

// Returns the number of bytes received. An oversized length, a failed request and a count larger
// than asked for all give 0, the same as an empty reply.
uint32_t UsbReadBlock(CUsb &device, void *buffer, uint32_t length, uint16_t index)
{
    if (length > 0xFFFF)
        return 0;
    uint32_t count = 0;
    if (device.VenReq({1, kReqRead, 0, index}, buffer, uint16_t(length), &count) < 0)
        return 0;
    return count > length ? 0 : count;
}

int32_t UsbCommand(CUsb &device, uint8_t mode)
{
    return device.VenReq({0, kReqMode, 0, mode}, nullptr, 0);
}

DevProgrammer::DevProgrammer(CUsb &usb, const uint8_t *img, uint32_t lim)
    : device(usb), image(img), limit(lim)
{
}

// Builds a value from bytes at an absolute image position, lowest byte first: 34 12 reads as
// 0x1234. At the end of the image it stops with what it has. It also clears sectionOffset.
uint32_t DevProgrammer::ReadHeaderValue(uint32_t offset, uint8_t count)
{
    uint32_t position = offset & 0x1FFFFFFF;
    sectionOffset = 0;
    uint32_t value = 0;
    uint32_t bit = 0;
    while (count && position < length()) {
        const uint32_t take = std::min<uint32_t>(count, length() - position);
        for (uint32_t j = 0; j < take; ++j, bit += 8)
            value |= uint32_t(image[position + j]) << (bit % 32);
        position += take;
        count = uint8_t(count - take);
    }
    return value;
}

// Id 0 addresses the image from its start; any other id is relative to that section. The offset is
// in bits and is cut to a whole byte.
const uint8_t *DevProgrammer::SeekImage(uint8_t id, uint32_t bitOffset)
{
    uint32_t base = 0;
    if (id && id == sectionId) {
        base = sectionOffset;
    } else {
        sectionId = 0;
        sectionOffset = 0;
        if (id) {
            // Byte 24 holds the table position, and the byte just before the table its entry
            // count. An entry takes nine bytes: the id, then a four-byte offset. With the table at
            // 32, the count is at 31 and the third entry starts at 50.
            const uint32_t table = ReadHeaderValue(24, 1);
            imageLength = ReadHeaderValue(25, 4);
            const uint32_t entries = table ? ReadHeaderValue(table - 1, 1) : 0;
            for (uint32_t k = 0; k < entries; ++k) {
                const uint64_t at = uint64_t(table) + 9ull * k;
                if (at + 5 > length())
                    break; // the table runs out of the image
                if (ReadHeaderValue(uint32_t(at), 1) == id) {
                    base = ReadHeaderValue(uint32_t(at + 1), 4);
                    sectionId = id;
                    // Stored after the last header read, because ReadHeaderValue resets it.
                    sectionOffset = base;
                    break;
                }
            }
        }
    }
    const uint64_t position = uint64_t(base) + bitOffset / 8;
    // For a non-zero id, a base of 0 means the section was not found.
    if ((id && base == 0) || position >= length()) {
        remaining = 0;
        current = nullptr;
        return nullptr;
    }
    remaining = length() - uint32_t(position);
    current = image + position;
    return current;
}

uint32_t DevProgrammer::ReadImageValue(uint8_t id, uint32_t offset, uint8_t count)
{
    uint32_t value = 0;
    uint32_t bit = 0;
    while (count) {
        if (!SeekImage(id, offset * 8) || !remaining)
            break;
        const uint32_t take = std::min<uint32_t>(count, remaining);
        for (uint32_t j = 0; j < take; ++j, bit += 8)
            value |= uint32_t(current[j]) << (bit % 32);
        offset += take;
        count = uint8_t(count - take);
    }
    return value;
}

void DevProgrammer::RequestState(uint8_t state)
{
    uint8_t status = 0;
    // A state the device did not report is no state to go on.
    const bool failed = device.VenReq({1, kReqState, 0, state}, &status, 1) < 0;
    if (failed || status == 0x99 || (status & 0x04) || (status & 0x08))
        error = kStateError;
}

int32_t DevProgrammer::ShiftOut(uint8_t op, uint32_t bits, const uint8_t *data)
{
    std::this_thread::yield();
    bits = std::min<uint32_t>(bits, 128);
    uint8_t buffer[17] = {};
    buffer[0] = op;
    if (data && bits >= 8)
        std::memcpy(buffer + 1, data, bits / 8);
    // One opcode byte plus the data: 128 bits make 17 bytes, the whole buffer, and 0 bits send the
    // opcode alone.
    return device.VenReq({0, kReqShift, 0, 0}, buffer, uint16_t((bits + 8) / 8));
}

int32_t DevProgrammer::SendCommand(uint32_t bits)
{
    RequestState(1);
    return ShiftOut(opcode, bits, dataOut);
}

// Sends the command first, since dataOut is cleared afterwards. The first byte read replaces
// opcode and the rest goes to reply.
void DevProgrammer::ReadReply(uint32_t bitsOut, uint32_t bitsIn)
{
    SendCommand(bitsOut);
    RequestState(3);
    std::memset(dataOut, 0, sizeof dataOut);
    std::memset(reply, 0, sizeof reply);
    opcode = 1;
    bitsIn = std::min<uint32_t>(bitsIn, 128);
    uint8_t buffer[17] = {};
    UsbReadBlock(device, buffer, (bitsIn + 8) / 8, 1);
    opcode = buffer[0];
    std::memcpy(reply, buffer + 1, bitsIn / 8);
}

int32_t DevProgrammer::WriteChunk(uint8_t id, uint32_t bitOffset)
{
    chunkLimit = kChunk;
    const uint8_t *chunk = SeekImage(id, bitOffset);
    if (!chunk || remaining < kChunk)
        return E_FAIL; // a chunk must lie wholly inside the image
    remaining = kChunk;
    RequestState(1);
    return ShiftOut(opcode, 128, chunk);
}

#include "camlib/core/mcu_program.h"

#include <cstring>

#include "camlib/usb/cusb.h"
#include "camlib/usb/dev_programmer.h"

namespace calvex
{
namespace
{

constexpr uint8_t kOpIdentity = 15;
constexpr uint8_t kOpClose = 35;
constexpr uint32_t kHeaderLengthAt = 25;
constexpr uint32_t kIdentityAt = 37;
constexpr uint32_t kMaskAt = 41;
constexpr uint32_t kIdentityEnd = 45; // the header must hold identity and mask
constexpr uint32_t kComponentCountAt = 55;
constexpr uint32_t kBlockCountBits = 22;
// Where the bit-packed table of block counts starts (right after the component count).
constexpr uint32_t kBlockTableAt = 57;
constexpr uint8_t kDataSection = 2;
constexpr uint32_t kChunkBits = 128;

// The commands of each action, sent before its component walk. The device's documentation
// does not give these sequences: the codes are placeholders, kept here in one table.
struct ActionCommands {
    uint8_t opcodes[4];
    uint8_t count;
    bool writesComponents;
};
constexpr ActionCommands kActions[8] = {
    {{}, 0, false},                  // 0: not an action
    {{}, 0, false},                  // 1: does nothing (refused)
    {{}, 0, false},                  // 2: does nothing (refused)
    {{0x0C, 0x0D}, 2, false},        // 3
    {{0x0C, 0x0E, 0x0F}, 3, true},   // 4: program
    {{0x0C, 0x10}, 2, true},         // 5
    {{0x11}, 1, false},              // 6
    {{0x12, 0x13}, 2, false},        // 7
};

bool tagAccepted(const uint8_t *tag)
{
    if (!std::memcmp(tag, "Acte", 4) || !std::memcmp(tag, "Desi", 4) ||
        !std::memcmp(tag, "RTG4", 4))
        return true;
    return tag[0] == 'G' && (tag[1] & 0xFE) == ('4' & 0xFE) && tag[2] == 'M' && tag[3] == '-';
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Field i of the bit-packed table of 22-bit block counts at byte offset table; false when
// the field lies beyond the image.
bool blockCount(const uint8_t *image, uint32_t imageLength, uint32_t table, uint32_t i,
                uint32_t *count)
{
    const uint64_t firstBit = uint64_t(table) * 8 + uint64_t(i) * kBlockCountBits;
    const uint64_t lastByte = (firstBit + kBlockCountBits - 1) / 8;
    if (lastByte >= imageLength)
        return false;
    uint32_t v = 0;
    for (uint32_t b = 0; b < kBlockCountBits; ++b) {
        const uint64_t bit = firstBit + b;
        v |= uint32_t((image[bit / 8] >> (bit % 8)) & 1) << b;
    }
    *count = v;
    return true;
}

// The checks and the walk between entering and leaving update mode.
bool program(DevProgrammer &p, int action, const uint8_t *image, uint32_t imageLength)
{
    p.opcode = kOpIdentity;
    p.ReadReply(0, 32);
    p.idCode = le32(p.reply);
    if (p.error || (p.idCode & 0xFFF) != 0x1CF || (p.idCode & 0xFFF0FFF) != 0xF8101CF)
        return false;
    if (action < 3 || action > 7)
        return false;
    if (imageLength < kIdentityEnd || !tagAccepted(image))
        return false;
    const uint32_t headerLength = le32(image + kHeaderLengthAt);
    if (headerLength < kIdentityEnd || headerLength > imageLength)
        return false;
    const uint16_t stored =
        uint16_t(image[headerLength - 2] | uint16_t(image[headerLength - 1]) << 8);
    if (Crc16Kermit(image, headerLength - 2) != stored)
        return false;
    const uint32_t identity = le32(image + kIdentityAt);
    const uint32_t mask = le32(image + kMaskAt);
    if ((mask & p.idCode) != (mask & identity))
        return false;
    p.imageLength = imageLength;

    const ActionCommands &commands = kActions[action];
    for (uint8_t i = 0; i < commands.count; ++i) {
        p.opcode = commands.opcodes[i];
        if (p.SendCommand(0) < 0 || p.error)
            return false;
    }
    if (!commands.writesComponents)
        return true;
    if (kComponentCountAt + 2 > imageLength)
        return false;
    const uint32_t components = uint32_t(image[kComponentCountAt]) |
                                uint32_t(image[kComponentCountAt + 1]) << 8;
    uint32_t bitOffset = 0;
    for (uint32_t c = 0; c < components; ++c) {
        uint32_t blocks = 0;
        if (!blockCount(image, imageLength, kBlockTableAt, c, &blocks))
            return false;
        uint32_t last = 0;
        for (uint32_t n = 1; n <= blocks; ++n) {
            const uint32_t percent = uint32_t(uint64_t(n) * 99 / blocks);
            if (percent != last && p.progress)
                p.progress(int(percent), p.context, uint32_t(uint64_t(n) * 99 % blocks), blocks);
            last = percent;
            if (p.WriteChunk(kDataSection, bitOffset) < 0 || p.error)
                return false;
            bitOffset += kChunkBits;
        }
    }
    return true;
}

} // namespace

uint16_t Crc16Kermit(const uint8_t *data, size_t length)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return crc;
}

HRESULT RunMcuProgram(CUsb &usb, int action, const uint8_t *image, uint32_t imageLength,
                      CalvexcamMcuProgressCallback progress, void *ctx)
{
    const int32_t entered = UsbCommand(usb, 1);
    if (entered < 0)
        return entered;
    DevProgrammer p(usb, image, imageLength);
    p.progress = progress;
    p.context = ctx;
    const bool ok = program(p, action, image, imageLength);
    // The closing commands, then out of update mode, whatever happened before.
    for (int i = 0; i < 2; ++i) {
        p.opcode = kOpClose;
        p.SendCommand(0);
    }
    UsbCommand(usb, 0);
    return ok && !p.error ? S_OK : E_FAIL;
}

} // namespace calvex

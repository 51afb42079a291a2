#pragma once
// The record of one run of the on-camera device programmer and its primitives: sections of
// the programming image, the state request, the shift of a command with its data bits, the
// reply, one 16-byte chunk of the image, and the two plain vendor requests the update
// interface also uses. Every image read is bounded by the image length, which never exceeds
// the number of bytes the caller vouches for.

#include <cstdint>

#include "camlib/api/calvexcam.h"

class CUsb;

// Bytes read, 0 on a failed transfer or a count above length (request 0x32).
uint32_t UsbReadBlock(CUsb &device, void *buffer, uint32_t length, uint16_t index);
// Request 0x35 with the mode as index, no data.
int32_t UsbCommand(CUsb &device, uint8_t mode);

struct DevProgrammer {
    static constexpr uint8_t kStateError = 7;

    // image: the programming image; limit: the bytes of it the caller knows to exist.
    DevProgrammer(CUsb &usb, const uint8_t *image, uint32_t limit);

    uint32_t ReadHeaderValue(uint32_t offset, uint8_t count);
    const uint8_t *SeekImage(uint8_t id, uint32_t bitOffset);
    uint32_t ReadImageValue(uint8_t id, uint32_t offset, uint8_t count);
    void RequestState(uint8_t state);
    int32_t ShiftOut(uint8_t opcode, uint32_t bits, const uint8_t *data);
    int32_t SendCommand(uint32_t bits);
    void ReadReply(uint32_t bitsOut, uint32_t bitsIn);
    // E_FAIL for an absent section or fewer than 16 bytes left in the image.
    int32_t WriteChunk(uint8_t id, uint32_t bitOffset);

    CUsb &device;
    const uint8_t *current = nullptr;
    uint32_t remaining = 0;
    uint32_t chunkLimit = 0;
    uint32_t sectionOffset = 0;
    uint8_t sectionId = 0;
    uint32_t imageLength = 56; // enough to read the header until the header says more
    uint32_t idCode = 0;
    uint8_t opcode = 0;
    uint8_t dataOut[16] = {};
    uint8_t reply[16] = {};
    uint8_t error = 0;
    const uint8_t *image;
    uint32_t limit; // bytes of the image that exist
    CalvexcamMcuProgressCallback progress = nullptr;
    void *context = nullptr;

private:
    uint32_t length() const { return imageLength < limit ? imageLength : limit; }
};

// The C7415 bridge's block check: blocks are copied back to back, and the last data block may
// come up to 32 bytes short, its rest following as a block of its own.

#include <cstring>

#include "camlib/core/trace_log.h"
#include "camlib/usb/c7415.h"

namespace
{
constexpr uint32_t kLayoutB = 2;
constexpr uint32_t kLayoutC = 4;
constexpr uint32_t kLayoutSplit = 8;
constexpr uint32_t kMaxShortfall = 32;
} // namespace

bool C7415::OnGrabPacket(calvex::GrabBlock &b, uint32_t slot)
{
    const uint32_t n = b.accepted.load();
    const uint32_t k = b.blockCount;
    uint32_t expected;
    if (b.layout & (kLayoutC | kLayoutSplit))
        expected = n + 1 == k - 1 ? b.lastLength : (n + 1 == k ? 0 : b.blockSize);
    else
        expected = n + 1 == k ? b.lastLength : b.blockSize;
    const uint32_t got = b.received[slot];
    // Whatever the device claims, nothing is written past the frame.
    const bool fits = static_cast<uint64_t>(b.copied) + got <= b.frameSize;

    if (got == expected && fits) {
        b.accepted.store(n + 1);
        if (got)
            std::memcpy(b.destination + b.copied, buffers_[slot], got);
        b.copied += got;
        calvex::logFrame("%s: ok, read = %u, length = %u, return = %u", "OnGrabPacket", n + 1,
                         expected, got);
        return true;
    }
    const bool beforeEnd = (b.layout & kLayoutB) ? n + 1 == k : n + 2 == k;
    if (beforeEnd && got < expected && expected - got <= kMaxShortfall && fits) {
        b.accepted.store(n + 1);
        if (b.layout & kLayoutB) {
            b.blockCount = k + 2;
            calvex::logInfo("%s: blocknum + 2 = %u", "OnGrabPacket", b.blockCount);
        } else {
            b.blockCount = k + 1;
            calvex::logInfo("%s: blocknum + 1 = %u", "OnGrabPacket", b.blockCount);
        }
        b.layout |= kLayoutSplit;
        b.lastLength = expected - got;
        if (got)
            std::memcpy(b.destination + b.copied, buffers_[slot], got);
        b.copied += got;
        calvex::logFrame("%s: ok, read = %u, length = %u, return = %u, lastbytes = %u",
                         "OnGrabPacket", n + 1, expected, got, b.lastLength);
        return true;
    }
    calvex::logError("%s: bad, read = %u, length = %u, return = %u", "OnGrabPacket", n + 1,
                     expected, got);
    return false;
}

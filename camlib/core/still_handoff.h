#pragma once
// What a still capture needs of the frame path: leaving still mode when the capture ends, and
// whether a raw still request must be captured through the camera's ISP path.

#include <cstdint>

namespace calvex
{

struct IspInfo;

// The camera-object operations the end of a still capture calls, in this order.
class StillGrabEnd
{
public:
    virtual ~StillGrabEnd() = default;
    // The sensor leaves still mode (enter 0) back to the video resolution.
    virtual void StillCapture(uint32_t resIndex, uint8_t enter, uint8_t raw) = 0;
    // The transport receives the preview frame size again.
    virtual void ResendPreviewSize() = 0;
    // Both no-frame times restart.
    virtual void ClearNoFrameTimes() = 0;
    virtual bool interrupt_grab(bool enter) = 0;
    // Empties the device's frame memory.
    virtual int32_t DdrFlush() = 0;
};

// Ends a still capture at the video resolution resIndex: still mode off, the preview size
// re-sent on USB models that window in hardware (model flag bit 3), the no-frame times
// cleared, the grab released, and with flush the frame memory of a DDR model emptied.
void end_to_still_grab(StillGrabEnd &ops, uint64_t modelFlags, uint8_t resIndex, bool flush);

// True when a still request must take the capture road through the camera's ISP: raw was
// requested, the model has an ISP, the device reports the ISP active (any of bits 0-14 of
// information word 32, the word after the 32 values that holds their count) and the
// configuration's ISP switch (ispSwitchOn) agrees.
bool IspStillCheck(bool rawRequested, uint64_t modelFlags, const IspInfo &info, bool ispSwitchOn);

} // namespace calvex

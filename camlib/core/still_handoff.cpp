#include "camlib/core/still_handoff.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"
#include "camlib/usb/cam.h"

namespace calvex
{

namespace
{

// Word 32 of the ISP information is the word after the 32 values: their count. Bits 0-14 set
// mean an active camera ISP (bit 15 is not part of the count).
constexpr uint16_t kIspActiveBits = 0x7FFF;

} // namespace

void end_to_still_grab(StillGrabEnd &ops, uint64_t modelFlags, uint8_t resIndex, bool flush)
{
    logInfo("%s", "end_to_still_grab");
    logInfo("%s: StillCapture: %hhu, false", "end_to_still_grab", resIndex);
    ops.StillCapture(resIndex, 0, 0);
    if ((modelFlags & MODEL_FLAG_ROI_HARDWARE) && !(modelFlags & MODEL_FLAGS_TRANSPORT))
        ops.ResendPreviewSize();
    ops.ClearNoFrameTimes();
    ops.interrupt_grab(false);
    if (flush && (modelFlags & MODEL_FLAG_DDR)) {
        logInfo("%s: ddrflush", "end_to_still_grab");
        ops.DdrFlush();
    }
}

bool IspStillCheck(bool rawRequested, uint64_t modelFlags, const IspInfo &info, bool ispSwitchOn)
{
    if (!rawRequested || !(modelFlags & MODEL_FLAG_ISP))
        return false;
    return (info.count & kIspActiveBits) != 0 && ispSwitchOn;
}

} // namespace calvex

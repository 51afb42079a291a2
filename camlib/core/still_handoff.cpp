#include "camlib/core/still_handoff.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"
#include "camlib/usb/cam.h"

namespace calvex
{

namespace
{

constexpr size_t kIspActiveWord = 32;
constexpr uint16_t kIspActiveBits = 0x7FFF;
constexpr size_t kIspWords = sizeof(IspInfo::values) / sizeof(IspInfo::values[0]);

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
    if constexpr (kIspActiveWord < kIspWords) {
        if (info.count > kIspActiveWord && (info.values[kIspActiveWord] & kIspActiveBits) != 0)
            return ispSwitchOn;
    }
    return false;
}

} // namespace calvex

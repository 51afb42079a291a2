// PlBase: the frame record before a read and the grab thread's read of one frame.

#include <cstring>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/frame_info.h"
#include "camlib/core/front_buffer.h"
#include "camlib/core/stream_geometry.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"

using namespace calvex;

namespace
{

// Network cameras and cameras with a ROI grid apply their ROI themselves.
constexpr uint64_t kOwnRoiFlags = MODEL_FLAGS_GIGE | MODEL_FLAGS_ROI_GRID;

// Bytes of the frame record after width and height: cleared before every read.
constexpr size_t kRecordHead = 8;

} // namespace

bool RectIsPartial(const Rect &rect, int32_t width, int32_t height)
{
    if (rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0)
        return false;
    return rect.right - rect.left < width || rect.bottom - rect.top < height;
}

void PlBase::PlbInitFrameInfo(FrontBuffer *frame)
{
    // The ROI is what the caller asked for; the window is the aligned rectangle the device is
    // programmed with and delivers (all zero: the whole resolution, as on a sensor without
    // ROI hardware). The frame preparation crops the window to the ROI.
    const Rect window = Device->roi_;
    frame->roi = Device->roiRequested_;
    frame->window = window;
    if (!(Model->flag & kOwnRoiFlags) && Device->roiPending_) {
        Device->roiPending_ = 0;
        Device->bWriteRoi(window);
    }
    uint32_t resW = 0, resH = 0;
    streamFrameSize(Model, ResolutionIndex, Device->hwBinX_, Device->hwBinY_, resW, resH);
    const int32_t w = static_cast<int32_t>(resW);
    const int32_t h = static_cast<int32_t>(resH);
    frame->roiFlag = RectIsPartial(frame->roi, w, h) ? 1 : 0;
    frame->windowFlag = frame->roiFlag && RectIsPartial(frame->window, w, h) ? 1 : 0;
    frame->pixelFormat = PixelFormat;
    frame->status = 0;
    std::memset(reinterpret_cast<uint8_t *>(&frame->frame) + kRecordHead, 0,
                sizeof(frame->frame) - kRecordHead);
}

int32_t PlBase::GrabFrame(FrontBuffer *frame, uint32_t width, uint32_t height,
                          std::atomic<uint8_t> *run)
{
    logFrame("%s: <--", "GrabFrame");
    const int32_t result = ReadFrame(frame, width, height, run);
    logGrabFrameResult(frame->frame, result);
    return result;
}

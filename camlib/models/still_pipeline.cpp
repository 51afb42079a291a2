#include "camlib/models/still_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "camlib/algo/defect_correct.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/front_buffer.h"
#include "camlib/core/stream_geometry.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"

using namespace calvex;

namespace
{

constexpr size_t kAlign = 1024;
constexpr uint32_t kStillFlag = 0x8000;

bool allowAlways(size_t)
{
    return true;
}
std::atomic<StillWorkGate> g_workGate{allowAlways};

// The processing object's still work buffer: the model's front-buffer estimate, 1024-byte
// aligned inside PlBase::Scratch, allocated by the first still and kept. Null when the memory
// cannot be had.
uint8_t *workBuffer(PlBase &plb, size_t bytes)
{
    if (plb.Scratch.size() < bytes + kAlign) {
        if (!g_workGate.load()(bytes))
            return nullptr;
        try {
            plb.Scratch.resize(bytes + kAlign);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }
    const auto at = reinterpret_cast<uintptr_t>(plb.Scratch.data());
    return plb.Scratch.data() + ((kAlign - at % kAlign) % kAlign);
}

} // namespace

namespace calvex
{

void setStillWorkGate(StillWorkGate gate)
{
    g_workGate.store(gate ? gate : allowAlways);
}

} // namespace calvex

StillResult StillPipeline(BaseImpl &camera, PlBase *pl, uint8_t *rgb, uint8_t *raw, uint8_t bits,
                          const std::atomic<uint8_t> *stillFlag, int32_t resIndex)
{
    // 1. Nothing done until a frame was read.
    StillResult result;
    std::memset(&result, 0, sizeof result);
    result.status = -1;
    result.pixelFormat = PIXELFORMAT_NONE;
    if (!pl || !stillFlag)
        return result;
    PlBase &plb = *pl;
    const ModelEntry &entry = *EntryOf(camera.model);

    // 2. The work buffer.
    const size_t bytes = entry.frameBufSize;
    uint8_t *work = bytes ? workBuffer(plb, bytes) : nullptr;
    if (!work) {
        logError("%s: no work buffer, %zu", "StillPipeline", bytes);
        return result;
    }

    // 3. A frame of the still's resolution.
    const uint32_t index = static_cast<uint32_t>(resIndex);
    uint32_t w = 0, h = 0;
    streamResolution(camera.model, index, w, h);
    FrontBuffer frame;
    std::memset(&frame, 0, sizeof frame);
    frame.base = work;
    frame.data = work;
    frame.size = static_cast<uint32_t>(bytes);
    frame.pixelFormat = plb.PixelFormat;
    frame.frame.width = w;
    frame.frame.height = h;
    frame.frame.flag = kStillFlag;

    // 4. Read until a frame arrives, the read fails, or the run byte ends it. The transport
    // only reads the byte; its signature is shared with the grab thread's read.
    auto *run = const_cast<std::atomic<uint8_t> *>(stillFlag);
    for (;;) {
        const int32_t r = plb.GrabFrame(&frame, w, h, run);
        if (r < 0) {
            result.status = r;
            return result;
        }
        if (r > 0)
            break;
        if (run->load() == 0) {
            result.status = 0;
            return result;
        }
    }
    const uint8_t format = frame.pixelFormat;
    result.pixelFormat = format;
    const uint32_t depth = calvexPixelFormatDepth(format);
    // The raw copy never reads past the work buffer, whatever the format claims per pixel.
    const size_t rawBytes = std::min(size_t{w} * h * calvexPixelFormatBytes(format), bytes);

    // 5. The defect list of the still's resolution.
    const DefectMap *map = plb.PlbLoadDefectList(index, raw != nullptr);
    if (map && map->count > 0) {
        if (plb.Pl16 && depth > 8)
            DefectCorrect16(plb.Pl16, map, static_cast<int32_t>(w), static_cast<int32_t>(h),
                            reinterpret_cast<uint16_t *>(frame.data), nullptr);
        else if (plb.Pl8 && depth <= 8)
            DefectCorrect8(plb.Pl8, map, static_cast<int32_t>(w), static_cast<int32_t>(h),
                           frame.data, nullptr);
    }

    // 6. The raw samples for the caller; 7. the processed image (or the raw samples again).
    if (raw)
        std::memcpy(raw, frame.data, rawBytes);
    if (rgb && bits == 0)
        std::memcpy(rgb, frame.data, rawBytes);
    else if (rgb)
        StillProcess(plb, format, frame.data, rgb, bits, static_cast<int32_t>(w),
                     static_cast<int32_t>(h));

    // 8. Done.
    result.status = 1;
    result.frame = frame.frame;
    return result;
}

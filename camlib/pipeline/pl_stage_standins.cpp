#include "camlib/pipeline/pl_stage_standins.h"

#include <atomic>

#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_settings.h"

namespace
{

struct Recorder {
    calvex::StageRecorder fn;
    void *ctx;
};
// Set by tests before streaming starts and read on the pipeline thread.
std::atomic<const Recorder *> g_recorder{nullptr};
Recorder g_slots[2];
std::atomic<unsigned> g_slot{0};

void ran(const char *stage)
{
    if (const Recorder *r = g_recorder.load(std::memory_order_acquire))
        r->fn(stage, r->ctx);
}

} // namespace

namespace calvex
{

void setStageRecorder(StageRecorder fn, void *ctx)
{
    if (!fn) {
        g_recorder.store(nullptr, std::memory_order_release);
        return;
    }
    // Alternate between two slots so a reader never sees a half-written one.
    Recorder &slot = g_slots[g_slot.fetch_add(1) & 1u];
    slot = Recorder{fn, ctx};
    g_recorder.store(&slot, std::memory_order_release);
}

void bayer8BlackBalance(PLPipeline *, const uint8_t *, int32_t, int32_t, uint8_t, const Rect *,
                        uint8_t)
{
    ran("BBInitRaw");
}
void bayer8WhiteBalance(PLPipeline *, const uint8_t *, int32_t, int32_t, uint8_t, const Rect *,
                        uint8_t)
{
    ran("WBInitRaw");
}
void runProcessCallback(PLPipeline *, uint32_t code, uint8_t, uint32_t, int32_t, int32_t, void *,
                        uint8_t)
{
    ran(code == 0 ? "ProcessCallback" : "ProcessCallback66");
}

} // namespace calvex

void BalanceInitRaw(PLPipeline *, uint16_t *, uint8_t *, uint16_t *, const calvex::Rect *, uint8_t,
                    uint8_t, const WexocamFrameInfoExt *)
{
    ran("BalanceInitRaw");
}
void BalanceInitBmp(PLPipeline *, uint8_t *, const calvex::Rect *, uint8_t, const uint8_t *,
                    const WexocamFrameInfoExt *)
{
    ran("BalanceInitBmp");
}
void PL_ProcessMono16(PLPipeline *, uint16_t *, uint8_t *, uint16_t *, const calvex::Rect *,
                      uint8_t, uint8_t, const WexocamFrameInfoExt *)
{
    ran("PL_ProcessMono16");
}
void PL_ProcessMono8(PLPipeline *, uint8_t *, uint8_t *, const calvex::Rect *, uint8_t, uint8_t,
                     const WexocamFrameInfoExt *)
{
    ran("PL_ProcessMono8");
}

void PL_Demosaic8(PLPipeline *, uint8_t, uint8_t, const uint8_t *, uint8_t, int32_t, int32_t,
                  const uint8_t *, uint8_t *)
{
    ran("PL_Demosaic8");
}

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

void noteStage(const char *stage)
{
    ran(stage);
}

void publishHistogram(PLPipeline *, const uint64_t *cameraCounts)
{
    ran(cameraCounts ? "HistogramCallbackCamera" : "HistogramCallback");
}

} // namespace calvex

bool PlbIsRotated90(const PlBase *plb)
{
    const PLPipeline *pl = plb ? plb->ActivePipeline() : nullptr;
    if (!pl)
        return false;
    return (pl->Settings.PLFlags & (calvex::kPlfRotate90 | calvex::kPlfRotate270)) != 0;
}


void PL_CalcHistogram8(PLPipeline *, const uint8_t *, int32_t, int32_t)
{
    ran("PL_CalcHistogram8");
}
void PL_CalcHistogramBgr8(PLPipeline *, const uint8_t *, int32_t, int32_t)
{
    ran("PL_CalcHistogramBgr8");
}
void PL_CalcHistogram16(PLPipeline *, const uint16_t *, int32_t, int32_t)
{
    ran("PL_CalcHistogram16");
}
void PL_CalcHistogramBgr16(PLPipeline *, const uint16_t *, int32_t, int32_t)
{
    ran("PL_CalcHistogramBgr16");
}
// Built with the pipeline, before any frame: they note nothing.
void BuildPseudoColorTables(PLPipeline *) {}
void BuildPseudoColorTablesBmp(PLPipeline *) {}
void PL_HistogramCallback8(PLPipeline *)
{
    ran("PL_HistogramCallback8");
}
void PL_HistogramCallbackBgr8(PLPipeline *)
{
    ran("PL_HistogramCallbackBgr8");
}
void PL_Sharpen8(PLPipeline *, uint8_t *, int32_t, int32_t)
{
    ran("PL_Sharpen8");
}
void PL_DynamicDefect8(uint8_t *, int32_t, int32_t, uint8_t, uint16_t, uint16_t)
{
    ran("PL_DynamicDefect8");
}
void PL_DrawAuxRect8(PLPipeline *, uint8_t *)
{
    ran("PL_DrawAuxRect8");
}
void PL_PostTransform8(PLPipeline *, uint8_t *, uint8_t *, int32_t, int32_t, uint8_t)
{
    ran("PL_PostTransform8");
}
void PL_HistogramCallback16(PLPipeline *)
{
    ran("PL_HistogramCallback16");
}
void PL_HistogramCallbackBgr16(PLPipeline *)
{
    ran("PL_HistogramCallbackBgr16");
}
void PL_Sharpen16(PLPipeline *, uint16_t *, int32_t, int32_t)
{
    ran("PL_Sharpen16");
}
void PL_DrawAuxRect16(PLPipeline *, uint16_t *)
{
    ran("PL_DrawAuxRect16");
}
void PL_PostTransform16(PLPipeline *, uint8_t *, uint16_t *, int32_t, int32_t, uint8_t)
{
    ran("PL_PostTransform16");
}

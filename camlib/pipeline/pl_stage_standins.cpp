#include "camlib/pipeline/pl_stage_standins.h"

#include <atomic>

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
    if (const Recorder *r = g_recorder.load(std::memory_order_acquire))
        r->fn(stage, r->ctx);
}

} // namespace calvex

/*
 * Decides for each frame whether white balance is measured: a one-shot request is tested before
 * the continuous period, and AwbStamp holds a millisecond time or a frame count depending on the
 * period's sign.
 */
#include "camlib/pipeline/pl_balance_trigger.h"

#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_pipeline.h"

uint8_t PL_AwbDue(PLPipeline *pl)
{
    if (const uint8_t once = pl->AwbOncePending) {
        pl->AwbOncePending = 0;
        pl->AwbStamp = 0;
        return once;
    }
    const int32_t period = pl->Settings.AwbContinuous;
    if (period > 0) {
        const uint32_t now = static_cast<uint32_t>(calvex::logClock().monotonicMs());
        // The unsigned difference survives a wrap of the 32-bit clock: stamp 0xFFFFFFF0 and now
        // 0x10 give 32.
        if (now - pl->AwbStamp > static_cast<uint32_t>(period)) {
            pl->AwbStamp = now;
            return 1;
        }
        return 0;
    }
    if (period < 0) {
        // -P in 32 bits: P = INT32_MIN stays representable as unsigned.
        const uint32_t every = 0u - static_cast<uint32_t>(period);
        ++pl->AwbStamp;
        return pl->AwbStamp % every != 0 ? 1 : 0;
    }
    return 0;
}

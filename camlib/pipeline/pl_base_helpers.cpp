// Small readers of the processing object that the camera object core uses.

#include "camlib/pipeline/pl_base.h"

#include "camlib/api/calvexcam_types.h"

int32_t PlBase::GetPipelineValue(uint32_t *out) const
{
    if (!out)
        return E_POINTER;
    const PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    // One word read without the exposure lock: a torn value cannot occur and a stale one is
    // as good as the next frame's.
    *out = pl->Settings.ExposureTime;
    return S_OK;
}

#pragma once
// Small questions about a camera's model record and configuration that the pipeline code
// asks in many places.

#include <cstdint>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/lib_config.h"
#include "camlib/models/model_entry.h"

namespace calvex
{

inline bool plIsMono(const WexocamModelV2 *model)
{
    return (model->flag & MODEL_FLAG_MONO) != 0;
}

// Models that take a tone curve: the curve capability of the model record gates the curve
// stages, the curve option and the user curves alike.
inline bool plTakesCurve(const WexocamModelV2 *model)
{
    return EntryOf(model)->curve != 0;
}

// Models whose analog gain can be changed (minimum below maximum).
inline bool plHasGainRange(const WexocamModelV2 *model)
{
    const ModelEntry *e = EntryOf(model);
    return e->gainMin < e->gainMax;
}

// White balance as temperature/tint (true) or as RGB gains (false).
inline bool plTempTint(const CamCfg *cfg)
{
    return cfg ? cfg->temptint != 0 : libConfig().tempTint;
}

// Output samples per pixel of an RGB output mode.
inline uint8_t plOutChannels(uint32_t rgbMode)
{
    if (rgbMode == 3 || rgbMode == 4)
        return 1;
    if (rgbMode == 2 || rgbMode == 5)
        return 4;
    return 3;
}

} // namespace calvex

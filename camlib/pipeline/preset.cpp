#include "camlib/pipeline/preset.h"

#include <cstdio>

#include "camlib/core/cam_cfg.h"

Preset::Preset(CamCfg *cfg) : Cfg(cfg)
{
    const char *name = (cfg && cfg->modelName) ? cfg->modelName : "";
    const bool rgbGains = cfg && !cfg->temptint;
    // snprintf cuts the tag at 63 characters whatever the name's length.
    std::snprintf(ModelTag, sizeof(ModelTag), "%s%s", name, rgbGains ? "@WBRGB" : "");
    // \todo read the table stored under "pgt" / "pgt@WBRGB" once presets can be parsed.
}

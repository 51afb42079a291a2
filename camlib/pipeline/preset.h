#pragma once
// The preset store, first base of the processing object: the camera's configuration, the
// model tag presets are bound to and the table of presets kept in the settings tree.

#include <cstdint>
#include <vector>

#include "camlib/api/calvexcam.h"

struct CamCfg;

static_assert(sizeof(PresetRecord) == 384, "PresetRecord is a stored format");

class Preset
{
public:
    explicit Preset(CamCfg *cfg);

    CamCfg *Cfg;
    // Model name plus "@WBRGB" in RGB-gain mode; at most 63 characters and a NUL.
    char ModelTag[64] = {};
    std::vector<PresetRecord> Presets;
};

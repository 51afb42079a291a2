#pragma once
// The factory of every built-in model class (New + class name without its leading C) and
// its registration function (Register + the same name).

#include "camlib/models/model_classes.h"
#include "camlib/models/model_entry.h"

#define CALVEX_DECLARE_MODEL_FUNCTIONS(name)                                                       \
    BaseImpl *New##name(const char *id, CamCfg *cfg, const WexocamModelV2 *model);                 \
    void Register##name();
CALVEX_MODEL_CLASSES(CALVEX_DECLARE_MODEL_FUNCTIONS)
#undef CALVEX_DECLARE_MODEL_FUNCTIONS

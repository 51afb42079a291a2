// Stand-in factories for the model classes whose camera objects are not built yet. Opening
// such a model fails cleanly: the open path gets no camera object. Each real factory
// replaces its line here when its class is built.
//
// The configuration record passes to the camera object only when one is built; a stand-in
// builds none, so the record stays with the caller.

#include "camlib/core/trace_log.h"
#include "camlib/models/model_factories.h"

#define CALVEX_PENDING_FACTORY(name)                                                               \
    BaseImpl *New##name(const char *, CamCfg *, const WexocamModelV2 *)                            \
    {                                                                                              \
        calvex::logError("%s: model class not built", "New" #name);                                \
        return nullptr;                                                                            \
    }

CALVEX_PENDING_FACTORY(AfAdapter)
CALVEX_PENDING_FACTORY(FILTERWHEEL)
CALVEX_PENDING_FACTORY(FwUpdator)
CALVEX_PENDING_FACTORY(LEDLIGHTSOURCE)

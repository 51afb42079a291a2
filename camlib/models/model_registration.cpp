// Registration of the built-in USB models: each class description becomes one table entry,
// and a USB 3 model also a USB 2.0 twin that differs only in display name, product ids and
// what AddModel and completion derive from the USB 3 flag.

#include <mutex>

#include "camlib/core/trace_log.h"
#include "camlib/models/model_catalogue.h"
#include "camlib/models/model_factories.h"
#include "camlib/models/model_table.h"

namespace calvex
{

namespace
{

bool has(uint64_t flags, uint64_t bit)
{
    return (flags & bit) != 0;
}

bool fillEntry(ModelTable &table, const ModelClassDesc &d, const char *name,
               const uint16_t (&pids)[3], bool usb2Variant)
{
    const uint64_t flags = d.flags;
    ModelEntry *e = table.AddModel(name, usb2Variant, d.family == ModelFamily::CSonyCcd, flags,
                                   d.resCount, d.stillSameAsVideo);
    if (e == nullptr) {
        logError("%s: model table full, %s not registered", "RegisterModels", name);
        return false;
    }

    e->pid = pids[0];
    e->pid2 = pids[1];
    e->pid3 = pids[2];
    e->resList = d.resList;

    // Cooled cameras: switchable cooler with a fixed voltage limit and a fan. The CCD
    // family drives a 4-level fan and a 106 limit, the CMOS family a 1-level fan and 61.
    const bool cooled = has(flags, MODEL_FLAG_TEC) && has(flags, MODEL_FLAG_TEC_ONOFF);
    uint16_t fanLevels = 0;
    uint16_t tecVoltage = 0;
    if (cooled && d.family == ModelFamily::CSonyCcd) {
        fanLevels = 4;
        tecVoltage = 106;
    } else if (cooled && d.family == ModelFamily::CSonyCmos) {
        fanLevels = 1;
        tecVoltage = 61;
    }

    e->model.maxspeed = d.maxSpeed;
    e->model.maxfanspeed = fanLevels;
    e->model.ioctrol = d.ioLines;
    e->model.xpixsz = d.pixelSizeUm;
    e->model.ypixsz = d.pixelSizeUm;

    e->defRes = d.defRes;
    e->bayer = d.colour ? d.bayer : 4;
    e->curve = d.colour ? 1 : 0;
    e->defTec = has(flags, MODEL_FLAG_TEC) ? 1 : 0;
    e->defSkip = has(flags, MODEL_FLAG_BINSKIP) ? 1 : 0;
    e->defCg = has(flags, MODEL_FLAG_CG) ? 1 : 0;
    e->fanOffAtClose = 1;
    e->fieldCount = 1;
    e->denoiseScale = 100;
    e->defSpeed = d.defSpeed;
    e->sharpenScale = 500;
    e->defFanSpeed = fanLevels;
    e->defTecVoltage = tecVoltage;
    e->tecVoltageRange = uint32_t(tecVoltage) | (uint32_t(tecVoltage) << 16);
    e->defHdrK = 1;
    e->defTecTarget = d.defTecTarget;
    e->tecTargetMin = -500;
    e->tecTargetMax = 400;
    if (d.colour && d.colorMatrix != nullptr) {
        for (int i = 0; i < 9; ++i)
            e->colorMatrix[i] = d.colorMatrix[i];
        for (int i = 0; i < 3; ++i)
            e->wbGain[i] = d.wbGain[i];
    }
    e->gainMin = 100;
    e->gainMax = d.gainMax;
    e->gainDef = 100;
    if (has(flags, MODEL_FLAG_HEAT)) {
        e->heatMax = 4;
        e->defHeat = 2;
    }
    e->expoMin = d.expoMin;
    e->expoMax = d.expoMax;
    e->expoDef = d.expoDef;
    e->triggerTimeout[0] = 102;
    e->triggerTimeout[1] = 4000;
    e->triggerTimeout[2] = 8000;
    e->frameBufSize = d.frameBufSize;
    e->factory = d.factory;

    CompleteModel(&e->model, false);
    // Last: only a published slot is seen by the lookups.
    publishModelCode(*e, d.modelCode);
    return true;
}

} // namespace

bool RegisterModelClass(ModelTable &table, const ModelClassDesc &desc)
{
    const bool hasTwin = desc.twinName != nullptr;
    if (!fillEntry(table, desc, desc.name, desc.pids, !hasTwin))
        return false;
    return !hasTwin || fillEntry(table, desc, desc.twinName, desc.twinPids, true);
}

void RegisterModelsInto(ModelTable &table)
{
    for (size_t i = 0; i < kModelClassCount; ++i)
        RegisterModelClass(table, *kModelClasses[i]);
}

} // namespace calvex

#define CALVEX_DEFINE_REGISTER(name)                                                               \
    void Register##name()                                                                          \
    {                                                                                              \
        calvex::RegisterModelClass(calvex::modelTable(), calvex::kClass##name);                    \
    }
CALVEX_MODEL_CLASSES(CALVEX_DEFINE_REGISTER)
#undef CALVEX_DEFINE_REGISTER

void RegisterModels()
{
    // The load state may be initialised more than once in one process (tests); the built-in
    // models are registered by the first initialisation only.
    static std::once_flag once;
    std::call_once(once, [] {
#define CALVEX_CALL_REGISTER(name) Register##name();
        CALVEX_MODEL_CLASSES(CALVEX_CALL_REGISTER)
#undef CALVEX_CALL_REGISTER
    });
}

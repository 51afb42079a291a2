/*
 * Registers three USB test models in the library's model table, each with a factory that builds
 * its camera object through NewUsbCamera. The Register functions each keep their slot in a static
 * of their own, so a test registers only the models it asks for. registerTestEntry fills the
 * fields in common and lets a callback adjust some of them before the model is completed.
 * CUsbTestModel counts its sensor hook calls and logs its filter-wheel requests for tests to
 * inspect.
 */
#include "tests/support/usb_test_models.h"

#include "camlib/models/impl_usb.h"
#include "camlib/models/model_table.h"

CUsbTestModel::CUsbTestModel(const char *id, CamCfg *cfg, const WexocamModelV2 *model,
                             calvex::UsbBackend &backend, calvex::Clock &clock)
    : calvex::UsbModel<CUsbTestModel, CSonyCmos>(id, cfg, model, backend, clock)
{
}

int32_t CUsbTestModel::InitSensorSequence(uint8_t)
{
    ++initCalls;
    return S_OK;
}

int32_t CUsbTestModel::StopSensorSteps()
{
    ++stopCalls;
    return S_OK;
}

int32_t CUsbTestModel::SetSlotNumber(int32_t slots)
{
    // The request is logged unchecked and wheelSlots stays as it is, so GetSlotNumber keeps
    // answering the scripted count even after a successful call.
    wheelCalls.push_back("SetSlotNumber " + std::to_string(slots));
    return wheelResult;
}

int32_t CUsbTestModel::SetPosition(int32_t position)
{
    // Likewise leaves wheelPosition alone: a test that wants the wheel to arrive sets that field
    // itself.
    wheelCalls.push_back("SetPosition " + std::to_string(position));
    return wheelResult;
}

namespace
{

class ImplUsbTestModel final : public ImplUsb<CUsbTestModel, uint8_t>
{
public:
    using ImplUsb<CUsbTestModel, uint8_t>::ImplUsb;
};

// A plain function around the template, so that its address can be stored as the slot's factory.
BaseImpl *NewUsbTestModel(const char *id, CamCfg *cfg, const WexocamModelV2 *model)
{
    return calvex::NewUsbCamera<ImplUsbTestModel>(id, cfg, model);
}

const WexocamResEntry kRes[1] = {{1024, 768, 30, 1, 1}};

class ImplUsbLensTestModel final : public ImplUsb<CUsbLensTestModel, uint8_t>
{
public:
    using ImplUsb<CUsbLensTestModel, uint8_t>::ImplUsb;
};

BaseImpl *NewUsbLensTestModel(const char *id, CamCfg *cfg, const WexocamModelV2 *model)
{
    return calvex::NewUsbCamera<ImplUsbLensTestModel>(id, cfg, model);
}

const WexocamResEntry kLensRes[1] = {{256, 128, 30, 1, 1}};

class ImplUsbRawTestModel final : public ImplUsb<CUsbRawTestModel, uint8_t>
{
public:
    using ImplUsb<CUsbRawTestModel, uint8_t>::ImplUsb;
};

BaseImpl *NewUsbRawTestModel(const char *id, CamCfg *cfg, const WexocamModelV2 *model)
{
    return calvex::NewUsbCamera<ImplUsbRawTestModel>(id, cfg, model);
}

// The size comes from the header's constants so that tests can compute with it: 64 x 48 gives 3072
// pixels, which is 3072 bytes in RAW8.
const WexocamResEntry kRawRes[1] = {
    {calvex::test::kUsbRawTestWidth, calvex::test::kUsbRawTestHeight, 30, 1, 1}};

// The fields the test models share: 8-bit frames (extra may say otherwise), a fixed gain of
// 100, exposure 100 .. 1000000 us. extra sets a model's own fields before the model is
// completed.
ModelEntry *registerTestEntry(const char *name, uint64_t flags, ModelFactory factory,
                              const WexocamResEntry *resList, uint16_t pid, const char *code,
                              void (*extra)(ModelEntry &) = nullptr)
{
    // The resolution count is fixed at 1, so a resList passed in needs one entry and further ones
    // would not be counted.
    ModelEntry *entry = AddModel(name, false, false, flags, 1, true);
    if (!entry)
        return nullptr;
    entry->factory = factory;
    entry->resList = resList;
    entry->pid = pid;
    entry->blockSize = 0x10000;
    entry->maxBitDepth = 8;
    // The place of this call matters: extra can replace the block size and bit depth set above,
    // but gain or exposure values it sets are overwritten below.
    if (extra)
        extra(*entry);
    entry->gainMin = 100;
    entry->gainMax = 100;
    entry->gainDef = 100;
    entry->expoMin = 100;
    entry->expoMax = 1000000;
    entry->expoDef = 10000;
    CompleteModel(&entry->model, false);
    calvex::publishModelCode(*entry, code);
    return entry;
}

ModelEntry *registerLensEntry()
{
    const uint64_t flags = MODEL_FLAG_CMOS | MODEL_FLAG_RAW8 | MODEL_FLAG_USB30 |
                           MODEL_FLAG_LENS_AF | MODEL_FLAG_EVENT_HARDWARE;
    // Passes no callback, so this entry keeps the shared depth of 8.
    return registerTestEntry("Test USB lens model", flags, NewUsbLensTestModel, kLensRes, 0xFF52,
                             "TEST-LENS");
}

ModelEntry *registerEntry()
{
    const uint64_t flags = MODEL_FLAG_CMOS | MODEL_FLAG_RAW8 | MODEL_FLAG_USB30 |
                           MODEL_FLAG_FILTERWHEEL | MODEL_FLAG_EVENT_HARDWARE | MODEL_FLAG_FAN;
    // The lambda must stay without captures, because extra is a plain function pointer.
    return registerTestEntry("Test USB model", flags, NewUsbTestModel, kRes, 0xFF51, "TEST-USB",
                             [](ModelEntry &entry) {
                                 entry.fieldCount = 2;
                                 entry.fanOffAtClose = 0;
                             });
}

ModelEntry *registerRawEntry()
{
    const uint64_t flags =
        MODEL_FLAG_CMOS | MODEL_FLAG_RAW8 | MODEL_FLAG_RAW10 | MODEL_FLAG_RAW12 | MODEL_FLAG_USB30;
    return registerTestEntry("Test USB raw model", flags, NewUsbRawTestModel, kRawRes,
                             calvex::test::kUsbRawTestPid, "TEST-RAW", [](ModelEntry &entry) {
                                 // The depth is not derived from the flags here, so it has to be
                                 // raised from 8 by hand to match MODEL_FLAG_RAW12.
                                 entry.maxBitDepth = 12;
                                 entry.fieldCount = 1; // one restart per frame read
                             });
}

} // namespace

namespace calvex::test
{

const ModelEntry &RegisterUsbRawTestModel()
{
    // Registered once, on the first call; the order of the three USB slots thus depends on which
    // Register function a test process calls first.
    static ModelEntry *const entry = registerRawEntry();
    return *entry;
}

const ModelEntry &RegisterUsbTestModel()
{
    // One slot for the whole test process: slots cannot be given back.
    static ModelEntry *const entry = registerEntry();
    return *entry;
}

const ModelEntry &RegisterUsbLensTestModel()
{
    static ModelEntry *const entry = registerLensEntry();
    return *entry;
}

} // namespace calvex::test

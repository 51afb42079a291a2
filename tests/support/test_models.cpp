/*
 * Registers three test variants in the library's model table and builds camera objects on them. A
 * slot's factory pointer leads to testFactory, which MakeTestCamera uses; RecordingCamera is
 * constructed directly on the same model record and therefore repeats the factory's last step,
 * setting cam. The describeArg overloads turn the arguments of recorded calls into text.
 */
#include "tests/support/test_models.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "camlib/core/cam_cfg.h"
#include "camlib/models/model_table.h"

namespace calvex::test
{

namespace
{

const WexocamResEntry kColourRes[2] = {{2048, 1536, 30, 1, 1}, {1024, 768, 60, 2, 1}};
const WexocamResEntry kMonoRes[1] = {{1280, 960, 45, 1, 1}};

BaseImpl *testFactory(const char * /*id*/, CamCfg *cfg, const WexocamModelV2 *model)
{
    // The factory protocol: construct, then point the camera object at its device part.
    auto *camera = new TestCamera(model, cfg);
    camera->cam = static_cast<SimCam *>(camera);
    return camera;
}

ModelEntry *registerVariant(TestModel variant)
{
    const char *name = nullptr;
    const char *code = nullptr;
    // Starting set for the colour variants: Colour12Trigger and Gige add bits with |=, while Mono8
    // assigns a whole new set and so loses RAW12.
    uint64_t flags = MODEL_FLAG_CMOS | MODEL_FLAG_RAW8 | MODEL_FLAG_RAW12;
    const WexocamResEntry *res = kColourRes;
    uint32_t resCount = 2;
    switch (variant) {
    case TestModel::Colour12Trigger:
        name = "Test colour 12 trigger";
        code = "TEST-C12T";
        flags |= MODEL_FLAG_TRIGGER_SOFTWARE | MODEL_FLAG_TRIGGER_EXTERNAL;
        break;
    case TestModel::Mono8:
        name = "Test mono 8";
        code = "TEST-M8";
        flags = MODEL_FLAG_CMOS | MODEL_FLAG_MONO | MODEL_FLAG_RAW8;
        res = kMonoRes;
        resCount = 1;
        break;
    case TestModel::Gige:
        name = "Test GigE";
        code = "TEST-GIGE";
        flags |= MODEL_FLAG_GIGE1;
        break;
    }
    ModelEntry *entry = AddModel(name, false, false, flags, resCount, true);
    if (!entry)
        return nullptr;
    entry->factory = testFactory;
    entry->resList = res;
    // Depth and bayer follow from the final flags: Mono8 gets 8 and 4, the two colour variants get
    // 12 and 1.
    entry->maxBitDepth = (flags & MODEL_FLAG_RAW12) ? 12 : 8;
    entry->bayer = (flags & MODEL_FLAG_MONO) ? 4 : 1;
    entry->gainMin = 100;
    entry->gainMax = 5000;
    entry->gainDef = 100;
    entry->expoMin = 100;
    entry->expoMax = 2000000;
    entry->expoDef = 20000;
    // Completed after the fields above are set, so a field added later belongs before this call.
    CompleteModel(&entry->model, false);
    publishModelCode(*entry, code);
    return entry;
}

} // namespace

const ModelEntry &RegisterTestModel(TestModel variant)
{
    // One slot per variant for the whole test process: slots cannot be given back.
    static ModelEntry *const colour = registerVariant(TestModel::Colour12Trigger);
    // The first call registers all three variants, whichever one it asks for, so their order of
    // registration does not depend on the test.
    static ModelEntry *const mono = registerVariant(TestModel::Mono8);
    static ModelEntry *const gige = registerVariant(TestModel::Gige);
    switch (variant) {
    case TestModel::Mono8:
        return *mono;
    case TestModel::Gige:
        return *gige;
    case TestModel::Colour12Trigger:
        break;
    }
    return *colour;
}

TestCamera::TestCamera(const WexocamModelV2 *model, CamCfg *cfg)
    : BaseImpl(model, cfg), SimCam(model, cfg)
{
}

HRESULT TestCamera::InitSensor(uint8_t)
{
    calls.emplace_back("InitSensor");
    return S_OK;
}

void TestCamera::StopSensor()
{
    calls.emplace_back("StopSensor");
}

TestCamera *MakeTestCamera(TestModel variant, CamCfg *cfg)
{
    const ModelEntry &entry = RegisterTestModel(variant);
    if (!cfg)
        cfg = new CamCfg;
    // The downcast holds because testFactory, which ignores the id, builds nothing but TestCamera
    // objects.
    return static_cast<TestCamera *>(entry.factory("", cfg, &entry.model));
}

std::string describeArg(long long v)
{
    return std::to_string(v);
}
std::string describeArg(unsigned long long v)
{
    return std::to_string(v);
}

std::string describeArg(double v)
{
    char text[64];
    // %g keeps six significant digits, so 1234567.0 is recorded as 1.23457e+06; expected texts
    // must be written with that rounding.
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string describeArg(const volatile void *p)
{
    char text[32];
    // A null pointer comes out as 0x0, unlike a null text, which comes out as the word null.
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return text;
}

std::string describeArg(const char *text)
{
    // The quotes keep a null pointer (null) apart from a text that reads "null".
    return text ? "\"" + std::string(text) + "\"" : std::string("null");
}

RecordingCamera::RecordingCamera(TestModel variant)
    : TestCamera(&RegisterTestModel(variant).model, new CamCfg)
{
    // No factory runs for this class, so the device pointer has to be set here.
    cam = static_cast<SimCam *>(this);
}

HRESULT RecordingCamera::QueryInterface(const calvex::Iid &iid, void **out)
{
    // The refusal clears *out as well, so a caller does not keep a stale pointer; other interface
    // ids still reach the base class.
    if (refuseVersion && iid == calvex::kIidIVersion) {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    return TestCamera::QueryInterface(iid, out);
}

void RecordingCamera::fillRecord(WexocamFrameInfoExt *info)
{
    if (!info)
        return;
    auto *bytes = reinterpret_cast<uint8_t *>(info);
    // The pattern wraps at 256: byte 0 holds 1, byte 254 holds 255 and byte 255 holds 0.
    for (size_t i = 0; i < sizeof *info; ++i)
        bytes[i] = static_cast<uint8_t>(kRecordPattern + i);
}

} // namespace calvex::test

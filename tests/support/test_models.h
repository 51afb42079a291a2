#pragma once
// Test-only camera models: slots of the library's model table filled through AddModel and
// CompleteModel, whose factory builds a TestCamera (BaseImpl plus a SimCam device). Compiled
// into tests only.
//
// RecordingCamera overrides every camera operation: it records the operation's name and
// arguments and returns a scripted result, so export tests can check what reached the object.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "camlib/core/base_impl.h"
#include "camlib/models/model_entry.h"
#include "tests/support/sim_cam.h"

namespace calvex::test
{

enum class TestModel {
    Colour12Trigger, // colour, 12-bit, trigger bits 19 and 20
    Mono8,           // monochrome, 8-bit, no trigger bits
    Gige,            // colour, 12-bit, GigE bit 45
};

// The published table slot of the variant, registered on first use.
const ModelEntry &RegisterTestModel(TestModel variant);
inline const WexocamModelV2 *TestModelRecord(TestModel variant)
{
    return &RegisterTestModel(variant).model;
}

class TestCamera : public BaseImpl, public SimCam
{
public:
    TestCamera(const WexocamModelV2 *model, CamCfg *cfg);

    HRESULT InitSensor(uint8_t resIndex) override;
    void StopSensor() override;

    SimCam &sim() { return *this; }
};

// Creates a TestCamera the way a model factory does (cfg is owned by the object).
TestCamera *MakeTestCamera(TestModel variant, CamCfg *cfg = nullptr);

// One recorded call: operation name and each argument as text (numbers in decimal, pointers
// in hexadecimal).
struct RecordedCall {
    std::string name;
    std::vector<std::string> args;
};

std::string describeArg(long long v);
std::string describeArg(unsigned long long v);
std::string describeArg(double v);
std::string describeArg(const volatile void *p);
// Texts the library passes in are shown quoted; caller buffers (char*) as pointers.
std::string describeArg(const char *text);
inline std::string describeArg(char *p)
{
    return describeArg(static_cast<const void *>(p));
}
template <typename R, typename... A> std::string describeArg(R (*fn)(A...))
{
    return describeArg(reinterpret_cast<const void *>(fn));
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0> std::string describeArg(T v)
{
    if constexpr (std::is_signed_v<T>)
        return describeArg(static_cast<long long>(v));
    else
        return describeArg(static_cast<unsigned long long>(v));
}
inline std::string describeArg(float v)
{
    return describeArg(static_cast<double>(v));
}

class RecordingCamera : public TestCamera
{
public:
    explicit RecordingCamera(TestModel variant = TestModel::Colour12Trigger);

    std::vector<RecordedCall> recorded;
    // Result per operation name; operations without an entry answer S_OK (null for pointers).
    std::map<std::string, int64_t, std::less<>> script;
    // When cleared, calls are answered but not recorded (benchmarks).
    bool record = true;
    // When set, QueryInterface refuses IVersion.
    bool refuseVersion = false;
    // Frame records handed to an operation are filled with bytes 1, 2, 3, ... before it
    // returns, whatever its result.
    static constexpr uint8_t kRecordPattern = 1;

    HRESULT QueryInterface(const calvex::Iid &iid, void **out) override;

#define CALVEX_RECORDING_OP(R, name, params, args)                                                 \
    R name params override                                                                         \
    {                                                                                              \
        return recordCall<R>(#name, std::make_tuple args);                                         \
    }
    CALVEX_ICAM_OPS(CALVEX_RECORDING_OP)
    CALVEX_ISTILLIMAGE_OPS(CALVEX_RECORDING_OP)
    CALVEX_ISERIALNUMBER_OPS(CALVEX_RECORDING_OP)
    CALVEX_IVERSION_OPS(CALVEX_RECORDING_OP)
    CALVEX_IST4_OPS(CALVEX_RECORDING_OP)
#undef CALVEX_RECORDING_OP

private:
    static void fillRecord(WexocamFrameInfoExt *info);
    template <typename T> static void touch(T) {}
    static void touch(WexocamFrameInfoExt *info)
    {
        fillRecord(info);
    }

    template <typename R, typename... A> R recordCall(const char *name, std::tuple<A...> args)
    {
        if (record) {
            RecordedCall call{name, {}};
            std::apply([&](auto... a) { (call.args.push_back(describeArg(a)), ...); }, args);
            recorded.push_back(std::move(call));
        }
        std::apply([&](auto... a) { (touch(a), ...); }, args);
        if constexpr (std::is_void_v<R>) {
            return;
        } else {
            // An empty script (the benchmarks) answers without a lookup.
            int64_t v = 0;
            if (!script.empty()) {
                const auto it = script.find(name);
                if (it != script.end())
                    v = it->second;
            }
            if constexpr (std::is_pointer_v<R>)
                return reinterpret_cast<R>(static_cast<intptr_t>(v));
            else
                return static_cast<R>(v);
        }
    }
};

} // namespace calvex::test

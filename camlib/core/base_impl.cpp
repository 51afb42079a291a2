/*
 * Implements the common part of a camera object, which answers for several interfaces:
 * QueryInterface hands out pointers to the same object, each cast to the interface asked for. The
 * constructor derives network and trigger state from the model's flag word and takes over cfg,
 * which the destructor deletes. Since Release deletes nothing, dropping an interface pointer does
 * not end the object. The still-image methods here do no imaging, and ProcessStill reports
 * failure.
 */
#include "camlib/core/base_impl.h"

#include "camlib/core/cam_cfg.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"

namespace calvex
{

#define CALVEX_OPERATION_NAME(R, name, params, args) #name,
// After the three fixed entries the names follow the order of CALVEX_ICAM_OPS, so the first listed
// operation has index 3. Too many names fail to compile; too few leave null entries at the end.
const char *const kICamOperationNames[kICamOperationCount] = {
    "QueryInterface", "AddRef", "Release", CALVEX_ICAM_OPS(CALVEX_OPERATION_NAME)};
#undef CALVEX_OPERATION_NAME

namespace
{

constexpr uint64_t kTriggerFlags = MODEL_FLAG_TRIGGER_SOFTWARE | MODEL_FLAG_TRIGGER_EXTERNAL;
constexpr uint64_t kNetworkFlags = MODEL_FLAGS_GIGE;

} // namespace
} // namespace calvex

FrontBufferImpl::FrontBufferImpl()
    : frontEndCount(calvex::libConfig().frontEnd), backEndCount(calvex::libConfig().backEnd),
      grabSignal(std::make_unique<calvex::Signal>(1)),
      pipelineSignal(std::make_unique<calvex::Signal>(0))
{
}

// \todo Release the front buffers once the streaming engine allocates them.
FrontBufferImpl::~FrontBufferImpl() = default;

BaseImpl::BaseImpl(const WexocamModelV2 *modelRecord, CamCfg *camCfg)
    : model(modelRecord), cfg(camCfg), networked((modelRecord->flag & calvex::kNetworkFlags) != 0),
      zeroPadding(calvex::libConfig().zeroPadding ? 1 : 0),
      eventSignal(std::make_unique<calvex::Signal>(0))
{
    calvex::logInfo("%s", "BaseImpl");
    // Either trigger bit is enough to leave softTrigger null, so code that uses it must test the
    // pointer first.
    if ((modelRecord->flag & calvex::kTriggerFlags) == 0)
        softTrigger = std::make_unique<calvex::Signal>(0);
}

BaseImpl::~BaseImpl()
{
    calvex::logInfo("%s", "~BaseImpl");
    delete cfg;
}

HRESULT BaseImpl::QueryInterface(const calvex::Iid &iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The order of the comparisons is the order the design gives; the first match wins.
    if (iid == calvex::kIidIStillImage)
        *out = static_cast<IStillImage *>(this);
    else if (iid == calvex::kIidICam)
        *out = static_cast<ICam *>(this);
    else if (iid == calvex::kIidISerialNumber)
        *out = static_cast<ISerialNumber *>(this);
    else if (iid == calvex::kIidIInternal)
        *out = static_cast<IInternal *>(this);
    else if (iid == calvex::kIidIPreset)
        *out = static_cast<IPreset *>(this);
    else if (iid == calvex::kIidIUpdate)
        *out = static_cast<IUpdate *>(this);
    else if (iid == calvex::kIidIVersion)
        *out = static_cast<IVersion *>(this);
    else if (iid == calvex::kIidIST4)
        *out = static_cast<IST4 *>(this);
    else if (iid == calvex::kIidIUnknown)
        *out = static_cast<ICam *>(this);
    return *out ? S_OK : E_NOINTERFACE;
}

// No reference counting: the object lives from its factory to Close.
uint32_t BaseImpl::AddRef()
{
    return 2;
}
uint32_t BaseImpl::Release()
{
    return 2;
}

void BaseImpl::StillCapture(uint32_t /*resIndex*/, uint8_t /*enter*/, uint8_t /*raw*/) {}

void BaseImpl::ProcessStill(StillResult *result, uint8_t * /*rgb*/, uint8_t * /*raw*/,
                            int32_t /*bits*/, const std::atomic<uint8_t> * /*runFlag*/,
                            uint32_t /*resIndex*/)
{
    *result = StillResult{};
    // The status is set after the reset, since assigning a fresh StillResult would overwrite it.
    result->status = -1;
    result->pixelFormat = PIXELFORMAT_NONE;
}

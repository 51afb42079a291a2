#pragma once
// The USB camera object: the camera core BaseImpl joined with a model class in one
// allocation. The constructor is the whole work of the model's factory: it builds the parts,
// points the core at them, and runs the first open. The object is then the camera handle.
//
// An exception from a part's constructor or from the first open undoes what was built, newest
// first (the core deletes the configuration record), frees the memory and reaches the caller.

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "camlib/core/base_impl.h"
#include "camlib/core/first_open.h"
#include "camlib/models/accessory_interfaces.h"
#include "camlib/models/register_data.h"
#include "camlib/models/still_pipeline.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cio.h"
#include "camlib/usb/cusb.h"
#include "camlib/usb/usb_env.h"

template <class CModel, class eSize> class ImplUsb : public BaseImpl, public CModel
{
public:
    ImplUsb(const char *id, CamCfg *cfg, const WexocamModelV2 *model, calvex::UsbBackend &backend,
            calvex::Clock &clock)
        : BaseImpl(model, cfg), CModel(id, cfg, model, backend, clock)
    {
        CModel &device = *this;
        cam = &device;
        usb = &device;
        pl = &device;
        io = dynamic_cast<CIo *>(&device);
        if (model->flag & MODEL_FLAG_FILTERWHEEL)
            wheel = dynamic_cast<IFILTERWHEEL *>(this);
        if (model->flag & MODEL_FLAG_AUTOFOCUSER)
            zqr = dynamic_cast<IZQR *>(this);
        calvex::FirstOpen(*this);
    }
    ~ImplUsb() override = default;

    // The pipeline step first (its result is not examined), the report of the start's tables
    // that lack register data (their absent rows are not sent), then the model's sequence.
    HRESULT InitSensor(uint8_t resIndex) override
    {
        pl->InitPipeLineStep1(resIndex);
        calvex::LogMissingRegisterData(CModel::StartTables());
        return CModel::InitSensorSequence(resIndex);
    }

    void StopSensor() override { CModel::StopSensorSteps(); }

    // The model's switch to the still resolution (entering) and back; callers ignore results.
    void StillCapture(uint32_t resIndex, uint8_t enter, uint8_t raw) override
    {
        CModel::StillCaptureSteps(static_cast<uint8_t>(resIndex), enter != 0, raw != 0);
    }

    void ProcessStill(StillResult *result, uint8_t *rgb, uint8_t *raw, int32_t bits,
                      const std::atomic<uint8_t> *stillFlag, uint32_t resIndex) override
    {
        *result = StillPipeline(*this, pl, rgb, raw, static_cast<uint8_t>(bits), stillFlag,
                                static_cast<int32_t>(resIndex));
    }
};

namespace calvex
{

// A factory body: the object over the process's USB environment. Never null; a failed
// first open is kept in the object's open result.
template <class Impl>
BaseImpl *NewUsbCamera(const char *id, CamCfg *cfg, const WexocamModelV2 *model)
{
    const UsbEnv &env = currentUsbEnv();
    return new Impl(id, cfg, model, usbOf(env), clockOf(env));
}

} // namespace calvex

// The final class Impl<name> of a model class C<name> and its factory New<name>.
#define CALVEX_USB_FACTORY(name)                                                                   \
    class Impl##name final : public ImplUsb<C##name, uint8_t>                                      \
    {                                                                                              \
    public:                                                                                        \
        using ImplUsb<C##name, uint8_t>::ImplUsb;                                                  \
    };                                                                                             \
    BaseImpl *New##name(const char *id, CamCfg *cfg, const WexocamModelV2 *model)                  \
    {                                                                                              \
        return calvex::NewUsbCamera<Impl##name>(id, cfg, model);                                   \
    }

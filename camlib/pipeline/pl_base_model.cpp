// Helpers of the processing object that the model code calls: the grab's frame wait, the
// anti-flicker mode, the model's sample tables and the camera-side ISP switches.

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cusb.h"

using namespace calvex;

uint32_t PlBase::PlbGetGrabTimeout() const
{
    // A triggered frame arrives whenever the trigger comes, so the grab waits for it.
    if (Device && Device->triggerMode_ != 0)
        return 0xFFFFFFFFu;
    return ExpoRange[1] / 1000 + 3000;
}

int32_t PlBase::PL_SetLightFrquency(uint8_t mode)
{
    if (mode > 2)
        return E_INVALIDARG;
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    logInfo("%s: %u", "PL_SetLightFrquency", static_cast<unsigned>(mode));
    {
        // Auto exposure reads it on the grab thread.
        std::lock_guard<std::mutex> lock(pl->ExpoLock);
        if (pl->Settings.HZ50 == mode)
            return S_FALSE;
        pl->Settings.HZ50 = mode;
    }
    // The exposure is rounded to the new anti-flicker step and sent when that changed it.
    ExpoProcTime(false);
    return S_OK;
}

int32_t PlBase::PlbSetModelHook(const uint8_t *table8, const uint16_t *table16)
{
    ModelTable8 = table8;
    ModelTable16 = table16;
    if (table8 && Pl8)
        Pl8->ModelHookTable8 = table8;
    else if (table16 && Pl16)
        Pl16->ModelHookTable16 = table16;
    return S_OK;
}

int32_t IspEnWB(CUsb &device)
{
    logInfo("%s = %s", "IspEnWB", "true");
    return device.WriteReg(0xFC00, 1);
}

int32_t IspEnMatrix(CUsb &device)
{
    logInfo("%s = %s", "IspEnMatrix", "true");
    return device.WriteReg(0xF800, 1);
}

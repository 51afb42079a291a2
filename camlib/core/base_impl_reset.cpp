// The camera object's reset after a preset load and the small helpers several parameter and
// file operations share.

#include <algorithm>

#include "camlib/core/base_impl.h"
#include "camlib/core/stream_geometry.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cam.h"

namespace
{

constexpr uint64_t kTriggerFlags = MODEL_FLAG_TRIGGER_SOFTWARE | MODEL_FLAG_TRIGGER_EXTERNAL;

// Null when there is no processing object; the accessors below turn a null result into
// E_UNEXPECTED.
PLPipeline *activePipeline(const BaseImpl &c)
{
    return c.pl ? c.pl->ActivePipeline() : nullptr;
}

} // namespace

void BaseImpl::ResetAfterPreset()
{
    calvex::logInfo("%s", "ResetAfterPreset");
    if (!pl)
        return;
    pl->DdrDepth = 0;
    // The resolution changes first; the rectangles cleared below were counted in pixels of the old
    // frame.
    put_eSize(EntryOf(model)->defRes);
    if (model->still)
        stillIndex = 0;
    if (cam) {
        cam->roiPending_ = 0;
        // All-zero rectangles stand for the whole frame. The lists must go too: put_RoiN compares
        // against them, and a stale one would make it answer S_FALSE to a request that is no
        // longer in effect.
        cam->roi_ = {};
        cam->roiRequested_ = {};
        cam->levelRangeWindow_ = {};
        cam->multiRoi_.clear();
        cam->coreList1_.clear();
        cam->coreList2_.clear();
        cam->binning_ = 1;
    }
    // As after a changed ROI, the three corrections may no longer fit the frame.
    pl->SetFfcStatus(-1);
    pl->SetDfcStatus(-1);
    pl->SetFpncStatus(-1);
    if ((model->flag & kTriggerFlags) && cam) {
        cam->triggerMode_ = 0;
        cam->SetTriggerMode(0);
        pl->PlbRestoreExpoTime();
    }
    // Sent last, so a listener that reads the settings back finds them already reset.
    EvtCallback(EVT_PRESET, 0, nullptr);
}

// Unlike get_FinalSize, this does not swap width and height for a rotated image.
HRESULT BaseImpl::FinalSize(int *width, int *height)
{
    if (!width || !height)
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    // The delivered image is the ROI asked for, cropped from the window the device sends.
    const calvex::Rect roi = cam ? cam->roiRequested_ : calvex::Rect{};
    int w = 0, h = 0;
    if (roi.left || roi.top || roi.right || roi.bottom) {
        w = roi.right - roi.left;
        h = roi.bottom - roi.top;
    } else {
        // The whole frame as the device delivers it (binned on the device, for GenTL).
        uint32_t fw = 0, fh = 0;
        calvex::streamFrameSize(model, pl->ResolutionIndex, cam ? cam->hwBinX_ : 1,
                                cam ? cam->hwBinY_ : 1, fw, fh);
        w = static_cast<int>(fw);
        h = static_cast<int>(fh);
    }
    // Software binning is in the low four bits; device binning is already in the size. A width of
    // 1000 with factor 3 gives 333, rounded down to the even 332.
    const int factor = cam ? (cam->binning_ & 0x0F) : 1;
    if (factor >= 2) {
        w = (w / factor) & ~1;
        h = (h / factor) & ~1;
    }
    *width = w;
    *height = h;
    return S_OK;
}

HRESULT BaseImpl::GetFlip(uint8_t *out)
{
    if (!out)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p) {
        *out = 0;
        return E_UNEXPECTED;
    }
    *out = p->Settings.MirrorDirection;
    return S_OK;
}

HRESULT BaseImpl::SetFlip(uint8_t value)
{
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    // S_FALSE tells the caller that nothing changed.
    if (p->Settings.MirrorDirection == value)
        return S_FALSE;
    p->Settings.MirrorDirection = value;
    return S_OK;
}

HRESULT BaseImpl::GetAwbRect(RECT *out)
{
    if (!out)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    out->left = p->AwbRectPx.left;
    out->top = p->AwbRectPx.top;
    out->right = p->AwbRectPx.right;
    out->bottom = p->AwbRectPx.bottom;
    return S_OK;
}

// PL_SetVignet takes both parameters, so this setter and the next each pass the stored value of
// the other.
HRESULT BaseImpl::SetVignetAmount(double amount)
{
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    return PL_SetVignet(p, amount, p->Settings.VignetMidPoint);
}

HRESULT BaseImpl::SetVignetMidPoint(double midPoint)
{
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    return PL_SetVignet(p, p->Settings.VignetAmount, midPoint);
}

HRESULT BaseImpl::ReadSensorTemperature(int16_t *tenthsC)
{
    // S_FALSE is a success code, yet the output is left unwritten: callers must compare with S_OK
    // before using the temperature.
    if (!cam || !cam->IsOpen())
        return S_FALSE;
    return cam->GetSensorTemperature(tenthsC);
}

// Sizes and resolutions of the camera object: the video resolution (the processing object's
// resolution index) and the still resolution (stillIndex), selected by index or by size.

#include "camlib/core/base_impl.h"

#include "camlib/core/cam_cfg.h"
#include "camlib/core/stream_engine.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cam.h"

namespace
{

// Reads the size from the model's resList. Either output pointer may be null, so a caller can ask
// for the width or the height alone. The index is not checked here: each caller tests it against
// the model's counts first.
void resolutionSize(const WexocamModelV2 *model, uint32_t index, int *width, int *height)
{
    const WexocamResEntry &r = EntryOf(model)->resList[index];
    if (width)
        *width = static_cast<int>(r.width);
    if (height)
        *height = static_cast<int>(r.height);
}

// A still index must lie below both counts, because stills share the one resolution table with
// video and FindResolution searches only its first preview entries. With still = 3 and preview =
// 2, index 2 is refused.
bool stillIndexValid(const WexocamModelV2 *model, uint32_t index)
{
    return index < model->still && index < model->preview;
}

} // namespace

// Translates the size into an index and leaves the checks and the work to put_eSize. A zero width
// or height matches any value, so (1920, 0) selects the first entry that is 1920 wide.
HRESULT BaseImpl::put_Size(int width, int height)
{
    const int index = FindResolution(width, height);
    if (index < 0) {
        calvex::logError("%s: bad, %d x %d", "put_Size", width, height);
        return E_INVALIDARG;
    }
    return put_eSize(static_cast<unsigned>(index));
}

HRESULT BaseImpl::get_Size(int *width, int *height)
{
    if (!pl)
        return E_UNEXPECTED;
    if (pl->ResolutionIndex >= model->preview)
        return E_INVALIDARG;
    resolutionSize(model, pl->ResolutionIndex, width, height);
    return S_OK;
}

// Applies a new resolution in a fixed order: the index and the exposure range go into the
// processing object first, then PlbInit sets it up again, and RestoreRoi comes last. Choosing the
// current index again returns S_OK before any of this, so the region of interest is kept.
HRESULT BaseImpl::put_eSize(unsigned index)
{
    if (index >= model->preview) {
        calvex::logError("%s: bad, %u", "put_eSize", index);
        return E_INVALIDARG;
    }
    // Held until return, so the streaming check and the change are one step against start and
    // Stop, which take the same lock.
    const auto config = lockConfig();
    // A resolution change re-initialises the pipeline; it is never made while streaming. The
    // engine's own flag also covers its worker threads: it is set before they are made and
    // cleared only after all of them have been joined (a callback during start sees it).
    if (!pl || started || (streamParts && stream().started.load())) {
        calvex::logError("%s: unexpected", "put_eSize");
        return E_UNEXPECTED;
    }
    if (index == pl->ResolutionIndex)
        return S_OK;
    // The region settings kept in the device object were made for the old frame size, so they are
    // dropped before the index changes.
    if (cam) {
        cam->roi_ = {};
        cam->roiRequested_ = {};
        cam->multiRoi_.clear();
    }
    const uint8_t res = static_cast<uint8_t>(index);
    calvex::logInfo("%s: res = %hhu", "SetRes", res);
    pl->ResolutionIndex = res;
    const ModelEntry *entry = EntryOf(model);
    // Models with this list have one exposure range per resolution, indexed like resList; for
    // others the range in the processing object stays as it is.
    if (entry->expoRangeList) {
        const WexocamExpoRange &r = entry->expoRangeList[index];
        pl->ExpoRange[0] = r.minimum;
        pl->ExpoRange[1] = r.maximum;
        pl->ExpoRange[2] = r.defaultValue;
    }
    if (cfg && cfg->tree && (model->flag & MODEL_FLAG_PRECISE_FRAMERATE))
        pl->PreciseFrameRate = 0;
    pl->PlbInit(pl->PixelFormat, false);
    RestoreRoi();
    return S_OK;
}

HRESULT BaseImpl::get_eSize(unsigned *index)
{
    if (!index)
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    *index = pl->ResolutionIndex;
    return S_OK;
}

int BaseImpl::get_ResolutionNumber()
{
    return static_cast<int>(model->preview);
}

HRESULT BaseImpl::get_Resolution(unsigned index, int *width, int *height)
{
    if (index >= model->preview)
        return E_INVALIDARG;
    resolutionSize(model, index, width, height);
    return S_OK;
}

HRESULT BaseImpl::get_ResolutionRatio(unsigned index, int *numerator, int *denominator)
{
    if (index >= model->preview)
        return E_INVALIDARG;
    const WexocamResEntry &r = EntryOf(model)->resList[index];
    if (numerator)
        *numerator = static_cast<int>(r.binNum);
    if (denominator)
        *denominator = static_cast<int>(r.binDen);
    return S_OK;
}

// Sets the still size for later captures without touching the video resolution or the pipeline, so
// it needs no stopped stream. The size is looked up in the whole video table, and a match at or
// beyond the still count is refused.
HRESULT BaseImpl::put_StillSize(int width, int height)
{
    const int index = FindResolution(width, height);
    if (index < 0) {
        calvex::logError("%s: bad, %d x %d", "put_StillSize", width, height);
        return E_INVALIDARG;
    }
    if (static_cast<uint32_t>(index) >= model->still)
        return E_INVALIDARG;
    stillIndex = static_cast<uint32_t>(index);
    return S_OK;
}

HRESULT BaseImpl::get_StillSize(int *width, int *height)
{
    if (model->still == 0 || !stillIndexValid(model, stillIndex))
        return E_INVALIDARG;
    resolutionSize(model, stillIndex, width, height);
    return S_OK;
}

HRESULT BaseImpl::put_eStillSize(unsigned index)
{
    if (index >= model->still)
        return E_INVALIDARG;
    stillIndex = index;
    return S_OK;
}

HRESULT BaseImpl::get_eStillSize(unsigned *index)
{
    if (model->still == 0)
        return E_INVALIDARG;
    if (!index)
        return E_POINTER;
    *index = stillIndex;
    return S_OK;
}

// The count travels in the HRESULT itself: zero means that the model has no still resolutions, not
// just success.
HRESULT BaseImpl::get_StillResolutionNumber()
{
    return static_cast<HRESULT>(model->still);
}

HRESULT BaseImpl::get_StillResolution(unsigned index, int *width, int *height)
{
    if (!stillIndexValid(model, index))
        return E_INVALIDARG;
    resolutionSize(model, index, width, height);
    return S_OK;
}

// Returns the first entry that matches, or -1. Zero is a wildcard for one dimension, but (0, 0) is
// refused because it would match every entry. A negative value becomes a huge unsigned number and
// so finds no entry of ordinary size.
int BaseImpl::FindResolution(int width, int height) const
{
    if (width == 0 && height == 0)
        return -1;
    const WexocamResEntry *res = EntryOf(model)->resList;
    for (uint32_t i = 0; i < model->preview; ++i) {
        const bool w = width == 0 || res[i].width == static_cast<uint32_t>(width);
        const bool h = height == 0 || res[i].height == static_cast<uint32_t>(height);
        if (w && h)
            return static_cast<int>(i);
    }
    return -1;
}

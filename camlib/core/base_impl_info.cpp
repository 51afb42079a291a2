// Camera information, the preset interface, self-trigger and a few device pass-throughs.

#include "camlib/core/base_impl.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/stream_engine.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cam.h"

using calvex::logInfo;

namespace
{

// Answers queries from the model table, the processing object `pl` or the open camera `cam`, and
// reports an error or a neutral value when the one it needs is absent. Preset changes run under
// the configuration lock. LoadPreset is the involved path: it prepares the preset, stops the
// stream if the frame layout changes, applies the preset, switches the pipeline and starts again.
// Self-trigger settings are checked against the current resolution and exposure range, kept in
// `pl` and then sent to the camera.
constexpr uint32_t kEepromReserved = 192;
constexpr uint64_t kTriggerFlags = MODEL_FLAG_TRIGGER_SOFTWARE | MODEL_FLAG_TRIGGER_EXTERNAL;
// Texts the version queries copy: at most 15 characters and a NUL.
constexpr unsigned kVersionBytes = 16;

// Shared by the four text queries below, which differ only in the key. `out` must have room for
// `kVersionBytes`, as no size comes from the caller.
HRESULT versionText(BaseImpl &c, const char *key, char *out)
{
    if (!out)
        return E_POINTER;
    return c.query_Name(key, out, kVersionBytes);
}

} // namespace

// --- Model and format information ----------------------------------------------------------

HRESULT BaseImpl::get_ModelFlags(unsigned long long *flags)
{
    if (!flags)
        return E_POINTER;
    *flags = model->flag;
    return S_OK;
}

// Both answers are success codes, so a caller must compare with S_OK; a SUCCEEDED test would pass
// for colour models too.
int BaseImpl::get_MonoMode()
{
    return (model->flag & MODEL_FLAG_MONO) ? S_OK : S_FALSE;
}

int BaseImpl::get_MaxBitDepth()
{
    return EntryOf(model)->maxBitDepth;
}

int BaseImpl::get_Field()
{
    return EntryOf(model)->fieldCount;
}

const WexocamModelV2 *BaseImpl::query_Model()
{
    return model;
}

// Gives the effective pixel size at a preview resolution, scaling the sensor's pitch by the
// binning ratio binNum / binDen. A pitch of 2.4 with a ratio of 2 / 1 gives 4.8. Either pointer
// may be null, but not both.
HRESULT BaseImpl::get_PixelSize(unsigned index, float *x, float *y)
{
    if (index >= model->preview)
        return E_INVALIDARG;
    if (!x && !y)
        return E_POINTER;
    const WexocamResEntry &r = EntryOf(model)->resList[index];
    // A zero denominator in the table counts as 1, which keeps the division below defined.
    const float den = r.binDen ? static_cast<float>(r.binDen) : 1.0f;
    if (x)
        *x = static_cast<float>(r.binNum) * model->xpixsz / den;
    if (y)
        *y = static_cast<float>(r.binNum) * model->ypixsz / den;
    return S_OK;
}

// `index` is a position among the supported formats, not a format number. If formats 0, 2 and 5
// are supported, index 1 yields 2 and index 3 gives E_INVALIDARG. An index of -1 asks for the
// count instead, here 3.
HRESULT BaseImpl::get_PixelFormatSupport(char index, int *format)
{
    if (!format)
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    // Goes through uint8_t so that -1 becomes 0xFF whether plain char is signed or not.
    const uint8_t want = static_cast<uint8_t>(index);
    int seen = 0;
    for (uint8_t f = 0; f < calvex::kPixelFormatCount; ++f) {
        if (!pl->SupportedFormats[f])
            continue;
        if (want != 0xFF && seen == want) {
            *format = f;
            return S_OK;
        }
        ++seen;
    }
    if (want == 0xFF) {
        *format = seen;
        return S_OK;
    }
    return E_INVALIDARG;
}

// Reports a flag, not a number of bits: 1 for formats deeper than 8 bits, 0 otherwise.
HRESULT BaseImpl::get_BitDepth(int *deep)
{
    if (!deep)
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    *deep = calvexPixelFormatDepth(pl->PixelFormat) > 8 ? 1 : 0;
    return S_OK;
}

HRESULT BaseImpl::get_HwValue(unsigned *size)
{
    if (!cam)
        return E_UNEXPECTED;
    uint32_t value = 0;
    const int32_t hr = cam->GetEEPROMSize(&value);
    // Failures leave `*size` alone, and models with a transport flag get the size exactly as the
    // camera reports it.
    if (hr < 0 || (model->flag & MODEL_FLAGS_TRANSPORT)) {
        if (size && hr >= 0)
            *size = value;
        return hr;
    }
    // The first 192 bytes of a USB camera's EEPROM are the library's own.
    if (size)
        *size = value > kEepromReserved ? value - kEepromReserved : 0;
    return hr;
}

// Returns one entry of the camera's own format list, or its length for index 0xFF. An empty list
// gives E_NOTIMPL, even for a null `value`, because the list is fetched first.
HRESULT BaseImpl::get_ByteList(unsigned char index, int *value)
{
    if (!cam)
        return E_UNEXPECTED;
    calvex::PixelFormatList list;
    cam->GetPixelFormats(list);
    // Caps the reported count at the array's size, so the index check below also keeps the read
    // inside `formats`.
    const uint16_t count = std::min<uint16_t>(list.count, sizeof list.formats);
    if (count == 0)
        return E_NOTIMPL;
    if (!value)
        return E_POINTER;
    if (index == 0xFF) {
        *value = count;
        return S_OK;
    }
    if ((index & 0x80) || index >= count)
        return E_INVALIDARG;
    *value = list.formats[index];
    return S_OK;
}

// --- Serial number and versions -----------------------------------------------------------

HRESULT BaseImpl::get_SerialNumber(char sn[32])
{
    if (!sn)
        return E_POINTER;
    if (!pl)
        return E_NOTIMPL;
    return pl->GetEepromSn(sn);
}

// Copies the whole name with its terminating NUL. No length is passed in, so the caller's buffer
// must be large enough for the model's name; a model without one yields an empty string.
HRESULT BaseImpl::get_ModelName(char *name)
{
    if (!name)
        return E_POINTER;
    const char *n = model->name ? model->name : "";
    std::memcpy(name, n, std::strlen(n) + 1);
    return S_OK;
}

HRESULT BaseImpl::get_FwVersion(char *version)
{
    return versionText(*this, "fwversion", version);
}
HRESULT BaseImpl::get_HwVersion(char *version)
{
    return versionText(*this, "hwversion", version);
}
HRESULT BaseImpl::get_ProductionDate(char *date)
{
    return versionText(*this, "productiondate", date);
}
HRESULT BaseImpl::get_FpgaVersion(char *version)
{
    return versionText(*this, "fpgaversion", version);
}

HRESULT BaseImpl::get_Revision(unsigned short *revision)
{
    if (!revision)
        return E_POINTER;
    *revision = static_cast<unsigned short>(query_Name("revision", nullptr, 0));
    return S_OK;
}

// --- Device pass-throughs -------------------------------------------------------------------

HRESULT BaseImpl::SetHwEvent(unsigned short index, int enable, unsigned /*data*/)
{
    // The device interface carries no data word; the events this library knows need none.
    if (!cam)
        return E_UNEXPECTED;
    return cam->SetHwEvent(index, enable ? 1 : 0);
}

// Both states are success codes: S_OK when the camera reports a nonzero state, S_FALSE when it
// reports zero.
HRESULT BaseImpl::ST4PlusGuideState()
{
    if (!cam)
        return E_UNEXPECTED;
    return cam->ST4PlusGuideState() != 0 ? S_OK : S_FALSE;
}

HRESULT BaseImpl::ResetDevice()
{
    if (!cam)
        return E_UNEXPECTED;
    return cam->ResetDevice();
}

// --- Presets --------------------------------------------------------------------------------

HRESULT BaseImpl::get_PresetNumber()
{
    return pl ? static_cast<HRESULT>(pl->Presets.size()) : 0;
}

HRESULT BaseImpl::get_PresetModel(char modelTag[64])
{
    if (!modelTag)
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    std::memcpy(modelTag, pl->ModelTag, sizeof pl->ModelTag);
    return S_OK;
}

// An index past the end, or no processing object, gives a zeroed record and still S_OK; callers
// should check get_PresetNumber first to tell it from a stored preset.
HRESULT BaseImpl::get_Preset(unsigned n, PresetRecord *preset)
{
    if (!preset)
        return E_POINTER;
    if (pl && n < pl->Presets.size())
        *preset = pl->Presets[n];
    else
        std::memset(preset, 0, sizeof *preset);
    return S_OK;
}

HRESULT BaseImpl::SavePreset(const char *name)
{
    // Taken before `pl` is tested, so the pointer and the table behind it are used under the same
    // lock.
    const auto config = lockConfig();
    return pl ? pl->PlbSavePreset(name) : -1;
}

HRESULT BaseImpl::UpdatePreset(unsigned n)
{
    const auto config = lockConfig();
    return pl ? pl->PlbUpdatePreset(n) : -1;
}

// Replaces the whole preset table instead of appending to it; a count of zero empties it, and
// `presets` may then be null. The change stands only if PresetStore succeeds.
HRESULT BaseImpl::ImportPresets(const PresetRecord *presets, unsigned count)
{
    if (!pl)
        return E_UNEXPECTED;
    if (count > 0 && !presets)
        return E_POINTER;
    const auto config = lockConfig();
    // Copying first means an allocation failure occurs before the live table is touched. After the
    // swap, `table` holds the old presets, and the second swap puts them back if storing fails.
    std::vector<PresetRecord> table(presets, presets + count);
    pl->Presets.swap(table);
    if (!pl->PresetStore()) {
        pl->Presets.swap(table);
        return static_cast<HRESULT>(0xFFFFFFFFu);
    }
    return S_OK;
}

// Loads preset `n`, or the defaults for 0xFFFFFFFF. A stream keeps running if rotation, binning
// and pixel format all stay the same and a preset, not the defaults, is loaded. Otherwise it is
// stopped around the change, and for defaults at another resolution it is closed and opened anew.
HRESULT BaseImpl::LoadPreset(unsigned n)
{
    if (!pl)
        return E_UNEXPECTED;
    const auto config = lockConfig();
    const bool defaults = n == 0xFFFFFFFFu;
    // These four values are captured before anything changes: the first, second and fourth decide
    // whether the frame layout differs, and the trigger mode is put back after a load of the
    // defaults.
    const bool rotated = pl->PlbIsRotated90();
    const uint8_t binning = cam ? cam->binning_ : 1;
    const uint8_t trigger = cam ? cam->triggerMode_ : 0;
    const uint8_t oldFormat = pl->PixelFormat;
    // The grab and pipeline threads read the binning and the pixel format of every frame: a
    // load that changes what a frame is made of stops them before anything is stored, so no
    // frame mixes the preset's format with buffers sized for the old one.
    PlBase::PresetLoad load;
    // Fills `load` without applying it. A failure returns here with the stream still running. The
    // cast turns 0xFFFFFFFF into -1 for the defaults.
    const int32_t hr = pl->PlbPreparePreset(static_cast<int32_t>(n), load);
    if (hr < 0)
        return hr;
    const bool live = started != 0;
    // Without a camera the binning is left out of the comparison.
    const bool sameShape =
        load.rotated90 == rotated && (!cam || load.binning == binning) && load.format == oldFormat;
    calvex::StreamCallbacks restartWith;
    bool reopen = false;
    if (live && defaults) {
        reopen = pl->ResolutionIndex != EntryOf(model)->defRes;
        if (reopen) {
            // Restart from scratch at the default resolution with the same delivery.
            restartWith = stream().callbacks;
            Stop();
        } else {
            stopStep();
        }
    } else if (live && !sameShape) {
        stopStep();
    }

    // The load leaves the preset's format in PixelFormat; the pipeline still has the old one
    // until it is switched below.
    pl->PlbApplyPreset(load);
    // The preset's format is remembered, and the old one put back, so that `PixelFormat` matches
    // the existing pipeline until PlbSwitchPipeline replaces it.
    const uint8_t newFormat = pl->PixelFormat;
    if (newFormat != oldFormat)
        pl->PixelFormat = oldFormat;

    // Here no stream is running, either from the outset or because Stop has just ended it. The
    // format switch can be made directly, and only the reopen case goes on to start().
    if (!live || reopen) {
        if (newFormat != oldFormat)
            pl->PlbSwitchPipeline(newFormat, false, false);
        if (defaults)
            ResetAfterPreset();
        if (!reopen)
            return S_OK;
        const calvex::StreamCallbacks &cb = restartWith;
        return start(cb.data, cb.dataV2, cb.dataV3, cb.dataExt, cb.buffer, cb.context, cb.event,
                     cb.eventV2, cb.eventContext);
    }
    // From here on the stream was live. Defaults or a changed layout have halted it with stopStep
    // and must reach startStep below; an unchanged layout was never halted and returns at once.
    if (defaults) {
        ResetAfterPreset();
        if (cam)
            cam->roiPending_ = 1;
    } else if (sameShape) {
        return S_OK;
    }

    logInfo("%s: oldformat = %hhu(%s)", "PresetPixelFormat", oldFormat,
            calvexPixelFormatName(oldFormat));
    if (newFormat != oldFormat && cam) {
        const bool deepOld = calvexPixelFormatDepth(oldFormat) > 8;
        const bool deepNew = calvexPixelFormatDepth(newFormat) > 8;
        // With exactly two formats the camera is told only when the depth crosses 8 bits: going
        // from 8 to 12 bits calls SetBitDepth(1). With another count, the new format must be
        // supported and the camera is notified through OnPixelFormatChanged.
        if (pl->FormatCount == 2) {
            pl->PlbSwitchPipeline(newFormat, false, true);
            if (deepOld != deepNew)
                cam->SetBitDepth(deepNew ? 1 : 0);
            pl->PlbSetBlackLevel(pl->BlackLevel);
        } else if (newFormat < calvex::kPixelFormatCount && pl->SupportedFormats[newFormat]) {
            pl->PlbSwitchPipeline(newFormat, false, true);
            cam->OnPixelFormatChanged(oldFormat);
            pl->PlbSetBlackLevel(pl->BlackLevel);
        }
    }
    // The defaults keep the caller's trigger mode; it is restored before the restart, as the
    // stream's threads read it.
    if (defaults && (model->flag & kTriggerFlags) && cam) {
        cam->triggerMode_ = trigger;
        cam->SetTriggerMode(trigger);
    }
    const HRESULT restart = startStep(false);
    if (defaults)
        SetDdrRealtime();
    return restart < 0 ? restart : S_OK;
}

// --- Self-trigger ---------------------------------------------------------------------------

HRESULT BaseImpl::put_SelfTrigger(const SelfTriggerParams *params)
{
    if (!(model->flag & MODEL_FLAG_SELFTRIGGER))
        return E_NOTIMPL;
    if (!params)
        return E_POINTER;
    if (!pl || !cam)
        return E_UNEXPECTED;
    const SelfTriggerParams &p = *params;
    const char *tag = "SetSelfTrigger";
    logInfo("%s: sensing = [%u, %u, %u, %u]", tag, p.sensing[0], p.sensing[1], p.sensing[2],
            p.sensing[3]);
    logInfo("%s: threshold = [%u, %u], count = [%u, %u]", tag, p.threshold[0], p.threshold[1],
            p.count[0], p.count[1]);
    logInfo("%s: expoTime = %u, expoGain = %hu", tag, p.expoTime, p.expoGain);
    const WexocamResEntry &res = EntryOf(model)->resList[pl->ResolutionIndex];
    const ModelEntry *e = EntryOf(model);
    // In 64 bits: a window near the 32-bit limit must not wrap into range.
    const bool valid =
        uint64_t{p.sensing[0]} + p.sensing[2] <= res.width &&
        uint64_t{p.sensing[1]} + p.sensing[3] <= res.height && p.expoTime >= pl->ExpoRange[0] &&
        p.expoTime <= pl->ExpoRange[1] && p.expoGain >= e->gainMin && p.expoGain <= e->gainMax &&
        p.count[0] >= 1 && p.count[0] <= 1000 && p.count[1] >= 1 && p.count[1] <= 1000;
    if (!valid) {
        logInfo("%s: invalidarg", tag);
        return E_INVALIDARG;
    }
    if (std::memcmp(&p, &pl->SelfTrigger, sizeof p) == 0) {
        logInfo("%s: sfalse", tag);
        return S_FALSE;
    }
    pl->SelfTrigger = p;
    return cam->SetSelfTrigger(p);
}

// Returns the settings kept in `pl`, without asking the camera, so it works even when `cam` is
// absent.
HRESULT BaseImpl::get_SelfTrigger(SelfTriggerParams *params)
{
    if (!(model->flag & MODEL_FLAG_SELFTRIGGER))
        return E_NOTIMPL;
    if (!params)
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    *params = pl->SelfTrigger;
    return S_OK;
}

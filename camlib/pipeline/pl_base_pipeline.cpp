// PlBase: building, replacing and switching the pipeline object, and the upcalls a pipeline
// makes back into its PlBase.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/locked_field.h"
#include "camlib/core/stream_geometry.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_matrix.h"
#include "camlib/pipeline/pl_model.h"

using namespace calvex;

namespace
{

constexpr uint64_t kBit38 = 1ull << 38; // bandwidth-controlled model
constexpr uint32_t kFeatureIspLut = 1u << 2;
constexpr uint32_t kFeatureSharpen = 1u << 3;

// Gives 1 or 0 whatever the position of the bit, so the result fits the byte-sized feature fields
// of the pipeline configuration.
uint8_t bit(uint32_t word, int n)
{
    return ((word >> n) & 1u) ? 1 : 0;
}

// The size of the frames the pipeline processes: the resolution, divided by the device's
// binning factors on a camera that bins on the device.
void frameSize(const PlBase &b, int32_t &w, int32_t &h)
{
    // Without a device both binning factors are 1, so the plain size of the resolution is used.
    uint32_t w32 = 0, h32 = 0;
    streamFrameSize(b.Model, b.ResolutionIndex, b.Device ? b.Device->hwBinX_ : 1,
                    b.Device ? b.Device->hwBinY_ : 1, w32, h32);
    w = static_cast<int32_t>(w32);
    h = static_cast<int32_t>(h32);
}

// Tells whether a pipeline was built for something other than what PlBase now holds. The compared
// properties are fixed when a pipeline is built, so one mismatch is enough for PlbInit to replace
// it. The format is a parameter because PlbInit asks before it stores the new one in PixelFormat.
bool differs(const PLPipeline *pl, uint8_t format, const PlBase &b)
{
    int32_t w = 0, h = 0;
    frameSize(b, w, h);
    // A binning chosen while stopped changes the frame size at the same resolution.
    return pl->Width != w || pl->Height != h || pl->PixelFormat != format ||
           pl->OutFormat != b.RgbMode || pl->BayerPhase != b.BayerPhase ||
           pl->BandWorkersAllowed != b.BandWorkersAllowed || pl->ColorBGR != b.BgrOrder ||
           pl->UpsideDown != b.UpsideDown || pl->ResolutionIndex != b.ResolutionIndex;
}

} // namespace

// Takes a snapshot of the current state for PL_New; later changes to these members do not reach
// the returned configuration. The upcalls capture this as a plain pointer, so the PlBase must
// outlive the pipeline that receives them.
PLConfigTV7 PlBase::buildConfig()
{
    PLConfigTV7 c;
    PLUpcalls &u = c.upcalls;
    u.EventProc = [this](uint32_t code) { EventProc(code); };
    u.ExpoProcBoth = [this](uint16_t gain) { return ExpoProcBoth(gain); };
    u.AwbTempTintDone = [this](uint32_t t, uint32_t tint) { AwbTempTintDone(t, tint); };
    u.AwbGainDone = [this](const int32_t *gains) { AwbGainDone(gains); };
    u.AbbDone = [this](const uint16_t *offsets) { AbbDone(offsets); };
    u.FfcChanged = [this] { FfcChanged(); };
    u.DfcChanged = [this] { DfcChanged(); };
    u.FpncChanged = [this] { FpncChanged(); };
    u.SetIspMatrix = [this](const double *m) { return SetIspMatrix(m); };
    u.SetIspWB = [this](const int32_t *gains) { return SetIspWB(gains); };
    u.SetIspBB = [this](const uint16_t *offsets) { return SetIspBB(offsets); };
    u.SetIspGamma = [this](const uint16_t *curve) { return SetIspGamma(curve); };
    u.ActualExpoTime = [this](uint32_t t) { return ActualExpoTime(t); };

    c.pixelFormat = PixelFormat;
    c.bayerPhase = BayerPhase;
    c.rgbMode = RgbMode;
    c.bandWorkersAllowed = BandWorkersAllowed;
    c.colorBGR = BgrOrder;
    c.upsideDown = UpsideDown;
    c.resolutionIndex = ResolutionIndex;
    frameSize(*this, c.width, c.height);
    c.modelFlag40 = (Model->flag & 0x40) ? 1 : 0;

    // Without a device the flags are 0, so the feature bytes filled below come out as absent.
    const uint32_t features = Device ? Device->InitFeatureFlags() : 0;
    // Bit 2 takes precedence over bit 21: flags of 0x200000 set the third byte, while 0x200004 set
    // the second and leave the third at 0.
    if (Model->flag & MODEL_FLAG_ISP) {
        c.ispFeatures[0] = bit(features, 17);
        c.ispFeatures[1] = bit(features, 2);
        c.ispFeatures[2] = bit(features, 2) ? 0 : bit(features, 21);
    }
    c.deviceFeatures[0] = bit(features, 7);
    c.deviceFeatures[1] = bit(features, 8);
    c.deviceFeatures[2] = bit(features, 25);

    // A first gain below 1 counts as no gains, and the configuration keeps its own initial values.
    if (UseInitGains && InitWbGain[0] >= 1)
        std::memcpy(c.initWbGain, InitWbGain, sizeof(c.initWbGain));
    // The rows are normalised in the copy, so ColorMatrix keeps the values it was given.
    if (UseColorMatrix && ColorMatrix[0] > kMatrixEpsilon) {
        std::memcpy(c.matrix, ColorMatrix, sizeof(c.matrix));
        NormalizeMatrixRows(c.matrix);
    }
    c.expoRange = ExpoRange;
    c.supportedFormats = SupportedFormats;
    c.modelTable8 = ModelTable8;
    c.modelTable16 = ModelTable16;
    c.model = Model;
    c.cfg = Cfg;
    return c;
}

// Builds a pipeline from the current members and stores it in Pl8 or Pl16. The slot is overwritten
// without being freed, so its previous pipeline must be released first, as PlbInit does.
// PixelFormat must already hold the wanted format.
void PlBase::PlbNew(const PLSettings *settings)
{
    logInfo("%s: pixelformat = %hhu, rgb = %u, bgr = %c, upsizedown = %c", "PlbNew", PixelFormat,
            RgbMode, BgrOrder ? 'y' : 'n', UpsideDown ? 'y' : 'n');
    PLConfigTV7 config = buildConfig();
    // Samples are 16 bits wide when both the model and the format go beyond 8 bits. A 12-bit model
    // running an 8-bit format therefore gets the 8-bit pipeline.
    const bool wide = !(EntryOf(Model)->maxBitDepth < 9 || calvexPixelFormatDepth(PixelFormat) < 9);
    logInfo("%s: ColorBGR = %s", "PL_New", BgrOrder ? "true" : "false");
    // An empty frame size leaves both slots as they were, so callers must cope with having no
    // active pipeline.
    if (config.width < 1 || config.height < 1)
        return;

    PLPipeline *pl = PL_New(config, wide, settings);
    (wide ? Pl16 : Pl8) = pl;

    // Exposure limits, callbacks and user curves belong to PlBase and outlive a pipeline, so they
    // are handed to the new one here; a rebuild would lose them otherwise.
    PL_SetAutoExpoRange(pl, AeMaxTime, AeMinTime, AeMaxGain, AeMinGain);
    pl->RawHistogramCallback = HistogramCallbackV2;
    if (DemosaicCallback.get().first)
        pl->DemosaicCallback = DemosaicCallback;
    if (ProcessCallback.get().first)
        pl->ProcessCallback = ProcessCallback;
    if (UserCurve8 || UserCurve16) {
        if (wide)
            PL_SetCurveTable16(pl, UserCurve8, UserCurve16);
        else
            PL_SetCurveTable8(pl, UserCurve8, UserCurve16);
    }
    PlbSetHistogramCallback();
    const uint32_t features = Device ? Device->InitFeatureFlags() : 0;
    // Software sharpening is set up just for devices that do not report the feature themselves.
    if (!(features & kFeatureSharpen)) {
        // Packed as PL_SetUSM reads it: strength, radius, threshold from the low bits up.
        const uint32_t packed = static_cast<uint32_t>(UsmStrength) |
                                (static_cast<uint32_t>(UsmRadius) << 16) |
                                ((static_cast<uint32_t>(UsmThreshold) & 0xFF) << 24);
        // Strength 100, radius 2 and threshold 5 arrive as 0x05020064.
        PL_SetUSM(pl, packed);
    }
}

// Replaces the existing pipeline if it no longer matches, carrying its settings over. Returns 1
// after a replacement and 0 when there is no pipeline or nothing differs; it does not create a
// first pipeline.
int32_t PlBase::PlbInit(uint8_t newFormat, bool prestload)
{
    logInfo("%s: newformat = %hhu(%s), prestload = %s", "PlbInit", newFormat,
            calvexPixelFormatName(newFormat), prestload ? "true" : "false");
    PLPipeline **slot = nullptr;
    if (Pl8 && differs(Pl8, newFormat, *this))
        slot = &Pl8;
    else if (Pl16 && differs(Pl16, newFormat, *this))
        slot = &Pl16;
    if (!slot)
        return 0;

    PLPipeline *old = *slot;
    PLSettings settings;
    // Whatever must survive is read here, while the old pipeline still exists.
    PL_GetSettings(old, &settings);
    const uint8_t auxRect = old->AuxRectOn;
    const uint8_t oldFormat = old->PixelFormat;

    uint16_t black[3];
    // With prestload the offsets come from those stored for the new format; otherwise the old
    // pipeline's offsets are flushed and then converted to the new depth.
    if (prestload) {
        PlbLoadBlackBalance(black, newFormat);
    } else {
        PlbFlushBlackBalance(oldFormat);
        std::memcpy(black, old->Settings.BlackOffsets, sizeof(black));
        // Black balance is kept in units of the pipeline's sample depth.
        const unsigned newDepth = calvexPixelFormatDepth(newFormat);
        const unsigned oldDepth = calvexPixelFormatDepth(oldFormat);
        // Going from 8 to 12 bits shifts left by 4, so an offset of 10 becomes 160; going from 12
        // to 8 bits shifts right by 4 and 160 becomes 10.
        for (uint16_t &v : black) {
            if (!old->Wide && newDepth > 8)
                v = static_cast<uint16_t>(v << (newDepth - 8));
            else if (old->Wide && oldDepth > 8)
                v = static_cast<uint16_t>(v >> (oldDepth - 8));
        }
    }

    // The settings are saved while the pipeline is still in its slot, and the slot is cleared
    // before the deletion so that it does not point at a destroyed object.
    PL_SaveSettings(old);
    *slot = nullptr;
    PL_Delete(old);
    // Must come before PlbNew, which takes both the configuration and the sample width from
    // PixelFormat.
    PixelFormat = newFormat;
    PlbNew(&settings);

    // Applied after PlbNew so that the loaded or converted offsets replace those that came in with
    // the old settings.
    PL_SetBlackBalance(black);
    // There is no active pipeline if PlbNew gave up on an empty frame size.
    if (PLPipeline *pl = ActivePipeline())
        pl->AuxRectOn = auxRect;
    return 1;
}

// Records the chosen format in the configuration, then rebuilds at once if the stream is started.
// While stopped, just PixelFormat changes.
int32_t PlBase::PlbSwitchPipeline(uint8_t newFormat, bool prestload, bool started)
{
    logInfo("%s: newformat = %hhu(%s), prestload = %s, bStarted = %s", "PlbSwitchPipeline",
            newFormat, calvexPixelFormatName(newFormat), prestload ? "true" : "false",
            started ? "true" : "false");
    bool perResolution = false;
    if (Device) {
        // One resolution with its own format list is enough to make the stored key depend on the
        // resolution, so the search ends at the first hit.
        const uint32_t count = std::min<uint32_t>(Model->preview, 16);
        for (uint32_t r = 0; r < count && !perResolution; ++r) {
            ResPixelFormatList list;
            Device->GetResPixelFormats(static_cast<uint8_t>(r), list);
            perResolution = list.count > 0;
        }
    }
    if (Cfg) {
        if (perResolution) {
            char key[32];
            // Resolution index 2 gives the key PixelFormat2.
            std::snprintf(key, sizeof(key), "PixelFormat%u",
                          static_cast<unsigned>(ResolutionIndex));
            Cfg->PutByte(key, newFormat);
        } else if (Cfg->tree) {
            Cfg->PutByte("PixelFormat", newFormat);
        }
    }

    if (!started) {
        // The next start rebuilds the pipeline for the new format.
        PixelFormat = newFormat;
        return S_OK;
    }
    if ((Model->flag & kBit38) && Cfg)
        Cfg->PutPrecise(PreciseFrameRate, ResolutionIndex, PixelFormat);
    // The second step of the setup is needed just for a new pipeline; a result of 0 means the
    // present one was kept.
    if (PlbInit(newFormat, prestload) == 1)
        return InitPipeLineStep2();
    return S_OK;
}

void PlBase::PutPixelFormat(uint8_t newFormat, bool started)
{
    logInfo("%s: newformat = %hhu(%s)", "PutPixelFormat", newFormat,
            calvexPixelFormatName(newFormat));
    // The range test comes first because newFormat indexes SupportedFormats. Unsupported and
    // unchanged formats are ignored silently.
    if (newFormat >= kPixelFormatCount || !SupportedFormats[newFormat] || newFormat == PixelFormat)
        return;
    if ((Model->flag & kBit38) && Cfg && Cfg->tree)
        PreciseFrameRate = 0; // reloaded for the new format at the next start
    // Kept because PlbSwitchPipeline overwrites PixelFormat before the device is told which format
    // was left.
    const uint8_t oldFormat = PixelFormat;
    // With two formats the device needs just a depth switch, 1 for more than 8 bits; with more it
    // is told of the format change. In both cases the pipeline is switched first.
    if (FormatCount == 2) {
        PlbSwitchPipeline(newFormat, false, started);
        if (started)
            Device->SetBitDepth(calvexPixelFormatDepth(newFormat) > 8 ? 1 : 0);
    } else if (FormatCount > 2) {
        PlbSwitchPipeline(newFormat, false, started);
        if (started)
            Device->OnPixelFormatChanged(oldFormat);
    } else {
        return;
    }
    if (started)
        PlbSetBlackLevel(BlackLevel); // scaled to the new depth
}

void PlBase::raise(uint32_t code)
{
    // The hook is a local copy, so a replacement of OnEvent during the call does not affect it.
    if (const auto hook = readLocked(HookLock, OnEvent))
        hook(code, 0, nullptr);
}

void PlBase::EventProc(uint32_t code)
{
    logInfo("%s: 0x%x", "EventProc", code);
    raise(code);
}

void PlBase::AwbTempTintDone(uint32_t temperature, uint32_t tint)
{
    // The specific hook gets the values first; the general event that follows carries just a code.
    const auto [fn, ctx] = tempTintHook_.take();
    if (fn)
        fn(temperature, tint, ctx);
    // An empty hook skips the event: this runs on the pipeline thread, where nothing may throw.
    raise(2);
}

void PlBase::AwbGainDone(const int32_t gains[3])
{
    const auto [fn, ctx] = wbGainHook_.take();
    if (fn)
        fn(gains, ctx);
    raise(6);
}

void PlBase::AbbDone(const uint16_t offsets[3])
{
    // Unlike the two white balance upcalls, this one raises no general event.
    const auto [fn, ctx] = blackHook_.take();
    if (fn)
        fn(offsets, ctx);
}

void PlBase::FfcChanged()
{
    if (const auto hook = readLocked(HookLock, OnFfc))
        hook();
}

void PlBase::DfcChanged()
{
    if (const auto hook = readLocked(HookLock, OnDfc))
        hook();
}

void PlBase::FpncChanged()
{
    if (const auto hook = readLocked(HookLock, OnFpnc))
        hook();
}

// Forwards the matrix to the camera when its ISP is in use, the library switch is on and upcalls
// are enabled. Otherwise it reports S_OK, so a skipped transfer does not look like a failure to
// the pipeline.
int32_t PlBase::SetIspMatrix(const double matrix[9])
{
    if (UseCameraIsp(Cfg) && libConfig().ispMatrix && IspUpcallsOn)
        return Device->IspSetMatrix(matrix);
    return S_OK;
}

int32_t PlBase::SetIspWB(const int32_t gains[3])
{
    if (UseCameraIsp(Cfg) && libConfig().ispWB && IspUpcallsOn)
        return Device->IspSetWB(gains);
    return S_OK;
}

int32_t PlBase::SetIspBB(const uint16_t offsets[3])
{
    // Black balance has no library switch of its own, unlike matrix, white balance and gamma.
    if (UseCameraIsp(Cfg) && IspUpcallsOn)
        return Device->IspSetBB(offsets);
    return S_OK;
}

int32_t PlBase::SetIspGamma(const uint16_t *curve)
{
    // A device that applies the tone curve in software takes no table.
    if (UseCameraIsp(Cfg) && libConfig().ispGamma && IspUpcallsOn &&
        !(Device->InitFeatureFlags() & kFeatureIspLut))
        return Device->IspSetGamma(curve, EntryOf(Model)->maxBitDepth);
    return S_OK;
}

uint32_t PlBase::ActualExpoTime(uint32_t timeUs)
{
    // Without a device the requested time is returned unchanged.
    return Device ? Device->GetActualExpoTime(timeUs) : timeUs;
}

// The camera-library camera's parameter slots: each panel signal becomes one or a few library
// calls, the current block follows, and the panels hear back through sendEvent. Trigger mode,
// software triggers with their repeat timer, and the IO lines are here too. GUI thread, except
// whiteBalanceCallback.

#include "app/camera/wxucamera.h"

#include <algorithm>

#include <QTimerEvent>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"
#include "app/mainwindow.h"
#include "app/views/wxvideoview.h"

namespace
{

// Both ends are allowed. A record left at zero has the range 0 to 0, so it lets through nothing
// but 0.
bool inRange(const stParam &p, qint64 v)
{
    return v >= p.min && v <= p.max;
}

} // namespace

void WxUCamera::onLevelChanged(ushort *low, ushort *high)
{
    if (handle_)
        g_lib->Calvexcam_put_LevelRange(handle_, low, high);
}

void WxUCamera::onCurHistChanneltIndexChanged(int v)
{
    if (!handle_ || v < 0)
        return;
    // A camera running in mono has a single histogram, so the chosen channel is replaced by 4
    // whatever the panel sent.
    int mono = 0;
    g_lib->Calvexcam_get_Chrome(handle_, &mono);
    emit sendEvent(eEvent(27), mono ? 4 : v);
}

void WxUCamera::onHistDftClicked(bool)
{
    if (!handle_)
        return;
    ushort low[4] = {0, 0, 0, 0};
    ushort high[4] = {255, 255, 255, 255};
    emit histLevelChanged(low, high);
    g_lib->Calvexcam_put_LevelRange(handle_, low, high);
}

// The library works out the levels itself, so they are read back afterwards to show the panel what
// it chose. The arrays start at full range so that they hold defined values in any case.
void WxUCamera::onHistAutoClicked(bool)
{
    if (!handle_)
        return;
    ushort low[4] = {0, 0, 0, 0};
    ushort high[4] = {255, 255, 255, 255};
    g_lib->Calvexcam_LevelRangeAuto(handle_);
    g_lib->Calvexcam_get_LevelRange(handle_, low, high);
    emit histLevelChanged(low, high);
}

// The usual pattern for a slider slot: tell the panels, set the camera, then record the value in
// cur_ for the next save.
void WxUCamera::onExpTimeValueChanged(int v)
{
    if (!handle_)
        return;
    emit sendEvent(eEvent(8), v);
    g_lib->Calvexcam_put_ExpoTime(handle_, unsigned(v));
    cur_[5].value = v;
}

// Focus and light go out even without a handle: the library ignores a null handle, and the
// record must follow the panel either way.
void WxUCamera::onFocusValueChanged(int v)
{
    // A value outside the record is dropped whole, neither sent nor recorded. A camera without a
    // focus motor has the range 0 to 0, so a panel's stray position does not get through.
    if (!inRange(cur_[48], v))
        return;
    g_lib->Calvexcam_put_Option(handle_, OPT_FOCUSPOS, v);
    cur_[48].value = v;
}

void WxUCamera::onLightValueChanged(int v)
{
    if (!inRange(cur_[50], v))
        return;
    g_lib->Calvexcam_put_Option(handle_, OPT_LIGHTSOURCE, v);
    cur_[50].value = v;
}

// Switching off sends 0 but leaves record 50 alone, so switching on again brings back the previous
// brightness.
void WxUCamera::setLightStatus(const bool &on)
{
    if (handle_)
        g_lib->Calvexcam_put_Option(handle_, OPT_LIGHTSOURCE, on ? int(cur_[50].value) : 0);
}

void WxUCamera::onAutoExpStateChanged(int state)
{
    if (!handle_)
        return;
    // State 2 is Qt::Checked; a partly checked box counts as off. The exposure region is then
    // shown only while automatic exposure is on.
    g_lib->Calvexcam_put_AutoExpoEnable(handle_, state == 2);
    cur_[2].value = state == 2;
    if (g_mw && g_mw->curView && g_mw->curView->type() == 0) {
        if (auto *live = qobject_cast<WxVideoView *>(g_mw->curView))
            live->hideAuxRect(eAuxAE, state != 2);
    }
}

void WxUCamera::onExpTgtValueChanged(int v)
{
    if (!handle_)
        return;
    emit sendEvent(eEvent(6), v);
    g_lib->Calvexcam_put_AutoExpoTarget(handle_, ushort(v));
    cur_[3].value = v;
}

void WxUCamera::onExpGainValueChanged(int v)
{
    if (!handle_)
        return;
    emit sendEvent(eEvent(9), v);
    g_lib->Calvexcam_put_ExpoAGain(handle_, ushort(v));
    cur_[7].value = v;
}

// These three panel types refresh the regions from the camera when their visibility changes, and
// reCalAuxRect then announces them; other types are ignored.
void WxUCamera::onPanelHideStatusChanged(int type)
{
    if (handle_ && (type == 1 || type == 2 || type == 12))
        reCalAuxRect();
}

// The result does not come back from this call but through whiteBalanceCallback, with this object
// as the context. The object must therefore outlive a running white balance.
void WxUCamera::onWBClicked(bool)
{
    if (handle_)
        g_lib->Calvexcam_AwbOnce(handle_, &WxUCamera::whiteBalanceCallback, this);
}

// This does not run on the GUI thread, so it only emits a signal and leaves cur_ alone. Recording
// the result is left to onWhiteBalanceDone.
void WxUCamera::whiteBalanceCallback(int temperature, int tint, void *context)
{
    if (auto *self = static_cast<WxUCamera *>(context))
        emit self->whiteBalanceDone(temperature, tint);
}

// The values come from the library, so they are recorded and shown but not sent back to it.
void WxUCamera::onWhiteBalanceDone(int temperature, int tint)
{
    cur_[9].value = tint;
    cur_[8].value = temperature;
    emit sendEvent(eEvent(16), tint);
    emit sendEvent(eEvent(17), temperature);
}

// Sends the values loadParamsCfg kept in dft_ before the stored settings were applied. cur_ is not
// changed here; saveParamsCfg picks the new pair up from the camera.
void WxUCamera::onWBDftClicked(bool)
{
    if (!handle_)
        return;
    const int temp = int(dft_[8].value), tint = int(dft_[9].value);
    g_lib->Calvexcam_put_TempTint(handle_, temp, tint);
    emit sendEvent(eEvent(16), tint);
    emit sendEvent(eEvent(17), temp);
    emit sendEvent(eEvent(37), 2);
}

void WxUCamera::onWBTempValueChanged(int v)
{
    if (!handle_)
        return;
    int t = 0, tint = 0;
    // The library sets temperature and tint only as a pair, so the current tint is read and
    // written back. With the camera at 6503 and 1000, a new temperature of 5000 sends 5000 and
    // 1000.
    g_lib->Calvexcam_get_TempTint(handle_, &t, &tint);
    g_lib->Calvexcam_put_TempTint(handle_, v, tint);
    emit sendEvent(eEvent(17), v);
    cur_[8].value = v;
}

void WxUCamera::onWBTintValueChanged(int v)
{
    if (!handle_)
        return;
    int t = 0, tint = 0;
    // The mirror case of onWBTempValueChanged: the temperature is read and passed back unchanged.
    g_lib->Calvexcam_get_TempTint(handle_, &t, &tint);
    g_lib->Calvexcam_put_TempTint(handle_, t, v);
    emit sendEvent(eEvent(16), v);
    cur_[9].value = v;
}

void WxUCamera::onBBClicked(bool)
{
    // No callback is given, so unlike white balance no result arrives here and no panel event
    // follows.
    if (handle_)
        g_lib->Calvexcam_AbbOnce(handle_, nullptr, this);
}

// index 0..2 sets one offset, -1 all three.
void WxUCamera::putBlackBalance(int index, int v)
{
    if (!handle_)
        return;
    unsigned short offsets[3] = {0, 0, 0};
    // The three offsets are written together, so the current ones are read first. From 10, 12, 8,
    // index 1 with the value 20 gives 10, 20, 8, and index -1 gives 20, 20, 20.
    g_lib->Calvexcam_get_BlackBalance(handle_, offsets);
    for (int i = 0; i < 3; ++i)
        if (index < 0 || index == i)
            offsets[i] = ushort(v);
    g_lib->Calvexcam_put_BlackBalance(handle_, offsets);
}

void WxUCamera::onBBRedValueChanged(int v)
{
    putBlackBalance(0, v);
}

void WxUCamera::onBBGreenValueChanged(int v)
{
    putBlackBalance(1, v);
}

void WxUCamera::onBBBlueValueChanged(int v)
{
    putBlackBalance(2, v);
}

void WxUCamera::onBBGrayValueChanged(int v)
{
    putBlackBalance(-1, v);
}

void WxUCamera::onBlackBlanceValueChanged(int v)
{
    g_lib->Calvexcam_put_Option(handle_, OPT_BLACKLEVEL, v);
}

// Each default goes to the camera and to its panel control. cur_ keeps the old values until
// saveParamsCfg reads these five back.
void WxUCamera::onColorDftClicked(bool)
{
    if (!handle_)
        return;
    WXLibLoader &lib = *g_lib;
    lib.Calvexcam_put_Hue(handle_, int(dft_[21].value));
    emit sendEvent(eEvent(21), int(dft_[21].value));
    lib.Calvexcam_put_Saturation(handle_, int(dft_[18].value));
    emit sendEvent(eEvent(22), int(dft_[18].value));
    lib.Calvexcam_put_Brightness(handle_, int(dft_[22].value));
    emit sendEvent(eEvent(25), int(dft_[22].value));
    lib.Calvexcam_put_Contrast(handle_, int(dft_[20].value));
    emit sendEvent(eEvent(24), int(dft_[20].value));
    lib.Calvexcam_put_Gamma(handle_, int(dft_[19].value));
    emit sendEvent(eEvent(23), int(dft_[19].value));
    emit sendEvent(eEvent(37), 3);
}

void WxUCamera::onHueValueChanged(int v)
{
    if (!handle_)
        return;
    g_lib->Calvexcam_put_Hue(handle_, v);
    emit sendEvent(eEvent(21), v);
    cur_[21].value = v;
}

void WxUCamera::onSatValueChanged(int v)
{
    if (!handle_)
        return;
    g_lib->Calvexcam_put_Saturation(handle_, v);
    emit sendEvent(eEvent(22), v);
    cur_[18].value = v;
}

void WxUCamera::onBriValueChanged(int v)
{
    if (!handle_)
        return;
    g_lib->Calvexcam_put_Brightness(handle_, v);
    emit sendEvent(eEvent(25), v);
    cur_[22].value = v;
}

void WxUCamera::onContrastValueChanged(int v)
{
    if (!handle_)
        return;
    g_lib->Calvexcam_put_Contrast(handle_, v);
    emit sendEvent(eEvent(24), v);
    cur_[20].value = v;
}

void WxUCamera::onGammaValueChanged(int v)
{
    if (!handle_)
        return;
    g_lib->Calvexcam_put_Gamma(handle_, v);
    emit sendEvent(eEvent(23), v);
    cur_[19].value = v;
}

// An index of -1 means no button is selected. Other indexes are passed on as the library's own
// setting.
void WxUCamera::onLightFrequencyClicked(int index, bool)
{
    if (!handle_ || index == -1)
        return;
    g_lib->Calvexcam_put_HZ(handle_, index);
    cur_[23].value = index;
}

// Limits and value are read fresh each time, because a change of speed level or bandwidth can move
// them. Callers must therefore set their option first.
void WxUCamera::sendPreciseFramerate()
{
    int min = 0, max = 0, value = 0;
    g_lib->Calvexcam_get_Option(handle_, OPT_MIN_PRECISE_FRAMERATE, &min);
    g_lib->Calvexcam_get_Option(handle_, OPT_MAX_PRECISE_FRAMERATE, &max);
    g_lib->Calvexcam_get_Option(handle_, OPT_PRECISE_FRAMERATE, &value);
    emit preciseFramerate(min, max, value);
}

void WxUCamera::onFrameSpeedLevelChanged(int v)
{
    if (!handle_)
        return;
    g_lib->Calvexcam_put_Speed(handle_, ushort(v));
    cur_[25].value = v;
    sendPreciseFramerate();
}

void WxUCamera::onBandWidthValueChanged(int v)
{
    if (!handle_)
        return;
    // Only E_FAIL stops here; after any other result the frame-rate limits are read again.
    if (g_lib->Calvexcam_put_Option(handle_, OPT_BANDWIDTH, v) == E_FAIL)
        return;
    sendPreciseFramerate();
}

void WxUCamera::onPFRValueChange(int v)
{
    g_lib->Calvexcam_put_Option(handle_, OPT_PRECISE_FRAMERATE, v);
}

void WxUCamera::onColorModeClicked(int, bool checked)
{
    if (!handle_)
        return;
    // The box means colour while the library's switch means mono, so the value is inverted:
    // checked sends 0 and records 0 in record 28.
    g_lib->Calvexcam_put_Chrome(handle_, !checked);
    emit sendEvent(eEvent(26), !checked);
    cur_[28].value = !checked;
}

void WxUCamera::onSubsampleClicked(int mode, bool)
{
    if (!handle_ || mode == -1)
        return;
    g_lib->Calvexcam_put_Mode(handle_, mode);
    cur_[29].value = mode;
}

// Sets an option that may leave the stream stopped when it fails, and then tries to start the
// stream again. True means the stream is running, not that the option was accepted; false means it
// could not be started.
bool WxUCamera::putStreamOption(unsigned option, int value, bool report)
{
    if (g_lib->Calvexcam_put_Option(handle_, option, value) >= 0)
        return true;
    // An option refused on its own leaves the stream running, and the start is refused.
    const HRESULT rc = g_lib->Calvexcam_StartPullModeWithCallback(handle_, &wexoCamCallback, this);
    // The start is refused this way when the stream is still running, so there is nothing to
    // repair and the counters go on.
    if (rc == E_UNEXPECTED)
        return true;
    if (rc >= 0) {
        // The stream has just begun anew, so frames counted before the restart must not be mixed
        // with the new ones.
        libFrameCount_ = 0;
        framesSinceStart_ = 0;
        return true;
    }
    if (report)
        emit sendEvent(eEvent(0), eErrPull);
    return false;
}

void WxUCamera::onBitdepthClicked(int mode, bool)
{
    if (!handle_ || mode == -1)
        return;
    if (!putStreamOption(OPT_BITDEPTH, mode))
        return;
    cur_[24].value = mode;
    // The maximum depth is asked for after the switch, so it belongs to the new mode. The last
    // argument says that the middle one is a depth mode; onSetPixelFormat passes true with a
    // format code.
    emit getBitdepth(g_lib->Calvexcam_get_MaxBitDepth(handle_), mode, false);
}

// Asks for the number of formats, then for each code and its name. Names go out in the same order
// as pixelFormats_ is filled, so a position in the combo box is also an index into that list.
void WxUCamera::onShowPixelFormatName()
{
    if (!handle_)
        return;
    int n = 0;
    g_lib->Calvexcam_get_PixelFormatSupport(handle_, char(-1), &n);
    pixelFormats_.clear();
    for (int i = 0; i < n; ++i) {
        int code = 0;
        g_lib->Calvexcam_get_PixelFormatSupport(handle_, char(i), &code);
        pixelFormats_.push_back(code);
        emit setPixelFormatName(g_lib->Calvexcam_get_PixelFormatName(code));
    }
    int cur = 0;
    g_lib->Calvexcam_get_Option(handle_, OPT_PIXEL_FORMAT, &cur);
    // Sent after the names, so the list is complete when the current format is to be selected. The
    // value is the format code, not a position.
    emit setPrePixelFormat(cur);
}

void WxUCamera::onSetPixelFormat(int index)
{
    // A cleared combo box reports -1; an index the list does not hold selects nothing.
    if (!handle_ || index < 0 || size_t(index) >= pixelFormats_.size())
        return;
    // The panel speaks in list positions and the library in codes; this list, filled by
    // onShowPixelFormatName, translates between them.
    const int code = pixelFormats_[size_t(index)];
    if (!putStreamOption(OPT_PIXEL_FORMAT, code))
        return;
    emit getBitdepth(g_lib->Calvexcam_get_MaxBitDepth(handle_), code, true);
}

void WxUCamera::onGainClicked(int mode, bool)
{
    if (!handle_ || mode == -1)
        return;
    g_lib->Calvexcam_put_Option(handle_, OPT_CG, mode);
    cur_[45].value = mode;
}

void WxUCamera::onVFlipClicked(bool b)
{
    if (!handle_)
        return;
    g_lib->Calvexcam_put_VFlip(handle_, b);
    // Must be set before reCalAuxRect, which mirrors by the recorded flip. The other way round,
    // the regions would be drawn for the old orientation.
    cur_[27].value = b;
    reCalAuxRect();
}

void WxUCamera::onHFlipClicked(bool b)
{
    if (!handle_)
        return;
    g_lib->Calvexcam_put_HFlip(handle_, b);
    cur_[26].value = b;
    // As with the vertical flip, the record has to change before the regions are worked out again.
    reCalAuxRect();
}

// The upper half of the option belongs to the camera; only the strength is ours.
void WxUCamera::putSharpening(int v)
{
    int s = 0;
    g_lib->Calvexcam_get_Option(handle_, OPT_SHARPENING, &s);
    // The strength has to fit in 16 bits. A larger or negative value would spill into the half
    // that is being preserved.
    g_lib->Calvexcam_put_Option(handle_, OPT_SHARPENING,
                                int((unsigned(s) & 0xFFFF0000u) | unsigned(v)));
}

void WxUCamera::onSharpnessValueChanged(int v)
{
    if (!handle_ || !cur_[16].supported)
        return;
    putSharpening(v);
    emit sendEvent(eEvent(31), v);
    cur_[16].value = v;
}

void WxUCamera::onDenoiseValueChanged(int v)
{
    if (!handle_ || !cur_[17].supported)
        return;
    g_lib->Calvexcam_put_Option(handle_, OPT_DENOISE, v);
    emit sendEvent(eEvent(32), v);
    cur_[17].value = v;
}

// Only supported options are sent to the camera, but the sharpness and denoise events go out
// regardless, so the controls return to their defaults in either case.
void WxUCamera::onMiscDftClicked()
{
    if (!handle_)
        return;
    if (cur_[16].supported)
        putSharpening(int(dft_[16].value));
    if (cur_[17].supported)
        g_lib->Calvexcam_put_Option(handle_, OPT_DENOISE, int(dft_[17].value));
    emit sendEvent(eEvent(31), int(dft_[16].value));
    emit sendEvent(eEvent(32), int(dft_[17].value));
    if (cur_[37].supported)
        emit sendEvent(eEvent(34), 2);
    emit sendEvent(eEvent(35), 0);
    emit sendEvent(eEvent(33), 0);
}

// This slot and the four after it pass the panel's value straight to the library and leave cur_ as
// it was.
void WxUCamera::onEnableLowNoise(int v)
{
    g_lib->Calvexcam_put_Option(handle_, OPT_LOW_NOISE, v);
}

void WxUCamera::onSetAntiShutter(int v)
{
    g_lib->Calvexcam_put_Option(handle_, OPT_ANTI_SHUTTER, v);
}

void WxUCamera::onDebayerCbbIndexChanged(int v)
{
    g_lib->Calvexcam_put_Option(handle_, OPT_DEMOSAIC, v);
}

void WxUCamera::onToneMappingCbbIndexChanged(int v)
{
    g_lib->Calvexcam_put_Option(handle_, OPT_CURVE, v);
}

void WxUCamera::onShutterCbbIndexChanged(int v)
{
    g_lib->Calvexcam_put_Option(handle_, OPT_GLOBAL_RESET, v);
}

void WxUCamera::onTecStatusChanged(bool on, int celsius)
{
    if (!handle_ || !cur_[30].supported)
        return;
    g_lib->Calvexcam_put_Option(handle_, OPT_TEC, on ? 1 : 0);
    cur_[30].value = on ? 1 : 0;
    // The target is sent only when cooling is switched on. It goes out in tenths of a degree, so
    // -10 becomes -100; record 31 uses the same unit.
    if (on) {
        g_lib->Calvexcam_put_Temperature(handle_, short(celsius * 10));
        cur_[31].value = celsius * 10;
    }
}

void WxUCamera::onTecTempChanged(int celsius)
{
    if (!handle_ || !cur_[30].supported)
        return;
    // Accepted while cooling is off as well: the target is set and recorded without touching the
    // switch.
    g_lib->Calvexcam_put_Temperature(handle_, short(celsius * 10));
    cur_[31].value = celsius * 10;
}

void WxUCamera::onFanSpeedLevelChanged(int v)
{
    if (!handle_ || !cur_[32].supported)
        return;
    g_lib->Calvexcam_put_Option(handle_, OPT_FAN, v);
    cur_[32].value = v;
}

void WxUCamera::onHeatLevelChanged(int v)
{
    if (!handle_ || !cur_[33].supported)
        return;
    g_lib->Calvexcam_put_Option(handle_, OPT_HEAT, v);
    cur_[33].value = v;
}

void WxUCamera::onCaptureFfc(int frames)
{
    // The top byte of ones marks the value as a frame count, apart from the plain 0 or 1 that
    // onFfcEnabled sends: 10 frames become 0xFF00000A. The count must fit in the lower 24 bits and
    // is set before the capture starts.
    g_lib->Calvexcam_put_Option(handle_, OPT_FFC, int(unsigned(frames) | 0xFF000000u));
    g_lib->Calvexcam_FfcOnce(handle_);
}

void WxUCamera::onFfcEnabled(bool on)
{
    g_lib->Calvexcam_put_Option(handle_, OPT_FFC, on);
}

void WxUCamera::onCaptureFpnc(int frames)
{
    // Packed like the FFC count, with the frames in the low 24 bits, and set before the capture
    // for the same reason.
    g_lib->Calvexcam_put_Option(handle_, OPT_FPNC, int(unsigned(frames) | 0xFF000000u));
    g_lib->Calvexcam_FpncOnce(handle_);
}

void WxUCamera::onFpncEnabled(bool on)
{
    g_lib->Calvexcam_put_Option(handle_, OPT_FPNC, on);
}

// Trigger mode.

bool WxUCamera::isTriggerExternal() const
{
    if (hasIoLines()) {
        int t = 0;
        g_lib->Calvexcam_get_Option(handle_, OPT_TRIGGER, &t);
        return t == 2;
    }
    return cur_[42].value != 0;
}

void WxUCamera::stopTriggerTimer()
{
    if (triggerTimer_)
        killTimer(triggerTimer_);
    // Zero stands for no timer, which timerEvent relies on; Qt does not hand out 0 as a valid
    // timer id.
    triggerTimer_ = 0;
}

void WxUCamera::startTriggerTimer()
{
    stopTriggerTimer();
    // The exposure is in microseconds and the interval in milliseconds, with half a second to
    // spare: 200000 gives 700 ms. The old timer is stopped first, so no more than one runs.
    triggerTimer_ = startTimer(int(cur_[41].value / 1000 + 500), Qt::CoarseTimer);
}

// Switches between live video and trigger mode. Both ways the frame-rate limit is set before the
// trigger option, and if the stream cannot run again the rest is skipped.
void WxUCamera::onCaptureModeChanged(bool videoMode)
{
    if (!handle_ || !cur_[41].supported)
        return;
    WXLibLoader &lib = *g_lib;
    if (videoMode) {
        triggerMode_ = 0;
        stopTriggerTimer();
        lib.Calvexcam_put_Option(handle_, OPT_FRAMERATE, currentRateLimit());
        if (!putStreamOption(OPT_TRIGGER, 0))
            return;
        // Triggering may have left its own exposure in the camera, so the live one from record 5
        // returns, along with the user's automatic exposure choice.
        lib.Calvexcam_put_ExpoTime(handle_, unsigned(cur_[5].value));
        lib.Calvexcam_put_AutoExpoEnable(handle_, int(cur_[2].value));
        return;
    }
    triggerMode_ = 1;
    lib.Calvexcam_put_Option(handle_, OPT_FRAMERATE, 0);
    // Turned off in the camera only. Record 2 keeps the user's choice, which the return to video
    // mode needs.
    lib.Calvexcam_put_AutoExpoEnable(handle_, 0);
    const bool io = hasIoLines();
    // With IO lines the model flag decides: this is the upper of the two trigger bits read in
    // loadParamsCfg, set when that number is 2 or 3. Without them the chosen source decides.
    const bool external = io ? (modelFlag() & 0x100000ull) != 0 : cur_[42].value != 0;
    const IOParam ioParam = g_mw ? g_mw->ioParam : IOParam();
    if (external) {
        if (!putStreamOption(OPT_TRIGGER, 2))
            return;
        setIOControl(ioParam);
        if (io) {
            triggerAction_ = 2;
            // Types 14 and 18 carry the trigger source and the number of frames, as in
            // onTriggerSourceChanged and onTriggerNumberChanged.
            lib.Calvexcam_IoControl(handle_, 0, 14, int(cur_[42].value), nullptr);
            lib.Calvexcam_IoControl(handle_, 0, 18, int(cur_[43].value), nullptr);
            lib.Calvexcam_put_ExpoTime(handle_, unsigned(cur_[41].value));
        }
    } else {
        if (!putStreamOption(OPT_TRIGGER, 1))
            return;
        setIOControl(ioParam);
    }
}

// Runs one trigger action: 0 stops, 1 takes a single frame, 2 a sequence, 3 runs on. It does
// nothing outside trigger mode or while the trigger exposure is 0.
void WxUCamera::onEventTrigger(eTriggerType action)
{
    if (!handle_ || !cur_[41].supported || cur_[41].value == 0 || !triggerMode_)
        return;
    WXLibLoader &lib = *g_lib;
    triggerAction_ = int(action);
    // Stopping the timer before the switch ends a running repeat for any new action, including 0.
    stopTriggerTimer();
    const unsigned exposure = unsigned(cur_[41].value);
    switch (int(action)) {
    case 0:
        lib.Calvexcam_Trigger(handle_, 0);
        break;
    case 1:
        lib.Calvexcam_put_ExpoTime(handle_, exposure);
        lib.Calvexcam_Trigger(handle_, 1);
        break;
    case 2:
        lib.Calvexcam_put_ExpoTime(handle_, exposure);
        seqCount_ = 0;
        // A camera that takes a count gets the whole sequence in one call. Otherwise the timer
        // repeats single triggers, and the first is sent at once so the user does not wait for a
        // tick.
        if (cur_[43].supported) {
            lib.Calvexcam_Trigger(handle_, ushort(cur_[43].value));
        } else {
            startTriggerTimer();
            lib.Calvexcam_Trigger(handle_, 1);
        }
        break;
    case 3:
        lib.Calvexcam_put_ExpoTime(handle_, exposure);
        if (cur_[43].supported) {
            // 0xFFFF asks for frames without end. Record 43 stops at 65534, so a normal count
            // cannot be mistaken for it.
            lib.Calvexcam_Trigger(handle_, 0xFFFF);
        } else {
            startTriggerTimer();
            lib.Calvexcam_Trigger(handle_, 1);
        }
        break;
    default:
        break;
    }
}

// Repeats the software trigger on each tick. Ticks of other timers go to the base class, and the
// timer stops itself once the camera is closed.
void WxUCamera::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != triggerTimer_ || triggerTimer_ == 0) {
        WxCamera::timerEvent(event);
        return;
    }
    if (!handle_) {
        stopTriggerTimer();
        return;
    }
    if (triggerAction_ != 2 && triggerAction_ != 3)
        return;
    // A refused trigger ends the repeat and is reported once through event 36, instead of failing
    // again on every tick.
    if (g_lib->Calvexcam_Trigger(handle_, 1) != 0) {
        stopTriggerTimer();
        emit sendEvent(eEvent(36), 0);
    }
}

void WxUCamera::onTriggerTimeChanged(qulonglong us)
{
    if (!handle_ || !cur_[41].supported || !triggerMode_)
        return;
    // An out-of-range time is refused with a warning only for an external trigger. A software
    // trigger records it as it is.
    if (!inRange(cur_[41], qint64(us)) && isTriggerExternal()) {
        emit sendEvent(eEventWarning, 0);
        return;
    }
    cur_[41].value = qint64(us);
    // For a software trigger the time is just recorded here, as onEventTrigger sets the exposure
    // before it fires. Otherwise the camera waits for an outside signal and needs the time now.
    if (!isTriggerSoftware())
        g_lib->Calvexcam_put_ExpoTime(handle_, unsigned(us));
}

void WxUCamera::onTriggerSourceChanged(int source)
{
    if (!handle_ || !cur_[42].supported || !triggerMode_)
        return;
    stopTriggerTimer();
    cur_[42].value = source;
    if (hasIoLines()) {
        int t = 0;
        g_lib->Calvexcam_get_Option(handle_, OPT_TRIGGER, &t);
        // The source line is sent only while the camera is in external mode. In software mode it
        // stays in record 42 until onCaptureModeChanged sends it.
        if (t == 2) {
            triggerAction_ = 2;
            g_lib->Calvexcam_IoControl(handle_, 0, 14, source, nullptr);
        }
    } else {
        g_lib->Calvexcam_put_Option(handle_, OPT_TRIGGER, source != 0 ? 2 : 1);
    }
}

void WxUCamera::onTriggerNumberChanged(int n)
{
    if (!handle_ || !triggerMode_)
        return;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. With the range 1 to 65534, 0 becomes 1 and 70000 becomes 65534.
    const qint64 v = std::clamp<qint64>(n, cur_[43].min, std::max(cur_[43].min, cur_[43].max));
    cur_[43].value = v;
    if (!isTriggerSoftware())
        g_lib->Calvexcam_IoControl(handle_, 0, 18, int(v), nullptr);
}

// IO lines.

void WxUCamera::setIOControl(const IOParam &io)
{
    if (!handle_ || !hasIoLines())
        return;
    const unsigned line = unsigned(io.lineSelect);
    const struct {
        bool onLine;
        unsigned type;
        int value;
    } calls[] = {
        {true, 4, io.gpioMode != 0},
        {true, 8, io.outputInverter},
        {true, 10, io.inputActivation},
        {false, 38, io.strobeDuration},
        {true, 12, line == 2 ? io.debounceGpio0 : io.debounceIso},
        {true, 20, io.counterSource},
        {false, 22, io.counterValue},
        {true, 32, io.outputMode},
        {false, 40, io.userValue},
        {false, 34, io.strobeDelayMode},
        {false, 36, io.strobeDelayTime},
        {false, 16, io.triggerDelay},
        {true, 30, io.pulseSource},
    };
    // Results are not checked, so a setting the camera refuses does not keep the later ones from
    // being sent.
    for (const auto &c : calls)
        g_lib->Calvexcam_IoControl(handle_, c.onLine ? line : 0, c.type, c.value, nullptr);
}

void WxUCamera::resetCounter()
{
    if (handle_)
        g_lib->Calvexcam_IoControl(handle_, 0, 24, 0, nullptr);
}

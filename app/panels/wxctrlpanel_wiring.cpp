/*
 * Joins the open camera, the container, the main window and the single panels through one table of
 * string-based Qt connections, and applies the camera's events to the panels. connectSignals()
 * first calls disConnectSignals() and then walks kWiring; both turn a row's Party values into
 * objects through party() and a local panels array. Panel input flows through the rows to slots of
 * the camera or the container, and camera reports come back the same way, with sendEvent ending in
 * handleEvent(). Disconnecting works on the current camera_ and panel pointers, so it has to run
 * before any of them changes.
 */
#include "app/panels/wxctrlpanel.h"

#include <cstdio>

#include <QComboBox>

#include "app/app_globals.h"
#include "app/camera/wxcamera.h"
#include "app/mainwindow.h"
#include "app/panels/wxbbpanel.h"
#include "app/panels/wxbitdepthpanel.h"
#include "app/panels/wxblacklevelpanel.h"
#include "app/panels/wxcapturepanel.h"
#include "app/panels/wxchromapanel.h"
#include "app/panels/wxcolorpanel.h"
#include "app/panels/wxdfcpanel.h"
#include "app/panels/wxexppanel.h"
#include "app/panels/wxffcpanel.h"
#include "app/panels/wxflippanel.h"
#include "app/panels/wxfpncpanel.h"
#include "app/panels/wxframepanel.h"
#include "app/panels/wxgainpanel.h"
#include "app/panels/wxheatpanel.h"
#include "app/panels/wxhistpanel.h"
#include "app/panels/wxmiscpanel.h"
#include "app/panels/wxpowerpanel.h"
#include "app/panels/wxsamplepanel.h"
#include "app/panels/wxtecpanel.h"
#include "app/panels/wxtimerdialog.h"
#include "app/panels/wxwbpanel.h"

namespace
{

// The parties of a connection: the open camera, the container, the main window, or a panel
// (the current one of its kind where the container holds several).
enum Party {
    // This and the next two values are resolved by party() itself, so their places in the panels
    // arrays hold nullptr.
    kCamera,
    // Stands for the WxCtrlPanel whose method is running. It is mainly a receiver, but it also
    // sends row 117, and row 37 makes it re-emit a panel's signal as its own.
    kContainer,
    // Used by row 12 alone. g_mw is read each time the table is walked, so a disconnect finds the
    // row only while g_mw is the same object as at connect time.
    kMainWindow,
    // From here on the value doubles as an index into the panels arrays: kCapture is 3 and picks
    // curCapturePanel_, kGain is 22 and picks gainPanel_. A new panel kind needs its pointer at
    // the matching position in both connectSignals() and disConnectSignals(), otherwise rows
    // attach to the wrong panel.
    kCapture,
    // Shares its receiving slots with the capture panel where both offer the same control: rows 25
    // and 45 reach the camera's onAutoExpStateChanged, rows 29 and 51 the container's
    // onSliderExpTimeChanged. A changed slot signature therefore has to be followed in both
    // groups.
    kExposure,
    kBb,
    kBl,
    kWb,
    kColor,
    kPower,
    kFrame,
    kChroma,
    kSample,
    kBitdepth,
    // Both flip signals have two receivers; rows 89 and 90 come before 91 and 92, so the camera
    // handles a flip before the container does.
    kFlip,
    kHist,
    kMisc,
    kTec,
    kHeat,
    // These rows end at the container, while the matching rows of kFfc and kFpnc go straight to
    // the camera.
    kDfc,
    kFfc,
    kFpnc,
    kGain,
};

// One row holds the four arguments of QObject::connect. The same row also drives the disconnect,
// so a connection added to the table is undone without further code.
struct Wire {
    Party sender;
    // The leading 2 is the code SIGNAL() puts before a signature, as 1 is the code of SLOT(). The
    // compiler does not check the text after it: a renamed signal or a changed parameter type
    // shows up only at run time, so the strings must follow the class declarations.
    const char *signal; // as SIGNAL() writes it
    Party receiver;
    // The leading digit tells Qt what to look up in the receiver. Row 37 starts with 2, so the
    // container's openTriggerOptionDlg() signal is emitted whenever the capture panel sends
    // btnOptionClicked().
    const char *member; // as SLOT() writes it, or SIGNAL() for a signal-to-signal row
};

// Connected in this order: where one signal has two receivers, Qt calls them in this order
// (the camera sees an auto-exposure change before the container; the container sees a capture
// mode change before the camera).
const Wire kWiring[] = {
    {kCamera, "2preciseFramerate(int, int, int)", kContainer,
     "1UpdateFrameRange(int, int, int)"}, // 1
    {kCamera, "2getBitdepth(int, int, bool)", kContainer,
     "1UpdateBlackBalanceRange(int, int, bool)"}, // 2
    {kCamera, "2setPixelFormatName(const char*)", kContainer,
     "1UpdatePixelFormatList(const char*)"},                                       // 3
    {kCamera, "2setPrePixelFormat(int)", kContainer, "1OnsetPrePixelFormat(int)"}, // 4
    {kCamera, "2getBitdepth(int, int, bool)", kContainer,
     "1UpdateBlackLevelRange(int, int, bool)"},                                                // 5
    {kCamera, "2imageCaptured(QImage)", kContainer, "1onImageCaptured(QImage)"},               // 6
    {kCamera, "2imageAutoCaptured(QImage)", kContainer, "1onImageAutoCaptured(QImage)"},       // 7
    {kCamera, "2sendEvent(eEvent, int)", kContainer, "1handleEvent(eEvent, int)"},             // 8
    {kCamera, "2startedRecVideo(int)", kContainer, "1onStartedRecVideo(int)"},                 // 9
    {kCamera, "2stopedRecVideo(int, QString)", kContainer, "1onStopedRecVideo(int, QString)"}, // 10
    {kCamera, "2auxRectChanged()", kContainer, "1onAuxRectChanged()"},                         // 11
    {kCamera, "2multiTriggerd(QImage)", kMainWindow, "1onMultiTrigger(QImage)"},               // 12
    {kCamera, "2dfcCaptureCallback(int, int)", kContainer, "1onDfcCaptureCallback(int, int)"}, // 13
    {kCamera, "2ffcCapture(int, int)", kContainer, "1onFfcCapture(int, int)"},                 // 14
    {kCamera, "2fpncCapture(int, int)", kContainer, "1onFpncCapture(int, int)"},               // 15
    {kCamera, "2setBbVal(unsigned short*)", kContainer,
     "1onSetBlackBalanceValue(unsigned short*)"}, // 16
    {kCamera, "2histLevelChanged(ushort*, ushort*)", kContainer,
     "1onLevelChanged(ushort*, ushort*)"},                                                    // 17
    {kCapture, "2captureModeChanged(bool)", kContainer, "1onCaptureModeChanged(bool)"},       // 18
    {kCapture, "2curPrevResIndexChanged(int)", kCamera, "1onCurPreviewResIndexChanged(int)"}, // 19
    {kCapture, "2curSnapResIndexChanged(int)", kCamera, "1onCurSnapResIndexChanged(int)"},    // 20
    {kCapture, "2clickedBtnRecord(bool)", kCamera, "1onRecordVideoClicked(bool)"},            // 21
    {kCapture, "2clickedBtnCapture(bool)", kCamera, "1onCaptureImageClicked(bool)"},          // 22
    {kCapture, "2sliderPressed()", kCamera, "1onSliderPressed()"},                            // 23
    {kCapture, "2sliderReleased()", kCamera, "1onSliderReleased()"},                          // 24
    {kCapture, "2aexpStateChanged(int)", kCamera, "1onAutoExpStateChanged(int)"},             // 25
    {kCapture, "2expPanelHideStatusChanged(int)", kCamera, "1onPanelHideStatusChanged(int)"}, // 26
    {kCapture, "2aexpStateChanged(int)", kContainer, "1onAutoExpStateChanged(int)"},          // 27
    {kCapture, "2expTgtValueChanged(int)", kCamera, "1onExpTgtValueChanged(int)"},            // 28
    {kCapture, "2expTimeValueChanged(int)", kContainer, "1onSliderExpTimeChanged(int)"},      // 29
    {kCapture, "2expTimeSliderReleased()", kContainer, "1onSliderExpTimeReleased()"},         // 30
    {kCapture, "2expGainValueChanged(int)", kCamera, "1onExpGainValueChanged(int)"},          // 31
    {kCapture, "2captureModeChanged(bool)", kCamera, "1onCaptureModeChanged(bool)"},          // 32
    {kCapture, "2triggerTimeChange(qulonglong)", kCamera,
     "1onTriggerTimeChanged(qulonglong)"},                                                     // 33
    {kCapture, "2triggerSourceChange(int)", kCamera, "1onTriggerSourceChanged(int)"},          // 34
    {kCapture, "2triggerNumberChange(int)", kCamera, "1onTriggerNumberChanged(int)"},          // 35
    {kCapture, "2trigger(eTriggerType)", kContainer, "1onTrigger(eTriggerType)"},              // 36
    {kCapture, "2btnOptionClicked()", kContainer, "2openTriggerOptionDlg()"},                  // 37
    {kCapture, "2valueExpTimeEdit()", kContainer, "1onValueExpTimeEdit()"},                    // 38
    {kCapture, "2focusValueChanged(int)", kCamera, "1onFocusValueChanged(int)"},               // 39
    {kCapture, "2lightValueChanged(int)", kCamera, "1onLightValueChanged(int)"},               // 40
    {kCapture, "2startCapture(bool)", kContainer, "1onStartCapture(bool)"},                    // 41
    {kCapture, "2showWatermark(QString)", kContainer, "1onShowWatermark(QString)"},            // 42
    {kExposure, "2sliderPressed()", kCamera, "1onSliderPressed()"},                            // 43
    {kExposure, "2sliderReleased()", kCamera, "1onSliderReleased()"},                          // 44
    {kExposure, "2stateAEChanged(int)", kCamera, "1onAutoExpStateChanged(int)"},               // 45
    {kExposure, "2stateAEChanged(int)", kContainer, "1onAutoExpStateChanged(int)"},            // 46
    {kExposure, "2stateLLCChanged(int)", kCamera, "1onLowLightCompStateChanged(int)"},         // 47
    {kExposure, "2clickedExpDft(bool)", kCamera, "1onExpDftClicked(bool)"},                    // 48
    {kExposure, "2clickedExpDft(bool)", kContainer, "1onExpDftClicked(bool)"},                 // 49
    {kExposure, "2valueAETgtChanged(int)", kCamera, "1onExpTgtValueChanged(int)"},             // 50
    {kExposure, "2valueExpTimeChanged(int)", kContainer, "1onSliderExpTimeChanged(int)"},      // 51
    {kExposure, "2expTimeSliderReleased()", kContainer, "1onSliderExpTimeReleased()"},         // 52
    {kExposure, "2valueExpGainChanged(int)", kCamera, "1onExpGainValueChanged(int)"},          // 53
    {kExposure, "2expPanelHideStatusChanged(int)", kCamera, "1onPanelHideStatusChanged(int)"}, // 54
    {kExposure, "2valueExpTimeEdit()", kContainer, "1onValueExpTimeEdit()"},                   // 55
    {kBb, "2clickedBB(bool)", kCamera, "1onBBClicked(bool)"},                                  // 56
    {kBb, "2clickedBBDft(bool)", kContainer, "1onDefBlackBalance(bool)"},                      // 57
    {kBb, "2valueBBRedChanged(int)", kCamera, "1onBBRedValueChanged(int)"},                    // 58
    {kBb, "2valueBBGreenChanged(int)", kCamera, "1onBBGreenValueChanged(int)"},                // 59
    {kBb, "2valueBBBlueChanged(int)", kCamera, "1onBBBlueValueChanged(int)"},                  // 60
    {kBb, "2valueBBGrayChanged(int)", kCamera, "1onBBGrayValueChanged(int)"},                  // 61
    {kBb, "2bbPanelHideStatusChanged(int)", kCamera, "1onPanelHideStatusChanged(int)"},        // 62
    {kBl, "2sliderValChanged(int)", kCamera, "1onBlackBlanceValueChanged(int)"},               // 63
    {kBl, "2sliderValChanged(int)", kContainer, "1onBlackBlanceValueChanged(int)"},            // 64
    {kWb, "2stateAutoWBChanged(int)", kCamera, "1onAWBStateChanged(int)"},                     // 65
    {kWb, "2clickedWB(bool)", kCamera, "1onWBClicked(bool)"},                                  // 66
    {kWb, "2clickedWBDft(bool)", kCamera, "1onWBDftClicked(bool)"},                            // 67
    {kWb, "2valueWBTempChanged(int)", kCamera, "1onWBTempValueChanged(int)"},                  // 68
    {kWb, "2valueWBTintChanged(int)", kCamera, "1onWBTintValueChanged(int)"},                  // 69
    {kWb, "2valueWBRChanged(int)", kCamera, "1onWBRValueChanged(int)"},                        // 70
    {kWb, "2valueWBGChanged(int)", kCamera, "1onWBGValueChanged(int)"},                        // 71
    {kWb, "2valueWBBChanged(int)", kCamera, "1onWBBValueChanged(int)"},                        // 72
    {kWb, "2wbPanelHideStatusChanged(int)", kCamera, "1onPanelHideStatusChanged(int)"},        // 73
    {kWb, "2wbMode(int)", kCamera, "1onWBMode(int)"},                                          // 74
    {kColor, "2clickedColorDft(bool)", kCamera, "1onColorDftClicked(bool)"},                   // 75
    {kColor, "2valueHueChanged(int)", kCamera, "1onHueValueChanged(int)"},                     // 76
    {kColor, "2valueSatChanged(int)", kCamera, "1onSatValueChanged(int)"},                     // 77
    {kColor, "2valueBriChanged(int)", kCamera, "1onBriValueChanged(int)"},                     // 78
    {kColor, "2valueConChanged(int)", kCamera, "1onContrastValueChanged(int)"},                // 79
    {kColor, "2valueGamChanged(int)", kCamera, "1onGammaValueChanged(int)"},                   // 80
    {kPower, "2clickedLightFrequency(int, bool)", kCamera,
     "1onLightFrequencyClicked(int, bool)"},                                                  // 81
    {kPower, "2expTimeStepChanged(float)", kContainer, "1onExpTimeStepChanged(float)"},       // 82
    {kFrame, "2valueFrameSpeedChanged(int)", kCamera, "1onFrameSpeedLevelChanged(int)"},      // 83
    {kFrame, "2valueBandWidthChanged(int)", kCamera, "1onBandWidthValueChanged(int)"},        // 84
    {kChroma, "2clickedColorMode(int, bool)", kCamera, "1onColorModeClicked(int, bool)"},     // 85
    {kSample, "2clickedSubSample(int, bool)", kCamera, "1onSubsampleClicked(int, bool)"},     // 86
    {kBitdepth, "2clickedBitdepth(int, bool)", kCamera, "1onBitdepthClicked(int, bool)"},     // 87
    {kBitdepth, "2showPixelFormatName()", kCamera, "1onShowPixelFormatName()"},               // 88
    {kFlip, "2clickedHFlip(bool)", kCamera, "1onHFlipClicked(bool)"},                         // 89
    {kFlip, "2clickedVFlip(bool)", kCamera, "1onVFlipClicked(bool)"},                         // 90
    {kFlip, "2clickedHFlip(bool)", kContainer, "1onHFlipClicked(bool)"},                      // 91
    {kFlip, "2clickedVFlip(bool)", kContainer, "1onVFlipClicked(bool)"},                      // 92
    {kHist, "2levelChanged(ushort*, ushort*)", kCamera, "1onLevelChanged(ushort*, ushort*)"}, // 93
    {kHist, "2currentIndexChanged(int)", kCamera, "1onCurHistChanneltIndexChanged(int)"},     // 94
    {kHist, "2clickedHisDft(bool)", kCamera, "1onHistDftClicked(bool)"},                      // 95
    {kHist, "2clickedHisAuto(bool)", kCamera, "1onHistAutoClicked(bool)"},                    // 96
    {kMisc, "2valueSharpnessChanged(int)", kCamera, "1onSharpnessValueChanged(int)"},         // 97
    {kMisc, "2valueDenoiseChanged(int)", kCamera, "1onDenoiseValueChanged(int)"},             // 98
    {kMisc, "2clickedMiscDefault()", kCamera, "1onMiscDftClicked()"},                         // 99
    {kMisc, "2enableLowNoise(int)", kCamera, "1onEnableLowNoise(int)"},                       // 100
    {kMisc, "2setAntiShutter(int)", kCamera, "1onSetAntiShutter(int)"},                       // 101
    {kMisc, "2ShutterCbbIndexChanged(int)", kCamera, "1onShutterCbbIndexChanged(int)"},       // 102
    {kMisc, "2ToneMappingCbbIndexChanged(int)", kCamera,
     "1onToneMappingCbbIndexChanged(int)"},                                             // 103
    {kMisc, "2DebayerCbbIndexChanged(int)", kCamera, "1onDebayerCbbIndexChanged(int)"}, // 104
    {kTec, "2tecStatusChanged(bool, int)", kCamera, "1onTecStatusChanged(bool, int)"},  // 105
    {kTec, "2tecTempChanged(int)", kCamera, "1onTecTempChanged(int)"},                  // 106
    {kTec, "2fanSpeedLevelChanged(int)", kCamera, "1onFanSpeedLevelChanged(int)"},      // 107
    {kHeat, "2heatvalchanged(int)", kCamera, "1onHeatLevelChanged(int)"},               // 108
    {kHist, "2histPanelHideStatusChanged(int)", kContainer,
     "1onHistPanelHideStatusChanged(int)"},                                                // 109
    {kDfc, "2clickedDfcCapture()", kContainer, "1onDfcCaptureClicked()"},                  // 110
    {kDfc, "2dfcStatusChanged(bool)", kContainer, "1onDfcEnabled(bool)"},                  // 111
    {kFfc, "2clickedFfcCapture(int)", kCamera, "1onCaptureFfc(int)"},                      // 112
    {kFfc, "2ffcStatusChanged(bool)", kCamera, "1onFfcEnabled(bool)"},                     // 113
    {kFpnc, "2clickedFpncCapture(int)", kCamera, "1onCaptureFpnc(int)"},                   // 114
    {kFpnc, "2fpncStatusChanged(bool)", kCamera, "1onFpncEnabled(bool)"},                  // 115
    {kGain, "2clickedGain(int, bool)", kCamera, "1onGainClicked(int, bool)"},              // 116
    {kContainer, "2eventTrigger(eTriggerType)", kCamera, "1onEventTrigger(eTriggerType)"}, // 117
};

} // namespace

// Expects the coded form used in the table and gives false for a null object, so callers can pass
// a party that does not exist. Signals inherited from base classes are found too.
bool WxCtrlPanel::hasSignal(const QObject *object, const char *signal)
{
    // signal + 1 steps over the code digit. indexOfSignal() compares normalized text, so
    // "getBitdepth(int, int, bool)" has to become "getBitdepth(int,int,bool)" first; without that
    // step rows with spaces would look missing. Index 0 is a valid signal and -1 means not found,
    // hence the test for >= 0.
    return object && object->metaObject()->indexOfSignal(
                         QMetaObject::normalizedSignature(signal + 1).constData()) >= 0;
}

// Makes one connection and returns whether it exists afterwards. Qt does not filter duplicates
// here: a second call with the same arguments makes the slot run twice per signal, which is why
// connectSignals() disconnects first.
bool WxCtrlPanel::wire(const QObject *sender, const char *signal, const QObject *receiver,
                       const char *member)
{
    // A missing party is not reported as an error, so a panel or main window that is null just
    // leaves its rows unconnected.
    if (!sender || !receiver)
        return false;
    // A mismatched signature is only a run-time warning of Qt's; say which row failed.
    const bool ok = bool(QObject::connect(sender, signal, receiver, member));
    if (!ok)
        std::fprintf(stderr, "[WxCtrlPanel::connectSignals] cannot connect %s to %s\n", signal + 1,
                     member + 1);
    return ok;
}

namespace
{
// The array behind panels must be laid out in Party order and reach up to kGain, because the value
// is used as an index without a range check. The result may be null, which both callers handle.
const QObject *party(Party p, QObject *camera, QObject *container, const QObject *const *panels)
{
    switch (p) {
    case kCamera:
        return camera;
    case kContainer:
        return container;
    case kMainWindow:
        return g_mw;
    default:
        return panels[p];
    }
}
} // namespace

// Can be called again after the camera or a current panel was replaced, provided the old pairs
// were disconnected while the pointers still named them. The disconnect below sees only the
// present pointers, so pairs of a replaced object that still lives would stay connected.
void WxCtrlPanel::connectSignals()
{
    // Clears rows left from an earlier call, so that each one exists once after the loop. It also
    // drops the pixelFormatBox link, which is not in kWiring and is not restored here.
    disConnectSignals();
    if (!camera_)
        return;
    // Built on each call because the cur... pointers can name a different panel from one call to
    // the next. The order is that of Party, with three empty places for the parties that are not
    // panels.
    const QObject *panels[] = {
        nullptr,      nullptr,        nullptr,     curCapturePanel_, curExpPanel_, bbPanel_,
        blPanel_,     curWBPanel_,    colorPanel_, powerPanel_,      framePanel_,  curChromaPanel_,
        samplePanel_, bitdepthPanel_, flipPanel_,  histPanel_,       miscPanel_,   tecPanel_,
        heatPanel_,   dfcPanel_,      ffcPanel_,   fpncPanel_,       gainPanel_};
    for (const Wire &w : kWiring) {
        // Some camera kinds do not report everything (a network camera has no bit depth
        // signal, for example); those rows are left out rather than reported.
        if (w.sender == kCamera && !hasSignal(camera_, w.signal))
            continue;
        // The result is ignored, so one failing row does not stop the later ones. Only camera rows
        // are filtered beforehand: a panel row with a misspelled signal still gets here and is
        // printed by wire().
        wire(party(w.sender, camera_, this, panels), w.signal,
             party(w.receiver, camera_, this, panels), w.member);
    }
}

// Undoes exactly the pairs in the table and leaves other connections of these objects alone. It
// must run while camera_ is still set: with a null camera_ it returns at once, and even the rows
// between panels and the container stay connected.
void WxCtrlPanel::disConnectSignals()
{
    if (!camera_)
        return;
    // Must list the same pointers in the same order as the array in connectSignals(); a difference
    // would leave rows connected.
    const QObject *panels[] = {
        nullptr,      nullptr,        nullptr,     curCapturePanel_, curExpPanel_, bbPanel_,
        blPanel_,     curWBPanel_,    colorPanel_, powerPanel_,      framePanel_,  curChromaPanel_,
        samplePanel_, bitdepthPanel_, flipPanel_,  histPanel_,       miscPanel_,   tecPanel_,
        heatPanel_,   dfcPanel_,      ffcPanel_,   fpncPanel_,       gainPanel_};
    // A disconnect of a row that is not connected is harmless; Qt would warn about rows whose
    // signal the camera kind lacks, so those are skipped.
    for (const Wire &w : kWiring) {
        const QObject *s = party(w.sender, camera_, this, panels);
        const QObject *r = party(w.receiver, camera_, this, panels);
        // A null sender is already covered by hasSignal(). The receiver needs its own test, since
        // Qt only warns and returns false when a member is named without a receiver.
        if (r && hasSignal(s, w.signal))
            QObject::disconnect(s, w.signal, r, w.member);
    }
    // This link is not part of kWiring, so it needs its own call. bitdepthPanel_ is dereferenced
    // here, so unlike the other panels it has to exist whenever camera_ is set.
    QObject::disconnect(bitdepthPanel_->pixelFormatBox, SIGNAL(currentIndexChanged(int)), camera_,
                        SLOT(onSetPixelFormat(int)));
}

// Called through row 8 of kWiring. The event number selects the case, and the case decides how
// value is read: as a flag, a number, an index or not at all. Exposure and gain events update both
// curExpPanel_ and curCapturePanel_, because both show these settings. The panels are used without
// null tests, so they must exist before the camera can send events.
void WxCtrlPanel::handleEvent(eEvent event, int value)
{
    // The same number for setters that are given an unsigned value. Values from 0 up are
    // unchanged, while -1 would turn into 4294967295 with a 32-bit int.
    const unsigned v = unsigned(value);
    switch (int(event)) {
    case 0:
        loseDevice(eErrors(value));
        break;
    case 1:
        emit warnOccured(eWarnings(value));
        break;
    case 2:
    case 3:
    case 4: {
        // The casts to the common base give the three branches one type, so a single pair of calls
        // serves all of them. Event 2 picks dfcPanel_, 3 picks ffcPanel_, and 4 is what remains
        // for fpncPanel_.
        WxCorrectionPanel *p = event == 2   ? static_cast<WxCorrectionPanel *>(dfcPanel_)
                               : event == 3 ? static_cast<WxCorrectionPanel *>(ffcPanel_)
                                            : static_cast<WxCorrectionPanel *>(fpncPanel_);
        p->setCheckBoxChecked(false);
        p->setCheckBoxEnabled(false);
        break;
    }
    case 5:
        curExpPanel_->setAutoExp(value != 0);
        curCapturePanel_->setAutoExp(value != 0);
        break;
    case 6:
        curExpPanel_->setTargetValue(value, 0, 0);
        curCapturePanel_->setExpTgtValue(value, 0, 0);
        break;
    case 7:
        curExpPanel_->setLLC(value != 0);
        break;
    case 8:
        // Repeated reports of the same time touch no widget. lastExpTime_ is shared with case 12,
        // so both cases compare against the time handled last by either.
        if (value != lastExpTime_) {
            lastExpTime_ = value;
            // Only the labels change here; the slider position is set in case 12.
            curExpPanel_->setExpTimeLabel(v);
            curCapturePanel_->setExpTimeLabel(v);
        }
        break;
    case 9:
        // Updates the text alone, whereas case 11 sets the gain control and its label together.
        curExpPanel_->setGainLabel(value);
        curCapturePanel_->setExpGainLabel(value);
        break;
    case 11:
        curExpPanel_->setGainValue(value, 0, 0);
        curExpPanel_->setGainLabel(value);
        curCapturePanel_->setExpGainValue(value, 0, 0);
        curCapturePanel_->setExpGainLabel(value);
        break;
    case 12: {
        // The comparison uses the result of formatExpTime(), not the raw value, so two raw values
        // that it maps to the same time count as one.
        const long t = formatExpTime(long(value));
        // camera_ is needed for the slider conversion below. Without it lastExpTime_ stays as it
        // was, so the same time is still shown once a camera is there.
        if (t != lastExpTime_ && camera_) {
            lastExpTime_ = t;
            // The slider works in positions, not in times: setExpTimeValue() gets the converted p,
            // while the labels get t itself.
            const int p = camera_->real2Slider(t);
            curExpPanel_->setExpTimeValue(p, 0, 0);
            curExpPanel_->setExpTimeLabel(unsigned(t));
            curCapturePanel_->setExpTimeValue(p, 0, 0);
            curCapturePanel_->setExpTimeLabel(unsigned(t));
        }
        break;
    }
    case 14:
        curWBPanel_->setAutoWB(value);
        break;
    case 15:
        // value selects one of three sets of enabled controls. With 0 the B and R controls and the
        // default button are usable and the push button is not; with 1 the B and R controls are
        // off, along with enableBtns(false); with 2 only the push button is switched on. Another
        // value leaves the panel as it is.
        if (value == 0) {
            curWBPanel_->enableWBB(true);
            curWBPanel_->enableWBR(true);
            curWBPanel_->enableBtnDft(true);
            curWBPanel_->enableBtnPush(false);
        } else if (value == 1) {
            curWBPanel_->enableWBB(false);
            curWBPanel_->enableWBR(false);
            curWBPanel_->enableBtns(false);
        } else if (value == 2) {
            curWBPanel_->enableWBB(false);
            curWBPanel_->enableWBR(false);
            curWBPanel_->enableBtnDft(false);
            curWBPanel_->enableBtnPush(true);
        }
        break;
    case 16:
        curWBPanel_->setTintValue(v, 0, 0);
        break;
    case 17:
        curWBPanel_->setTempValue(v, 0, 0);
        break;
    case 18:
        curWBPanel_->setWBRValue(v, 0, 0);
        break;
    case 19:
        curWBPanel_->setWBGValue(v, 0, 0);
        break;
    case 20:
        curWBPanel_->setWBBValue(v, 0, 0);
        break;
    case 21:
        colorPanel_->setHueValue(v, 0, 0);
        break;
    case 22:
        colorPanel_->setSatValue(v, 0, 0);
        break;
    case 23:
        colorPanel_->setGammaValue(v, 0, 0);
        break;
    case 24:
        colorPanel_->setContValue(v, 0, 0);
        break;
    case 25:
        colorPanel_->setBriValue(v, 0, 0);
        break;
    case 26:
        histPanel_->setHistMode(value);
        break;
    case 27:
        // Only the low byte is kept, so 258 would select channel 2.
        histPanel_->setHistogramChannel(static_cast<unsigned char>(value & 0xff));
        break;
    case 28:
        // value is not used; the event only says that something changed.
        curPreviewResChanged();
        break;
    case 29:
        powerPanel_->setChecked(value, true);
        break;
    case 30:
        samplePanel_->setSubSampleMode(value, true);
        break;
    case 31:
        miscPanel_->setSharpnessValue(value, 0, 0);
        break;
    case 32:
        miscPanel_->setDenoiseValue(value, 0, 0);
        break;
    case 33:
        miscPanel_->setDebayerIndex(value, false);
        break;
    case 34:
        miscPanel_->setTonemappingIndex(value, false);
        break;
    case 35:
        miscPanel_->setShutterIndex(value);
        break;
    case 36:
        curCapturePanel_->triggerDone();
        break;
    case 37: {
        // The order defines what value means for this event: 0 is the capture panel, 2 the white
        // balance panel, 4 the misc panel. Reordering it would repaint the wrong one.
        QWidget *panels[] = {curCapturePanel_, curExpPanel_, curWBPanel_, colorPanel_, miscPanel_};
        // The bound 5 is the length of the array above and has to grow with it. An index outside 0
        // to 4 is ignored.
        if (value >= 0 && value < 5)
            panels[value]->repaint();
        break;
    }
    case 38:
        // Camera events come from its frame and event handlers: the countdown opens without
        // an event loop of its own, and a new count restarts the one that is up.
        if (!countdown_) {
            countdown_ = new WxTimerDialog(g_mw);
            // The dialog deletes itself when closed, so countdown_ has to read as null after that;
            // otherwise the test above would keep a pointer to a destroyed dialog and no new one
            // would be created.
            countdown_->setAttribute(Qt::WA_DeleteOnClose);
            // open() returns at once, unlike exec(), so startTimer() below runs right after it and
            // the camera's handler is not held up.
            countdown_->open();
        }
        // Runs for a new dialog and for one already open, which is how a second event replaces the
        // running count.
        countdown_->startTimer(value);
        break;
    default:
        // Events 10 and 13 have no case and end here without effect, as do negative numbers and
        // those above 38.
        break;
    }
}

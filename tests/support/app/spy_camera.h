/*
 * Stands in for a real camera behind the panels. A slot override turns its arguments into text
 * with arg() and passes them with its own name to log(), which appends one entry to calls and then
 * runs onCall. A test first sets the public fields or uses the setters, then drives the code under
 * test, and last compares calls or callsOf() with the text it expects. Plain queries such as
 * getRects() and getResolutionRatio() answer from those fields and leave no entry. No lock guards
 * calls, so slots have to run in the thread that reads it.
 */
#pragma once
// A camera object that logs every slot call the panels can reach, with its arguments, and
// answers as a scripted camera: its kind, parameter block, resolution list, frame size, open
// result and feature answers are set by the test. It also declares the signals that only some
// camera kinds have, so that the full wiring can be made to it.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QRect>
#include <QStringList>

#include "app/camera/wxcamera.h"

namespace calvex::test
{

// The slot overrides do not call the WxCamera versions, so a value sent by a panel changes neither
// cur_ nor the frame size. A test that needs the camera to react does so from onCall.
class SpyCamera : public WxCamera
{
    Q_OBJECT
public:
    // kind is only what camType() answers; a test can also change kind_ later.
    explicit SpyCamera(int kind = 1) : kind_(kind)
    {
        // Overwrites whatever the base constructor left in cur_. The last member stays false until
        // offer() sets it, so a fresh spy offers no parameter at all.
        for (int i = 0; i < CameraParam::kCount; ++i)
            cur_[i] = stParam{0, 0, 0, false};
        // Gives the spy a frame size from the start; setFrameSize() replaces it.
        setHeaderSize(640, 480);
    }

    // Every slot call as "name(args)", in call order.
    QStringList calls;
    // Only the calls of one slot name.
    QStringList callsOf(const QString &name) const
    {
        QStringList out;
        // The bracket belongs to the match, or a longer slot name would slip in:
        // callsOf("onAuxRectChanged") must not return "onAuxRectChangedFini(...)".
        for (const QString &c : calls)
            if (c.startsWith(name + "("))
                out << c;
        return out;
    }

    int kind_;
    // Returned unchanged by openDevice(), which logs the call whatever this holds.
    int openResult = 0;
    // All three features are supported by default; a test clears a flag to see how a panel behaves
    // without that feature.
    bool wbSupp = true, wbRoiSupp = true, expRoiSupp = true;
    // The three rectangles share no number, so a caller that swaps the outputs of getRects() ends
    // up with a visibly wrong one.
    QRect bbRect{1, 1, 10, 10}, expRect{2, 2, 20, 20}, wbRect{3, 3, 30, 30};
    HistCallback histFn = nullptr;
    // Runs inside every logged slot, after the call is logged.
    std::function<void(const QString &)> onCall;

    // A reference to the live block, not a copy: a write through it is what the next reader of
    // cur_ sees, and it is not logged.
    CameraParam &params() { return cur_; }
    // record indexes cur_ unchecked and must lie in 0 to CameraParam::kCount - 1. The value is not
    // clamped either: offer(r, 50) stores 50 with min 0 and max 0, so pass the range when the
    // panel needs one.
    void offer(int record, qint64 value, qint64 min = 0, qint64 max = 0)
    {
        cur_[record] = stParam{value, min, max, true};
    }
    // This setter and the next two add nothing to calls, so the test's own preparation does not
    // mix with the calls it checks.
    void setResList(const QList<QSize> &list) { resList_ = list; }
    void setSeparateSnap(bool on) { separateSnap_ = on; }
    void setFrameSize(int w, int h) { setHeaderSize(w, h); }

    int camType() const override { return kind_; }
    QString displayName() const override { return "Spy"; }
    int openDevice() override
    {
        // Logging comes before the return, so an onCall handler can still change openResult for
        // this very call.
        log("openDevice", QString());
        return openResult;
    }
    void closeDevice() override { log("closeDevice", QString()); }
    bool isWBSupp() const override { return wbSupp; }
    bool isWBROISupp() const override { return wbRoiSupp; }
    bool isEXPROISupp() const override { return expRoiSupp; }
    void installHistCb(HistCallback fn, void *) override
    {
        // Stored before log() runs, so onCall already sees the new callback. The second argument
        // is not kept; a test that calls histFn has to supply its own.
        histFn = fn;
        log("installHistCb", fn ? "cb" : "null");
    }
    // Only lineSelect reaches the log; a difference in another member of io does not show in
    // calls.
    void setIOControl(const IOParam &io) override { log("setIOControl", arg(io.lineSelect)); }
    void resetCounter() override { log("resetCounter", QString()); }
    void setLightStatus(const bool &on) override { log("setLightStatus", arg(on)); }
    void enableQuickSave(bool on) override { log("enableQuickSave", arg(on)); }
    // Resolution ratios by index (1.0 for others).
    std::map<uint, double> ratios;
    double getResolutionRatio(uint index) override
    {
        // find() is used because operator[] would insert 0.0 for an unknown index. With ratios
        // {{1, 0.5}}, index 1 gives 0.5 and index 0 gives 1.0.
        auto it = ratios.find(index);
        return it == ratios.end() ? 1.0 : it->second;
    }
    void getRects(QRect &bb, QRect &exp, QRect &wb) override
    {
        bb = bbRect;
        exp = expRect;
        wb = wbRect;
    }

signals:
    // Nothing in this class emits these signals; a test emits them itself to drive whatever is
    // connected.
    void ffcCapture(int step, int total);
    void fpncCapture(int step, int total);
    // Only the pointer travels, so the array must stay alive until the receivers have run.
    void setBbVal(unsigned short *offsets);
    void getBitdepth(int maxBitDepth, int value, bool pixelFormat);
    void preciseFramerate(int min, int max, int value);
    void setPixelFormatName(const char *name);
    void setPrePixelFormat(int code);

public slots:
    // Spaces separate the numbers of a rectangle and a comma separates arguments: QRect(10, 20,
    // 30, 40) with enum value 2 is logged as "onAuxRectChanged(10 20 30 40,2)".
    void onAuxRectChanged(const QRect &a0, eAuxRectType a1) override
    {
        log("onAuxRectChanged", arg(a0) + "," + arg(a1));
    }
    void onAuxRectChangedFini(const QRect &a0, eAuxRectType a1) override
    {
        log("onAuxRectChangedFini", arg(a0) + "," + arg(a1));
    }
    // The levels behind the pointers are not logged, only whether each pointer is null, as in
    // "onLevelChanged(ptr,null)".
    void onLevelChanged(ushort *a0, ushort *a1) override
    {
        log("onLevelChanged", arg(a0) + "," + arg(a1));
    }
    void onCurHistChanneltIndexChanged(int a0) override
    {
        log("onCurHistChanneltIndexChanged", arg(a0));
    }
    void onHistDftClicked(bool a0) override { log("onHistDftClicked", arg(a0)); }
    void onHistAutoClicked(bool a0) override { log("onHistAutoClicked", arg(a0)); }
    void onExpTimeValueChanged(int a0) override { log("onExpTimeValueChanged", arg(a0)); }
    void onFocusValueChanged(int a0) override { log("onFocusValueChanged", arg(a0)); }
    void onLightValueChanged(int a0) override { log("onLightValueChanged", arg(a0)); }
    void saveParamsCfg() override { log("saveParamsCfg", QString()); }
    void onSliderPressed() override { log("onSliderPressed", QString()); }
    void onSliderReleased() override { log("onSliderReleased", QString()); }
    void onCurPreviewResIndexChanged(int a0) override
    {
        log("onCurPreviewResIndexChanged", arg(a0));
    }
    void onCurSnapResIndexChanged(int a0) override { log("onCurSnapResIndexChanged", arg(a0)); }
    void onRecordVideoClicked(bool a0) override { log("onRecordVideoClicked", arg(a0)); }
    void onCaptureImageClicked(bool a0) override { log("onCaptureImageClicked", arg(a0)); }
    void onAutoExpStateChanged(int a0) override { log("onAutoExpStateChanged", arg(a0)); }
    void onLowLightCompStateChanged(int a0) override { log("onLowLightCompStateChanged", arg(a0)); }
    void onExpDftClicked(bool a0) override { log("onExpDftClicked", arg(a0)); }
    void onExpTgtValueChanged(int a0) override { log("onExpTgtValueChanged", arg(a0)); }
    void onExpGainValueChanged(int a0) override { log("onExpGainValueChanged", arg(a0)); }
    void onPanelHideStatusChanged(int a0) override { log("onPanelHideStatusChanged", arg(a0)); }
    void onAWBStateChanged(int a0) override { log("onAWBStateChanged", arg(a0)); }
    void onWBClicked(bool a0) override { log("onWBClicked", arg(a0)); }
    void onWBDftClicked(bool a0) override { log("onWBDftClicked", arg(a0)); }
    void onWBTempValueChanged(int a0) override { log("onWBTempValueChanged", arg(a0)); }
    void onWBTintValueChanged(int a0) override { log("onWBTintValueChanged", arg(a0)); }
    void onWBRValueChanged(int a0) override { log("onWBRValueChanged", arg(a0)); }
    void onWBGValueChanged(int a0) override { log("onWBGValueChanged", arg(a0)); }
    void onWBBValueChanged(int a0) override { log("onWBBValueChanged", arg(a0)); }
    void onBBClicked(bool a0) override { log("onBBClicked", arg(a0)); }
    void onBBRedValueChanged(int a0) override { log("onBBRedValueChanged", arg(a0)); }
    void onBBGreenValueChanged(int a0) override { log("onBBGreenValueChanged", arg(a0)); }
    void onBBBlueValueChanged(int a0) override { log("onBBBlueValueChanged", arg(a0)); }
    void onBBGrayValueChanged(int a0) override { log("onBBGrayValueChanged", arg(a0)); }
    void onBlackBlanceValueChanged(int a0) override { log("onBlackBlanceValueChanged", arg(a0)); }
    void onWBMode(int a0) override { log("onWBMode", arg(a0)); }
    void onColorDftClicked(bool a0) override { log("onColorDftClicked", arg(a0)); }
    void onHueValueChanged(int a0) override { log("onHueValueChanged", arg(a0)); }
    void onSatValueChanged(int a0) override { log("onSatValueChanged", arg(a0)); }
    void onBriValueChanged(int a0) override { log("onBriValueChanged", arg(a0)); }
    void onContrastValueChanged(int a0) override { log("onContrastValueChanged", arg(a0)); }
    void onGammaValueChanged(int a0) override { log("onGammaValueChanged", arg(a0)); }
    // Bools are logged as 1 or 0 and no space follows the comma, so (2, true) gives
    // "onLightFrequencyClicked(2,1)".
    void onLightFrequencyClicked(int a0, bool a1) override
    {
        log("onLightFrequencyClicked", arg(a0) + "," + arg(a1));
    }
    void onFrameSpeedLevelChanged(int a0) override { log("onFrameSpeedLevelChanged", arg(a0)); }
    void onBandWidthValueChanged(int a0) override { log("onBandWidthValueChanged", arg(a0)); }
    void onPFRValueChange(int a0) override { log("onPFRValueChange", arg(a0)); }
    void onColorModeClicked(int a0, bool a1) override
    {
        log("onColorModeClicked", arg(a0) + "," + arg(a1));
    }
    void onSubsampleClicked(int a0, bool a1) override
    {
        log("onSubsampleClicked", arg(a0) + "," + arg(a1));
    }
    void onBitdepthClicked(int a0, bool a1) override
    {
        log("onBitdepthClicked", arg(a0) + "," + arg(a1));
    }
    void onShowPixelFormatName() override { log("onShowPixelFormatName", QString()); }
    void onSetPixelFormat(int a0) override { log("onSetPixelFormat", arg(a0)); }
    void onGainClicked(int a0, bool a1) override { log("onGainClicked", arg(a0) + "," + arg(a1)); }
    void onVFlipClicked(bool a0) override { log("onVFlipClicked", arg(a0)); }
    void onHFlipClicked(bool a0) override { log("onHFlipClicked", arg(a0)); }
    void onSharpnessValueChanged(int a0) override { log("onSharpnessValueChanged", arg(a0)); }
    void onDenoiseValueChanged(int a0) override { log("onDenoiseValueChanged", arg(a0)); }
    void onMiscDftClicked() override { log("onMiscDftClicked", QString()); }
    void onEnableLowNoise(int a0) override { log("onEnableLowNoise", arg(a0)); }
    void onSetAntiShutter(int a0) override { log("onSetAntiShutter", arg(a0)); }
    void onDebayerCbbIndexChanged(int a0) override { log("onDebayerCbbIndexChanged", arg(a0)); }
    void onToneMappingCbbIndexChanged(int a0) override
    {
        log("onToneMappingCbbIndexChanged", arg(a0));
    }
    void onShutterCbbIndexChanged(int a0) override { log("onShutterCbbIndexChanged", arg(a0)); }
    void onCurTabWidgetIndexChanged(int a0) override { log("onCurTabWidgetIndexChanged", arg(a0)); }
    // Logged as "obj" for an empty and a filled image alike, so calls proves the delivery but not
    // the content.
    void onImageCaptured(QImage a0) override { log("onImageCaptured", arg(a0)); }
    void onReceiveFrame(uchar *a0) override { log("onReceiveFrame", arg(a0)); }
    void onCaptureModeChanged(bool a0) override { log("onCaptureModeChanged", arg(a0)); }
    void onTecStatusChanged(bool a0, int a1) override
    {
        log("onTecStatusChanged", arg(a0) + "," + arg(a1));
    }
    void onTecTempChanged(int a0) override { log("onTecTempChanged", arg(a0)); }
    void onFanSpeedLevelChanged(int a0) override { log("onFanSpeedLevelChanged", arg(a0)); }
    void onHeatLevelChanged(int a0) override { log("onHeatLevelChanged", arg(a0)); }
    void onEventTrigger(eTriggerType a0) override { log("onEventTrigger", arg(a0)); }
    void onTriggerTimeChanged(qulonglong a0) override { log("onTriggerTimeChanged", arg(a0)); }
    void onTriggerSourceChanged(int a0) override { log("onTriggerSourceChanged", arg(a0)); }
    void onTriggerNumberChanged(int a0) override { log("onTriggerNumberChanged", arg(a0)); }
    // qint64 holds the whole uint range, so 4294967295 is logged as itself and not as -1.
    void onEventCome(uint a0, uint a1) override { log("onEventCome", arg(a0) + "," + arg(a1)); }
    void onCaptureFfc(int a0) override { log("onCaptureFfc", arg(a0)); }
    void onFfcEnabled(bool a0) override { log("onFfcEnabled", arg(a0)); }
    void onCaptureFpnc(int a0) override { log("onCaptureFpnc", arg(a0)); }
    void onFpncEnabled(bool a0) override { log("onFpncEnabled", arg(a0)); }

private:
    // The branch is chosen at compile time and the others are discarded, which is why v.x() can
    // stand here although most argument types lack it. A type that fits no branch still compiles
    // and gives "obj".
    template <typename T> static QString arg(const T &v)
    {
        // Addresses differ from run to run, so printing them would make the expected text
        // impossible to write down.
        if constexpr (std::is_pointer_v<T>)
            return v ? "ptr" : "null";
        else if constexpr (std::is_same_v<T, QRect>)
            return QString("%1 %2 %3 %4").arg(v.x()).arg(v.y()).arg(v.width()).arg(v.height());
        else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
            return QString::number(qint64(v));
        else
            return "obj";
    }
    void log(const char *name, const QString &args)
    {
        // Both places are filled in one pass. Without arguments the brackets remain, as in
        // "saveParamsCfg()", and callsOf() depends on them.
        calls << QString("%1(%2)").arg(name, args);
        // The handler gets the name alone; the arguments are in calls.last(). If it calls another
        // logged slot it is entered again, so it must check the name to avoid endless recursion.
        if (onCall)
            onCall(QString(name));
    }
};

} // namespace calvex::test

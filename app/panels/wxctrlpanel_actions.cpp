// The capture, exposure and correction actions of the control container.
// \todo The bodies come with the capture actions; until then these slots do nothing, so the
// wiring already reaches them.

#include "app/panels/wxctrlpanel.h"

long WxCtrlPanel::formatExpTime(const long &t)
{
    return t;
}

void WxCtrlPanel::updateExpTimeStep() {}
void WxCtrlPanel::getTriggerTimeString(QString &, QString &) {}
void WxCtrlPanel::setIOControlParams(const IOParam &) {}
void WxCtrlPanel::resetTriggerCounter() {}
void WxCtrlPanel::onQuickSaveImage() {}
void WxCtrlPanel::onProcess(eAdvMode) {}
void WxCtrlPanel::onExpTimeStepChanged(float) {}
void WxCtrlPanel::onSliderExpTimeChanged(int) {}
void WxCtrlPanel::onSliderExpTimeReleased() {}
void WxCtrlPanel::onValueExpTimeEdit() {}
void WxCtrlPanel::onExpDftClicked(bool) {}
void WxCtrlPanel::onExpDftClicked() {}
void WxCtrlPanel::onLevelChanged(ushort *, ushort *) {}
void WxCtrlPanel::onDfcCaptureCallback(int, int) {}
void WxCtrlPanel::onDfcCaptureClicked() {}
void WxCtrlPanel::onFfcCapture(int, int) {}
void WxCtrlPanel::onFpncCapture(int, int) {}
void WxCtrlPanel::onStartedRecVideo(int) {}
void WxCtrlPanel::onStopedRecVideo(int, QString) {}
void WxCtrlPanel::onDfcEnabled(bool) {}
void WxCtrlPanel::onImageCaptured(QImage) {}
void WxCtrlPanel::onImageAutoCaptured(QImage) {}
void WxCtrlPanel::onTrigger(eTriggerType) {}
void WxCtrlPanel::onHFlipClicked(bool) {}
void WxCtrlPanel::onVFlipClicked(bool) {}
void WxCtrlPanel::onStartCapture(bool) {}
void WxCtrlPanel::onShowWatermark(const QString &) {}
void WxCtrlPanel::onDefBlackBalance(bool) {}
void WxCtrlPanel::onSetBlackBalanceValue(unsigned short *) {}
void WxCtrlPanel::UpdateBlackBalanceRange(int, int, bool) {}
void WxCtrlPanel::onBlackBlanceValueChanged(int) {}
void WxCtrlPanel::UpdateBlackLevelRange(int, int, bool) {}
void WxCtrlPanel::UpdateFrameRange(int, int, int) {}
void WxCtrlPanel::OnPFRValueChange(int) {}
void WxCtrlPanel::UpdatePixelFormatList(const char *) {}
void WxCtrlPanel::OnsetPrePixelFormat(int) {}

#include "app/panels/wxctrlpanel.h"

WxCtrlPanel::WxCtrlPanel(QWidget *parent) : QWidget(parent) {}

void WxCtrlPanel::closeDevice() {}
void WxCtrlPanel::openCamera() {}
void WxCtrlPanel::enumCamList(bool) {}
void WxCtrlPanel::reConfigPanels() {}
void WxCtrlPanel::reSetParamRange() {}
void WxCtrlPanel::enablePanels(bool) {}
void WxCtrlPanel::savePanelsStatus() {}
void WxCtrlPanel::loadPanelsStatus() {}
void WxCtrlPanel::reLayoutPanels() {}
void WxCtrlPanel::connectSignals() {}
void WxCtrlPanel::disConnectSignals() {}
long WxCtrlPanel::formatExpTime(const long &t)
{
    return t;
}

void WxCtrlPanel::updateExpTimeStep() {}
void WxCtrlPanel::getTriggerTimeString(QString &, QString &) {}
void WxCtrlPanel::setIOControlParams(const IOParam &) {}
void WxCtrlPanel::resetTriggerCounter() {}
void WxCtrlPanel::notifyEvent(unsigned int, unsigned int) {}
void WxCtrlPanel::closeView(eViewType) {}
void WxCtrlPanel::onQuickSaveImage() {}
void WxCtrlPanel::handleEvent(eEvent, int) {}
void WxCtrlPanel::onProcess(eAdvMode) {}
void WxCtrlPanel::onAuxRectChanged() {}
void WxCtrlPanel::onAutoExpStateChanged(int) {}
void WxCtrlPanel::onCaptureModeChanged(bool) {}
void WxCtrlPanel::curPreviewResChanged() {}
void WxCtrlPanel::onShowVideoInfo() {}
void WxCtrlPanel::onExpTimeStepChanged(float) {}
void WxCtrlPanel::onSliderExpTimeChanged(int) {}
void WxCtrlPanel::onSliderExpTimeReleased() {}
void WxCtrlPanel::onValueExpTimeEdit() {}
void WxCtrlPanel::onExpDftClicked(bool) {}
void WxCtrlPanel::onExpDftClicked() {}
void WxCtrlPanel::onLevelChanged(ushort *, ushort *) {}
void WxCtrlPanel::onEventEnum() {}
void WxCtrlPanel::onEventHotPlug(QString) {}
void WxCtrlPanel::onHistPanelHideStatusChanged(int) {}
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
void WxCtrlPanel::histogramCallback(const float *, const float *, const float *, const float *,
                                    void *)
{
}

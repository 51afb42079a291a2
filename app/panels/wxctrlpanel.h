#pragma once
// The content of the camera dock: the control panels, the camera list and the open camera.
// This declares what the main window and the views connect to; the panels, the camera list,
// opening and closing, the wiring and the capture actions come with the control container.
// GUI thread only, apart from the static histogram callback.

#include <vector>

#include <QImage>
#include <QString>
#include <QWidget>

#include "app/wxtypes.h"

class WxCamera;
class WxPanel;

class WxCtrlPanel : public QWidget
{
    Q_OBJECT
    friend struct WxCtrlPanelTestAccess;

public:
    explicit WxCtrlPanel(QWidget *parent = nullptr);

    // The open camera, or null.
    WxCamera *curCamera() const { return camera_; }
    // The panels the side dock bar lists, in order.
    const std::vector<WxPanel *> &dockBarPanels() const { return dockBarPanels_; }

    void closeDevice();
    void openCamera();
    void enumCamList(bool notify);
    void reConfigPanels();
    void reSetParamRange();
    void enablePanels(bool on);
    void savePanelsStatus();
    void loadPanelsStatus();
    void reLayoutPanels();
    void connectSignals();
    void disConnectSignals();
    long formatExpTime(const long &t);
    void updateExpTimeStep();
    void getTriggerTimeString(QString &minText, QString &maxText);
    void setIOControlParams(const IOParam &io);
    void resetTriggerCounter();

    static void histogramCallback(const float *a, const float *r, const float *g, const float *b,
                                  void *ctx);

signals:
    void notifyFpsInfo(QString str);
    void notifyTempInfo(QString str);
    void notifyRecordInfo(QString str);
    void notifyAutoCapInfo(QString str);
    void notifyProfileInfo();
    void eventHotPlug(QString str = QString());
    void eventTrigger(eTriggerType type);
    void errorOccured(eErrors error);
    void warnOccured(eWarnings warn);
    void openTriggerOptionDlg();
    void autoCaptureFinished();

public slots:
    void notifyEvent(unsigned int event, unsigned int value);
    void closeView(eViewType type);
    void onQuickSaveImage();
    void handleEvent(eEvent event, int value);
    void onProcess(eAdvMode mode);
    void onAuxRectChanged();
    void onAutoExpStateChanged(int state);
    void onCaptureModeChanged(bool bVideoMode);
    void curPreviewResChanged();

private slots:
    void onShowVideoInfo();
    void onExpTimeStepChanged(float step);
    void onSliderExpTimeChanged(int sliderValue);
    void onSliderExpTimeReleased();
    void onValueExpTimeEdit();
    void onExpDftClicked(bool checked);
    void onExpDftClicked();
    void onLevelChanged(ushort *low, ushort *high);
    void onEventEnum();
    void onEventHotPlug(QString str);
    void onHistPanelHideStatusChanged(int type);
    void onDfcCaptureCallback(int step, int total);
    void onDfcCaptureClicked();
    void onFfcCapture(int step, int total);
    void onFpncCapture(int step, int total);
    void onStartedRecVideo(int flag);
    void onStopedRecVideo(int flag, QString info);
    void onDfcEnabled(bool status);
    void onImageCaptured(QImage img);
    void onImageAutoCaptured(QImage img);
    void onTrigger(eTriggerType type);
    void onHFlipClicked(bool bchecked);
    void onVFlipClicked(bool bchecked);
    void onStartCapture(bool bStart);
    void onShowWatermark(const QString &text);
    void onDefBlackBalance(bool on);
    void onSetBlackBalanceValue(unsigned short *asub);
    void UpdateBlackBalanceRange(int bitdepth, int mode, bool ipf);
    void onBlackBlanceValueChanged(int val);
    void UpdateBlackLevelRange(int bitdepth, int mode, bool on);
    void UpdateFrameRange(int min, int max, int pre);
    void OnPFRValueChange(int val);
    void UpdatePixelFormatList(const char *name);
    void OnsetPrePixelFormat(int index);

private:
    std::vector<WxPanel *> dockBarPanels_;
    WxCamera *camera_ = nullptr;
};

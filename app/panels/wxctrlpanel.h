#pragma once
// The content of the camera dock: every control panel, the camera list and the one open camera.
// It lists the cameras of the three kinds, opens the clicked one with its live tab, closes it
// on the live tab's close, on unplugging or on a device error, wires panels and camera, turns
// the camera's events into panel updates and chooses and loads the panels for the camera.
//
// Threads: everything runs on the GUI thread except histogramCallback, which the camera library
// calls on its own thread. That callback copies the four arrays into one slot guarded by
// histMutex_ and posts one queued call when none is pending; it never blocks on the GUI thread
// and never touches a widget. Whether the histogram panel is visible is mirrored in an atomic
// flag that only the GUI thread writes.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/camera/wxscmoscameralinux.h"
#include "app/panels/wxcamlistpanel.h"
#include "app/wxtypes.h"
#include "calvexnam/wexonam.h"
#include "camlib/api/calvexcam.h"

class QTimer;
class QVBoxLayout;
class WxBBPanel;
class WxBitdepthPanel;
class WxBlackLevelPanel;
class WxCamera;
class WxCapturePanel;
class WxChromaPanel;
class WxColorPanel;
class WxDfcPanel;
class WxExpPanel;
class WxFfcPanel;
class WxFlipPanel;
class WxFpncPanel;
class WxFramePanel;
class WxGainPanel;
class WxHeatPanel;
class WxHistPanel;
class WxMiscPanel;
class WxNCapturePanel;
class WxOemCapturePanel;
class WxPanel;
class WxPowerPanel;
class WxSamplePanel;
class WxTecPanel;
class WxTimerDialog;
class WxTriggerPanel;
class WxWBPanel;

class WxCtrlPanel : public QWidget
{
    Q_OBJECT
    friend struct WxCtrlPanelTestAccess;

public:
    explicit WxCtrlPanel(QWidget *parent = nullptr);
    ~WxCtrlPanel() override;

    // The open camera, or null.
    WxCamera *curCamera() const { return camera_; }
    // The capture panel in use for the open camera (the standard one when none is open).
    WxCapturePanel *curCapturePanel() const { return curCapturePanel_; }
    // The camera-library device last chosen in the list; its model is null before any.
    const WexocamDeviceV2 &lastUDevice() const { return uDevice_; }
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
    // What the camera said about the last recording that could not be finished (its file, the
    // cause, the frames written), for the main window's message; empty before any.
    const QString &recordFailure() const { return recordFailure_; }
    void setIOControlParams(const IOParam &io);
    void resetTriggerCounter();

    // The customer capture panel for the exact organisation name "Qoren", else null.
    WxOemCapturePanel *makeCaptureOem(const char *orgName);

    static void histogramCallback(const float *a, const float *b, const float *c, const float *d,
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
    // Ends the running time-lapse (the tool bar's or a capture panel's); the status bar then
    // says how many files it wrote, once the shots still queued are written.
    void stopAutoCapture();
    // The program ends: the running time-lapse ends, and a run whose end still waits for its
    // queued writes tells it now with the files written so far (what ends the program counts
    // and names the shots still queued); the window and its status bar are about to go.
    void endAutoCapAtProgramEnd();
    void handleEvent(eEvent event, int value);
    void onProcess(eAdvMode mode);
    void onAuxRectChanged();
    void onAutoExpStateChanged(int state);
    void onCaptureModeChanged(bool bVideoMode);
    void curPreviewResChanged();

private slots:
    void onCamClicked(WXCamList entry);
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
    // Delivers the newest histogram the library handed over (GUI thread).
    void deliverHistogram();
    // The open camera's frames stopped coming: the live view says so.
    void onFramesStopped();

protected:
    // Mirrors the histogram panel's visibility for the library thread.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What a time-lapse run left: files written, shots the queue of writes had no room for,
    // writes that have not told their end, and the first shot that could not be written.
    // Every shot a run takes is counted once: written, skipped (the queue was full), failed
    // (not taken, not named, not written) or queued until its write tells which.
    struct AutoCapRun {
        int written = 0;
        int skipped = 0;
        int failed = 0;
        int queued = 0;
        QString failedPath; // the first failed shot's file (empty: it had no name) and cause
        QString failure;
        bool ended = false; // no shot comes any more
        bool told = false;  // the end was told
    };
    // The end of the running time-lapse, as the capture panel and the tool bar see it.
    void finishAutoCapture();
    // The shot for name could not be written (why): it is counted, its name goes back and the
    // run ends; the first such shot is the one the end tells.
    void failAutoCapShot(const std::shared_ptr<AutoCapRun> &run, const QString &name,
                         const QString &why);
    // A queued shot of run told its end (GUI thread).
    void onAutoCapWritten(const std::shared_ptr<AutoCapRun> &run, const QString &name, bool written,
                          const QString &why);
    // Ends the running time-lapse's record: its end is told now, or once its last queued
    // write has told its own.
    void endAutoCapRun();
    // Tells the end of run once it has ended and its last write has told its own, once; when
    // the program ends, with every other run still untold.
    void tellAutoCapEnd(const std::shared_ptr<AutoCapRun> &run);
    // The program ends: every run that ended untold is told now, together, in the order the
    // runs were started, with the shots each still has queued.
    void tellAutoCapEndsAtProgramEnd();

    void initSubPanels();
    void initPanel();
    void enumUCamList();
    void enumSCamList();
    void enumNCamList();
    // The panels of the "PanelStatus" keys, in key order.
    std::vector<WxPanel *> statusPanels() const;
    void histogramCb(const float *a, const float *b, const float *c, const float *d);
    // The camera is gone or failed: closed, its live view marked as disconnected, the error
    // reported.
    void loseDevice(eErrors error);
    // The one string-based connection of the wiring; a failure is logged.
    static bool wire(const QObject *sender, const char *signal, const QObject *receiver,
                     const char *member);
    // Whether object declares signal (as SIGNAL() writes it); the camera kinds differ in what
    // they report, and only what a kind has is wired.
    static bool hasSignal(const QObject *object, const char *signal);

    std::vector<WxPanel *> dockBarPanels_;
    std::vector<WxPanel *> layoutPanels_;
    QVBoxLayout *innerLayout_ = nullptr;
    WxCamListPanel *camListPanel_ = nullptr;
    WxCapturePanel *curCapturePanel_ = nullptr;
    WxNCapturePanel *nCapturePanel_ = nullptr;
    WxTriggerPanel *triggerPanel_ = nullptr;
    WxOemCapturePanel *oemCapturePanel_ = nullptr;
    WxExpPanel *curExpPanel_ = nullptr;
    WxExpPanel *nExpPanel_ = nullptr;
    WxExpPanel *llExpPanel_ = nullptr;
    WxWBPanel *curWBPanel_ = nullptr;
    WxWBPanel *aWBPanel_ = nullptr;
    WxWBPanel *tWBPanel_ = nullptr;
    WxWBPanel *rgbWBPanel_ = nullptr;
    WxWBPanel *rgbModeWBPanel_ = nullptr;
    WxWBPanel *roiWBPanel_ = nullptr;
    WxBBPanel *bbPanel_ = nullptr;
    WxBlackLevelPanel *blPanel_ = nullptr;
    WxColorPanel *colorPanel_ = nullptr;
    WxPowerPanel *powerPanel_ = nullptr;
    WxFramePanel *framePanel_ = nullptr;
    WxChromaPanel *curChromaPanel_ = nullptr;
    WxChromaPanel *chromaPanel_ = nullptr;
    WxChromaPanel *chromaNegPanel_ = nullptr;
    WxFlipPanel *flipPanel_ = nullptr;
    WxSamplePanel *samplePanel_ = nullptr;
    WxBitdepthPanel *bitdepthPanel_ = nullptr;
    WxHistPanel *histPanel_ = nullptr;
    WxDfcPanel *dfcPanel_ = nullptr;
    WxFfcPanel *ffcPanel_ = nullptr;
    WxFpncPanel *fpncPanel_ = nullptr;
    WxMiscPanel *miscPanel_ = nullptr;
    WxTecPanel *tecPanel_ = nullptr;
    WxHeatPanel *heatPanel_ = nullptr;
    WxGainPanel *gainPanel_ = nullptr;
    WxCamera *camera_ = nullptr;
    qint64 lastExpTime_ = 0;
    QTimer *infoTimer_ = nullptr;
    WexocamDeviceV2 uDevices_[128];
    WexocamDeviceV2 uDevice_;
    WexonamDevice nDevices_[64];
    WexonamDevice nDevice_;
    QVector<WXSCMOSDev> sDevices_;
    QString sDeviceId_;
    QString sDeviceName_;
    bool bbGray_ = false;
    bool triggerCapable_ = false;
    // The running time-lapse's files (null before its first shot): the run and each of its
    // queued writes hold it, so that its end is told once its last file is written or failed.
    std::shared_ptr<AutoCapRun> autoCapRun_;
    // The runs that ended and whose ends are not told yet (they wait for their queued writes),
    // in the order they were started: each keeps its own record until its end is told, whatever
    // runs come after it.
    std::vector<std::shared_ptr<AutoCapRun>> endedRuns_;
    // The program ends: an end is told at once, with the shots still queued counted.
    bool programEnds_ = false;
    // Why the last recording ended by itself (a failed write), for the main window's message.
    QString recordFailure_;
    // The countdown shown for a delayed capture, while it is up.
    QPointer<WxTimerDialog> countdown_;
    // A flat-field capture was started and has not reported its end.
    bool ffcCapturing_ = false;
    qint64 expStep_ = 1;
    // The mode of the last UpdateBlackBalanceRange call made with its ipf flag (process-wide).
    static int prevPixelMode_;

    // Histogram hand-over from the library thread. histMutex_ guards histogram_ and
    // histPending_; it is never held while calling out.
    std::mutex histMutex_;
    float histogram_[4][256];
    bool histPending_ = false;
    // The histogram panel's visibility, written on the GUI thread only.
    std::atomic<bool> histVisible_{false};
};

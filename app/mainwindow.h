#pragma once
// The main window: the hub through which the subsystems reach each other. It owns the control
// panel, the display tabs, the measurement table and tool bar, the dialogs, the tool bars and
// the status bar, and keeps the application-wide settings. One instance, reachable as g_mw.
// Everything runs on the GUI thread except the two static library callbacks, which only emit
// signals that Qt queues to the GUI thread.

#include <vector>

#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>

#include "app/measure/measure_types.h"
#include "app/wxtypes.h"
#include "calvexnam/wexonam.h"

struct ImageFileRead;
class QComboBox;
class QDockWidget;
class QTabWidget;
class QToolButton;
class WxAdvBar;
class WxAutoCaptureDlg;
class WxCtrlPanel;
class WxDockBar;
class WxEdfView;
class WxImageView;
class WxMeasureBar;
class WxMeasureInfo;
class WxMeasureManager;
class WxSetDlg;
class WxStatusBarItem;
class WxStitchView;
class WxTabWidget;
class WxTriggerOptionDlg;
class WxVideoView;
class WxView;
class QAction;
class QDialog;

// What the warning of a folder that cannot be made says, and the cause a time-lapse shot that
// found no name for it is counted with (not translated).
inline constexpr char kMakePathFailure[] = "Failed to make path";

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    QSize sizeHint() const override { return QSize(1000, 800); }

    // Settings (read once at construction, written once at an accepted close).
    void loadSettings();
    void saveSettings();

    // Dock handling.
    void initZoomComboBox();
    void switchNavBar();
    void setInfoWidgetHidden(bool const &hidden);

    // Display tabs.
    WxVideoView *createVideoView();
    WxImageView *createImageView(bool unsavedCapture);
    // The result views of live processing; virtual so that a test window can hand out views
    // whose setup fails.
    virtual WxEdfView *createEdfView(ePOS pos);
    virtual WxStitchView *createStitchView();
    void addViewTab(WxView *view, QString name, int width, int height, double resolution,
                    bool setCurrent);
    bool isViewExist(QString const &name);
    WxView *videoView();
    WxView *processingView();
    void endProcessing();
    void resetAdvStatus(bool enable);
    void updateStatusBar();

    // Image files.
    QImage loadTifImage(QString const &path);
    QString getSaveFileName(bool video);
    // Gives back a still name of getSaveFileName that no file was written under: the next
    // quick save takes the same number.
    void releaseSaveFileName(const QString &path);
    // The user's message that path could not be saved, with the system's reason.
    void showSaveFailure(const QString &path, const QString &why);
    // The status bar's word that a still (quick save or Save) was written to path; an empty
    // path clears it.
    void confirmQuickSave(const QString &path);
    // The status bar's word that a time-lapse ended, with the files it wrote, the shots it
    // skipped because the queue of writes was full and the shots that failed; with a failure
    // (the first failed shot's file, empty when it had no name, and the reason) also a message
    // that says it and why. queued: its shots still to be written, when the program ends
    // before they are (the message then counts them too). atEnd: the program ends, and the
    // status bar goes with the window, so shots the run lost are told in the box as well.
    void confirmAutoCapEnd(int written, int skipped = 0, int failed = 0,
                           const QString &failedPath = QString(), const QString &why = QString(),
                           int queued = 0, bool atEnd = false);
    // What a run's end tells, as confirmAutoCapEnd takes it.
    struct AutoCapAccount {
        int written = 0;
        int skipped = 0;
        int failed = 0;
        QString failedPath;
        QString why;
        int queued = 0;
    };
    // The ends of several runs told at one time (when the program ends), in the order the runs
    // were started: each as confirmAutoCapEnd tells it, and the boxes of those that have one
    // together in one.
    void confirmAutoCapEnds(const std::vector<AutoCapAccount> &runs, bool atEnd);

    // Measurement queries used by every subsystem, and the table upkeep.
    Calibration getCurCalibration();
    double getResolution();
    int getUnit();
    void resetMeasureStatus();
    void addCalibration(Calibration calibration);
    void addMMInfoItem(int index);
    void removeMMInfoItem(int index);
    void updateMMInfoItem(bool all);
    void selectMMInfoItem();
    void selectMMInfoItem(int const &index);

    // Capture coordination. The time-lapse answers are virtual so that a window without its
    // capture panel or dialog can answer them (tests of the camera objects do).
    void enableAutoCap(bool on);
    // Quick Save follows the current tab; on the live tab it needs an open camera (a live tab
    // left by a lost camera keeps its last frame, but nothing can be saved from it).
    void updateQuickSave();
    void setCapOem(bool const &on);
    virtual QString getCaptureName();
    // Gives back a name of getCaptureName that no file was written under.
    virtual void releaseCaptureName(const QString &path);
    virtual int getCaptureNum();
    virtual double getCaptureTime();
    virtual int getCaptureTotalTime();
    virtual int getCaptureCompTime();

    bool handleKeyEvent(int key);

    // Closes as the user's close does, but asks nothing, for a program that ends on a signal
    // with nobody there to answer: tabs with unsaved content close unsaved, and what was not
    // saved, with what the close would have shown, is written to stderr. Whether it closed.
    bool closeUnattended();
    // The display has gone (the process is ending inside exit()): does what closeUnattended's
    // close does, the settings written as a close writes them, but leaves the window itself as
    // it is (nothing may be shown or hidden any more). Nothing when the window closed already.
    void endWithoutDisplay();
    // Whether a close was accepted (the window's program ends).
    bool isClosed() const { return closed_; }

    static void WexocamHotPlugCallback(void *ctx);
    static void WexonamEventCallback(unsigned event, unsigned value, void *ctx,
                                     WexonamEventExtra *extra);

    // Members the other subsystems read (and some write) directly.
    WxTabWidget *tabWidget = nullptr;
    QTabWidget *infoTabs = nullptr;
    WxCtrlPanel *ctrlPanel = nullptr;
    WxTriggerOptionDlg *triggerOptionDlg = nullptr;
    WxAutoCaptureDlg *autoCaptureDlg = nullptr;
    // The modeless calibration dialog (it deletes itself) and the manager whose calibration
    // segment it measures, which stays the one to switch off even after a tab switch.
    QPointer<QDialog> calibrationDlg;
    QPointer<WxMeasureManager> calibrationManager;
    QComboBox *zoomCombo = nullptr;
    QAction *openAction = nullptr;
    QAction *saveAction = nullptr;
    QAction *quickSaveAction = nullptr;
    QAction *timeLapseAction = nullptr;
    QAction *optionAction = nullptr;
    QAction *aboutAction = nullptr;
    WxStatusBarItem *recordItem = nullptr;
    WxStatusBarItem *fpsItem = nullptr;
    WxStatusBarItem *tempItem = nullptr;
    WxStatusBarItem *sizeItem = nullptr;
    WxStatusBarItem *resItem = nullptr;
    WxStatusBarItem *autoCapItem = nullptr;
    QString workDir;
    QString imgFmt;
    WxSetDlg *setDlg = nullptr;
    int untitledCount = 0;
    int edfCount = 0;
    int stitchCount = 0;
    bool mousePressed = false;
    int panelWidth = 0;
    int measureDockHeight = 0;
    QDockWidget *cameraDock = nullptr;
    QDockWidget *measureDock = nullptr;
    WxDockBar *dockBar = nullptr;
    WxView *curView = nullptr;
    SSParam saveParams;
    IOParam ioParam;
    // The language code: the setting "SettingLang" ("def" or a code of g_langarr); the string
    // table writes the resolved code back into it.
    QString language;
    QList<bool> measureStates;
    QList<tagShapeProperty> shapeProps;
    int triggerShowMode = 0;
    QList<Calibration> calibrations;
    int calibrationIndex = 1;
    QToolButton *infoButton = nullptr;
    WxMeasureInfo *measureInfo = nullptr;
    WxMeasureBar *measureBar = nullptr;
    WxAdvBar *advBar = nullptr;
    bool withLayer = true;
    bool capOem = false;

signals:
    // Emitted on the network library's thread; delivered queued to the control panel.
    void wexonamEvent(uint event, uint value);
    // A close was accepted: the program ends. Emitted before the close's own notices open.
    void ending();

public slots:
    void onOpenAbout();
    void onOpenImage();
    void onShowImage(QFileInfo fileinfo);
    void onSaveImage();
    void onAutoCap();
    void onCurZoomScaleIndexChanged(int index);
    void onCurTabChanged(int index);
    void onCurMeasureTabChanged(int index);
    void onCanUndoChanged(bool canUndo);
    void onSetting();
    void onOpenTriggerOptionDlg();
    void onMultiTrigger(QImage img);
    void onTriggerCounterReset();
    void onHideSideDocks();
    void onShowSideDocks(bool folded);
    void onUpdateList(QString text);
    void handleError(eErrors error);
    void handleWarning(eWarnings warning);
    void reLayoutActions();
    void onShapeClicked(eActType act);
    void onScaleBarClicked();
    void onMagnifyIndexChanged(int index);
    void onUnitIndexChanged(int index);
    void onCalibrationClicked();
    void onCalibrationComplete(Calibration calibration);
    void onCalibrationApply(double resolution);
    void onDeleteAllClicked();
    void onRecvCustomMsg(eMMsg msg, int value);
    void onRecvProMsg(int *data, int row, bool gray);
    void onRecvTableMsg(eMMsg msg, int value);
    void onHistImageChanged(QImage &img);
    void onInfoBtnClicked();
    void onResLabelDoubleClicked();
    void onExportClicked();
    void onNotifyProfile();
    void setWithLayer(bool const &on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // The close's work once nobody is waited for: the tabs closed (asked about unless
    // unattended), a time-lapse's end told, the camera's, the panels' and the window's settings
    // written, and what the close could not do told. False, with nothing written, when a tab
    // was kept.
    bool endSession();
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;

private:
    // Opens a tab of what reading path gave, or says why it could not be read.
    void showReadImage(const QString &path, const ImageFileRead &read);

    // Files being read for a tab: an open of one of them meanwhile adds nothing.
    QSet<QString> reading_;
    // Triggered images of the running sequence that found the queue of writes full.
    int triggerSkipped_ = 0;
    bool unattended_ = false; // the close asks nothing (closeUnattended)
    bool closed_ = false;

    void createStatusBar();
    void createControlPanel();
    void createDisplayPanel();
    void createToolBar();
};

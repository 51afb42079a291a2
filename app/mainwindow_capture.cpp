// Capture coordination of the main window: time-lapse from the tool bar, the parameters the
// camera object asks for while one runs (from the auto-capture dialog, or from a capture panel
// that runs its own timed capture), and the trigger options dialog. GUI thread only.

#include "app/mainwindow.h"

#include <QAction>
#include <QDir>
#include <QIcon>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringList>

#include "app/app_globals.h"
#include "app/camera/wxcamera.h"
#include "app/format_id_text.h"
#include "app/map_loader.h"
#include "app/panels/wxcapturepanel.h"
#include "app/panels/wxctrlpanel.h"
#include "app/panels/wxsavepanel.h"
#include "app/staged_file.h"
#include "app/views/wxview.h"
#include "app/wxautocapturedlg.h"
#include "app/wxmessagebox.h"
#include "app/wxtriggeroptiondlg.h"

namespace
{

WxCamera *openCamera(WxCtrlPanel *panel)
{
    return panel ? panel->curCamera() : nullptr;
}

bool autoCapturing(WxCtrlPanel *panel)
{
    WxCamera *cam = openCamera(panel);
    return cam && cam->isAutoCapturing();
}

WxCapturePanel *capturePanel(WxCtrlPanel *panel)
{
    return panel ? panel->curCapturePanel() : nullptr;
}

} // namespace

void MainWindow::enableAutoCap(bool on)
{
    timeLapseAction->setEnabled(on);
}

void MainWindow::updateQuickSave()
{
    const bool live = curView && curView->type() == eVideoView;
    quickSaveAction->setEnabled(curView && curView->quickSaveEnabled() &&
                                (!live || (ctrlPanel && ctrlPanel->curCamera())));
}

void MainWindow::setCapOem(bool const &on)
{
    // Refused while a time-lapse runs: its parameters must not change source midway.
    if (autoCapturing(ctrlPanel) || on == capOem)
        return;
    capOem = on;
    timeLapseAction->setEnabled(!on);
}

void MainWindow::onAutoCap()
{
    if (autoCapturing(ctrlPanel)) {
        const bool panelRun = capOem;
        if (panelRun) {
            setCapOem(false);
        } else {
            timeLapseAction->setIcon(QIcon(":/images/acstart.svg"));
            timeLapseAction->setToolTip(g_ml->value("ids_videostarttimelapse"));
            autoCaptureDlg->savePanel()->resetNameCounter();
        }
        ctrlPanel->stopAutoCapture();
        // The panel's run is over now: clear what setCapOem refused while it still ran.
        if (panelRun)
            setCapOem(false);
        return;
    }
    autoCaptureDlg->savePanel()->setParams(saveParams);
    // What the status bar said when the user asked for a new run is done with; an end told
    // while the dialog was up (an earlier run's last write finished meanwhile) is not.
    const QString seen = statusBar()->currentMessage();
    if (autoCaptureDlg->exec() != QDialog::Accepted)
        return;
    timeLapseAction->setIcon(QIcon(":/images/acstop.svg"));
    timeLapseAction->setToolTip(g_ml->value("ids_videostoptimelapse"));
    if (statusBar()->currentMessage() == seen)
        statusBar()->clearMessage();
    saveParams = autoCaptureDlg->savePanel()->getParams();
    if (WxCamera *cam = openCamera(ctrlPanel))
        cam->enableAutoCapture(true);
}

void MainWindow::confirmQuickSave(const QString &path)
{
    if (path.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(
            formatIdText(g_ml->value("ids_quicksaved"), {QDir::toNativeSeparators(path)}));
}

void MainWindow::confirmAutoCapEnd(int written, int skipped, int failed, const QString &failedPath,
                                   const QString &why, int queued, bool atEnd)
{
    confirmAutoCapEnds({{written, skipped, failed, failedPath, why, queued}}, atEnd);
}

void MainWindow::confirmAutoCapEnds(const std::vector<AutoCapAccount> &runs, bool atEnd)
{
    QStringList boxes;
    for (const AutoCapAccount &run : runs) {
        // One failed shot with its file is told by the box that names it; more than one (the
        // shots queued behind a full disk fail too), or one without a name, are counted in the
        // end itself with the first one's cause.
        const bool counted = run.failed > 1 || (run.failed == 1 && run.failedPath.isEmpty());
        QString done;
        if (counted) {
            const QString path = QDir::toNativeSeparators(run.failedPath);
            const QString cause = path.isEmpty()      ? run.why
                                  : run.why.isEmpty() ? path
                                                      : path + ": " + run.why;
            done = run.skipped > 0 ? formatIdText(g_ml->value("ids_timelapseskippedfailed"),
                                                  {run.written, run.skipped, run.failed, cause})
                                   : formatIdText(g_ml->value("ids_timelapsefailed"),
                                                  {run.written, run.failed, cause});
        } else {
            done = run.skipped > 0 ? formatIdText(g_ml->value("ids_timelapseskipped"),
                                                  {run.written, run.skipped})
                                   : formatIdText(g_ml->value("ids_timelapsedone"), {run.written});
        }
        statusBar()->showMessage(done);
        // While the window closes its status bar goes with it: shots the run lost are told in
        // the box instead.
        const bool lostOnClose = atEnd && (run.skipped > 0 || run.failed > 0);
        // A shot without a name was told when its folder could not be made.
        if (run.failedPath.isEmpty() && run.failed <= 1 && !lostOnClose)
            continue;
        // The shots still queued when the program ends are counted in the same breath, so that
        // the account adds up whatever the writes do meanwhile.
        QString told = counted || run.failed == 0
                           ? done
                           : done + "\n" + saveFailureText(run.failedPath, run.why);
        if (run.queued > 0)
            told += "\n" + formatIdText(g_ml->value("ids_writesleft"), {run.queued});
        boxes << told;
    }
    if (boxes.isEmpty())
        return;
    // Several runs untold when the program ends: one box says them all, first run first.
    QString text = boxes.front();
    if (boxes.size() > 1)
        text = formatIdText(g_ml->value("ids_timelapseruns"), {int(boxes.size())}) + "\n\n" +
               boxes.join("\n\n");
    // The failed shot was taken in a timer or frame handler: the box waits for it to return.
    // Each end has a box of its own: one that is still up (its user away from the microscope)
    // must not swallow the end of a run that came after it.
    static int notices = 0;
    WxMessageBox::notify(this, text, QString("time-lapse %1").arg(++notices));
}

QString MainWindow::getCaptureName()
{
    if (capOem)
        return getSaveFileName(false);
    const QString name = autoCaptureDlg->savePanel()->getFileName(false);
    if (name.isEmpty())
        handleWarning(eWarnMakePath);
    return name;
}

void MainWindow::releaseCaptureName(const QString &path)
{
    if (capOem)
        releaseSaveFileName(path);
    else
        autoCaptureDlg->savePanel()->releaseFileName(path);
}

int MainWindow::getCaptureNum()
{
    if (capOem) {
        WxCapturePanel *p = capturePanel(ctrlPanel);
        return p ? p->getCapNum() : 0;
    }
    return autoCaptureDlg->getCount();
}

double MainWindow::getCaptureTime()
{
    if (capOem) {
        WxCapturePanel *p = capturePanel(ctrlPanel);
        return p ? p->getCapTime() : 0.0;
    }
    return autoCaptureDlg->getInterval();
}

int MainWindow::getCaptureTotalTime()
{
    if (!capOem)
        return -1;
    WxCapturePanel *p = capturePanel(ctrlPanel);
    return p ? p->getCapTotalTime() : -1;
}

int MainWindow::getCaptureCompTime()
{
    if (!capOem)
        return -1;
    WxCapturePanel *p = capturePanel(ctrlPanel);
    return p ? p->getLightCompTime() : -1;
}

void MainWindow::onOpenTriggerOptionDlg()
{
    triggerOptionDlg->setTriggerShowMode(eTriggerShowMode(triggerShowMode));
    triggerOptionDlg->savePanel()->setParams(saveParams);
    const WexocamModelV2 *model = ctrlPanel ? ctrlPanel->lastUDevice().model : nullptr;
    triggerOptionDlg->setIOSupp(model && model->ioctrol != 0);
    triggerOptionDlg->setIOParam(ioParam);
    if (triggerOptionDlg->exec() != QDialog::Accepted)
        return;
    triggerShowMode = int(triggerOptionDlg->getTriggerShowMode());
    saveParams = triggerOptionDlg->savePanel()->getParams();
    ioParam = triggerOptionDlg->getIOParam();
    if (ctrlPanel)
        ctrlPanel->setIOControlParams(ioParam);
}

void MainWindow::onTriggerCounterReset()
{
    if (ctrlPanel)
        ctrlPanel->resetTriggerCounter();
}

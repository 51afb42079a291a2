// Errors, warnings, keys, the application event filter, the close, the about box and the
// options dialog of the main window.
#include "app/mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QSlider>
#include <QWheelEvent>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"
#include "app/map_loader.h"
#include "app/measure/wxcalibmanager.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/panels/wxctrlpanel.h"
#include "app/panels/wxoptionpanel.h"
#include "app/panels/wxsavepanel.h"
#include "app/panels/wxshapesetpanel.h"
#include "app/program_end.h"
#include "app/save_worker.h"
#include "app/settings_access.h"
#include "app/wxlangpanel.h"
#include "app/wxmessagebox.h"
#include "app/wxsetdlg.h"
#include "app/wxtabwidget.h"

namespace
{
// When this file was compiled, as the compiler writes it ("Jan 12 2025", "09:46:12").
const char kBuildDate[] = __DATE__;
const char kBuildTime[] = __TIME__;
} // namespace

void MainWindow::handleError(eErrors error)
{
    static const char *const kTexts[] = {"ids_previewfail",     "ids_previewfail",
                                         "ids_surpriseremoval", "ids_previewfail",
                                         "ids_captureerror",    "ids_recordfail1"};
    if (error < 0 || error > eErrRecordStop)
        return;
    // A recording that could not be finished is told as the camera put it: the file, the
    // cause in the system's words and the frames written.
    const QString text = error == eErrRecordStop
                             ? (ctrlPanel ? ctrlPanel->recordFailure() : QString())
                             : g_ml->value(kTexts[error]);
    if (text.isEmpty())
        return;
    // Errors come from frame, device and engine handlers: the box opens once they are done.
    WxMessageBox::notify(this, text, QString("error %1").arg(int(error)));
}

void MainWindow::handleWarning(eWarnings warning)
{
    QString text;
    if (warning == eWarnExpRange) {
        // The table text is a translator's: its "%s" places are filled, never used as a format.
        // The first place takes the shortest time and every later one the longest, whatever
        // markup lies between them.
        QString minText, maxText;
        if (ctrlPanel)
            ctrlPanel->getTriggerTimeString(minText, maxText);
        const QStringList parts = g_ml->value("ids_exptimeoutofrange").split("%s");
        text = parts.first();
        for (int i = 1; i < parts.size(); ++i)
            text += (i == 1 ? minText : maxText) + parts[i];
    } else if (warning == eWarnMakePath)
        text = kMakePathFailure;
    else
        return;
    WxMessageBox::notify(this, text, QString("warning %1").arg(int(warning)));
}

bool MainWindow::handleKeyEvent(int key)
{
    eActType act;
    switch (key) {
    case Qt::Key_Backspace:
        act = eActType(32);
        break;
    case Qt::Key_Left:
        act = eActType(28);
        break;
    case Qt::Key_Right:
        act = eActType(29);
        break;
    case Qt::Key_Up:
        act = eActType(30);
        break;
    case Qt::Key_Down:
        act = eActType(31);
        break;
    default:
        return false;
    }
    onShapeClicked(act);
    return true;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the application: this sees the events of every object.
    switch (event->type()) {
    case QEvent::Wheel:
        if (watched == tabWidget && zoomCombo && zoomCombo->count() >= 2) {
            const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
            const int index = zoomCombo->currentIndex();
            zoomCombo->setCurrentIndex(delta < 0 ? qMax(0, index - 1)
                                                 : qMin(zoomCombo->count() - 1, index + 1));
            return true;
        }
        // No slider reacts to the wheel: a scroll over the control dock must not change a
        // camera setting on its way past.
        if (qobject_cast<QSlider *>(watched))
            return true;
        break;
    case QEvent::MouseButtonPress:
        mousePressed = true;
        break;
    case QEvent::MouseButtonRelease:
        mousePressed = false;
        break;
    case QEvent::Resize:
        if (watched != tabWidget)
            break;
        // While a button is held the user drags a splitter or the window edge: the docks'
        // sizes then are the user's. Any other resize puts those sizes back.
        if (mousePressed) {
            if (cameraDock && cameraDock->isVisible())
                panelWidth = cameraDock->width();
            if (measureDock && measureDock->isVisible())
                measureDockHeight = measureDock->height();
        } else {
            if (panelWidth != 0 && cameraDock)
                resizeDocks({cameraDock}, {panelWidth}, Qt::Horizontal);
            if (measureDockHeight != 0 && measureDock)
                resizeDocks({measureDock}, {measureDockHeight}, Qt::Vertical);
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (handleKeyEvent(event->key()))
        event->accept();
    else if (measureInfo)
        measureInfo->handleKeyPressEvent(event, false);
}

void MainWindow::keyReleaseEvent(QKeyEvent *event)
{
    if (measureInfo)
        measureInfo->handleKeyReleaseEvent(event);
}

bool MainWindow::nativeEvent(const QByteArray &, void *, long *)
{
    return false;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A still being written is finished first: the close comes again once it is whole, so that
    // its file is there and its tab no longer counts as unsaved.
    if (SaveWorker::busy()) {
        event->ignore();
        SaveWorker::whenIdle(this, [this] { close(); });
        return;
    }
    if (!endSession()) {
        event->ignore();
        return;
    }
    event->accept();
    QMainWindow::closeEvent(event);
}

bool MainWindow::endSession()
{
    // What the close writes is one run: the live tab's close writes the camera's settings and
    // the panels' states, then the window writes its own. A store that cannot be written is
    // told once, after all of them.
    CfgWriteRun run;
    // Tabs with unsaved content ask first; a kept tab keeps the application running and
    // nothing is written. Unattended, nobody is asked.
    QStringList notSaved;
    if (!tabWidget->closeAll(-1, unattended_ ? &notSaved : nullptr))
        return false;
    closed_ = true;
    // A time-lapse whose end waits for its queued writes tells it now, while its box can open.
    if (ctrlPanel)
        ctrlPanel->endAutoCapAtProgramEnd();
    emit ending();
    for (const QString &title : notSaved)
        tellNotSaved(title);
    saveSettings();
    g_lib->Nam_Fini();
    // The program ends: what is written after this (a camera or panel saving as it goes) has
    // no one left to tell, and must not open a box after the one of the close.
    run.finish(true);
    // What the close could not do is read before the program ends: the event loop ends with
    // this window, and no notice would open after it. Unattended it goes to stderr.
    if (unattended_) {
        for (const QString &text : WxMessageBox::takeNotices())
            tellOnStderr(text);
    } else if (SaveWorker::pending() > 0) {
        // Writes are left, or were until now and their ends have not come in: the window of the
        // writes left shows these texts above its count. A box now would hide that window, and
        // a count of the writes left it carries would not move.
        tellAfterTheWindow(WxMessageBox::takeNotices());
    } else {
        WxMessageBox::finishNotices();
    }
    return true;
}

bool MainWindow::closeUnattended()
{
    unattended_ = true;
    const bool closedNow = close();
    unattended_ = false;
    return closedNow;
}

void MainWindow::endWithoutDisplay()
{
    if (closed_)
        return;
    unattended_ = true;
    endSession();
    unattended_ = false;
}

void MainWindow::onOpenAbout()
{
    QString text = QString("<p>") + get__APP_ORG_NAME() + " ";
    text += "<p>" + g_ml->value("ids_built") + ": " + kBuildDate + " " + kBuildTime;
    text += "<p>" + g_ml->value("ids_version") + ": Linux x64 " + get__APP_VERSION() + "." +
            get__SVNREVISION();
    const QString domain = QString::fromLatin1(get__APP_ORG_DOMAIN());
    if (domain.size() >= 2)
        text += "<p><a href = " + domain + " >" + domain + "</a>";
    WxMessageBox box(this, text, 0x80, 0x80);
    box.display();
}

void MainWindow::onSetting()
{
    setDlg->savePanel()->setParams(saveParams);
    setDlg->langPanel()->setLanguage(language);
    setDlg->optionPanel()->setStates(measureStates);
    setDlg->shapeSetPanel()->setProps(shapeProps);
    setDlg->calibManagerPanel()->setCalibrations(calibrations);
    if (setDlg->exec() != QDialog::Accepted)
        return;
    saveParams = setDlg->savePanel()->getParams();
    // The string table keeps the old language until the next start.
    language = setDlg->langPanel()->getLanguage();
    measureStates = setDlg->optionPanel()->getStates();
    shapeProps = setDlg->shapeSetPanel()->shapeProps;
    calibrations = setDlg->calibManagerPanel()->calibrations;
    measureInfo->setShapeItemStates(measureStates);
    measureBar->addCalibrations(calibrations);
}

void MainWindow::onUpdateList(QString) {}

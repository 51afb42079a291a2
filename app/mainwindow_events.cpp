// Errors, warnings, keys, the application event filter, the close and the capture
// coordination of the main window, as far as the window's construction needs them now.
#include "app/mainwindow.h"

#include <QAction>
#include <QCloseEvent>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"
#include "app/map_loader.h"
#include "app/wxmessagebox.h"
#include "app/wxtabwidget.h"

void MainWindow::handleError(eErrors error)
{
    static const char *const kTexts[] = {
        "ids_previewfail",  "ids_previewfail", "ids_surpriseremoval", "ids_previewfail",
        "ids_captureerror", "ids_recordfail1", "ids_recordfail1"};
    if (error < 0 || error > eErrRecordStop)
        return;
    WxMessageBox box(this, g_ml->value(kTexts[error]), 0x80, 0x80);
    box.display();
}

void MainWindow::handleWarning(eWarnings warning)
{
    QString text;
    if (warning == eWarnExpRange)
        text = g_ml->value("ids_exptimeoutofrange"); // the range is filled in with the events
    else if (warning == eWarnMakePath)
        text = "Failed to make path";
    else
        return;
    WxMessageBox box(this, text, 0x80, 0x80);
    box.display();
}

bool MainWindow::handleKeyEvent(int)
{
    return false;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    QMainWindow::keyPressEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent *event)
{
    QMainWindow::keyReleaseEvent(event);
}

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    return QMainWindow::nativeEvent(eventType, message, result);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Tabs with unsaved content ask first; a kept tab keeps the application running and
    // nothing is written.
    if (!tabWidget->closeAll(-1)) {
        event->ignore();
        return;
    }
    event->accept();
    saveSettings();
    g_lib->Nam_Fini();
    QMainWindow::closeEvent(event);
}

void MainWindow::onOpenAbout() {}
void MainWindow::onSetting() {}
void MainWindow::onOpenTriggerOptionDlg() {}
void MainWindow::onTriggerCounterReset() {}
void MainWindow::onAutoCap() {}
void MainWindow::onUpdateList(QString) {}

void MainWindow::enableAutoCap(bool on)
{
    timeLapseAction->setEnabled(on);
}

QString MainWindow::getCaptureName()
{
    return QString();
}
int MainWindow::getCaptureNum()
{
    return 0;
}
double MainWindow::getCaptureTime()
{
    return 0.0;
}
int MainWindow::getCaptureTotalTime()
{
    return -1;
}
int MainWindow::getCaptureCompTime()
{
    return -1;
}

// Errors, warnings, keys, the application event filter, the close and the capture
// coordination of the main window, as far as the window's construction needs them now.
#include "app/mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QRegExp>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"
#include "app/map_loader.h"
#include "app/panels/wxctrlpanel.h"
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
    if (warning == eWarnExpRange) {
        // The table text is the user's: its "%s" places are replaced, never used as a format.
        // The first expression runs up to the next "<", so only a "%s" behind one is the
        // maximum's place.
        QString minText, maxText;
        if (ctrlPanel)
            ctrlPanel->getTriggerTimeString(minText, maxText);
        text = g_ml->value("ids_exptimeoutofrange");
        QRegExp first("%s([^<]*)");
        QString out;
        int at = 0;
        for (int pos = first.indexIn(text, 0); pos >= 0; pos = first.indexIn(text, at)) {
            out += text.mid(at, pos - at) + minText + first.cap(1);
            at = pos + first.matchedLength();
            if (first.matchedLength() == 0)
                break;
        }
        out += text.mid(at);
        text = out.replace("%s", maxText);
    } else if (warning == eWarnMakePath)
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
void MainWindow::onUpdateList(QString) {}


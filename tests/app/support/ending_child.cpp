// The program as the tests of its end run it: exe_main itself, with every write of the save
// worker held until a gate file exists and the program driven from inside once its window is
// up, as the environment says. Started by tests/app/program_end_test.cpp from a copy laid out
// as the program is (the simulated camera library and the network library beside it).
//   CALVEX_END_DIR    where the recording (movies/) and the time-lapse (lapse/) go
//   CALVEX_END_PLAN   "record": the camera, a recording and a time-lapse of every frame as PNG;
//                     "lapse": the camera and the time-lapse; "camera": only the camera
//   CALVEX_END_SHOTS  shots queued before the program says it is ready (default 4)
//   CALVEX_END_FAIL   the number (from 1) of the write that fails with "No space left on
//                     device"; none when unset
//   CALVEX_END_FSIZE  a file-size limit in bytes for the program's writes
//   CALVEX_END_UNSAVED a title: a tab of that title with unsaved content is opened first
//   CALVEX_END_MODAL  set: once the shots are queued the options dialog is opened (modal, in an
//                     event loop of its own), and the program is ready while it is open
//   CALVEX_END_CLOSE  "close": once ready the window is closed as the user closes it; "cancel":
//                     as close, and Cancel is pressed in the window of the writes left; "hold":
//                     as close, and nothing is answered; "cancel-hold": as cancel, but the gate
//                     is left to the test (DIR/cancelled is written once Cancel was pressed)
//   CALVEX_END_QUEUE  the most bytes the write queue holds: shots beyond it are skipped
//   CALVEX_END_STALL  the number (from 1) of the write that never ends (a stalled mount)
//   CALVEX_END_STALLBOUND how long (ms) a signal's or a lost display's end waits for a write
//                     that does not end
// The program writes DIR/ready (the writes queued) once it is ready. The writes wait for
// DIR/gate; on the close roads the window of the writes left is answered, its text written to
// DIR/left.txt and its picture to DIR/left.png (as it first showed: DIR/writing.png, and after
// Cancel: DIR/cancelled.png). A box that opens is written to DIR/box.txt (its text) and, but on
// the hold road, answered with OK; DIR/up.txt names the first of the two that was seen.

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>

#include "app/app_globals.h"
#include "app/camera/wxcamera.h"
#include "app/exe_main.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/panels/wxsavepanel.h"
#include "app/program_end.h"
#include "app/save_worker.h"
#include "app/views/wximageview.h"
#include "app/wxautocapturedlg.h"
#include "app/wxmessagebox.h"
#include "app/wxsetdlg.h"
#include "tests/app/support/ctrl_panel_test_access.h"

namespace
{

QString g_dir;
QString g_plan;
QString g_close;
int g_shots = 4;
int g_fail = 0;
int g_stall = 0;
std::atomic<int> g_jobs{0};

QString at(const QString &name)
{
    return g_dir + "/" + name;
}

// Whole or not at all: the test reads the file as soon as it is there.
void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(at(name + ".part"));
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) {
        f.close();
        QFile::rename(at(name + ".part"), at(name));
    }
}

// Every job waits for the gate, at most two minutes (a bound against a test that died).
void holdJob()
{
    const int number = ++g_jobs;
    // A write on a mount that stopped answering: it never returns.
    while (number == g_stall)
        std::this_thread::sleep_for(std::chrono::hours(1));
    const QString gate = at("gate");
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(gate) && waited.elapsed() < 120000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (number == g_fail)
        throw std::system_error(ENOSPC, std::generic_category());
}

// The window of the writes left, found by its name (a program without it has none).
QWidget *writesLeftWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "writesLeft" && w->isVisible())
            return w;
    return nullptr;
}

// The first box of the program that is up, if any.
WxMessageBox *boxUp()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<WxMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Keeps what a box says and, but on the hold road, answers it with OK.
void answerBox()
{
    WxMessageBox *box = boxUp();
    if (!box)
        return;
    if (!QFileInfo::exists(at("box.txt"))) {
        QStringList texts;
        for (const QLabel *label : box->findChildren<QLabel *>())
            texts << label->text();
        writeFile("box.txt", texts.join('\n').toUtf8());
    }
    if (!QFileInfo::exists(at("up.txt")))
        writeFile("up.txt", "box");
    if (g_close == "hold")
        return;
    for (QPushButton *button : box->findChildren<QPushButton *>())
        if (button->text() == g_ml->value("ids_ok")) {
            button->click();
            return;
        }
}

// Answers the window of the writes left: Cancel once (on the cancel roads, then the gate
// opens on the cancel road), and OK once it offers it, after its text and picture are kept.
void answerWritesLeft()
{
    static bool cancelled = false;
    QWidget *d = writesLeftWindow();
    QPushButton *button = d ? d->findChild<QPushButton *>() : nullptr;
    QLabel *label = d ? d->findChild<QLabel *>() : nullptr;
    if (!button || !label)
        return;
    if (!QFileInfo::exists(at("writing.png"))) {
        d->grab().save(at("writing.png"));
        writeFile("writing.txt", label->text().toUtf8());
    }
    if (!QFileInfo::exists(at("up.txt")))
        writeFile("up.txt", "writesLeft");
    if (g_close == "hold")
        return;
    if (g_close.startsWith("cancel") && !cancelled && button->isEnabled()) {
        cancelled = true;
        button->click();
        d->grab().save(at("cancelled.png"));
        if (g_close == "cancel")
            writeFile("gate", "");
        else
            writeFile("cancelled", "");
        return;
    }
    if (button->text() != g_ml->value("ids_ok") || !button->isEnabled())
        return;
    writeFile("left.txt", label->text().toUtf8());
    d->grab().save(at("left.png"));
    button->click();
}

void drive()
{
    MainWindow *w = g_mw;
    const QString unsaved = QString::fromLocal8Bit(qgetenv("CALVEX_END_UNSAVED"));
    if (!unsaved.isEmpty()) {
        WxImageView *view = w->createImageView(true);
        QImage image(64, 48, QImage::Format_RGB888);
        image.fill(Qt::gray);
        view->present(image);
        w->addViewTab(view, unsaved, 64, 48, 0, false);
    }
    WxCtrlPanel *panel = w->ctrlPanel;
    panel->enumCamList(true);
    const QList<WXCamList> cameras = WxCtrlPanelTestAccess::list(*panel)->getCamList();
    if (cameras.isEmpty())
        return;
    WxCtrlPanelTestAccess::click(*panel, cameras.first());
    WxCamera *cam = panel->curCamera();
    if (!cam)
        return;
    SSParam p;
    p.videoPath = at("movies");
    p.videoPrefix = "v";
    p.videoType = 0; // MP4: its index is written when the recording is closed
    w->setDlg->savePanel()->setParams(p);
    p.imagePath = at("lapse");
    p.imagePrefix = "t";
    p.imageRule = 4;
    p.imageType = 1; // PNG
    w->autoCaptureDlg->savePanel()->setParams(p);
    w->autoCaptureDlg->intervalBox()->setEnabled(false);
    w->autoCaptureDlg->countBox()->setEnabled(false);
    w->saveParams = p;
    if (g_plan == "record")
        QMetaObject::invokeMethod(cam, "onRecordVideoClicked", Q_ARG(bool, true));
    if (g_plan != "camera")
        cam->enableAutoCapture(true);

    auto *poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll] {
        static bool ready = false;
        if (!ready) {
            bool shots = g_plan == "camera" || SaveWorker::pending() >= g_shots;
            // With a small queue, ready once the time-lapse has skipped a shot: taken beyond
            // those queued (nothing is written before the gate opens).
            WxCamera *camera = g_mw ? g_mw->ctrlPanel->curCamera() : nullptr;
            if (qEnvironmentVariableIsSet("CALVEX_END_QUEUE")) {
                // "Time-lapse: 7/20; 00:00:01": the shots taken so far.
                static const QRegularExpression taken(": ([0-9]+)[/;]");
                const QRegularExpressionMatch m =
                    camera ? taken.match(camera->autoCapInfo()) : QRegularExpressionMatch();
                shots = shots && m.hasMatch() && m.captured(1).toInt() > SaveWorker::pending() + 1;
            }
            const QStringList movies = QDir(at("movies")).entryList(QDir::Files);
            const bool recorded =
                g_plan != "record" ||
                (!movies.isEmpty() && QFileInfo(at("movies/" + movies[0])).size() > 0);
            if (!shots || !recorded || !g_mw)
                return;
            if (qEnvironmentVariableIsSet("CALVEX_END_MODAL") &&
                !QApplication::activeModalWidget()) {
                static bool opened = false;
                if (!opened)
                    QTimer::singleShot(0, g_mw, [] { g_mw->onSetting(); });
                opened = true;
                return;
            }
            ready = true;
            // The close comes from the event loop, so that this poll goes on answering what
            // the close opens; the count is read with nothing queued in between.
            QTimer::singleShot(0, g_mw, [] {
                writeFile("ready", QByteArray::number(SaveWorker::pending()));
                if (!g_close.isEmpty())
                    g_mw->close();
            });
            return;
        }
        answerBox();
        answerWritesLeft();
        static_cast<void>(poll);
    });
    poll->start();
}

void startDriving()
{
    QTimer::singleShot(0, qApp, drive);
}

} // namespace

int main(int argc, char **argv)
{
    g_dir = QString::fromLocal8Bit(qgetenv("CALVEX_END_DIR"));
    g_plan = QString::fromLocal8Bit(qgetenv("CALVEX_END_PLAN"));
    g_close = QString::fromLocal8Bit(qgetenv("CALVEX_END_CLOSE"));
    if (qEnvironmentVariableIsSet("CALVEX_END_SHOTS"))
        g_shots = qEnvironmentVariableIntValue("CALVEX_END_SHOTS");
    g_fail = qEnvironmentVariableIntValue("CALVEX_END_FAIL");
    g_stall = qEnvironmentVariableIntValue("CALVEX_END_STALL");
    if (qEnvironmentVariableIsSet("CALVEX_END_QUEUE"))
        SaveWorker::setQueueLimit(qEnvironmentVariableIntValue("CALVEX_END_QUEUE"));
    setWriteStallBound(qEnvironmentVariableIntValue("CALVEX_END_STALLBOUND"));
    if (qEnvironmentVariableIsSet("CALVEX_END_FSIZE")) {
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(qEnvironmentVariableIntValue("CALVEX_END_FSIZE"));
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    SaveWorker::setJobHook(holdJob);
    qAddPreRoutine(startDriving);
    return exe_main(argc, argv);
}

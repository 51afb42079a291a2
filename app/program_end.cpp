#include "app/program_end.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextDocument>

#include "app/app_globals.h"
#include "app/camera/wxcamera.h"
#include "app/camera/wxlibloader.h"
#include "app/mainwindow.h"
#include "app/panels/wxctrlpanel.h"
#include "app/save_worker.h"
#include "app/staged_file.h"
#include "app/views/cfits.h"
#include "app/wxmessagebox.h"
#include "app/wxwritesleftdlg.h"

namespace
{

const int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kEndSignalCount = 3;

// Written by the signal handler, read by the GUI thread.
int g_signalPipe[2] = {-1, -1};
// Which of kEndSignals the handler took (set before it is installed).
volatile sig_atomic_t g_taken[kEndSignalCount] = {};

// Puts the default action back for the signals taken (safe in a signal handler).
void untakeSignals()
{
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof(dfl));
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int i = 0; i < kEndSignalCount; ++i)
        if (g_taken[i])
            sigaction(kEndSignals[i], &dfl, nullptr);
}

extern "C" void onEndSignal(int sig)
{
    const int saved = errno;
    untakeSignals();
    const unsigned char byte = static_cast<unsigned char>(sig);
    const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    (void)n; // a full pipe holds a byte already
    errno = saved;
}

// What the exit handler acts for.
struct ExitGuard {
    bool acting = false; // the program runs its event loop or its end: exit() is not main's
    QPointer<MainWindow> window;
    bool registered = false;
    WxWritesLeftDlg *writesLeft = nullptr; // the window of the writes left, while it runs
};

ExitGuard &exitGuard()
{
    static ExitGuard guard;
    return guard;
}

// Something the user took was closed unsaved by an unattended end (trivially destructible: the
// exit handler reads it after the statics made late have gone).
bool g_discarded = false;

// How long a write that neither starts nor ends is waited for at a signal or a lost display,
// with nobody there to cancel it: far longer than any still takes (a large mosaic takes
// seconds), far shorter than a service manager waits before it kills the program.
constexpr int kDefaultStallMs = 30000;
int g_stallMs = kDefaultStallMs;

// What the close had to tell while writes were left, for the window of the writes left (made
// before the exit handler is registered, so it outlives the handler).
QStringList g_closeNotices;

// The texts kept for the window of the writes left go to stderr instead.
void tellKeptNotices()
{
    for (const QString &text : g_closeNotices)
        tellOnStderr(text);
    g_closeNotices.clear();
}

// A write that does not end is left behind: named, with the writes queued behind it dropped.
void tellAbandoned(const QString &path)
{
    tellOnStderr(QString("%1 could not be finished: its write does not end, and the program ends "
                         "without it")
                     .arg(path.isEmpty() ? QString("a still") : path));
    const int dropped = SaveWorker::cancelWaiting();
    if (dropped > 0)
        tellOnStderr(QString("not written: %1 queued stills behind it").arg(dropped));
}

// The cancelled writes that the writing thread passed, named; whether there were any.
bool tellCancelledFiles()
{
    const std::vector<QString> cancelled = SaveWorker::cancelledFiles();
    for (const QString &path : cancelled)
        tellOnStderr(QString("cancelled, not written: %1").arg(path));
    return !cancelled.empty();
}

// The end after a write was left behind: what is buffered is written, and no clean-up runs
// (the save worker's would wait for the thread in its write for ever).
[[noreturn]] void endLeavingAWrite()
{
    exitGuard().acting = false;
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(1);
}

// The queued writes that failed and were told to no one, on stderr; whether there were any.
bool tellUntoldFailures()
{
    const std::vector<SaveWorker::Failure> failures = SaveWorker::untoldFailures();
    for (const SaveWorker::Failure &f : failures)
        tellOnStderr(saveFailureText(f.path, f.why));
    return !failures.empty();
}

// What the queued writes lost, on stderr: the write left behind when stalled (with the writes
// dropped behind it), the cancelled files and the failures told to no one. Whether anything was.
bool tellLostWrites(bool stalled, const QString &abandoned)
{
    bool lost = stalled;
    if (stalled)
        tellAbandoned(abandoned);
    if (tellCancelledFiles())
        lost = true;
    if (tellUntoldFailures())
        lost = true;
    return lost;
}

// The session ends as an unattended close ends it, but with no display: the tabs with unsaved
// content are named, the settings written as a close writes them (the live tab's close writes
// the camera's and the panels', then the window its own), the time-lapse's end and what could
// not be done go to stderr. The camera's recording stops with its file finished and the camera
// closes, so that the library's threads end; nothing is shown.
void endSessionWithoutDisplay(MainWindow *window)
{
    WxCamera *camera = window && window->ctrlPanel ? window->ctrlPanel->curCamera() : nullptr;
    if (camera) {
        // What the stop tells would go to the status bar: it goes to stderr as well.
        QObject::connect(camera, &WxCamera::stopedRecVideo, [](int flag, const QString &info) {
            tellOnStderr(flag ? info : QString("recording saved: %1").arg(info));
        });
    }
    if (window)
        window->endWithoutDisplay();
    for (const QString &text : WxMessageBox::takeNotices())
        tellOnStderr(text);
    // What the close left open (a window that was not there to close it).
    camera = window && window->ctrlPanel ? window->ctrlPanel->curCamera() : nullptr;
    if (camera) {
        QObject::disconnect(camera, nullptr, nullptr, nullptr);
        camera->closeDevice();
    }
    if (g_lib) {
        g_lib->Calvexcam_HotPlug(nullptr, nullptr);
        if (window && !window->isClosed())
            g_lib->Nam_Fini();
    }
    calvex::g_mainWindowAlive.store(false);
}

// Qt's X11 platform calls exit() when the display's connection breaks. The statics made
// before this handler was registered are still there, the threads still run: the session ends
// as an unattended close ends it, the queued stills are written, and the process ends before
// any static goes.
void endWithoutDisplay(int status, void *)
{
    ExitGuard &guard = exitGuard();
    if (!guard.acting)
        return;
    guard.acting = false;
    tellOnStderr(QString("the program ends without its display (Qt's exit status %1): the camera "
                         "is closed and %2 queued stills are written")
                     .arg(status)
                     .arg(SaveWorker::writesLeft()));
    // A write that already was not waited for after Cancel is not waited for now either.
    QString abandoned = guard.writesLeft ? guard.writesLeft->abandoned() : QString();
    bool stalled = !abandoned.isEmpty();
    // A still written for the user's own Save may still read its tab: it is finished before
    // the tabs close (its tab then still counts as unsaved, since its answer never arrives).
    if (!stalled && SaveWorker::busy() && !SaveWorker::finishUnlessStalled(g_stallMs)) {
        stalled = true;
        abandoned = SaveWorker::writing();
    }
    endSessionWithoutDisplay(guard.window);
    tellKeptNotices();
    if (!stalled && !SaveWorker::finishUnlessStalled(g_stallMs)) {
        stalled = true;
        abandoned = SaveWorker::writing();
    }
    bool lost = g_discarded;
    if (guard.writesLeft && guard.writesLeft->cancelled() > 0) {
        tellOnStderr(QString("cancelled: %1 files not written").arg(guard.writesLeft->cancelled()));
        lost = true;
    }
    if (tellLostWrites(stalled, abandoned))
        lost = true;
    std::fflush(stdout);
    std::fflush(stderr);
    // As after a signal: the status says whether anything was lost, not that the display went
    // (stderr has said so).
    ::_exit(lost ? 1 : 0);
}

// Makes what the exit handler and the writing thread use on their way, so that it is made
// before the handler is registered: a static made later is destroyed before the handler runs,
// under the threads that still use it (the image writers' plugin loader is made on the first
// still written).
void warmUp()
{
    SaveWorker::writesLeft();
    SaveWorker::writing();
    SaveWorker::cancelledFiles();
    SaveWorker::untoldFailures();
    WxMessageBox::noticesUp();
    CFits::io();
    saveFailureText(systemErrorText(ECANCELED), systemErrorText(ENOSPC));
    QImage pixel(1, 1, QImage::Format_RGB888);
    pixel.fill(0);
    for (const char *type : {"png", "jpg", "tif", "bmp"}) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, type).write(pixel);
    }
}

// Rich text as plain lines: made by hand, since the exit handler may run without a display
// and after the statics of the text classes have gone.
QString plainOf(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QString plain;
    bool inTag = false;
    QString tag;
    for (const QChar c : text) {
        if (inTag) {
            if (c == '>') {
                inTag = false;
                const QString name = tag.toLower();
                if (name.startsWith("br") || name.startsWith("/p") || name.startsWith("p"))
                    plain += '\n';
            } else {
                tag += c;
            }
        } else if (c == '<') {
            inTag = true;
            tag.clear();
        } else {
            plain += c;
        }
    }
    plain.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
    plain.replace("&#39;", "'").replace("&nbsp;", " ").replace("&amp;", "&");
    return plain;
}

} // namespace

void tellOnStderr(const QString &text)
{
    if (text.isEmpty())
        return;
    const QString plain = plainOf(text);
    for (const QString &line : plain.split('\n', Qt::SkipEmptyParts))
        std::fprintf(stderr, "%s: %s\n", get__APP_NAME(), line.toLocal8Bit().constData());
}

QString plainTextOf(const QString &text)
{
    return plainOf(text);
}

void tellAfterTheWindow(const QStringList &texts)
{
    g_closeNotices << texts;
}

QStringList takeTextsForTheWindow()
{
    QStringList texts;
    texts.swap(g_closeNotices);
    return texts;
}

void setWriteStallBound(int ms)
{
    g_stallMs = ms > 0 ? ms : kDefaultStallMs;
}

void tellNotSaved(const QString &title)
{
    g_discarded = true;
    tellOnStderr(QString("not saved: %1").arg(title));
}

ProgramEnd::ProgramEnd(MainWindow *window) : window_(window)
{
    // From the close on, what a write's owner would tell comes at the end instead: no
    // time-lapse box opens after the close's.
    connect(window, &MainWindow::ending, [] { SaveWorker::stopTelling(); });

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        notifier_ = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &ProgramEnd::takeSignalByte);
        for (int i = 0; i < kEndSignalCount; ++i) {
            struct sigaction now;
            if (sigaction(kEndSignals[i], nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
                continue;
            struct sigaction take;
            std::memset(&take, 0, sizeof(take));
            take.sa_handler = onEndSignal;
            sigemptyset(&take.sa_mask);
            for (int s : kEndSignals)
                sigaddset(&take.sa_mask, s);
            take.sa_flags = SA_RESTART;
            g_taken[i] = 1;
            sigaction(kEndSignals[i], &take, nullptr);
        }
    } else {
        tellOnStderr(QString("signals end the program at once: %1").arg(systemErrorText(errno)));
    }

    // A display that goes away while the program writes to it (a window being drawn) would
    // end the process with SIGPIPE, silently, before the exit handler could write the queued
    // stills: the write fails instead, and Qt ends through exit() as when it reads the broken
    // connection. A disposition set by whoever started the program is kept.
    struct sigaction onPipe;
    if (sigaction(SIGPIPE, nullptr, &onPipe) == 0 && onPipe.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);

    warmUp();
    ExitGuard &guard = exitGuard();
    guard.window = window;
    guard.acting = true;
    if (!guard.registered)
        guard.registered = ::on_exit(endWithoutDisplay, nullptr) == 0;
}

ProgramEnd::~ProgramEnd()
{
    exitGuard().acting = false;
    // Nobody reads the pipe any more: a signal from now on ends the program at once.
    untakeSignals();
}

void ProgramEnd::takeSignalByte()
{
    unsigned char byte = 0;
    while (::read(g_signalPipe[0], &byte, 1) == 1) {
        if (signal_ != 0)
            continue;
        signal_ = byte;
        tellOnStderr(QString("%1: the program ends as a close does; a second signal ends it at "
                             "once")
                         .arg(QString::fromLocal8Bit(strsignal(signal_))));
        // A box that is up (one of the close's) ends with the loops below: its text goes to
        // stderr, with those that wait to open.
        for (const QString &text : WxMessageBox::takeNotices())
            tellOnStderr(text);
    }
    // Every event loop ends, the modal ones too: the close comes at the top, where nothing
    // waits for an answer.
    QCoreApplication::exit(0);
}

int ProgramEnd::closeWindow(int rc)
{
    if (signal_ != 0 && window_ && !window_->isClosed())
        window_->closeUnattended();
    return rc;
}

int ProgramEnd::finishWrites(int rc)
{
    bool allWritten = true;
    QString abandoned;
    if (signal_ == 0) {
        WxWritesLeftDlg left;
        left.setNotices(g_closeNotices); // kept for stderr should a signal end the window
        exitGuard().writesLeft = &left;
        allWritten = left.run();
        exitGuard().writesLeft = nullptr;
        abandoned = left.abandoned();
        if (left.cancelled() > 0)
            tellOnStderr(QString("cancelled: %1 files not written").arg(left.cancelled()));
    }
    // A signal now or before: what the window would have shown goes to stderr.
    if (signal_ != 0)
        tellKeptNotices();
    g_closeNotices.clear();
    // A signal now or before: the rest is waited for here, while it moves.
    if (abandoned.isEmpty()) {
        if (signal_ != 0 && SaveWorker::writesLeft() > 0)
            tellOnStderr(QString("writing %1 queued stills").arg(SaveWorker::writesLeft()));
        if (!SaveWorker::finishUnlessStalled(g_stallMs))
            abandoned = SaveWorker::writing();
    }
    if (tellLostWrites(!abandoned.isEmpty(), abandoned))
        allWritten = false;
    if (!abandoned.isEmpty())
        endLeavingAWrite();
    exitGuard().acting = false;
    return rc != 0 ? rc : allWritten && !g_discarded ? 0 : 1;
}

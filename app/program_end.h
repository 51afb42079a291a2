#pragma once
// How the program ends other than by a close of its window, and what is told once the window
// has gone.
// - A signal (SIGTERM, SIGINT, SIGHUP: a logout, a service stop, a plain kill, Ctrl-C) ends it
//   as a close does. The handler only writes a byte to a pipe that the GUI thread reads; there
//   the event loops are ended, and then the window closes asking nothing (closeUnattended), the
//   recordings stop with their files finished, the cameras close and the queued stills are
//   written. The handler puts the default action back for all three: a second signal ends the
//   process at once. A signal that was ignored at the start (nohup) stays ignored.
// - Losing the display: Qt's X11 platform ends the process with exit() on the GUI thread, from
//   inside the event loop. An exit handler then does what the unattended close does (the tabs
//   with unsaved content named, the settings written as a close writes them, the cameras closed
//   with their recordings finished), writes the queued stills, tells on stderr what could not
//   be done, and ends the process with _exit() before a static object goes, while library and
//   worker threads still run.
// - Once the window has gone the queued writes left are waited for: after a close in a small
//   window (WxWritesLeftDlg) that says how many are left and lets them be cancelled, after a
//   signal on stderr. A write that does not end (a mount that stopped answering) holds the end
//   only so long: a few seconds after Cancel, or when for setWriteStallBound's time no write
//   has started or ended after a signal or a lost display. It is then named, the writes behind
//   it are dropped, and the process ends with _exit(1), leaving that thread in its write. A write
//   that failed and was told to no one is named on stderr on every road. The exit status is 1
//   whenever something was lost: a tab closed unsaved, a write that failed or was cancelled; 0 when
//   nothing was.
// GUI thread only, but for the signal handler.

#include <QObject>
#include <QPointer>

class MainWindow;
class QSocketNotifier;
class QString;
class QStringList;

class ProgramEnd : public QObject
{
public:
    // For window, just before the event loop runs: takes the signals and arms the exit handler
    // (what it uses is made now, before it is registered).
    explicit ProgramEnd(MainWindow *window);
    ~ProgramEnd() override;

    // After the event loop: closes the window unattended when a signal ended the loop while the
    // window was still open. rc, the event loop's answer, comes back.
    int closeWindow(int rc);
    // After the window has gone: waits for the writes left and tells their failures. The
    // program's exit status: rc, or 1 when rc is 0 and something was lost (a tab closed unsaved,
    // a write that failed or was cancelled).
    int finishWrites(int rc);

private:
    void takeSignalByte();

    QPointer<MainWindow> window_;
    QSocketNotifier *notifier_ = nullptr;
    int signal_ = 0;
};

// Writes text (plain or rich) to stderr as lines of the program's own.
void tellOnStderr(const QString &text);

// text (plain or rich) as plain lines.
QString plainTextOf(const QString &text);

// What a close has to tell while writes are left (a time-lapse's end): shown in the window of
// the writes left, above its count, instead of in boxes that would hide it; on stderr when the
// program ends another way.
void tellAfterTheWindow(const QStringList &texts);
// The texts tellAfterTheWindow kept that nobody has shown or told yet, taken off the list.
QStringList takeTextsForTheWindow();

// How long, after a signal or a lost display, a write that neither starts nor ends is waited
// for before the program ends without it (test seam); 0 sets the default back.
void setWriteStallBound(int ms);

// A tab with unsaved content was closed unsaved, nobody being there to ask: named on stderr
// ("not saved: <title>"), and the program's exit status is 1.
void tellNotSaved(const QString &title);

// How the program ends with stills queued, run as a program of its own: a signal ends it as a
// close does, a display that goes away loses nothing queued, and a close whose writes fail or
// are cancelled says so and ends with a failed status. The program is exe_main with its writes
// held until the test opens a gate (tests/app/support/ending_child.cpp), over the simulated
// camera library.

#include <csignal>
#include <cstring>
#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include "tests/app/temp_dir.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{
namespace
{
namespace program_end_test
{

// How long a step of the program may take: a bound against a hang, not an expectation of speed.
constexpr int kStepMs = 120000;

// Polls until cond holds, at most kStepMs; whether it held.
template <typename F> bool within(F cond)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > kStepMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// The top-level box types of an MP4 file, in order.
QStringList mp4Boxes(const QString &path)
{
    QFile f(path);
    QStringList boxes;
    if (!f.open(QIODevice::ReadOnly))
        return boxes;
    const QByteArray d = f.readAll();
    qint64 at = 0;
    while (at + 8 <= d.size()) {
        const auto byte = [&](qint64 i) { return quint64(uchar(d[int(i)])); };
        quint64 size = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        boxes << QString::fromLatin1(d.mid(int(at) + 4, 4));
        if (size == 1 && at + 16 <= d.size()) {
            size = 0;
            for (int i = 0; i < 8; ++i)
                size = size << 8 | byte(at + 8 + i);
        }
        if (size < 8)
            break; // to the end of the file, or broken
        at += qint64(size);
    }
    return boxes;
}

// A virtual X display of its own, which the test can take away.
class OwnDisplay
{
public:
    OwnDisplay()
    {
        server_.setProgram("sh");
        server_.setArguments({"-c",
                              "exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp "
                              "3>\"$0\"",
                              dir_.file("display")});
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start();
        if (!server_.waitForStarted(10000))
            return;
        within([&] {
            QFile f(dir_.file("display"));
            if (f.open(QIODevice::ReadOnly))
                number_ = f.readAll().trimmed();
            return !number_.isEmpty() || server_.state() != QProcess::Running;
        });
    }
    ~OwnDisplay() { takeAway(); }

    bool up() const { return !number_.isEmpty() && server_.state() == QProcess::Running; }
    QString name() const { return ":" + QString::fromLatin1(number_); }
    void takeAway()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.terminate();
        if (!server_.waitForFinished(10000))
            server_.kill();
        server_.waitForFinished(10000);
    }

private:
    AppTempDir dir_;
    QProcess server_;
    QByteArray number_;
};

// The program laid out as it is installed, with the simulated camera library beside it, and
// the folder it works in.
class EndingProgram
{
public:
    explicit EndingProgram(const QString &plan)
    {
        const QString prog = QString(CALVEX_FAKE_LIB_DIR) + "/ending_child/vortelis_ending_child";
        QDir().mkpath(dir_.file("prog"));
        QDir().mkpath(dir_.file("home"));
        QFile::copy(prog, dir_.file("prog/vortelis"));
        QFile(dir_.file("prog/vortelis")).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        QFile::link(QString(CALVEX_SIMCAM_DIR) + "/libcalvexcam.so",
                    dir_.file("prog/libcalvexcam.so"));
        QFile::link(QString(CALVEX_OUT_DIR) + "/libcalvexnam.so",
                    dir_.file("prog/libcalvexnam.so"));
        QFile::link(QString(CALVEX_OUT_DIR) + "/i18n", dir_.file("prog/i18n"));
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        env_.insert("HOME", home());
        env_.insert("XDG_CONFIG_HOME", home() + "/.config");
        env_.insert("XDG_RUNTIME_DIR", home());
        env_.insert("LANG", "C");
        env_.insert("LC_ALL", "C");
        env_.insert("CALVEX_SIMCAM", "colour");
        env_.insert("CALVEX_END_DIR", home());
        env_.insert("CALVEX_END_PLAN", plan);
    }
    ~EndingProgram()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    void set(const QString &name, const QString &value) { env_.insert(name, value); }
    void onDisplay(const QString &display)
    {
        env_.insert("QT_QPA_PLATFORM", "xcb");
        env_.insert("QT_XCB_GL_INTEGRATION", "none");
        env_.insert("DISPLAY", display);
    }
    QString home() const { return dir_.file("home"); }
    // The settings store of the program's (fresh) profile.
    QString settingsFile() const { return home() + "/.config/CALVEX/VORTELIS.conf"; }
    QString file(const QString &name) const { return home() + "/" + name; }

    bool start()
    {
        process_.setProcessEnvironment(env_);
        process_.setProgram(dir_.file("prog/vortelis"));
        // To a file: this thread runs no event loop that would read a pipe.
        process_.setStandardErrorFile(dir_.file("stderr.txt"));
        process_.start();
        return process_.waitForStarted(10000);
    }
    // Waits until the program says it is where the test wants it: the writes it has queued,
    // -1 when it ended or never got there.
    int ready()
    {
        const bool there = within([&] { return QFileInfo::exists(file("ready")) || gone(); });
        QFile f(file("ready"));
        if (!there || !f.open(QIODevice::ReadOnly))
            return -1;
        return f.readAll().toInt();
    }
    // Whether the program has ended (this thread runs no event loop that would tell).
    bool gone() { return process_.state() == QProcess::NotRunning || process_.waitForFinished(1); }
    // Waits until stderr holds text or the program has ended; whether it holds it.
    bool says(const QString &text)
    {
        within([&] { return errors().contains(text) || gone(); });
        return errors().contains(text);
    }
    void signal(int sig)
    {
        const qint64 pid = process_.processId(); // 0 once it has ended: never kill(0)
        if (pid > 0)
            ::kill(pid_t(pid), sig);
    }
    void openGate() { QFile(file("gate")).open(QIODevice::WriteOnly); }
    // Waits for the end; false when it did not come.
    bool ended() { return process_.waitForFinished(kStepMs); }
    // Waits until the program has written the file name; whether it did.
    bool wrote(const QString &name)
    {
        within([&] { return QFileInfo::exists(file(name)) || gone(); });
        return QFileInfo::exists(file(name));
    }
    // The text of a file the program wrote, empty when it wrote none.
    QString text(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // What the program wrote to stderr so far.
    QString errors() const
    {
        QFile f(dir_.file("stderr.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }
    bool crashed() const { return process_.exitStatus() == QProcess::CrashExit; }
    int exitCode() const { return process_.exitCode(); }
    QProcess &process() { return process_; }

    // The time-lapse's files, each checked to be a whole PNG of the camera's frame.
    QStringList wholeShots()
    {
        const QString lapse = file("lapse");
        const QStringList files = QDir(lapse).entryList(QDir::Files, QDir::Name);
        for (const QString &name : files) {
            EXPECT_TRUE(name.endsWith(".png")) << name.toStdString() << " (a staging file left?)";
            QImageReader reader(lapse + "/" + name);
            EXPECT_EQ(QSize(1280, 960), reader.read().size())
                << name.toStdString() << ": " << reader.errorString().toStdString();
        }
        return files;
    }
    // The recording's top-level MP4 boxes.
    QStringList movieBoxes()
    {
        const QStringList movies = QDir(file("movies")).entryList({"*.mp4"}, QDir::Files);
        EXPECT_EQ(1, movies.size());
        return movies.isEmpty() ? QStringList() : mp4Boxes(file("movies/" + movies[0]));
    }

private:
    AppTempDir dir_;
    QProcessEnvironment env_;
    QProcess process_;
};

// A signal while stills are queued and a recording runs: the program ends as a close does,
// with every queued shot written whole, the recording's MP4 finished with its index (moov),
// and status 0. A tab with unsaved content is not asked about (nobody may be there to answer):
// it is named on stderr, and the status is 1 since it was lost; a modal dialog that is open
// does not hold the end. A shot that cannot be written is named on stderr with its cause.
// Today the signal ended the process at once: the shots and the index were lost.
TEST(ProgramEnd, ASignalEndsTheProgramAsACloseDoes)
{
    struct Case {
        int sig;
        const char *plan;
        bool modal;
        int fail; // the write that fails, 0: none
    };
    const Case cases[] = {{SIGTERM, "record", false, 0},
                          {SIGINT, "lapse", false, 0},
                          {SIGHUP, "lapse", false, 0},
                          {SIGTERM, "record", true, 0},
                          {SIGTERM, "lapse", false, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.modal ? ", a modal dialog open" : ""));
        EndingProgram program(c.plan);
        program.set("CALVEX_END_UNSAVED", "sketch");
        if (c.modal)
            program.set("CALVEX_END_MODAL", "1");
        if (c.fail)
            program.set("CALVEX_END_FAIL", QString::number(c.fail));
        ASSERT_TRUE(program.start());
        const int queued = program.ready();
        ASSERT_GE(queued, 4) << program.errors().toStdString();
        program.signal(c.sig);
        // The shots were held until after the signal: each was still queued when it came.
        ASSERT_TRUE(program.says("ends as a close does")) << program.errors().toStdString();
        program.openGate();
        ASSERT_TRUE(program.ended());
        EXPECT_FALSE(program.crashed()) << program.errors().toStdString();
        EXPECT_EQ(1, program.exitCode()) << program.errors().toStdString();
        const QStringList shots = program.wholeShots();
        EXPECT_GE(shots.size(), queued - (c.fail ? 1 : 0));
        EXPECT_TRUE(program.errors().contains("not saved: sketch"))
            << program.errors().toStdString();
        if (c.fail) {
            const QString failed = QString("t%1.png").arg(c.fail, 4, 10, QChar('0'));
            EXPECT_FALSE(shots.contains(failed));
            EXPECT_TRUE(program.errors().contains("/lapse/" + failed + " could not be saved"))
                << program.errors().toStdString();
            EXPECT_TRUE(program.errors().contains(strerror(ENOSPC)))
                << program.errors().toStdString();
        }
        if (std::strcmp(c.plan, "record") == 0) {
            EXPECT_TRUE(program.movieBoxes().contains("moov")) << "the MP4 has no index";
        }
    }
}

// A second signal while the first one's end waits for the writes ends the process at once.
TEST(ProgramEnd, ASecondSignalEndsItAtOnce)
{
    EndingProgram program("lapse");
    ASSERT_TRUE(program.start());
    ASSERT_GE(program.ready(), 4) << program.errors().toStdString();
    program.signal(SIGTERM);
    ASSERT_TRUE(program.says("writing"))
        << "the first signal did not start the end: " << program.errors().toStdString();
    ASSERT_EQ(QProcess::Running, program.process().state()) << "the first signal ended it";
    program.signal(SIGTERM);
    ASSERT_TRUE(program.ended());
    EXPECT_TRUE(program.crashed());
    EXPECT_EQ(SIGTERM, program.exitCode());
    EXPECT_TRUE(program.wholeShots().isEmpty()) << "the held writes ran";
}

// The X server goes away while shots are queued (with a recording, with a write that fails, with
// only the camera open): Qt's X11 platform ends the program through exit(). The recording is
// finished with its index, every queued shot but the failing one is written whole, the failure
// is named on stderr with its cause, and the program ends as after a signal, with status 0 when
// nothing was lost (1 after a failed write), instead of crashing on threads that run into
// destroyed objects.
TEST(ProgramEnd, LosingTheDisplayLosesNothingQueued)
{
    struct Case {
        const char *plan;
        int fail; // the write that fails, 0: none
    };
    const Case cases[] = {{"record", 0}, {"lapse", 2}, {"camera", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.plan) + " " + std::to_string(c.fail));
        OwnDisplay display;
        if (!display.up())
            GTEST_SKIP() << "no virtual X server (Xvfb) to be had";
        EndingProgram program(c.plan);
        program.onDisplay(display.name());
        if (c.fail)
            program.set("CALVEX_END_FAIL", QString::number(c.fail));
        ASSERT_TRUE(program.start());
        const int queued = program.ready();
        ASSERT_GE(queued, std::strcmp(c.plan, "camera") == 0 ? 0 : 4)
            << program.errors().toStdString();
        display.takeAway();
        ASSERT_TRUE(program.says("without its display")) << program.errors().toStdString();
        program.openGate();
        ASSERT_TRUE(program.ended());
        const std::string errors = program.errors().toStdString();
        EXPECT_FALSE(program.crashed()) << errors;
        EXPECT_EQ(c.fail ? 1 : 0, program.exitCode()) << errors;
        EXPECT_TRUE(program.errors().contains("X11 connection broke")) << errors;
        const QStringList shots = program.wholeShots();
        if (std::strcmp(c.plan, "camera") == 0)
            continue;
        EXPECT_GE(shots.size(), queued - (c.fail ? 1 : 0)) << errors;
        if (c.fail) {
            const QString failed = QString("t%1.png").arg(c.fail, 4, 10, QChar('0'));
            EXPECT_FALSE(shots.contains(failed));
            EXPECT_TRUE(program.errors().contains("/lapse/" + failed + " could not be saved"))
                << errors;
            EXPECT_TRUE(program.errors().contains(strerror(ENOSPC))) << errors;
        }
        if (std::strcmp(c.plan, "record") == 0) {
            EXPECT_TRUE(program.movieBoxes().contains("moov")) << "the MP4 has no index";
        }
    }
}

// Every ending keeps what a close keeps. After a signal and after a lost display the settings
// are written as a close writes them (the window's save folders and prefixes, the panels'
// states written by the live tab's close) to the fresh profile's store; a tab with unsaved
// content is named on stderr and the status is then 1; with nothing lost it is 0. Today a lost
// display wrote no settings and named no tab, and both roads ended with 0 after an unsaved tab.
TEST(ProgramEnd, EveryEndingKeepsTheSettingsAndTellsAnUnsavedTab)
{
    struct Case {
        bool display;        // the display goes away; else SIGTERM
        const char *unsaved; // the title of an unsaved tab, or none
    };
    const Case cases[] = {{false, nullptr}, {false, "Stitch1"}, {true, nullptr}, {true, "Stitch1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.display ? "display lost" : "SIGTERM") +
                     (c.unsaved ? ", an unsaved tab" : ""));
        std::unique_ptr<OwnDisplay> display;
        EndingProgram program("lapse");
        if (c.display) {
            display = std::make_unique<OwnDisplay>();
            if (!display->up())
                GTEST_SKIP() << "no virtual X server (Xvfb) to be had";
            program.onDisplay(display->name());
        }
        if (c.unsaved)
            program.set("CALVEX_END_UNSAVED", c.unsaved);
        ASSERT_TRUE(program.start());
        ASSERT_GE(program.ready(), 4) << program.errors().toStdString();
        ASSERT_FALSE(QFileInfo::exists(program.settingsFile())) << "not a fresh profile";
        if (c.display)
            display->takeAway();
        else
            program.signal(SIGTERM);
        ASSERT_TRUE(program.says(c.display ? "without its display" : "ends as a close does"))
            << program.errors().toStdString();
        program.openGate();
        ASSERT_TRUE(program.ended());
        const std::string errors = program.errors().toStdString();
        EXPECT_FALSE(program.crashed()) << errors;
        EXPECT_EQ(c.unsaved ? 1 : 0, program.exitCode()) << errors;
        EXPECT_EQ(c.unsaved != nullptr, program.errors().contains("not saved: Stitch1")) << errors;
        QSettings store(program.settingsFile(), QSettings::IniFormat);
        const auto stored = [&](const char *key) {
            return store.value(key).toString().toStdString();
        };
        EXPECT_EQ(program.file("lapse").toStdString(), stored("SavePath_Image"));
        EXPECT_EQ("t", stored("SavePrefix_Image"));
        EXPECT_EQ(program.file("movies").toStdString(), stored("SavePath_Video"));
        EXPECT_EQ("v", stored("SavePrefix_Video"));
        EXPECT_TRUE(store.contains("PanelStatus/PanelCamList")) << "no panel states";
    }
}

// The window closed with shots queued, one of which fails: the window of the writes left names
// the failed file with its cause before the program ends, and the status is 1 (today nothing
// was said and the status was 0). Cancelled there, the writes not yet started are dropped, the
// window says how many, the one being written finishes, and the status is 1.
TEST(ProgramEnd, AClosedWindowTellsTheWritesThatFailedOrWereCancelled)
{
    struct Case {
        const char *close;
        int fail;
    };
    const Case cases[] = {{"close", 3}, {"cancel", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.close);
        EndingProgram program("lapse");
        program.set("CALVEX_END_CLOSE", c.close);
        if (c.fail)
            program.set("CALVEX_END_FAIL", QString::number(c.fail));
        ASSERT_TRUE(program.start());
        const int queued = program.ready();
        ASSERT_GE(queued, 4) << program.errors().toStdString();
        if (c.fail)
            program.openGate(); // on the cancel road the program opens it once it cancelled
        ASSERT_TRUE(program.ended());
        const std::string errors = program.errors().toStdString();
        EXPECT_FALSE(program.crashed()) << errors;
        EXPECT_EQ(1, program.exitCode()) << errors;
        QFile shown(program.file("left.txt"));
        ASSERT_TRUE(shown.open(QIODevice::ReadOnly)) << "no window of the writes left";
        const QString text = QString::fromUtf8(shown.readAll());
        EXPECT_TRUE(QFileInfo(program.file("left.png")).size() > 0);
        const QStringList shots = program.wholeShots();
        if (c.fail) {
            const QString failed = QString("t%1.png").arg(c.fail, 4, 10, QChar('0'));
            EXPECT_TRUE(text.contains("Files that could not be written: 1")) << text.toStdString();
            EXPECT_TRUE(text.contains("/lapse/" + failed + " could not be saved"))
                << text.toStdString();
            EXPECT_TRUE(text.contains(strerror(ENOSPC))) << text.toStdString();
            EXPECT_EQ(queued - 1, shots.size());
            EXPECT_FALSE(shots.contains(failed));
            EXPECT_TRUE(program.errors().contains("/lapse/" + failed)) << errors;
        } else {
            EXPECT_EQ(QString("Cancelled: files that will not be written: %1").arg(queued - 1),
                      text);
            EXPECT_EQ(QStringList{"t0001.png"}, shots) << "the write that ran finishes";
        }
    }
}

// A write that never ends (a file on a mount that stopped answering; here the write's hook
// blocks for ever) does not hold the end for ever. After Cancel in the window of the writes
// left, the window names the file it could not finish and offers OK a few seconds later; after
// a signal or a lost display the end gives up on it once no write has moved for the bound. The
// program then ends with status 1, naming the file on stderr, with the writes before it written
// whole. Today the window's button stayed disabled and the program waited for ever.
TEST(ProgramEnd, AWriteThatNeverEndsDoesNotHoldTheEnd)
{
    enum Road { Cancel, Signal, Display };
    struct Case {
        Road road;
        int stall; // the write that never ends
    };
    const Case cases[] = {{Cancel, 1}, {Signal, 2}, {Display, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.road == Cancel ? "Cancel" : c.road == Signal ? "SIGTERM" : "display lost");
        std::unique_ptr<OwnDisplay> display;
        EndingProgram program("lapse");
        if (c.road == Display) {
            display = std::make_unique<OwnDisplay>();
            if (!display->up())
                GTEST_SKIP() << "no virtual X server (Xvfb) to be had";
            program.onDisplay(display->name());
        }
        program.set("CALVEX_END_STALL", QString::number(c.stall));
        program.set("CALVEX_END_STALLBOUND", "1500");
        if (c.road == Cancel)
            program.set("CALVEX_END_CLOSE", "cancel");
        ASSERT_TRUE(program.start());
        ASSERT_GE(program.ready(), 4) << program.errors().toStdString();
        if (c.road == Signal)
            program.signal(SIGTERM);
        if (c.road == Display)
            display->takeAway();
        if (c.road != Cancel)
            program.openGate(); // the cancel road opens it itself
        ASSERT_TRUE(program.ended()) << program.errors().toStdString();
        const std::string errors = program.errors().toStdString();
        EXPECT_FALSE(program.crashed()) << errors;
        EXPECT_EQ(1, program.exitCode()) << errors;
        const QString stalled = QString("/lapse/t%1.png").arg(c.stall, 4, 10, QChar('0'));
        EXPECT_TRUE(program.errors().contains(stalled + " could not be finished")) << errors;
        const QStringList shots = program.wholeShots();
        EXPECT_FALSE(shots.contains(stalled.mid(7)));
        if (c.road == Cancel) {
            const QString shown = program.text("left.txt");
            EXPECT_TRUE(shown.contains("Could not be finished (its write does not end): " +
                                       program.file("lapse") + "/t0001.png"))
                << shown.toStdString();
            EXPECT_FALSE(shown.contains("Files still to be written")) << shown.toStdString();
        } else {
            EXPECT_TRUE(shots.contains("t0001.png")) << "the write before it was not waited for";
            EXPECT_TRUE(program.errors().contains("queued stills behind it")) << errors;
        }
    }
}

// Cancel in the window of the writes left, then the display goes: the cancelled files are
// named on stderr and the status is 1 (today 0, and nothing named).
TEST(ProgramEnd, CancelledWritesAreToldWhenTheDisplayGoes)
{
    OwnDisplay display;
    if (!display.up())
        GTEST_SKIP() << "no virtual X server (Xvfb) to be had";
    EndingProgram program("lapse");
    program.onDisplay(display.name());
    program.set("CALVEX_END_CLOSE", "cancel-hold");
    ASSERT_TRUE(program.start());
    const int queued = program.ready();
    ASSERT_GE(queued, 4) << program.errors().toStdString();
    ASSERT_TRUE(program.wrote("cancelled")) << program.errors().toStdString();
    display.takeAway();
    ASSERT_TRUE(program.says("without its display")) << program.errors().toStdString();
    program.openGate();
    ASSERT_TRUE(program.ended());
    const std::string errors = program.errors().toStdString();
    EXPECT_FALSE(program.crashed()) << errors;
    EXPECT_EQ(1, program.exitCode()) << errors;
    EXPECT_EQ(QStringList{"t0001.png"}, program.wholeShots()) << "the write that ran finishes";
    EXPECT_TRUE(program.errors().contains(QString("cancelled: %1 files").arg(queued - 1)))
        << errors;
    for (int i = 2; i <= queued; ++i) {
        const QString name =
            QString("%1/t%2.png").arg(program.file("lapse")).arg(i, 4, 10, QChar('0'));
        EXPECT_TRUE(program.errors().contains("cancelled, not written: " + name)) << errors;
    }
}

// A time-lapse that skipped shots ends at a close with writes left: its end is shown in the
// window of the writes left, above the count that moves (and stays at 0), without a count of its
// own that would go stale, and no box hides that window (today a box said "Files still to be
// written: N", never changed and waited for OK in front of it). A signal while that is shown sends
// the run's end to stderr (today a box of the close that a signal ended was lost).
TEST(ProgramEnd, ARunsEndAtACloseIsShownWithTheWritesLeft)
{
    struct Case {
        bool signal; // a SIGTERM while the run's end is shown
    };
    const Case cases[] = {{false}, {true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signal ? "SIGTERM meanwhile" : "answered");
        EndingProgram program("lapse");
        program.set("CALVEX_END_CLOSE", c.signal ? "hold" : "close");
        program.set("CALVEX_END_QUEUE", "1"); // one shot queued, the others skipped
        program.set("CALVEX_END_SHOTS", "1");
        ASSERT_TRUE(program.start());
        ASSERT_GE(program.ready(), 1) << program.errors().toStdString();
        ASSERT_TRUE(program.wrote("up.txt")) << program.errors().toStdString();
        EXPECT_EQ("writesLeft", program.text("up.txt")) << program.text("box.txt").toStdString();
        const QString first = program.text("writing.txt");
        EXPECT_TRUE(first.contains("shots skipped because the disk could not keep up"))
            << first.toStdString();
        EXPECT_EQ(1, first.count("Files still to be written")) << first.toStdString();
        if (c.signal)
            program.signal(SIGTERM);
        program.openGate();
        ASSERT_TRUE(program.ended());
        const std::string errors = program.errors().toStdString();
        EXPECT_FALSE(program.crashed()) << errors;
        EXPECT_EQ(0, program.exitCode()) << errors;
        EXPECT_FALSE(QFileInfo::exists(program.file("box.txt")))
            << program.text("box.txt").toStdString();
        if (c.signal) {
            EXPECT_TRUE(
                program.errors().contains("shots skipped because the disk could not keep up"))
                << errors;
        } else {
            const QString last = program.text("left.txt");
            EXPECT_TRUE(last.contains("shots skipped because the disk could not keep up"))
                << last.toStdString();
            EXPECT_EQ(1, last.count("Files still to be written")) << last.toStdString();
            EXPECT_TRUE(last.contains("Files still to be written: 0")) << last.toStdString();
        }
    }
}

} // namespace program_end_test
} // namespace
} // namespace calvex::test

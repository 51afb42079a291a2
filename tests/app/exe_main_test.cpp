// Start-up: window placement, icon path, and the built program started as a subprocess with
// chosen libraries beside it.

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/exe_main.h"
#include "tests/app/temp_dir.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{
namespace
{

TEST(Startup, WindowIsCentredForA1000By800Window)
{
    struct Case {
        QRect desktop;
        QPoint topLeft;
    };
    const Case cases[] = {
        {QRect(0, 0, 1920, 1080), QPoint(460, 140)},
        {QRect(0, 0, 1000, 800), QPoint(0, 0)},
        {QRect(0, 0, 1367, 769), QPoint(183, -15)}, // truncated toward zero
        {QRect(0, 0, 800, 600), QPoint(-100, -100)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.topLeft, startupTopLeft(c.desktop)) << c.desktop.width();
}

TEST(Startup, IconAndConstants)
{
    EXPECT_EQ("/a/b/app.png", startupIconPath("/a/b/app").toStdString());
    EXPECT_EQ(320, DpiScale(320));
    EXPECT_STREQ("VORTELIS", get__APP_NAME());
    EXPECT_STREQ("calvexcam", get__LIB_WEXOCAM());
    EXPECT_STREQ("calvexnam", get__LIB_WEXONAM());
}

TEST(Startup, ProgramLinksNeitherLibrary)
{
    QProcess readelf;
    readelf.start("readelf", {"-d", QString(CALVEX_OUT_DIR) + "/vortelis"});
    ASSERT_TRUE(readelf.waitForFinished(10000));
    ASSERT_EQ(0, readelf.exitCode());
    const QString dynamic = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    EXPECT_TRUE(dynamic.contains("NEEDED"));
    EXPECT_FALSE(dynamic.contains("calvexcam"));
    EXPECT_FALSE(dynamic.contains("calvexnam"));
}

// A copy of the program in a fresh directory with the chosen libraries beside it, run
// headless with its settings inside that directory.
class InstalledCopy
{
public:
    InstalledCopy(const QString &cam, const QString &nam, bool strings)
    {
        QFile::copy(QString(CALVEX_OUT_DIR) + "/vortelis", dir_.file("vortelis"));
        QFile(dir_.file("vortelis")).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        if (!cam.isEmpty())
            QFile::link(cam, dir_.file("libcalvexcam.so"));
        if (!nam.isEmpty())
            QFile::link(nam, dir_.file("libcalvexnam.so"));
        if (strings)
            QFile::link(QString(CALVEX_OUT_DIR) + "/i18n", dir_.file("i18n"));
    }

    QString file(const QString &name) const { return dir_.file(name); }

    void start(const QProcessEnvironment &extra = QProcessEnvironment())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", dir_.path());
        env.insert("XDG_CONFIG_HOME", dir_.file(".config"));
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        process_.setProcessEnvironment(env);
        process_.setProgram(dir_.file("vortelis"));
        process_.start();
    }

    QProcess &process() { return process_; }

private:
    AppTempDir dir_;
    QProcess process_;
};

const QString kRealCam = QString(CALVEX_OUT_DIR) + "/libcalvexcam.so";
const QString kRealNam = QString(CALVEX_OUT_DIR) + "/libcalvexnam.so";

// How long a run of the program may take to end on its own: a bound against a hang, not an
// expectation of speed (a sanitizer build on a busy machine takes tens of seconds).
constexpr int kProgramEndMs = 120000;

QString fakeLib(const char *variant, const char *file)
{
    return QString(CALVEX_FAKE_LIB_DIR) + "/" + variant + "/" + file;
}

TEST(Startup, ExitsWithMinusOneWhenTheLibrariesCannotBeBound)
{
    struct Case {
        const char *what;
        QString cam, nam;
    };
    const Case cases[] = {
        {"no libraries", "", ""},
        {"camera library only", kRealCam, ""},
        {"network library only", "", kRealNam},
        {"camera library without DllPrefix", fakeLib("cam_no_prefix", "libcalvexcam.so"), kRealNam},
        {"network library without DllPrefix", kRealCam,
         fakeLib("nam_no_prefix", "libcalvexnam.so")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstalledCopy copy(c.cam, c.nam, true);
        copy.start();
        ASSERT_TRUE(copy.process().waitForFinished(kProgramEndMs));
        EXPECT_EQ(QProcess::NormalExit, copy.process().exitStatus());
        EXPECT_EQ(255, copy.process().exitCode());
    }
}

TEST(Startup, RunsWithBothLibrariesAndTheStringTables)
{
    InstalledCopy copy(kRealCam, kRealNam, true);
    copy.start();
    ASSERT_TRUE(copy.process().waitForStarted(10000));
    // Still running after three seconds: it got past binding and into the event loop.
    EXPECT_FALSE(copy.process().waitForFinished(3000))
        << copy.process().readAllStandardError().toStdString();
    EXPECT_EQ(QProcess::Running, copy.process().state());
    copy.process().kill();
    copy.process().waitForFinished(10000);
}

TEST(Startup, EndOfTheEventLoopWithdrawsTheHotPlugCallback)
{
    // The stand-in camera library ends the event loop as soon as it runs and records the
    // hot-plug calls; callbacks on library threads must not outlive the window.
    InstalledCopy copy(fakeLib("cam_exit_trace", "libcalvexcam.so"), kRealNam, true);
    QProcessEnvironment extra;
    extra.insert("CALVEX_FAKE_TRACE", copy.file("trace.txt"));
    copy.start(extra);
    ASSERT_TRUE(copy.process().waitForFinished(kProgramEndMs));
    EXPECT_EQ(QProcess::NormalExit, copy.process().exitStatus());
    EXPECT_EQ(0, copy.process().exitCode()) << copy.process().readAllStandardError().toStdString();
    QFile trace(copy.file("trace.txt"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly)) << "the program never withdrew its callback";
    // Registered by the window while it was built, withdrawn once the loop had ended.
    EXPECT_EQ("HotPlug(set, set)\nHotPlug(null, null)\n", trace.readAll().toStdString());
}

} // namespace
} // namespace calvex::test

// The simulated camera library as a shared library: it binds completely, enumerates the
// profile CALVEX_SIMCAM picks and streams on its own. Each profile is loaded in a process of
// its own, since a library is loaded once per process.

#include <atomic>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include "app/camera/wxlibloader.h"
#include "tests/app/temp_dir.h"

namespace
{

std::atomic<int> g_frames{0};

void onEvent(unsigned event, void *)
{
    if (event == EVT_IMAGE)
        ++g_frames;
}

// Run directly, or by the test below with CALVEX_SIMCAM and the count it expects.
TEST(SimCamLibrary, BindsEveryExportAndStreams)
{
    calvex::test::AppTempDir dir;
    QFile::link(CALVEX_SIMCAM_DIR "/libcalvexcam.so", dir.file("libcalvexcam.so"));
    QFile::link(CALVEX_OUT_DIR "/libcalvexnam.so", dir.file("libcalvexnam.so"));
    WXLibLoader lib;
    ASSERT_TRUE(lib.initLoader(dir.path()));
    EXPECT_TRUE(lib.missingExports().empty());
    EXPECT_EQ("Calvexcam", lib.camPrefix());
    const int expected = qEnvironmentVariableIsSet("CALVEX_SIMCAM_EXPECT")
                             ? qEnvironmentVariableIntValue("CALVEX_SIMCAM_EXPECT")
                             : 1;
    WexocamDeviceV2 records[128] = {};
    ASSERT_EQ(unsigned(expected), lib.DllEnumCamera(records));
    if (expected == 0)
        return;
    const bool mono = qgetenv("CALVEX_SIMCAM") == "mono";
    EXPECT_STREQ(mono ? "SimCam M1" : "SimCam C1", records[0].displayname);
    ASSERT_NE(nullptr, records[0].model);
    EXPECT_EQ(mono, (records[0].model->flag & 0x10) != 0);
    HCalvexcam h = lib.Calvexcam_Open(records[0].id);
    ASSERT_NE(nullptr, h);
    int w = 0, hgt = 0;
    EXPECT_EQ(0, lib.Calvexcam_get_Size(h, &w, &hgt));
    EXPECT_EQ(1280, w);
    EXPECT_EQ(960, hgt);
    ASSERT_EQ(0, lib.Calvexcam_StartPullModeWithCallback(h, &onEvent, nullptr));
    QElapsedTimer t;
    t.start();
    while (g_frames < 3 && t.elapsed() < 20000)
        QThread::msleep(5);
    EXPECT_GE(g_frames.load(), 3);
    lib.Calvexcam_Close(h);
}

TEST(SimCamLibrary, ProfilesInTheirOwnProcess)
{
    struct {
        const char *profile;
        int cameras;
    } cases[] = {{"none", 0}, {"two", 2}, {"mono", 1}, {"colour", 1}};
    for (auto c : cases) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CALVEX_SIMCAM", c.profile);
        env.insert("CALVEX_SIMCAM_EXPECT", QString::number(c.cameras));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=SimCamLibrary.BindsEveryExportAndStreams"});
        ASSERT_TRUE(child.waitForFinished(60000)) << c.profile;
        EXPECT_EQ(0, child.exitCode()) << c.profile << "\n" << child.readAll().toStdString();
    }
}

} // namespace

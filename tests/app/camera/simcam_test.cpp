// The simulated camera library as a shared library: it binds completely, enumerates the
// profile CALVEX_SIMCAM picks and streams on its own. Each profile is loaded in a process of
// its own, since a library is loaded once per process.

#include <atomic>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include "app/camera/wxlibloader.h"
#include "tests/app/temp_dir.h"
#include "tests/support/paths/test_paths.h"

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
    QFile::link(QString(CALVEX_SIMCAM_DIR) + "/libcalvexcam.so", dir.file("libcalvexcam.so"));
    QFile::link(QString(CALVEX_OUT_DIR) + "/libcalvexnam.so", dir.file("libcalvexnam.so"));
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
    while (g_frames < 3 && t.elapsed() < 120000)
        QThread::msleep(5);
    EXPECT_GE(g_frames.load(), 3);
    if (qgetenv("CALVEX_SIMCAM") == "pan") {
        // Consecutive frames: the second shows the scene 12 pixels further right.
        const size_t stride = ((1280 * 3 + 3) / 4) * 4;
        std::vector<unsigned char> a(stride * 960), b(stride * 960);
        unsigned pw = 0, ph = 0;
        ASSERT_EQ(0, lib.Calvexcam_PullImage(h, a.data(), 24, &pw, &ph));
        ASSERT_EQ(0, lib.Calvexcam_PullImage(h, b.data(), 24, &pw, &ph));
        ASSERT_EQ(1280u, pw);
        ASSERT_EQ(960u, ph);
        auto meanDiff = [&](int shift) {
            double sum = 0;
            long n = 0;
            for (size_t y = 0; y < 960; y += 7) {
                for (int x = 0; x + shift < 1280; x += 3) {
                    for (int c = 0; c < 3; ++c)
                        sum += std::abs(int(a[y * stride + size_t(x + shift) * 3 + size_t(c)]) -
                                        int(b[y * stride + size_t(x) * 3 + size_t(c)]));
                    n += 3;
                }
            }
            return sum / double(n);
        };
        EXPECT_LT(meanDiff(12), 4.0);
        EXPECT_GT(meanDiff(0), 3 * meanDiff(12));
    }
    lib.Calvexcam_Close(h);
}

TEST(SimCamLibrary, ProfilesInTheirOwnProcess)
{
    struct {
        const char *profile;
        int cameras;
    } cases[] = {{"none", 0}, {"two", 2}, {"mono", 1}, {"colour", 1}, {"pan", 1}};
    for (auto c : cases) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CALVEX_SIMCAM", c.profile);
        env.insert("CALVEX_SIMCAM_EXPECT", QString::number(c.cameras));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=SimCamLibrary.BindsEveryExportAndStreams"});
        // Generous: the pan profile draws a 27-megapixel scene first, slow on a loaded machine.
        ASSERT_TRUE(child.waitForFinished(240000)) << c.profile;
        EXPECT_EQ(0, child.exitCode()) << c.profile << "\n" << child.readAll().toStdString();
    }
}

} // namespace

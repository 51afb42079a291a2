// The placeholder main window: the language setting it hands to the string table, what it shows,
// and its network-library callback, which may run on a library thread at any time, also after
// the event loop has ended.

#include <thread>

#include <QLabel>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "tests/app/support/string_table_fixture.h"
#include "tests/app/temp_dir.h"

namespace calvex::test
{
namespace
{

// What the window handed to the network library.
struct NamCalls {
    WexonamCallback cb = nullptr;
    void *ctx = nullptr;
    int inits = 0;
    int finis = 0;
    unsigned flagValue = 99, flagMask = 99;
};
NamCalls g_nam;
unsigned g_cameras = 0;

int recordInit(WexonamCallback cb, void *ctx) noexcept
{
    g_nam.cb = cb;
    g_nam.ctx = ctx;
    ++g_nam.inits;
    return 0;
}
int recordPriFlag(unsigned value, unsigned mask) noexcept
{
    g_nam.flagValue = value;
    g_nam.flagMask = mask;
    return 0;
}
void recordFini() noexcept
{
    ++g_nam.finis;
}
unsigned enumCameras(WexocamDeviceV2 *) noexcept
{
    return g_cameras;
}

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        g_langcnt = 21; // as start-up sets it
        // The real libraries, then the network calls and the enumeration replaced by
        // recorders, so the test sees what the window hands over.
        QFile::link(CALVEX_OUT_DIR "/libcalvexcam.so", dir.file("libcalvexcam.so"));
        QFile::link(CALVEX_OUT_DIR "/libcalvexnam.so", dir.file("libcalvexnam.so"));
        ASSERT_TRUE(loader.initLoader(dir.path()));
        loader.Nam_Init = &recordInit;
        loader.Nam_PriFlag = &recordPriFlag;
        loader.Nam_Fini = &recordFini;
        loader.DllEnumCamera = &enumCameras;
        g_nam = NamCalls{};
        g_cameras = 0;
        identityStrings({"ids_nodevice"});
    }

    void storeLanguage(const QString &code)
    {
        QSettings s(get__APP_ORG_NAME(), get__CFG_NAME());
        s.setValue("SettingLang", code);
    }

    static QString shown(MainWindow &w)
    {
        auto *label = qobject_cast<QLabel *>(w.centralWidget());
        return label ? label->text() : QString("<no label>");
    }

    AppTempDir dir;
    WXLibLoader loader;
};

TEST_F(MainWindowTest, LanguageSettingOutsideTheTableFollowsTheSystem)
{
    struct Case {
        const char *stored;
        bool kept; // true: the stored code itself is used
    };
    const Case cases[] = {{"ko", true}, {"ptbr", true}, {"zz", false}, {"KO", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        storeLanguage(c.stored);
        MainWindow w;
        EXPECT_EQ(&w, g_mw);
        if (c.kept) {
            EXPECT_EQ(c.stored, w.language.toStdString());
        } else {
            // "def" was chosen and the string table wrote the system's code back.
            bool known = false;
            for (const LangEntry &row : g_langarr)
                known = known || w.language == QLatin1String(row.code);
            EXPECT_TRUE(known) << w.language.toStdString();
            EXPECT_NE("def", w.language.toStdString());
            EXPECT_NE(c.stored, w.language.toStdString());
        }
    }
}

TEST_F(MainWindowTest, ShowsTheBindingAndRegistersWithTheNetworkLibrary)
{
    MainWindow w;
    EXPECT_EQ(QSize(1000, 800), w.sizeHint());
    EXPECT_EQ("VORTELIS\nCalvexcam\nCalvexnam\n0\nids_nodevice", shown(w).toStdString());
    EXPECT_EQ(1, g_nam.inits);
    EXPECT_NE(nullptr, g_nam.cb);
    EXPECT_EQ(&w, g_nam.ctx);
    EXPECT_EQ(0u, g_nam.flagValue);
    EXPECT_EQ(1u, g_nam.flagMask);
    EXPECT_EQ(0, g_nam.finis);
    w.close();
    EXPECT_EQ(1, g_nam.finis);
}

TEST_F(MainWindowTest, NetworkEventsReachTheWindowOnlyWhileItIsAlive)
{
    MainWindow w;
    ASSERT_NE(nullptr, g_nam.cb);
    QSignalSpy posted(&w, &MainWindow::namEventCome);

    // A device-list event from a library thread is queued to the GUI thread, which refreshes.
    g_cameras = 2;
    std::thread([] { g_nam.cb(1, 0, g_nam.ctx, nullptr); }).join();
    EXPECT_EQ(1, posted.count());
    EXPECT_EQ("VORTELIS\nCalvexcam\nCalvexnam\n0\nids_nodevice", shown(w).toStdString())
        << "the refresh must wait for the GUI thread";
    QCoreApplication::processEvents();
    EXPECT_EQ("VORTELIS\nCalvexcam\nCalvexnam\n2", shown(w).toStdString());

    // After the event loop has ended the window is on its way out: nothing may be posted.
    calvex::g_mainWindowAlive.store(false);
    std::thread([] { g_nam.cb(1, 0, g_nam.ctx, nullptr); }).join();
    EXPECT_EQ(1, posted.count());
    // A callback without its context is ignored as well.
    calvex::g_mainWindowAlive.store(true);
    g_nam.cb(1, 0, nullptr, nullptr);
    EXPECT_EQ(1, posted.count());
}

} // namespace
} // namespace calvex::test

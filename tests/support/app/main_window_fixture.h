/*
 * Redirects settings and the home folder into a per-test folder, binds the libraries through links
 * placed there, then swaps five of the bound functions for recorders. The recorders are lambdas
 * without captures, so they report through the one static record behind libCalls() and not through
 * the fixture. A window built after SetUp() leaves its callbacks, contexts and call order there
 * for a test to check or to call back through. TearDown() lets queued saves finish while the
 * folder still exists.
 */
#pragma once
// A main window over the real libraries of the output directory, with the library calls it
// makes at construction recorded, and everything it stores kept in a temporary home: settings,
// home, pictures and movies folders.

#include <string>
#include <vector>

#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"
#include "app/filedialogs.h"
#include "app/mainwindow.h"
#include "tests/app/support/string_table_fixture.h"
#include "tests/app/temp_dir.h"
#include "tests/support/app/queued_saves.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{

// What the window handed to the libraries, in call order.
struct LibCalls {
    std::vector<std::string> order;
    CalvexcamNotifyCallback hotPlugCb = nullptr;
    void *hotPlugCtx = nullptr;
    CalvexcamNotifyCallback gigeCb = nullptr;
    void *gigeCtx = nullptr;
    WexonamCallback namCb = nullptr;
    void *namCtx = nullptr;
    // 99 stays until Nam_PriFlag is called, so a recorded 0 can be told from no call.
    unsigned flagValue = 99, flagMask = 99;
    int finis = 0;
    // State of the window when the hot-plug callback was registered.
    std::string stateAtHotPlug;
};

inline LibCalls &libCalls()
{
    // A static local of an inline function is one object for the whole test program. It outlives
    // each test, hence the reset in SetUp().
    static LibCalls calls;
    return calls;
}

// The cast is unchecked, so ctx must be the MainWindow pointer itself. A group with a null member
// adds nothing: a complete main window without a style sheet gives "g_mw dialogs widgets style=".
inline std::string windowState(void *ctx)
{
    auto *w = static_cast<MainWindow *>(ctx);
    std::string s;
    s += w == g_mw ? "g_mw " : "other ";
    s += w->setDlg && w->triggerOptionDlg && w->autoCaptureDlg ? "dialogs " : "";
    s += w->resItem && w->ctrlPanel && w->tabWidget && w->measureBar ? "widgets " : "";
    s += "style=" + w->styleSheet().toStdString();
    return s;
}

class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // setPath() does not reach QSettings objects that already exist, so it has to come before
        // a window is made.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.file("config"));
        qputenv("HOME", dir.file("home").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.file("config").toLocal8Bit());
        QDir().mkpath(dir.file("home"));
        g_langcnt = 21; // as start-up sets them
        g_zoomcnt = 13;
        QFile::link(QString(CALVEX_OUT_DIR) + "/libcalvexcam.so", dir.file("libcalvexcam.so"));
        QFile::link(QString(CALVEX_OUT_DIR) + "/libcalvexnam.so", dir.file("libcalvexnam.so"));
        // On failure the assertion leaves SetUp() here: the test body is skipped, but TearDown()
        // still runs.
        ASSERT_TRUE(loader.initLoader(dir.path()));
        loader.Calvexcam_HotPlug = [](CalvexcamNotifyCallback cb, void *ctx) noexcept {
            libCalls().order.push_back("HotPlug");
            libCalls().hotPlugCb = cb;
            libCalls().hotPlugCtx = ctx;
            // Without a context there is no window to describe, and stateAtHotPlug stays empty.
            if (ctx)
                libCalls().stateAtHotPlug = windowState(ctx);
        };
        loader.Calvexcam_GigeEnable = [](CalvexcamNotifyCallback cb, void *ctx) noexcept {
            libCalls().order.push_back("GigeEnable");
            libCalls().gigeCb = cb;
            libCalls().gigeCtx = ctx;
            return HRESULT(0);
        };
        loader.Nam_Init = [](WexonamCallback cb, void *ctx) noexcept {
            libCalls().order.push_back("Nam_Init");
            libCalls().namCb = cb;
            libCalls().namCtx = ctx;
            return 0;
        };
        loader.Nam_PriFlag = [](unsigned value, unsigned mask) noexcept {
            libCalls().order.push_back("Nam_PriFlag");
            libCalls().flagValue = value;
            libCalls().flagMask = mask;
            return 0;
        };
        loader.Nam_Fini = []() noexcept { ++libCalls().finis; };
        // Drops what an earlier test in the same process recorded.
        libCalls() = LibCalls{};
        identityStrings({"ids_edf", "ids_stitch", "ids_camera", "ids_measurement", "ids_open",
                         "ids_save", "ids_quicksave", "ids_videostarttimelapse", "ids_option",
                         "ids_about", "ids_zoom", "ids_exportcsv", "ids_del", "ids_scalebar",
                         "ids_calibrate", "ids_toolbarselect"});
        FileDialogs::clearAnswers();
        calvex::g_mainWindowAlive.store(true);
    }

    void TearDown() override
    {
        // Nothing the test queued is left to write into its folder once that goes.
        EXPECT_TRUE(queuedSavesDone()) << "writes or reads still queued";
        FileDialogs::clearAnswers();
        calvex::g_mainWindowAlive.store(true);
    }

    QString home() const { return dir.file("home"); }

    // Declared before the loader, so it is destroyed after it.
    AppTempDir dir;
    WXLibLoader loader;
};

} // namespace calvex::test

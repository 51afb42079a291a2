#pragma once
// The network camera over the fake network-camera library: a main window whose binding holds
// the real camera library and the fake network library (bound by WXLibLoader::initLoader from
// a directory of links), the fake's controls, and test access to WxNCamera.

#include <memory>
#include <utility>
#include <vector>

#include <QFile>
#include <QLibrary>
#include <QMetaObject>
#include <QThread>

#include "app/camera/wxncamera.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/counting_view.h"
#include "tests/support/app/fake_namcam.h"
#include "tests/support/paths/test_paths.h"

struct WxNCameraTestAccess {
    static void *handle(WxNCamera &c) { return c.handle_; }
    static QRect &wbRect(WxNCamera &c) { return c.wbRect_; }
    static unsigned long &reopenPauseMs() { return WxNCamera::reopenPauseMs_; }
    static CameraParam *loadParamsCfg(WxNCamera &c) { return c.loadParamsCfg(); }
    static void saveParamsCfg(WxNCamera &c) { c.saveParamsCfg(); }
    static QByteArray group(WxNCamera &c) { return c.group(); }
    static void event(WxNCamera &c, uint e, uint v) { c.onEventCome(e, v); }
};

namespace calvex::test
{

// Binds the real camera library and the fake network library from a directory of links. The
// main-window fixture's recording hot-plug and GigE registrations stay: the real ones would
// start library threads.
inline bool bindFakeNam(WXLibLoader &loader, const AppTempDir &dir)
{
    const auto hotPlug = loader.Calvexcam_HotPlug;
    const auto gige = loader.Calvexcam_GigeEnable;
    QDir().mkpath(dir.file("nam"));
    QFile::link(QString(CALVEX_OUT_DIR) + "/libcalvexcam.so", dir.file("nam/libcalvexcam.so"));
    QFile::link(QString(CALVEX_FAKE_LIB_DIR) + "/nam_cameras/libcalvexnam.so",
                dir.file("nam/libcalvexnam.so"));
    // A second binding replaces the first; the libraries themselves stay loaded.
    delete loader.camLib;
    delete loader.namLib;
    loader.camLib = nullptr;
    loader.namLib = nullptr;
    const bool ok = loader.initLoader(dir.file("nam"));
    loader.Calvexcam_HotPlug = hotPlug;
    loader.Calvexcam_GigeEnable = gige;
    return ok;
}

class NamCameraFixture : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(bindFakeNam(loader, dir));
        ASSERT_TRUE(loader.missingExports().empty());
        ASSERT_TRUE(nam.bind(loader.namLib));
        device = fakeNamDevice("n1", "NetCam A");
        resetLibrary();
        identityStrings({"ids_framerate", "ids_frame", "ids_record", "ids_video"});
        window = std::make_unique<CaptureWindow>();
        live = new CountingView(eVideoView);
        window->curView = live;
        WxNCameraTestAccess::reopenPauseMs() = 20;
    }
    void TearDown() override
    {
        if (cam)
            cam->closeDevice();
        nam.Reset();
        QCoreApplication::processEvents();
        cam.reset();
        if (window)
            window->curView = nullptr;
        delete live;
        window.reset();
        WxNCameraTestAccess::reopenPauseMs() = 5000;
        MainWindowFixture::TearDown();
    }

    // A fresh library holding the one device. Frames come only when a test fires them, so that
    // call logs stay exact.
    void resetLibrary()
    {
        nam.Reset();
        nam.SetStreaming(0);
        nam.AddDevice(&device);
    }
    // Makes the camera from the device record and routes the library's events to it the way
    // the control container does: queued onto the GUI thread, then eventOccurred.
    void makeCamera()
    {
        cam = std::make_unique<WxNCamera>(device);
        QObject::connect(cam.get(), &WxCamera::sendEvent, cam.get(), [this](eEvent e, int v) {
            events.push_back({int(e), v});
        });
        g_lib->Nam_Init(&NamCameraFixture::route, cam.get());
    }
    void openCamera()
    {
        makeCamera();
        ASSERT_EQ(0, cam->openDevice());
        nam.ClearCalls();
        events.clear();
    }
    static void route(unsigned event, unsigned value, void *ctx, WexonamEventExtra *)
    {
        // By name, so that Qt makes and frees the posted call itself: a functor would be built
        // here and freed on the GUI thread across a hand-over the thread checker cannot see.
        QMetaObject::invokeMethod(static_cast<WxNCamera *>(ctx), "eventOccurred",
                                  Qt::QueuedConnection, Q_ARG(uint, event), Q_ARG(uint, value));
    }
    // Fires an event from a library thread and lets the GUI thread handle it.
    void fire(unsigned event, unsigned value = 0)
    {
        nam.Fire(event, value);
        QCoreApplication::sendPostedEvents(cam.get());
    }
    // Calls a slot by name on the GUI thread (most are protected, as the container reaches
    // them only through connections).
    template <typename... A> void call(const char *slot, A... args)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(cam.get(), slot, Qt::DirectConnection, args...))
            << slot;
    }

    FakeNam nam;
    WexonamDevice device{};
    std::unique_ptr<CaptureWindow> window;
    std::unique_ptr<WxNCamera> cam;
    CountingView *live = nullptr;
    std::vector<std::pair<int, int>> events;
};

} // namespace calvex::test

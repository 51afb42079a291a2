// The camera-library camera's frame event on one core, over the simulated camera library: the
// pull into the frame buffer, the counters, no dark frame, and the copy into an unshown live
// view (1080p and 5 MP).

#include <QApplication>
#include <QMetaObject>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"
#include "app/camera/wxucamera.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/views/wxvideoview.h"
#include "tests/support/app/fakecamlib/fake_cam_lib.h"
#include "tests/support/paths/test_paths.h"

namespace
{

struct World {
    QTemporaryDir home;
    WXLibLoader loader;
    calvex::test::FakeCamLib fake;
    MainWindow *window = nullptr;
    World()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_event_road";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
        g_langcnt = 21;
        g_zoomcnt = 13;
        g_ml = new MapLoader;
        if (!loader.initLoader(CALVEX_OUT_DIR))
            std::abort();
        fake.install(loader);
        window = new MainWindow;
    }
};

World &world()
{
    static World *w = new World;
    return *w;
}

void BM_FrameEvent(benchmark::State &state)
{
    World &w = world();
    calvex::test::FakeProfile p = calvex::test::colourProfile();
    p.model.res[0] = {unsigned(state.range(0)), unsigned(state.range(1))};
    w.fake.setProfile(p);
    w.fake.esize = 0;
    WxUCamera cam(w.fake.device());
    WxVideoView view;
    w.window->curView = &view;
    if (cam.openDevice() != 0)
        state.SkipWithError("open failed");
    for (auto _ : state) {
        QMetaObject::invokeMethod(&cam, "onEventCome", Qt::DirectConnection, Q_ARG(uint, 4),
                                  Q_ARG(uint, 0));
        w.fake.clearLog(); // the fake's call log would grow without bound
    }
    cam.closeDevice();
    w.window->curView = nullptr;
}
BENCHMARK(BM_FrameEvent)->Args({1920, 1080})->Args({2592, 1944})->Unit(benchmark::kMillisecond);

} // namespace

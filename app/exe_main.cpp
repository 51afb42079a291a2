#include "app/exe_main.h"

#include <csignal>

#include <malloc.h>
#include <memory>

#include <QApplication>
#include <QIcon>
#include <QScreen>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/program_end.h"
#include "app/start_threads.h"
#include "imagepro/global/parallel_pool.h"

QPoint startupTopLeft(const QRect &desktop)
{
    return QPoint((desktop.width() - 1000) / 2, (desktop.height() - 800) / 2);
}

QString startupIconPath(const QString &exePath)
{
    return exePath + ".png";
}

void prepareProcess()
{
    std::signal(SIGXFSZ, SIG_IGN);
    // The C library gives each thread that allocates a heap of its own, up to eight a
    // processor, and each reserves 64 MiB of address space however little it holds: under an
    // address-space limit (`ulimit -v`) the reservations of a dozen threads take the room the
    // display's backing store, a large image or a recording needs. Two heaps, set before any
    // thread runs (a thread's heap is chosen at its first allocation).
    mallopt(M_ARENA_MAX, kHeapsAtMost);
}

int exe_main(int argc, char **argv)
{
    prepareProcess();
    // Before Qt starts a thread: a refused one would leave the program waiting for ever.
    if (!threadsCanStart())
        return 1;
    g_langcnt = 21;
    g_zoomcnt = 13;
    QCoreApplication::setOrganizationName(QString::fromLocal8Bit(get__APP_ORG_NAME()));
    QCoreApplication::setOrganizationDomain(QString::fromLocal8Bit(get__APP_ORG_DOMAIN()));
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(get__APP_NAME()));
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);

    QApplication app(argc, argv);
    // Before the window, while no other thread runs OpenCV code: OpenCV's loops then run on
    // threads started where a refusal by the system is seen, never on ones that end the program.
    ParallelPool::install();
    app.setWindowIcon(QIcon(startupIconPath(QCoreApplication::applicationFilePath())));

    WXLibLoader loader;
    if (!loader.initLoader())
        return -1;

    MapLoader strings;
    auto window = std::make_unique<MainWindow>();
    window->move(startupTopLeft(app.primaryScreen()->virtualGeometry()));
    window->setWindowState(Qt::WindowMaximized);
    app.installEventFilter(window.get());
    window->show();
    ProgramEnd ending(window.get());
    const int rc = ending.closeWindow(app.exec());

    // Library callbacks may still arrive on library threads: withdraw the hot-plug
    // registration and tell every other registered callback that the window is going.
    g_lib->Calvexcam_HotPlug(nullptr, nullptr);
    calvex::g_mainWindowAlive.store(false);
    window.reset();
    // Stills still queued (time-lapse shots, triggered images) are written whole before the
    // program ends; what failed is told.
    return ending.finishWrites(rc);
}

// A stand-in camera library for the start-up tests (never shipped): it lets the program start
// and then end its event loop on its own, and records what the program tells the library on
// the way out.
//   DllEnumCamera      finds no camera and queues a quit of the application's event loop;
//   Calvexcam_HotPlug  appends "HotPlug(<fn>, <ctx>)" to the file named by CALVEX_FAKE_TRACE,
//                      each argument written as "null" or "set"; a registration (the window
//                      registers while it is built, before the loop runs) also queues the quit.
// Every other operation is left out, so the program binds it to its stand-in.

#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QMetaObject>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT const char *DllPrefix()
{
    return "Calvexcam";
}

FAKE_EXPORT unsigned DllEnumCamera(void *)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
    return 0;
}

FAKE_EXPORT void Calvexcam_HotPlug(void *fn, void *ctx)
{
    if (fn)
        QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
    const char *path = std::getenv("CALVEX_FAKE_TRACE");
    if (!path)
        return;
    if (FILE *f = std::fopen(path, "a")) {
        std::fprintf(f, "HotPlug(%s, %s)\n", fn ? "set" : "null", ctx ? "set" : "null");
        std::fclose(f);
    }
}

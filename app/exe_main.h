#pragma once
// Process entry of the application: binds the libraries, loads the string table through the
// main window and runs the event loop.

#include <QPoint>
#include <QRect>
#include <QString>

// Runs the application; returns exec()'s result, -1 when the libraries cannot be bound, or 1
// when the system gives it too few threads to start (see app/start_threads.h).
int exe_main(int argc, char **argv);

// What the process sets for itself before anything else runs (exe_main's first step): SIGXFSZ
// is ignored, so that a write past a file-size limit (`ulimit -f`) fails with EFBIG into the
// paths that handle a full disk (a recording ends with its file whole, a still says it could
// not be saved) instead of ending the program with every open tab; and the C library's heaps
// are kHeapsAtMost, however many threads allocate, so that their reserved address space stays
// small under an address-space limit.
void prepareProcess();
constexpr int kHeapsAtMost = 2;

// Top-left corner of a 1000 x 800 window centred on a desktop of the given geometry's size,
// each half-difference truncated toward zero (it may be negative on a small desktop).
QPoint startupTopLeft(const QRect &desktop);

// The window icon file of the executable at exePath: the same path with ".png" appended.
QString startupIconPath(const QString &exePath);

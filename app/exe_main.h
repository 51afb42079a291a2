#pragma once
// Process entry of the application: binds the libraries, loads the string table through the
// main window and runs the event loop.

#include <QPoint>
#include <QRect>
#include <QString>

// Runs the application; returns exec()'s result, or -1 when the libraries cannot be bound.
int exe_main(int argc, char **argv);

// Top-left corner of a 1000 x 800 window centred on a desktop of the given geometry's size,
// each half-difference truncated toward zero (it may be negative on a small desktop).
QPoint startupTopLeft(const QRect &desktop);

// The window icon file of the executable at exePath: the same path with ".png" appended.
QString startupIconPath(const QString &exePath);

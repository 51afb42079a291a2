#pragma once
// The application's wall clock: the local date and time that name saved files and their
// sub-folders and that go into the live view's watermark. Tests replace the source to fix the
// time; everything else reads the system clock. GUI thread only.

#include <functional>

#include <QDateTime>

class AppClock
{
public:
    static QDateTime now();
    // An empty function restores the system clock.
    static void setSource(std::function<QDateTime()> source);
};

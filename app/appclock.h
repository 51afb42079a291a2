#pragma once
// The application's time sources: the date-time for generated names and information lines, and
// a monotonic millisecond count for intervals on the GUI thread (how long no frame has come).
// Tests fix the date-time with AppClock::setFixed (an invalid date-time goes back to the system
// clock) and move the monotonic count on with AppClock::advanceMs.

#include <QDateTime>
#include <QElapsedTimer>

class AppClock
{
public:
    static QDateTime now()
    {
        const QDateTime &f = fixed();
        return f.isValid() ? f : QDateTime::currentDateTime();
    }
    static void setFixed(const QDateTime &t) { fixed() = t; }

    // GUI thread only.
    static qint64 monotonicMs() { return monotonic().elapsed() + skewMs(); }
    static void advanceMs(qint64 ms) { skewMs() += ms; }

private:
    static QDateTime &fixed()
    {
        static QDateTime t;
        return t;
    }
    static QElapsedTimer &monotonic()
    {
        static QElapsedTimer t = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
        return t;
    }
    static qint64 &skewMs()
    {
        static qint64 skew = 0;
        return skew;
    }
};

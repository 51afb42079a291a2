#pragma once
// The application's date-time source for generated names and information lines. Tests fix it
// with AppClock::setFixed; an invalid date-time goes back to the system clock.

#include <QDateTime>

class AppClock
{
public:
    static QDateTime now()
    {
        const QDateTime &f = fixed();
        return f.isValid() ? f : QDateTime::currentDateTime();
    }
    static void setFixed(const QDateTime &t) { fixed() = t; }

private:
    static QDateTime &fixed()
    {
        static QDateTime t;
        return t;
    }
};

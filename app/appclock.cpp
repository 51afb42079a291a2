/*
 * Answers with the installed callable's date-time, or the system clock's while that callable is
 * empty.
 */
#include "app/appclock.h"

#include <utility>

namespace
{

std::function<QDateTime()> &source()
{
    static std::function<QDateTime()> s;
    return s;
}

} // namespace

QDateTime AppClock::now()
{
    return source() ? source()() : QDateTime::currentDateTime();
}

void AppClock::setSource(std::function<QDateTime()> s)
{
    source() = std::move(s);
}

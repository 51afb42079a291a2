#include "app/settings_access.h"

#include <QSettings>

#include "app/app_globals.h"

namespace
{

QString settingsKey(const char *group, const char *key)
{
    return QString::fromLocal8Bit(group) + '/' + QString::fromLocal8Bit(key);
}

} // namespace

bool cfgWrite(const char *group, const char *key, qint64 value)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromLocal8Bit(get__APP_ORG_NAME()),
                       QString::fromLocal8Bit(get__CFG_NAME()));
    settings.setValue(settingsKey(group, key), value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString cfgFileName()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromLocal8Bit(get__APP_ORG_NAME()),
                     QString::fromLocal8Bit(get__CFG_NAME()))
        .fileName();
}

qint64 cfgRead(const char *group, const char *key, qint64 def, qint64 min, qint64 max)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromLocal8Bit(get__APP_ORG_NAME()),
                       QString::fromLocal8Bit(get__CFG_NAME()));
    const qint64 v = settings.value(settingsKey(group, key), def).toLongLong();
    if (v > max)
        return max;
    if (v < min)
        return min;
    return v;
}

qint64 cfgRead(const char *group, const char *key, stParam *p)
{
    return cfgRead(group, key, p->value, p->min, p->max);
}

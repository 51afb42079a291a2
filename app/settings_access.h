#pragma once
// Clamped access to the application's settings store. Every call opens and closes its own
// settings object (organisation and application name from the build constants), so each
// write reaches the store at once. Meant for occasional use from the GUI thread.

#include <QString>

// One clamped camera setting. supported is kept by the camera code; the settings helpers
// neither read nor write it.
struct stParam {
    qint64 value;
    qint64 min;
    qint64 max;
    bool supported;
};

inline void setParam(stParam &p, qint64 value, qint64 min, qint64 max, bool supported)
{
    p = {value, min, max, supported};
}

// Writes group/key and syncs the store. False when the store could not be written (a full
// disk, a read-only folder); the store's file is then as it was (it is replaced whole or not
// at all).
bool cfgWrite(const char *group, const char *key, qint64 value);
// The file of the settings store, for the message about a failed write.
QString cfgFileName();
// group/key as a 64-bit integer (def when missing, 0 when not a number), then clamped: above
// max gives max, otherwise below min gives min. max is tested first.
qint64 cfgRead(const char *group, const char *key, qint64 def, qint64 min, qint64 max);
// The same with the record's value as default and its range; the record is not changed.
qint64 cfgRead(const char *group, const char *key, stParam *p);

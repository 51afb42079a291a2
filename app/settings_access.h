#pragma once
// Clamped access to the application's settings store. Every call opens and closes its own
// settings object (organisation and application name from the build constants), so each
// write reaches the store at once. Meant for occasional use from the GUI thread.

#include <functional>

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
// at all), and the failure is noted as by cfgNoteFailure.
bool cfgWrite(const char *group, const char *key, qint64 value);

// A store that cannot be written fails every write of a run the same way: the user is told
// once for the run, not once for each key or each writer. A run spans what one occasion
// writes (a camera's close writes its parameters, its regions and the panels' states; the
// program's close writes the window's settings as well); runs opened inside one join it, and
// the first failure of the run is told, by the teller, when the outermost run ends. A write
// outside any run is a run of its own.
class CfgWriteRun
{
public:
    CfgWriteRun();
    ~CfgWriteRun() { finish(); }
    CfgWriteRun(const CfgWriteRun &) = delete;
    CfgWriteRun &operator=(const CfgWriteRun &) = delete;

    // Ends the run now (the destructor then does nothing). With last, the teller is dropped
    // before it is asked: nothing written after this run is told (the program is ending).
    void finish(bool last = false);

private:
    bool finished_ = false;
};

// Who tells a failed run: the file of the store and the cause in the system's words (empty
// when none could be found). Without one (none set, or dropped by a last run) a failed run
// is told to no one.
using CfgFailureTeller = std::function<void(const QString &path, const QString &cause)>;
void cfgSetFailureTeller(CfgFailureTeller teller);

// Notes that the store at path could not be written, for a writer with a settings object of
// its own. The cause is looked for when the outermost run ends (a camera's close has stopped
// its recording by then), by trying what the store's own write does, in its order: opening
// the file for writing, then creating and filling a file in its folder (or making the folder);
// the first try that fails gives it. The tries write nothing to an existing file: the filler
// is a nameless file of their own that vanishes with them, and is not written at all on a disk
// that has not the room for it (ENOSPC then).
void cfgNoteFailure(const QString &path);

// group/key as a 64-bit integer (def when missing, 0 when not a number), then clamped: above
// max gives max, otherwise below min gives min. max is tested first.
qint64 cfgRead(const char *group, const char *key, qint64 def, qint64 min, qint64 max);
// The same with the record's value as default and its range; the record is not changed.
qint64 cfgRead(const char *group, const char *key, stParam *p);

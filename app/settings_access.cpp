#include "app/settings_access.h"

#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "app/app_globals.h"
#include "app/staged_file.h"

namespace
{

QString settingsKey(const char *group, const char *key)
{
    return QString::fromLocal8Bit(group) + '/' + QString::fromLocal8Bit(key);
}

// The open runs and the first failure among them. GUI thread only, as the store's users are.
struct Runs {
    int depth = 0;
    QString path; // the first failed store, empty while nothing failed
    CfgFailureTeller teller;
};

Runs &runs()
{
    static Runs r;
    return r;
}

// Why the folder (or a folder on the way to it) cannot be made: the first missing one is made
// and taken away again.
int missingFolderError(const QByteArray &folder)
{
    QByteArray missing = folder;
    for (;;) {
        const int slash = missing.lastIndexOf('/');
        if (slash <= 0)
            break;
        struct stat st;
        if (::stat(missing.left(slash).constData(), &st) == 0 || errno != ENOENT)
            break;
        missing = missing.left(slash);
    }
    if (::mkdir(missing.constData(), 0700) != 0)
        return errno;
    ::rmdir(missing.constData());
    return 0;
}

// A file of the probe's own in folder, open for writing, that no one else can reach: one
// without a name (O_TMPFILE), so nothing planted at a name is opened or truncated, and the
// file goes with the descriptor even when the process is killed. Where the file system has no
// such files, one made exclusively under a name of random letters and unlinked at once (a kill
// in the few system calls between leaves it empty). -1 with errno when none can be made.
int probeFile(const QByteArray &folder, const QByteArray &file)
{
    int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_EXCL | O_CLOEXEC, 0600);
    // EISDIR: a kernel that reads the flag as O_DIRECTORY alone.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    QByteArray name = file + ".probe-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Only the file just made goes: a writer of the folder may have put another in its place.
    struct stat made, there;
    if (::fstat(fd, &made) == 0 && ::lstat(name.constData(), &there) == 0 &&
        made.st_dev == there.st_dev && made.st_ino == there.st_ino)
        ::unlink(name.constData());
    return fd;
}

// The store is replaced by a new file made in its folder: a file of the probe's own is made
// there and filled with room for the store as it is and well more. A disk that has not that
// much room left gives ENOSPC without a byte written: the probe takes no disk's last bytes.
int folderError(const QByteArray &file)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(file)).absolutePath());
    const int fd = probeFile(folder, file);
    if (fd < 0) {
        const int err = errno;
        return err == ENOENT ? missingFolderError(folder) : err;
    }
    struct stat st;
    const qint64 stored = ::stat(file.constData(), &st) == 0 ? qint64(st.st_size) : 0;
    const std::vector<char> block(size_t(stored) + (256 << 10), ' ');
    int err = 0;
    // The superuser may write into the blocks the file system keeps back for it.
    struct statvfs vfs;
    if (::fstatvfs(fd, &vfs) == 0) {
        const unsigned long long blocks = ::geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
        if (blocks * vfs.f_frsize < block.size())
            err = ENOSPC;
    }
    for (size_t done = 0; done < block.size() && err == 0;) {
        const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
        if (n < 0 && errno != EINTR)
            err = errno;
        else if (n == 0)
            err = ENOSPC;
        else if (n > 0)
            done += size_t(n);
    }
    // Its blocks are given back here: the file has no name left to remove.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

// The store's own file is opened for reading and writing before anything is written; nothing
// is written to it here. Only a regular file is opened: opening a device or a FIFO can act on
// it.
int fileError(const QByteArray &file)
{
    struct stat st;
    if (::stat(file.constData(), &st) != 0)
        return 0; // none yet: it is made new
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return 0;
    const int fd = ::open(file.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// Why the store file at path cannot be written, in the system's words; empty when every try
// succeeds.
QString failureCause(const QString &path)
{
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    int err = fileError(file);
    if (err == 0)
        err = folderError(file);
    return err == 0 ? QString() : systemErrorText(err);
}

} // namespace

CfgWriteRun::CfgWriteRun()
{
    ++runs().depth;
}

void CfgWriteRun::finish(bool last)
{
    if (finished_)
        return;
    finished_ = true;
    Runs &r = runs();
    const CfgFailureTeller teller = r.teller;
    if (last)
        r.teller = nullptr;
    if (--r.depth > 0 || r.path.isEmpty())
        return;
    // Taken before it is told: the box's own event loop may run writes of a new run.
    const QString path = std::exchange(r.path, QString());
    // The cause is looked for only now, once the occasion's writes are done: a camera's close
    // has stopped its recording by then, and the probe's filler never competes with a
    // recording for the last room on a disk they share. Nobody to tell, nothing to look for.
    if (teller)
        teller(path, failureCause(path));
}

void cfgSetFailureTeller(CfgFailureTeller teller)
{
    runs().teller = std::move(teller);
}

void cfgNoteFailure(const QString &path)
{
    CfgWriteRun run;
    Runs &r = runs();
    if (r.path.isEmpty())
        r.path = path; // the run's first failure is its cause
}

bool cfgWrite(const char *group, const char *key, qint64 value)
{
    CfgWriteRun run; // told after the store is closed again
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromLocal8Bit(get__APP_ORG_NAME()),
                       QString::fromLocal8Bit(get__CFG_NAME()));
    settings.setValue(settingsKey(group, key), value);
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    cfgNoteFailure(settings.fileName());
    return false;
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

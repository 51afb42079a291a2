#include "app/settings_access.h"

#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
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
    QString path; // empty while nothing failed
    QString cause;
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

// The store is replaced by a new file made in its folder: a file made there and filled with
// room for the store as it is and well more, then removed.
int folderError(const QByteArray &file)
{
    const QByteArray probe = file + '.' + QByteArray::number(::getpid()) + ".probe";
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        return err == ENOENT ? missingFolderError(QFile::encodeName(
                                   QFileInfo(QFile::decodeName(file)).absolutePath()))
                             : err;
    }
    struct stat st;
    const qint64 stored = ::stat(file.constData(), &st) == 0 ? qint64(st.st_size) : 0;
    const std::vector<char> block(size_t(stored) + (256 << 10), ' ');
    int err = 0;
    for (size_t done = 0; done < block.size() && err == 0;) {
        const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
        if (n < 0 && errno != EINTR)
            err = errno;
        else if (n == 0)
            err = ENOSPC;
        else if (n > 0)
            done += size_t(n);
    }
    if (::close(fd) != 0 && err == 0)
        err = errno;
    ::unlink(probe.constData());
    return err;
}

// The store's own file is opened for reading and writing before anything is written.
int fileError(const QByteArray &file)
{
    struct stat st;
    if (::stat(file.constData(), &st) != 0)
        return 0; // none yet: it is made new
    if (S_ISDIR(st.st_mode))
        return EISDIR;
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
    const QString cause = std::exchange(r.cause, QString());
    if (teller)
        teller(path, cause);
}

void cfgSetFailureTeller(CfgFailureTeller teller)
{
    runs().teller = std::move(teller);
}

void cfgNoteFailure(const QString &path)
{
    CfgWriteRun run;
    Runs &r = runs();
    if (!r.path.isEmpty())
        return; // the run's first failure is its cause
    r.path = path;
    r.cause = failureCause(path);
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

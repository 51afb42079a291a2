#include "app/staged_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include "app/app_globals.h"
#include "app/format_id_text.h"
#include "app/map_loader.h"

namespace
{
// Staging names are the target's name with ".<pid>-<n>.part" after it: in the same folder, so
// the move stays on one file system and is a single rename.
std::atomic<unsigned> stagingSerial{0};

QString stagingCandidate(const QString &target)
{
    return target + QString(".%1-%2.part").arg(::getpid()).arg(stagingSerial++);
}

// The file a save to path writes: path itself, or, when path is a symbolic link, the name at
// the end of its chain of links, whether a file is there yet or not (a dangling link's target
// is created in its folder). The move then lands on that file and every link to it stays a
// link. A relative link is read from the folder of the link that holds it; nothing is cleaned
// up as text ("a/../b"), so the kernel's reading of the name holds. A chain that does not end
// (a loop) names no file to write: path itself is replaced then.
QString linkTarget(const QString &path)
{
    QByteArray name = QFile::encodeName(path);
    // The kernel's own limit on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return QFile::decodeName(name);
        char text[PATH_MAX];
        const ssize_t length = ::readlink(name.constData(), text, sizeof text);
        if (length <= 0 || length == ssize_t(sizeof text))
            return QFile::decodeName(name);
        const QByteArray next(text, int(length));
        if (next.startsWith('/'))
            name = next;
        else
            name = name.left(name.lastIndexOf('/') + 1) + next;
    }
    return path;
}

// The folder that holds path's entry, read as the kernel reads it.
QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// fsync of a file by name: a writer that closed it may have left data in the page cache whose
// write-back would still fail (a quota, a network file system).
int syncByName(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int rc = ::fsync(fd);
    const int err = rc == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems (and /dev/full) cannot sync; nothing is lost by that alone.
    return err == EINVAL || err == EROFS ? 0 : err;
}

// Whether the file at path has grown to the process's file-size limit. Writers by name write
// through stdio, and cfitsio and Exiv2 both let the failure of the last flush at fclose go
// unsaid: the write that crossed the limit then cut the file without a word. A file that stands
// at the limit is taken for cut, since a whole one cannot be told from it.
bool reachedSizeLimit(const QByteArray &path)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && rlim_t(st.st_size) >= limit.rlim_cur;
}

// Whether the entry name of the folder may be replaced by the move: nothing there, a regular
// file (whose permissions go to mode when asked) or a symbolic link (the link itself is then
// replaced, never what it names). A device node, a FIFO or a socket is no file's place: the
// move would put a plain file where it was (as the superuser, into /dev), and a folder cannot
// take a file. Those are refused and left as they are.
int placeError(int folder, const QByteArray &name, std::optional<mode_t> *mode = nullptr)
{
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISREG(st.st_mode)) {
        if (mode)
            *mode = mode_t(st.st_mode & 07777);
        return 0;
    }
    if (S_ISLNK(st.st_mode))
        return 0;
    return noRegularFileError(st.st_mode);
}

// The last part of a path: the name of its entry in its folder.
QByteArray entryName(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    return name.mid(name.lastIndexOf('/') + 1);
}

// The move into place within one folder; without replace, one that fails on an existing file.
int moveIntoPlace(int folder, const QByteArray &from, const QByteArray &to, bool replace)
{
    if (replace)
        return ::renameat(folder, from.constData(), folder, to.constData()) == 0 ? 0 : errno;
    if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace move: a hard link fails on an existing name too.
    if (::linkat(folder, from.constData(), folder, to.constData(), 0) != 0)
        return errno;
    ::unlinkat(folder, from.constData(), 0);
    return 0;
}
} // namespace

StagedFile::StagedFile(QString finalPath, bool replace)
    : final_(std::move(finalPath)), replace_(replace)
{
}

StagedFile::~StagedFile()
{
    if (!committed_)
        discard();
    if (folder_ >= 0)
        ::close(folder_);
}

bool StagedFile::findPlace()
{
    target_ = linkTarget(final_);
    // The folder is held open: the check of what the name holds and the move are both made
    // in this folder, whatever becomes of the path to it meanwhile.
    folder_ =
        ::open(QFile::encodeName(folderOf(target_)).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        failWith(errno);
        return false;
    }
    // Refused before anything is written: the user learns at once that this name cannot be
    // saved to, and no file is staged for nothing.
    if (const int err = placeError(folder_, entryName(target_))) {
        failWith(err);
        return false;
    }
    return true;
}

bool StagedFile::open()
{
    if (failed_ || !staging_.isEmpty() || !findPlace())
        return false;
    for (int tries = 0; tries < 100; ++tries) {
        const QString candidate = stagingCandidate(target_);
        const int fd = ::openat(folder_, entryName(candidate).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            failWith(errno);
            return false;
        }
        staging_ = candidate;
        if (!file_.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                        QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            failWith(file_.errorString());
            discard();
            return false;
        }
        return true;
    }
    failWith(EEXIST);
    return false;
}

bool StagedFile::closeDevice()
{
    if (!file_.isOpen())
        return !failed_;
    const bool flushed = file_.flush();
    if (!file_.firstError.isEmpty())
        failWith(file_.firstError);
    else if (!flushed || file_.error() != QFileDevice::NoError)
        failWith(file_.errorString());
    file_.close();
    return !failed_;
}

bool StagedFile::reserve()
{
    if (failed_ || !staging_.isEmpty() || !findPlace())
        return false;
    for (int tries = 0; tries < 100; ++tries) {
        const QString candidate = stagingCandidate(target_);
        struct stat st;
        if (::fstatat(folder_, entryName(candidate).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT) {
            staging_ = candidate;
            return true;
        }
    }
    failWith(EEXIST);
    return false;
}

bool StagedFile::writeByName(const std::function<bool(const QString &path)> &writer,
                             const QString &why)
{
    if (failed_ || staging_.isEmpty() || file_.isOpen())
        return false;
    // Whatever errno holds after a failure is the writer's: nothing before it counts.
    errno = 0;
    int err = 0;
    if (writer(staging_)) {
        if (!reachedSizeLimit(QFile::encodeName(staging_)))
            return true;
        err = EFBIG;
    } else {
        err = errno;
    }
    failWith(err != 0 ? systemErrorText(err) : why);
    return false;
}

bool StagedFile::commit()
{
    if (committed_)
        return true;
    closeDevice();
    if (staging_.isEmpty())
        failWith(ENOENT);
    if (!failed_) {
        const QByteArray from = entryName(staging_);
        const QByteArray to = entryName(target_);
        // A replacement keeps the permissions of the file it replaces.
        std::optional<mode_t> mode;
        int err = placeError(folder_, to, &mode);
        if (err == 0 && mode)
            ::fchmodat(folder_, from.constData(), *mode, 0);
        if (err == 0)
            err = syncByName(QFile::encodeName(staging_));
        // Looked at again just before the move, after the sync's wait: what the name holds
        // now is what the move would replace. Only a writer of this very folder can still put
        // a node there between this look and the move, a few system calls later.
        if (err == 0)
            err = placeError(folder_, to);
        if (err == 0)
            err = moveIntoPlace(folder_, from, to, replace_);
        if (err != 0)
            failWith(err);
    }
    if (failed_) {
        discard();
        return false;
    }
    committed_ = true;
    // The folder's entry too: after a crash the name holds the new file or the old one.
    const int dir = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

qint64 StagedFile::Device::writeData(const char *data, qint64 len)
{
    qint64 written = QFile::writeData(data, len);
    if (written < 0 && firstError.isEmpty())
        firstError = errorString();
    // Qt stops at a short write and tells only how much went, not why. The rest is written here
    // until it goes or the system names its cause: a full disk, a file-size limit.
    while (written >= 0 && written < len) {
        const ssize_t more = ::write(handle(), data + written, size_t(len - written));
        if (more < 0 && errno == EINTR)
            continue;
        if (more <= 0) {
            if (firstError.isEmpty())
                firstError = systemErrorText(more < 0 ? errno : EIO);
            break;
        }
        written += more;
    }
    return written;
}

void StagedFile::failWith(int err)
{
    failWith(systemErrorText(err));
}

void StagedFile::failWith(const QString &why)
{
    // The first failure is the cause; what follows from it says less.
    if (failed_)
        return;
    failed_ = true;
    error_ = why;
}

void StagedFile::discard()
{
    if (file_.isOpen())
        file_.close();
    if (!staging_.isEmpty())
        ::unlink(QFile::encodeName(staging_).constData());
}

int noRegularFileError(unsigned mode)
{
    if (S_ISREG(mode))
        return 0;
    return S_ISDIR(mode) ? EISDIR : ENOTSUP;
}

QString systemErrorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString saveFailureText(const QString &path, const QString &reason)
{
    const QString text =
        formatIdText(g_ml->value("ids_savefilefail2"), {QDir::toNativeSeparators(path)});
    return reason.isEmpty() ? text : text + "\n" + reason;
}

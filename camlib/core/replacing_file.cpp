#include "camlib/core/replacing_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calvex
{
namespace
{

// Process-wide, so that two writers of one name in this process never share a temporary.
std::atomic<unsigned> g_tempSerial{0};

// The folder part of path ("." when it has none) and the name part.
std::pair<std::string, std::string> splitPath(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Syncs the folder, so that the rename survives a crash as well; a file system that cannot
// sync folders loses nothing the rename did not already do.
void syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Whether the final name may be replaced: nothing there, a regular file or a symbolic link
// (0); EISDIR for a folder, EINVAL for any other node (a device, a pipe, a socket).
int placeError(const std::string &path)
{
    struct stat st {
    };
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

} // namespace

ReplacingFile::ReplacingFile(std::string path) : path_(std::move(path)) {}

ReplacingFile::~ReplacingFile()
{
    discard();
}

int ReplacingFile::open()
{
    if (fd_ >= 0 || error_)
        return error_ ? error_ : EBUSY;
    struct stat st {
    };
    if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path_.c_str(), resolved))
            path_ = resolved;
    }
    const bool exists = ::stat(path_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, a pipe, a socket or a folder under the final name stays as it is: the
        // rename would put a regular file in its place, and writing into it is no save (a
        // pipe without a reader blocks for good, a device takes the bytes somewhere else).
        error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return error_;
    }
    hasMode_ = exists;
    mode_ = static_cast<unsigned>(st.st_mode & 07777);

    const auto [folder, name] = splitPath(path_);
    // Hidden and marked, beside the final name; a long name is cut so that the temporary's
    // name still fits the folder's limit.
    const std::string stem = "." + name.substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()),
                      g_tempSerial.fetch_add(1, std::memory_order_relaxed));
        std::string temp = folder + "/" + stem + suffix;
        // 0666 less the umask, as a file created under the final name would get.
        fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temp_ = std::move(temp);
            if (hasMode_)
                ::fchmod(fd_, static_cast<mode_t>(mode_));
            return 0;
        }
        if (errno != EEXIST)
            break;
    }
    error_ = errno;
    return error_;
}

bool ReplacingFile::write(const void *data, size_t size)
{
    if (error_)
        return false;
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    const auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error has no errno of its own.
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int ReplacingFile::commit()
{
    if (!error_ && fd_ < 0)
        error_ = EBADF;
    if (error_) {
        discard();
        return error_;
    }
    // Data a file system took into its cache can still fail to reach the disk: the sync and
    // the close report that, and only then is the file whole.
    if (::fsync(fd_) != 0)
        error_ = errno;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && !error_ && errno != EINTR)
        error_ = errno;
    if (error_) {
        discard();
        return error_;
    }
    // What was under the final name at open may have been replaced since: a pipe or a device
    // put there meanwhile is refused as it would have been at open. A link is replaced
    // itself by the rename, never what it names.
    const int place = placeError(path_);
    if (place) {
        error_ = place;
        discard();
        return error_;
    }
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        error_ = errno;
        discard();
        return error_;
    }
    temp_.clear();
    syncFolder(splitPath(path_).first);
    return 0;
}

void ReplacingFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

int replaceFileContents(const std::string &path, const void *data, size_t size, bool *openFailed)
{
    ReplacingFile file(path);
    const int opened = file.open();
    if (openFailed)
        *openFailed = opened != 0;
    if (opened)
        return opened;
    file.write(data, size);
    return file.commit();
}

} // namespace calvex

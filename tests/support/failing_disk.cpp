/*
 * Produces real write failures from the kernel instead of simulated ones. A SmallDisk mounts its
 * own tmpfs, which a test can fill or turn read-only, and a FileSizeLimit lowers the limit of the
 * whole process until it is destroyed. runInChild confines such changes to a forked process and
 * brings the result back through a pipe; inChildWithFileSizeLimit combines it with the limit.
 * Setup errors are kept as state or returned, not thrown, so callers must check them.
 */
#include "tests/support/failing_disk.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace calvex::test
{
namespace
{

// The test process leaves the host's mount namespace once, and its mounts never propagate
// back (the copy of every mount is made private, as unshare -m does). The namespace is the
// calling thread's: threads started before keep the host's and do not see the disks.
std::string enterPrivateMounts()
{
    // The static runs this once per process and keeps its outcome, so a failure is reported again
    // for later disks, not retried.
    static const std::string reason = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) {
            // Saved first, because building the string may change errno.
            const int cause = errno;
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(cause) +
                   (cause == EPERM ? " (needs root)" : "");
        }
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making / private: ") + std::strerror(errno);
        return {};
    }();
    return reason;
}

// The file that takes the disk's room: hidden, and left out of files().
constexpr const char *kFiller = ".filler";

} // namespace

SmallDisk::SmallDisk(uint64_t sizeBytes)
{
    reason_ = enterPrivateMounts();
    if (!reason_.empty())
        return;
    char tmpl[] = "/tmp/small_disk_XXXXXX";
    if (!::mkdtemp(tmpl)) {
        reason_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    path_ = tmpl;
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        // The reason is built before rmdir, which could overwrite errno.
        reason_ = std::string("mounting a tmpfs: ") + std::strerror(errno);
        ::rmdir(path_.c_str());
        path_.clear();
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk()
{
    // A lazy unmount works even while files on the disk are open, and it frees the folder for
    // rmdir.
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty())
        ::rmdir(path_.c_str());
}

int64_t SmallDisk::freeBytes() const
{
    struct statvfs st {
    };
    if (!mounted_ || ::statvfs(path_.c_str(), &st) != 0)
        return -1;
    // Widened before multiplying, so the product is computed in 64 bits.
    return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

bool SmallDisk::fillTo(int64_t bytes)
{
    const int64_t free = freeBytes();
    if (free < 0 || bytes < 0)
        return false;
    if (free <= bytes)
        return true;
    struct statvfs st {
    };
    if (::statvfs(path_.c_str(), &st) != 0)
        return false;
    const int fd = ::open(file(kFiller).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // The filler grows from its next whole page, so that what it takes is counted in pages.
    struct stat filler {
    };
    const int64_t page = int64_t(st.f_frsize);
    // With 4096-byte pages, a filler of 5000 bytes grows from offset 8192, as its second page is
    // already taken. With 40960 bytes free and 100 to be left, 40860 are requested; they take ten
    // whole pages and leave 0. posix_fallocate returns its error instead of setting errno, so rc
    // holds an error number either way.
    const int rc = ::fstat(fd, &filler) != 0
                       ? errno
                       : ::posix_fallocate(fd, off_t((filler.st_size + page - 1) / page * page),
                                           off_t(free - bytes));
    ::close(fd);
    const int64_t left = freeBytes();
    // Measured again, since another writer may have changed the free space meanwhile.
    return rc == 0 && left >= 0 && left <= bytes;
}

void SmallDisk::unfill()
{
    ::unlink(file(kFiller).c_str());
}

bool SmallDisk::remount(bool readOnly)
{
    // A remount replaces the mount flags, so nosuid and nodev must be repeated.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return mounted_ && ::mount("tmpfs", path_.c_str(), "tmpfs", flags, nullptr) == 0;
}

std::vector<std::string> SmallDisk::files() const
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto &entry : std::filesystem::directory_iterator(path_, ec)) {
        std::error_code kind;
        const std::string name = entry.path().filename().string();
        if (name != kFiller && !entry.is_directory(kind))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
    rlimit old{};
    if (::getrlimit(RLIMIT_FSIZE, &old) != 0)
        return;
    oldCur_ = old.rlim_cur;
    oldMax_ = old.rlim_max;
    // Ignored before the limit drops, as the signal's default action would end the process.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    saved_ = true;
    rlimit limit = old;
    limit.rlim_cur = rlim_t(bytes);
    // The soft limit may not exceed the hard one, so a lower hard limit is raised too. That needs
    // privilege; without it setrlimit fails and ok() stays false.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur)
        limit.rlim_max = limit.rlim_cur;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (!saved_)
        return;
    // The limit is restored before the handler, so no write meets the lowered limit with the
    // signal active again.
    const rlimit old{rlim_t(oldCur_), rlim_t(oldMax_)};
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler_);
}

bool runInChild(void *result, size_t bytes, const std::function<void()> &body)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::fflush(nullptr); // the child must not write out the parent's buffered output
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // Writes go to the child's own copy of memory, so result must be sent back explicitly.
        body();
        const bool sent = ::write(fds[1], result, bytes) == ssize_t(bytes);
        // No destructors, no exit handlers: the parent's objects are not the child's.
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    size_t got = 0;
    // Reads before waiting, because a child sending more than the pipe holds would block and never
    // exit. The parent has closed its write end, so a child that dies early ends the loop with end
    // of file.
    while (got < bytes) {
        const ssize_t n = ::read(fds[0], static_cast<char *>(result) + got, bytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return got == bytes && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<int32_t> inChildWithFileSizeLimit(uint64_t limitBytes,
                                                const std::function<int32_t()> &fn)
{
    // Keeps a limit that could not be set apart from whatever value fn returns.
    struct Result {
        bool limited;
        int32_t value;
    };
    const std::optional<Result> r = inChild<Result>([&](Result &out) {
        // Destroyed inside the child when the body returns; the parent's limit and signal handler
        // never change.
        const FileSizeLimit limit(limitBytes);
        out.limited = limit.ok();
        if (out.limited)
            out.value = fn();
    });
    if (!r || !r->limited)
        return std::nullopt;
    return r->value;
}

} // namespace calvex::test

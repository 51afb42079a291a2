#include "tests/support/failing_disk.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace calvex::test
{
namespace
{

// The test process leaves the host's mount namespace once, and its mounts never propagate
// back (the copy of every mount is made private, as unshare -m does).
std::string enterPrivateMounts()
{
    static const std::string reason = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making / private: ") + std::strerror(errno);
        return {};
    }();
    return reason;
}

std::string fillerPath(const std::string &disk)
{
    return disk + "/.filler";
}

} // namespace

SmallDisk::SmallDisk(uint64_t sizeBytes)
{
    reason_ = enterPrivateMounts();
    if (!reason_.empty())
        return;
    char tmpl[] = "/tmp/small_disk_XXXXXX";
    if (!mkdtemp(tmpl)) {
        reason_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    path_ = tmpl;
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("mounting a tmpfs: ") + std::strerror(errno);
        ::rmdir(path_.c_str());
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk()
{
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty())
        ::rmdir(path_.c_str());
}

bool SmallDisk::fill()
{
    const int fd =
        ::open(fillerPath(path_).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Page by page, then byte by byte into the last partial page.
    const std::vector<char> block(4096, 'f');
    for (size_t chunk : {block.size(), size_t{1}}) {
        while (::write(fd, block.data(), chunk) > 0) {
        }
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

void SmallDisk::unfill()
{
    ::unlink(fillerPath(path_).c_str());
}

bool SmallDisk::remount(bool readOnly)
{
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", path_.c_str(), "tmpfs", flags, nullptr) == 0;
}

std::optional<int32_t> inChildWithFileSizeLimit(uint64_t limitBytes,
                                                const std::function<int32_t()> &fn)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        int32_t result = INT32_MIN;
        if (::setrlimit(RLIMIT_FSIZE, &limit) == 0)
            result = fn();
        const bool sent = ::write(fds[1], &result, sizeof result) == sizeof result;
        // No destructors, no exit handlers: the parent's objects are not the child's.
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    int32_t result = 0;
    ssize_t got;
    do {
        got = ::read(fds[0], &result, sizeof result);
    } while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != sizeof result || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        result == INT32_MIN)
        return std::nullopt;
    return result;
}

} // namespace calvex::test

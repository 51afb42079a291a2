/*
 * Gives access to system facts, files and directories through an environment object that can be
 * replaced at run time. mapPath puts rootPrefix before paths in the system trees, which lets
 * openFd, openFile, listDir and selfExe work on another tree. openFile goes through openFd and so
 * shares its forced errors and close-on-exec flag. Callers reach the object through currentSysEnv,
 * which falls back to the real one when none is installed.
 */
#include "camlib/core/sys_env.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "camlib/core/never_destroyed.h"

namespace calvex {
namespace {

std::atomic<const SysEnv*> g_current{nullptr};

// Matches whole path components: /dev and /dev/video0 lie under /dev, /device does not.
bool hasPrefix(const std::string& path, const char* dir)
{
    const size_t n = strlen(dir);
    return path.compare(0, n, dir) == 0 && (path.size() == n || path[n] == '/');
}

// Any function of this file serves dladdr: it lies in the library (or the test program).
void anchor() {}

} // namespace

bool SysEnv::uname(std::string& sysname, std::string& release) const
{
    utsname u{};
    if (::uname(&u) != 0)
        return false;
    sysname = u.sysname;
    release = u.release;
    return true;
}

std::optional<std::string> SysEnv::libraryPath() const
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&anchor), &info) == 0 || !info.dli_fname)
        return std::nullopt;
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved))
        return std::nullopt;
    return std::string(resolved);
}

std::optional<std::string> SysEnv::selfExe() const
{
    char target[PATH_MAX];
    const ssize_t n = readlink(mapPath("/proc/self/exe").c_str(), target, sizeof target - 1);
    if (n <= 0)
        return std::nullopt;
    // readlink writes no terminating zero, so the string is built from the returned length.
    return std::string(target, static_cast<size_t>(n));
}

std::string SysEnv::mapPath(const std::string& path) const
{
    if (hasPrefix(path, "/proc") || hasPrefix(path, "/sys") || hasPrefix(path, "/dev"))
        return rootPrefix() + path;
    return path;
}

int SysEnv::openFd(const std::string& path, int flags, mode_t mode) const
{
    // A nonzero openError replaces the open and is reported through errno, just as a failed open
    // would be.
    if (const int err = openError(path)) {
        errno = err;
        return -1;
    }
    return ::open(mapPath(path).c_str(), flags | O_CLOEXEC, mode);
}

FILE* SysEnv::openFile(const std::string& path, const char* mode) const
{
    int flags;
    switch (mode[0]) {
    case 'r':
        flags = strchr(mode, '+') ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = O_WRONLY | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    const int fd = openFd(path, flags);
    if (fd < 0)
        return nullptr;
    const char* fdMode = mode[0] == 'r' ? (flags == O_RDWR ? "r+" : "r") : mode[0] == 'w' ? "w" : "a";
    FILE* file = fdopen(fd, fdMode);
    if (!file) {
        // close may change errno, so the reason fdopen failed is saved around it.
        const int err = errno;
        close(fd);
        errno = err;
    }
    return file;
}

std::vector<std::string> SysEnv::listDir(const std::string& path) const
{
    std::vector<std::string> names;
    DIR* dir = opendir(mapPath(path).c_str());
    // A directory that cannot be opened gives the same empty list as an empty one.
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

const SysEnv& realSysEnv()
{
    static const NeverDestroyed<SysEnv> env;
    return env.get();
}

const SysEnv& currentSysEnv()
{
    const SysEnv* env = g_current.load(std::memory_order_acquire);
    return env ? *env : realSysEnv();
}

// The release store pairs with the acquire load in currentSysEnv, so a reader sees the object
// fully built. Only the pointer is kept: the object must outlive its use, and null restores the
// real environment.
void setCurrentSysEnv(const SysEnv* env) { g_current.store(env, std::memory_order_release); }

} // namespace calvex

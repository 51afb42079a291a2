#pragma once
// The operating system as the library reaches it: every /proc, /sys and /dev file it opens,
// uname, the library's own file and the running program. The base class is the real system;
// tests override the virtual members (tests/support/fake_sys_env.h) to run load code against
// a directory tree of their own.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace calvex {

class SysEnv {
public:
    virtual ~SysEnv() = default;

    // Prefix put before every /proc, /sys and /dev path ("" on the real system).
    virtual std::string rootPrefix() const { return {}; }
    // Called before each open with the path as the library names it (before the prefix).
    // A non-zero errno makes that open fail with it.
    virtual int openError(const std::string& /*path*/) const { return 0; }
    // System name and release; false when uname fails.
    virtual bool uname(std::string& sysname, std::string& release) const;
    // The resolved real path of the library's own file; empty when it cannot be found.
    virtual std::optional<std::string> libraryPath() const;
    // The target of /proc/self/exe; empty when it cannot be read.
    virtual std::optional<std::string> selfExe() const;

    // The path to open for path: the prefix added when it is under /proc, /sys or /dev.
    std::string mapPath(const std::string& path) const;
    // open(2) on the mapped path; -1 with errno set on failure (also when openError says so).
    int openFd(const std::string& path, int flags, mode_t mode = 0666) const;
    // fopen-style on top of openFd: "r"/"rt", "w"/"wt" (create, truncate), "a"/"at"
    // (create, append), "r+" ; null with errno set on failure.
    FILE* openFile(const std::string& path, const char* mode) const;
    // The names in a directory (mapped), without "." and "..", sorted; empty on failure.
    std::vector<std::string> listDir(const std::string& path) const;
};

// The real system; never destroyed.
const SysEnv& realSysEnv();

// The environment load ran with (realSysEnv() before load); exports that open files use it.
const SysEnv& currentSysEnv();
// Load and tests only. The environment is not owned and must outlive its use.
void setCurrentSysEnv(const SysEnv* env);

} // namespace calvex

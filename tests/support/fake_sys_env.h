#pragma once
// A SysEnv rooted in a fresh temporary directory: /proc, /sys and /dev paths resolve under
// root(), uname and the library and program paths are fixed values the test may change, and
// chosen opens can be made to fail. Every open the library attempts is recorded. The
// directory is removed on destruction.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camlib/core/sys_env.h"

namespace calvex {

class FakeSysEnv final : public SysEnv {
public:
    FakeSysEnv();
    ~FakeSysEnv() override;
    FakeSysEnv(const FakeSysEnv&) = delete;
    FakeSysEnv& operator=(const FakeSysEnv&) = delete;

    // The temporary directory (also the root of /proc, /sys and /dev).
    const std::string& root() const { return root_; }
    // root() + "/" + relative.
    std::string path(const std::string& relative) const;
    // Creates parent directories as needed. relative is taken under root().
    void writeFile(const std::string& relative, const std::string& content) const;
    std::string readFile(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    // Names of the regular files directly in root() (sorted).
    std::vector<std::string> filesInRoot() const;

    // Defaults: "Linux" "6.1.0-18-amd64", library root()/libx.so, program /usr/bin/vortelis.
    void setUname(std::optional<std::pair<std::string, std::string>> value) { uname_ = value; }
    void setLibraryPath(std::optional<std::string> value) { libraryPath_ = value; }
    void setSelfExe(std::optional<std::string> value) { selfExe_ = value; }
    // Makes every open of path (as the library names it) fail with err; 0 removes it.
    void failOpen(const std::string& path, int err);
    // Paths of all open attempts so far, in order.
    std::vector<std::string> opens() const;

    std::string rootPrefix() const override { return root_; }
    int openError(const std::string& path) const override;
    bool uname(std::string& sysname, std::string& release) const override;
    std::optional<std::string> libraryPath() const override { return libraryPath_; }
    std::optional<std::string> selfExe() const override { return selfExe_; }

private:
    std::string root_;
    std::optional<std::pair<std::string, std::string>> uname_;
    std::optional<std::string> libraryPath_;
    std::optional<std::string> selfExe_;
    mutable std::mutex mutex_; // protects failures_ and opens_
    std::map<std::string, int> failures_;
    mutable std::vector<std::string> opens_;
};

} // namespace calvex

/*
 * Gives each instance its own temporary directory, made in the constructor and removed in the
 * destructor, and answers environment queries from values held in members. The file helpers join
 * relative names onto that root. openError() records a path and then looks for a failure that
 * failOpen() stored under exactly the same string, both under one mutex; the other members are
 * used without it.
 */
#include "tests/support/fake_sys_env.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace calvex {

namespace fs = std::filesystem;

FakeSysEnv::FakeSysEnv()
    : uname_(std::make_pair(std::string("Linux"), std::string("6.1.0-18-amd64"))),
      selfExe_(std::string("/usr/bin/vortelis"))
{
    std::string pattern = (fs::temp_directory_path() / "calvex-env-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so root_ is taken from pattern only after it
    // succeeds.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    libraryPath_ = root_ + "/libx.so";
}

FakeSysEnv::~FakeSysEnv()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ec);
}

std::string FakeSysEnv::path(const std::string& relative) const { return root_ + "/" + relative; }

void FakeSysEnv::writeFile(const std::string& relative, const std::string& content) const
{
    const fs::path p = path(relative);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string FakeSysEnv::readFile(const std::string& relative) const
{
    std::ifstream in(path(relative), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool FakeSysEnv::exists(const std::string& relative) const { return fs::exists(path(relative)); }

std::vector<std::string> FakeSysEnv::filesInRoot() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) {
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order; sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

void FakeSysEnv::failOpen(const std::string& path, int err)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (err)
        failures_[path] = err;
    else
        failures_.erase(path);
}

std::vector<std::string> FakeSysEnv::opens() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

int FakeSysEnv::openError(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the lookup, so opens that are made to fail appear in opens() too.
    opens_.push_back(path);
    const auto it = failures_.find(path);
    return it == failures_.end() ? 0 : it->second;
}

bool FakeSysEnv::uname(std::string& sysname, std::string& release) const
{
    if (!uname_)
        return false;
    sysname = uname_->first;
    release = uname_->second;
    return true;
}

} // namespace calvex

#pragma once
// Inside a NoNewTasks scope (tests/support/task_limit.h): a few further threads allowed, so
// that an operation that starts several threads gets the first of them and is refused the
// next one, as under a per-user task limit that is nearly used up.
//
// The limit counts the tasks alive under the user id. The task-limited child runs under a
// user id of its own, so those are the threads of this process; the allowance is their
// number now plus the threads wanted. That only holds while no thread of the process is
// ending on its own, so the test must be quiet when it makes the object.

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace calvex::test
{

class FewNewTasks
{
public:
    explicit FewNewTasks(unsigned more)
    {
        if (::getrlimit(RLIMIT_NPROC, &old_) != 0) {
            reason_ = std::string("getrlimit: ") + std::strerror(errno);
            return;
        }
        if (const pid_t other = otherProcessOfThisUser()) {
            reason_ = "process " + std::to_string(other) +
                      " runs under this user id too: its threads would count";
            return;
        }
        const rlimit few{rlim_t(threadsOfThisProcess() + more), old_.rlim_max};
        if (::setrlimit(RLIMIT_NPROC, &few) != 0) {
            reason_ = std::string("setrlimit: ") + std::strerror(errno);
            return;
        }
        set_ = true;
    }
    ~FewNewTasks()
    {
        if (set_)
            ::setrlimit(RLIMIT_NPROC, &old_);
    }
    FewNewTasks(const FewNewTasks &) = delete;
    FewNewTasks &operator=(const FewNewTasks &) = delete;

    bool ok() const { return reason_.empty(); }
    const std::string &reason() const { return reason_; }

private:
    static size_t threadsOfThisProcess()
    {
        size_t n = 0;
        if (DIR *d = ::opendir("/proc/self/task")) {
            while (const dirent *e = ::readdir(d))
                n += e->d_name[0] != '.';
            ::closedir(d);
        }
        return n;
    }
    // Another process whose files in /proc belong to this user id, 0 when there is none.
    static pid_t otherProcessOfThisUser()
    {
        pid_t found = 0;
        if (DIR *d = ::opendir("/proc")) {
            while (const dirent *e = ::readdir(d)) {
                char *end = nullptr;
                const long pid = std::strtol(e->d_name, &end, 10);
                if (pid <= 0 || *end || pid == ::getpid())
                    continue;
                struct stat st {
                };
                if (::stat(("/proc/" + std::string(e->d_name)).c_str(), &st) == 0 &&
                    st.st_uid == ::getuid()) {
                    found = pid_t(pid);
                    break;
                }
            }
            ::closedir(d);
        }
        return found;
    }

    rlimit old_{};
    bool set_ = false;
    std::string reason_;
};

} // namespace calvex::test

// In a NoNewTasks scope: a FewNewTasks named `name`, or a skip of the test when it cannot hold.
#define CALVEX_FEW_NEW_TASKS(name, more)                                                           \
    ::calvex::test::FewNewTasks name(more);                                                        \
    if (!name.ok())                                                                                \
    GTEST_SKIP() << name.reason()

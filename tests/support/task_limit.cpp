#include "tests/support/task_limit.h"

#include <dirent.h>
#include <malloc.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace calvex::test
{
namespace
{

constexpr char kChildEnv[] = "CALVEX_TASK_LIMIT_CHILD";
// Set in a child started for a memory-limited test, with the allocator settings it needs: one
// heap for every thread, and every block of 128 KiB or more mapped on its own and given back
// when freed (no threshold that grows, no free top kept), so that no free block larger than
// that waits in the process to satisfy an allocation the limit should refuse.
constexpr char kMemoryEnv[] = "CALVEX_MEMORY_LIMIT_CHILD";
constexpr char kTunablesEnv[] = "GLIBC_TUNABLES";
constexpr char kMemoryTunables[] = "glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=131072:"
                                   "glibc.malloc.trim_threshold=131072";
// A child that has not ended by then is stopped and its test fails: the code under test hangs.
constexpr auto kChildBound = std::chrono::seconds(240);

// Why the child could not take a user id of its own (empty: it did, or did not need to).
std::string &identityProblem()
{
    static std::string problem;
    return problem;
}

bool isChild()
{
    const char *v = std::getenv(kChildEnv);
    return v && std::strcmp(v, "1") == 0;
}

// Root's tasks are not limited: a child started as root becomes an unprivileged user of its
// own before anything else runs, one no other process shares, so that the limit counts its
// tasks alone.
__attribute__((constructor)) void takeOwnIdentity()
{
    if (!isChild() || ::geteuid() != 0)
        return;
    const unsigned id = 1500000000u + unsigned(::getpid()) % 100000000u;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 ||
        ::setresuid(id, id, id) != 0)
        identityProblem() =
            std::string("cannot leave root for a user of its own: ") + std::strerror(errno);
}

void *noop(void *)
{
    return nullptr;
}

size_t threadsOfThisProcess()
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
pid_t otherProcessOfThisUser()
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

std::string currentTestName()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

// The line the child's framework prints for a skipped test, with its reason, or empty.
std::string skipReason(const std::string &output)
{
    const size_t at = output.find("Skipped\n");
    if (at == std::string::npos)
        return std::string();
    const size_t end = output.find("\n[  SKIPPED ]", at);
    return output.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
}

} // namespace

LoweredLimit::~LoweredLimit()
{
    if (!set_)
        return;
    const rlimit old{rlim_t(oldSoft_), rlim_t(oldHard_)};
    ::setrlimit(static_cast<__rlimit_resource_t>(resource_), &old);
}

bool LoweredLimit::lower(unsigned long soft)
{
    const auto resource = static_cast<__rlimit_resource_t>(resource_);
    rlimit old{};
    if (::getrlimit(resource, &old) != 0) {
        reason_ = std::string("getrlimit: ") + std::strerror(errno);
        return false;
    }
    // The hard limit stays, so that the destructor can go back.
    const rlimit low{rlim_t(soft), old.rlim_max};
    if (::setrlimit(resource, &low) != 0) {
        reason_ = std::string("setrlimit: ") + std::strerror(errno);
        return false;
    }
    oldSoft_ = old.rlim_cur;
    oldHard_ = old.rlim_max;
    set_ = true;
    return true;
}

NoNewTasks::NoNewTasks(unsigned more) : LoweredLimit(RLIMIT_NPROC)
{
    if (!isChild()) {
        reason_ = "NoNewTasks belongs in a test marked CALVEX_RUN_IN_TASK_LIMITED_CHILD";
        return;
    }
    if (!identityProblem().empty()) {
        reason_ = identityProblem();
        return;
    }
    // The count already holds this process: a soft limit of 1 refuses every further task,
    // whatever else the user runs. A few more can be allowed only where the count is this
    // process's threads alone.
    rlim_t soft = 1;
    if (more > 0) {
        if (const pid_t other = otherProcessOfThisUser()) {
            reason_ = "process " + std::to_string(other) +
                      " runs under this user id too: its threads would count";
            return;
        }
        soft = rlim_t(threadsOfThisProcess() + more);
    }
    if (!lower(soft))
        return;
    pthread_t t;
    if (more == 0 && ::pthread_create(&t, nullptr, &noop, nullptr) == 0) {
        ::pthread_join(t, nullptr);
        reason_ = "the task limit does not hold here: a thread could still be started";
    }
}

// Bytes of address space the process has mapped now.
size_t mappedBytes()
{
    unsigned long pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return size_t(pages) * size_t(::sysconf(_SC_PAGESIZE));
}

LittleMemory::LittleMemory(size_t room) : LoweredLimit(RLIMIT_AS)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)room;
    reason_ = "the sanitizer's allocator needs more address space than a limit leaves";
    return;
#else
    const char *v = std::getenv(kMemoryEnv);
    if (!isChild() || !v || std::strcmp(v, "1") != 0) {
        reason_ = "LittleMemory belongs in a test marked CALVEX_RUN_IN_MEMORY_LIMITED_CHILD";
        return;
    }
    // What the heap holds free at its top goes back first: it would be room beyond the limit.
    ::malloc_trim(0);
    const size_t mapped = mappedBytes();
    if (mapped == 0) {
        reason_ = "the mapped size of the process cannot be read";
        return;
    }
    if (!lower(mapped + room))
        return;
    // The limit must refuse a block a little beyond the room.
    if (void *p = std::malloc(room + (size_t(1) << 20))) {
        std::free(p);
        reason_ = "the address-space limit does not hold here: a larger block could be had";
    }
#endif
}

bool inTaskLimitedChild()
{
    return isChild();
}

void runCurrentTestInTaskLimitedChild(bool littleMemory)
{
    const std::string name = currentTestName();
    ASSERT_FALSE(name.empty());
    char exe[PATH_MAX];
    const ssize_t len = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(len, 0) << std::strerror(errno);
    exe[len] = '\0';

    const std::string filter = "--gtest_filter=" + name;
    std::vector<std::string> env;
    const auto named = [](const char *entry, const char *name) {
        const size_t n = std::strlen(name);
        return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
    };
    for (char **e = environ; *e; ++e)
        if (!named(*e, kChildEnv) && !named(*e, kMemoryEnv) &&
            !(littleMemory && named(*e, kTunablesEnv)))
            env.emplace_back(*e);
    env.push_back(std::string(kChildEnv) + "=1");
    if (littleMemory) {
        env.push_back(std::string(kMemoryEnv) + "=1");
        env.push_back(std::string(kTunablesEnv) + "=" + kMemoryTunables);
    }
    std::vector<char *> envp;
    for (std::string &s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    char colour[] = "--gtest_color=no";
    std::vector<char *> argv{exe, const_cast<char *>(filter.c_str()), colour, nullptr};

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::execve(exe, argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        FAIL() << "fork: " << std::strerror(errno);
    }

    std::string output;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + kChildBound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buf, size_t(n));
    }
    ::close(fds[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut)
        FAIL() << "the task-limited child did not end within " << kChildBound.count()
               << " s; its output:\n"
               << output;
    if (WIFSIGNALED(status))
        FAIL() << "the task-limited child ended by signal " << WTERMSIG(status) << " ("
               << strsignal(WTERMSIG(status)) << "); its output:\n"
               << output;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        FAIL() << "the task-limited child failed (exit " << WEXITSTATUS(status)
               << "); its output:\n"
               << output;
    if (output.find("[  SKIPPED ] 1 test") != std::string::npos)
        GTEST_SKIP() << "in the task-limited child: " << skipReason(output);
    if (output.find("[  PASSED  ] 1 test") == std::string::npos)
        FAIL() << "the task-limited child ran no test; its output:\n" << output;
}

} // namespace calvex::test

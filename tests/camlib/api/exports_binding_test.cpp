// An application loads the library by path, asks DllPrefix for the prefix and resolves every
// camera operation as prefix + "_" + operation; two hooks are resolved by their own names.

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/paths/test_paths.h"
#include <gtest/gtest.h>

namespace
{

// Keeps the file's order and takes lines as they stand, without trimming: a trailing space would
// become part of the name and make its lookup fail.
std::vector<std::string> exportNames()
{
    std::ifstream in(std::string(CALVEX_SOURCE_DIR) + "/camlib/api/exports.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            names.push_back(line);
    return names;
}

TEST(ExportBinding, ResolvesEveryOperationThroughThePrefix)
{
    const auto names = exportNames();
    size_t camera = 0, hooks = 0;
    for (const auto &n : names) {
        // rfind with position 0 can match only at the start, so this adds 1 for a name that begins
        // with the prefix and 0 otherwise.
        camera += n.rfind("Calvexcam_", 0) == 0;
        hooks += n.rfind("Dll", 0) == 0;
    }
    EXPECT_EQ(camera, 207u);
    EXPECT_EQ(hooks, 38u);
    // 207 + 38 = 245, so no name falls outside the two prefixes.
    EXPECT_EQ(names.size(), 245u);

    // The load routine keeps its tables for the life of the process: load in a child.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        // The default action of SIGALRM ends the child, so a hanging load shows up as a failed
        // WIFEXITED instead of blocking the test run.
        alarm(20);
        std::string report;
        void *lib = dlopen((std::string(CALVEX_OUT_DIR) + "/libcalvexcam.so").c_str(),
                           RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            report = std::string("dlopen: ") + dlerror();
        } else {
            using PrefixFn = const char *(*)();
            auto prefixFn = reinterpret_cast<PrefixFn>(dlsym(lib, "DllPrefix"));
            // A missing DllPrefix gives an empty prefix, which the comparison below reports.
            const std::string prefix = prefixFn ? prefixFn() : "";
            if (prefix != "Calvexcam")
                report += "prefix '" + prefix + "' ";
            for (const auto &n : names) {
                if (n.rfind("Calvexcam_", 0) != 0)
                    continue;
                const std::string op = n.substr(n.find('_') + 1);
                if (!dlsym(lib, (prefix + "_" + op).c_str()))
                    report += op + " ";
            }
            for (const char *exact : {"DllEnumCamera", "DllputPrivateFlag"})
                if (!dlsym(lib, exact))
                    report += std::string(exact) + " ";
        }
        const ssize_t written = write(fds[1], report.data(), report.size());
        // _exit leaves without running the exit handlers and stream flushes inherited from the
        // parent test process.
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    // The parent must drop its own write end, or the read loop below would never see end of file.
    // Reading to the end before waitpid also keeps a child with a long report from blocking on a
    // full pipe.
    close(fds[1]);
    std::string report;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        report.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(report, "") << "not resolved: " << report;
}

} // namespace

// The built library loads and unloads in a fresh process: it finds the log and the
// configuration file beside itself and logs what it read.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/fake_sys_env.h"
#include "tests/support/paths/test_paths.h"

namespace
{

namespace fs = std::filesystem;

std::string readAll(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(LibraryLoad, DlopenReadsConfigurationAndDlcloseReturns)
{
    calvex::FakeSysEnv dir; // only for its temporary directory
    const std::string lib = dir.path("libcalvexcam.so");
    fs::copy_file(std::string(CALVEX_OUT_DIR) + "/libcalvexcam.so", lib);
    dir.writeFile("libcalvexcam.log", "");
    dir.writeFile("libcalvexcam.ini", "FrontEnd=5000\nUsbBlockSize=50\n");

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(20); // a hang in load or unload fails the test instead of stalling it
        void *handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            _exit(2);
        auto getFlags = reinterpret_cast<unsigned (*)()>(dlsym(handle, "DllgetPrivateFlag"));
        if (!getFlags || (getFlags() & 0x8000u) == 0)
            _exit(3);
        _exit(dlclose(handle) == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string log = readAll(dir.path("libcalvexcam.log"));
    EXPECT_NE(log.find("]sdk: libcalvexcam.so, 57.27501.20250112\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]DllCfg: frontend = 1024\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]log: verbose\n"), std::string::npos) << log;
    // The block-size scale is reported once, although it is read and applied at two steps.
    const std::string scale = "]CfgUsbBlockSize: 50\n";
    const size_t first = log.find(scale);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(scale, first + 1), std::string::npos) << log;
}

} // namespace

#pragma once

// Shared by the tests that inspect the built libcalvexcam.so with binutils.

#include <cstdio>
#include <string>

namespace calvex
{
namespace test
{

// Runs a shell command and returns everything it wrote to stdout ("" when it cannot start).
inline std::string runCommand(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}

} // namespace test
} // namespace calvex

// The shared library exports exactly the names of camlib/api/exports.txt: nothing missing
// (a forgotten CALVEX_EXPORT) and nothing extra (runtime, Boost or libusb symbols leaking).

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/camlib/api/so_symbols.h"
#include "tests/support/paths/test_paths.h"

namespace
{

using calvex::test::runCommand;

// Trims spaces, tabs and carriage returns from both ends, so a file with Windows line ends gives
// the same names. Blank lines and lines whose first visible character is '#' are skipped, and the
// set merges duplicates.
std::set<std::string> exportList()
{
    std::set<std::string> names;
    std::ifstream in(std::string(CALVEX_SOURCE_DIR) + "/camlib/api/exports.txt");
    std::string line;
    while (std::getline(in, line)) {
        const size_t b = line.find_first_not_of(" \t\r");
        if (b == std::string::npos || line[b] == '#')
            continue;
        const size_t e = line.find_last_not_of(" \t\r");
        names.insert(line.substr(b, e - b + 1));
    }
    return names;
}

TEST(ExportList, DynamicSymbolsEqualTheExportList)
{
    const std::set<std::string> expected = exportList();
    // An unreadable list file also gives an empty set. Stopping here reports that cause instead of
    // calling every exported symbol extra.
    ASSERT_FALSE(expected.empty());

    // "<address> <type> <name>" for every defined dynamic symbol.
    const std::string nm = runCommand("nm -D --defined-only '" + std::string(CALVEX_OUT_DIR) +
                                      "/libcalvexcam.so' 2>&1");
    std::set<std::string> exported;
    std::istringstream in(nm);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        ASSERT_TRUE(fields >> address >> type >> name) << "unexpected nm output: " << line;
        // Cuts off a symbol version, so "name@@V1" becomes "name". Without an '@', find returns
        // npos and substr keeps the whole name.
        exported.insert(name.substr(0, name.find('@')));
    }
    // One loop per direction, both with EXPECT, so a single run names every difference.
    for (const std::string &name : expected)
        EXPECT_TRUE(exported.count(name)) << "missing export: " << name;
    for (const std::string &name : exported)
        EXPECT_TRUE(expected.count(name)) << "exported but not listed: " << name;
}

} // namespace

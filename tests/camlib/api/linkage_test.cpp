// libcalvexcam.so depends on the USB, compression and C/C++ runtime libraries only: never on
// Qt, OpenCV or any other deliverable.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/camlib/api/so_symbols.h"
#include "tests/support/paths/test_paths.h"

namespace
{

using calvex::test::runCommand;

// Collects the names printed between brackets on readelf's NEEDED lines, suffix kept, as in
// "libc.so.6". Error text merged in by 2>&1 matches nothing, so a failed readelf gives an empty
// list.
std::vector<std::string> neededLibraries()
{
    const std::string dynamic =
        runCommand("readelf -d '" + std::string(CALVEX_OUT_DIR) + "/libcalvexcam.so' 2>&1");
    const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(dynamic.begin(), dynamic.end(), needed);
         it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

// The base name before ".so": "libusb-1.0.so.0" -> "libusb-1.0".
std::string baseName(const std::string &soname)
{
    // Without ".so", find returns npos and the whole name comes back.
    return soname.substr(0, soname.find(".so"));
}

TEST(Linkage, NeedsOnlyTheAllowedLibraries)
{
    std::vector<std::string> allowed = {
        "libusb-1.0", "libbz2",   "libz", "libminizip", "libnettle", "libxml2",         "libstdc++",
        "libm",       "libgcc_s", "libc", "libpthread", "libdl",     "ld-linux-x86-64",
    };
#ifdef CALVEX_SANITIZED
    allowed.insert(allowed.end(), {"libasan", "libubsan", "libtsan", "liblsan"});
#endif
    const std::vector<std::string> needed = neededLibraries();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(needed.empty()) << "readelf found no NEEDED entry";
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
    for (const std::string &name : needed) {
        // The lower-case copy lets "qt" match "libQt5Core". The lambda takes unsigned char because
        // tolower is undefined for negative values other than EOF.
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        EXPECT_EQ(lower.find("qt"), std::string::npos) << name;
        EXPECT_EQ(lower.find("opencv"), std::string::npos) << name;
        // The whole base name must match: "libz.so.1" passes as "libz", while "libzstd.so.1" gives
        // "libzstd" and fails.
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), baseName(name)), allowed.end())
            << "unexpected dependency: " << name;
    }
}

} // namespace

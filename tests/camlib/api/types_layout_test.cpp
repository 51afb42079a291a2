// The public types header must stay usable from C: a C++-only construct slipping into it would
// only show in a C caller's build. Sizes and offsets are checked by static_assert in the header
// itself, so compiling it as C also checks them under the C compiler's layout rules.

#include "camlib/api/calvexcam_types.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/paths/test_paths.h"
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

TEST(CalvexcamTypes, HeaderCompilesAsStrictC)
{
    char dir[] = "/tmp/calvex_types_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string source = std::string(dir) + "/use.c";
    {
        std::ofstream out(source);
        out << "#include <string.h>\n"
               "#include \"camlib/api/calvexcam_types.h\"\n"
               "int main(void)\n"
               "{\n"
               "    WexocamFrameInfoExt info = {0};\n"
               "    WexocamDeviceV2 dev;\n"
               "    memset(&dev, 0, sizeof dev);\n"
               "    ePixelFormat f = RAW12;\n"
               "    (void)dev;\n"
               "    return (int)info.width + (int)calvexPixelFormatDepth(f) - 12 +\n"
               "           (calvexPixelFormatName(HDR14HL)[0] != 'H') + (E_NOTIMPL >= 0);\n"
               "}\n";
    }
    const std::string cmd = "cc -std=c11 -Wall -Wextra -Werror -pedantic -I" +
                            std::string(CALVEX_SOURCE_DIR) + " -o " + std::string(dir) + "/use " +
                            source + " 2>&1 && " + dir + "/use";
    const int status = std::system(cmd.c_str());
    std::system((std::string("rm -rf ") + dir).c_str());
    EXPECT_EQ(status, 0) << cmd;
}

TEST(CalvexcamTypes, PixelFormatTablesAgree)
{
    std::set<std::string> names;
    for (unsigned f = 0; f < PIXELFORMAT_NONE; ++f) {
        const unsigned depth = calvexPixelFormatDepth(f);
        const unsigned bytes = calvexPixelFormatBytes(f);
        names.insert(calvexPixelFormatName(f));
        // A sample must fit the bytes a buffer reserves per pixel; every deep format is 16-bit.
        EXPECT_GE(bytes * 8, depth) << calvexPixelFormatName(f);
        if (depth > 8) {
            EXPECT_EQ(bytes, 2u) << calvexPixelFormatName(f);
        }
    }
    EXPECT_EQ(names.size(), size_t{PIXELFORMAT_NONE});
    EXPECT_EQ(names.count(""), 0u);
    EXPECT_STREQ(calvexPixelFormatName(PIXELFORMAT_NONE), "");
    EXPECT_EQ(calvexPixelFormatDepth(PIXELFORMAT_NONE), 0u);
    EXPECT_EQ(calvexPixelFormatBytes(PIXELFORMAT_NONE), 0u);
}

} // namespace

// An application loads the library by path, asks DllPrefix for the prefix and resolves every
// camera operation as prefix + "_" + operation; two hooks are resolved by their own names.

#include <dlfcn.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

std::vector<std::string> exportNames()
{
    std::ifstream in(CALVEX_SOURCE_DIR "/camlib/api/exports.txt");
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
        camera += n.rfind("Calvexcam_", 0) == 0;
        hooks += n.rfind("Dll", 0) == 0;
    }
    EXPECT_EQ(camera, 207u);
    EXPECT_EQ(hooks, 38u);
    EXPECT_EQ(names.size(), 245u);

    void *lib = dlopen(CALVEX_OUT_DIR "/libcalvexcam.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using PrefixFn = const char *(*)();
    auto prefixFn = reinterpret_cast<PrefixFn>(dlsym(lib, "DllPrefix"));
    ASSERT_NE(prefixFn, nullptr);
    const std::string prefix = prefixFn();
    EXPECT_EQ(prefix, "Calvexcam");

    for (const auto &n : names) {
        if (n.rfind("Calvexcam_", 0) != 0)
            continue;
        const std::string op = n.substr(n.find('_') + 1);
        EXPECT_NE(dlsym(lib, (prefix + "_" + op).c_str()), nullptr) << op;
    }
    EXPECT_NE(dlsym(lib, "DllEnumCamera"), nullptr);
    EXPECT_NE(dlsym(lib, "DllputPrivateFlag"), nullptr);
    dlclose(lib);
}

} // namespace

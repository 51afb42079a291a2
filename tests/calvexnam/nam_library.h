#pragma once
// Opens the built libcalvexnam.so and looks its exports up by name, as the application does.

#include <dlfcn.h>

#include <string>

#include "calvexnam/wexonam.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{

class NamLibrary
{
public:
    NamLibrary()
    {
        handle_ = dlopen((std::string(CALVEX_OUT_DIR) + "/libcalvexnam.so").c_str(),
                         RTLD_NOW | RTLD_LOCAL);
    }
    ~NamLibrary()
    {
        if (handle_)
            dlclose(handle_);
    }
    NamLibrary(const NamLibrary &) = delete;
    NamLibrary &operator=(const NamLibrary &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    void *raw(const std::string &name) const
    {
        return handle_ ? dlsym(handle_, name.c_str()) : nullptr;
    }

    // The export <prefix>_<op>, typed like the declaration in wexonam.h.
    template <typename F> F get(const char *name) const { return reinterpret_cast<F>(raw(name)); }

private:
    void *handle_ = nullptr;
};

#define NAM_FN(lib, fn) (lib).get<decltype(&::fn)>(#fn)

// Bytes per padded RGB888 row.
inline size_t paddedRow(int width)
{
    return size_t((24 * width + 31) / 32) * 4;
}

} // namespace calvex::test

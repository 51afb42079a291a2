// Load and unload entries of libcalvexcam.so. Only the shared library contains this file:
// unit tests link the static libraries and call StaticInit themselves.

#include <cstdlib>

#include "camlib/core/static_init.h"

namespace {

void unloadEntry() { StaticFini(); }

// Runs when the dynamic loader maps the library, before any export can be called.
__attribute__((constructor)) void loadEntry()
{
    StaticInit();
    // Registered here rather than as a destructor function: at process exit the destructor
    // functions run only after every static object is gone, while a handler registered now
    // runs before the statics made during load are destroyed, both at exit and at dlclose.
    std::atexit(unloadEntry);
}

} // namespace

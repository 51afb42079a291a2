// Load and unload entries of libcalvexcam.so. Only the shared library contains this file:
// unit tests link the static libraries and call StaticInit themselves.

#include <atomic>
#include <cstdlib>

#include "camlib/core/static_init.h"

namespace {

// Constant-initialised with a trivial destructor: still valid in the second entry below.
std::atomic<bool> g_unloaded{false};

// Unload runs once, from whichever of the two entries below comes first.
void unloadEntry()
{
    if (!g_unloaded.exchange(true))
        StaticFini();
}

// Runs when the dynamic loader maps the library, before any export can be called.
__attribute__((constructor)) void loadEntry()
{
    StaticInit();
    // At process exit the destructor function below runs only after every static object
    // is gone, while a handler registered now runs before the statics made during load are
    // destroyed. Statics first used after load are destroyed before it, though: whatever
    // the process-wide threads or unload touch must never be destroyed.
    std::atexit(unloadEntry);
}

// At dlclose the destructor functions run before any static object of the library is
// destroyed (exit handlers included), so the threads stop while everything they use is
// still whole. At process exit the handler above has already run and this does nothing.
__attribute__((destructor)) void finiEntry() { unloadEntry(); }

} // namespace

// Load and unload entries of libcalvexcam.so. Only the shared library contains this file:
// unit tests link the static libraries and call StaticInit themselves.

#include <atomic>
#include <cstdlib>

#include "camlib/core/static_init.h"
#include "camlib/gentl/tl_xml.h"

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
    // The GenTL manager thread parses camera descriptions against this table: built now, it
    // is destroyed at exit only after the handler below has stopped the thread.
    (void)calvex::gentl::TLKnownFeatures();
    // At process exit the destructor function below runs only after every static object
    // is gone, while a handler registered now runs before the statics made during load are
    // destroyed. Statics first used after load are destroyed before it, though: whatever
    // the process-wide threads or unload touch is built above or never destroyed.
    std::atexit(unloadEntry);
}

// At dlclose the destructor functions run before any static object of the library is
// destroyed (exit handlers included), so the threads stop while everything they use is
// still whole. At process exit the handler above has already run and this does nothing.
__attribute__((destructor)) void finiEntry() { unloadEntry(); }

} // namespace

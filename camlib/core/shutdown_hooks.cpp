#include "camlib/core/shutdown_hooks.h"

#include <atomic>

namespace calvex {
namespace {

// Constant-initialised, so the slots are valid whatever order load code runs in.
std::atomic<ShutdownHook> g_hotPlugHook{nullptr};
std::atomic<ShutdownHook> g_gigeHook{nullptr};
std::atomic<ShutdownHook> g_gentlHook{nullptr};

void runHook(const std::atomic<ShutdownHook>& slot)
{
    if (ShutdownHook hook = slot.load())
        hook();
}

} // namespace

void setHotPlugShutdownHook(ShutdownHook hook) { g_hotPlugHook.store(hook); }
void setGigeShutdownHook(ShutdownHook hook) { g_gigeHook.store(hook); }
void setGentlShutdownHook(ShutdownHook hook) { g_gentlHook.store(hook); }

void runShutdownHooks()
{
    // Fixed order: the USB hot-plug thread first, then the network transports.
    runHook(g_hotPlugHook);
    runHook(g_gigeHook);
    runHook(g_gentlHook);
}

} // namespace calvex

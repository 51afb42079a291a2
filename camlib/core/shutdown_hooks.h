#pragma once
// The process-wide stops that run when the library unloads. Each subsystem that owns a
// process-wide thread sets its slot once (at load or when it first starts the thread);
// StaticFini calls the slots in this order: hot plug, GigE, GenTL. An empty slot is skipped.
//
// Rule for every hook: unload must never hang. A hook
//   - never joins the calling thread (unload may run on any thread, including one of ours:
//     detach instead), and
//   - never waits without bound: a thread that does not end within kShutdownJoinTimeoutMs
//     is detached and logged. BoundedThread (camlib/core/bounded_thread.h) does both.

#include <cstdint>

namespace calvex {

using ShutdownHook = void (*)();

constexpr uint32_t kShutdownJoinTimeoutMs = 2000;

// Each setter replaces its slot; null empties it. Set from load or from the first start of
// the owning subsystem, never while unload runs.
void setHotPlugShutdownHook(ShutdownHook hook);
void setGigeShutdownHook(ShutdownHook hook);
void setGentlShutdownHook(ShutdownHook hook);

// Calls the set hooks in the order hot plug, GigE, GenTL (StaticFini).
void runShutdownHooks();

} // namespace calvex

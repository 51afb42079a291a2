// The exports that read and change the private flag word and the trace log.

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "camlib/api/calvexcam.h"
#include "camlib/core/log_sink.h"
#include "camlib/core/sys_env.h"
#include "camlib/core/trace_log.h"

namespace {

constexpr uint32_t kLevelBits = PRIVFLAG_LOG_ERROR | PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_VERBOSE;

// Serialises Calvexcam_log_File: the "already open" test and the install are one step.
std::mutex g_logFileMutex;

HRESULT openErrorToResult(int err)
{
    switch (err) {
    case EACCES:
        return E_ACCESSDENIED;
    case ENOENT:
    case EEXIST:
    case EINVAL:
        return E_INVALIDARG;
    default:
        return E_FAIL;
    }
}

} // namespace

extern "C" {

CALVEX_EXPORT unsigned DllgetPrivateFlag(void) noexcept { return calvex::privateFlags(); }

CALVEX_EXPORT int DllputPrivateFlag(unsigned set, unsigned mask) noexcept
{
    // A plain read-modify-write: callers change the word from one thread at a time.
    const uint32_t word = calvex::g_privateFlags.load(std::memory_order_relaxed);
    calvex::g_privateFlags.store(set | (word & ~mask), std::memory_order_relaxed);
    return 0;
}

CALVEX_EXPORT HRESULT Calvexcam_log_Level(unsigned level) noexcept
{
    static constexpr uint32_t kLevelOf[] = {0, PRIVFLAG_LOG_ERROR, PRIVFLAG_LOG_DEBUG,
                                            PRIVFLAG_LOG_VERBOSE, PRIVFLAG_LOG_VERBOSE};
    if (level > 4)
        return E_INVALIDARG;
    const uint32_t word = calvex::g_privateFlags.load(std::memory_order_relaxed);
    const uint32_t wanted = kLevelOf[level];
    if ((word & kLevelBits) == wanted)
        return S_FALSE;
    calvex::g_privateFlags.store((word & ~kLevelBits) | wanted, std::memory_order_relaxed);
    return S_OK;
}

CALVEX_EXPORT HRESULT Calvexcam_log_File(const char* path) noexcept
{
    if (!path)
        return E_INVALIDARG;
    try {
        std::lock_guard<std::mutex> lock(g_logFileMutex);
        if (calvex::g_logOpen.load(std::memory_order_relaxed))
            return E_UNEXPECTED;
        FILE* file = calvex::currentSysEnv().openFile(path, "w");
        if (!file)
            return openErrorToResult(errno);
        const uint32_t word = calvex::g_privateFlags.load(std::memory_order_relaxed);
        calvex::g_privateFlags.store(word | PRIVFLAG_LOG_LOCALTIME, std::memory_order_relaxed);
        // Lines of a caller-chosen log carry wall-clock stamps; the start time is 0.
        calvex::installFileLog(file, 0);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

} // extern "C"

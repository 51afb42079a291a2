#pragma once
// The library's trace log: one process-wide flag word decides what is written, and every
// line goes, stamped, to the open log through the current LogSink.
//
// Callers test the level bits before formatting, so a disabled line costs one relaxed load
// and one compare. The first "%s" of nearly every format is the writer's tag.

#include <atomic>
#include <cstdint>

namespace calvex {

class Clock;
class LogSink;

// The export prefix that API-call trace lines carry ("Calvexcam" + "_" + operation).
constexpr const char kApiPrefix[] = "Calvexcam";

// The private flag word (PRIVFLAG_* bits in camlib/api/calvexcam_types.h). Relaxed: callers
// change it from one thread at a time, readers only need an eventually current value.
extern std::atomic<uint32_t> g_privateFlags;
// True while a log sink is installed (a log file is open).
extern std::atomic<bool> g_logOpen;

inline uint32_t privateFlags() { return g_privateFlags.load(std::memory_order_relaxed); }

// True when any bit of levelMask is set and a log is open.
inline bool logEnabled(uint32_t levelMask)
{
    return (g_privateFlags.load(std::memory_order_relaxed) & levelMask) != 0 &&
           g_logOpen.load(std::memory_order_relaxed);
}

constexpr uint32_t kLogInfoMask = 0x8200;  // debug or verbose: informational lines
constexpr uint32_t kLogErrorMask = 0x8300; // any level: error lines
constexpr uint32_t kLogFrameMask = 0x8000; // verbose only: per-frame and per-transfer lines

// Installs the sink that TraceWrite writes to (null closes nothing, it only detaches).
// The sink is not owned. Used by the load code, Calvexcam_log_File and tests.
void setLogSink(LogSink* sink, uint32_t startMs);
LogSink* logSink();
// The clock that stamps lines (systemClock() unless load or a test chose another). The
// clock is not owned and must outlive its use.
void setLogClock(Clock* clock);
Clock& logClock();

// Formats into a 1024-byte buffer and writes one line, without testing the level: the
// writers below test it first.
void logWriteUnchecked(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Level-tested writers: format and write one line only when the level allows it.
#if defined(__GNUC__) && !defined(__clang__)
// Always inlined, so that a disabled level costs one load and one test at the call site;
// __builtin_va_arg_pack hands the arguments on unchanged. Never take their address.
__attribute__((always_inline, format(printf, 1, 2))) inline void logInfo(const char* fmt, ...)
{
    if (logEnabled(kLogInfoMask))
        logWriteUnchecked(fmt, __builtin_va_arg_pack());
}
__attribute__((always_inline, format(printf, 1, 2))) inline void logError(const char* fmt, ...)
{
    if (logEnabled(kLogErrorMask))
        logWriteUnchecked(fmt, __builtin_va_arg_pack());
}
__attribute__((always_inline, format(printf, 1, 2))) inline void logFrame(const char* fmt, ...)
{
    if (logEnabled(kLogFrameMask))
        logWriteUnchecked(fmt, __builtin_va_arg_pack());
}
#else
void logInfo(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logFrame(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
#define CALVEX_LOG_WRITERS_OUT_OF_LINE 1
#endif

} // namespace calvex

// Formats into a 1024-byte buffer and writes one line when a log is open. Longer text is
// cut to fit and still written as one whole line.
void LogMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same with a 2048-byte buffer (load-time system information).
void LogFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes one stamped line and flushes.
void TraceWrite(const char* text);
// The API-call trace line of an export: "<prefix><name from its first '_'>: arg = (<args>)",
// or "<name>: arg = (<args>)" when the name has no '_'.
void FormatApiTrace(const char* traceName, const char* argFmt, ...)
    __attribute__((format(printf, 2, 3)));

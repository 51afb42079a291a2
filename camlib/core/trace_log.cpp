/*
 * Formats printf-style messages into stack buffers and hands each to the installed LogSink as one
 * stamped line. The writers defined here, including the API-call trace, all end in TraceWrite,
 * which picks up the sink, asks the clock for a stamp and joins stamp, text and line end in one
 * buffer. The flag word, open flag, sink, start time and clock are separate process-wide atomics,
 * so no lock is taken here. The writers test the open flag first to skip formatting, while
 * TraceWrite tests the sink pointer itself.
 */
#include "camlib/core/trace_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/core/log_sink.h"

namespace calvex {

std::atomic<uint32_t> g_privateFlags{0};
std::atomic<bool> g_logOpen{false};

namespace {

std::atomic<LogSink*> g_sink{nullptr};
std::atomic<uint32_t> g_startMs{0};
std::atomic<Clock*> g_clock{nullptr};

constexpr size_t kMessageSize = 1024; // LogMessage and the level-tested writers
constexpr size_t kFormatSize = 2048;  // LogFormat, API-trace arguments, longest line text
constexpr size_t kStampMax = 64;

// "[hh:mm:ss.mmm][tid]" from the log's start, or "[MMDD hh:mm:ss.mmm][tid]" on the wall
// clock. Returns the stamp length.
size_t formatStamp(char* out, size_t size, Clock& clock)
{
    const unsigned tid = static_cast<unsigned>(gettid());
    int n;
    if (privateFlags() & PRIVFLAG_LOG_LOCALTIME) {
        const uint64_t ns = clock.realtimeNs();
        const time_t secs = static_cast<time_t>(ns / 1000000000u);
        tm local{};
        localtime_r(&secs, &local);
        n = snprintf(out, size, "[%02d%02d %02d:%02d:%02d.%03d][%u]", local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                     static_cast<int>(ns / 1000000u % 1000u), tid);
    } else {
        // Unsigned 32-bit, as the start time is: wraps after about 49 days.
        const uint32_t elapsed = static_cast<uint32_t>(clock.monotonicMs()) -
                                 g_startMs.load(std::memory_order_relaxed);
        // For example, 3723004 ms elapsed gives 01:02:03.004. Hours are not reduced to a day, so
        // the field grows past two digits after 99 hours.
        n = snprintf(out, size, "[%02u:%02u:%02u.%03u][%u]", elapsed / 3600000u,
                     elapsed / 1000u % 3600u / 60u, elapsed / 1000u % 60u, elapsed % 1000u, tid);
    }
    // snprintf returns the length it wanted, not what it stored, so a cut stamp is clamped to the
    // characters really in the buffer.
    return n < 0 ? 0 : std::min(static_cast<size_t>(n), size - 1);
}

// Formats into a Size-byte buffer, cutting over-long text to fit, and writes the line.
template <size_t Size> void writeText(const char* fmt, va_list ap)
{
    char text[Size];
    // vsnprintf always terminates the text, so a 1024-byte buffer passes on at most 1023
    // characters.
    vsnprintf(text, sizeof text, fmt, ap);
    TraceWrite(text);
}

#ifdef CALVEX_LOG_WRITERS_OUT_OF_LINE
void writeFormatted(uint32_t mask, const char* fmt, va_list ap)
{
    // The level is tested before formatting, but the caller's arguments have already been
    // evaluated by then.
    if (!logEnabled(mask))
        return;
    writeText<kMessageSize>(fmt, ap);
}
#endif

} // namespace

void setLogSink(LogSink* sink, uint32_t startMs)
{
    // The start time goes in before the release store of the sink. A thread that acquires the new
    // sink therefore also sees its start time and does not stamp against the previous one.
    g_startMs.store(startMs, std::memory_order_relaxed);
    g_sink.store(sink, std::memory_order_release);
    g_logOpen.store(sink != nullptr, std::memory_order_relaxed);
}

LogSink* logSink() { return g_sink.load(std::memory_order_acquire); }

void setLogClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

Clock& logClock()
{
    Clock* clock = g_clock.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void logWriteUnchecked(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    writeText<kMessageSize>(fmt, ap);
    va_end(ap);
}

#ifdef CALVEX_LOG_WRITERS_OUT_OF_LINE
void logInfo(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    writeFormatted(kLogInfoMask, fmt, ap);
    va_end(ap);
}

void logError(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    writeFormatted(kLogErrorMask, fmt, ap);
    va_end(ap);
}

void logFrame(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    writeFormatted(kLogFrameMask, fmt, ap);
    va_end(ap);
}
#endif

} // namespace calvex

using calvex::g_logOpen;

void LogMessage(const char* fmt, ...)
{
    // Only the open flag is tested, so these lines appear whatever level bits are set.
    if (!g_logOpen.load(std::memory_order_relaxed))
        return;
    va_list ap;
    va_start(ap, fmt);
    calvex::writeText<calvex::kMessageSize>(fmt, ap);
    va_end(ap);
}

void LogFormat(const char* fmt, ...)
{
    if (!g_logOpen.load(std::memory_order_relaxed))
        return;
    va_list ap;
    va_start(ap, fmt);
    calvex::writeText<calvex::kFormatSize>(fmt, ap);
    va_end(ap);
}

void TraceWrite(const char* text)
{
    // The pointer is loaded once, so the null test and the write use the same sink.
    calvex::LogSink* sink = calvex::logSink();
    if (!sink)
        return;
    // Stamp, text cut to the longest formatter's size, and the line end: always one line.
    char line[calvex::kStampMax + calvex::kFormatSize];
    size_t len = calvex::formatStamp(line, calvex::kStampMax, calvex::logClock());
    // At most 63 stamp characters, 2047 text characters and the line end make 2111 bytes, which
    // fits the 2112-byte line.
    const size_t textLen = strnlen(text, calvex::kFormatSize - 1);
    memcpy(line + len, text, textLen);
    // The sink is given the stamp length as well, so it can tell the stamp from the text.
    const size_t stampLen = len;
    len += textLen;
    line[len++] = '\n';
    sink->writeLine(line, len, stampLen);
}

void FormatApiTrace(const char* traceName, const char* argFmt, ...)
{
    if (!calvex::logEnabled(calvex::kLogInfoMask))
        return;
    char args[calvex::kFormatSize];
    va_list ap;
    va_start(ap, argFmt);
    vsnprintf(args, sizeof args, argFmt, ap);
    va_end(ap);
    // Room for the prefix and name; TraceWrite cuts the line text to its limit.
    char text[calvex::kFormatSize + 128];
    // op points at the underscore itself, which is kept: "Abc_put_Size" becomes
    // "Calvexcam_put_Size: arg = (...)".
    if (const char* op = strchr(traceName, '_'))
        snprintf(text, sizeof text, "%s%s: arg = (%s)", calvex::kApiPrefix, op, args);
    else
        snprintf(text, sizeof text, "%s: arg = (%s)", traceName, args);
    TraceWrite(text);
}

#include "camlib/core/log_sink.h"

#include "camlib/core/trace_log.h"

namespace calvex {
namespace {

FileLogSink* g_fileLog = nullptr; // the sink made by installFileLog, if any

} // namespace

FileLogSink::FileLogSink(FILE* file) : file_(file) {}

FileLogSink::~FileLogSink()
{
    if (file_)
        fclose(file_);
}

void FileLogSink::writeLine(const char* line, size_t len, size_t /*stampLen*/)
{
    // One locked write and flush per line keeps lines whole across threads.
    flockfile(file_);
    fwrite_unlocked(line, 1, len, file_);
    fflush_unlocked(file_);
    funlockfile(file_);
}

void installFileLog(FILE* file, uint32_t startMs)
{
    // Deliberately never freed: other threads may write to it until the process ends.
    g_fileLog = new FileLogSink(file);
    setLogSink(g_fileLog, startMs);
}

void closeFileLogForTests()
{
    if (logSink() == g_fileLog)
        setLogSink(nullptr, 0);
    delete g_fileLog;
    g_fileLog = nullptr;
}

} // namespace calvex

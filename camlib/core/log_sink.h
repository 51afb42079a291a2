#pragma once
// Where trace lines go. TraceWrite hands every sink one whole line (stamp, text, "\n") in a
// single call; a sink must write it as one piece, so that lines from several threads never
// interleave.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace calvex {

class LogSink {
public:
    virtual ~LogSink() = default;
    // line[0, len) is the full line ending in '\n'; its first stampLen bytes are the stamp.
    virtual void writeLine(const char* line, size_t len, size_t stampLen) = 0;
};

// Writes to a buffered file and flushes after every line. Write errors are ignored: the log
// must never fail the operation that traced.
class FileLogSink final : public LogSink {
public:
    // Takes the file; closes it only when destroyed (the library never destroys the sink of
    // its open log).
    explicit FileLogSink(FILE* file);
    ~FileLogSink() override;
    FileLogSink(const FileLogSink&) = delete;
    FileLogSink& operator=(const FileLogSink&) = delete;

    void writeLine(const char* line, size_t len, size_t stampLen) override;

private:
    FILE* file_;
};

// Makes file the process's trace log: wraps it in a FileLogSink that lives until the
// process ends and installs it with the given start time (monotonic ms).
void installFileLog(FILE* file, uint32_t startMs);
// Detaches and closes the log that installFileLog installed (test reset only; not safe
// while other threads write).
void closeFileLogForTests();

} // namespace calvex

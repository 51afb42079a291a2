#pragma once
// A LogSink that keeps every line in memory, whole and without its stamp. install() makes
// it the process's trace log for the lifetime of the object (detached on destruction).

#include <mutex>
#include <string>
#include <vector>

#include "camlib/core/log_sink.h"

namespace calvex {

class CaptureLogSink final : public LogSink {
public:
    CaptureLogSink() = default;
    ~CaptureLogSink() override;

    // Installs this sink with the given start time; the flag word is left as it is.
    void install(uint32_t startMs = 0);

    void writeLine(const char* line, size_t len, size_t stampLen) override;

    // Whole lines as written (stamp, text and the final "\n").
    std::vector<std::string> lines() const;
    // The texts: without stamp and line end.
    std::vector<std::string> texts() const;
    // Texts that begin with prefix.
    std::vector<std::string> textsStartingWith(const std::string& prefix) const;
    bool contains(const std::string& text) const;
    void clear();

private:
    mutable std::mutex mutex_; // protects lines_ and stampLens_
    std::vector<std::string> lines_;
    std::vector<size_t> stampLens_;
    bool installed_ = false;
};

// A capture sink installed for its lifetime with informational and error lines switched on;
// the flag word is restored on destruction.
class TracedLog {
public:
    TracedLog();
    ~TracedLog();
    TracedLog(const TracedLog&) = delete;
    TracedLog& operator=(const TracedLog&) = delete;
    bool contains(const std::string& text) const { return sink.contains(text); }
    void clear() { sink.clear(); }
    std::vector<std::string> texts() const { return sink.texts(); }

    CaptureLogSink sink;

private:
    uint32_t saved_;
};

} // namespace calvex

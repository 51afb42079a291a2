/*
 * Stores trace lines as they arrive and hands out copies, cut to their text on request. Lines and
 * stamp lengths sit in two parallel vectors under one mutex, so they must grow and be cleared
 * together. TracedLog sets the flag word before installing its sink and restores it before the
 * sink detaches.
 */
#include "tests/support/capture_log_sink.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"

namespace calvex {

CaptureLogSink::~CaptureLogSink()
{
    // A sink installed later stays in place: only the current one is detached.
    if (installed_ && logSink() == this)
        setLogSink(nullptr, 0);
}

void CaptureLogSink::install(uint32_t startMs)
{
    installed_ = true;
    setLogSink(this, startMs);
}

void CaptureLogSink::writeLine(const char* line, size_t len, size_t stampLen)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(line, len);
    stampLens_.push_back(stampLen);
}

std::vector<std::string> CaptureLogSink::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> CaptureLogSink::texts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.reserve(lines_.size());
    for (size_t i = 0; i < lines_.size(); ++i) {
        // The stamp length must not exceed the line's length, or substr throws.
        std::string text = lines_[i].substr(stampLens_[i]);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> CaptureLogSink::textsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> out;
    // texts() takes the non-recursive mutex itself, so it must not be held here; its copies can be
    // moved from.
    for (std::string& text : texts()) {
        if (text.compare(0, prefix.size(), prefix) == 0)
            out.push_back(std::move(text));
    }
    return out;
}

bool CaptureLogSink::contains(const std::string& text) const
{
    for (const std::string& t : texts()) {
        if (t == text)
            return true;
    }
    return false;
}

void CaptureLogSink::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    stampLens_.clear();
}

TracedLog::TracedLog() : saved_(g_privateFlags.load())
{
    g_privateFlags.store(PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_ERROR);
    sink.install();
}

TracedLog::~TracedLog()
{
    g_privateFlags.store(saved_);
}

} // namespace calvex

#pragma once
// Helpers shared by the model-table tests: a table over storage of the test's own, and a
// trace capture that records the text of every line written while it lives.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camlib/core/log_sink.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_table.h"

namespace calvex
{

struct OwnModelTable {
    std::unique_ptr<ModelEntry[]> slots{new ModelEntry[kModelSlots]()};
    std::unique_ptr<const WexocamModelV2 *[]> list { new const WexocamModelV2 *[kModelSlots]() };
    ModelTable table{slots.get(), list.get()};
};

class CapturedLog final : public LogSink
{
public:
    explicit CapturedLog(uint32_t flags) : savedFlags_(g_privateFlags.load()), savedSink_(logSink())
    {
        g_privateFlags.store(flags);
        setLogSink(this, 0);
    }
    ~CapturedLog() override
    {
        setLogSink(savedSink_, 0);
        g_privateFlags.store(savedFlags_);
    }

    void writeLine(const char *line, size_t len, size_t stampLen) override
    {
        std::string text(line + stampLen, len - stampLen);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(text);
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    uint32_t savedFlags_;
    LogSink *savedSink_;
    mutable std::mutex mutex_; // guards lines_
    std::vector<std::string> lines_;
};

} // namespace calvex

#pragma once
// Helpers shared by the pipeline tests.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_stage_standins.h"
#include "tests/support/capture_log_sink.h"

namespace calvex::test
{

// Sets the private flag word for the lifetime of the object.
class ScopedFlags
{
public:
    explicit ScopedFlags(uint32_t flags) : saved_(g_privateFlags.load())
    {
        g_privateFlags.store(flags);
    }
    ~ScopedFlags() { g_privateFlags.store(saved_); }
    ScopedFlags(const ScopedFlags &) = delete;
    ScopedFlags &operator=(const ScopedFlags &) = delete;

private:
    uint32_t saved_;
};

// Captures informational log lines for the lifetime of the object.
class LogCapture
{
public:
    LogCapture() : flags_(g_privateFlags.load() | PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_ERROR)
    {
        sink.install();
    }
    CaptureLogSink sink;

private:
    ScopedFlags flags_;
};

// Changes the load-time configuration for the lifetime of the object.
class ScopedLibConfig
{
public:
    ScopedLibConfig() : saved_(libConfig()) {}
    ~ScopedLibConfig() { mutableLibConfig() = saved_; }
    ScopedLibConfig(const ScopedLibConfig &) = delete;
    ScopedLibConfig &operator=(const ScopedLibConfig &) = delete;
    LibConfig &operator*() { return mutableLibConfig(); }
    LibConfig *operator->() { return &mutableLibConfig(); }

private:
    LibConfig saved_;
};

// Sets the processor count counted at load for the lifetime of the object.
class ScopedCpus
{
public:
    explicit ScopedCpus(int32_t cpus) : saved_(loadFacts().onlineCpus)
    {
        mutableLoadFacts().onlineCpus = cpus;
    }
    ~ScopedCpus() { mutableLoadFacts().onlineCpus = saved_; }
    ScopedCpus(const ScopedCpus &) = delete;
    ScopedCpus &operator=(const ScopedCpus &) = delete;

private:
    int32_t saved_;
};

// Collects the names of the stages the drivers report, in order, for the object's lifetime.
// Band workers report too, from their own threads; read the names once the frame is done.
class StageProbe
{
public:
    StageProbe() { setStageRecorder(&StageProbe::note, this); }
    ~StageProbe() { setStageRecorder(nullptr, nullptr); }
    StageProbe(const StageProbe &) = delete;
    StageProbe &operator=(const StageProbe &) = delete;
    std::vector<std::string> stages;
    bool has(const std::string &s) const
    {
        return std::find(stages.begin(), stages.end(), s) != stages.end();
    }
    size_t count(const std::string &s) const
    {
        return static_cast<size_t>(std::count(stages.begin(), stages.end(), s));
    }

private:
    static void note(const char *stage, void *ctx)
    {
        auto *self = static_cast<StageProbe *>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->stages.emplace_back(stage);
    }
    std::mutex mutex_;
};

} // namespace calvex::test

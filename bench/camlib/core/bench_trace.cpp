// The cost of a trace call: a disabled level must cost next to nothing (it sits on every
// frame path), and a written verbose line is one formatted, flushed file write.

#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/log_sink.h"
#include "camlib/core/static_init.h"
#include "camlib/core/trace_log.h"
#include "tests/support/capture_log_sink.h"

namespace {

void BM_DisabledLevelLogCall(benchmark::State& state)
{
    calvex::resetLoadStateForTests();
    calvex::CaptureLogSink sink;
    sink.install();
    calvex::g_privateFlags = PRIVFLAG_LOG_ERROR; // a log is open, but not at this level
    int i = 0;
    for (auto _ : state) {
        calvex::logFrame("%s: frame %d", "Bench", i++);
        benchmark::ClobberMemory();
    }
    calvex::resetLoadStateForTests();
}
BENCHMARK(BM_DisabledLevelLogCall);

void BM_VerboseLineFlushedToFile(benchmark::State& state)
{
    calvex::resetLoadStateForTests();
    char path[] = "/tmp/calvex-bench-trace-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("mkstemp failed");
        return;
    }
    FILE* file = fdopen(fd, "w");
    calvex::FileLogSink sink(file);
    calvex::setLogSink(&sink, 0);
    calvex::g_privateFlags = PRIVFLAG_LOG_VERBOSE;
    int i = 0;
    for (auto _ : state)
        calvex::logFrame("%s: frame %d, %u bytes, status %d", "Bench", i++, 1920u * 1080u, 0);
    calvex::setLogSink(nullptr, 0);
    calvex::resetLoadStateForTests();
    std::remove(path);
}
BENCHMARK(BM_VerboseLineFlushedToFile);

} // namespace

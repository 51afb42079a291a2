#pragma once
// The stage recorder: every stage a frame driver calls reports its name, so that tests and
// tracing can follow a driver's order.

#include <cstdint>

namespace calvex
{

// Receives the name of every stage that runs (on the pipeline thread).
using StageRecorder = void (*)(const char *stage, void *ctx);
// Installs the recorder (null removes it). Meant for tests and tracing.
void setStageRecorder(StageRecorder fn, void *ctx);

// Reports a stage that runs to the installed recorder (nothing without one).
void noteStage(const char *stage);

} // namespace calvex

#include "camlib/core/lib_config.h"

namespace calvex {

// Constant-initialised, so they hold their defaults whatever order load code runs in.
namespace {
LibConfig g_config;
LoadFacts g_loadFacts;
} // namespace

std::atomic<uint16_t> g_gvcpLost{0};
std::atomic<uint16_t> g_gvspLost{0};

const LibConfig& libConfig() { return g_config; }
LibConfig& mutableLibConfig() { return g_config; }

const LoadFacts& loadFacts() { return g_loadFacts; }
LoadFacts& mutableLoadFacts() { return g_loadFacts; }

} // namespace calvex

#pragma once
// The load-time configuration read from the file beside the library. Written once during
// load, read-only afterwards; the two GigE loss rates are atomic because camera-less options
// change them later.

#include <atomic>
#include <cstdint>

namespace calvex {

struct LibConfig {
    uint32_t logDefect = 0;
    uint32_t logLut = 0;
    int32_t ispEnable = 0;   // -1..1
    int32_t cpuLatency = 0;  // microseconds; negative = no request
    bool enableDefect = true;
    bool zeroPadding = false;
    uint32_t frontEnd = 4;   // 2..1024
    uint32_t backEnd = 3;    // 2..1024
    uint32_t realTime = 0;   // 0..2
    bool ispGamma = true;
    bool ispMatrix = true;
    bool ispWB = true;
    bool pipelineMatrix = true;
    bool pipelineWB = true;
    bool thisMatrix = true;
    bool tempTint = true;
    uint32_t flushTriggerSync = 1;
    uint32_t usbBlockSize = 100; // percent, 10..1000
    bool dumpGenTL = false;
    uint16_t gvcpRetry = 0;
    uint16_t gvcpTimeout = 0;
    uint16_t gvcpResendTrigger = 5;
    uint16_t gvspWaitPercent = 1;
    bool gigeDebug = false;
    bool zeroCopy = true;
    bool cpuPerformance = false;
};

// The process-wide configuration (defaults until load has read the file).
const LibConfig& libConfig();
// Load code and tests only.
LibConfig& mutableLibConfig();

// Camera-less options OPT_GVCPLOST (0x1008) and OPT_GVSPLOST (0x1007), 0..10000.
extern std::atomic<uint16_t> g_gvcpLost;
extern std::atomic<uint16_t> g_gvspLost;

// Processor and kernel facts probed at load.
struct LoadFacts {
    int32_t onlineCpus = 1;
    bool ssse3 = false;
    bool sse41 = false;
    bool avx2 = false;
    bool zeroCopySupported = false;
    uint32_t pageSize = 4096;
};
const LoadFacts& loadFacts();
LoadFacts& mutableLoadFacts();

} // namespace calvex

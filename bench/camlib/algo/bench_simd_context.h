#pragma once
// The vector features behind every figure of a benchmark binary, in the report's context: what
// the processor has, the cap in force (CALVEX_SIMD_CAP) and what OpenCV's dispatch takes
// (OPENCV_CPU_DISABLE narrows it), so a ratio is read against the widths both sides ran at.

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/camlib/algo/bench_paired.h"
#include "camlib/algo/simd_dispatch.h"
#include "camlib/core/cpu_facts.h"

namespace calvex::bench
{

inline std::string simdFeatureList(const calvex::CpuFacts &f)
{
    std::string s;
    auto add = [&](bool has, const char *name) {
        if (has)
            s += s.empty() ? name : std::string(" ") + name;
    };
    add(f.sse2, "sse2");
    add(f.ssse3, "ssse3");
    add(f.sse41, "sse4.1");
    add(f.avx2, "avx2");
    add(f.avx512vbmi, "avx512vbmi");
    return s.empty() ? "none" : s;
}

// Registered once per benchmark binary, whichever of its files include this header.
inline const bool kSimdContextAdded = [] {
    const char *cap = std::getenv("CALVEX_SIMD_CAP");
    benchmark::AddCustomContext("cpu_detected", simdFeatureList(calvex::CpuFacts::detect()));
    benchmark::AddCustomContext("cpu_in_force (hostCpuFacts)",
                                simdFeatureList(calvex::algo::hostCpuFacts()));
    benchmark::AddCustomContext("CALVEX_SIMD_CAP", cap ? cap : "(unset)");
    const char *cvOff = std::getenv("OPENCV_CPU_DISABLE");
    benchmark::AddCustomContext("opencv_widest", calvex::bench::opencvFormName());
    benchmark::AddCustomContext("OPENCV_CPU_DISABLE", cvOff ? cvOff : "(unset)");
    return true;
}();

} // namespace calvex::bench

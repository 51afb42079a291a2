// The vector features behind the export benchmark's figures, in the report's context: what
// the kernels were given (hostCpuFacts(), after any CALVEX_SIMD_CAP) and the OpenCV features
// switched off (OPENCV_CPU_DISABLE), so a ratio is read against the widths both sides ran at.

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "camlib/algo/simd_dispatch.h"
#include "camlib/core/cpu_facts.h"

namespace
{

const bool kExportContextAdded = [] {
    const calvex::CpuFacts &f = calvex::algo::hostCpuFacts();
    std::string s;
    auto add = [&](bool has, const char *name) {
        if (has)
            s += s.empty() ? name : std::string(" ") + name;
    };
    add(f.ssse3, "ssse3");
    add(f.sse41, "sse4.1");
    add(f.avx2, "avx2");
    add(f.avx512vbmi, "avx512vbmi");
    const char *cap = std::getenv("CALVEX_SIMD_CAP");
    const char *cvOff = std::getenv("OPENCV_CPU_DISABLE");
    benchmark::AddCustomContext("cpu_in_force (hostCpuFacts)", s.empty() ? "none" : s);
    benchmark::AddCustomContext("CALVEX_SIMD_CAP", cap ? cap : "(unset)");
    benchmark::AddCustomContext("OPENCV_CPU_DISABLE", cvOff ? cvOff : "(unset)");
    return true;
}();

} // namespace

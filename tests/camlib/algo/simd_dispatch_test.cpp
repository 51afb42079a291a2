#include "camlib/algo/simd_dispatch.h"

#include <cstring>

#include <gtest/gtest.h>

#include "camlib/core/cpu_facts.h"

namespace
{

using calvex::CpuFacts;
using calvex::algo::SimdCap;
using calvex::algo::SimdPath;

CpuFacts simdCapTestEverything()
{
    CpuFacts f;
    f.sse2 = f.ssse3 = f.sse41 = f.avx2 = f.avx512vbmi = true;
    f.onlineCpus = 6;
    return f;
}

// Each cap clears exactly the features above it and keeps the rest (and the worker count); the
// kernels' choice of width follows.
TEST(SimdCap, ClearsTheFeaturesAboveIt)
{
    struct Case {
        SimdCap cap;
        bool sse, avx2, avx512;
        SimdPath path;
        const char *name;
    };
    const Case cases[] = {
        {SimdCap::Avx512, true, true, true, SimdPath::Avx2, "avx512"},
        {SimdCap::Avx2, true, true, false, SimdPath::Avx2, "avx2"},
        {SimdCap::Sse, true, false, false, SimdPath::Sse, "sse"},
        {SimdCap::None, false, false, false, SimdPath::Scalar, "none"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const CpuFacts f = calvex::algo::capCpuFacts(simdCapTestEverything(), k.cap);
        EXPECT_EQ(f.sse2, k.sse);
        EXPECT_EQ(f.ssse3, k.sse);
        EXPECT_EQ(f.sse41, k.sse);
        EXPECT_EQ(f.avx2, k.avx2);
        EXPECT_EQ(f.avx512vbmi, k.avx512);
        EXPECT_EQ(f.onlineCpus, 6);
        EXPECT_EQ(calvex::algo::widestSimdPath(f, true), k.path);
        EXPECT_EQ(calvex::algo::widestSimdPath(f, false), SimdPath::Scalar);
        EXPECT_STREQ(calvex::algo::simdFormName(f), k.name);
    }
    // A cap never adds what the processor lacks.
    CpuFacts plain;
    plain.sse2 = true;
    const CpuFacts capped = calvex::algo::capCpuFacts(plain, SimdCap::Avx512);
    EXPECT_FALSE(capped.avx2);
    EXPECT_FALSE(capped.avx512vbmi);
    EXPECT_STREQ(calvex::algo::simdFormName(capped), "sse");
}

// An unknown text (wrong case, empty, missing) leaves the cap as it was.
TEST(SimdCap, ParsesItsFourNamesOnly)
{
    struct Case {
        const char *text;
        bool ok;
        SimdCap want;
    };
    const Case cases[] = {
        {"avx512", true, SimdCap::Avx512}, {"avx2", true, SimdCap::Avx2},
        {"sse", true, SimdCap::Sse},       {"none", true, SimdCap::None},
        {"AVX2", false, SimdCap::None},    {"", false, SimdCap::None},
        {"avx", false, SimdCap::None},     {nullptr, false, SimdCap::None},
    };
    for (const Case &k : cases)
        for (SimdCap before : {SimdCap::None, SimdCap::Avx512}) {
            SCOPED_TRACE(k.text ? k.text : "null");
            SimdCap cap = before;
            EXPECT_EQ(calvex::algo::parseSimdCap(k.text, cap), k.ok);
            EXPECT_EQ(cap, k.ok ? k.want : before);
        }
}

// The host's facts are the probe's with the cap in force applied.
TEST(SimdCap, HostFactsObeyTheCapInForce)
{
    const CpuFacts want =
        calvex::algo::capCpuFacts(CpuFacts::detect(), calvex::algo::hostSimdCap());
    const CpuFacts &host = calvex::algo::hostCpuFacts();
    EXPECT_EQ(host.sse2, want.sse2);
    EXPECT_EQ(host.ssse3, want.ssse3);
    EXPECT_EQ(host.avx2, want.avx2);
    EXPECT_EQ(host.avx512vbmi, want.avx512vbmi);
}

} // namespace

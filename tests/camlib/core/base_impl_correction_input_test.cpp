// Correction-data files are handed over by users: imports through the exported functions with
// extreme elements, structurally damaged files and seeded random mutations. Every file ends in
// a result code; an accepted one corrects frames to the saturated pixels its formula means,
// in the 8-bit and the 16-bit pipeline, with the vector switch off and on. Under the address
// and undefined-behaviour sanitizers any overflow or stray access is reported.
// CALVEX_FUZZ_ITERATIONS sets the number of mutated files.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/raw_correct.h"
#include "camlib/api/calvexcam.h"
#include "camlib/core/cpu_facts.h"
#include "camlib/core/frame_route.h"
#include "camlib/core/icam.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/param_camera.h"
#include "tests/support/seeded_mutation.h"

namespace calvex::test
{
namespace
{

enum class CorrKind { Ffc, Dfc, Fpnc };

const uint8_t kCorrTags[3][16] = {
    {0x16, 0x97, 0x9B, 0x49, 0x41, 0xA2, 0xE8, 0x4E, 0xB1, 0x9F, 0x9F, 0xB4, 0xE9, 0x0F, 0xE5,
     0x17},
    {0x6C, 0x6A, 0x0A, 0xF6, 0x15, 0x51, 0xA8, 0x4E, 0x9D, 0xB0, 0x30, 0x1F, 0x74, 0xBE, 0xBE,
     0x7F},
    {0x70, 0x7B, 0x72, 0x2A, 0x24, 0xD2, 0x6A, 0x46, 0xA3, 0x29, 0x82, 0x1C, 0xA1, 0xF3, 0x1D,
     0x91},
};

// A small frame keeps the thousands of mutated files cheap.
constexpr uint32_t kCorrW = 64;
constexpr uint32_t kCorrH = 32;

void corrSmall(PlTestModel &m)
{
    m.res[0].width = kCorrW;
    m.res[0].height = kCorrH;
    m.entry.model.res[0] = {kCorrW, kCorrH};
}
void corrSmallDeep(PlTestModel &m)
{
    corrSmall(m);
    m.entry.defPixelFormat = RAW12;
}

HRESULT corrImport(ParamCamera &c, CorrKind k, const std::string &path)
{
    HCalvexcam h = handleOf(c.h());
    switch (k) {
    case CorrKind::Ffc:
        return Calvexcam_FfcImport(h, path.c_str());
    case CorrKind::Dfc:
        return Calvexcam_DfcImport(h, path.c_str());
    case CorrKind::Fpnc:
        break;
    }
    return Calvexcam_FpncImport(h, path.c_str());
}

unsigned corrOption(CorrKind k)
{
    return k == CorrKind::Ffc ? OPT_FFC : k == CorrKind::Dfc ? OPT_DFC : OPT_FPNC;
}

void corrPutU32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A well-formed file of kind k for a camera of this size and depth: every element `value`.
std::vector<uint8_t> corrFile(CorrKind k, uint8_t depth, bool deep, uint32_t value,
                              size_t planes = 1)
{
    const size_t e = k == CorrKind::Dfc ? (deep ? 2 : 1) : 4;
    std::vector<uint8_t> b(25 + planes * kCorrW * kCorrH * e);
    std::memcpy(b.data(), kCorrTags[int(k)], 16);
    corrPutU32(b, 16, kCorrW);
    corrPutU32(b, 20, kCorrH);
    b[24] = depth;
    for (size_t at = 25; at < b.size(); at += e)
        for (size_t i = 0; i < e; ++i)
            b[at + i] = uint8_t(value >> (8 * i));
    return b;
}

// The element that leaves a sample as it is: gain 1.0, no dark value, no offset.
uint32_t corrNeutral(CorrKind k)
{
    return k == CorrKind::Ffc ? 4096 : 0;
}

void corrWrite(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
}

// Runs frames of the camera's pixel format through the per-frame dispatch and keeps the raw
// samples as the stages after the raw corrections get them (process callback 66).
struct CorrFrameRig {
    // 124 samples: whole vectors of every width, then a tail done one by one.
    static constexpr int32_t kW = 62;
    static constexpr int32_t kH = 2;

    explicit CorrFrameRig(ParamCamera &cam) : c(cam)
    {
        lib->pipelineWB = false;
        route.plb = &c.plb();
        route.maxBitDepth = 12;
        route.resWidth = kCorrW;
        route.resHeight = kCorrH;
        route.rawCapacity = raw.size();
        route.outputCapacity = out.size();
        c.pipe().ProcessCallback = PlCallback(reinterpret_cast<PlAnyFn>(&CorrFrameRig::seen), this);
    }
    // The samples after correction of a frame of `in` over and over.
    std::vector<uint16_t> run(const std::vector<uint16_t> &in)
    {
        PLPipeline &p = c.pipe();
        const bool deep = &p == c.plb().Pl16;
        for (size_t i = 0; i < size_t(kW) * kH; ++i) {
            const uint16_t v = in[i % in.size()];
            if (deep)
                std::memcpy(raw.data() + 2 * i, &v, 2);
            else
                raw[i] = uint8_t(v);
        }
        after.clear();
        DoPipeLine(route, raw.data(), &record, p.PixelFormat, out.data(), nullptr, &roi, 1, false);
        return after;
    }

    static void seen(unsigned code, int, unsigned, int w, int h, const void *samples,
                     unsigned format, void *ctx)
    {
        auto *r = static_cast<CorrFrameRig *>(ctx);
        if (code != 66 || w <= 0 || h <= 0)
            return;
        const size_t n = size_t(w) * size_t(h);
        r->after.resize(n);
        for (size_t i = 0; i < n; ++i) {
            if (format == RAW8) {
                r->after[i] = static_cast<const uint8_t *>(samples)[i];
            } else {
                std::memcpy(&r->after[i], static_cast<const uint8_t *>(samples) + 2 * i, 2);
            }
        }
    }

    ParamCamera &c;
    ScopedLibConfig lib;
    PipelineRoute route;
    const Rect roi{0, 0, kW, kH};
    std::vector<uint8_t> raw = std::vector<uint8_t>(size_t(kW) * kH * 2 + 4096, 0);
    std::vector<uint8_t> out = std::vector<uint8_t>(size_t(kW) * kH * 8 + 64, 0);
    WexocamFrameInfoExt record{};
    std::vector<uint16_t> after;
};

// One imported table of a single value and what it makes of a row of samples.
struct CorrPixelCase {
    const char *what;
    CorrKind kind;
    bool deep; // 16-bit pipeline (12-bit samples), else 8-bit
    uint32_t element;
    std::vector<uint16_t> in;
    std::vector<uint16_t> want;
};

std::vector<CorrPixelCase> corrPixelCases()
{
    const auto i32 = [](int32_t v) { return static_cast<uint32_t>(v); };
    const std::vector<uint16_t> in8 = {0, 1, 2, 100, 120, 200, 255};
    const std::vector<uint16_t> in12 = {0, 1, 16, 100, 120, 2048, 4095};
    const std::vector<uint16_t> top8 = {0, 255, 255, 255, 255, 255, 255};
    const std::vector<uint16_t> zero8(in8.size(), 0);
    const std::vector<uint16_t> zero12(in12.size(), 0);
    // A 12-bit gain past the cap acts as the cap (1,048,575 = x 256, the gain of a pixel that
    // stayed dark in a calibration): every sample from 16 on saturates, 1 becomes 255.
    const std::vector<uint16_t> top12 = {0, 255, 4095, 4095, 4095, 4095, 4095};
    return {
        // Gains whose products wrap in 32 bits: 2^31 times an even sample, 2^30 times a
        // multiple of four.
        {"8-bit gain 0", CorrKind::Ffc, false, 0, in8, zero8},
        {"8-bit gain 0x40000000", CorrKind::Ffc, false, 0x40000000u, in8, top8},
        {"8-bit gain 0x80000000", CorrKind::Ffc, false, 0x80000000u, in8, top8},
        {"8-bit gain 0xFFFFFFFF", CorrKind::Ffc, false, 0xFFFFFFFFu, in8, top8},
        {"12-bit gain 0", CorrKind::Ffc, true, 0, in12, zero12},
        {"12-bit gain 0x40000000", CorrKind::Ffc, true, 0x40000000u, in12, top12},
        {"12-bit gain 0x80000000", CorrKind::Ffc, true, 0x80000000u, in12, top12},
        {"12-bit gain 0xFFFFFFFF", CorrKind::Ffc, true, 0xFFFFFFFFu, in12, top12},
        {"12-bit gain at the cap", CorrKind::Ffc, true, 0xFFFFFu, in12, top12},
        // Offsets: a huge negative one raises every sample to the top, a huge positive one
        // takes every sample to 0.
        {"8-bit offset INT32_MIN",
         CorrKind::Fpnc,
         false,
         i32(INT32_MIN),
         in8,
         {255, 255, 255, 255, 255, 255, 255}},
        {"8-bit offset -2147483600",
         CorrKind::Fpnc,
         false,
         i32(-2147483600),
         in8,
         {255, 255, 255, 255, 255, 255, 255}},
        {"8-bit offset INT32_MAX", CorrKind::Fpnc, false, i32(INT32_MAX), in8, zero8},
        {"8-bit offset -100",
         CorrKind::Fpnc,
         false,
         i32(-100),
         in8,
         {100, 101, 102, 200, 220, 255, 255}},
        {"12-bit offset INT32_MIN",
         CorrKind::Fpnc,
         true,
         i32(INT32_MIN),
         in12,
         {4095, 4095, 4095, 4095, 4095, 4095, 4095}},
        {"12-bit offset INT32_MAX", CorrKind::Fpnc, true, i32(INT32_MAX), in12, zero12},
        {"12-bit offset 70000", CorrKind::Fpnc, true, 70000, in12, zero12},
        {"12-bit offset 100", CorrKind::Fpnc, true, 100, in12, {0, 0, 0, 0, 20, 1948, 3995}},
        // Dark samples: every value a file can hold is one a calibration can give.
        {"8-bit dark 255", CorrKind::Dfc, false, 0xFF, in8, zero8},
        {"12-bit dark 0xFFFF", CorrKind::Dfc, true, 0xFFFF, in12, zero12},
    };
}

void corrCheckPixels(uint8_t simd)
{
    for (const CorrPixelCase &t : corrPixelCases()) {
        SCOPED_TRACE(t.what);
        ParamCamera c(PlModelKind::Colour12, t.deep ? corrSmallDeep : corrSmall);
        ASSERT_EQ(c.camera->Pl16 != nullptr && &c.pipe() == c.camera->Pl16, t.deep);
        CorrFrameRig rig(c);
        const std::string path = c.dir + "/extreme.bin";
        corrWrite(path, corrFile(t.kind, c.pipe().BitDepth, t.deep, t.element));
        ASSERT_EQ(corrImport(c, t.kind, path), S_OK);
        ASSERT_EQ(Calvexcam_put_Option(handleOf(c.h()), corrOption(t.kind), 1), S_OK);
        c.pipe().SimdOn = simd;
        std::vector<uint16_t> want(size_t(CorrFrameRig::kW) * CorrFrameRig::kH);
        for (size_t i = 0; i < want.size(); ++i)
            want[i] = t.want[i % t.want.size()];
        EXPECT_EQ(rig.run(t.in), want);
    }
}

TEST(CorrectionImportElements, ExtremeValuesSaturateScalarPath)
{
    corrCheckPixels(0);
}

TEST(CorrectionImportElements, ExtremeValuesSaturateVectorPath)
{
    const algo::SimdPath path = algo::hostRawCorrectKernels().path;
    if (!algo::hostCpuFacts().sse41)
        GTEST_SKIP() << "the flat-field vector form needs SSE4.1, which this processor lacks";
    std::printf("vector form: %s\n", path == algo::SimdPath::Avx2 ? "AVX2" : "SSE4.1");
    corrCheckPixels(1);
}

// Three-plane data: the RGB path subtracts the offsets itself.
TEST(CorrectionImportElements, ThreePlaneOffsetsSaturate)
{
    ParamCamera c(PlModelKind::Colour12, corrSmall);
    c.pipe().PixelFormat = RGB888;
    CorrFrameRig rig(c);
    const std::string path = c.dir + "/planes.bin";
    corrWrite(path, corrFile(CorrKind::Fpnc, c.pipe().BitDepth, false, 0x80000000u, 3));
    ASSERT_EQ(corrImport(c, CorrKind::Fpnc, path), S_OK);
    ASSERT_EQ(Calvexcam_put_Option(handleOf(c.h()), OPT_FPNC, 1), S_OK);
    std::fill(rig.raw.begin(), rig.raw.end(), uint8_t{40});
    DoPipeLine(rig.route, rig.raw.data(), &rig.record, RGB888, rig.out.data(), nullptr, &rig.roi, 1,
               false);
    // Rows of 24-bit pixels padded to four bytes.
    const size_t row = size_t(CorrFrameRig::kW) * 3;
    for (size_t y = 0; y < size_t(CorrFrameRig::kH); ++y) {
        const auto first = rig.out.begin() + long(y * ((row + 3) & ~size_t{3}));
        EXPECT_EQ(std::count(first, first + long(row), uint8_t{255}), long(row)) << "row " << y;
    }
}

// The elements a calibration gives stay exactly as they were after export and import.
TEST(CorrectionImportElements, CalibrationRangeRoundTripsUnchanged)
{
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "16-bit pipeline" : "8-bit pipeline");
        ParamCamera c(PlModelKind::Colour12, deep ? corrSmallDeep : corrSmall);
        PLPipeline &p = c.pipe();
        const size_t n = size_t(kCorrW) * kCorrH;
        const uint32_t cap = FfcGainCap(p.BitDepth);
        const int32_t most = deep ? 0xFFFF : 0xFF;
        std::vector<uint32_t> gains(n);
        std::vector<int32_t> offsets(n);
        for (size_t i = 0; i < n; ++i) {
            gains[i] = i % 3 == 0 ? cap : uint32_t(i * 977u) % (cap + 1);
            offsets[i] = i % 4 == 0 ? -most : i % 4 == 1 ? most : int32_t(i % 200) - 100;
        }
        p.FfcGains = gains;
        p.FfcReady = 1;
        p.FpncOffsets = offsets;
        p.FpncReady = 1;
        const std::string ffc = c.dir + "/ffc.bin", fpnc = c.dir + "/fpnc.bin";
        ASSERT_EQ(Calvexcam_FfcExport(handleOf(c.h()), ffc.c_str()), S_OK);
        ASSERT_EQ(Calvexcam_FpncExport(handleOf(c.h()), fpnc.c_str()), S_OK);
        p.FfcGains.assign(n, 1);
        p.FpncOffsets.assign(n, 1);
        EXPECT_EQ(corrImport(c, CorrKind::Ffc, ffc), S_FALSE);
        EXPECT_EQ(corrImport(c, CorrKind::Fpnc, fpnc), S_FALSE);
        EXPECT_EQ(p.FfcGains, gains);
        EXPECT_EQ(p.FpncOffsets, offsets);
    }
}

// ---- Damaged and mutated files ----

bool corrIsResultCode(HRESULT r)
{
    return r == S_OK || r == S_FALSE || r == E_INVALIDARG || r == E_OUTOFMEMORY;
}

// After any import: the tables hold only what a calibration can give, and a frame through
// every correction leaves every sample within the depth.
void corrCheckState(ParamCamera &c, CorrFrameRig &rig, const std::vector<uint16_t> &in)
{
    PLPipeline &p = c.pipe();
    const bool deep = &p == c.plb().Pl16;
    const uint32_t cap = FfcGainCap(p.BitDepth);
    for (uint32_t g : p.FfcGains)
        ASSERT_LE(g, cap);
    const int32_t most = deep ? 0xFFFF : 0xFF;
    for (int32_t o : p.FpncOffsets)
        ASSERT_TRUE(o >= -most && o <= most) << o;
    const uint16_t top = deep ? uint16_t((1u << p.BitDepth) - 1) : 255;
    for (uint16_t v : rig.run(in))
        ASSERT_LE(v, top);
}

TEST(CorrectionImportParsers, FixedDamageTable)
{
    using Bytes = std::vector<uint8_t>;
    const auto u32At = [](size_t at, uint32_t v) {
        return [at, v](Bytes &f) { corrPutU32(f, at, v); };
    };
    const auto byteAt = [](size_t at, uint8_t v) { return [at, v](Bytes &f) { f[at] = v; }; };
    const auto cutTo = [](size_t n) { return [n](Bytes &f) { f.resize(n); }; };
    const struct {
        const char *what;
        std::function<void(Bytes &)> damage;
        HRESULT want;
    } damages[] = {
        {"as written", [](Bytes &) {}, S_OK},
        {"a byte too many", [](Bytes &f) { f.push_back(0xEE); }, S_OK},
        {"empty file", cutTo(0), E_INVALIDARG},
        {"one byte", cutTo(1), E_INVALIDARG},
        {"header one byte short", cutTo(24), E_INVALIDARG},
        {"header only", cutTo(25), E_INVALIDARG},
        {"one element byte", cutTo(26), E_INVALIDARG},
        {"data one byte short", [](Bytes &f) { f.pop_back(); }, E_INVALIDARG},
        {"first tag byte", byteAt(0, 0x17), E_INVALIDARG},
        {"last tag byte", byteAt(15, 0x00), E_INVALIDARG},
        {"width 0", u32At(16, 0), E_INVALIDARG},
        {"height 0", u32At(20, 0), E_INVALIDARG},
        {"width 0xFFFFFFFF", u32At(16, 0xFFFFFFFFu), E_INVALIDARG},
        {"width -64", u32At(16, uint32_t(-64)), E_INVALIDARG},
        {"65536 x 65536: the product 2^32 wraps to 0",
         [](Bytes &f) {
             corrPutU32(f, 16, 0x10000);
             corrPutU32(f, 20, 0x10000);
         },
         E_INVALIDARG},
        {"2^27 + 64 wide: w h e wraps to the frame's bytes", u32At(16, 0x8000040u), E_INVALIDARG},
        {"bit depth 0", byteAt(24, 0), E_INVALIDARG},
        {"bit depth 255", byteAt(24, 255), E_INVALIDARG},
        {"bit depth 16", byteAt(24, 16), E_INVALIDARG},
    };
    const CorrKind kinds[] = {CorrKind::Ffc, CorrKind::Dfc, CorrKind::Fpnc};
    for (const bool deep : {false, true}) {
        ParamCamera c(PlModelKind::Colour12, deep ? corrSmallDeep : corrSmall);
        CorrFrameRig rig(c);
        // Every kind has data and is switched on, so that each frame runs all three.
        for (CorrKind k : kinds) {
            const std::string path = c.dir + "/valid.bin";
            corrWrite(path, corrFile(k, c.pipe().BitDepth, deep, corrNeutral(k)));
            ASSERT_EQ(corrImport(c, k, path), S_OK);
            ASSERT_EQ(Calvexcam_put_Option(handleOf(c.h()), corrOption(k), 1), S_OK);
        }
        for (CorrKind k : kinds) {
            for (const auto &d : damages) {
                SCOPED_TRACE(std::string(deep ? "16-bit " : "8-bit ") + "kind " +
                             std::to_string(int(k)) + ": " + d.what);
                Bytes f = corrFile(k, c.pipe().BitDepth, deep, corrNeutral(k) + 1);
                d.damage(f);
                const std::string path = c.dir + "/damaged.bin";
                corrWrite(path, f);
                const std::vector<uint32_t> gains = c.pipe().FfcGains;
                const std::vector<int32_t> offsets = c.pipe().FpncOffsets;
                const HRESULT r = corrImport(c, k, path);
                // Accepted over the data present the answer is S_FALSE.
                EXPECT_EQ(r == S_FALSE ? S_OK : r, d.want);
                if (r == E_INVALIDARG) {
                    EXPECT_EQ(c.pipe().FfcGains, gains);
                    EXPECT_EQ(c.pipe().FpncOffsets, offsets);
                }
                corrCheckState(c, rig, {0, 1, 100, 255});
            }
        }
    }
    // Three planes: a cut in the second or third plane is refused like one in the first.
    ParamCamera rgb(PlModelKind::Colour12, corrSmall);
    rgb.pipe().PixelFormat = RGB888;
    for (CorrKind k : kinds) {
        std::vector<uint8_t> f = corrFile(k, rgb.pipe().BitDepth, false, 0xFFFFFFFFu, 3);
        const std::string path = rgb.dir + "/planes.bin";
        corrWrite(path, f);
        EXPECT_EQ(corrImport(rgb, k, path), S_OK);
        const size_t plane = (f.size() - 25) / 3;
        for (size_t keep : {25 + plane + 3, 25 + 2 * plane, f.size() - 1}) {
            corrWrite(path, std::vector<uint8_t>(f.begin(), f.begin() + long(keep)));
            EXPECT_EQ(corrImport(rgb, k, path), E_INVALIDARG) << keep;
        }
    }
    EXPECT_EQ(rgb.pipe().FpncOffsets.front(), -1) << "0xFFFFFFFF is offset -1";
    EXPECT_EQ(rgb.pipe().FfcGains.front(), FfcGainCap(rgb.pipe().BitDepth));
}

// Random bit flips, byte values, extreme 32-bit fields, cuts, splices and appended bytes of
// valid files of every kind, imported into the 8-bit and the 16-bit pipeline with all three
// corrections on, one frame after each.
TEST(CorrectionImportParsers, SeededMutationsGiveAResultCode)
{
    const long iterations = FuzzIterations(2000);
    std::mt19937 rng(6502);
    ParamCamera cam8(PlModelKind::Colour12, corrSmall);
    ParamCamera cam16(PlModelKind::Colour12, corrSmallDeep);
    CorrFrameRig rig8(cam8), rig16(cam16);
    ParamCamera *cams[2] = {&cam8, &cam16};
    CorrFrameRig *rigs[2] = {&rig8, &rig16};
    std::vector<std::vector<uint8_t>> seeds[2];
    const CorrKind kinds[] = {CorrKind::Ffc, CorrKind::Dfc, CorrKind::Fpnc};
    for (int d = 0; d < 2; ++d) {
        for (CorrKind k : kinds) {
            std::vector<uint8_t> f = corrFile(k, cams[d]->pipe().BitDepth, d == 1, 0);
            for (size_t at = 25; at < f.size(); ++at)
                f[at] = uint8_t(rng());
            seeds[d].push_back(f);
            // Give every kind data and switch it on, so that each frame runs all three.
            const std::string path = cams[d]->dir + "/seed.bin";
            corrWrite(path, corrFile(k, cams[d]->pipe().BitDepth, d == 1, corrNeutral(k)));
            ASSERT_EQ(corrImport(*cams[d], k, path), S_OK);
            ASSERT_EQ(Calvexcam_put_Option(handleOf(cams[d]->h()), corrOption(k), 1), S_OK);
        }
    }
    static const uint32_t extremes[] = {0,           1,           0x7FFFFFFFu, 0x80000000u,
                                        0xFFFFFFFFu, 0x10000u,    0x4000040u,  kCorrW,
                                        kCorrH,      kCorrW + 1u, 0xFFFFu,     0x100000u};
    long accepted = 0;
    for (long i = 0; i < iterations; ++i) {
        const int d = int(rng() % 2);
        const size_t kindAt = rng() % 3;
        std::vector<uint8_t> in = seeds[d][kindAt];
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits && !in.empty(); ++e) {
            // Half of the edits land in the header, where the structure is.
            const size_t at =
                rng() % 2 ? rng() % std::min<size_t>(in.size(), 25) : rng() % in.size();
            switch (rng() % 7) {
            case 0:
                in[at] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:
                in[at] = uint8_t(rng());
                break;
            case 2: {
                const uint32_t v = extremes[rng() % (sizeof extremes / sizeof extremes[0])];
                for (size_t b = 0; b < 4 && at + b < in.size(); ++b)
                    in[at + b] = uint8_t(v >> (8 * b));
                break;
            }
            case 3:
                in.resize(rng() % (in.size() + 1));
                break;
            case 4: {
                const std::vector<uint8_t> &other = seeds[rng() % 2][rng() % 3];
                in.resize(at);
                in.insert(in.end(), other.begin() + long(rng() % other.size()), other.end());
                break;
            }
            case 5:
                in.insert(in.end(), rng() % 64, uint8_t(rng()));
                break;
            default:
                in.erase(in.begin() + long(at),
                         in.begin() + long(std::min(in.size(), at + rng() % 8)));
                break;
            }
        }
        const std::string path = cams[d]->dir + "/mutated.bin";
        corrWrite(path, in);
        // Mostly the seed's own kind, so that element damage gets past the header checks.
        const CorrKind kind = rng() % 8 ? kinds[kindAt] : kinds[rng() % 3];
        const HRESULT r = corrImport(*cams[d], kind, path);
        ASSERT_TRUE(corrIsResultCode(r)) << "iteration " << i << ": " << std::hex << r;
        accepted += r == S_OK || r == S_FALSE;
        std::vector<uint16_t> frame(size_t(CorrFrameRig::kW) * CorrFrameRig::kH);
        for (uint16_t &v : frame)
            v = uint16_t(rng() & (d == 1 ? 0xFFF : 0xFF));
        corrCheckState(*cams[d], *rigs[d], frame);
        if (HasFatalFailure())
            return;
    }
    std::printf("%ld mutated files, %ld accepted\n", iterations, accepted);
    EXPECT_GT(accepted, 0) << "mutations only in the elements must be accepted";
}

} // namespace
} // namespace calvex::test

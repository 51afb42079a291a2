#pragma once
// Calibration data of the three correction kinds (flat-field, dark-field, fixed-pattern) on a
// ParamCamera: ready data of a seeded pattern, the data as bytes, and the kind's export and
// import, for the tests of the correction files and of their writers on failing disks.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camlib/algo/raw_correct.h"
#include "camlib/core/base_impl.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/support/param_camera.h"

namespace calvex::test::correction_data
{

// The three kinds, in the order of the exports.
enum class K { Ffc, Dfc, Fpnc };

inline size_t elementOf(ParamCamera &c, K k)
{
    if (k != K::Dfc)
        return 4;
    return c.camera->Pl16 ? 2 : 1;
}

// Gives kind k ready data of planes x w x h elements with a byte pattern from seed, each
// element inside what a calibration can give (gains up to the cap of the depth, offsets
// within the largest 8-bit sample).
inline void fill(ParamCamera &c, K k, size_t planes, uint8_t seed)
{
    PLPipeline &p = c.pipe();
    int w = 0, h = 0;
    c.camera->FinalSize(&w, &h);
    const size_t n = planes * static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t bytes = n * elementOf(c, k);
    std::vector<uint8_t> pattern(bytes);
    for (size_t i = 0; i < bytes; ++i)
        pattern[i] = static_cast<uint8_t>(seed + i * 13);
    switch (k) {
    case K::Ffc:
        p.FfcGains.resize(n);
        std::memcpy(p.FfcGains.data(), pattern.data(), bytes);
        for (uint32_t &g : p.FfcGains)
            g %= FfcGainCap(p.BitDepth) + 1;
        p.FfcReady = 1;
        break;
    case K::Dfc: {
        auto *mem = static_cast<uint8_t *>(std::malloc(bytes));
        std::memcpy(mem, pattern.data(), bytes);
        p.DarkFrame.data = std::unique_ptr<uint8_t, void (*)(void *)>(mem, std::free);
        p.DarkFrame.bytes = bytes;
        p.DfcReady = 1;
        break;
    }
    case K::Fpnc:
        p.FpncOffsets.resize(n);
        std::memcpy(p.FpncOffsets.data(), pattern.data(), bytes);
        for (int32_t &o : p.FpncOffsets)
            o %= 256;
        p.FpncReady = 1;
        break;
    }
}

inline std::vector<uint8_t> dataOf(ParamCamera &c, K k)
{
    PLPipeline &p = c.pipe();
    switch (k) {
    case K::Ffc: {
        const auto *b = reinterpret_cast<const uint8_t *>(p.FfcGains.data());
        return {b, b + p.FfcGains.size() * 4};
    }
    case K::Dfc:
        return {p.DarkFrame.data.get(), p.DarkFrame.data.get() + p.DarkFrame.bytes};
    case K::Fpnc:
        break;
    }
    const auto *b = reinterpret_cast<const uint8_t *>(p.FpncOffsets.data());
    return {b, b + p.FpncOffsets.size() * 4};
}

inline uint8_t &readyOf(ParamCamera &c, K k)
{
    PLPipeline &p = c.pipe();
    return k == K::Ffc ? p.FfcReady : (k == K::Dfc ? p.DfcReady : p.FpncReady);
}

inline HRESULT exportKind(ParamCamera &c, K k, const std::string &path)
{
    BaseImpl &b = *c.camera;
    return k == K::Ffc ? b.FfcExport(path.c_str())
                       : (k == K::Dfc ? b.DfcExport(path.c_str()) : b.FpncExport(path.c_str()));
}

inline HRESULT importKind(ParamCamera &c, K k, const std::string &path)
{
    BaseImpl &b = *c.camera;
    return k == K::Ffc ? b.FfcImport(path.c_str())
                       : (k == K::Dfc ? b.DfcImport(path.c_str()) : b.FpncImport(path.c_str()));
}

} // namespace calvex::test::correction_data

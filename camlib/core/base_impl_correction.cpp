// Flat-field, dark-field and fixed-pattern correction: starting a calibration, the status
// word, and the calibration data written to and read from files.
//
// File: 16-byte kind tag, u32 width, u32 height, u8 bit depth, then one or three planes of
// width x height elements (little-endian). An import reads the whole file into new planes,
// keeps each element within what a calibration yields and swaps them in under the kind's lock
// only when everything was read, so a bad or short file never touches the data in use.

#include "camlib/core/base_impl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "camlib/algo/raw_correct.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/replacing_file.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"

namespace
{

enum class Kind { Ffc, Dfc, Fpnc };

struct KindInfo {
    const char *onceTag;
    const char *importTag;
    const char *plImportTag;
    const char *exportTag;
    const char *overText; // logged when an import replaced present data
    unsigned option;
    uint8_t tag[16];
};

const KindInfo kKinds[3] = {
    {"OnceFfc",
     "FfcImport",
     "PL_FfcImport",
     "FfcExport",
     "%s: false",
     OPT_FFC,
     {0x16, 0x97, 0x9B, 0x49, 0x41, 0xA2, 0xE8, 0x4E, 0xB1, 0x9F, 0x9F, 0xB4, 0xE9, 0x0F, 0xE5,
      0x17}},
    {"OnceDfc",
     "DfcImport",
     "PL_DfcImport",
     "DfcExport",
     "%s: sfalse",
     OPT_DFC,
     {0x6C, 0x6A, 0x0A, 0xF6, 0x15, 0x51, 0xA8, 0x4E, 0x9D, 0xB0, 0x30, 0x1F, 0x74, 0xBE, 0xBE,
      0x7F}},
    {"OnceFpnc",
     "FpncImport",
     "PL_FpncImport",
     "FpncExport",
     "%s: sfalse",
     OPT_FPNC,
     {0x70, 0x7B, 0x72, 0x2A, 0x24, 0xD2, 0x6A, 0x46, 0xA3, 0x29, 0x82, 0x1C, 0xA1, 0xF3, 0x1D,
      0x91}},
};

constexpr size_t kHeaderBytes = 25;

const KindInfo &info(Kind k)
{
    return kKinds[static_cast<int>(k)];
}

// The calibration fields of one kind inside a pipeline object.
struct KindFields {
    std::mutex &lock;
    std::atomic<uint8_t> &collect;
    uint8_t &ready;
    uint8_t &target;
    uint8_t &count;
    std::vector<uint32_t> &sums;
};

KindFields fields(PLPipeline &p, Kind k)
{
    switch (k) {
    case Kind::Ffc:
        return {p.FfcLock, p.FfcCollect, p.FfcReady, p.FfcTarget, p.FfcCount, p.FfcSums};
    case Kind::Dfc:
        return {p.DfcLock, p.DfcCollect, p.DfcReady, p.DfcTarget, p.DfcCount, p.DfcSums};
    case Kind::Fpnc:
        break;
    }
    return {p.FpncLock, p.FpncCollect, p.FpncReady, p.FpncTarget, p.FpncCount, p.FpncSums};
}

// Bytes of one element: FFC gains and FPNC offsets are 32-bit; dark samples follow the
// pipeline's sample width.
size_t elementBytes(const PlBase &plb, const PLPipeline &p, Kind k)
{
    if (k != Kind::Dfc)
        return 4;
    return &p == plb.Pl16 ? 2 : 1;
}

bool threePlanes(uint8_t pixelFormat)
{
    switch (pixelFormat) {
    case YUV411:
    case VUYY:
    case YUV444:
    case RGB888:
    case UYVY:
        return true;
    default:
        return false;
    }
}

// The kind's data as bytes (caller holds the kind's lock).
std::pair<const uint8_t *, size_t> dataOf(PLPipeline &p, Kind k)
{
    switch (k) {
    case Kind::Ffc:
        return {reinterpret_cast<const uint8_t *>(p.FfcGains.data()), p.FfcGains.size() * 4};
    case Kind::Dfc:
        return {p.DarkFrame.data.get(), p.DarkFrame.data ? p.DarkFrame.bytes : 0};
    case Kind::Fpnc:
        break;
    }
    return {reinterpret_cast<const uint8_t *>(p.FpncOffsets.data()), p.FpncOffsets.size() * 4};
}

// Replaces the kind's data with bytes (caller holds the kind's lock); false when memory ran
// out (the data in use is kept).
bool replaceData(PLPipeline &p, Kind k, const std::vector<uint8_t> &bytes)
{
    switch (k) {
    case Kind::Ffc: {
        std::vector<uint32_t> v(bytes.size() / 4);
        std::memcpy(v.data(), bytes.data(), v.size() * 4);
        p.FfcGains.swap(v);
        return true;
    }
    case Kind::Dfc: {
        const size_t rounded = (bytes.size() + 1023) & ~size_t{1023};
        auto *mem = static_cast<uint8_t *>(std::aligned_alloc(1024, rounded ? rounded : 1024));
        if (!mem)
            return false;
        std::memcpy(mem, bytes.data(), bytes.size());
        p.DarkFrame.data = std::unique_ptr<uint8_t, void (*)(void *)>(mem, std::free);
        p.DarkFrame.bytes = bytes.size();
        return true;
    }
    case Kind::Fpnc:
        break;
    }
    std::vector<int32_t> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    p.FpncOffsets.swap(v);
    return true;
}

template <typename T, typename Bound> void boundEach(std::vector<uint8_t> &bytes, Bound bound)
{
    for (size_t at = 0; at + sizeof(T) <= bytes.size(); at += sizeof(T)) {
        T v;
        std::memcpy(&v, bytes.data() + at, sizeof v);
        v = bound(v);
        std::memcpy(bytes.data() + at, &v, sizeof v);
    }
}

// Keeps the elements of an imported file inside what a calibration of this pipeline yields,
// so that the per-frame kernels need no overflow checks: a gain at most FfcGainQ12's cap for
// the pipeline's depth (v g stays below 2^32 for every sample of that depth) and an offset
// from minus to plus the largest sample of the pipeline's width (v - o cannot overflow). A
// larger gain corrects like the cap, the gain a calibration gives a pixel that stayed dark;
// an offset past the bounds gives the same clamped sample as the bound.
void boundElements(Kind k, std::vector<uint8_t> &bytes, uint8_t bitDepth, bool deep)
{
    switch (k) {
    case Kind::Ffc: {
        const uint32_t cap = FfcGainCap(bitDepth);
        boundEach<uint32_t>(bytes, [cap](uint32_t g) { return std::min(g, cap); });
        break;
    }
    case Kind::Dfc: // dark samples of the pipeline's width: every value is one
        break;
    case Kind::Fpnc: {
        const int32_t most = deep ? 0xFFFF : 0xFF;
        boundEach<int32_t>(bytes, [most](int32_t o) { return std::clamp(o, -most, most); });
        break;
    }
    }
}

void notifyChanged(PlBase &plb, Kind k)
{
    switch (k) {
    case Kind::Ffc:
        plb.FfcChanged();
        break;
    case Kind::Dfc:
        plb.DfcChanged();
        break;
    case Kind::Fpnc:
        plb.FpncChanged();
        break;
    }
}

void putU32(uint8_t *at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t getU32(const uint8_t *at)
{
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

HRESULT once(BaseImpl &c, Kind k)
{
    if (!c.started)
        return E_UNEXPECTED;
    calvex::logInfo("%s", info(k).onceTag);
    PLPipeline *p = c.pl ? c.pl->ActivePipeline() : nullptr;
    if (!p)
        return E_UNEXPECTED;
    KindFields f = fields(*p, k);
    std::lock_guard<std::mutex> lock(f.lock);
    if (f.target == 0)
        f.target = 1;
    f.count = 0;
    std::fill(f.sums.begin(), f.sums.end(), 0u);
    f.collect = 1;
    return S_OK;
}

HRESULT exportData(BaseImpl &c, Kind k, const char *path)
{
    int w = 0, h = 0;
    if (c.FinalSize(&w, &h) < 0)
        return E_UNEXPECTED;
    PLPipeline *p = c.pl->ActivePipeline();
    if (!p)
        return E_UNEXPECTED;
    const size_t e = elementBytes(*c.pl, *p, k);
    const size_t planes = threePlanes(p->PixelFormat) ? 3 : 1;
    const size_t planeBytes = static_cast<size_t>(w) * static_cast<size_t>(h) * e;
    KindFields f = fields(*p, k);
    std::lock_guard<std::mutex> lock(f.lock);
    if (!f.ready)
        return E_UNEXPECTED;
    const auto [data, bytes] = dataOf(*p, k);
    if (!data || bytes < planes * planeBytes)
        return E_UNEXPECTED;
    // The planes lie one table stride apart (the pipeline sizes them for its frame).
    const size_t stride = bytes / planes;
    if (!path)
        return E_INVALIDARG;
    // Beside the final name first: a short write leaves neither a partial file nor a lost
    // earlier one under it.
    calvex::ReplacingFile file(path);
    if (const int err = file.open()) {
        calvex::logError("%s: %s, %s", info(k).exportTag, path, std::strerror(err));
        return E_INVALIDARG;
    }
    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, info(k).tag, 16);
    putU32(header + 16, static_cast<uint32_t>(w));
    putU32(header + 20, static_cast<uint32_t>(h));
    header[24] = p->BitDepth;
    file.write(header, kHeaderBytes);
    for (size_t i = 0; i < planes; ++i)
        file.write(data + i * stride, planeBytes);
    if (const int err = file.commit()) {
        calvex::logError("%s: %s, %s", info(k).exportTag, path, std::strerror(err));
        return E_FAIL;
    }
    return S_OK;
}

HRESULT importData(BaseImpl &c, Kind k, const char *path)
{
    const KindInfo &ki = info(k);
    calvex::logInfo("%s: %s", ki.importTag, path ? path : "");
    int w = 0, h = 0;
    if (c.FinalSize(&w, &h) < 0)
        return E_UNEXPECTED;
    PLPipeline *p = c.pl->ActivePipeline();
    if (!p)
        return E_UNEXPECTED;
    const size_t e = elementBytes(*c.pl, *p, k);
    const size_t planes = threePlanes(p->PixelFormat) ? 3 : 1;
    File file(path ? std::fopen(path, "rb") : nullptr);
    if (!file) {
        calvex::logError("%s: failed to open file", ki.plImportTag);
        return E_INVALIDARG;
    }
    uint8_t header[kHeaderBytes];
    if (std::fread(header, 1, kHeaderBytes, file.get()) != kHeaderBytes) {
        calvex::logError("%s: bad file format", ki.plImportTag);
        return E_INVALIDARG;
    }
    const uint32_t fw = getU32(header + 16);
    const uint32_t fh = getU32(header + 20);
    const uint8_t depth = header[24];
    if (fw != static_cast<uint32_t>(w) || fh != static_cast<uint32_t>(h) ||
        depth != p->BitDepth || std::memcmp(header, ki.tag, 16) != 0) {
        calvex::logError("%s: mismatch, width(%d, %d), height(%d, %d), bitdepth(%hhu, %hhu)",
                         ki.plImportTag, static_cast<int>(fw), w, static_cast<int>(fh), h, depth,
                         p->BitDepth);
        return E_INVALIDARG;
    }
    // New planes at the pipeline's table stride (at least its frame), filled from the file.
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t full =
        std::max(pixels, static_cast<size_t>(std::max(p->Width, 0)) *
                             static_cast<size_t>(std::max(p->Height, 0)));
    std::vector<uint8_t> fresh(planes * full * e);
    for (size_t i = 0; i < planes; ++i) {
        if (std::fread(fresh.data() + i * full * e, 1, pixels * e, file.get()) != pixels * e) {
            calvex::logError("%s: read file failed", ki.plImportTag);
            return E_INVALIDARG;
        }
    }
    file.reset();
    boundElements(k, fresh, p->BitDepth, p == c.pl->Pl16);
    bool wasReady = false;
    {
        KindFields f = fields(*p, k);
        std::lock_guard<std::mutex> lock(f.lock);
        if (!replaceData(*p, k, fresh))
            return E_OUTOFMEMORY;
        wasReady = f.ready != 0;
        f.ready = 1;
    }
    if (wasReady) {
        calvex::logInfo(ki.overText, ki.plImportTag);
        return S_FALSE;
    }
    calvex::logInfo("%s: ok", ki.plImportTag);
    // With the kind's lock released: the event may come straight back for the status.
    notifyChanged(*c.pl, k);
    return S_OK;
}

HRESULT getStatus(BaseImpl &c, Kind k, int *status)
{
    if (!status)
        return E_POINTER;
    return c.get_Option(info(k).option, status);
}

} // namespace

HRESULT BaseImpl::FfcOnce()
{
    return once(*this, Kind::Ffc);
}
HRESULT BaseImpl::DfcOnce()
{
    return once(*this, Kind::Dfc);
}
HRESULT BaseImpl::FpncOnce()
{
    return once(*this, Kind::Fpnc);
}
HRESULT BaseImpl::get_FfcStatus(int *status)
{
    return getStatus(*this, Kind::Ffc, status);
}
HRESULT BaseImpl::get_DfcStatus(int *status)
{
    return getStatus(*this, Kind::Dfc, status);
}
HRESULT BaseImpl::get_FpncStatus(int *status)
{
    return getStatus(*this, Kind::Fpnc, status);
}
HRESULT BaseImpl::put_FfcStatus(int status)
{
    return put_Option(OPT_FFC, status);
}
HRESULT BaseImpl::put_DfcStatus(int status)
{
    return put_Option(OPT_DFC, status);
}
HRESULT BaseImpl::put_FpncStatus(int status)
{
    return put_Option(OPT_FPNC, status);
}
HRESULT BaseImpl::FfcExport(const char *path)
{
    return pl ? exportData(*this, Kind::Ffc, path) : E_UNEXPECTED;
}
HRESULT BaseImpl::DfcExport(const char *path)
{
    return pl ? exportData(*this, Kind::Dfc, path) : E_UNEXPECTED;
}
HRESULT BaseImpl::FpncExport(const char *path)
{
    return pl ? exportData(*this, Kind::Fpnc, path) : E_UNEXPECTED;
}
HRESULT BaseImpl::FfcImport(const char *path)
{
    return pl ? importData(*this, Kind::Ffc, path) : E_UNEXPECTED;
}
HRESULT BaseImpl::DfcImport(const char *path)
{
    return pl ? importData(*this, Kind::Dfc, path) : E_UNEXPECTED;
}
HRESULT BaseImpl::FpncImport(const char *path)
{
    return pl ? importData(*this, Kind::Fpnc, path) : E_UNEXPECTED;
}

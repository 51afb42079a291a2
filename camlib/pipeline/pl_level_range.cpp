// Level range of the processing object: the software stage's limits, the automatic limits
// from the last histograms, and the camera's own level-range stage on models that have one
// (model flag 41).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/stream_geometry.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_base.h"

using namespace calvex;

namespace
{

// The share of dark (or bright) pixels the automatic level range cuts off.
constexpr double kClipShare = 0.006;

// Number of bins counted from one end of a normalised histogram (k = 1..255) at which their
// share comes closest to kClipShare: the first k whose share is strictly closer than that of
// k + 1 bins. 0 when none is.
uint8_t clipBins(const float hist[256], bool fromTop)
{
    auto bin = [&](int i) { return static_cast<double>(hist[fromTop ? 255 - i : i]); };
    double share = bin(0);
    for (int k = 1; k <= 255; ++k) {
        const double next = share + bin(k);
        if (std::fabs(share - kClipShare) < std::fabs(next - kClipShare))
            return static_cast<uint8_t>(k);
        share = next;
    }
    return 0;
}

void lowBytes(const uint16_t in[4], uint8_t out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = static_cast<uint8_t>(in[c] & 0xFF);
}

} // namespace

int32_t PlBase::PlbSetLevelRange(const uint8_t low[4], const uint8_t high[4])
{
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    if (pl->Wide)
        PL_SetLevelRange16(pl, low, high);
    else
        PL_SetLevelRange8(pl, low, high);
    return S_OK;
}

void PlBase::CalcLevelRangeAuto()
{
    float hist[4][256] = {};
    if (PLPipeline *pl = ActivePipeline()) {
        std::lock_guard<std::mutex> lock(pl->HistoLock);
        std::memcpy(hist, pl->HistoFloat, sizeof(hist));
    }
    uint8_t low = 255, high = 0;
    for (int c = 0; c < 4; ++c) {
        const uint8_t l = clipBins(hist[c], false);
        const uint8_t h = static_cast<uint8_t>(255 - clipBins(hist[c], true));
        low = std::min(low, l);
        high = std::max(high, h);
    }
    logInfo("%s: %hhu, %hhu", "CalcLevelRangeAuto", low, high);
    const uint8_t lows[4] = {low, low, low, low};
    const uint8_t highs[4] = {high, high, high, high};
    PlbSetLevelRange(lows, highs);
}

int32_t PlBase::SetLevelRangeV2(int32_t mode, const Rect *rect, const uint16_t low[4],
                                const uint16_t high[4])
{
    if (!(Model->flag & MODEL_FLAG_HWSTATS)) {
        if (mode == 0) {
            if (!low || !high)
                return E_POINTER;
            uint8_t l[4], h[4];
            lowBytes(low, l);
            lowBytes(high, h);
            return PlbSetLevelRange(l, h);
        }
        if (mode == 1) {
            CalcLevelRangeAuto();
            return S_OK;
        }
        return E_INVALIDARG;
    }

    if (mode != 0 && mode != 1 && mode != 2 && mode != -1 && mode != -2)
        return E_INVALIDARG;
    if (rect) {
        uint32_t w = 0, h = 0;
        streamResolution(Model, ResolutionIndex, w, h);
        if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<int64_t>(w) ||
            rect->bottom > static_cast<int64_t>(h))
            return E_INVALIDARG;
        LevelRangeRect[0] = rect->left;
        LevelRangeRect[1] = rect->top;
        LevelRangeRect[2] = rect->right;
        LevelRangeRect[3] = rect->bottom;
    }
    const uint16_t code = static_cast<uint16_t>(mode);

    if (mode == 0 || mode == -2) {
        if (!low || !high)
            return E_POINTER;
        LevelRangeMode = code;
        uint8_t l[4], h[4];
        lowBytes(low, l);
        lowBytes(high, h);
        PlbSetLevelRange(l, h);
        CfgPutInt(Cfg, "LevelRange", mode);
        PutLevelRange(Cfg, low, high);
        logInfo("%s: %hu, low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)",
                "SetLevelRangeV2", code, low[0], low[1], low[2], low[3], high[0], high[1], high[2],
                high[3]);
        if (!DeviceReady)
            return S_FALSE;
        if (mode == 0)
            return Device->bWriteLevelRange(0, rect, low, high);
        // The camera's stage neutral: the software stage does the work.
        static const uint16_t kLows[4] = {0, 0, 0, 0};
        static const uint16_t kHighs[4] = {255, 255, 255, 255};
        return Device->bWriteLevelRange(0, rect, kLows, kHighs);
    }

    if (mode == 1 || mode == 2) {
        LevelRangeMode = code;
        logInfo("%s: %hu", "SetLevelRangeV2", code);
        if (DeviceReady) {
            const int32_t hr = Device->bWriteLevelRange(code, rect, nullptr, nullptr);
            if (hr < 0)
                return hr;
        }
        if (mode == 1) {
            // The camera measures once; its report is saved when it arrives.
            LevelRangeSaveCount = 0;
            return S_OK;
        }
        CfgPutInt(Cfg, "LevelRange", 2);
        return S_OK;
    }

    // -1: only the rectangle changes.
    if (!DeviceReady)
        return S_FALSE;
    return Device->bWriteLevelRange(code, rect, nullptr, nullptr);
}

// PlBase: black balance per pixel format, the automatic level range and the HDR values in the
// per-camera settings tree.

#include <algorithm>
#include <cstdio>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_model.h"

using namespace calvex;

namespace
{

// Keeps black balance offsets, level range limits and HDR values in the per-camera settings tree,
// so they outlive the pipeline object. Black offsets get one key per channel and pixel format, so
// switching format doesn't overwrite another format's values. Loads clamp to the format's limit,
// while saves store the offsets as given. The HDR setters also keep the value in the object and
// pass it to the device.
constexpr const char *kBlackKeys[3] = {"BBR%u", "BBG%u", "BBB%u"};

uint16_t loadBlack(const CamCfg *cfg, int channel, uint8_t format, uint16_t limit)
{
    // A missing tree or key reads as 0, meaning no offset.
    if (!cfg || !cfg->tree)
        return 0;
    char key[16];
    std::snprintf(key, sizeof(key), kBlackKeys[channel], static_cast<unsigned>(format));
    const auto v = CfgRead<uint16_t>(cfg, key);
    return v ? std::min(*v, limit) : 0;
}

void saveBlack(CamCfg *cfg, int channel, uint8_t format, uint16_t value)
{
    char key[16];
    std::snprintf(key, sizeof(key), kBlackKeys[channel], static_cast<unsigned>(format));
    cfg->PutU16(key, value);
}

// Each level must fit in a byte, since higher bits would spill into the next channel. Levels {1,
// 2, 3, 4} give 0x04030201, and four times 255 gives -1.
int32_t packLevels(const uint16_t l[4])
{
    return static_cast<int32_t>(static_cast<uint32_t>(l[0]) | (static_cast<uint32_t>(l[1]) << 8) |
                                (static_cast<uint32_t>(l[2]) << 16) |
                                (static_cast<uint32_t>(l[3]) << 24));
}

} // namespace

namespace calvex
{

void PutLevelRange(CamCfg *cfg, const uint16_t low[4], const uint16_t high[4])
{
    CfgPutInt(cfg, "LevelRangeLow", packLevels(low));
    CfgPutInt(cfg, "LevelRangeHigh", packLevels(high));
}

} // namespace calvex

void PlBase::PlbLoadBlackBalance(uint16_t out[3], uint8_t format) const
{
    const uint16_t limit = blackLimit(format);
    // A mono model uses only the channel 1 key, which fills all three outputs; saving mirrors this
    // by writing offsets[1] alone.
    if (plIsMono(Model)) {
        out[0] = out[1] = out[2] = loadBlack(Cfg, 1, format, limit);
        return;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = loadBlack(Cfg, c, format, limit);
}

void PlBase::PlbSaveBlackBalance(const uint16_t offsets[3], uint8_t format)
{
    if (!Cfg)
        return;
    if (plIsMono(Model)) {
        saveBlack(Cfg, 1, format, offsets[1]);
        return;
    }
    for (int c = 0; c < 3; ++c)
        saveBlack(Cfg, c, format, offsets[c]);
}

// The offsets come from the active pipeline but the key from the argument, so format must be the
// one those offsets belong to. Without a pipeline the stored values stay untouched.
void PlBase::PlbFlushBlackBalance(uint8_t format)
{
    if (const PLPipeline *pl = ActivePipeline())
        PlbSaveBlackBalance(pl->Settings.BlackOffsets, format);
}

void PlBase::SaveLevelRange(const uint8_t low[4], const uint8_t high[4])
{
    if (LevelRangeMode != 1)
        return;
    // The first automatic result after a reset is still settling; the second one is kept.
    if (++LevelRangeSaveCount != 2)
        return;
    logInfo("%s: low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)", "SaveLevelRange",
            static_cast<uint16_t>(low[0]), static_cast<uint16_t>(low[1]),
            static_cast<uint16_t>(low[2]), static_cast<uint16_t>(low[3]),
            static_cast<uint16_t>(high[0]), static_cast<uint16_t>(high[1]),
            static_cast<uint16_t>(high[2]), static_cast<uint16_t>(high[3]));
    // The count has already reached 2 here, so a result dropped for lack of settings is not
    // written by the next call.
    if (!Cfg)
        return;
    Cfg->PutU16("LevelRange", 0);
    const uint16_t lo[4] = {low[0], low[1], low[2], low[3]};
    const uint16_t hi[4] = {high[0], high[1], high[2], high[3]};
    PutLevelRange(Cfg, lo, hi);
}

int32_t PlBase::PlbSetHdrThreshold(uint16_t threshold)
{
    logInfo("%s: %hu", "PlbSetHdrThreshold", threshold);
    if (Cfg && Cfg->tree)
        Cfg->PutU16("HdrThreshold", threshold);
    HdrThreshold = threshold;
    // Sent whether or not the camera is open; a closed device answers E_UNEXPECTED.
    return Device ? Device->SetHdrThreshold(threshold) : E_UNEXPECTED;
}

// The values are kept and stored before the send, so an error result doesn't mean they were lost.
int32_t PlBase::PlbSetHdrKb(uint16_t k, uint16_t b)
{
    logInfo("%s: %hu, %hu", "PlbSetHdrKb", k, b);
    HdrK = k;
    HdrB = b;
    if (Cfg && Cfg->tree) {
        Cfg->PutU16("HdrK", k);
        Cfg->PutU16("HdrB", b);
    }
    return Device ? Device->SetHdrKb(k, b) : E_UNEXPECTED;
}

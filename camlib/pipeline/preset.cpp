/*
 * Loads a camera's preset table from hex text in the settings tree and writes it back. The
 * constructor builds ModelTag first, then fetches the text under PresetKey, decodes it and passes
 * the blob to PresetReadBlob; a failure on the way leaves Presets empty. Saving runs the other
 * way: PresetStore has PresetSerialize build a blob in the current version and hands it to PutHex.
 * ModelTag ties the two directions together, since it is written into the blob and compared on
 * reading.
 */
#include "camlib/pipeline/preset.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <boost/property_tree/ptree.hpp>

#include "camlib/algo/preset_versions.h"
#include "camlib/core/cam_cfg.h"

namespace
{

constexpr size_t kHead = 80;
constexpr size_t kCrcBytes = 4;
constexpr size_t kMinBlob = 52;
constexpr size_t kCurrentOrder = calvex::kPresetVersionCount - 1;
// Offsets inside a record of the two damping values of the settings block.
constexpr size_t kExpoTimeDamp = 218;
constexpr size_t kExpoGainDamp = 242;
constexpr uint16_t kDampMax = 1000;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a little-endian 16-bit value byte by byte, so the offset needs no alignment. A value above
// kDampMax becomes 0 rather than the limit: 1000 stays, 1001 turns into 0.
void clampDamp(PresetRecord &r, size_t offset)
{
    auto *p = reinterpret_cast<uint8_t *>(&r) + offset;
    const uint16_t v = static_cast<uint16_t>(p[0] | p[1] << 8);
    if (v > kDampMax)
        p[0] = p[1] = 0;
}

} // namespace

namespace calvex
{

// A lone "x" or an empty text succeeds with zero bytes; "x0A" gives the single byte 10.
bool PresetDecodeText(const std::string &text, std::vector<uint8_t> &out)
{
    size_t start = 0;
    if (!text.empty() && text[0] == 'x')
        start = 1;
    const size_t digits = text.size() - start;
    if (digits % 2 != 0)
        return false;
    std::vector<uint8_t> bytes(digits / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int hi = hexValue(text[start + 2 * i]);
        const int lo = hexValue(text[start + 2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    out.swap(bytes);
    return true;
}

void PresetReadBlob(const uint8_t *blob, size_t length, const char *modelTag,
                    std::vector<PresetRecord> &presets)
{
    if (!blob || length < kMinBlob)
        return;
    const int order = findPresetVersion(blob, length);
    if (order < 0)
        return;
    const PresetVersion &v = presetVersion(static_cast<size_t>(order));
    if (length < size_t{v.head} + kCrcBytes)
        return;
    // Only a table of exactly this camera and mode is taken; a twin's or the other mode's
    // table is left alone.
    if (ComparePresetModel(reinterpret_cast<const char *>(blob + 16), v.head - 16u, modelTag) !=
        0)
        return;
    // Parsing goes into a local table that is swapped in at the end, so a failed parse cannot
    // leave presets half filled.
    std::vector<PresetRecord> read;
    if (ParsePresetVersion(static_cast<size_t>(order), blob, length, modelTag, read) != 0)
        return;
    if (static_cast<size_t>(order) == kCurrentOrder) {
        for (PresetRecord &r : read) {
            clampDamp(r, kExpoTimeDamp);
            clampDamp(r, kExpoGainDamp);
        }
    }
    presets.swap(read);
}

} // namespace calvex

Preset::Preset(CamCfg *cfg) : Cfg(cfg)
{
    const char *name = (cfg && cfg->modelName) ? cfg->modelName : "";
    const bool rgbGains = cfg && !cfg->temptint;
    // snprintf cuts the tag at 63 characters whatever the name's length.
    std::snprintf(ModelTag, sizeof(ModelTag), "%s%s", name, rgbGains ? "@WBRGB" : "");
    if (!cfg || !cfg->tree)
        return;
    const auto text = cfg->tree->get_optional<std::string>(PresetKey());
    if (!text)
        return;
    std::vector<uint8_t> blob;
    if (!calvex::PresetDecodeText(*text, blob))
        return;
    calvex::PresetReadBlob(blob.data(), blob.size(), ModelTag, Presets);
}

const char *Preset::PresetKey() const
{
    return (Cfg && !Cfg->temptint) ? "pgt@WBRGB" : "pgt";
}

std::unique_ptr<uint8_t[]> Preset::PresetSerialize(size_t *length) const
{
    const size_t n = Presets.size();
    const size_t total = kHead + n * sizeof(PresetRecord) + kCrcBytes;
    std::unique_ptr<uint8_t[]> blob(new (std::nothrow) uint8_t[total]());
    if (!blob)
        return nullptr;
    std::memcpy(blob.get(), calvex::presetVersion(kCurrentOrder).tag, 16);
    std::memcpy(blob.get() + 16, ModelTag, sizeof ModelTag);
    if (n)
        std::memcpy(blob.get() + kHead, Presets.data(), n * sizeof(PresetRecord));
    // The CRC covers the head and the records but not its own four bytes, and is stored low byte
    // first. Two records give 80 + 768 + 4 = 852 bytes, with the CRC at offset 848.
    const uint32_t crc = ~calvex::PresetCrc32(0xFFFFFFFFu, blob.get(), total - kCrcBytes);
    for (int i = 0; i < 4; ++i)
        blob[total - kCrcBytes + i] = static_cast<uint8_t>(crc >> (8 * i));
    if (length)
        *length = total;
    return blob;
}

bool Preset::PresetStore()
{
    if (!Cfg)
        return true;
    // An empty table is stored as zero bytes; on the next load the decoded blob is shorter than
    // kMinBlob, so Presets stays empty.
    if (Presets.empty()) {
        Cfg->PutHex(PresetKey(), nullptr, 0);
        return true;
    }
    size_t length = 0;
    const std::unique_ptr<uint8_t[]> blob = PresetSerialize(&length);
    if (!blob)
        return false;
    Cfg->PutHex(PresetKey(), blob.get(), static_cast<uint32_t>(length));
    return true;
}

#pragma once
// The preset store, first base of the processing object: the camera's configuration, the
// model tag presets are bound to and the table of presets kept in the settings tree.
//
// Stored form: "x" + lower-case hex of the blob: 16-byte version tag, 64-byte model tag,
// n 384-byte records, CRC-32 of everything before it (84 + 384 n bytes). Tables of fourteen
// older versions are converted on read (camlib/algo/preset_versions.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camlib/api/calvexcam.h"

struct CamCfg;

static_assert(sizeof(PresetRecord) == 384, "PresetRecord is a stored format");

class Preset
{
public:
    explicit Preset(CamCfg *cfg);

    CamCfg *Cfg;
    // Model name plus "@WBRGB" in RGB-gain mode; at most 63 characters and a NUL.
    char ModelTag[64] = {};
    std::vector<PresetRecord> Presets;

    // The settings-tree key of this camera's table: "pgt" or "pgt@WBRGB".
    const char *PresetKey() const;
    // The table as a blob (84 + 384 n bytes, *length set); null when memory ran out.
    std::unique_ptr<uint8_t[]> PresetSerialize(size_t *length) const;
    // Serialises the table and writes it under PresetKey ("x" alone for an empty table);
    // false when serialising failed (the stored value is unchanged).
    bool PresetStore();
};

namespace calvex
{

// Decodes the stored text: "x" + an even number of hex digits, or an even number of hex
// digits alone. False (out untouched) for a bad character or a length of the wrong parity.
bool PresetDecodeText(const std::string &text, std::vector<uint8_t> &out);
// Reads a decoded blob into presets when it is a table of modelTag in any known version with
// a good length and CRC; presets is left unchanged otherwise.
void PresetReadBlob(const uint8_t *blob, size_t length, const char *modelTag,
                    std::vector<PresetRecord> &presets);

} // namespace calvex

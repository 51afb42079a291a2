#pragma once
// Preset tables written by earlier library versions: their tags, record sizes and how each
// record widens to the current 384-byte PresetRecord, as one table shared by the preset
// reader and the four named parsers. Also the model-tag comparison and the CRC-32 register
// update every preset table is protected with.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camlib/api/calvexcam.h"

namespace calvex
{

// One byte range of a conversion: record[dst .. dst + length) = old[src .. src + length).
struct PresetCopy {
    uint16_t dst;
    uint16_t src;
    uint16_t length;
};

// Defaults written after the copies.
enum class PresetDefaults : uint8_t {
    None,
    D1, // byte 317 = 1, AePolicy (272) = 1, AeThreshold (280) = 5, 332 = 350000, 336 = 500
    D2, // AePolicy (272) = 1, AeThreshold (280) = 5
};

struct PresetVersion {
    uint8_t tag[16];
    uint16_t recordSize;
    uint16_t head; // tag + model field: 48 (32-byte model field) or 80 (64-byte)
    PresetDefaults defaults;
    uint8_t copyCount;
    PresetCopy copies[6];
};

// The fifteen versions in the order the reader tries them; the last is the current one.
constexpr size_t kPresetVersionCount = 15;
const PresetVersion &presetVersion(size_t order);
// The order (0-based) whose tag starts blob, or -1.
int findPresetVersion(const uint8_t *blob, size_t length);

// Updates a CRC-32 register (reflected 0x04C11DB7) over bytes, without final inversion: the
// standard CRC-32 of data is ~PresetCrc32(0xFFFFFFFF, data, n).
uint32_t PresetCrc32(uint32_t reg, const uint8_t *bytes, size_t length);

// 0 equal; -8 equal without a trailing "@WBRGB" on each; -7 equal without also a trailing
// "(USB2.0)" and then "(USB3.0)"; -6 otherwise. storedTag is read within storedField bytes.
int ComparePresetModel(const char *storedTag, size_t storedField, const char *modelTag);

// Parses a table of the version at `order`: the model-tag comparison (negative results
// returned), -5 for a table shorter than its head and CRC, a length that is not head + CRC +
// whole records, or a CRC mismatch; otherwise presets is replaced by the converted records
// and 0 is returned. presets is unchanged on every failure.
int ParsePresetVersion(size_t order, const uint8_t *blob, size_t length, const char *modelTag,
                       std::vector<PresetRecord> &presets);

int ParsePresetV264(const uint8_t *blob, size_t length, const char *modelTag,
                    std::vector<PresetRecord> &presets);
int ParsePresetV272(const uint8_t *blob, size_t length, const char *modelTag,
                    std::vector<PresetRecord> &presets);
int ParsePresetV272B(const uint8_t *blob, size_t length, const char *modelTag,
                     std::vector<PresetRecord> &presets);
int ParsePresetV336(const uint8_t *blob, size_t length, const char *modelTag,
                    std::vector<PresetRecord> &presets);

} // namespace calvex

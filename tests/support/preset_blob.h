#pragma once
// Builds preset tables of any known version for the preset tests: the version's tag, a model
// tag in a field of the version's width, records of the version's size (filled by the test)
// and the CRC. Also the stored text form.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace calvex::test
{

struct PresetBlobWriter {
    // order: 0-based index into the version table (14 = the current version).
    PresetBlobWriter(size_t order, const std::string &modelTag, size_t records);

    size_t recordSize() const;
    size_t head() const;
    // Byte k of record i (the test writes spot values).
    uint8_t &at(size_t record, size_t k);
    // The table with its CRC over everything before it.
    std::vector<uint8_t> blob() const;

    size_t order;
    std::vector<uint8_t> bytes; // head + records, without the CRC
};

// body with the table's CRC over all of it appended (four bytes, little-endian).
std::vector<uint8_t> withPresetCrc(std::vector<uint8_t> body);

// "x" + lower-case hex (withX false: the digits alone).
std::string presetText(const std::vector<uint8_t> &blob, bool withX = true);

} // namespace calvex::test

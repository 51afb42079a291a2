/*
 * Assembles preset tables in memory, with head and record sizes taken from the version table. The
 * constructor lays out tags and zeroed records, the test fills bytes through at(), and blob()
 * returns a copy with the CRC added, so edits can continue afterwards.
 */
#include "tests/support/preset_blob.h"

#include <algorithm>
#include <cstring>

#include "camlib/algo/preset_versions.h"

namespace calvex::test
{

PresetBlobWriter::PresetBlobWriter(size_t o, const std::string &modelTag, size_t records)
    : order(o)
{
    const PresetVersion &v = presetVersion(order);
    bytes.assign(v.head + records * v.recordSize, 0);
    std::memcpy(bytes.data(), v.tag, 16);
    // The copy stops one byte short of the head's end, so a long tag is cut and a zero always
    // follows it.
    std::memcpy(bytes.data() + 16, modelTag.data(),
                std::min<size_t>(modelTag.size(), v.head - 16u - 1));
}

size_t PresetBlobWriter::recordSize() const
{
    return presetVersion(order).recordSize;
}

size_t PresetBlobWriter::head() const
{
    return presetVersion(order).head;
}

uint8_t &PresetBlobWriter::at(size_t record, size_t k)
{
    return bytes[head() + record * recordSize() + k];
}

std::vector<uint8_t> PresetBlobWriter::blob() const
{
    return withPresetCrc(bytes);
}

std::vector<uint8_t> withPresetCrc(std::vector<uint8_t> body)
{
    // The CRC starts from all ones and is complemented at the end. A result of 0x12345678 is
    // appended as 78 56 34 12.
    const uint32_t crc = ~PresetCrc32(0xFFFFFFFFu, body.data(), body.size());
    for (int i = 0; i < 4; ++i)
        body.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return body;
}

std::string presetText(const std::vector<uint8_t> &blob, bool withX)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s = withX ? "x" : "";
    for (uint8_t b : blob) {
        s.push_back(kDigits[b >> 4]);
        s.push_back(kDigits[b & 0xF]);
    }
    return s;
}

} // namespace calvex::test

/*
 * Recognises a stored preset table by its leading 16-byte tag and widens its records to the
 * current layout. findPresetVersion turns the tag into an order; ParsePresetVersion takes that
 * order, checks size, model tag, record length and CRC in that sequence, and hands each record to
 * convert, which follows the byte ranges and defaults in kVersions. The tag is not compared again
 * during parsing, so the caller has to pick the matching order first. The named parsers enter the
 * same path with an order chosen for them.
 */
#include "camlib/algo/preset_versions.h"

#include <cstring>
#include <string>

#include <zlib.h>

namespace calvex
{

namespace
{

using D = PresetDefaults;

// Record sizes, heads and byte ranges of every version; ranges are inclusive in the comments.
const PresetVersion kVersions[kPresetVersionCount] = {
    // 1: new[0..239] = old[0..239]; new[312..314] = old[240..242]
    {{0x5e, 0x00, 0xdf, 0x46, 0x10, 0x5a, 0x6d, 0x49, 0xa8, 0xdb, 0x3d, 0x6e, 0xdc, 0x00, 0x74,
      0x2d},
     248, 48, D::D1, 2, {{0, 0, 240}, {312, 240, 3}}},
    // 2: new[0..247] = old[0..247]; new[312..314] = old[248..250]
    {{0x6a, 0xfc, 0x10, 0xb5, 0x35, 0xd2, 0xe2, 0x45, 0x85, 0xe4, 0xe5, 0xe5, 0xeb, 0x39, 0x7f,
      0x15},
     256, 48, D::D1, 2, {{0, 0, 248}, {312, 248, 3}}},
    // 3 (V264): 0..247; 312..316 = 248..252; 320..323 = 256..259
    {{0x26, 0x26, 0xea, 0xf3, 0xa5, 0x2c, 0x00, 0x41, 0x88, 0xb4, 0x05, 0x33, 0x9a, 0xca, 0x7d,
      0x57},
     264, 48, D::D1, 3, {{0, 0, 248}, {312, 248, 5}, {320, 256, 4}}},
    // 4 (V272): 0..247; 312..316 = 248..252; 320..331 = 256..267
    {{0x31, 0xff, 0xa4, 0xda, 0x3f, 0xf6, 0xd8, 0x4b, 0x80, 0x3f, 0x0a, 0xdd, 0xb3, 0x09, 0x14,
      0x16},
     272, 48, D::D1, 3, {{0, 0, 248}, {312, 248, 5}, {320, 256, 12}}},
    // 5 (V272B): as 4, plus 318..319 = 254..255
    {{0x03, 0x86, 0xa7, 0x33, 0x01, 0x4f, 0x53, 0x47, 0x8c, 0xff, 0x79, 0x82, 0xb7, 0x93, 0xb1,
      0xaf},
     272, 48, D::D1, 4, {{0, 0, 248}, {312, 248, 5}, {318, 254, 2}, {320, 256, 12}}},
    // 6: 0..263; 312..316 = 264..268; 318..319 = 270..271; 320..331 = 272..283
    {{0xc5, 0xf5, 0x7d, 0x7b, 0xf3, 0xd0, 0x55, 0x4e, 0xbb, 0x74, 0xb8, 0xad, 0x97, 0xee, 0xb2,
      0x88},
     288, 48, D::D1, 4, {{0, 0, 264}, {312, 264, 5}, {318, 270, 2}, {320, 272, 12}}},
    // 7: 0..271; 312..317 = 272..277; 318..319 = 278..279; 320..339 = 280..299
    {{0xcd, 0xa8, 0x84, 0xae, 0x7a, 0x51, 0x12, 0x40, 0x85, 0x12, 0x80, 0xe7, 0xca, 0xa4, 0x32,
      0x25},
     304, 48, D::D2, 4, {{0, 0, 272}, {312, 272, 6}, {318, 278, 2}, {320, 280, 20}}},
    // 8: 0..279; 312..317 = 280..285; 318..319 = 286..287; 320..339 = 288..307
    {{0x2a, 0xec, 0x8d, 0x95, 0x7c, 0x2d, 0x85, 0x4d, 0xb4, 0xb5, 0xb7, 0x01, 0xcb, 0xc1, 0x45,
      0x5d},
     312, 48, D::D2, 4, {{0, 0, 280}, {312, 280, 6}, {318, 286, 2}, {320, 288, 20}}},
    // 9: 0..287; 312..317 = 288..293; 318..319 = 294..295; 320..339 = 296..315
    {{0x38, 0xeb, 0xad, 0xff, 0xa4, 0x63, 0x38, 0x4d, 0x89, 0x14, 0x1d, 0xbd, 0x46, 0x9d, 0x32,
      0xcb},
     320, 48, D::D2, 4, {{0, 0, 288}, {312, 288, 6}, {318, 294, 2}, {320, 296, 20}}},
    // 10: as 9, plus 345 = 321
    {{0x4d, 0x12, 0x21, 0xe9, 0x59, 0xdb, 0xf4, 0x4b, 0x80, 0x73, 0x3b, 0x83, 0x45, 0xaf, 0x01,
      0x56},
     328, 48, D::D2, 5, {{0, 0, 288}, {312, 288, 6}, {318, 294, 2}, {320, 296, 20}, {345, 321, 1}}},
    // 11: 0..327
    {{0xbf, 0x4f, 0x5e, 0x47, 0x1b, 0x29, 0x1c, 0x45, 0x8a, 0xf3, 0xbc, 0x4f, 0x26, 0xad, 0xaf,
      0xa8},
     328, 48, D::None, 1, {{0, 0, 328}}},
    // 12 (V336): 0..335
    {{0xb8, 0x06, 0x42, 0xc6, 0xe1, 0x1d, 0x4e, 0x4b, 0x9a, 0x24, 0x28, 0xd5, 0xf7, 0x35, 0xc0,
      0x4b},
     336, 48, D::None, 1, {{0, 0, 336}}},
    // 13 (V336, second tag)
    {{0x17, 0xb9, 0x2e, 0xe6, 0x4c, 0x50, 0x6f, 0x4a, 0xb9, 0x23, 0xc1, 0x22, 0x6c, 0xcd, 0x06,
      0x58},
     336, 48, D::None, 1, {{0, 0, 336}}},
    // 14: 0..287; 312..343 = 288..319; 344..354 = 320..330; 356..361 = 332..337; 362 = 338
    {{0xf3, 0xea, 0x1c, 0x26, 0x57, 0x0d, 0x15, 0x4e, 0xab, 0xa1, 0x83, 0x8b, 0x13, 0x71, 0x9c,
      0xd1},
     352, 80, D::None, 5, {{0, 0, 288}, {312, 288, 32}, {344, 320, 11}, {356, 332, 6}, {362, 338, 1}}},
    // 15: the current version
    {{0x62, 0xa0, 0x88, 0x92, 0x7b, 0x4c, 0x07, 0x43, 0xae, 0xc1, 0x50, 0x56, 0x48, 0x8a, 0xea,
      0x8c},
     384, 80, D::None, 1, {{0, 0, 384}}},
};

// Size of the checksum that ends a table; the checksum does not cover itself.
constexpr size_t kCrcBytes = 4;

// Writes the low byte first whatever the host's byte order and needs no alignment: 500 (0x1F4)
// becomes F4 01 00 00.
void putU32(uint8_t *at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Inverse of putU32. Each byte is widened to uint32_t before shifting, so a top byte of 0x80 or
// more does not shift into the sign bit of an int.
uint32_t getU32(const uint8_t *at)
{
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// Cuts suffix from the end of name when name is longer than it.
void cut(std::string &name, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    // The comparison is strict, so a name that consists of the suffix alone is kept, and one call
    // removes at most one occurrence.
    if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0)
        name.resize(name.size() - n);
}

// Reads up to recordSize bytes from old. The ranges in kVersions have to stay inside both the old
// record and PresetRecord, because nothing here checks them.
void convert(const PresetVersion &v, const uint8_t *old, PresetRecord &out)
{
    // Bytes that no range or default covers stay zero; for version 3 that includes 248..271.
    std::memset(&out, 0, sizeof out);
    auto *rec = reinterpret_cast<uint8_t *>(&out);
    for (uint8_t i = 0; i < v.copyCount; ++i)
        std::memcpy(rec + v.copies[i].dst, old + v.copies[i].src, v.copies[i].length);
    if (v.defaults == D::None)
        return;
    // D1 is a superset of D2: it writes its own three fields, then falls through to the two shared
    // ones.
    if (v.defaults == D::D1) {
        rec[317] = 1;
        putU32(rec + 332, 350000);
        putU32(rec + 336, 500);
    }
    // These writes must follow the copies. In version 9 the first range already covers offsets 272
    // and 280, and the defaults replace what was copied there.
    putU32(rec + 272, 1);
    putU32(rec + 280, 5);
}

} // namespace

// An order past the end yields the last entry, the current version, so the reference is valid for
// every argument: 15 gives entry 14.
const PresetVersion &presetVersion(size_t order)
{
    return kVersions[order < kPresetVersionCount ? order : kPresetVersionCount - 1];
}

// The result is 0-based while the notes in kVersions count from 1, so the tag noted as 3 returns
// 2. A match vouches for the tag alone, not for length or CRC.
int findPresetVersion(const uint8_t *blob, size_t length)
{
    if (!blob || length < 16)
        return -1;
    for (size_t i = 0; i < kPresetVersionCount; ++i) {
        if (std::memcmp(blob, kVersions[i].tag, 16) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Takes and returns the bare register, so a long input can be fed in pieces by passing each result
// to the next call. Zero length returns reg unchanged.
uint32_t PresetCrc32(uint32_t reg, const uint8_t *bytes, size_t length)
{
    // zlib inverts on entry and exit; undo both to update the bare register.
    uLong crc = ~reg & 0xFFFFFFFFu;
    while (length > 0) {
        // zlib takes the length as uInt, which can be narrower than size_t, so the input goes in
        // pieces of at most 1 GiB.
        const uInt chunk = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        crc = crc32(crc, bytes, chunk);
        bytes += chunk;
        length -= chunk;
    }
    return ~static_cast<uint32_t>(crc);
}

// Compares progressively shorter copies of both names, so the result tells how much had to be cut
// before they matched. A null tag counts as an empty name.
int ComparePresetModel(const char *storedTag, size_t storedField, const char *modelTag)
{
    // strnlen bounds the read, so a model field filled to its last byte needs no terminator. Both
    // names are then limited to 63 characters.
    std::string a(storedTag ? storedTag : "", storedTag ? strnlen(storedTag, storedField) : 0);
    std::string b(modelTag ? modelTag : "", modelTag ? strnlen(modelTag, 63) : 0);
    if (a.size() > 63)
        a.resize(63);
    if (a == b)
        return 0;
    cut(a, "@WBRGB");
    cut(b, "@WBRGB");
    if (a == b)
        return -8;
    // The cuts add up: "X(USB3.0)@WBRGB" against "X" first loses "@WBRGB", then "(USB3.0)", and
    // gives -7.
    cut(a, "(USB2.0)");
    cut(b, "(USB2.0)");
    cut(a, "(USB3.0)");
    cut(b, "(USB3.0)");
    return a == b ? -7 : -6;
}

int ParsePresetVersion(size_t order, const uint8_t *blob, size_t length, const char *modelTag,
                       std::vector<PresetRecord> &presets)
{
    if (order >= kPresetVersionCount || !blob)
        return -5;
    const PresetVersion &v = kVersions[order];
    // Nothing is read before the table is known to hold its head and CRC.
    if (length < size_t{v.head} + kCrcBytes)
        return -5;
    // The model field lies between the tag and the records: a head of 48 leaves 32 bytes for it, a
    // head of 80 leaves 64.
    const int cmp = ComparePresetModel(reinterpret_cast<const char *>(blob + 16), v.head - 16u,
                                       modelTag);
    // The model is judged before the record length and CRC, so a damaged table of another model
    // reports the model result rather than -5.
    if (cmp < 0)
        return cmp;
    // Cannot wrap below zero after the length test above. Two version 3 records make 48 + 528 + 4
    // = 580 bytes, hence a body of 528; a body of 0 is valid and gives an empty list.
    const size_t body = length - v.head - kCrcBytes;
    if (body % v.recordSize != 0)
        return -5;
    // The checksum covers the tag, the model field and all records, and is stored low byte first.
    const uint32_t crc = ~PresetCrc32(0xFFFFFFFFu, blob, length - kCrcBytes);
    if (crc != getU32(blob + length - kCrcBytes))
        return -5;
    const size_t n = body / v.recordSize;
    std::vector<PresetRecord> out(n);
    for (size_t i = 0; i < n; ++i)
        convert(v, blob + v.head + i * v.recordSize, out[i]);
    // The caller's vector is touched only here, after every check and conversion has finished.
    presets.swap(out);
    return 0;
}

int ParsePresetV264(const uint8_t *blob, size_t length, const char *modelTag,
                    std::vector<PresetRecord> &presets)
{
    return ParsePresetVersion(2, blob, length, modelTag, presets);
}

int ParsePresetV272(const uint8_t *blob, size_t length, const char *modelTag,
                    std::vector<PresetRecord> &presets)
{
    return ParsePresetVersion(3, blob, length, modelTag, presets);
}

int ParsePresetV272B(const uint8_t *blob, size_t length, const char *modelTag,
                     std::vector<PresetRecord> &presets)
{
    return ParsePresetVersion(4, blob, length, modelTag, presets);
}

int ParsePresetV336(const uint8_t *blob, size_t length, const char *modelTag,
                    std::vector<PresetRecord> &presets)
{
    // Both V336 tags share one layout; the tag itself is the reader's business.
    const int order = findPresetVersion(blob, length);
    // Any tag other than the second V336 one, including an unknown one, takes order 11; both
    // orders read the same 336-byte records.
    return ParsePresetVersion(order == 12 ? 12 : 11, blob, length, modelTag, presets);
}

} // namespace calvex

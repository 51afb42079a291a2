#pragma once
// Reading a GenTL camera's register description: the producer's "local:" URL, the in-memory
// unzip of a zipped description and the optional dump of the bytes read. All of it handles
// device-supplied input and keeps to fixed bounds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace calvex::gentl
{

// Bounds on device-supplied sizes.
constexpr size_t kMaxUrlSize = 64 * 1024;
constexpr uint32_t kMaxDescriptionSize = 64u * 1024 * 1024;

struct TLUrl {
    std::string file;
    uint32_t address = 0;
    uint32_t length = 0;
    bool zipped = false;
};

// "local:<file>;<address>;<length>[?...]": false for any other scheme, fewer than four
// fields, an address or length that is not a hexadecimal number of at most 32 bits, a
// length of 0 or one past kMaxDescriptionSize. The text ends at its first zero byte or at
// size, whichever comes first.
bool TLParseUrl(const char *text, size_t size, TLUrl *out);

// The first entry of a zip archive held in memory; false (out cleared) on any failure, on an
// entry larger than kMaxDescriptionSize, a short entry or a CRC error.
bool TLUnzip(const uint8_t *data, size_t size, std::string *out);

// "gentl-" + the last path component of file, with every character outside
// [A-Za-z0-9._-] replaced by '_'.
std::string TLDumpName(const std::string &file);

// Writes the bytes to dir/TLDumpName(file) without following a symbolic link of that name.
// False when the file cannot be opened or written.
bool TLDumpWrite(const std::string &dir, const std::string &file, const void *data, size_t size);

} // namespace calvex::gentl

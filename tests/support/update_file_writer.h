#pragma once
// Writes update files the way the maker's tool does: a header text padded to 1024 bytes, the
// image area, the body scrambled, and the MD5 digest of the stored body in front.

#include <cstdint>
#include <string>
#include <vector>

namespace calvex::test
{

// The restored payload: header (NUL-padded to 1024 bytes) followed by the image area.
std::vector<uint8_t> UpdatePayload(const std::string &header, const std::vector<uint8_t> &images);
// Scrambles the payload, prefixes the digest and writes the file; returns the file's bytes.
std::vector<uint8_t> WriteUpdateFile(const std::string &path, std::vector<uint8_t> payload);

} // namespace calvex::test

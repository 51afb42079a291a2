#pragma once
// Reading back the SER files the tests record: the whole file, and its little-endian fields.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace calvex::test
{

// The bytes of the file at path (none when it cannot be opened).
inline std::vector<uint8_t> serReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// The little-endian T that starts at bytes + at.
template <typename T> T serReadLe(const uint8_t *bytes, size_t at)
{
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= T(uint64_t(bytes[at + i]) << (8 * i));
    return v;
}

template <typename T> T serReadLe(const std::vector<uint8_t> &f, size_t at)
{
    return serReadLe<T>(f.data(), at);
}

} // namespace calvex::test

/*
 * Combines the data with key bytes that depend on nothing but the index, so a body handed over in
 * pieces would restart the key at 0 and come out wrong.
 */
#include "camlib/core/fw_scramble.h"

namespace calvex
{
namespace
{

constexpr char kTable[65] = "Kq7ZpX2mVb9RtLw4HcY8sJd3NfG6uAe1PkT0iQxB5oWzMrCvElShDgFjUyOn+I/a";
static_assert(sizeof(kTable) == 65, "64 characters and the terminator");

uint8_t keyByte(size_t i)
{
    const auto a = static_cast<uint8_t>(kTable[i & 63]);
    const auto b = static_cast<uint8_t>(kTable[(i * 7 + 3) & 63]);
    return static_cast<uint8_t>(a ^ (b << 1) ^ (i * 131) ^ (i >> 8));
}

} // namespace

void FwScramble(uint8_t *data, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        data[i] ^= keyByte(i);
}

} // namespace calvex

#pragma once
// The scrambling of update-file bodies. Every byte is combined by exclusive or with a key byte
// computed from its index and two characters of a fixed 64-character table, so the same call
// scrambles and restores. This is a property of the file format shared with the tool that
// writes update files; it protects nothing.

#include <cstddef>
#include <cstdint>

namespace calvex
{

// Scrambles or restores length bytes in place; index 0 is the first body byte.
void FwScramble(uint8_t *data, size_t length);

} // namespace calvex

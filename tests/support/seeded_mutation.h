#pragma once
// Seeded damage of outside input for the mutation tests of the library's readers: the number
// of rounds (CALVEX_FUZZ_ITERATIONS sets it) and one random damage per call, so that a
// failing round is reproduced by its seed and round number alone.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace calvex::test
{

// CALVEX_FUZZ_ITERATIONS when it holds a positive number, otherwise def.
long FuzzIterations(long def);

// One damage of bytes: a cut, a flipped bit, a random byte, a repeated span, a deleted span,
// a 32-bit little-endian field set to 0, 1, 0x7fffffff or 0xffffffff, or (with a donor) the
// tail of the donor spliced in at a random place.
std::string MutateBytes(std::string s, std::mt19937 &rng, const std::string &donor = {});
std::vector<uint8_t> MutateBytes(const std::vector<uint8_t> &v, std::mt19937 &rng,
                                 const std::vector<uint8_t> &donor = {});

// One damage of text: any of MutateBytes, or a run of digits replaced by a number at or past
// the edge of the common ranges ("-1", "4294967296", "9223372036854775808", ...), a line
// break inserted or removed, a NUL inserted, or one line repeated.
std::string MutateText(std::string s, std::mt19937 &rng, const std::string &donor = {});

} // namespace calvex::test

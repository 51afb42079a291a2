/*
 * Derives damaged inputs from good ones for fuzz tests, with each call making one random change.
 * The byte variant cuts, flips, overwrites, repeats, removes or splices; the text variant passes
 * about half its calls on to it and otherwise makes changes aimed at numbers and lines. All
 * choices are drawn from the caller's generator, whose state advances with each draw, so the order
 * of calls affects the results. The optional donor is a second input to splice from.
 */
#include "tests/support/seeded_mutation.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace calvex::test
{

long FuzzIterations(long def)
{
    const char *env = std::getenv("CALVEX_FUZZ_ITERATIONS");
    // atol gives 0 for text without a leading number, so such a value, like zero, a negative or an
    // unset variable, selects def.
    const long n = env ? std::atol(env) : 0;
    return n > 0 ? n : def;
}

std::string MutateBytes(std::string s, std::mt19937 &rng, const std::string &donor)
{
    // With no byte to change, a tail of the donor stands in. The early return also keeps at() from
    // taking a remainder by zero.
    if (s.empty())
        return donor.empty() ? s : donor.substr(rng() % donor.size());
    const auto at = [&rng, &s] { return size_t(rng() % s.size()); };
    // The seventh choice, splicing, is offered only with a donor, because it takes a remainder by
    // the donor's size.
    switch (rng() % (donor.empty() ? 6 : 7)) {
    case 0:
        s.resize(at());
        break;
    case 1:
        s[at()] ^= static_cast<char>(1u << (rng() % 8));
        break;
    case 2:
        s[at()] = static_cast<char>(rng());
        break;
    case 3: {
        const size_t from = at();
        // Copies 1 to 16 bytes to another position; substr shortens the run if it meets the end.
        s.insert(at(), s.substr(from, 1 + rng() % 16));
        break;
    }
    case 4:
        s.erase(at(), 1 + rng() % 8);
        break;
    case 5: {
        static const uint32_t kExtremes[] = {0, 1, 0x7fffffff, 0xffffffff};
        const uint32_t v = kExtremes[rng() % 4];
        const size_t pos = at();
        // Writes the value low byte first, so 0x7fffffff becomes ff ff ff 7f. Near the end the
        // surplus bytes are dropped and the length stays the same.
        for (size_t i = 0; i < 4 && pos + i < s.size(); ++i)
            s[pos + i] = static_cast<char>(v >> (8 * i));
        break;
    }
    default: {
        // Joins the start of s to a tail of the donor: "abcdef" cut at 2 and "12345" taken from 3
        // give "ab45".
        const size_t cut = at();
        s.resize(cut);
        s += donor.substr(rng() % donor.size());
        break;
    }
    }
    return s;
}

std::vector<uint8_t> MutateBytes(const std::vector<uint8_t> &v, std::mt19937 &rng,
                                 const std::vector<uint8_t> &donor)
{
    // Both conversions use iterator ranges, so zero bytes survive the trip through std::string.
    const std::string out =
        MutateBytes(std::string(v.begin(), v.end()), rng, std::string(donor.begin(), donor.end()));
    return std::vector<uint8_t>(out.begin(), out.end());
}

std::string MutateText(std::string s, std::mt19937 &rng, const std::string &donor)
{
    // An empty s goes straight to MutateBytes without a draw, which also protects the remainder
    // below.
    if (s.empty() || rng() % 2 == 0)
        return MutateBytes(std::move(s), rng, donor);
    const size_t pos = rng() % s.size();
    switch (rng() % 5) {
    case 0: {
        // The digit run at or after pos (or pos itself) becomes an edge number.
        static const char *const kNumbers[] = {"0",
                                               "-1",
                                               "-0",
                                               "2147483647",
                                               "2147483648",
                                               "-2147483648",
                                               "-2147483649",
                                               "4294967295",
                                               "4294967296",
                                               "65535",
                                               "65536",
                                               "255",
                                               "256",
                                               "9223372036854775807",
                                               "9223372036854775808",
                                               "-9223372036854775809",
                                               "99999999999999999999",
                                               "1e9",
                                               "0x10",
                                               "+5",
                                               " 7 ",
                                               ""};
        size_t start = pos;
        while (start < s.size() && !std::isdigit(static_cast<unsigned char>(s[start])))
            ++start;
        // With no digit from pos on, the run is empty and the number is inserted at pos.
        if (start == s.size())
            start = pos;
        size_t end = start;
        while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end])))
            ++end;
        // Only digits from pos on are replaced: in "w=640" with pos 3, "65536" gives "w=665536".
        s.replace(start, end - start, kNumbers[rng() % (sizeof kNumbers / sizeof kNumbers[0])]);
        break;
    }
    case 1:
        s.insert(pos, 1, '\n');
        break;
    case 2: {
        // Joins two lines by removing the next newline; without one the text stays as it is.
        const size_t nl = s.find('\n', pos);
        if (nl != std::string::npos)
            s.erase(nl, 1);
        break;
    }
    case 3:
        s.insert(pos, 1, '\0');
        break;
    default: {
        // Doubles the line around pos, newline included: "a\nb\n" at 2 becomes "a\nb\nb\n". A last
        // line without a newline is doubled in place, so "a\nb" gives "a\nbb". If pos is on a
        // newline, the length works out as 0 and nothing changes.
        const size_t begin = s.rfind('\n', pos);
        const size_t from = begin == std::string::npos ? 0 : begin + 1;
        const size_t to = s.find('\n', pos);
        const std::string line = s.substr(from, to == std::string::npos ? to : to - from + 1);
        s.insert(from, line);
        break;
    }
    }
    return s;
}

} // namespace calvex::test

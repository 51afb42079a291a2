// Register data of the Sony CMOS stream starts.
//
// PLACEHOLDERS: the sensors' own register data for the long start tables is not part of this
// library yet. Every table has its full length and carries the rows known for it at their
// positions; every other row is a placeholder write of 0 to an unused register of the scratch
// range 0x3D00 up (as a pair, or as a triple on bus address 0x02BA), so that a start sends as
// many requests, and bulk blocks as many bytes, as with the full data.

#include "camlib/models/sony_cmos_start.h"

#include <initializer_list>

namespace calvex
{

namespace
{

constexpr uint16_t kScratch = 0x3D00;

// Pairs: the head rows, placeholders, then the tail rows.
template <size_t N>
constexpr SonyPairs<N> pairs(std::initializer_list<uint16_t> head = {},
                             std::initializer_list<uint16_t> tail = {})
{
    SonyPairs<N> t{};
    for (size_t i = 0; i < N; ++i) {
        t[2 * i] = static_cast<uint16_t>(kScratch + i);
        t[2 * i + 1] = 0;
    }
    size_t k = 0;
    for (uint16_t w : head)
        t[k++] = w;
    k = 2 * N - tail.size();
    for (uint16_t w : tail)
        t[k++] = w;
    return t;
}

// Triples: (register, value) rows given as pairs, placed at the head and the tail.
template <size_t N>
constexpr SonyTriples<N> triples(std::initializer_list<uint16_t> head = {},
                                 std::initializer_list<uint16_t> tail = {})
{
    SonyTriples<N> t{};
    for (size_t i = 0; i < N; ++i) {
        t[3 * i] = 0x02BA;
        t[3 * i + 1] = static_cast<uint16_t>(kScratch + i);
        t[3 * i + 2] = 0;
    }
    size_t k = 0;
    for (auto it = head.begin(); it != head.end(); it += 3, ++k) {
        t[3 * k] = it[0];
        t[3 * k + 1] = it[1];
        t[3 * k + 2] = it[2];
    }
    k = N - tail.size() / 3;
    for (auto it = tail.begin(); it != tail.end(); it += 3, ++k) {
        t[3 * k] = it[0];
        t[3 * k + 1] = it[1];
        t[3 * k + 2] = it[2];
    }
    return t;
}

} // namespace

const SonyPairs<88> kSony05Init = pairs<88>();
const SonyPairs<16> kSony06InitA = pairs<16>();
const SonyPairs<52> kSony06InitB = pairs<52>();
const SonyPairs<356> kSony0809Init = pairs<356>();
const SonyPairs<22> kSony10Init = pairs<22>();
const SonyPairs<36> kSony12Init = pairs<36>();
const SonyPairs<33> kSony11InitA = pairs<33>();
const SonyPairs<48> kSony11InitB = pairs<48>();
const SonyPairs<6> kSony11InitC = pairs<6>();
const SonyPairs<28> kSony13Init = pairs<28>();
const SonyPairs<38> kSony14Init = pairs<38>();
const SonyPairs<53> kSony14Mode[3] = {
    pairs<53>({0x1000, 0x0500, 0x1002, 0x9614}, {0x101F, 0x0602}),
    pairs<53>({0x1000, 0x0506, 0x1002, 0x9814}, {0x101F, 0x0602}),
    pairs<53>({0x1000, 0x0509, 0x1002, 0x9A14}, {0x101F, 0x0602}),
};
const SonyPairs<166> kSony1517Init = pairs<166>();
const SonyPairs<10> kSony1517Output = pairs<10>();
const SonyTriples<165> kSony1618InitA = triples<165>();
const SonyTriples<5> kSony1618InitB = triples<5>();
const SonyTriples<10> kSony1618InitC = triples<10>();
const SonyTriples<6> kSony1618InitD = triples<6>();
const SonyTriples<5> kSony1618InitE = triples<5>();
const SonyPairs<43> kSony19Init = pairs<43>();
const SonyPairs<30> kSony21Init = pairs<30>();
// Entry 45 (the pixel width, 0x0200) is written at run time; the pauses come near the end.
const SonyTriples<48> kSony2022Init =
    triples<48>({0x02BA, 0x0400, 3, 0x02BA, 0x0100, 0, 0x02BA, 0x1000, 0x5837},
                {0xFFFF, 0xFFFF, 5, 0x02BA, 0x0200, 0, 0xFFFF, 0xFFFF, 25, 0x02BA, 0x3D2F, 0});
const SonyPairs<22> kSony23Init = pairs<22>();

const uint16_t kSonyStartSequence[10] = {0x1000, 2, 0xFFFF, 10, 0x1000, 0, 0xFFFF, 30,
                                         0x1000, 0x111};
const uint16_t kSonyRelease[8] = {0xFFFF, 25, 0x3000, 0, 0xFFFF, 20, 0x3002, 0};

} // namespace calvex

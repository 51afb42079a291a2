/*
 * Builds a defect block from the inside out: defectBody serialises the lists into plain bytes, and
 * defectBlock compresses those and adds the header and serial. Both append to a growing byte
 * vector through put16 and put32, so the order of the calls is the layout.
 */
#include "tests/support/defect_block.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <bzlib.h>

namespace calvex::test
{
namespace
{

// Low byte first: 0x1234 is stored as 34 12.
void put16(std::vector<uint8_t> &b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t> &b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

} // namespace

std::vector<uint8_t> defectBody(char version, const std::vector<DefectListSpec> &lists)
{
    std::vector<uint8_t> b;
    b.push_back(uint8_t(version));
    put16(b, uint32_t(lists.size()));
    for (const DefectListSpec &l : lists) {
        put32(b, uint32_t(l.pixels.size()));
        // One run per (x_hi, y_hi) group.
        std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> runs;
        // The base is 255, not 256: x = 300 gives high part 1 and low part 45. High parts must fit
        // a byte, so coordinates run from 0 to 65279. The map also sorts the runs by x part, then
        // y part.
        for (auto [x, y] : l.pixels)
            runs[{x / 255, y / 255}].emplace_back(x % 255, y % 255);
        for (const auto &[hi, lo] : runs) {
            b.push_back(uint8_t(hi.first));
            b.push_back(uint8_t(hi.second));
            put16(b, uint32_t(lo.size()));
            // A run holds all its y bytes first, then all its x bytes in the same pixel order.
            for (auto p : lo)
                b.push_back(uint8_t(p.second));
            for (auto p : lo)
                b.push_back(uint8_t(p.first));
        }
        if (version >= '3') {
            put32(b, uint32_t(l.records.size()));
            for (const DefectEntry &e : l.records) {
                uint8_t raw[14];
                std::memcpy(raw, &e, sizeof raw);
                // Only 13 of the 14 copied bytes are stored.
                b.insert(b.end(), raw, raw + 13);
            }
        }
        if (version >= '4') {
            put32(b, uint32_t(l.lines.size()));
            for (const DefectLine &d : l.lines) {
                put16(b, d.index);
                put16(b, d.first);
                put16(b, d.last);
                b.push_back(d.kind);
            }
        }
        b.insert(b.end(), l.trailing.begin(), l.trailing.end());
    }
    return b;
}

std::vector<uint8_t> defectBlock(const std::vector<uint8_t> &body, const std::string &serial)
{
    // Compressed data can be larger than its input, so a short or empty body needs the extra room.
    std::vector<char> packed(body.size() * 2 + 1024);
    unsigned int packedLen = static_cast<unsigned int>(packed.size());
    std::vector<char> src(body.begin(), body.end());
    if (src.empty())
        src.push_back(0);
    BZ2_bzBuffToBuffCompress(packed.data(), &packedLen, src.data(),
                             static_cast<unsigned int>(body.size()), 9, 0, 0);
    std::vector<uint8_t> b;
    // The 9 counts this length field (4), the '2' (1) and the body length (4). The serial is not
    // counted.
    put32(b, 9 + packedLen);
    b.push_back('2');
    put32(b, uint32_t(body.size()));
    b.insert(b.end(), packed.begin(), packed.begin() + packedLen);
    if (!serial.empty()) {
        std::vector<uint8_t> sn(32, 0);
        // A longer serial is cut to 32 bytes; a shorter one keeps the zero padding.
        std::memcpy(sn.data(), serial.data(), std::min<size_t>(serial.size(), 32));
        b.insert(b.end(), sn.begin(), sn.end());
    }
    return b;
}

std::string goodSerial()
{
    return "AB240101120000"
           "0123456789ABCDEFG";
}

} // namespace calvex::test

/*
 * Tests the GigE packet builders, the descriptor, answer, netlink and trailer parsers, and the
 * stream engine, with no socket involved. Most tests are tables: a row holds input bytes and the
 * result they must give, often just inside or just outside a limit. Small helpers lay out netlink
 * messages, stream datagrams and a satellite block byte by byte. StreamRig pushes such datagrams
 * through a GEng one receive step at a time and counts the frames its hook is handed. The last
 * test mutates the same inputs at random and ends by checking that the engine still delivers and
 * has lost no packet buffer.
 */
#include "camlib/gige/gige_packet.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/gige/gige_impl.h"
#include "tests/camlib/gige/geng_test_access.h"
#include "tests/camlib/gige/gige_test_env.h"
#include "tests/support/gige_emu/desc_builder.h"
#include "tests/support/seeded_mutation.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{
namespace
{

using namespace calvex::gige;

// Takes ints so that character literals and values such as 0xFF can stand in one brace list
// without narrowing errors; each is then cut to its low byte.
std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int v : list)
        out.push_back(uint8_t(v));
    return out;
}

TEST(GigePacketBuild, WireFormsByRule)
{
    // Each word has a different value, so a byte check also shows which of the four words landed
    // at an offset.
    const uint32_t val[4] = {0x11, 0x22, 0x33, 0x44};
    // Non-zero leading words select the chunk layout: 1 and 3 shrink to single bytes at 12 and 13
    // and the data starts at 14. With all four words zero, the same code 77 puts its data straight
    // at 12.
    const uint32_t chunk[4] = {1, 3, 0, 0};
    const uint32_t none[4] = {0, 0, 0, 0};
    // Integers are little-endian on the wire: code 0x0102 must appear as 0x02 at byte 4 and 0x01
    // at byte 5. The bulk forms have a fixed size whatever the data length, so 4 zone bytes still
    // give 1044, while 2000 block bytes are cut to the 1280 that fit between offset 20 and 1300.
    // The text row keeps only the low byte of its length, 300 & 0xFF = 44, though all 300
    // characters follow it.
    const struct {
        const char *what;
        std::vector<uint8_t> pkt;
        size_t size;
        // Pairs of offset and expected byte. They are read with at(), so an offset past a packet
        // that came out short throws instead of reading outside it.
        std::vector<std::pair<size_t, uint8_t>> at; // byte checks
    } cases[] = {
        {"open", BuildOpenClose(7, true), 30, {{0, 'X'}, {1, 'W'}, {2, 7}, {3, 'O'}, {4, 0}}},
        {"close", BuildOpenClose(7, false), 30, {{3, 'C'}, {29, 0}}},
        // The heartbeat is built as 12 bytes and padded to 30 on the wire.
        {"heartbeat", BuildHeartbeat(9), 12, {{2, 9}, {3, 'P'}, {4, 0}, {8, 62}, {9, 0}}},
        {"discovery", BuildDiscovery(), 30, {{2, 0}, {3, 'B'}, {29, 0}}},
        {"plain put", BuildRequest('P', 5, 0x0102, 11, val, {}), 28,
         {{4, 0x02}, {5, 0x01}, {8, 11}, {12, 0x11}, {16, 0x22}, {20, 0x33}, {24, 0x44}}},
        {"eeprom write", BuildRequest('G', 5, 1, 5, val, std::vector<uint8_t>(10, 0xAB)), 1040,
         {{3, 'P'}, {12, 0x11}, {16, 0xAB}, {25, 0xAB}, {26, 0}}},
        {"zone write", BuildRequest('P', 5, 1, 0x34005, val, std::vector<uint8_t>(4, 0xCD)), 1044,
         {{12, 0x11}, {16, 0x22}, {20, 0xCD}, {24, 0}}},
        {"text", BuildRequest('P', 5, 1, 2, val, std::vector<uint8_t>(300, 'a')), 1300,
         {{20, 300 & 0xFF}, {21, 'a'}, {320, 'a'}, {321, 0}, {1299, 0}}},
        {"block 1300", BuildRequest('P', 5, 1, 0x4008, val, std::vector<uint8_t>(2000, 'b')), 1300,
         {{16, 0x22}, {20, 'b'}, {1299, 'b'}}},
        {"chunk", BuildRequest('P', 5, 1, 77, chunk, std::vector<uint8_t>(452, 'c')), 14 + 452,
         {{12, 1}, {13, 3}, {14, 'c'}}},
        {"plain payload", BuildRequest('P', 5, 1, 77, none, std::vector<uint8_t>(5, 'd')),
         12 + 5, {{12, 'd'}}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.pkt.size(), c.size) << c.what;
        EXPECT_EQ(c.pkt[0], 'X') << c.what;
        for (const auto &b : c.at)
            EXPECT_EQ(c.pkt.at(b.first), b.second) << c.what << " byte " << b.first;
    }
    // An acknowledgement is the event's first 12 bytes with the type letter changed to 'A', so the
    // two trailing 9s must vanish. With 11 bytes there is no full header to echo and the result is
    // empty.
    const std::vector<uint8_t> event = bytes({'X', 'W', 3, 'E', 1, 2, 3, 4, 5, 6, 7, 8, 9, 9});
    EXPECT_EQ(BuildAck(event.data(), event.size()),
              bytes({'X', 'W', 3, 'A', 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(BuildAck(event.data(), 11).empty());
}

TEST(GigePacketBuild, NetworkConfigurationPayloads)
{
    // The two addresses share no byte value, so swapping them in a payload would show: the new one
    // goes first, the current one after it.
    const uint8_t newMac[6] = {1, 2, 3, 4, 5, 6}, cur[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(NetCfgMacPayload(newMac, cur), bytes({1, 2, 3, 4, 5, 6, 9, 9, 9, 9, 9, 9}));
    uint8_t cfg[kNetCfgSize] = {};
    cfg[0] = 2;
    // The words are copied into cfg in host order but must leave with the highest byte first, so
    // 0x7F000001 becomes 7F 00 00 01. The payload is also reordered: address, current MAC, second
    // address, and last the byte taken from cfg[0], 4 + 6 + 4 + 1 = 15 bytes.
    const uint32_t ip = 0x7F000001, addr3 = 0x7F0000FE;
    std::memcpy(cfg + 1, &ip, 4);
    std::memcpy(cfg + 33, &addr3, 4);
    EXPECT_EQ(NetCfgIpPayload(cfg, cur),
              bytes({0x7F, 0, 0, 1, 9, 9, 9, 9, 9, 9, 0x7F, 0, 0, 0xFE, 2}));
}

TEST(GigeDescriptor, EveryVersionParsesEveryField)
{
    // The same field values go through each layout version, so a field whose position shifts
    // between versions is caught by the comparisons below.
    for (uint8_t version : {1, 2, 3}) {
        GDesc in = ValidDesc("cam-a");
        in.version = version;
        in.sn = "S1";
        in.name = "bench";
        in.oem = "OEM1";
        in.flags |= MODEL_FLAG_ISP;
        in.ispoffset = {1, 2};
        in.wbgain[0] = 401;
        in.wbgain[1] = 77;
        in.wbgain[2] = 389;
        // No two bytes of this value are alike, so a truncated or misordered 64-bit read cannot
        // pass. The negative interval below does the same for sign handling.
        in.trigtimeout = 0x1122334455667788ull;
        in.trigtimeout3 = 0x99AABBCCu;
        in.aeinterval = -7;
        in.extrabytes = 64;
        in.res[1].formats = {RAW8, RAW10};
        const std::vector<uint8_t> blob = BuildDescriptorBlob(in);
        GDesc out;
        // On success the parser returns the number of bytes it used, here the whole blob. The
        // unary plus prints the uint8_t version as a number rather than as a character.
        ASSERT_EQ(ParseDescriptor(blob.data(), blob.size(), out), int(blob.size())) << +version;
        EXPECT_EQ(out.version, version);
        EXPECT_EQ(out.id, "cam-a");
        EXPECT_EQ(out.sn, "S1");
        EXPECT_EQ(out.name, "bench");
        EXPECT_EQ(out.pdate, in.pdate);
        EXPECT_EQ(0, std::memcmp(out.mac, in.mac, 6));
        EXPECT_EQ(out.addr2, "255.0.0.0");
        EXPECT_EQ(out.addr3, "127.0.0.254");
        EXPECT_EQ(out.flags, in.flags);
        EXPECT_FLOAT_EQ(out.xpixsz, 2.4f);
        EXPECT_EQ(out.bayer, 1);
        EXPECT_EQ(out.wbgain[0], 401);
        EXPECT_EQ(out.wbgain[1], 77);
        EXPECT_EQ(out.wbgain[2], 389);
        EXPECT_EQ(out.matrix[4], 1.0);
        EXPECT_EQ(out.flashzones, in.flashzones);
        EXPECT_EQ(out.flashblock, 65536u);
        EXPECT_EQ(out.model, "GX100");
        EXPECT_EQ(out.oem, "OEM1");
        EXPECT_EQ(out.fpgaver, "3.0");
        EXPECT_EQ(out.roimin[1], 16);
        EXPECT_EQ(out.ispoffset, in.ispoffset);
        EXPECT_EQ(out.trigtimeout, in.trigtimeout);
        EXPECT_EQ(out.trigtimeout3, in.trigtimeout3);
        EXPECT_EQ(out.extrabytes, 64);
        EXPECT_EQ(out.aeinterval, -7);
        EXPECT_EQ(out.tsclock, 1000.0);
        // List sizes are asserted, not just expected, because the next lines index into them and
        // would read outside a shorter list.
        ASSERT_EQ(out.frameinfo.size(), 2u);
        EXPECT_EQ(out.frameinfo[1].offset, 16);
        ASSERT_EQ(out.res.size(), 2u);
        EXPECT_EQ(out.res[1].width, 960u);
        EXPECT_EQ(out.res[1].timingfactor, in.res[1].timingfactor);
        // The input carries these lists in each round, but an older layout has no room for them.
        // Per-resolution formats, roin and mcuver appear from version 2, pixelformats only in
        // version 3, and a field the layout lacks must come out empty.
        EXPECT_EQ(out.res[1].formats,
                  version >= 2 ? in.res[1].formats : std::vector<uint8_t>{});
        ASSERT_EQ(out.para.size(), 3u);
        EXPECT_EQ(out.para[0].max, 1000000);
        EXPECT_EQ(out.roin.size(), version >= 2 ? 5u : 0u);
        EXPECT_EQ(out.mcuver, version >= 2 ? "4.0" : "");
        EXPECT_EQ(out.pixelformats.size(), version == 3 ? 2u : 0u);
        EXPECT_EQ(out.magic[0], 'X');
    }
}

TEST(GigeDescriptor, TextAndListEdges)
{
    const GDesc in = ValidDesc();
    GDesc out;

    BlobOptions unset;
    // Has sn written in the "not set" form, which is a separate state in the blob but must read
    // back as an ordinary empty string.
    unset.unsetTexts = {"sn"};
    std::vector<uint8_t> blob = BuildDescriptorBlob(in, unset);
    ASSERT_GT(ParseDescriptor(blob.data(), blob.size(), out), 0);
    EXPECT_EQ(out.sn, "");

    // id "cam1": capacity at 1, length at 2; a length above the capacity fails.
    blob = BuildDescriptorBlob(in);
    blob[2] = 5;
    EXPECT_EQ(ParseDescriptor(blob.data(), blob.size(), out), -1);
    // "not set" with a first data byte other than 0xFF fails.
    blob = BuildDescriptorBlob(in);
    blob[2] = 0xFF;
    EXPECT_EQ(ParseDescriptor(blob.data(), blob.size(), out), -1);

    // The nearest values on both sides of the known versions 1 to 3.
    for (uint8_t version : {0, 4}) {
        blob = BuildDescriptorBlob(in);
        blob[0] = version;
        EXPECT_EQ(ParseDescriptor(blob.data(), blob.size(), out), -1) << +version;
    }

    // The pixel-format list is the last counted list: claim three items in a 2-byte body.
    // The third item is lent by the magic's first byte; the parse still ends after the
    // declared body.
    blob = BuildDescriptorBlob(in);
    const size_t listAt = blob.size() - 2 - 5; // L(2) n(1) body(2) magic(2)
    // Confirms that the offset counted back from the end really hits the item count. If the blob's
    // tail changes, this stops the test before it patches an unrelated byte.
    ASSERT_EQ(blob[listAt + 2], 2);
    blob[listAt + 2] = 3;
    ASSERT_GT(ParseDescriptor(blob.data(), blob.size(), out), 0);
    // out already holds the two formats from the first successful parse, so this exact match also
    // requires a parse to replace lists rather than append to them.
    EXPECT_EQ(out.pixelformats, (std::vector<uint8_t>{RAW8, RAW10, 'X'}));

    // roin (u16 items) with n = 255 and L = 0 at the very end: items past the blob stay 0.
    GDesc last = in;
    // Version 2 has no pixel-format list, which leaves roin with only mcuver and the magic behind
    // it. An empty roin takes 3 bytes: two for L and one for n.
    last.version = 2;
    last.roin = {};
    last.mcuver = "";
    blob = BuildDescriptorBlob(last);
    // roin sits before mcuver (2 bytes) and the magic (2 bytes).
    const size_t roinAt = blob.size() - 2 - 2 - 3;
    blob[roinAt + 2] = 255;
    ASSERT_GT(ParseDescriptor(blob.data(), blob.size(), out), 0);
    ASSERT_EQ(out.roin.size(), 255u);
    EXPECT_EQ(out.roin[0], 0); // mcuver's capacity 0 and length 0
    // Items are read as little-endian pairs: the second takes the two magic bytes, 0x58 | 0x57 <<
    // 8 = 0x5758. After that the blob is used up, so the remaining 253 items have no bytes at all.
    EXPECT_EQ(out.roin[1], 'X' | 'W' << 8);
    EXPECT_EQ(out.roin[2], 0); // cut short: zero
}

TEST(GigeGetAnswer, SizeRules)
{
    // Builds an answer of the given size filled with 0x5A, then overwrites the listed offsets, so
    // a row needs to spell out only its length fields.
    auto block = [](size_t size, std::initializer_list<std::pair<size_t, uint8_t>> set) {
        std::vector<uint8_t> a(size, 0x5A);
        for (const auto &s : set)
            a[s.first] = s.second;
        return a;
    };
    const struct {
        const char *what;
        uint32_t code;
        // Upper limit for a counted answer: a count of 10 passes with val0 at 20 and is refused
        // with val0 at 5. The count must also fit behind the 8-byte header. 0x0500 = 1280 ends
        // exactly at 1288 and passes, while 0x0501 = 1281 would need 1289 and is refused.
        uint32_t val0;
        std::vector<uint8_t> answer;
        size_t expect;     // bytes handed over
        size_t from;       // first byte taken
    } cases[] = {
        {"eeprom 1028", 4, 0, block(1028, {}), 1024, 4},
        {"eeprom 1000", 4, 0, block(1000, {}), 0, 0},
        {"zone 1032", 0x24004, 0, block(1032, {}), 1024, 8},
        {"zone 1031", 0x24004, 0, block(1031, {}), 0, 0},
        {"block 1288", 0x4009, 0, block(1288, {}), 1280, 8},
        {"counted 10", 0x4010, 20, block(1288, {{0, 10}, {1, 0}, {2, 0}, {3, 0}}), 10, 8},
        {"counted 0", 0x4010, 20, block(1288, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}), 0, 0},
        {"counted above val0", 0x4010, 5, block(1288, {{0, 10}, {1, 0}, {2, 0}, {3, 0}}), 0, 0},
        {"counted past the end", 0x4010, 2000,
         block(1288, {{0, 0x01}, {1, 0x05}, {2, 0}, {3, 0}}), 0, 0},
        {"counted to the end", 0x4010, 2000,
         block(1288, {{0, 0x00}, {1, 0x05}, {2, 0}, {3, 0}}), 1280, 8},
        {"text 5", 58, 0, block(1288, {{8, 5}}), 5, 9},
        {"text 128", 58, 0, block(1288, {{8, 128}}), 0, 0},
        {"text short", 2, 0, block(1287, {{8, 5}}), 0, 0},
        {"other", 20, 0, block(7, {}), 7, 0},
    };
    for (const auto &c : cases) {
        // Starts non-empty so that a refused answer has to clear the caller's old bytes, not
        // merely leave them alone.
        std::vector<uint8_t> out{1, 2, 3};
        ExtractGetAnswer(c.code, c.val0, c.answer, out);
        ASSERT_EQ(out.size(), c.expect) << c.what;
        if (c.expect) {
            EXPECT_EQ(0, std::memcmp(out.data(), c.answer.data() + c.from, c.expect)) << c.what;
        }
    }
}

TEST(GigePayload, ChosenFromMtuHeaderAndKind)
{
    const uint64_t bit45 = 1ull << 45, bit46 = 1ull << 46;
    // Rows sit on both sides of the switching points. The largest payload the flags allow is taken
    // if it still fits with hsize and 28 more bytes: 8044 - 16 - 28 = 8000 keeps 8000, while 8043
    // leaves 7999 and drops to 4000. In the same way 4045 - 18 - 28 = 3999 falls to 1408.
    const struct {
        int mtu, hsize;
        uint64_t flags;
        int payload;
    } cases[] = {{9000, 16, bit46, 8800}, {9000, 16, bit45, 8000}, {1500, 16, bit46, 1408},
                 {4100, 18, bit46, 4000}, {4045, 18, bit46, 1408}, {8843, 16, bit46, 4000},
                 {8044, 16, bit45, 8000}, {8043, 16, bit45, 4000}};
    for (const auto &c : cases)
        EXPECT_EQ(ChoosePayload(c.mtu, c.hsize, c.flags), c.payload) << c.mtu << "/" << c.hsize;
}

// Lays out a 16-byte netlink header followed by the body. The length field is passed separately
// from the body so that a message can claim a wrong size. Only the low byte of the type is
// written, which is enough for the types used here.
std::vector<uint8_t> nlmsg(uint32_t len, uint16_t type, std::vector<uint8_t> body)
{
    std::vector<uint8_t> m(16 + body.size(), 0);
    wr32(&m[0], len);
    m[4] = uint8_t(type);
    std::copy(body.begin(), body.end(), m.begin() + 16);
    return m;
}

TEST(GigeNetlink, WalkCountsEthernetLinksAndIpv4Addresses)
{
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // In a link message the 16-bit value at body offset 2 is the hardware type, where 1 means
    // Ethernet. In an address message the first body byte is the family, 2 for IPv4 and 10 for
    // IPv6 on Linux.
    const auto linkEth = nlmsg(20, 16, {0, 0, 1, 0});
    const auto linkOther = nlmsg(20, 17, {0, 0, 4, 3});
    const auto addr4 = nlmsg(20, 20, {2, 0, 0, 0});
    const auto addr6 = nlmsg(20, 21, {10, 0, 0, 0});
    const auto done = nlmsg(16, 3, {});
    const auto odd = nlmsg(17, 20, {2, 0, 0, 0}); // 17 bytes used, next at 20
    // A message length below the 16-byte header must end the walk: with length 0 it would never
    // move forward, so the good address behind it is not counted either. A length beyond the
    // buffer ends it too. A bare header has no body from which to read a hardware type, so it
    // counts as nothing.
    const struct {
        const char *what;
        std::vector<uint8_t> buf;
        uint32_t links, addrs;
    } cases[] = {
        {"mixed", cat({linkEth, linkOther, addr4, addr6}), 1, 1},
        {"done ends", cat({linkEth, done, addr4}), 1, 0},
        {"length 0", cat({nlmsg(0, 16, {0, 0, 1, 0}), addr4}), 0, 0},
        {"length 15", cat({nlmsg(15, 16, {0, 0, 1, 0}), addr4}), 0, 0},
        {"past the end", nlmsg(400, 20, {2, 0, 0, 0}), 0, 0},
        {"unaligned", cat({odd, addr4}), 0 + 0, 2},
        {"header only", nlmsg(16, 16, {}), 0, 0},
    };
    for (const auto &c : cases) {
        const NetlinkCount n = WalkNetlink(c.buf.data(), c.buf.size());
        EXPECT_EQ(n.links, c.links) << c.what;
        EXPECT_EQ(n.addrs, c.addrs) << c.what;
    }
}

// One data packet: a 16-byte header with frame number, packet number counted from 0 and packets in
// the frame, then the payload. The fill byte depends on both numbers, so neighbouring packets
// differ. A payload of 0 gives a bare header.
std::vector<uint8_t> streamPkt(uint32_t fno, uint32_t pno, uint32_t tot, size_t payload = 100)
{
    std::vector<uint8_t> d(16 + payload, uint8_t(pno * 3 + fno));
    d[0] = 'X';
    d[1] = 'W';
    // Must equal the session StreamRig begins, and streamCtrl writes the same value. The zero that
    // follows sits where a control packet has its type letter.
    d[2] = 7;
    d[3] = 0;
    wr32(&d[4], fno);
    wr32(&d[8], pno);
    wr32(&d[12], tot);
    return d;
}

std::vector<uint8_t> streamCtrl(char type, uint32_t fno)
{
    std::vector<uint8_t> d = {'X', 'W', 7, uint8_t(type), 0, 0, 0, 0};
    wr32(&d[4], fno);
    return d;
}

// A 60-byte satellite block: start and end in 2024, a position, the flag byte set.
std::vector<uint8_t> satelliteBlock()
{
    // Digits are stored as plain values 0 to 9, not as characters, while the hemisphere letters,
    // the minus and the decimal point are characters. The same nine time digits serve as start at
    // 0 and as end at 15.
    std::vector<uint8_t> s(60, 0);
    const uint8_t start[9] = {2, 4, 0, 1, 0, 1, 0, 0, 0};
    std::copy(start, start + 9, s.begin());
    std::copy(start, start + 9, s.begin() + 15);
    s[31] = 7;
    const uint8_t lon[10] = {1, 1, 3, 2, 5, 3, 0, 0, 0, 0};
    std::copy(lon, lon + 10, s.begin() + 32);
    s[42] = 'W';
    s[52] = 'N';
    // The flag byte the trailer table later clears to show that a complete block without it is not
    // reported.
    s[53] = 1;
    const uint8_t alt[6] = {',', '-', 1, 2, '.', 5};
    std::copy(alt, alt + 6, s.begin() + 54);
    return s;
}

// A stream engine without sockets for 64 x 48 RAW8 frames (32 packets per basket). Datagrams
// go through the receive step as the socket would deliver them: cut to the packet buffer and
// flagged when longer. Every frame handed over has its packets read whole.
struct StreamRig {
    StreamRig() : cam(clock)
    {
        cam.cam->BeginSession(7);
        // The hooks capture this, so a rig has to stay at the address where it was built. A null
        // entry stands for a packet that never arrived; the payloads of the others are read to
        // their full len, which lets a sanitizer report a len larger than its buffer.
        cam.cam->packetHook = [this](GPkt *const *pkts, uint32_t n) {
            ++frames;
            for (uint32_t i = 0; i < n; ++i) {
                if (!pkts[i]) {
                    ++nullPackets;
                    continue;
                }
                for (uint32_t k = 0; k < pkts[i]->len; ++k)
                    checksum += pkts[i]->payload[k];
            }
        };
        cam.cam->eventHook = [this](uint32_t code, uint32_t, const uint8_t *) {
            events.push_back(code);
        };
        GEngParams p;
        p.width = 64;
        p.height = 48;
        eng = std::make_unique<GEng>(*cam.cam, p);
        // Returns the length it was given, so a datagram handed to it counts as completely sent.
        GEngTestAccess::capture(*eng, [](bool, const uint8_t *, size_t n) { return int(n); });
    }
    // Installs a source for this one datagram and runs a single step. The lambda refers to d,
    // which may be gone after the call, so no later step may run before a new receiver is set.
    void receive(const std::vector<uint8_t> &d)
    {
        GEngTestAccess::receiver(*eng, [&d](uint8_t *buf, size_t want, int *err, bool *cut) {
            // Copies what fits and reports the rest as cut, as a datagram socket does. A 1409-byte
            // payload makes 1425 bytes, one more than a full 1424-byte packet, and so arrives cut.
            const size_t n = std::min(d.size(), want);
            if (n) // an empty vector may have no storage at all
                std::memcpy(buf, d.data(), n);
            *err = 0;
            *cut = d.size() > want;
            return ssize_t(n);
        });
        GEngTestAccess::step(*eng);
    }
    // The datagrams as one drain of the socket (one receive step).
    void receiveBatch(const std::vector<std::vector<uint8_t>> &ds)
    {
        // The same contract for several datagrams at once, with a length and a cut flag for each.
        // Datagrams beyond the number of buffers offered are not delivered, because only one step
        // is run.
        GEngTestAccess::batchReceiver(*eng, [&ds](uint8_t *const *bufs, size_t want,
                                                   uint32_t most, GRecvd *out, int *err) {
            const uint32_t count = std::min<uint32_t>(most, uint32_t(ds.size()));
            for (uint32_t i = 0; i < count; ++i) {
                const size_t n = std::min(ds[i].size(), want);
                if (n) // an empty vector may have no storage at all
                    std::memcpy(bufs[i], ds[i].data(), n);
                out[i].len = uint32_t(n);
                out[i].truncated = ds[i].size() > want;
            }
            *err = count ? 0 : EAGAIN;
            // An empty batch looks like a non-blocking socket with nothing waiting: -1 with
            // EAGAIN, not a count of 0.
            return count ? int(count) : -1;
        });
        GEngTestAccess::step(*eng);
    }

    // Declaration order matters: cam is built on clock and eng on cam, and destruction runs the
    // other way, so the engine goes before the objects it refers to.
    VirtualClock clock{5000};
    SocketlessCam cam;
    std::unique_ptr<GEng> eng;
    uint32_t frames = 0;
    uint32_t nullPackets = 0;
    uint64_t checksum = 0;
    std::vector<uint32_t> events;
};

TEST(GigeParsers, FixedRefusalTable)
{
    GPacket pk;
    // NotOurs means the signature is wrong or fewer than 4 bytes came. Malformed means the
    // signature is right but the body is too short for the type letter. An 'O' of 4 bytes is
    // accepted even though it carries no status, which then reads as 0.
    const struct {
        const char *what;
        std::vector<uint8_t> p;
        PacketCheck check;
    } cases[] = {
        {"R 11", bytes({'X', 'W', 1, 'R', 1, 0, 0, 0, 5, 0, 0}), PacketCheck::Malformed},
        {"r 15", bytes({'X', 'W', 1, 'r', 1, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3}),
         PacketCheck::Malformed},
        {"E 11", bytes({'X', 'W', 1, 'E', 1, 0, 0, 0, 5, 0, 0}), PacketCheck::Malformed},
        {"N 27", std::vector<uint8_t>{'X', 'W', 1, 'N', 1, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4, 5, 6,
                                      7, 8, 9, 0, 1, 2, 3, 4, 5},
         PacketCheck::Malformed},
        {"O 4", bytes({'X', 'W', 1, 'O'}), PacketCheck::Ok},
        {"no XW", bytes({'X', 'V', 1, 'R', 1, 0, 0, 0, 5, 0, 0, 0}), PacketCheck::NotOurs},
        {"3 bytes", bytes({'X', 'W', 1}), PacketCheck::NotOurs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParsePacket(c.p.data(), c.p.size(), pk), c.check) << c.what;
    const auto o = bytes({'X', 'W', 1, 'O'});
    ASSERT_EQ(ParsePacket(o.data(), o.size(), pk), PacketCheck::Ok);
    EXPECT_EQ(pk.openStatus, 0);

    // Every prefix of a valid version-3 blob is refused or parsed within its bytes.
    const std::vector<uint8_t> blob = BuildDescriptorBlob(ValidDesc());
    for (size_t n = 0; n < blob.size(); ++n) {
        // The copy holds exactly n bytes, so a sanitizer sees a read even one byte past the
        // prefix.
        std::vector<uint8_t> cut(blob.begin(), blob.begin() + long(n));
        GDesc d;
        EXPECT_EQ(ParseDescriptor(cut.data(), cut.size(), d), -1) << n;
        GDesc ident;
        // The outcome is not checked, since a prefix may already contain the whole identity; the
        // call is here for its memory accesses.
        ParseIdentity(cut.data(), cut.size(), ident);
    }
    // A counted list whose L runs past the end; the resolution list's nested list past it.
    std::vector<uint8_t> longList = blob;
    const size_t listAt = blob.size() - 2 - 5;
    // Raises L to at least 255 with only 5 bytes left behind it. Unlike an item count that is too
    // high, which is tolerated, a body length that leaves the blob makes the parse fail.
    longList[listAt] = 0xFF;
    GDesc d;
    EXPECT_EQ(ParseDescriptor(longList.data(), longList.size(), d), -1);

    // Stream datagrams: what a packet the engine cannot place counts as, on a fresh engine.
    const struct {
        const char *what;
        // In the straddling row, frame 1 completes with its packet 0 and frame 2 with its packet
        // 2, after a repeated packet 1 that counts as duplicated. Frame 3 is a single packet. The
        // last datagram belongs to frame 2, already delivered, and is discarded: 3 frames, 1
        // discard, 1 duplicate.
        std::vector<std::vector<uint8_t>> datagrams;
        uint32_t frames, discard, duplicated, drop;
        // Set for rows with a cut datagram. What follows it is not used, so in the mixed row frame
        // 2 stays incomplete although its good packet 1 comes last.
        bool stops; // the receive loop ends
    } stream[] = {
        {"a whole frame", {streamPkt(1, 0, 2), streamPkt(1, 1, 2)}, 1, 0, 0, 0, false},
        {"tot larger than its frame's", {streamPkt(1, 0, 2), streamPkt(1, 1, 30)}, 0, 1, 0, 0,
         false},
        {"tot smaller than its frame's", {streamPkt(1, 0, 3), streamPkt(1, 1, 2)}, 0, 1, 0, 0,
         false},
        {"pno at tot", {streamPkt(1, 2, 2)}, 0, 1, 0, 0, false},
        {"tot above the basket", {streamPkt(1, 0, 33)}, 0, 1, 0, 0, false},
        {"frame 0", {streamPkt(0, 0, 1)}, 0, 1, 0, 0, false},
        {"header only", {streamPkt(1, 0, 1, 0)}, 0, 1, 0, 0, false},
        {"7 bytes", {{'X', 'W', 7, 'A', 1, 0, 0}}, 0, 1, 0, 0, false},
        {"not ours", {{'Y', 'W', 7, 'A', 1, 0, 0, 0}}, 0, 1, 0, 0, false},
        {"a copy", {streamPkt(1, 0, 2), streamPkt(1, 0, 2)}, 0, 0, 1, 0, false},
        {"'D' of a held frame", {streamPkt(1, 0, 2), streamCtrl('D', 1)}, 0, 0, 0, 1, false},
        {"'A' asks, counts nothing", {streamPkt(1, 1, 2), streamCtrl('A', 1)}, 0, 0, 0, 0,
         false},
        {"longer than a packet buffer", {streamPkt(1, 0, 1, 1409)}, 0, 0, 0, 0, true},
        {"a cut datagram among good ones",
         {streamPkt(1, 0, 2), streamPkt(1, 1, 2), streamPkt(2, 0, 2), streamPkt(2, 1, 2, 1409),
          streamPkt(2, 1, 2)},
         1, 0, 0, 0, true},
        {"frames straddling a drain",
         {streamPkt(1, 1, 2), streamPkt(2, 0, 3), streamPkt(1, 0, 2), streamPkt(2, 1, 3),
          streamPkt(2, 1, 3), streamPkt(2, 2, 3), streamPkt(3, 0, 1), streamPkt(2, 0, 3)},
         3, 1, 1, 0, false},
    };
    // Each row one datagram per receive, as the loop runs it (it ends at a stop), and all of
    // it drained at once: the counts agree.
    for (const bool drained : {false, true}) {
        for (const auto &c : stream) {
            SCOPED_TRACE(drained ? "one drain" : "one per receive");
            // A new rig for each row and mode, so the counters start at zero and no frame number
            // is old news to the engine.
            StreamRig rig;
            if (drained) {
                rig.receiveBatch(c.datagrams);
            } else {
                // Checked before each datagram, since a real loop would not receive again once it
                // has been told to stop.
                for (const auto &datagram : c.datagrams)
                    if (GEngTestAccess::eloop(*rig.eng) != kLoopStop)
                        rig.receive(datagram);
            }
            EXPECT_EQ(rig.frames, c.frames) << c.what;
            EXPECT_EQ(rig.nullPackets, 0u) << c.what;
            EXPECT_EQ(rig.eng->stat.discard.load(), c.discard) << c.what;
            EXPECT_EQ(rig.eng->stat.duplicated.load(), c.duplicated) << c.what;
            EXPECT_EQ(rig.eng->stat.drop.load(), c.drop) << c.what;
            EXPECT_EQ(GEngTestAccess::eloop(*rig.eng) == kLoopStop, c.stops) << c.what;
            // Every packet buffer is either free or in a basket, also those a drain left over.
            EXPECT_EQ(GEngTestAccess::freeCount(*rig.eng) + GEngTestAccess::held(*rig.eng),
                      kBaskets * GEngTestAccess::maxnum(*rig.eng))
                << c.what;
        }
    }

    // Trailers in buffers of exactly their length: an item is read only when it lies inside.
    const std::vector<uint8_t> sat = satelliteBlock();
    const struct {
        const char *what;
        // Item number and its distance back from the end of the data. An item is read only if it
        // fits between that point and the end: 4 bytes at distance 4 fit, while 60 bytes at
        // distance 59 would run one past. A negative distance points behind the data.
        GFrameInfo item;
        std::vector<uint8_t> data;
        uint32_t flag;
    } trailers[] = {
        {"seq filling the data", {0, 4}, {1, 0, 0, 0}, 0x1},
        {"timestamp one byte short", {1, 8}, std::vector<uint8_t>(7, 1), 0},
        {"satellite filling the data", {13, 60}, sat, 0x40},
        {"satellite one byte short", {13, 60},
         std::vector<uint8_t>(sat.begin() + 1, sat.end()), 0},
        {"satellite at an offset below its size", {13, 59}, sat, 0},
        {"satellite without its flag byte", {13, 60},
         [&] {
             std::vector<uint8_t> v = sat;
             v[53] = 0;
             return v;
         }(),
         0},
        {"negative offset", {0, -4}, {1, 0, 0, 0}, 0},
    };
    for (const auto &c : trailers) {
        GDesc td = ValidDesc();
        td.tsclock = 1000;
        td.frameinfo = {c.item};
        // A heap block of exactly the data's size, so a read on either side of it is visible to a
        // sanitizer.
        std::unique_ptr<uint8_t[]> buf(new uint8_t[c.data.size()]);
        std::memcpy(buf.get(), c.data.data(), c.data.size());
        WexocamFrameInfoExt f{};
        DecodeTrailer(td, buf.get(), uint32_t(c.data.size()), uint32_t(c.data.size()), f);
        EXPECT_EQ(f.flag, c.flag) << c.what;
    }
}

// Random bit flips, truncations and splices of valid packets and blobs. Under the address
// and undefined-behaviour sanitizers any read outside a buffer is reported.
TEST(GigeParsers, SeededMutationsStayInBounds)
{
    const long iterations = calvex::test::FuzzIterations(20000);
    // The fixed seed makes a rerun of the same build draw the same rounds, so a failure can be
    // repeated.
    std::mt19937 rng(12345);
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t v : {1, 2, 3}) {
        GDesc desc = ValidDesc();
        desc.version = v;
        seeds.push_back(BuildDescriptorBlob(desc));
    }
    const uint32_t val[4] = {1, 2, 3, 4};
    seeds.push_back(BuildRequest('P', 1, 2, 11, val, {}));
    seeds.push_back(bytes({'X', 'W', 1, 'r', 1, 0, 0, 0, 5, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 9}));
    seeds.push_back(nlmsg(20, 16, {0, 0, 1, 0}));
    seeds.push_back(streamPkt(1, 0, 2));
    seeds.push_back(streamPkt(1, 1, 2, 1408)); // a full packet: splices run past the buffer
    seeds.push_back(streamCtrl('A', 1));
    seeds.push_back(streamCtrl('D', 1));
    seeds.push_back(satelliteBlock());
    // The stream engine keeps its state across the run; each round also offers it a
    // well-formed packet of a newer frame, so that baskets fill, complete and drop.
    StreamRig rig;
    // Includes zero, negative, infinite, NaN and extreme rates, for which scaling a timestamp can
    // give results that do not fit an integer.
    const double clocks[] = {1000, 0, -1, std::numeric_limits<double>::infinity(),
                             std::nan(""), 1e-300, 1e300};
    for (long i = 0; i < iterations; ++i) {
        std::vector<uint8_t> in = seeds[rng() % seeds.size()];
        switch (rng() % 3) {
        case 0:
            // The limit is drawn again on each pass, so there is at least one flip and at most
            // eight, with small numbers more likely.
            for (int k = 0; k < 1 + int(rng() % 8); ++k)
                in[rng() % in.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            in.resize(rng() % (in.size() + 1));
            break;
        default: {
            const std::vector<uint8_t> &other = seeds[rng() % seeds.size()];
            // Joins a prefix of one seed, possibly empty, to a non-empty tail of another. The
            // result can be longer than either of them.
            const size_t at = rng() % (in.size() + 1);
            in.resize(at);
            in.insert(in.end(), other.begin() + long(rng() % other.size()), other.end());
        }
        }
        // Exact-size heap copies so that the sanitizer sees any overrun.
        std::unique_ptr<uint8_t[]> buf(new uint8_t[in.size() + 1]);
        std::memcpy(buf.get(), in.data(), in.size());
        GDesc d;
        // Return values are ignored here and below: any verdict on mutated bytes is acceptable as
        // long as the parsers stay inside the buffer.
        ParseDescriptor(buf.get(), in.size(), d);
        ParseIdentity(buf.get(), in.size(), d);
        GPacket pk;
        ParsePacket(buf.get(), in.size(), pk);
        WalkNetlink(buf.get(), in.size());
        std::vector<uint8_t> out;
        // Picks the counted and the text form, the two whose length comes from the answer itself.
        // What is handed over is part of the input, so it cannot be larger.
        ExtractGetAnswer(uint32_t(rng() % 5) == 0 ? 0x4010 : 58, rng() % 2000, in, out);
        EXPECT_LE(out.size(), in.size());

        // Stream datagrams: the mutated bytes, then a valid packet of a recent frame, one per
        // receive or both in one drain. A loop a cut datagram ended runs on, to keep going.
        const uint32_t tot = 1 + rng() % 4;
        // One to three frames ahead of the newest the engine knows, read before the mutated bytes
        // go in. The packet number stays below tot and the payload within 1408, so this packet is
        // well-formed.
        const uint32_t next = GEngTestAccess::lastFno(*rig.eng) + 1 + rng() % 3;
        const std::vector<uint8_t> valid = streamPkt(next, rng() % tot, tot, 1 + rng() % 1408);
        if (rng() % 2) {
            rig.receiveBatch({in, valid});
        } else {
            rig.receive(in);
            // The mutated datagram may have been too long and ended the loop; without this the
            // valid one after it would meet a stopped engine.
            GEngTestAccess::resume(*rig.eng);
            rig.receive(valid);
        }
        GEngTestAccess::resume(*rig.eng);
        // Only 3 of 64 draws do anything, so most rounds leave the baskets time to fill before a
        // request, a drop notice or a flush disturbs them.
        switch (rng() % 64) {
        case 0:
            rig.clock.Advance(6);
            rig.receive(streamCtrl('A', next));
            break;
        case 1:
            rig.receive(streamCtrl('D', next - 1));
            break;
        case 2:
            rig.eng->RequestFlush();
            break;
        default:
            break;
        }

        // Trailers: random items at random offsets over the mutated bytes, and the satellite
        // block whenever 60 bytes are there.
        GDesc td = ValidDesc();
        td.tsclock = clocks[rng() % (sizeof clocks / sizeof clocks[0])];
        td.frameinfo.clear();
        for (uint32_t k = rng() % 6; k > 0; --k)
            td.frameinfo.push_back({uint16_t(rng() % 16), int16_t(int(rng() % 80) - 8)});
        WexocamFrameInfoExt f{};
        // The last length goes up to 15 bytes beyond the real size, so the decoder has to cope
        // with two lengths that disagree.
        DecodeTrailer(td, buf.get(), uint32_t(in.size()),
                      uint32_t(rng() % (in.size() + 16)), f);
        if (in.size() >= 60) {
            // DecodeSatellite is given no length and relies on 60 readable bytes, hence the size
            // test and a block of exactly that size.
            std::unique_ptr<uint8_t[]> block(new uint8_t[60]);
            std::memcpy(block.get(), in.data() + (in.size() - 60), 60);
            WexocamFrameInfoExt g{};
            DecodeSatellite(block.get(), g);
        }
    }
    // Whatever the rounds left behind, a whole frame newer than any of theirs is delivered (a
    // short run may have completed none of its own).
    const uint32_t delivered = rig.frames;
    // A round reaches at most 3 past the newest frame, so 4 is beyond even a packet that was
    // offered but never placed.
    const uint32_t fno = GEngTestAccess::lastFno(*rig.eng) + 4;
    for (uint32_t pno = 0; pno < 2; ++pno) {
        rig.receive(streamPkt(fno, pno, 2));
        GEngTestAccess::resume(*rig.eng);
    }
    EXPECT_EQ(rig.frames, delivered + 1) << "the engine kept delivering";
    EXPECT_EQ(rig.nullPackets, 0u);
    // Buffers are free or held in a basket, and the two must still add up to the full stock after
    // all the drops, flushes and stops above.
    EXPECT_EQ(GEngTestAccess::freeCount(*rig.eng) + GEngTestAccess::held(*rig.eng),
              kBaskets * GEngTestAccess::maxnum(*rig.eng))
        << "no packet buffer lost";
}

} // namespace
} // namespace calvex::test

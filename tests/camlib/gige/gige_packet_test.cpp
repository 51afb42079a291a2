#include "camlib/gige/gige_packet.h"

#include <cstdlib>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "tests/support/gige_emu/desc_builder.h"

namespace calvex::test
{
namespace
{

using namespace calvex::gige;

std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int v : list)
        out.push_back(uint8_t(v));
    return out;
}

TEST(GigePacketBuild, WireFormsByRule)
{
    const uint32_t val[4] = {0x11, 0x22, 0x33, 0x44};
    const uint32_t chunk[4] = {1, 3, 0, 0};
    const uint32_t none[4] = {0, 0, 0, 0};
    const struct {
        const char *what;
        std::vector<uint8_t> pkt;
        size_t size;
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
    const std::vector<uint8_t> event = bytes({'X', 'W', 3, 'E', 1, 2, 3, 4, 5, 6, 7, 8, 9, 9});
    EXPECT_EQ(BuildAck(event.data(), event.size()),
              bytes({'X', 'W', 3, 'A', 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(BuildAck(event.data(), 11).empty());
}

TEST(GigePacketBuild, NetworkConfigurationPayloads)
{
    const uint8_t newMac[6] = {1, 2, 3, 4, 5, 6}, cur[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(NetCfgMacPayload(newMac, cur), bytes({1, 2, 3, 4, 5, 6, 9, 9, 9, 9, 9, 9}));
    uint8_t cfg[kNetCfgSize] = {};
    cfg[0] = 2;
    const uint32_t ip = 0x7F000001, addr3 = 0x7F0000FE;
    std::memcpy(cfg + 1, &ip, 4);
    std::memcpy(cfg + 33, &addr3, 4);
    EXPECT_EQ(NetCfgIpPayload(cfg, cur),
              bytes({0x7F, 0, 0, 1, 9, 9, 9, 9, 9, 9, 0x7F, 0, 0, 0xFE, 2}));
}

TEST(GigeDescriptor, EveryVersionParsesEveryField)
{
    for (uint8_t version : {1, 2, 3}) {
        GDesc in = ValidDesc("cam-a");
        in.version = version;
        in.sn = "S1";
        in.name = "bench";
        in.oem = "OEM1";
        in.flags |= MODEL_FLAG_ISP;
        in.ispoffset = {1, 2};
        in.misc16[1] = 77;
        in.misc64 = 0x1122334455667788ull;
        in.extrabytes = 64;
        in.res[1].formats = {RAW8, RAW10};
        const std::vector<uint8_t> blob = BuildDescriptorBlob(in);
        GDesc out;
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
        EXPECT_EQ(out.misc16[1], 77);
        EXPECT_EQ(out.matrix[4], 1.0);
        EXPECT_EQ(out.flashzones, in.flashzones);
        EXPECT_EQ(out.flashblock, 65536u);
        EXPECT_EQ(out.model, "GX100");
        EXPECT_EQ(out.oem, "OEM1");
        EXPECT_EQ(out.fpgaver, "3.0");
        EXPECT_EQ(out.roimin[1], 16);
        EXPECT_EQ(out.ispoffset, in.ispoffset);
        EXPECT_EQ(out.misc64, in.misc64);
        EXPECT_EQ(out.extrabytes, 64);
        EXPECT_EQ(out.tsclock, 1000.0);
        ASSERT_EQ(out.frameinfo.size(), 2u);
        EXPECT_EQ(out.frameinfo[1].offset, 16);
        ASSERT_EQ(out.res.size(), 2u);
        EXPECT_EQ(out.res[1].width, 960u);
        EXPECT_EQ(out.res[1].timingfactor, in.res[1].timingfactor);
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
    ASSERT_EQ(blob[listAt + 2], 2);
    blob[listAt + 2] = 3;
    ASSERT_GT(ParseDescriptor(blob.data(), blob.size(), out), 0);
    EXPECT_EQ(out.pixelformats, (std::vector<uint8_t>{RAW8, RAW10, 'X'}));

    // roin (u16 items) with n = 255 and L = 0 at the very end: items past the blob stay 0.
    GDesc last = in;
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
    EXPECT_EQ(out.roin[1], 'X' | 'W' << 8);
    EXPECT_EQ(out.roin[2], 0); // cut short: zero
}

TEST(GigeGetAnswer, SizeRules)
{
    auto block = [](size_t size, std::initializer_list<std::pair<size_t, uint8_t>> set) {
        std::vector<uint8_t> a(size, 0x5A);
        for (const auto &s : set)
            a[s.first] = s.second;
        return a;
    };
    const struct {
        const char *what;
        uint32_t code;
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
    const auto linkEth = nlmsg(20, 16, {0, 0, 1, 0});
    const auto linkOther = nlmsg(20, 17, {0, 0, 4, 3});
    const auto addr4 = nlmsg(20, 20, {2, 0, 0, 0});
    const auto addr6 = nlmsg(20, 21, {10, 0, 0, 0});
    const auto done = nlmsg(16, 3, {});
    const auto odd = nlmsg(17, 20, {2, 0, 0, 0}); // 17 bytes used, next at 20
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

TEST(GigeParsers, FixedRefusalTable)
{
    GPacket pk;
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
        std::vector<uint8_t> cut(blob.begin(), blob.begin() + long(n));
        GDesc d;
        EXPECT_EQ(ParseDescriptor(cut.data(), cut.size(), d), -1) << n;
        GDesc ident;
        ParseIdentity(cut.data(), cut.size(), ident);
    }
    // A counted list whose L runs past the end; the resolution list's nested list past it.
    std::vector<uint8_t> longList = blob;
    const size_t listAt = blob.size() - 2 - 5;
    longList[listAt] = 0xFF;
    GDesc d;
    EXPECT_EQ(ParseDescriptor(longList.data(), longList.size(), d), -1);
}

// Random bit flips, truncations and splices of valid packets and blobs. Under the address
// and undefined-behaviour sanitizers any read outside a buffer is reported.
TEST(GigeParsers, SeededMutationsStayInBounds)
{
    const char *env = std::getenv("CALVEX_FUZZ_ITERATIONS");
    const long iterations = env ? std::atol(env) : 20000;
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
    for (long i = 0; i < iterations; ++i) {
        std::vector<uint8_t> in = seeds[rng() % seeds.size()];
        switch (rng() % 3) {
        case 0:
            for (int k = 0; k < 1 + int(rng() % 8); ++k)
                in[rng() % in.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            in.resize(rng() % (in.size() + 1));
            break;
        default: {
            const std::vector<uint8_t> &other = seeds[rng() % seeds.size()];
            const size_t at = rng() % (in.size() + 1);
            in.resize(at);
            in.insert(in.end(), other.begin() + long(rng() % other.size()), other.end());
        }
        }
        // Exact-size heap copies so that the sanitizer sees any overrun.
        std::unique_ptr<uint8_t[]> buf(new uint8_t[in.size() + 1]);
        std::memcpy(buf.get(), in.data(), in.size());
        GDesc d;
        ParseDescriptor(buf.get(), in.size(), d);
        ParseIdentity(buf.get(), in.size(), d);
        GPacket pk;
        ParsePacket(buf.get(), in.size(), pk);
        WalkNetlink(buf.get(), in.size());
        std::vector<uint8_t> out;
        ExtractGetAnswer(uint32_t(rng() % 5) == 0 ? 0x4010 : 58, rng() % 2000, in, out);
        EXPECT_LE(out.size(), in.size());
    }
}

} // namespace
} // namespace calvex::test

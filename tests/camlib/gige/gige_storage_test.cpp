/*
 * Exercises EEPROM, defect map, flash and property access of a GImpl against an emulated camera. A
 * test sets the emulated memory through rig.emu.edit, calls the GImpl, then compares the result
 * with the requests the emulator recorded and the memory it holds afterwards. takeRequests hands
 * over the recorded requests and empties the record, so tests also call it to drop earlier traffic
 * before checking what one call sends. An empty list is how they show that a call was answered, or
 * refused, without asking the camera.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/camlib/gige/gige_impl_rig.h"

namespace calvex::test
{
namespace
{
namespace gige_storage_test
{

using namespace calvex::gige;

// Index of the "~full" camera in the emulator; rig.emu and takeRequests address cameras by index,
// rig.impl by id.
constexpr int kFull = 0;
// The HRESULT form of ERROR_MORE_DATA, expected when the caller's buffer is too short for a
// property.
constexpr int32_t kMoreData = int32_t(0x800700EA);

class GigeStorage : public ::testing::Test
{
protected:
    // Matches a part of any line logged since the rig was built, so a text logged by an earlier
    // step of the same test also counts.
    bool logged(const std::string &part)
    {
        for (const std::string &t : rig.env.log.texts())
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok);
        ASSERT_EQ(g.OpenCam(nullptr, nullptr), S_OK);
        // Opening the camera sends requests of its own; without dropping them the request counts
        // in the tests would be off.
        rig.takeRequests(kFull);
    }
    void TearDown() override { g.CloseCam(); }
    GigeImplRig rig;
    // Bound from rig, so it has to be declared after it: members are initialised in declaration
    // order.
    GImpl &g = rig.impl("~full");
};

TEST_F(GigeStorage, EepromBlocks)
{
    // The pattern ties a byte to its address modulo 256: address 1000 holds 7000 % 256 = 88 and
    // address 2047 holds 249.
    rig.emu.edit(kFull, [](GigeEmu::Camera &c) {
        for (size_t i = 0; i < c.eeprom.size(); ++i)
            c.eeprom[i] = uint8_t(i * 7);
    });
    std::vector<uint8_t> buf(3000, 0);
    // A read running past the end is shortened: the EEPROM has 2048 bytes, so from 1000 on 2048 -
    // 1000 = 1048 remain.
    EXPECT_EQ(g.ReadEEPROM(1000, buf.data(), 3000), 1048);
    auto r = rig.takeRequests(kFull);
    ASSERT_EQ(r.size(), 2u);
    // val[0] is the block length and val[1] its address. The 1048 bytes split into 1024 at 1000
    // and 24 at 2024.
    EXPECT_EQ((std::vector<uint32_t>{r[0].code, r[0].val[0], r[0].val[1]}),
              (std::vector<uint32_t>{0x4010, 1024, 1000}));
    EXPECT_EQ((std::vector<uint32_t>{r[1].val[0], r[1].val[1]}), (std::vector<uint32_t>{24, 2024}));
    EXPECT_EQ(buf[0], uint8_t(1000 * 7));
    EXPECT_EQ(buf[1047], uint8_t(2047 * 7));
    EXPECT_TRUE(logged("timeout = 2080")) << "80 ms more for a full block";
    // The added time uses integer division: 24 * 5 / 128 is 0, leaving 40, while a full block
    // gives 1024 * 5 / 128 + 40 = 80.
    EXPECT_TRUE(logged("timeout = 2040")) << "24 * 5 / 128 + 40";

    std::vector<uint8_t> data(1025, 0x5A);
    EXPECT_EQ(g.WriteEEPROM(0, data.data(), 1025), 1025);
    r = rig.takeRequests(kFull);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ((std::vector<uint32_t>{r[0].code, r[0].val[0], r[0].val[1]}),
              (std::vector<uint32_t>{0x4011, 1024, 0}));
    EXPECT_EQ((std::vector<uint32_t>{r[1].val[0], r[1].val[1]}), (std::vector<uint32_t>{1, 1024}));
    EXPECT_TRUE(logged("timeout = 2120"));
    EXPECT_EQ(rig.emu.snapshot(kFull).eeprom[1024], 0x5A);

    // Address 2048 is the first one past the end. The write below would end at 2049 and is refused
    // as a whole, not shortened as a read is.
    EXPECT_EQ(g.ReadEEPROM(2048, buf.data(), 1), E_INVALIDARG);
    EXPECT_EQ(g.WriteEEPROM(2000, data.data(), 49), E_INVALIDARG);
    rig.emu.edit(kFull, [](GigeEmu::Camera &c) { c.scripts[0x4010].result = -7; });
    EXPECT_EQ(g.ReadEEPROM(0, buf.data(), 2000), -7) << "the failing block's result";
    // 2000 bytes need two blocks, but the first one fails and the second is never requested.
    EXPECT_EQ(rig.takeRequests(kFull).size(), 1u);
}

TEST_F(GigeStorage, DefectMap)
{
    // The copy the processing layer handed over comes first.
    const uint8_t block[3] = {1, 2, 3};
    g.PutExtraData(block, 3);
    std::vector<uint8_t> out;
    EXPECT_EQ(g.ReadDefect(out), 3u);
    EXPECT_EQ(out, std::vector<uint8_t>(block, block + 3));
    EXPECT_TRUE(rig.takeRequests(kFull).empty());
    // Takes the handed-over copy away again, so that the reads below have to go to the flash zone.
    g.PutExtraData(nullptr, 0);
    // The full camera has a defect zone in flash (zone 1).
    const struct {
        uint32_t length;
        uint32_t result;
    } cases[] = {{1024, 1024}, {3000, 3000}, {0, 0}, {0x100001, 0}};
    for (const auto &c : cases) {
        rig.emu.edit(kFull, [&](GigeEmu::Camera &cam) {
            auto &z = cam.flash[1];
            z.assign(4096, 0x33);
            wr32(z.data(), c.length);
        });
        out.clear();
        EXPECT_EQ(g.ReadDefect(out), c.result) << c.length;
        if (c.result) {
            ASSERT_EQ(out.size(), c.length);
            EXPECT_EQ(out[c.length - 1], 0x33);
        }
    }
    // The reads above did send requests; they are dropped so that the emptiness check below covers
    // the refused calls alone.
    rig.takeRequests(kFull);
    EXPECT_EQ(g.ReadCfgBlock(16, out.data()), E_NOTIMPL) << "the defect map lives in flash";
    const std::vector<uint8_t> map(16, 0x44);
    EXPECT_EQ(g.WriteDefect(16, map.data()), E_NOTIMPL);
    EXPECT_TRUE(rig.takeRequests(kFull).empty()) << "nothing reaches the camera";
}

// Without a defect-pixel flash zone the map is kept in the EEPROM from address 0, where the
// defect read finds it again.
TEST(GigeDefectWrite, CamerasWithoutAFlashZoneWriteTheEeprom)
{
    gige::GDesc noZones = ValidDesc("nozones", "GX-DEFECT-A");
    noZones.flashzones.clear();
    gige::GDesc emptyZone = ValidDesc("emptyzone", "GX-DEFECT-B");
    // Zone 1 is listed but has size 0, which must count the same as having no zone at all.
    emptyZone.flashzones = {65536, 0, 131072};
    gige::GDesc noEeprom = ValidDesc("noeeprom", "GX-DEFECT-C");
    noEeprom.flashzones.clear();
    noEeprom.eepromsize = 0;
    // The order of this list gives the emulator indices 0, 1 and 2 used below.
    GigeImplRig rig({noZones, emptyZone, noEeprom});
    ASSERT_TRUE(rig.ok);

    // A map of 1500 bytes: its total length first, then its entries.
    std::vector<uint8_t> map(1500);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = uint8_t(i * 13 + 5);
    // Overwrites the first four pattern bytes with 1500; ReadDefect takes the number of bytes to
    // fetch from there.
    wr32(map.data(), uint32_t(map.size()));
    for (const auto &[cam, id] : {std::pair{0, "~nozones"}, std::pair{1, "~emptyzone"}}) {
        SCOPED_TRACE(id);
        GImpl &g = rig.impl(id);
        ASSERT_EQ(g.OpenCam(nullptr, nullptr), S_OK);
        rig.takeRequests(cam);
        EXPECT_EQ(g.WriteDefect(uint32_t(map.size()), map.data()), int32_t(map.size()));
        const auto r = rig.takeRequests(cam);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ((std::vector<uint32_t>{r[0].code, r[0].val[0], r[0].val[1]}),
                  (std::vector<uint32_t>{0x4011, 1024, 0}));
        // The rest of the map: 1500 - 1024 = 476 bytes, placed at 1024.
        EXPECT_EQ((std::vector<uint32_t>{r[1].code, r[1].val[0], r[1].val[1]}),
                  (std::vector<uint32_t>{0x4011, 476, 1024}));
        const std::vector<uint8_t> eeprom = rig.emu.snapshot(cam).eeprom;
        EXPECT_EQ(std::vector<uint8_t>(eeprom.begin(), eeprom.begin() + 1500), map);
        EXPECT_EQ(eeprom[1500], 0xFF) << "nothing past the map";
        std::vector<uint8_t> back;
        EXPECT_EQ(g.ReadDefect(back), 1500u);
        EXPECT_EQ(back, map);
        // The EEPROM's own limits hold.
        rig.takeRequests(cam);
        // 4097 bytes do not fit the EEPROM and a null map with a length is refused, while length 0
        // succeeds as a write of nothing. None of the three may send a request.
        std::vector<uint8_t> big(4097, 0);
        EXPECT_EQ(g.WriteDefect(uint32_t(big.size()), big.data()), E_INVALIDARG);
        EXPECT_EQ(g.WriteDefect(16, nullptr), E_INVALIDARG);
        EXPECT_EQ(g.WriteDefect(0, map.data()), 0);
        EXPECT_TRUE(rig.takeRequests(cam).empty());
        g.CloseCam();
    }
    GImpl &none = rig.impl("~noeeprom");
    // With neither a defect zone nor an EEPROM there is nowhere to put the map.
    EXPECT_EQ(none.WriteDefect(uint32_t(map.size()), map.data()), E_NOTIMPL);
    EXPECT_TRUE(rig.takeRequests(2).empty());
}

TEST_F(GigeStorage, FlashOperations)
{
    std::vector<uint8_t> buf(2048, 0);
    // The top byte of a command is the zone and the low part the operation, so 1u << 24 | 4 is
    // operation 4 on zone 1. Operation 0 answers the zone's size. The last five rows break the
    // limits on length, alignment or range: address 100, for one, is not a multiple of 1024.
    const struct {
        uint32_t command, address, length;
        int32_t result;
    } cases[] = {
        {0u << 24 | 0, 0, 0, 65536},
        {2u << 24 | 0, 0, 0, 131072},
        {9u << 24 | 0, 0, 0, E_INVALIDARG},
        {3u << 24 | 0, 0, 0, E_INVALIDARG},
        {1, 0, 0, 65536},
        {2, 0, 0, 1024},
        {0x54, 0, 0, 3000},
        {0x99, 0, 0, E_INVALIDARG},
        {1u << 24 | 4, 0, 2048, E_INVALIDARG},
        {1u << 24 | 4, 100, 1024, E_INVALIDARG},
        {1u << 24 | 4, 65536, 1024, E_INVALIDARG},
        {1u << 24 | 6, 1024, 65536, E_INVALIDARG},
        {1u << 24 | 5, 0, 1000, E_INVALIDARG},
    };
    for (const auto &c : cases)
        EXPECT_EQ(g.RwcFlash(c.command, c.address, c.length, buf.data()), c.result)
            << std::hex << c.command << " " << std::dec << c.address << " " << c.length;
    EXPECT_TRUE(rig.takeRequests(kFull).empty());
    EXPECT_TRUE(rig.env.log.contains("RwcFlash: bad, zone = 9"));
    // Busy while the camera says so.
    rig.emu.edit(kFull, [](GigeEmu::Camera &c) { c.params[0x4007] = 1; });
    // Operation 3 reflects the camera's parameter 0x4007: 1 gives E_PENDING (0x8000000A), 0 gives
    // S_OK.
    EXPECT_EQ(g.RwcFlash(1u << 24 | 3, 0, 0, nullptr), int32_t(0x8000000A));
    rig.emu.edit(kFull, [](GigeEmu::Camera &c) { c.params[0x4007] = 0; });
    EXPECT_EQ(g.RwcFlash(1u << 24 | 3, 0, 0, nullptr), S_OK);
    // The raw zone 3 reads with code 4.
    rig.takeRequests(kFull);
    // The result is ignored here, as the test is about the request that goes out.
    g.RwcFlash(3u << 24 | 4, 0, 1024, buf.data());
    const auto r = rig.takeRequests(kFull);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, 4u);
}

TEST_F(GigeStorage, ReadProperties)
{
    char buf[64] = {};
    const struct {
        const char *key;
        uint32_t length;
        int32_t result;
        const char *text; // null: not compared
    } cases[] = {
        {"productiondate", 64, S_OK, "20240131"},
        {"revision", 64, 3, nullptr},
        {"hwversion", 64, S_OK, "2.0"},
        {"hwversion", 3, kMoreData, nullptr},
        {"mcuversion", 64, S_OK, "4.0"},
        {"mac", 5, kMoreData, nullptr},
        {"mac", 6, 6, nullptr},
        {"eepromsize", 4, 4, nullptr},
        {"eepromsize", 3, kMoreData, nullptr},
        {"oemid", 3, kMoreData, nullptr},
        {"unknown", 64, E_NOTIMPL, nullptr},
        {"gvspwaitpercent", 4, S_OK, nullptr},
    };
    for (const auto &c : cases) {
        // The filler shows an overrun: the byte just past the given length must still be 0x7F
        // after the call.
        std::memset(buf, 0x7F, sizeof buf);
        EXPECT_EQ(g.ReadProp(c.key, buf, c.length), c.result) << c.key << " " << c.length;
        if (c.text) {
            EXPECT_STREQ(buf, c.text) << c.key;
        }
        if (c.length < sizeof buf) {
            EXPECT_EQ(buf[c.length], 0x7F) << c.key << ": nothing past the length";
        }
    }
    // An empty MCU version is not offered.
    GigeImplRig bare({ValidDesc("nomcu")});
    ASSERT_TRUE(bare.ok);
    GImpl &n = bare.impl("~nomcu");
    const_cast<gige::GDesc *>(n.desc())->mcuver.clear();
    EXPECT_EQ(n.ReadProp("mcuversion", buf, sizeof buf), E_NOTIMPL);
    const std::string ip = g.record()->desc.ip;
    // One byte short: the length of the address without its terminator.
    EXPECT_EQ(g.ReadProp("ip", buf, uint32_t(ip.size())), kMoreData);
    EXPECT_EQ(g.ReadProp("ip", buf, uint32_t(ip.size() + 1)), S_OK);
    EXPECT_EQ(std::string(buf), ip);
    rig.emu.edit(kFull, [](GigeEmu::Camera &c) { c.texts[2] = "named"; });
    rig.takeRequests(kFull);
    std::memset(buf, 0, sizeof buf);
    EXPECT_GE(g.ReadProp("~name", buf, sizeof buf), 0);
    const auto r = rig.takeRequests(kFull);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, 'G');
    EXPECT_EQ(r[0].code, 2u);
}

TEST_F(GigeStorage, WriteProperties)
{
    // With null bytes, n itself is the number; otherwise bytes is text and n its length. So
    // {nullptr, 3000} sends 3000 and {"0", 1} sends 0, while "12x" is refused because it is not
    // wholly decimal.
    const struct {
        const char *key;
        const char *bytes;
        uint32_t n;
        int32_t result;
        uint32_t code; // 0: nothing sent
        uint32_t word = 0; // val[0] of a code-60 put
    } cases[] = {
        {"heartbeattimeout", nullptr, 3000, S_OK, 60, 3000},
        // The library's own callers hand numbers over as decimal text and its length.
        {"heartbeattimeout", "0", 1, S_OK, 60, 0},
        {"heartbeattimeout", "12x", 3, E_INVALIDARG, 0},
        {"gvcptimeout", "45", 2, S_OK, 0},
        {"gvcptimeout", nullptr, 20, S_OK, 0},
        {"vendor", "abcdefghijkl", 12, S_OK, 70},
        {"vendor", "abcdefghijklm", 13, E_INVALIDARG, 0},
        {"mac", "abcde", 5, E_INVALIDARG, 0},
        {"reloadflash", nullptr, 0, S_OK, 80},
        {"name", "cam", 0, S_OK, 2},
        {"nothing", nullptr, 0, E_NOTIMPL, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(g.WriteProp(c.key, c.bytes, c.n), c.result) << c.key;
        const auto r = rig.takeRequests(kFull);
        if (!c.code) {
            EXPECT_TRUE(r.empty()) << c.key;
            continue;
        }
        ASSERT_FALSE(r.empty()) << c.key;
        // The last request is compared, which leaves room for others sent before it.
        EXPECT_EQ(r.back().code, c.code) << c.key;
        if (c.code == 60) {
            EXPECT_EQ(r.back().val[0], c.word) << c.key << " " << (c.bytes ? c.bytes : "");
        }
        if (c.code == 70) {
            // The vendor text may have at most 12 bytes, sent four to a word: "ijkl", its last
            // four, lands in val[2].
            EXPECT_EQ(r.back().val[2], rd32(reinterpret_cast<const uint8_t *>("ijkl")));
            EXPECT_EQ(r.back().val[3], 0u) << "zero-padded";
        }
        if (c.code == 2) {
            EXPECT_EQ(rig.emu.snapshot(kFull).texts[2], "cam") << "the text's own length";
        }
    }
    // gvcptimeout sends nothing and changes the record; the table wrote 45 and then 20, so the
    // later value remains.
    EXPECT_EQ(g.record()->timeout.load(), 20) << "the record's own time-out";
    uint8_t cfg[49] = {};
    EXPECT_EQ(g.WriteProp("ip", reinterpret_cast<const char *>(cfg), 48), E_INVALIDARG);
}

}  // namespace gige_storage_test
} // namespace
} // namespace calvex::test

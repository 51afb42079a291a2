/*
 * Checks the exported C functions that work without an open camera handle: network-camera
 * identity, white-balance maths, lens names and the GenTL start. The network test runs against an
 * emulated camera, comparing what a call returns with the datagrams the emulator logged. The other
 * tests call the exports directly and look at return codes and output buffers. Both the GigE and
 * the GenTL start keep process-wide state that accepts one start, so their tests reset it first to
 * stay independent of test order.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/shutdown_hooks.h"
#include "camlib/gentl/tl_registry.h"
#include "camlib/gige/gige_interface.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/gige_emu/desc_builder.h"
#include "tests/support/gige_emu/gige_emu.h"
#include "tests/support/gige_emu/loopback_gige_net.h"
#include "tests/support/poll.h"

namespace calvex::test
{
namespace
{

// The network-identity exports over the real manager, with an emulated camera on the
// loopback fixture.
class ExportsGigeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Enabling answers 0 only on the first call, so state left by an earlier test would make
        // the test's own enable return 1.
        resetGigeInitForTests();
        gige::GDesc desc = ValidDesc("cam1");
        desc.name = "Lab cam";
        emu.addCamera(desc);
        emu.start();
        net = std::make_unique<LoopbackGigeNet>(emu.host(), emu.discoveryPort());
        net->install();
    }
    void TearDown() override
    {
        // Runs while emu and net still exist, because members are destroyed only after TearDown.
        resetGigeInitForTests();
        setGigeShutdownHook(nullptr);
    }
    // The network-configuration datagrams the emulator received for code.
    std::vector<GigeEmu::Received> netCfg(uint32_t code)
    {
        std::vector<GigeEmu::Received> out;
        for (const auto &r : emu.log())
            if (r.socket == 0 && r.type == 'P' && r.code == code)
                out.push_back(r);
        return out;
    }

    EnumTestEnv t;
    GigeEmu emu;
    std::unique_ptr<LoopbackGigeNet> net;
};

// The steps build on each other: the address write expects the original MAC, the MAC write
// replaces it, and silencing the camera and shutting down come last because later exchanges would
// fail.
TEST_F(ExportsGigeTest, EnableListsReadsAndWritesTheCamera)
{
    std::atomic<int> notified{0};
    auto cb = [](void *ctx) { static_cast<std::atomic<int> *>(ctx)->fetch_add(1); };
    ASSERT_EQ(DllGigeEnable(cb, &notified), 0);
    // Both exports share one start, so the repeat under the other name answers 1 and registers no
    // second start.
    EXPECT_EQ(Calvexcam_GigeEnable(cb, &notified), 1);
    ASSERT_TRUE(eventually([&] { return notified.load() == 1; }));
    // Writes that must succeed get a time-out no loaded machine reaches.
    const std::shared_ptr<GCam> cam = GigeFindCam("~cam1");
    ASSERT_NE(cam, nullptr);
    cam->timeout = 2000;

    t.usb.addDevice(usbDevice(1, 2, kEnumPidA));
    WexocamDeviceV2 records[128] = {};
    ASSERT_EQ(Calvexcam_EnumV2(records), 2u);
    EXPECT_STREQ(records[0].displayname, "Enum test A");
    // The public id is the descriptor's id behind a "~"; the bare "cam1" is refused in the table
    // below.
    EXPECT_STREQ(records[1].id, "~cam1");
    EXPECT_STREQ(records[1].displayname, "Lab cam");
    ASSERT_NE(records[1].model, nullptr);
    EXPECT_TRUE(records[1].model->flag & MODEL_FLAGS_GIGE);
    EXPECT_EQ(records[1].model->preview, 2u);
    char name[64] = {};
    EXPECT_EQ(Calvexcam_get_Name("~cam1", name), S_OK);
    EXPECT_STREQ(name, "Lab cam");

    uint8_t buf[64] = {};
    // Lengths must match exactly, 49 for "ip" and 6 for "mac". A successful read returns the byte
    // count rather than S_OK, and a null buffer gives E_POINTER when the other arguments are
    // valid.
    const struct {
        const char *id;
        const char *kind;
        unsigned length;
        void *out;
        HRESULT hr;
    } reads[] = {
        {nullptr, "ip", 49, buf, E_INVALIDARG}, {"", "ip", 49, buf, E_INVALIDARG},
        {"~cam1", "ip", 48, buf, E_INVALIDARG}, {"~cam1", "mac", 5, buf, E_INVALIDARG},
        {"~cam1", "other", 49, buf, E_INVALIDARG}, {"~nope", "ip", 49, buf, E_INVALIDARG},
        {"cam1", "ip", 49, buf, E_INVALIDARG}, {"~cam1", "ip", 49, nullptr, E_POINTER},
        {"~cam1", "ip", 49, buf, 49},           {"~cam1", "mac", 6, buf, 6},
    };
    for (const auto &r : reads)
        EXPECT_EQ(DllGigeReadId(r.id, r.kind, r.length, r.out), r.hr)
            << (r.id ? r.id : "null") << " " << r.kind << " " << r.length;
    // The "mac" row runs last, so it has overwritten the first six bytes of the address record
    // read just before it.
    EXPECT_EQ(0, std::memcmp(buf, ValidDesc().mac, 6));

    // Address first: the record keeps the MAC discovery reported.
    uint8_t rec[49] = {};
    rec[0] = 2;
    const uint32_t ip = 0x7F000001, addr3 = 0x7F0000FE;
    // The record takes addresses in host byte order and the datagram carries them big-endian: on a
    // little-endian host 0x7F000001 lies here as 01 00 00 7F and must leave as 7F 00 00 01.
    std::memcpy(rec + 1, &ip, 4);
    std::memcpy(rec + 33, &addr3, 4);
    EXPECT_EQ(DllGigeWriteId("~cam1", "ip", 48, rec), E_INVALIDARG);
    EXPECT_EQ(DllGigeWriteId("~cam1", "ip", 49, rec), S_OK);
    const auto ipWrites = netCfg(1);
    // Exactly one datagram also shows that the refused 48-byte write sent nothing.
    ASSERT_EQ(ipWrites.size(), 1u);
    const std::vector<uint8_t> &p = ipWrites[0].raw;
    ASSERT_GE(p.size(), 27u);
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 12, p.begin() + 16),
              (std::vector<uint8_t>{0x7F, 0, 0, 1}));
    EXPECT_EQ(0, std::memcmp(p.data() + 16, ValidDesc().mac, 6));
    // The address from record offset 33 lands at bytes 22 to 25, and record byte 0, the value 2,
    // follows at byte 26.
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 22, p.begin() + 27),
              (std::vector<uint8_t>{0x7F, 0, 0, 0xFE, 2}));

    // Seven bytes, so that the call with the wrong length still points at readable memory.
    const uint8_t mac[7] = {0x02, 9, 8, 7, 6, 5, 4};
    EXPECT_EQ(DllGigeWriteId("~cam1", "mac", 7, mac), E_INVALIDARG);
    EXPECT_EQ(DllGigeWriteId("~cam1", "mac", 6, mac), S_OK);
    const auto macWrites = netCfg(0);
    ASSERT_EQ(macWrites.size(), 1u);
    EXPECT_EQ(0, std::memcmp(macWrites[0].raw.data() + 12, mac, 6));
    EXPECT_EQ(0, std::memcmp(emu.snapshot(0).desc.mac, mac, 6));

    emu.edit(0, [](GigeEmu::Camera &c) { c.scripts[0].silent = true; });
    // Shortened only now, since this write is meant to run out of time and would otherwise wait
    // for the full 2000.
    cam->timeout = 15;
    EXPECT_EQ(DllGigeWriteId("~cam1", "mac", 6, mac), E_TIMEOUT);

    runShutdownHooks();
    EXPECT_TRUE(t.log.contains("gige_fini"));
    EXPECT_EQ(gigeManager(), nullptr);
    // The local cam pointer still keeps the record alive, yet the id no longer resolves once the
    // manager is gone.
    EXPECT_EQ(DllGigeReadId("~cam1", "mac", 6, buf), E_INVALIDARG);
}

} // namespace
} // namespace calvex::test

namespace calvex::test
{
namespace
{

TEST(ExportsUtil, WhiteBalanceConversionsCheckTheirInputs)
{
    int gain[3] = {0, 0, 0};
    int temp = 0, tint = 0;
    EXPECT_EQ(Calvexcam_Gain2TempTint(gain, &temp, &tint), E_INVALIDARG);
    const int negative[3] = {100, -1, 100};
    EXPECT_EQ(Calvexcam_Gain2TempTint(negative, &temp, &tint), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_Gain2TempTint(nullptr, &temp, &tint), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_Gain2TempTint(gain, nullptr, &tint), E_INVALIDARG);
    Calvexcam_TempTint2Gain(6503, 1000, nullptr); // must not write anywhere
    Calvexcam_TempTint2Gain(4000, 1200, gain);
    ASSERT_EQ(Calvexcam_Gain2TempTint(gain, &temp, &tint), S_OK);
    // Gains are whole numbers, so the round trip loses precision; 3960 to 4040 passes here, and
    // 1180 to 1220 for the tint.
    EXPECT_NEAR(temp, 4000, 40);
    EXPECT_NEAR(tint, 1200, 20);
}

TEST(ExportsUtil, AwbOnceTellsWhetherTheImageChanged)
{
    // One RGB24 row of four pixels (12 bytes, already a multiple of four).
    struct Case {
        const char *what;
        uint8_t rgb[3];
        // The right edge is exclusive: 0 to 4 covers all four pixels, 2 to 2 none.
        int left, right; // rectangle on the one row
        int expected;
    };
    const Case cases[] = {
        {"a tinted image is balanced", {50, 100, 200}, 0, 4, 0},
        {"a grey image is already balanced", {90, 90, 90}, 0, 4, 1},
        {"an empty rectangle has no average", {50, 100, 200}, 2, 2, 1},
        {"a rectangle outside the image has no pixels", {50, 100, 200}, 9, 12, 1},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> image;
        for (int x = 0; x < 4; ++x)
            image.insert(image.end(), c.rgb, c.rgb + 3);
        const std::vector<uint8_t> before = image;
        EXPECT_EQ(DllAwbOnce(image.data(), 4, 1, c.left, 0, c.right, 1, 8), c.expected) << c.what;
        // Ties the return value to the pixels: 0 must mean the buffer was modified in place, 1
        // that every byte is as before.
        EXPECT_EQ(image != before, c.expected == 0) << c.what;
    }
    EXPECT_EQ(DllAwbOnce(nullptr, 4, 1, 0, 0, 4, 1, 8), 1) << "no image: nothing changed";
}

TEST(ExportsUtil, LensNameComesFromTheLensTable)
{
    const char *name = DllLensName(241);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Canon EF 50mm f/1.2L USM");
    EXPECT_EQ(DllLensName(0), nullptr);
    EXPECT_EQ(DllLensName(0xFFFF), nullptr);
}

TEST(ExportsUtil, GenTlStartsOnceAndOnlyWithProducers)
{
    resetGentlInitForTests();
    const char *const none[] = {"", "ignored.cti", nullptr};
    // A call without producers returns 0 but still uses up the single start, which is why the
    // valid paths further down get 1 and no manager.
    EXPECT_EQ(DllInitGenTL(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(DllInitGenTL(none, nullptr, nullptr), 0);
    EXPECT_EQ(gentlManager(), nullptr);
    const char *const paths[] = {"/opt/a.cti", "/opt/b.cti", nullptr};
    EXPECT_EQ(DllInitGenTL(paths, nullptr, nullptr), 1);
    EXPECT_EQ(gentlManager(), nullptr) << "a later call creates nothing";

    resetGentlInitForTests();
    int calls = 0;
    auto cb = [](void *ctx) { ++*static_cast<int *>(ctx); };
    EXPECT_EQ(DllInitGenTL(paths, cb, &calls), 2);
    const std::shared_ptr<TLMngr> mngr = gentlManager();
    ASSERT_NE(mngr, nullptr);
    EXPECT_EQ(mngr->paths, (std::vector<std::string>{"/opt/a.cti", "/opt/b.cti"}));
    // Loading finishes in the background, so this polls for up to 10000 sleeps of 1 ms, at least
    // ten seconds, before giving up.
    for (int i = 0; i < 10000 && !mngr->loaded(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(mngr->loaded());
    EXPECT_EQ(TLModuleCount(*mngr), 0u) << "neither path is a producer";
    ASSERT_TRUE(mngr->callback);
    mngr->callback();
    // A count of exactly 1 shows that the context pointer arrives intact and that loading itself
    // had not fired the callback.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(DllInitGenTL(paths, cb, &calls), 1);
    EXPECT_EQ(gentlManager(), mngr);
    // The manager's callback holds the address of the local calls, so the global reference is
    // dropped before that variable goes out of scope.
    resetGentlInitForTests();
}

} // namespace
} // namespace calvex::test

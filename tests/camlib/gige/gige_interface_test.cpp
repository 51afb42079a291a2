/*
 * Tests camera lookup, adapter filtering, descriptor parsing, the session counter, queries and
 * start-up of the GigE camera interface. The registry tests fill a manager from literals, while
 * GigeManagerTest starts a real GMngr whose threads talk to GigeEmu through LoopbackGigeNet.
 * Lookups by id go through the process-wide manager, so a test publishes its manager with
 * setGigeManager() and withdraws it at the end. Because the manager threads run beside the test
 * body, the tests wait with eventually() or settle() instead of checking at once. Time comes from
 * a VirtualClock where exact limits matter, and the clock is left null where exchanges with the
 * emulator run in real time.
 */
#include "camlib/gige/gige_interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <chrono>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "camlib/core/shutdown_hooks.h"
#include "camlib/gige/gige_socket.h"
#include "camlib/gige/gige_stream.h"
#include "tests/camlib/gige/gige_test_env.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/gige_emu/gige_emu.h"
#include "tests/support/gige_emu/loopback_gige_net.h"
#include "tests/support/poll.h"
#include "tests/support/task_limit.h"
#include "tests/support/virtual_clock.h"

// Gives the tests the manager's pass counter, against which settle() measures progress, and a way
// to hand it one descriptor blob without an emulator or a running thread.
struct GMngrTestAccess {
    static uint64_t passes(const GMngr &m) { return m.passes_.load(); }
    static void newCamera(GMngr &m, GAdapter &a, const std::vector<uint8_t> &blob)
    {
        m.newCamera(a, blob.data(), blob.size(), "127.0.0.1");
    }
};

namespace calvex::test
{
namespace
{
namespace gige_interface_test
{

// Lookup tests on a manager built from literals. The fields of an entry are, in order, id, second
// id, name and address.
class GigeRegistryTest : public ::testing::Test
{
protected:
    EnumTestEnv t;
};

TEST_F(GigeRegistryTest, KeyMatchComesBeforeSecondIdInKeyOrder)
{
    // "a" carries the second id "b", which is also a key: the key wins.
    auto mngr =
        installGige({{"a", "b", "name a", ""}, {"b", "x", "name b", ""}, {"c", "x", "name c", ""}});
    // A query loses its first character, and the rest is compared with the keys before the second
    // ids. "~x" is no key, so it falls through to the second ids, where both "b" and "c" match.
    const struct {
        const char *id;
        const char *name; // null: not found
    } cases[] = {
        {"~b", "name b"}, {"?b", "name b"}, // the marker is dropped whatever it is
        {"~x", "name b"},                   // first of "b" and "c" in key order
        {"~zz", nullptr}, {"~", nullptr},   {"", nullptr},
    };
    for (const auto &c : cases) {
        const std::shared_ptr<GCam> cam = GMngrFindCam(*mngr, c.id);
        if (!c.name) {
            EXPECT_EQ(cam, nullptr) << c.id;
            continue;
        }
        ASSERT_NE(cam, nullptr) << c.id;
        EXPECT_EQ(cam->desc.name, c.name) << c.id;
    }
}

TEST_F(GigeRegistryTest, FoundCameraOutlivesItsRemovalFromTheManager)
{
    auto mngr = installGige({{"a", "", "name a", ""}});
    const std::shared_ptr<GCam> cam = GMngrFindCam(*mngr, "~a");
    // Drops the manager's own reference. The shared_ptr returned by the lookup must keep the
    // camera alive, so that a caller can go on using one the manager has just removed.
    mngr->cams.clear();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->desc.name, "name a");
}

TEST_F(GigeRegistryTest, LookupsWithoutAManagerFindNothing)
{
    // Filled beforehand to show that a failed lookup leaves the caller's string alone. A missing
    // manager gives E_UNEXPECTED, whereas an unknown id with a manager in place gives
    // E_INVALIDARG.
    std::string text = "unchanged";
    EXPECT_EQ(GigeGetCamIp("~a", &text), E_UNEXPECTED);
    EXPECT_EQ(GigeGetCamName("~a", &text), E_UNEXPECTED);
    EXPECT_EQ(GigeFindCam("~a"), nullptr);
    std::vector<WexocamDeviceV2> list;
    GigeEnumCams(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(text, "unchanged");
}

TEST_F(GigeRegistryTest, AddressAndNameByIdOrSecondId)
{
    // The returned pointer is dropped here, so the lookups below depend on the manager staying
    // installed for the whole process.
    installGige({{"a", "sa", "name a", "10.1.1.1"}});
    std::string text;
    EXPECT_EQ(GigeGetCamIp("~sa", &text), S_OK);
    EXPECT_EQ(text, "10.1.1.1");
    EXPECT_EQ(GigeGetCamName("~a", &text), S_OK);
    EXPECT_EQ(text, "name a");
    EXPECT_EQ(GigeGetCamIp("~b", &text), E_INVALIDARG);
}

using namespace calvex::gige;

TEST(GigeAdapters, FilterAndSpeed)
{
    // A set of facts that passes every rule. A case copies it and changes at most one field, so a
    // failure points at a single rule.
    GigeIfFacts good;
    good.name = "eth0";
    good.hasAddress = true;
    good.up = true;
    good.family = AF_INET;
    good.address = 0x0A000001;
    good.mtu = 1500;
    good.arpType = 1;
    const struct {
        const char *what;
        std::function<void(GigeIfFacts &)> mutate;
        bool usable;
    } cases[] = {
        {"ethernet", [](GigeIfFacts &) {}, true},
        {"loopback", [](GigeIfFacts &f) { f.loopback = true; }, false},
        {"down", [](GigeIfFacts &f) { f.up = false; }, false},
        {"ipv6", [](GigeIfFacts &f) { f.family = AF_INET6; }, false},
        {"0.0.0.0", [](GigeIfFacts &f) { f.address = 0; }, false},
        {"wireless", [](GigeIfFacts &f) { f.wireless = true; }, false},
        {"mtu 1459", [](GigeIfFacts &f) { f.mtu = 1459; }, false},
        {"mtu 1460", [](GigeIfFacts &f) { f.mtu = 1460; }, true},
        {"arp 772", [](GigeIfFacts &f) { f.arpType = 772; }, false},
        {"no address", [](GigeIfFacts &f) { f.hasAddress = false; }, false},
        {"no name", [](GigeIfFacts &f) { f.name.clear(); }, false},
    };
    // The MTU limit is inclusive: 1459 is refused and 1460 accepted. The address family, ARP type
    // and flags are each enough to refuse an adapter whose other facts are good.
    for (const auto &c : cases) {
        GigeIfFacts f = good;
        c.mutate(f);
        EXPECT_EQ(AdapterUsable(f), c.usable) << c.what;
    }
    // Empty text gives 0 while "-1" comes through as -1, so the two stay distinguishable. The
    // trailing newline is tolerated.
    EXPECT_EQ(ParseLinkSpeed(""), 0);
    EXPECT_EQ(ParseLinkSpeed("1000\n"), 1000);
    EXPECT_EQ(ParseLinkSpeed("-1\n"), -1);
}

// Reads the real system's facts only; starts nothing and sends nothing.
TEST(GigeAdapters, RealEnvironmentInThePrivateNamespaceOffersNoAdapter)
{
    // The result depends on where the test runs, so it is skipped as soon as an interface other
    // than "lo" shows up. With "lo" alone, the loopback flag must be enough to leave no usable
    // adapter.
    const std::vector<GigeIfFacts> facts = realGigeNetEnv().interfaces();
    for (const GigeIfFacts &f : facts) {
        if (f.name != "lo")
            GTEST_SKIP() << "interface " << f.name << " present: run inside unshare -n";
    }
    for (const GigeIfFacts &f : facts) {
        EXPECT_TRUE(f.loopback) << f.name;
        EXPECT_FALSE(AdapterUsable(f)) << f.name;
    }
}

// Per-transmission time-out of exchanges with the emulator that must succeed.
constexpr uint16_t kPatientMs = 2000;

// The emulator, the loopback network of its address and a manager on it.
class GigeManagerTest : public ::testing::Test
{
protected:
    // Brings up emulator, network and manager in that order, since the network is built from the
    // emulator's host and port. With a null clk the manager's time moves on by itself. A failed
    // ASSERT in here leaves this helper but not the calling test.
    void startManager(int adapters, Clock *clk, std::initializer_list<std::string> ids = {"cam1"})
    {
        for (const std::string &id : ids)
            emu.addCamera(ValidDesc(id));
        emu.start();
        net = std::make_unique<LoopbackGigeNet>(emu.host(), emu.discoveryPort(), adapters);
        mngr = std::make_shared<GMngr>([this] { calls.fetch_add(1); }, *net, clk);
        setGigeManager(mngr);
        ASSERT_EQ(mngr->Start(), S_OK);
        // Start() returning S_OK does not mean the adapters are open yet. The wait ends when all
        // of them are listed and at least one pass has been counted, with the list read under the
        // lock because the manager's threads change it.
        ASSERT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> lock(mngr->lock);
            return int(mngr->adapters.size()) == adapters && GMngrTestAccess::passes(*mngr) > 0;
        }));
    }
    void TearDown() override
    {
        // Withdraws the manager before stopping it, so lookups no longer reach one that is
        // shutting down. The stop must happen here and not be left to the destructors: the
        // callback increments calls, a member destroyed before mngr.
        setGigeManager(nullptr);
        if (mngr)
            mngr->Stop();
    }
    // Two whole manager passes after this call.
    void settle()
    {
        // With a count of 7 the wait ends at 9. One step would not be enough, because a pass
        // already under way at the call may have read the clock or the settings before the test
        // changed them.
        const uint64_t p = GMngrTestAccess::passes(*mngr);
        ASSERT_TRUE(eventually([&] { return GMngrTestAccess::passes(*mngr) >= p + 2; }));
    }
    size_t camCount()
    {
        std::lock_guard<std::mutex> lock(mngr->lock);
        return mngr->cams.size();
    }
    size_t discoveries()
    {
        // Counts the type 'B' packets that reached the emulator's socket 0, summed over all
        // adapters. sentCounts() instead reads the manager's own counter for each adapter.
        size_t n = 0;
        for (const auto &r : emu.log())
            n += r.socket == 0 && r.type == 'B';
        return n;
    }
    std::vector<int> sentCounts()
    {
        std::lock_guard<std::mutex> lock(mngr->lock);
        std::vector<int> out;
        for (auto &a : mngr->adapters)
            out.push_back(a->sent.load());
        return out;
    }

    GigeLogEnv env;
    // Outlives the manager, which reads it until TearDown stops its threads.
    VirtualClock clock{5000};
    GigeEmu emu;
    // Passed to GMngr by reference, so it must outlive the manager. Members are destroyed in
    // reverse order, hence its place before mngr.
    std::unique_ptr<LoopbackGigeNet> net;
    std::shared_ptr<GMngr> mngr;
    // Raised by the manager's change callback, which may run on another thread, hence atomic. In
    // the discovery test it goes to 2 for two new cameras, 3 for a rename and 4 for a removal.
    std::atomic<int> calls{0};
};

// A start that gets neither thread, or the notify thread but not the manager thread, answers
// E_OUTOFMEMORY and leaves no thread: none holds the manager any more, so it goes with its
// sockets. A manager started afterwards on the same network finds the camera.
TEST_F(GigeManagerTest, RefusedThreadLeavesNothingRunning)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    emu.addCamera(ValidDesc("cam1"));
    emu.start();
    net = std::make_unique<LoopbackGigeNet>(emu.host(), emu.discoveryPort(), 1);
    // Hides the fixture's member of the same name, so the messages checked below are read from
    // this one.
    GigeLogEnv env;
    const struct {
        unsigned allowed;
        const char *refused;
    } cases[] = {{0, "GMngr: notify thread"}, {1, "GMngr: manager thread"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refused);
        auto refused = std::make_shared<GMngr>([] {}, *net);
        // A weak pointer is no owner, so after the reset below it expires only if Start() left no
        // other shared_ptr to the manager behind.
        const std::weak_ptr<GMngr> held = refused;
        {
            // The limits are confined to this block around Start(), since the next round and the
            // final manager need to create threads again.
            CALVEX_NO_NEW_TASKS(none);
            CALVEX_FEW_NEW_TASKS(few, c.allowed);
            EXPECT_EQ(refused->Start(), E_OUTOFMEMORY);
        }
        EXPECT_FALSE(env.log.textsStartingWith(c.refused).empty());
        refused.reset();
        EXPECT_TRUE(held.expired()) << "a thread still holds the manager";
    }
    mngr = std::make_shared<GMngr>([this] { calls.fetch_add(1); }, *net);
    setGigeManager(mngr);
    ASSERT_EQ(mngr->Start(), S_OK);
    EXPECT_TRUE(eventually([&] { return camCount() == 1; }));
}

TEST_F(GigeManagerTest, DiscoveryConflictRenameAndSilence)
{
    startManager(2, &clock, {"cam1", "cam2"});
    // The first discovery is due 1000 ms after the start. The clock began at 5000, so nothing may
    // be sent at 5999, and one packet per adapter goes out at 6000.
    clock.Advance(999);
    settle();
    EXPECT_EQ(discoveries(), 0u);
    clock.Advance(1);
    // Two callbacks for two cameras, although both adapters hear both: the conflicting second
    // answer must not count as another change.
    ASSERT_TRUE(eventually([&] { return camCount() == 2 && calls.load() == 2; }));
    EXPECT_EQ(sentCounts(), (std::vector<int>{1, 1}));
    EXPECT_TRUE(env.log.contains("discovery: ok, sid = cam1"));
    // Both adapters hear both cameras: the second answer of each is a conflict.
    ASSERT_TRUE(eventually([&] {
        return env.log.textsStartingWith("discovery: conflict, sid = cam1").size() == 1;
    }));
    const std::shared_ptr<GCam> cam1 = GigeFindCam("~cam1");
    ASSERT_NE(cam1, nullptr);
    // Remembered to check that the later answers, which again arrive through both adapters, do not
    // move the camera to the other one.
    GAdapter *first = cam1->adapter;
    EXPECT_EQ(cam1->desc.ip, emu.host());
    EXPECT_STREQ(cam1->device.id, "~cam1");
    EXPECT_EQ(cam1->payload, 1408);

    // The new name reaches the manager with the next discovery answer, 1000 ms later. The camera
    // is updated in place, so the pointer obtained earlier shows the new name, and hearing it
    // through two adapters still makes one callback.
    emu.edit(0, [](GigeEmu::Camera &c) { c.desc.name = "bench left"; });
    clock.Advance(1000);
    ASSERT_TRUE(eventually([&] { return calls.load() == 3; }));
    EXPECT_TRUE(env.log.contains("discovery: update name"));
    EXPECT_STREQ(cam1->device.displayname, "bench left");
    EXPECT_EQ(cam1->adapter, first);
    EXPECT_EQ(sentCounts(), (std::vector<int>{2, 2}));

    // Both fall silent; the one with a session stays, the other goes just after 3000 ms.
    const std::shared_ptr<GCam> cam2 = GigeFindCam("~cam2");
    ASSERT_NE(cam2, nullptr);
    cam2->BeginSession(mngr->NextSessionByte());
    settle();
    for (int i : {0, 1})
        emu.edit(i, [](GigeEmu::Camera &c) { c.discoverySilent = true; });
    // Lets answers sent before the silence be taken in, so that the lastRecv read next no longer
    // moves.
    settle();
    const uint32_t heardAt = cam1->lastRecv;
    // Brings the silence to exactly 3000 ms. If cam1 was last heard at 7000 and the clock shows
    // 7000, it advances by 3000 to 10000. Both cameras must still be there, and the single
    // millisecond added afterwards removes cam1.
    clock.Advance(heardAt + 3000 - uint32_t(clock.monotonicMs()));
    settle();
    EXPECT_EQ(camCount(), 2u);
    clock.Advance(1);
    ASSERT_TRUE(eventually([&] { return camCount() == 1 && calls.load() == 4; }));
    EXPECT_EQ(GigeFindCam("~cam1"), nullptr);
    EXPECT_NE(GigeFindCam("~cam2"), nullptr);
    EXPECT_TRUE(env.log.contains("timeout: disconnect, sid = cam1"));
    EXPECT_TRUE(eventually(
        [&] { return !env.log.textsStartingWith("cleanadapter: retry = 1").empty(); }));
    cam2->EndSession();
}

TEST_F(GigeManagerTest, StalledStreamIsReportedOnce)
{
    startManager(1, &clock);
    clock.Advance(1000);
    ASSERT_TRUE(eventually([&] { return camCount() == 1; }));
    const std::shared_ptr<GCam> cam = GigeFindCam("~cam1");
    std::atomic<int> stalls{0};
    // Counts code 0x81 alone, so other events passing through the hook do not disturb the result.
    cam->eventHook = [&](uint32_t code, uint32_t, const uint8_t *) { stalls += code == 0x81; };
    cam->BeginSession(mngr->NextSessionByte());
    // Builds a stalled stream by hand. The engine's ack equals the camera's lastAck and ackTick is
    // the present time, so the manager sees no progress from this moment on.
    auto eng = std::make_shared<GEng>();
    eng->ack = 3;
    cam->lastAck = 3;
    cam->ackTick = uint32_t(clock.monotonicMs());
    {
        // The manager thread looks at the engine during its passes, so it is attached, and later
        // detached, under the camera's mutex.
        std::lock_guard<std::mutex> lock(cam->mutex);
        cam->engine = eng;
    }
    // The limit is exclusive: 1500 ms without progress reports nothing, 1501 ms raises the event
    // and turns countLoss on. Another 2000 ms must not raise it again while ack stands still.
    clock.Advance(1500);
    settle();
    EXPECT_EQ(stalls.load(), 0);
    EXPECT_FALSE(eng->countLoss.load());
    clock.Advance(1);
    ASSERT_TRUE(eventually([&] { return stalls.load() == 1; }));
    EXPECT_TRUE(eng->countLoss.load());
    clock.Advance(2000);
    settle();
    EXPECT_EQ(stalls.load(), 1);
    EXPECT_EQ(camCount(), 1u);
    {
        std::lock_guard<std::mutex> lock(cam->mutex);
        cam->engine.reset();
    }
    cam->EndSession();
}

TEST_F(GigeManagerTest, AdaptersVanishAndAppear)
{
    startManager(2, &clock);
    // Changes only what the network will report. Raising notifyCount and waking the manager stands
    // for the system's notice that interfaces have changed, which makes it read the list again.
    net->setAdapters({LoopbackGigeNet::makeAdapter(0)});
    mngr->notifyCount.fetch_add(1);
    mngr->ctx->wake();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mngr->lock);
        return mngr->adapters.size() == 1;
    }));
    EXPECT_EQ(env.log.textsStartingWith("notifyproc: del, 127.0.0.3").size(), 1u);
    net->setAdapters({LoopbackGigeNet::makeAdapter(0), LoopbackGigeNet::makeAdapter(1)});
    mngr->notifyCount.fetch_add(1);
    mngr->ctx->wake();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mngr->lock);
        return mngr->adapters.size() == 2;
    }));
    EXPECT_EQ(env.log.textsStartingWith("notifyproc: 127.0.0.3, mtu = 1500, mbps = 1000").size(),
              1u);
}

// A camera holds a plain pointer to its adapter. When the interface goes, the adapter is therefore
// closed but stays in the list until the last camera naming it has been dropped, otherwise that
// pointer would dangle.
TEST_F(GigeManagerTest, ClosedAdapterStaysWhileACameraRefersToIt)
{
    startManager(1, &clock);
    clock.Advance(1000);
    ASSERT_TRUE(eventually([&] { return camCount() == 1; }));
    auto adapterCount = [&] {
        std::lock_guard<std::mutex> lock(mngr->lock);
        return mngr->adapters.size();
    };
    net->setAdapters({});
    mngr->notifyCount.fetch_add(1);
    mngr->ctx->wake();
    ASSERT_TRUE(eventually([&] { return !env.log.textsStartingWith("notifyproc: del").empty(); }));
    settle();
    EXPECT_EQ(adapterCount(), 1u); // closed, still referred to
    // The closed adapter brings no more answers, so the camera passes the 3000 ms limit of
    // silence. Its removal then frees the adapter to leave as well.
    clock.Advance(3001);
    ASSERT_TRUE(eventually([&] { return camCount() == 0 && adapterCount() == 0; }));
    EXPECT_EQ(env.log.textsStartingWith("cleanadapter: 127.0.0.1").size(), 1u);
    // The same address returns. It must be opened as a new adapter, and the camera is found again
    // with the discovery due 1000 ms later.
    net->setAdapters({LoopbackGigeNet::makeAdapter(0)});
    mngr->notifyCount.fetch_add(1);
    mngr->ctx->wake();
    ASSERT_TRUE(eventually([&] { return adapterCount() == 1; }));
    clock.Advance(1000);
    ASSERT_TRUE(eventually([&] { return camCount() == 1; }));
}

TEST_F(GigeManagerTest, CommandChannelAgainstTheEmulator)
{
    startManager(1, nullptr);
    ASSERT_TRUE(eventually([&] { return camCount() == 1; }));
    const std::shared_ptr<GCam> cam = GigeFindCam("~cam1");
    ASSERT_NE(cam, nullptr);
    // Exchanges that must succeed get time-outs no loaded machine reaches.
    cam->timeout = kPatientMs;
    ASSERT_GE(cam->sockA, 0);
    ASSERT_GE(cam->sockB, 0);
    // Filled by the hook on the manager thread and read by the test thread, hence the mutex.
    std::vector<uint32_t> events;
    std::mutex eventsMutex;
    cam->eventHook = [&](uint32_t code, uint32_t, const uint8_t *) {
        std::lock_guard<std::mutex> lock(eventsMutex);
        events.push_back(code);
        // A waited put from the manager thread is refused at once; a plain one is not.
        EXPECT_EQ(PutRequest(*cam, NewCmd(20), true, 0), E_WRONG_THREAD);
        EXPECT_EQ(PutRequest(*cam, NewCmd(20), false, 0), S_OK);
    };
    // Open a session by hand: counter byte, open request, heartbeat stamp.
    const uint8_t sid = mngr->NextSessionByte();
    cam->BeginSession(sid);
    auto open = NewCmd(kCodeOpen);
    ASSERT_EQ(PutRequest(*cam, open, true, 0), S_OK);
    // An accepted open carries no answer bytes. The busy case near the end of this test differs in
    // exactly this.
    EXPECT_TRUE(open->data.empty());

    // Answers: 'R', 'r' with a negative and a positive result.
    EXPECT_EQ(PutRequest(*cam, NewCmd(20), true, 0), S_OK);
    emu.edit(0, [](GigeEmu::Camera &c) {
        c.scripts[21].result = -5;
        c.scripts[22].result = 3;
    });
    // A negative result is returned as it stands, while the positive 3 becomes S_OK, so a caller
    // cannot learn a positive value from the return code.
    EXPECT_EQ(PutRequest(*cam, NewCmd(21), true, 0), -5);
    EXPECT_EQ(PutRequest(*cam, NewCmd(22), true, 0), S_OK);
    // A get, through the network-record query.
    auto set = NewCmd(23);
    set->val[0] = 0x01020304;
    ASSERT_EQ(PutRequest(*cam, set, true, 0), S_OK);
    uint8_t two[2] = {};
    // Returns 4, the full length of the value, although the buffer takes 2 bytes. Those are the
    // low ones, 0x04 and 0x03, as the value is stored least significant byte first.
    EXPECT_EQ(GigeQueryInfo(cam, 23, two, 2, 0), 4);
    EXPECT_EQ(two[0], 0x04);
    EXPECT_EQ(two[1], 0x03);

    // Events: delivered once, acknowledged twice.
    emu.sendEvent(0, 1, 0x99, {});
    // Repeats number 1, as a camera would if the acknowledgement had been lost. It has to be
    // acknowledged again but must not reach the hook a second time.
    emu.sendEvent(0, 1, 0x99, {});
    // Waits for the second acknowledgement before looking at the events. Checking sooner could
    // pass merely because the duplicate had not arrived yet.
    ASSERT_TRUE(emu.waitFor([](const std::vector<GigeEmu::Received> &log) {
        size_t acks = 0;
        for (const auto &r : log)
            acks += r.type == 'A' && r.code == 0x99;
        return acks == 2;
    }));
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        EXPECT_EQ(events, std::vector<uint32_t>{0x99});
    }
    emu.sendNotify(0, 2, 0x1023, -45);
    int32_t v = 0;
    ASSERT_TRUE(eventually([&] { return cam->CachedValue(0x1023, &v); }));
    EXPECT_EQ(v, -45);

    // Heartbeats on both sockets, with the session byte, every 500 ms.
    ASSERT_TRUE(emu.waitFor(
        [sid](const std::vector<GigeEmu::Received> &log) {
            // Two different source ports in the log show that both of the camera's sockets send
            // heartbeats. The session byte is checked on each one seen.
            std::set<uint16_t> ports;
            for (const auto &r : log) {
                if (r.code == kCodeHeartbeat && r.type == 'P') {
                    EXPECT_EQ(r.session, sid);
                    ports.insert(r.fromPort);
                }
            }
            return ports.size() == 2;
        },
        3000));

    // Software trigger with the command-sequence flag: five copies of one sequence number.
    cam->cmdSeq = true;
    PutRequest(*cam, NewCmd(kCodeSoftTrigger), false, 0);
    ASSERT_TRUE(emu.waitFor([](const std::vector<GigeEmu::Received> &log) {
        size_t n = 0;
        for (const auto &r : log)
            n += r.code == kCodeSoftTrigger;
        return n == 5;
    }));
    // The copies have to share one number to count as repeats of a single trigger, so the set must
    // end up with one element.
    std::set<uint32_t> seqs;
    for (const auto &r : emu.log())
        if (r.code == kCodeSoftTrigger)
            seqs.insert(r.seq);
    EXPECT_EQ(seqs.size(), 1u);

    // A busy camera answers the open with 'B'.
    emu.edit(0, [](GigeEmu::Camera &c) { c.busy = true; });
    auto again = NewCmd(kCodeOpen);
    // PutRequest() answers S_OK even though the camera refuses, because the exchange itself
    // worked. The refusal shows only in the data, so a caller that tests the return code alone
    // would take the session as open.
    ASSERT_EQ(PutRequest(*cam, again, true, 0), S_OK);
    EXPECT_EQ(again->data, std::vector<uint8_t>{'B'});
    // A close reaches the camera; heartbeats stop with the session.
    cam->EndSession();
    PutRequest(*cam, NewCmd(kCodeClose), true, 0);
    EXPECT_TRUE(emu.waitFor([](const std::vector<GigeEmu::Received> &log) {
        for (const auto &r : log)
            if (r.type == 'C')
                return true;
        return false;
    }));
}

TEST_F(GigeManagerTest, NetworkConfigurationGoesThroughTheManager)
{
    startManager(1, nullptr);
    ASSERT_TRUE(eventually([&] { return camCount() == 1; }));
    const std::shared_ptr<GCam> cam = GigeFindCam("~cam1");
    ASSERT_NE(cam, nullptr);
    cam->timeout = kPatientMs;
    const uint8_t mac[6] = {0x02, 1, 2, 3, 4, 5};
    EXPECT_EQ(PutBytes(*cam, kCodeWriteMac, mac, 6, 0, true), S_OK);
    EXPECT_EQ(0, std::memcmp(emu.snapshot(0).desc.mac, mac, 6));
    bool sawMac = false;
    for (const auto &r : emu.log()) {
        // Socket 0 is where discovery arrives, so the address change travels that way and not over
        // the camera's command sockets.
        if (r.socket == 0 && r.type == 'P' && r.code == 0) {
            sawMac = true;
            EXPECT_EQ(r.raw.size(), 30u); // 12 + 12 bytes, padded
            EXPECT_EQ(0, std::memcmp(r.raw.data() + 12, mac, 6));
            // After the 12 header bytes come the new address at offset 12 and the camera's present
            // one at offset 18. That makes 24 bytes, filled up to 30.
            EXPECT_EQ(0, std::memcmp(r.raw.data() + 18, ValidDesc().mac, 6));
        }
    }
    EXPECT_TRUE(sawMac);
    // The emulator now ignores code 1. The time-out is cut to 15 ms because this exchange is meant
    // to fail, and the patient value would only slow the test down.
    emu.edit(0, [](GigeEmu::Camera &c) { c.scripts[1].silent = true; });
    cam->timeout = 15;
    uint8_t rec[49] = {};
    EXPECT_EQ(PutBytes(*cam, kCodeWriteIp, rec, 49, 0, true), E_TIMEOUT);
}

TEST(GigeUnpack, BadDescriptorsMakeNoCamera)
{
    LoopbackGigeNet net("127.0.0.1", 1);
    // Never started: newCamera() is called directly on the test's own thread.
    auto m = std::make_shared<GMngr>(std::function<void()>(), net);
    GAdapter adapter;
    adapter.mtu = 1500;
    // The log message and the creation of a camera are separate outcomes. An empty model logs the
    // same failure with and without the flag, yet with it the camera is still made, while a
    // missing para prevents it even then.
    const struct {
        const char *what;
        std::function<void(GDesc &, BlobOptions &)> mutate;
        bool slowLink;
        const char *message;
        bool made;
    } cases[] = {
        {"version 4", [](GDesc &d, BlobOptions &) { d.version = 4; }, true,
         "gige_unpack: failed, ip = 127.0.0.1", false},
        {"magic X,V", [](GDesc &, BlobOptions &o) { o.magic[1] = 'V'; }, true,
         "gige_unpack: bad magic", false},
        {"empty model", [](GDesc &d, BlobOptions &) { d.model = ""; }, false,
         "gige_unpack: failed, ip = 127.0.0.1", false},
        {"empty model, slow link", [](GDesc &d, BlobOptions &) { d.model = ""; }, true,
         "gige_unpack: failed, ip = 127.0.0.1", true},
        {"no para, slow link", [](GDesc &d, BlobOptions &) { d.para.clear(); }, true,
         "gige_unpack: failed, ip = 127.0.0.1", false},
        {"valid", [](GDesc &, BlobOptions &) {}, false, "discovery: ok, sid = ", true},
    };
    int n = 0;
    for (const auto &c : cases) {
        // A fresh log for each case, so a message left by an earlier one cannot satisfy the check.
        // slowLink is passed on as PRIVFLAG_BYPASS.
        GigeLogEnv env(c.slowLink ? PRIVFLAG_BYPASS : 0);
        // All cases share one manager, so each takes its own id, "u0", "u1" and so on. Otherwise a
        // camera made earlier could be counted for a later case.
        GDesc d = ValidDesc("u" + std::to_string(n++), "GX-UNPACK");
        BlobOptions opt;
        c.mutate(d, opt);
        GMngrTestAccess::newCamera(*m, adapter, BuildDescriptorBlob(d, opt));
        // Some expected messages are only the beginning of the logged text, such as "discovery:
        // ok, sid = ", which the id follows.
        EXPECT_TRUE(env.log.contains(c.message) ||
                    !env.log.textsStartingWith(c.message).empty())
            << c.what;
        std::lock_guard<std::mutex> lock(m->lock);
        EXPECT_EQ(m->cams.count(d.id), c.made ? 1u : 0u) << c.what;
    }
}

TEST(GigeSessionCounter, SharedBetweenManagersAndProcesses)
{
    GigeLogEnv env;
    LoopbackGigeNet net("127.0.0.1", 1);
    // Both managers take the name of the shared memory from the same network object, so they draw
    // from one counter and get 1 and 2.
    GMngr a({}, net), b({}, net);
    EXPECT_EQ(a.NextSessionByte(), 1);
    EXPECT_EQ(b.NextSessionByte(), 2);
    struct stat st{};
    // Opens the managers' object without O_CREAT, so this succeeds only if they have created it.
    // It holds a single 32-bit word.
    const int fd = ::shm_open(net.shmName().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 4);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    auto *word = static_cast<uint32_t *>(::mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(word, MAP_FAILED);
    *word = 254;
    // The session byte is the low byte of the raised word, so 254 leads to 255.
    EXPECT_EQ(a.NextSessionByte(), 255);
    EXPECT_EQ(a.NextSessionByte(), 1); // 256 has low byte 0: 257
    EXPECT_EQ(*word, 257u);
    // A second process shares the counter.
    const pid_t child = ::fork();
    if (child == 0) {
        GMngr c({}, net);
        // The word goes from 257 to 258, whose low byte is 2. _exit() ends the child without
        // running the exit handlers and destructors inherited from the test process.
        _exit(c.NextSessionByte() == 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(*word, 258u);
    ::munmap(word, 4);
    ::close(fd);
    // The default name of the real environment.
    EXPECT_EQ(realGigeNetEnv().shmName(), "/{7c494dbc-b9b8-4e42-89ed-157256c67516}");

    // A name with further slashes makes the shared memory fail. The manager logs this and counts
    // on its own from 1, so sessions still get a byte but it is no longer shared.
    struct BadName : GigeNetEnv {
        std::string shmName() const override { return "/no/such/dir"; }
    } bad;
    GMngr local({}, bad);
    EXPECT_FALSE(env.log.textsStartingWith("GMngr: shm exception, ").empty());
    EXPECT_EQ(local.NextSessionByte(), 1);
}

TEST(GigeQueries, QueryInfoNamedValuesAndStopStream)
{
    VirtualClock clock;
    gige::GDesc d = ValidDesc();
    d.ip = "127.0.0.1";
    // This camera has no sockets, so the queries below have to be answered from the descriptor,
    // the adapter and the engine.
    SocketlessCam s(clock, d);
    GAdapter adapter;
    adapter.iptext = "127.0.0.1";
    adapter.ifname = "emu0";
    adapter.mbps = -1;
    s.cam->adapter = &adapter;
    const std::shared_ptr<GCam> none;
    uint8_t buf[64] = {};
    EXPECT_EQ(GigeQueryInfo(s.cam, 0, nullptr, 6, 0), E_INVALIDARG);
    EXPECT_EQ(GigeQueryInfo(s.cam, 0, buf, 0, 0), E_INVALIDARG);
    EXPECT_EQ(GigeQueryInfo(none, 0, buf, 6, 0), E_UNEXPECTED);
    EXPECT_EQ(GigeQueryInfo(s.cam, 0, buf, 6, 0), 6);
    EXPECT_EQ(0, std::memcmp(buf, d.mac, 6));
    // The record is returned whole or not at all: 48 bytes are refused. It is one mode byte and
    // three 16-byte fields at offsets 1, 17 and 33, which makes 49.
    EXPECT_EQ(GigeQueryInfo(s.cam, 1, buf, 48, 0), E_INVALIDARG);
    EXPECT_EQ(GigeQueryInfo(s.cam, 1, buf, 49, 0), 49);
    EXPECT_EQ(buf[0], d.ipmode);
    EXPECT_EQ(std::vector<uint8_t>(buf + 1, buf + 5), (std::vector<uint8_t>{1, 0, 0, 0x7F}));
    EXPECT_EQ(std::vector<uint8_t>(buf + 17, buf + 21), (std::vector<uint8_t>{0, 0, 0, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(buf + 33, buf + 37), (std::vector<uint8_t>{0xFE, 0, 0, 0x7F}));

    char text[64] = {};
    const struct {
        const char *key;
        uint32_t size;
        HRESULT hr;
    } cases[] = {
        {"stat", 40, 40},         {"stat", 39, E_MORE_DATA},  {"gigepapi", 4, E_UNEXPECTED},
        {"gigepdrv", 4, E_UNEXPECTED}, {"gvsplost", 4, E_UNEXPECTED}, {"packetsize", 4, S_OK},
        {"packetsize", 3, E_MORE_DATA},
        {"hostip", 10, 10},       {"hostip", 9, E_MORE_DATA}, {"nic", 5, S_OK},
        {"nic", 4, E_MORE_DATA},  {"mbps", 4, E_NOTIMPL},     {"other", 4, E_INVALIDARG},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReadNamedValue(*s.cam, c.key, c.size, text), c.hr) << c.key << "/" << c.size;
    uint32_t payload = 0;
    ReadNamedValue(*s.cam, "packetsize", 4, &payload);
    EXPECT_EQ(payload, 1408u);
    ReadNamedValue(*s.cam, "hostip", 64, text);
    EXPECT_STREQ(text, "127.0.0.1");
    GStat stat;
    // Set to a non-zero value first, so reading 0 proves that the call wrote the structure even
    // without an engine.
    stat.recv = 0xAAAA;
    ASSERT_EQ(ReadNamedValue(*s.cam, "stat", 40, &stat), 40);
    EXPECT_EQ(stat.recv, 0u);

    EXPECT_EQ(StopStream(*s.cam), S_FALSE);
    auto eng = std::make_shared<GEng>();
    eng->stat.recv = 77;
    // No manager is started in this test, so the engine is attached without taking the camera's
    // mutex.
    s.cam->engine = eng;
    eng->gvspLost = 250;
    EXPECT_EQ(ReadNamedValue(*s.cam, "gigepapi", 4, text), S_OK);
    EXPECT_EQ(ReadNamedValue(*s.cam, "gigepapi", 3, text), E_MORE_DATA);
    EXPECT_EQ(ReadNamedValue(*s.cam, "gigepdrv", 4, text), E_NOTIMPL);
    uint32_t lost = 0;
    EXPECT_EQ(ReadNamedValue(*s.cam, "gvsplost", 4, &lost), S_OK);
    EXPECT_EQ(lost, 250u);
    EXPECT_EQ(StopStream(*s.cam), S_OK);
    // The counters must remain readable after the stream has been stopped.
    ASSERT_EQ(ReadNamedValue(*s.cam, "stat", 40, &stat), 40);
    EXPECT_EQ(stat.recv, 77u);
}

TEST(GigeInit, OnceWithALateCallbackAndOneManagerForConcurrentCalls)
{
    GigeLogEnv env;
    GigeEmu emu;
    emu.start();
    LoopbackGigeNet net(emu.host(), emu.discoveryPort());
    // gige_init() takes no network, so the loopback one has to be installed before the first call.
    net.install();
    resetGigeInitForTests();
    EXPECT_EQ(gige_init({}), 0);
    const std::shared_ptr<GMngr> first = gigeManager();
    ASSERT_NE(first, nullptr);
    // The first call had no callback, so this one still supplies it and gets 0. The next finds
    // both manager and callback in place and gets 1. None of them may replace the manager.
    EXPECT_EQ(gige_init([] {}), 0);
    EXPECT_EQ(gige_init([] {}), 1);
    EXPECT_EQ(gigeManager(), first);
    // The hook drops the process-wide pointer. The object itself lives on here, since first still
    // owns a reference.
    runShutdownHooks();
    EXPECT_TRUE(env.log.contains("gige_fini"));
    EXPECT_EQ(gigeManager(), nullptr);

    resetGigeInitForTests();
    std::atomic<int> zeros{0};
    std::vector<std::thread> threads;
    // Eight calls race without a callback. Exactly one may create the manager and get 0. The log
    // then holds two start messages, one from the first half of the test and one from this race.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { zeros += gige_init({}) == 0; });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(zeros.load(), 1);
    EXPECT_EQ(env.log.textsStartingWith("GMngr: ok, sid = ").size(), 2u);
    // The initialisation state and the hook belong to the whole process, so both are cleared
    // before the local network and emulator go away.
    resetGigeInitForTests();
    setGigeShutdownHook(nullptr);
}

}  // namespace gige_interface_test
} // namespace
} // namespace calvex::test

/*
 * Drives the GEng stream receiver with hand-made packets and checks what it delivers, what it asks
 * for again and what it counts. Most tests need no socket: GEngTestAccess feeds datagrams straight
 * in, a capture hook collects outgoing packets, and the camera record's packet and event hooks
 * collect frames and fatal reports. A virtual clock controls the pacing of repeat requests. Tests
 * that call Start run the real receive thread, so the collected data is guarded by a mutex. The
 * last test sends datagrams over loopback sockets.
 */
#include "camlib/gige/gige_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <sys/socket.h>

#include "camlib/gige/gige_socket.h"
#include "tests/camlib/gige/geng_test_access.h"
#include "tests/camlib/gige/gige_test_env.h"
#include "tests/support/task_count.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{
namespace
{

using namespace calvex::gige;

// Builds a data packet: "XW" and two zero bytes, then frame number, packet number and packet count
// at offsets 4, 8 and 12, then the payload. Packet numbers run from 0 to tot - 1.
std::vector<uint8_t> dataPkt(uint32_t fno, uint32_t pno, uint32_t tot, size_t payload = 100)
{
    std::vector<uint8_t> d(16 + payload, uint8_t(pno));
    d[0] = 'X';
    d[1] = 'W';
    d[2] = d[3] = 0;
    wr32(&d[4], fno);
    wr32(&d[8], pno);
    wr32(&d[12], tot);
    return d;
}

// Builds a bare 8-byte header with the type letter at offset 3, where a data packet has 0, and the
// frame number at offset 4.
std::vector<uint8_t> ctrlPkt(char type, uint32_t fno)
{
    std::vector<uint8_t> d = {'X', 'W', 0, uint8_t(type), 0, 0, 0, 0};
    wr32(&d[4], fno);
    return d;
}

gige::GDesc descWith(uint32_t width, uint32_t height)
{
    gige::GDesc d = ValidDesc();
    d.res[0].width = width;
    d.res[0].height = height;
    return d;
}

// An engine over a socket-less record: sends captured, frames recorded by the packet hook.
class GEngTest : public ::testing::Test
{
protected:
    // With a camera port the engine gets real sockets towards 127.0.0.1:cameraPort.
    void make(uint32_t width = 640, uint32_t height = 480, uint32_t waitPercent = 0,
              int payload = 1408, uint16_t cameraPort = 0)
    {
        // The engine works on a reference to *cam, so the old engine has to be gone before cam is
        // replaced below. The collected frames, counts, events and sent packets are not cleared;
        // tests that call make again must allow for that.
        eng.reset();
        GCamLink link;
        link.ctx = std::make_shared<GCtx>();
        link.ctx->clock = &clock;
        gige::GDesc desc = descWith(width, height);
        if (cameraPort) {
            desc.ip = "127.0.0.1";
            desc.streamport = cameraPort;
        }
        cam = std::make_shared<GCam>(link, 16, payload, desc, enumNetModel());
        if (cameraPort) {
            // Port 0 lets the system choose a free local port.
            cam->local = MakeSockAddr("127.0.0.1", 0);
            cam->broadcastHost = "127.0.0.1";
        }
        cam->BeginSession(7);
        cam->eventHook = [this](uint32_t code, uint32_t, const uint8_t *) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(code);
        };
        // Called with a frame's packets; the frame number is read from the header of the first
        // one, and n is recorded as the frame's packet count.
        cam->packetHook = [this](GPkt *const *pkts, uint32_t n) {
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back(rd32(pkts[0]->hdr + 4));
            counts.push_back(n);
        };
        GEngParams p;
        p.width = width;
        p.height = height;
        p.waitPercent = waitPercent;
        eng = std::make_unique<GEng>(*cam, p);
        // With real sockets the sends must reach the wire, so the capture hook is left out.
        if (cameraPort)
            return;
        GEngTestAccess::capture(*eng, [this](bool req, const uint8_t *b, size_t n) {
            std::lock_guard<std::mutex> lock(mutex);
            sent.push_back({req, std::vector<uint8_t>(b, b + n)});
            // Claims the whole packet was sent, as a successful send would.
            return int(n);
        });
    }
    struct Sent {
        bool request;
        std::vector<uint8_t> bytes;
    };
    // Lost-range packets sent so far as (fno, first, last); clears the record.
    std::vector<std::array<uint32_t, 3>> takeLost()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::array<uint32_t, 3>> out;
        for (const Sent &s : sent)
            if (s.bytes.size() == 16 && s.bytes[3] == 'L')
                out.push_back({rd32(&s.bytes[4]), rd32(&s.bytes[8]), rd32(&s.bytes[12])});
        sent.clear();
        return out;
    }
    // Returns the frame numbers of the 30-byte packets of type 'A', and likewise empties the whole
    // record of sent packets.
    std::vector<uint32_t> takeAcks()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<uint32_t> out;
        for (const Sent &s : sent)
            if (s.bytes.size() == 30 && s.bytes[3] == 'A')
                out.push_back(rd32(&s.bytes[4]));
        sent.clear();
        return out;
    }
    // Counts without clearing, so repeated calls give a running total.
    size_t startPackets()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return size_t(std::count_if(sent.begin(), sent.end(),
                                    [](const Sent &s) { return !s.request && s.bytes[3] == 'S'; }));
    }
    template <class Pred>
    bool waitFor(Pred done)
    {
        // Real time, not the virtual clock, which moves only when a test advances it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Asks once more, so a condition met just at the deadline still counts.
        return done();
    }
    void feedFrame(uint32_t fno, uint32_t tot)
    {
        for (uint32_t p = 0; p < tot; ++p)
            GEngTestAccess::feed(*eng, dataPkt(fno, p, tot));
    }

    GigeLogEnv env;
    VirtualClock clock{5000};
    std::mutex mutex; // protects sent, frames, counts, events
    std::vector<Sent> sent;
    std::vector<uint32_t> frames;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> events;
    std::shared_ptr<GCam> cam;
    // Declared last and so destroyed first: a receive thread still running must end before the
    // record, the hooks' vectors and the mutex go away.
    std::unique_ptr<GEng> eng;
};

TEST(GigeStartPacket, LayoutPayloadCodesAndMultiRoi)
{
    const struct {
        int payload;
        uint8_t code;
    } codes[] = {{1408, 1}, {3999, 1}, {4000, 2}, {7999, 2}, {8000, 0}, {8799, 0}, {8800, 3}};
    // Pairs of values on either side of each limit: 3999 and 4000, 7999 and 8000, 8799 and 8800.
    // The codes do not rise with the size.
    for (const auto &c : codes)
        EXPECT_EQ(PayloadCode(c.payload), c.code) << c.payload;

    GEngParams p;
    p.res = 1;
    p.format = RAW12;
    // The rectangle is given by its edges and sent as origin and size: 656 - 16 = 640 and 488 - 8
    // = 480.
    p.roi = {16, 8, 656, 488};
    p.multiRoi = {{1, 2, 3, 4}, {0x12345, 6, 7, 0x10008}};
    const std::vector<uint8_t> s = BuildStartPacket(9, p, 1408);
    // 18 fixed bytes, then 8 for each extra region, stored as four 16-bit values.
    ASSERT_EQ(s.size(), 18u + 16u);
    EXPECT_EQ(std::string(s.begin(), s.begin() + 4), std::string("XW\x09S"));
    EXPECT_EQ(s[4], 1);
    EXPECT_EQ(s[5], 1) << "wide";
    EXPECT_EQ(s[6], 1);
    EXPECT_EQ(s[7], RAW12);
    EXPECT_EQ(rd16(&s[8]), 16);
    EXPECT_EQ(rd16(&s[10]), 8);
    EXPECT_EQ(rd16(&s[12]), 640);
    EXPECT_EQ(rd16(&s[14]), 480);
    EXPECT_EQ(s[17], 2);
    // The second region starts at 18 + 8 = 26, where 0x12345 keeps its low half 0x2345; its last
    // value, 0x10008 at offset 32, becomes 8.
    EXPECT_EQ(rd16(&s[26]), 0x2345) << "cut to 16 bits";
    EXPECT_EQ(rd16(&s[32]), 8);
}

TEST_F(GEngTest, PacketsPerBasketFor1080pRaw8)
{
    make(1920, 1080);
    // 1920 * 1080 bytes at 1408 per packet need 1473 packets, so 1504 leaves some to spare. The
    // free list starts with enough packets for four such baskets.
    EXPECT_EQ(GEngTestAccess::maxnum(*eng), 1504u);
    EXPECT_EQ(GEngTestAccess::freeCount(*eng), 4u * 1504u);
}

TEST_F(GEngTest, BackwardAndForwardLostRanges)
{
    make();
    // 0, 1, 3: the gap before 3 is asked for at once.
    for (uint32_t p : {0u, 1u, 3u})
        GEngTestAccess::feed(*eng, dataPkt(1, p, 6));
    EXPECT_EQ(takeLost(), (std::vector<std::array<uint32_t, 3>>{{1, 2, 2}}));
    // A first packet 5 asks for nothing on its own...
    GEngTestAccess::feed(*eng, dataPkt(2, 5, 8));
    EXPECT_TRUE(takeLost().empty());
    // ...until the camera's prompt: every empty run of every older-or-equal frame.
    GEngTestAccess::feed(*eng, ctrlPkt('A', 2));
    // Frame 1 has 6 packets and holds 0, 1 and 3, leaving the runs 2 and 4 to 5. Frame 2 has 8 and
    // holds 5, leaving 0 to 4 and 6 to 7. Packet 2 is asked for again although it was requested
    // before.
    EXPECT_EQ(takeLost(), (std::vector<std::array<uint32_t, 3>>{
                              {1, 2, 2}, {1, 4, 5}, {2, 0, 4}, {2, 6, 7}}));
    // At most one pass per 5 ms.
    clock.Advance(4);
    GEngTestAccess::feed(*eng, ctrlPkt('A', 2));
    EXPECT_TRUE(takeLost().empty());
    clock.Advance(1);
    GEngTestAccess::feed(*eng, ctrlPkt('A', 1));
    EXPECT_EQ(takeLost().size(), 2u) << "frame 1 only";
    // Counts the three prompts, including the one that came too early to cause requests.
    EXPECT_EQ(eng->ack.load(), 3u);
}

TEST_F(GEngTest, ForwardRequestsAreCappedPerBasket)
{
    make(1920, 1080);
    // Every second packet is missing, which makes 300 separate runs of one packet, 1 to 599.
    for (uint32_t p = 0; p < 600; p += 2)
        GEngTestAccess::feed(*eng, dataPkt(1, p, 600));
    // Drops the requests sent while the gaps appeared, so that the count below covers the prompted
    // pass alone.
    takeLost();
    GEngTestAccess::feed(*eng, ctrlPkt('A', 1));
    EXPECT_EQ(takeLost().size(), kMaxForwardLost);
}

TEST_F(GEngTest, WaitPercentHoldsANewerFrameForANearlyCompleteOlderOne)
{
    // With a wait percentage of 20, frame 1 lacks 15 of 100 packets in the first case and the
    // complete frame 2 is held back for it. In the second it lacks 25, so frame 2 is delivered and
    // frame 1 given up.
    const struct {
        uint32_t held;
        std::vector<uint32_t> delivered;
    } cases[] = {{85, {}}, {75, {2}}};
    for (const auto &c : cases) {
        make(1920, 1080, 20);
        frames.clear();
        for (uint32_t p = 0; p < c.held; ++p)
            GEngTestAccess::feed(*eng, dataPkt(1, p, 100));
        feedFrame(2, 2);
        EXPECT_EQ(frames, c.delivered) << c.held;
        if (!c.delivered.empty()) {
            // The older frame was dropped: its packets are no longer accepted.
            const uint64_t before = eng->stat.discard.load();
            GEngTestAccess::feed(*eng, dataPkt(1, 99, 100));
            EXPECT_EQ(eng->stat.discard.load(), before + 1) << "answered, not stored";
            // The late packet of the given-up frame is acknowledged with 2, the last delivered
            // number, which tells the camera to stop offering frame 1.
            EXPECT_EQ(takeAcks().back(), 2u);
        }
    }
}

TEST_F(GEngTest, CountersAcknowledgementsFlushAndDrop)
{
    make();
    feedFrame(1, 3);
    EXPECT_EQ(frames, std::vector<uint32_t>{1});
    EXPECT_EQ(takeAcks(), std::vector<uint32_t>{1});
    // A late packet of the delivered frame is answered with the last delivered number.
    GEngTestAccess::feed(*eng, dataPkt(1, 0, 3));
    EXPECT_EQ(takeAcks(), std::vector<uint32_t>{1});
    // Duplicate.
    GEngTestAccess::feed(*eng, dataPkt(2, 0, 3));
    GEngTestAccess::feed(*eng, dataPkt(2, 0, 3));
    EXPECT_EQ(eng->stat.duplicated.load(), 1u);
    // Four baskets in use: a fifth frame is discarded.
    for (uint32_t f : {3u, 4u, 5u})
        GEngTestAccess::feed(*eng, dataPkt(f, 0, 3));
    const uint32_t discard = eng->stat.discard.load();
    GEngTestAccess::feed(*eng, dataPkt(6, 0, 3));
    EXPECT_EQ(eng->stat.discard.load(), discard + 1);
    // 'D' drops every basket up to its number.
    GEngTestAccess::feed(*eng, ctrlPkt('D', 4));
    // Frames 2, 3 and 4 all held baskets, yet the counter rises by one for the whole 'D' packet.
    EXPECT_EQ(eng->stat.drop.load(), 1u);
    // A frame of a single packet is complete at once, so it is delivered if a basket could be
    // found for it.
    GEngTestAccess::feed(*eng, dataPkt(6, 0, 1));
    EXPECT_EQ(frames, (std::vector<uint32_t>{1, 6})) << "a basket was free again";
    takeAcks();
    // A flush acknowledges 0 and lets a camera number from 1 again.
    eng->RequestFlush();
    // The step below also tries to receive; EAGAIN with -1 tells it that nothing is waiting, so
    // the flush is all that happens.
    GEngTestAccess::receiver(*eng, [](uint8_t *, size_t, int *err, bool *) {
        *err = EAGAIN;
        return ssize_t(-1);
    });
    GEngTestAccess::step(*eng);
    EXPECT_EQ(takeAcks(), std::vector<uint32_t>{0});
    // Without the flush, frame 1 would count as late, since 6 was the last delivered number.
    feedFrame(1, 2);
    EXPECT_EQ(frames, (std::vector<uint32_t>{1, 6, 1}));
    const GStat st = eng->Stat();
    // The flush does not reset the counters: the total covers frames 1, 6 and the second 1.
    EXPECT_EQ(st.totalframe, 3u);
    EXPECT_EQ(st.drop, 1u);
}

TEST_F(GEngTest, PacketsThatDisagreeWithTheirFrameAreDiscarded)
{
    make();
    const struct {
        const char *what;
        std::vector<uint8_t> pkt;
    } cases[] = {
        {"larger packet count", dataPkt(1, 6, 8)},
        {"smaller packet count", dataPkt(1, 1, 2)},
        {"packet number not below the count", dataPkt(1, 4, 4)},
        {"frame number 0", dataPkt(0, 0, 1)},
        {"more packets than a basket holds", dataPkt(1, 0, 100000)},
        {"header only", dataPkt(1, 1, 4, 0)},
        {"not ours", std::vector<uint8_t>(7, 0x55)},
    };
    // The first packet accepted for a frame fixes its count, here 4, against which the cases are
    // judged. It has to come before them.
    GEngTestAccess::feed(*eng, dataPkt(1, 0, 4));
    for (const auto &c : cases) {
        const uint32_t discard = eng->stat.discard.load();
        GEngTestAccess::feed(*eng, c.pkt);
        EXPECT_EQ(eng->stat.discard.load(), discard + 1) << c.what;
    }
    for (uint32_t p = 1; p < 4; ++p)
        GEngTestAccess::feed(*eng, dataPkt(1, p, 4));
    // The frame still completes with its own four packets, so none of the refused ones took a slot
    // or changed the count.
    EXPECT_EQ(frames, std::vector<uint32_t>{1});
    EXPECT_EQ(counts, std::vector<uint32_t>{4});
}

TEST_F(GEngTest, StartPacketIsResentOnlyWhileNothingArrived)
{
    make();
    bool give = false;
    GEngTestAccess::receiver(*eng, [&](uint8_t *b, size_t, int *err, bool *) {
        if (give) {
            give = false;
            const std::vector<uint8_t> d = dataPkt(1, 0, 4);
            std::memcpy(b, d.data(), d.size());
            return ssize_t(d.size());
        }
        *err = EAGAIN;
        return ssize_t(-1);
    });
    // Every datagram is lost to the simulated loss: it still counts as received.
    eng->SetLoss(10000);
    // With full loss set, the random value 0 always means "lost".
    GEngTestAccess::random(*eng, [] { return uint16_t(0); });
    GEngTestAccess::step(*eng);
    GEngTestAccess::step(*eng);
    // One start packet per step while nothing has arrived.
    EXPECT_EQ(startPackets(), 2u);
    give = true;
    GEngTestAccess::step(*eng);
    EXPECT_EQ(eng->stat.recv.load(), 1u);
    EXPECT_EQ(eng->stat.discard.load(), 1u);
    GEngTestAccess::step(*eng);
    GEngTestAccess::step(*eng);
    // The single datagram never reached a frame, but its arrival alone ends the resending.
    EXPECT_EQ(startPackets(), 2u);
}

TEST_F(GEngTest, FullSimulatedLossLetsOnlyTheLargestRandomValueThrough)
{
    make();
    eng->SetLoss(10000);
    uint16_t next = 65534;
    GEngTestAccess::random(*eng, [&] { return next; });
    GEngTestAccess::feed(*eng, dataPkt(1, 0, 1));
    EXPECT_TRUE(frames.empty());
    next = 65535;
    GEngTestAccess::feed(*eng, dataPkt(1, 0, 1));
    EXPECT_EQ(frames, std::vector<uint32_t>{1});
}

TEST_F(GEngTest, FatalReportsAreDeliveredOnce)
{
    // Jumbo payloads: cut datagrams are tolerated up to 10 % of more than 100.
    make(640, 480, 0, 8800);
    // 95 good datagrams of different frames form the base of the share. With 11 cut ones it is 11
    // of 106, or 10.4 %, and the loop still runs; the 12th makes 12 of 107, or 11.2 %, and ends
    // it. The limit of 100 in the loop below keeps the test finite.
    for (int i = 0; i < 95; ++i)
        GEngTestAccess::feed(*eng, dataPkt(1000 + i, 0, 2));
    bool running = true;
    int errors = 0;
    while (running && errors < 100) {
        running = GEngTestAccess::recvError(*eng, EMSGSIZE);
        ++errors;
    }
    EXPECT_FALSE(running);
    EXPECT_EQ(errors, 12) << "12 of 107 is the first share above 10 %";
    // One more error after the end: it must not add a second report to events.
    GEngTestAccess::recvError(*eng, EMSGSIZE);
    // At 1408 bytes the first cut datagram, or any socket failure, ends the stream.
    make(640, 480, 0, 1408);
    EXPECT_FALSE(GEngTestAccess::recvError(*eng, EMSGSIZE));
    EXPECT_FALSE(GEngTestAccess::recvError(*eng, ECONNREFUSED));
    // One report from each engine, as make keeps the events: 0x80000002 for too many cut jumbo
    // datagrams, 0x80000001 for the cut one at 1408. The ECONNREFUSED after it reports nothing
    // more.
    EXPECT_EQ(events, (std::vector<uint32_t>{0x80000002u, 0x80000001u}));
    EXPECT_EQ(GEngTestAccess::eloop(*eng), kLoopStop);
}

TEST_F(GEngTest, ParkProtocol)
{
    make();
    // -1 until the receive thread has tried to park itself, then 0 for refused or 1 for accepted.
    std::atomic<int> onThread{-1};
    GEngTestAccess::receiver(*eng, [&](uint8_t *, size_t, int *err, bool *) {
        if (onThread.load() < 0)
            onThread.store(eng->interrupt_grab(true) ? 1 : 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *err = EAGAIN;
        return ssize_t(-1);
    });
    ASSERT_GE(eng->Start(), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (onThread.load() < 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(onThread.load(), 0) << "refused on the receive thread";
    EXPECT_TRUE(env.log.contains("interrupt_grab: ignore, wrong thread"));
    // Called from the test's thread, the call returns with the loop already parked, as the next
    // line checks. Parking twice is refused, and false lets the loop run again.
    EXPECT_TRUE(eng->interrupt_grab(true));
    EXPECT_EQ(GEngTestAccess::eloop(*eng), kLoopParked);
    EXPECT_FALSE(eng->interrupt_grab(true)) << "already parked";
    EXPECT_TRUE(eng->interrupt_grab(false));
    EXPECT_EQ(GEngTestAccess::eloop(*eng), kLoopRunning);
    eng.reset();
    EXPECT_TRUE(env.log.contains("loop: send stop pkt"));
}

// A start that throws anything before its receive thread runs answers a code (E_OUTOFMEMORY
// for memory or a refused thread, E_FAIL for anything else), keeps it until the engine is let
// go, and has started no thread; a new engine streams.
TEST_F(GEngTest, StartThatThrowsAnswersACodeAndStartsNoThread)
{
    const struct {
        const char *what;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing.
        void (*raise)();
        int32_t result;
        const char *logged;
    } cases[] = {
        {"std::bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY, "std::bad_alloc"},
        {"a refused thread", [] { throw std::system_error(EAGAIN, std::generic_category()); },
         E_OUTOFMEMORY, "Resource temporarily unavailable"},
        {"another std::exception", [] { throw std::runtime_error("socket"); }, E_FAIL, "socket"},
        {"no std::exception", [] { throw 9; }, E_FAIL, "unknown exception"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the engine exists, so that settleAt counts the threads started from here
        // on.
        const calvex::test::NewTasks tasks;
        make();
        GEngTestAccess::startFault(*eng, c.raise);
        int32_t hr = 0;
        EXPECT_NO_THROW(hr = eng->Start());
        EXPECT_EQ(hr, c.result);
        // The second call gives the first call's code again; a failed engine is not started anew
        // but replaced.
        EXPECT_EQ(eng->Start(), c.result) << "kept until the engine is let go";
        EXPECT_EQ(tasks.settleAt(0), 0u);
        EXPECT_TRUE(env.log.contains(std::string("GEng: thread start failed, ") + c.logged));
        eng.reset();

        make();
        // A socket with nothing to read: the receive thread runs until the engine is let go.
        GEngTestAccess::receiver(*eng, [](uint8_t *, size_t, int *err, bool *) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            *err = EAGAIN;
            return ssize_t(-1);
        });
        ASSERT_GE(eng->Start(), 0) << "a new engine starts";
        EXPECT_EQ(tasks.settleAt(1), 1u) << "its receive thread";
        eng.reset();
        EXPECT_EQ(tasks.settleAt(0), 0u);
    }
}

// The real socket: the engine is parked while the camera queues the datagrams, so that its
// first receive after leaving drains them together. Cut datagrams are flagged per datagram;
// the good ones around them keep their frames.
TEST_F(GEngTest, DrainedDatagramsOfARealSocket)
{
    // One payload byte more than the engine was made for, so the datagram is cut on receipt; the
    // same goes for 8801 against 8800.
    const std::vector<uint8_t> cut1408 = dataPkt(2, 0, 2, 1409);
    const std::vector<uint8_t> cut8800 = dataPkt(1, 1, 2, 8801);
    const struct {
        const char *what;
        int payload;
        std::vector<std::vector<uint8_t>> datagrams;
        std::vector<uint32_t> frames;
        uint64_t recv, emsgsize;
        std::vector<uint32_t> events; // a fatal report ends the loop
    } cases[] = {
        {"frames straddling one drain",
         1408,
         {dataPkt(1, 0, 2), dataPkt(1, 1, 2), dataPkt(2, 0, 3), dataPkt(2, 1, 3),
          dataPkt(2, 2, 3), dataPkt(3, 1, 2), ctrlPkt('A', 3), dataPkt(3, 0, 2)},
         {1, 2, 3}, 8, 0, {}},
        {"a cut datagram ends the stream after the good ones before it",
         1408,
         {dataPkt(1, 0, 2), dataPkt(1, 1, 2), dataPkt(2, 1, 2), cut1408, dataPkt(2, 0, 2)},
         {1}, 3, 0, {0x80000001u}},
        {"a cut jumbo datagram is counted and the frame still completes",
         8800,
         {dataPkt(1, 0, 2, 8800), cut8800, dataPkt(1, 1, 2, 8800)},
         {1}, 2, 1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Bound to port 0, so the system picks the port; getsockname then finds it and make points
        // the engine at it.
        int camera = SockNewBound(MakeSockAddr("127.0.0.1", 0), false);
        ASSERT_GE(camera, 0);
        sockaddr_in at{};
        socklen_t len = sizeof at;
        ASSERT_EQ(getsockname(camera, reinterpret_cast<sockaddr *>(&at), &len), 0);
        make(640, 480, 0, c.payload, ntohs(at.sin_port));
        {
            std::lock_guard<std::mutex> lock(mutex);
            frames.clear();
            events.clear();
        }
        ASSERT_GE(eng->Start(), 0);
        // The start packet tells the camera where the engine listens.
        sockaddr_in host{};
        bool started = false;
        // 2000 tries of up to 5 ms each, about 10 seconds. The receive does not wait, because the
        // poll may have ended with nothing there.
        for (int tries = 0; tries < 2000 && !started; ++tries) {
            bool ready = false;
            SockPoll(&camera, 1, &ready, 5);
            uint8_t b[64];
            // Set again on each try, since recvfrom overwrites it with the size of the address it
            // stored.
            socklen_t hl = sizeof host;
            const ssize_t n = recvfrom(camera, b, sizeof b, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr *>(&host), &hl);
            started = n >= 18 && b[3] == 'S';
        }
        ASSERT_TRUE(started);
        ASSERT_TRUE(eng->interrupt_grab(true));
        for (const auto &d : c.datagrams)
            ASSERT_EQ(sendto(camera, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&host),
                             sizeof host),
                      ssize_t(d.size()));
        ASSERT_TRUE(eng->interrupt_grab(false));
        // A stopping stream leaves datagrams unread, so its counters never reach the number sent;
        // the loop state is waited for instead.
        const bool stops = !c.events.empty();
        // recv counts before the frame is handed over, and the loop stops before the fatal
        // report is delivered: wait for all of them.
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return frames.size() == c.frames.size() && events.size() == c.events.size() &&
                   (stops ? GEngTestAccess::eloop(*eng) == kLoopStop
                          : eng->stat.recv.load() + eng->stat.emsgsize.load() ==
                                c.datagrams.size());
        }));
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(frames, c.frames);
            EXPECT_EQ(events, c.events);
        }
        EXPECT_EQ(eng->stat.recv.load(), c.recv);
        EXPECT_EQ(eng->stat.emsgsize.load(), c.emsgsize);
        EXPECT_EQ(eng->stat.discard.load(), 0u);
        // The engine goes first: it sends a stop packet as it ends, and the camera's socket should
        // still be open for it.
        eng.reset();
        SockClose(camera);
    }
}

} // namespace
} // namespace calvex::test

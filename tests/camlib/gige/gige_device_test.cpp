/*
 * Drives the request channel of a GCam record without a network: SocketlessCam records what would
 * be sent, and answers are byte vectors handed to OnCameraDatagram. The test thread plays the
 * manager, so a queued request moves only when it calls NextRequest, feeds an answer or runs
 * CameraTimeouts. Puts that wait for their result would block that thread, so they run in a Waiter
 * thread, and the test polls the queue or the waiter's done flag before its next step. Time comes
 * from a VirtualClock, which lets the retransmission test check single milliseconds.
 */
#include "camlib/gige/gige_device.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "camlib/core/lib_config.h"
#include "tests/camlib/gige/gige_test_env.h"
#include "tests/support/poll.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{
namespace
{

using namespace calvex::gige;

// Builds a camera datagram: 'X' 'W', the type in byte 3, the sequence number at offset 4 and the
// code at 8. Only type 'r' carries a result, at offset 12, so its header is 16 bytes instead of
// 12; for other types the result argument is ignored. The data follows the header directly.
std::vector<uint8_t> answer(char type, uint32_t seq, uint32_t code, int32_t result = 0,
                            std::vector<uint8_t> data = {})
{
    std::vector<uint8_t> p(type == 'r' ? 16 : 12, 0);
    p[0] = 'X';
    p[1] = 'W';
    p[3] = uint8_t(type);
    wr32(&p[4], seq);
    wr32(&p[8], code);
    if (type == 'r')
        wr32(&p[12], uint32_t(result));
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

void feed(GCam &cam, const std::vector<uint8_t> &p)
{
    OnCameraDatagram(cam, p.data(), p.size());
}

// A sent request has its code at the same offset 8 as an answer; its sequence number is at 4 and
// its first value word at 12, which the tests read directly.
uint32_t sentCode(const SocketlessCam::Sent &s)
{
    return rd32(s.bytes.data() + 8);
}

// Sets only the first value word; the others stay as NewCmd made them.
std::shared_ptr<GCmd> put(uint32_t code, uint32_t v0)
{
    auto cmd = NewCmd(code);
    cmd->val[0] = v0;
    return cmd;
}

// A caller thread waiting for one request's result.
struct Waiter {
    // done and hr stand before thread because members are initialised in this order and the new
    // thread may write them at once. hr is stored before done, so whoever has seen done true reads
    // the final result.
    std::atomic<bool> done{false};
    std::atomic<HRESULT> hr{0};
    std::thread thread;
    template <class Fn>
    explicit Waiter(Fn fn)
        : thread([this, fn] {
              hr = fn();
              done = true;
          })
    {
    }
    // The thread uses this object and, through fn, the camera of the test. Joining here keeps them
    // alive until the call has returned, provided the Waiter is declared after the camera and so
    // destroyed before it.
    ~Waiter()
    {
        if (thread.joinable())
            thread.join();
    }
};

TEST(GigeChannel, FireAndForgetPutsOfOneCodeCoalesce)
{
    VirtualClock clock;
    SocketlessCam s(clock);
    GCam &cam = *s.cam;
    // Something in flight, then three puts of code 11: only the newest is sent.
    PutRequest(cam, put(20, 0), false, 0);
    // Code 20 takes sequence number 1 and occupies the channel, so the puts that follow stay in
    // the queue, where they can replace each other.
    NextRequest(cam);
    for (uint32_t v : {1u, 2u, 3u})
        PutRequest(cam, put(11, v), false, 0);
    EXPECT_EQ(s.queued(), 1u);
    // The answer to number 1 frees the channel and also sends the next queued request, so no
    // further NextRequest is needed.
    feed(cam, answer('R', 1, 20));
    const auto sent = s.takeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(rd32(sent[0].bytes.data() + 4), 1u); // sequence numbers start at 1
    EXPECT_EQ(sentCode(sent[1]), 11u);
    EXPECT_EQ(rd32(sent[1].bytes.data() + 12), 3u);
}

TEST(GigeChannel, WaitedPutsAreNeverDropped)
{
    VirtualClock clock;
    {
        // A waited put behind a fire-and-forget one of the same code drops it.
        SocketlessCam s(clock);
        GCam &cam = *s.cam;
        PutRequest(cam, put(20, 0), false, 0);
        NextRequest(cam);
        PutRequest(cam, put(11, 1), false, 0);
        Waiter w([&] { return PutRequest(cam, put(11, 2), true, 0); });
        // The queue length cannot show that the waited put has arrived, as it is 1 before and
        // after: the new put takes the place of the old one. newestWaits tells the two apart.
        ASSERT_TRUE(eventually([&] { return s.newestWaits(); }));
        EXPECT_EQ(s.queued(), 1u);
        feed(cam, answer('R', 1, 20));
        // Numbers are given when a request is queued, not when it is sent: code 20 has 1, the
        // dropped put used up 2, and the waited put has 3.
        feed(cam, answer('R', 3, 11));
        ASSERT_TRUE(eventually([&] { return w.done.load(); }));
        EXPECT_EQ(w.hr.load(), S_OK);
        const auto sent = s.takeSent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(rd32(sent[1].bytes.data() + 12), 2u);
    }
    {
        // The reverse order sends both, the waited one first.
        SocketlessCam s(clock);
        GCam &cam = *s.cam;
        PutRequest(cam, put(20, 0), false, 0);
        NextRequest(cam);
        Waiter w([&] { return PutRequest(cam, put(11, 1), true, 0); });
        // The waited put comes from another thread. Without this wait the second put could be
        // queued first, which is the order of the block above.
        ASSERT_TRUE(eventually([&] { return s.queued() == 1; }));
        PutRequest(cam, put(11, 2), false, 0);
        EXPECT_EQ(s.queued(), 2u);
        feed(cam, answer('R', 1, 20));
        feed(cam, answer('R', 2, 11));
        ASSERT_TRUE(eventually([&] { return w.done.load(); }));
        feed(cam, answer('R', 3, 11));
        const auto sent = s.takeSent();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(rd32(sent[1].bytes.data() + 12), 1u);
        EXPECT_EQ(rd32(sent[2].bytes.data() + 12), 2u);
    }
}

TEST(GigeChannel, RetransmissionsAndCallerDeadlineOnVirtualTime)
{
    // A request is given up after sends x timeout: 4 x 15 = 60 ms or 8 x 30 = 240 ms. The caller's
    // own deadline is 15 ms later in each row, 75 or 255 ms, so the channel ends its attempts
    // first. The late start values lie just below 2^32 ms: 0xFFFFFF00 leaves 256 ms, more than the
    // 75 ms of its run, while 0xFFFFFFF0 leaves 16 ms, so the 255 ms run crosses the wrap.
    const struct {
        const char *what;
        uint64_t startMs;
        bool slow;
        uint32_t timeout;
        size_t sends;
        uint32_t giveUp;
        uint32_t deadline;
    } cases[] = {
        {"defaults", 1000, false, 15, 4, 60, 75},
        {"slow link", 1000, true, 30, 8, 240, 255},
        {"before the tick wrap", 0xFFFFFF00ull, false, 15, 4, 60, 75},
        {"across the tick wrap", 0xFFFFFFF0ull, true, 30, 8, 240, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The flag selects the slow link's timing, twice the timeout and twice the number of
        // sends.
        GigeLogEnv env(c.slow ? PRIVFLAG_BYPASS : 0);
        VirtualClock clock(c.startMs);
        SocketlessCam s(clock);
        GCam &cam = *s.cam;
        Waiter w([&] { return PutRequest(cam, put(20, 0), true, 0); });
        // The clock may move only once the caller waits on it; otherwise its deadline would be
        // counted from a later time than t0.
        clock.waitForWaiters(1);
        const uint64_t t0 = clock.monotonicMs();
        NextRequest(cam);
        uint32_t giveUpAt = 0;
        // One millisecond per step, with the timers run after each, so that a send or a give-up
        // shows at its exact time. giveUpAt keeps the first step without a request in flight; 0
        // means not yet.
        for (uint32_t t = 1; t <= c.deadline; ++t) {
            clock.Advance(1);
            CameraTimeouts(cam);
            if (!cam.inflight && !giveUpAt)
                giveUpAt = t;
            if (t < c.deadline) {
                ASSERT_FALSE(w.done.load()) << t;
            }
        }
        ASSERT_TRUE(eventually([&] { return w.done.load(); }));
        EXPECT_EQ(w.hr.load(), E_TIMEOUT);
        EXPECT_EQ(giveUpAt, c.giveUp);
        const auto sent = s.takeSent();
        ASSERT_EQ(sent.size(), c.sends);
        for (size_t i = 0; i < sent.size(); ++i) {
            // With the defaults the sends fall at 0, 15, 30 and 45 ms; the timeout at 60 ms gives
            // up instead of sending again.
            EXPECT_EQ(sent[i].timeMs - t0, i * c.timeout) << i;
            EXPECT_EQ(rd32(sent[i].bytes.data() + 4), 1u); // one sequence number
        }
        EXPECT_EQ(env.log.textsStartingWith("timeout: give up").size(), 1u);
    }
    // Nobody waits: sent once, given up at the first timeout.
    VirtualClock clock;
    SocketlessCam s(clock);
    PutRequest(*s.cam, put(20, 0), false, 0);
    NextRequest(*s.cam);
    // 14 ms is one short of the 15 ms timeout, so the request must still be in flight; the next
    // millisecond ends it without a second send.
    clock.Advance(14);
    CameraTimeouts(*s.cam);
    EXPECT_TRUE(s.cam->inflight);
    clock.Advance(1);
    CameraTimeouts(*s.cam);
    EXPECT_FALSE(s.cam->inflight);
    EXPECT_EQ(s.takeSent().size(), 1u);
}

TEST(GigeChannel, ChunkedPutStopsAtTheFirstFailure)
{
    VirtualClock clock;
    SocketlessCam s(clock);
    GCam &cam = *s.cam;
    // Splits into chunks of 1024, 1024 and 452 bytes.
    std::vector<uint8_t> payload(2500);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i);
    // A waiting PutBytes queues one chunk at a time and goes on only after its answer, so it can
    // stop at a failure.
    Waiter w([&] { return PutBytes(cam, 77, payload.data(), payload.size(), 0, true); });
    // The chunk with sequence number seq is queued by the caller, or was already taken by
    // the dispatch that followed the previous answer (this thread plays the manager).
    auto next = [&](uint32_t seq) {
        EXPECT_TRUE(eventually([&] {
            return s.queued() == 1 || (cam.inflight && cam.inflight->seq == seq);
        }));
        NextRequest(cam);
        return seq;
    };
    feed(cam, answer('R', next(1), 77));
    // The negative result of the second chunk becomes the return value of PutBytes, and the third
    // chunk is never queued.
    feed(cam, answer('r', next(2), 77, -5));
    ASSERT_TRUE(eventually([&] { return w.done.load(); }));
    EXPECT_EQ(w.hr.load(), -5);
    EXPECT_EQ(s.queued(), 0u);
    const auto sent = s.takeSent();
    ASSERT_EQ(sent.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // 14 bytes precede the data: the 12-byte header, the chunk index in byte 12 and the chunk
        // count, 3, in byte 13.
        EXPECT_EQ(sent[i].bytes.size(), 14u + 1024u);
        EXPECT_EQ(sent[i].bytes[12], i);
        EXPECT_EQ(sent[i].bytes[13], 3);
        EXPECT_EQ(sent[i].bytes[14], uint8_t(i * 1024));
    }
    // Without a waiting caller all three chunks are queued, the last with 452 bytes.
    PutBytes(cam, 77, payload.data(), payload.size(), 0, false);
    // Chunks share code 77 and nobody waits for them, yet they do not replace each other as plain
    // puts of one code do.
    ASSERT_EQ(s.queued(), 3u);
    EXPECT_EQ(cam.queue.back()->data.size(), 452u);
}

TEST(GigeChannel, PayloadsTheFixedFormsWouldCutAreRefused)
{
    VirtualClock clock;
    SocketlessCam s(clock);
    const std::vector<uint8_t> big(2000, 1);
    // Sizes on both sides of the limits: 1280 bytes pass for 0x4008 and 1281 fail for 0x4011; 255
    // pass for 59 and 256 fail for 2. A refused payload leaves nothing in the queue, so only the
    // two S_OK rows count there.
    const struct {
        uint32_t code;
        size_t size;
        HRESULT hr;
    } cases[] = {{0x4008, 2000, E_INVALIDARG}, {0x4011, 1281, E_INVALIDARG},
                 {2, 256, E_INVALIDARG},       {58, 300, E_INVALIDARG},
                 {59, 255, S_OK},              {0x4008, 1280, S_OK}};
    for (const auto &c : cases)
        EXPECT_EQ(PutBytes(*s.cam, c.code, big.data(), c.size, 0, false), c.hr) << c.code;
    EXPECT_EQ(s.queued(), 2u);
    EXPECT_EQ(s.takeSent().size(), 0u);
}

TEST(GigeChannel, FlushDropsEarlierRequestsButNotTheCloseAfterIt)
{
    VirtualClock clock;
    SocketlessCam s(clock);
    GCam &cam = *s.cam;
    PutRequest(cam, put(20, 0), false, 0);
    NextRequest(cam); // in flight
    Waiter w([&] { return PutRequest(cam, put(21, 0), true, 0); });
    ASSERT_TRUE(eventually([&] { return s.queued() == 1; }));
    // The flush ends the waiting put at once with E_TIMEOUT, without the clock moving. It takes no
    // place in the queue itself and leaves the request in flight alone, so the close is the one
    // entry left and goes out after the answer to number 1.
    PutRequest(cam, NewCmd(kCodeFlush), false, 0);
    ASSERT_TRUE(eventually([&] { return w.done.load(); }));
    EXPECT_EQ(w.hr.load(), E_TIMEOUT);
    PutRequest(cam, NewCmd(kCodeClose), false, 0);
    EXPECT_EQ(s.queued(), 1u);
    feed(cam, answer('R', 1, 20));
    const auto sent = s.takeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].bytes[3], 'C');
}

TEST(GigeChannel, WaitsFromTheManagerThreadAreRefused)
{
    VirtualClock clock;
    SocketlessCam s(clock);
    // Makes the test thread the manager thread. The manager sends requests and takes in answers,
    // so a wait on it would block the very work that ends the wait; a put without a wait is still
    // accepted.
    s.cam->ctx->managerThread = std::this_thread::get_id();
    const uint32_t val[4] = {};
    std::vector<uint8_t> out;
    EXPECT_EQ(PutRequest(*s.cam, put(20, 0), true, 0), E_WRONG_THREAD);
    EXPECT_EQ(GetRequest(*s.cam, 20, val, out, 0xFFFF, 0), E_WRONG_THREAD);
    EXPECT_EQ(PutRequest(*s.cam, put(20, 0), false, 0), S_OK);
    EXPECT_EQ(s.queued(), 1u);
}

TEST(GigeChannel, AnswersEventsAndNotifications)
{
    GigeLogEnv env;
    VirtualClock clock;
    SocketlessCam s(clock);
    GCam &cam = *s.cam;
    std::vector<uint32_t> events;
    cam.eventHook = [&](uint32_t code, uint32_t, const uint8_t *) { events.push_back(code); };
    cam.BeginSession(9);

    // 'r' with a non-negative result is success; a stale sequence number is ignored.
    Waiter w([&] { return PutRequest(cam, put(20, 0), true, 0); });
    ASSERT_TRUE(eventually([&] { return s.queued() == 1; }));
    NextRequest(cam);
    // Number 7 does not match the request in flight, number 1, so its -5 must not reach the
    // waiter.
    feed(cam, answer('r', 7, 20, -5)); // stale
    EXPECT_TRUE(cam.inflight);
    feed(cam, answer('r', 1, 20, 3));
    ASSERT_TRUE(eventually([&] { return w.done.load(); }));
    EXPECT_EQ(w.hr.load(), S_OK);

    // Events: a new one is acknowledged and delivered, a repeated one acknowledged only.
    std::vector<uint8_t> evt = answer('R', 5, 0x77);
    evt[3] = 'E';
    feed(cam, evt);
    feed(cam, evt);
    EXPECT_EQ(events, std::vector<uint32_t>{0x77});
    EXPECT_EQ(env.log.textsStartingWith("onread: evt seq lag").size(), 1u);
    // Notifications: acknowledged; a cached code is kept, another is not.
    std::vector<uint8_t> note = answer('R', 6, 0x1023, 0, std::vector<uint8_t>(16, 0));
    note[3] = 'N';
    wr32(&note[12], 321);
    feed(cam, note);
    wr32(&note[8], 11);
    feed(cam, note);
    int32_t v = 0;
    EXPECT_TRUE(cam.CachedValue(0x1023, &v));
    EXPECT_EQ(v, 321);
    EXPECT_FALSE(cam.CachedValue(11, &v));
    size_t acks = 0;
    for (const auto &p : s.takeSent())
        acks += p.bytes.size() == 12 && p.bytes[3] == 'A';
    // Two for the event and its repeat, two for the notifications. The size of 12 and the type 'A'
    // keep the put request out of the count.
    EXPECT_EQ(acks, 4u);
    // Without a session no event is delivered.
    cam.EndSession();
    // A new sequence number, so that the event cannot be held back as a repeat of number 5.
    evt[4] = 9;
    feed(cam, evt);
    EXPECT_EQ(events.size(), 1u);
}

TEST(GigeChannel, OpenAnswerStatusReachesTheOpener)
{
    VirtualClock clock;
    SocketlessCam s(clock);
    GCam &cam = *s.cam;
    // A non-zero status arrives as one byte in cmd->data, a zero status leaves it empty. Both
    // return S_OK, so the opener has to look at the data to learn of a refusal.
    for (const uint8_t status : {uint8_t('B'), uint8_t(0)}) {
        auto cmd = NewCmd(kCodeOpen);
        Waiter w([&] { return PutRequest(cam, cmd, true, 0); });
        ASSERT_TRUE(eventually([&] { return s.queued() == 1; }));
        NextRequest(cam);
        // An open answer is matched without a sequence number: it has only the type in byte 3 and
        // the status in byte 4.
        std::vector<uint8_t> o{'X', 'W', 3, 'O', status};
        feed(cam, o);
        ASSERT_TRUE(eventually([&] { return w.done.load(); }));
        EXPECT_EQ(w.hr.load(), S_OK);
        std::lock_guard<std::mutex> lock(cmd->result->mutex);
        EXPECT_EQ(cmd->data, status ? std::vector<uint8_t>{status} : std::vector<uint8_t>{});
    }
    const auto sent = s.takeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].socketA);
    EXPECT_EQ(sent[0].bytes.size(), 30u);
}

TEST(GigeChannel, SimulatedLossAndLocalCodes)
{
    GigeLogEnv env;
    VirtualClock clock;
    SocketlessCam s(clock);
    GCam &cam = *s.cam;
    // These codes are carried out by NextRequest inside the library; the empty send list at the
    // end shows that the camera gets none of them.
    auto local = [&](uint32_t code, uint32_t v0) {
        PutRequest(cam, put(code, v0), false, 0);
        NextRequest(cam);
    };
    local(kCodeSetLoss, 10000);
    EXPECT_EQ(cam.loss, 10000);
    EXPECT_EQ(cam.lossThreshold, 10000u * 65535u);
    // Even at the setting 10000 the largest random value, 65535, lets the datagram through, while
    // 65534 loses it. lastRecv is cleared before each feed and shows whether the datagram was
    // taken in.
    for (const uint16_t random : {uint16_t(65535), uint16_t(65534)}) {
        cam.random16 = [random] { return random; };
        cam.lastRecv = 0;
        feed(cam, answer('R', 99, 20));
        EXPECT_EQ(cam.lastRecv != 0, random == 65535) << random;
    }
    local(kCodeSetTimeout, 40);
    EXPECT_EQ(cam.timeout.load(), 40);
    EXPECT_TRUE(env.log.contains("req: gvcptimeout = 40"));
    local(kCodeSetRetry, 6);
    EXPECT_EQ(cam.retry.load(), 4); // this record keeps its count
    // The retry count is kept for the module and read when a record is made, unlike the timeout,
    // which changes the existing record.
    SocketlessCam later(clock);
    EXPECT_EQ(later.cam->retry.load(), 6);
    // Puts the configured count back, or records made by later tests would start with 6.
    setModuleRetry(libConfig().gvcpRetry);
    EXPECT_TRUE(s.takeSent().empty());
}

TEST(GigeChannel, SoftwareTriggerCopiesWithCommandSequence)
{
    VirtualClock clock;
    SocketlessCam s(clock);
    s.cam->cmdSeq = true;
    PutRequest(*s.cam, NewCmd(kCodeSoftTrigger), false, 0);
    NextRequest(*s.cam);
    const auto sent = s.takeSent();
    // A configured count of 0 or 1 still means one send. The copies are equal byte for byte, so
    // they also share one sequence number.
    ASSERT_EQ(sent.size(), libConfig().gvcpResendTrigger >= 2 ? libConfig().gvcpResendTrigger : 1u);
    for (const auto &p : sent)
        EXPECT_EQ(p.bytes, sent[0].bytes);
}

} // namespace
} // namespace calvex::test

// Event relays and user callbacks: the eight ImplCallback operations, the registration of the
// caller's callbacks and their copies in the pipeline, and that a report never sees half of
// a registration.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "camlib/core/cam_interfaces.h"
#include "tests/support/param_camera.h"

namespace calvex::test
{
namespace
{

// Checks how the camera passes reports on to the application: as events in the log and as calls to
// registered callbacks. Counter supplies one static function per callback signature, each counting
// through the context pointer it was registered with. The relay test calls the ImplCallback
// operations directly on a streaming camera, first without and then with a callback. Other tests
// check that registrations are copied into the pipeline, including one built later, and that a
// function and its context change together while another thread reports.
struct Counter {
    std::atomic<int> calls{0};
    static void plain(void *ctx) { ++static_cast<Counter *>(ctx)->calls; }
    static void tempTint(int, int, void *ctx) { ++static_cast<Counter *>(ctx)->calls; }
    static void gains(const int *, void *ctx) { ++static_cast<Counter *>(ctx)->calls; }
    static void black(const unsigned short *, void *ctx) { ++static_cast<Counter *>(ctx)->calls; }
};

TEST(CallbackRelays, EachRelayRaisesItsEventAndCallsItsCallback)
{
    const int gains[3] = {1, 2, 3};
    const unsigned short offsets[3] = {4, 5, 6};
    // Each row pairs a relay with the function that registers its callback. Event 0 means that the
    // relay raises none, and a null registerCb means that the relay has no callback to register.
    // The lambdas capture nothing, since they must convert to plain function pointers.
    struct Case {
        const char *name;
        uint32_t event; // 0: none
        HRESULT (*relay)(ImplCallback &);
        void (*registerCb)(BaseImpl &, Counter *);
    } cases[] = {
        {"OnExpoEvent", EVT_EXPOSURE, [](ImplCallback &c) { return c.OnExpoEvent(); },
         [](BaseImpl &b, Counter *k) { b.put_ExpoCallback(&Counter::plain, k); }},
        {"OnTempTint", 0, [](ImplCallback &c) { return c.OnTempTint(5000, 1000); },
         [](BaseImpl &b, Counter *k) { b.tempTintCallback.set(&Counter::tempTint, k); }},
        {"OnWbGainEvent", EVT_WBGAIN,
         [](ImplCallback &c) {
             // Static, so that the lambda can use the array without a capture.
             static const int g[3] = {1, 2, 3};
             return c.OnWbGainEvent(g);
         },
         [](BaseImpl &b, Counter *k) { b.wbGainCallback.set(&Counter::gains, k); }},
        {"OnChromeEvent", EVT_CHROME, [](ImplCallback &c) { return c.OnChromeEvent(); },
         [](BaseImpl &b, Counter *k) { b.put_ChromeCallback(&Counter::plain, k); }},
        {"OnBlackEvent", EVT_BLACK,
         [](ImplCallback &c) {
             static const unsigned short o[3] = {4, 5, 6};
             return c.OnBlackEvent(o);
         },
         [](BaseImpl &b, Counter *k) { b.blackCallback.set(&Counter::black, k); }},
        {"OnFfcEvent", EVT_FFC, [](ImplCallback &c) { return c.OnFfcEvent(); }, nullptr},
        {"OnDfcEvent", EVT_DFC, [](ImplCallback &c) { return c.OnDfcEvent(); }, nullptr},
        {"OnFpncEvent", EVT_FPNC, [](ImplCallback &c) { return c.OnFpncEvent(); }, nullptr},
    };
    (void)gains;
    (void)offsets;
    for (const Case &k : cases) {
        // A new log and camera for each row, so that counts do not carry over from one relay to
        // the next.
        EventLog ev;
        ParamCamera c;
        ASSERT_EQ(c.startPull(ev), S_OK);
        ImplCallback &relay = *c.camera;
        // Without a callback: the event alone, result 0.
        EXPECT_EQ(k.relay(relay), 0) << k.name;
        Counter counter;
        if (k.registerCb) {
            k.registerCb(*c.camera, &counter);
            EXPECT_EQ(k.relay(relay), 0) << k.name;
            EXPECT_EQ(counter.calls.load(), 1) << k.name;
        }
        if (k.event) {
            // The relay ran once without a callback and, where one can be registered, once more
            // with it, so two events are due; otherwise there is one.
            const size_t expected = k.registerCb ? 2 : 1;
            EXPECT_TRUE(ev.waitCount(k.event, expected)) << k.name;
        } else {
            EXPECT_EQ(ev.count(EVT_TEMPTINT), 0u) << k.name << ": the relay raises it";
        }
    }
}

TEST(CallbackRelays, ExposureChangeWithoutCallbackStillRaisesTheEvent)
{
    EventLog ev;
    ParamCamera c;
    ASSERT_EQ(c.startPull(ev), S_OK);
    // Enters from the pipeline side, where an exposure change is reported, instead of calling the
    // relay itself.
    c.plb().OnExposure();
    EXPECT_TRUE(ev.waitCount(EVT_EXPOSURE, 1));
}

void histogram(const float *, const float *, const float *, const float *, void *) {}
void histogramV2(const int *, unsigned, void *) {}

TEST(CallbackRelays, HistogramRegistrationDependsOnTheStreamAndOption)
{
    EventLog ev;
    ParamCamera c;
    int ctx = 0;
    // Before the stream starts the request is refused and nothing is stored, so a later start does
    // not bring this callback to life.
    EXPECT_EQ(c.h()->GetHistogram(&histogram, &ctx), E_UNEXPECTED);
    EXPECT_EQ(c.pipe().HistogramCallback.fn, nullptr) << "nothing registered";
    EXPECT_EQ(c.camera->put_ProcessCallback(&histogram, &ctx, 2), E_UNEXPECTED);

    // The raw histogram registration is stored in the pipeline at once, stream or not.
    EXPECT_EQ(c.h()->GetHistogramV2(&histogramV2, &ctx), S_OK) << "works before start";
    EXPECT_EQ(c.pipe().RawHistogramCallback.ctx, &ctx);

    ASSERT_EQ(c.startPull(ev), S_OK);
    // Option 0 gives flags 1 and option 1 gives flags 3, so the option adds bit 0x02 to the bit
    // that is set in both cases.
    for (uint8_t option : {0, 1}) {
        c.camera->histogramOption = option;
        ASSERT_EQ(c.h()->GetHistogram(&histogram, &ctx), S_OK);
        // The camera is streaming, so the histogram fields are read under their lock. The lock
        // ends with each round, before the next registration.
        std::lock_guard<std::mutex> lock(c.pipe().HistoLock);
        EXPECT_EQ(c.pipe().HistogramFlags, option ? 3u : 1u);
        EXPECT_EQ(c.pipe().HistogramCallback.ctx, &ctx);
    }
}

void process(unsigned, int, unsigned, int, int, const void *, unsigned, void *) {}
void demosaic(unsigned, int, int, const void *, void *, unsigned, void *) {}

TEST(CallbackRelays, ProcessAndDemosaicReachNewPipelinesToo)
{
    ParamCamera c;
    int ctx = 0;
    // Registered while the 8-bit pipeline exists. That pipeline gets a copy, and the camera must
    // also remember the pair for pipelines built later.
    c.h()->put_Process(&process, &ctx);
    c.h()->put_Demosaic(&demosaic, &ctx);
    EXPECT_EQ(c.pipe().ProcessCallback.ctx, &ctx);
    EXPECT_EQ(c.pipe().DemosaicCallback.ctx, &ctx);

    // A pixel-format switch builds the other pipeline.
    c.plb().PixelFormat = RAW12;
    // The old pipeline and its copies are gone before PlbNew runs, so the context found in the
    // 16-bit one must come from what the camera kept.
    PL_Delete(c.plb().Pl8);
    c.plb().Pl8 = nullptr;
    c.plb().PlbNew(nullptr);
    ASSERT_NE(c.plb().Pl16, nullptr);
    EXPECT_EQ(c.plb().Pl16->ProcessCallback.ctx, &ctx);
    EXPECT_EQ(c.plb().Pl16->DemosaicCallback.ctx, &ctx);
}

// Two callbacks that each expect their own context.
int ctxA = 0, ctxB = 0;
// Atomic because the reporter thread counts while the test thread reads.
std::atomic<int> mismatches{0};
std::atomic<int> calls{0};
// A context other than ctxA means that the reporter combined this function with the context of the
// other registration.
void fA(void *ctx)
{
    ++calls;
    if (ctx != &ctxA)
        ++mismatches;
}
void fB(void *ctx)
{
    ++calls;
    if (ctx != &ctxB)
        ++mismatches;
}

TEST(CallbackRelays, AReportNeverSeesHalfARegistration)
{
    ParamCamera c;
    // Globals keep their values when the test is repeated in one process, so both counters start
    // again from zero.
    mismatches = 0;
    calls = 0;
    std::atomic<bool> done{false};
    // The reporter may begin before anything is registered; the relay then has no callback to
    // call, and nothing is counted.
    std::thread reporter([&] {
        while (!done.load())
            c.camera->OnExpoEvent();
    });
    // On a loaded machine the reporter may not run at all during a fixed number of swaps: keep
    // swapping until it has reported while they go on (bounded, so a reporter that never runs
    // fails the test instead of hanging it).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The first 100000 rounds run without looking at the count or the clock, because the left side
    // of the condition is already true.
    for (int i = 0; i < 100000 || (calls.load() == 0 && std::chrono::steady_clock::now() < deadline);
         ++i) {
        // Alternating two complete pairs gives the reporter a chance in each round to catch a
        // registration in mid-change.
        c.h()->put_ExpoCallback(&fA, &ctxA);
        c.h()->put_ExpoCallback(&fB, &ctxB);
    }
    // The thread uses done and the camera by reference, so it is stopped and joined before either
    // goes away and before the final counts are read.
    done = true;
    reporter.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Without a single report, zero mismatches would prove nothing.
    EXPECT_GT(calls.load(), 0);
}

} // namespace
} // namespace calvex::test

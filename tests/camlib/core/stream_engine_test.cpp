// The streaming engine over a recording device, a scripted frame read on a virtual clock and
// a recording camera-object host. Every wait is bounded in real time.

#include "camlib/core/stream_engine.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/stream_test_engine.h"
#include "tests/support/task_limit.h"

namespace calvex
{

// Gives the tests the engine's thread handles and the run states of its grab and pipeline threads.
// As the tests below see them, 3 is running, 1 is a pause that has been asked for but not yet
// taken up, and 2 is parked. The states can be read at any time; the handles are plain std::thread
// members, so they are to be read while no start or stop is changing them.
struct StreamEngineTestAccess {
    static int32_t grabState(StreamEngine &e) { return e.grabState_.load(); }
    static int32_t pipelineState(StreamEngine &e) { return e.pipeState_.load(); }
    static std::thread::id grabId(StreamEngine &e) { return e.grab_.get_id(); }
    static std::thread::id pipelineId(StreamEngine &e) { return e.pipeline_.get_id(); }
    static bool eventThreadRunning(StreamEngine &e) { return e.event_.joinable(); }
    static bool callbackThreadRunning(StreamEngine &e) { return e.callback_.joinable(); }
    // Threads started and not joined yet.
    static int threadsHeld(StreamEngine &e)
    {
        // A thread that has returned but was not joined is still joinable and counts here, so 0
        // means that the threads were joined and not merely that they ended.
        return int(e.grab_.joinable()) + int(e.pipeline_.joinable()) + int(e.callback_.joinable()) +
               int(e.event_.joinable());
    }
};

namespace test
{
namespace
{
namespace stream_engine_test
{

using Access = StreamEngineTestAccess;
using Calls = std::vector<std::string>;

// Captures informational and verbose lines for the lifetime of the object.
struct Log {
    // The flags are read before the body changes them, so the destructor can put back exactly what
    // was set before the test.
    Log() : saved(g_privateFlags.load())
    {
        // The bits are added to the saved ones, so flags that were already on stay on while the
        // log is captured.
        g_privateFlags.store(saved | PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_ERROR |
                             PRIVFLAG_LOG_VERBOSE);
        sink.install();
    }
    // This body runs before the sink member is destroyed, so the extra levels are off again by the
    // time the sink goes.
    ~Log() { g_privateFlags.store(saved); }
    uint32_t saved;
    CaptureLogSink sink;
};

// Callbacks of a caller that pulls its frames: no data callback is set, so processed frames wait
// in the back queue and an event announces them. The context is a bare pointer, which is why the
// tests declare the EventLog before the rig: the rig, with the threads that may still raise
// events, is destroyed first.
StreamCallbacks pullMode(EventLog &events)
{
    StreamCallbacks cb;
    cb.event = &EventLog::callback;
    cb.eventContext = &events;
    return cb;
}

// Callbacks of a caller that gets its frames pushed. Data and events carry separate contexts, and
// both logs must outlive the rig.
StreamCallbacks pushV2(FrameLog &frames, EventLog &events)
{
    StreamCallbacks cb;
    cb.dataV2 = &FrameLog::v2;
    cb.context = &frames;
    cb.event = &EventLog::callback;
    cb.eventContext = &events;
    return cb;
}

// The calls of interest, in order.
Calls only(const Calls &calls, const std::set<std::string> &keep)
{
    Calls out;
    for (const std::string &c : calls) {
        // The part before the colon is the call and the rest its argument: "StartCam:4" gives
        // "StartCam". Without a colon find returns npos, and substr then gives the whole text.
        const std::string name = c.substr(0, c.find(':'));
        // A name in keep matches the call with whatever argument it has; a full text such as
        // "StartCam:4" matches that one argument alone.
        if (keep.count(name) || keep.count(c))
            out.push_back(c);
    }
    return out;
}

// Three starts that are turned down: by the model's filter wheel flag with S_FALSE, by a stream
// that is already running with E_UNEXPECTED, and by a device that does not open with the device's
// own result.
TEST(StreamStart, Refusals)
{
    Log log;
    {
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12, {},
                      [](PlTestModel &m) { m.entry.model.flag |= MODEL_FLAG_FILTERWHEEL; });
        // Calls recorded while the rig was set up are dropped, so the empty list below speaks for
        // the start alone: it turned back before it touched the device.
        rig.dev().calls.clear();
        EXPECT_EQ(rig.engine->start(pullMode(ev)), S_FALSE);
        EXPECT_TRUE(rig.calls().empty());
        EXPECT_EQ(rig.engine->started.load(), 0);
    }
    {
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12);
        ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
        // The first stream is left running here, and the rig is then destroyed without a Stop.
        EXPECT_EQ(rig.engine->start(pullMode(ev)), E_UNEXPECTED);
        EXPECT_TRUE(log.sink.contains("start: already start"));
    }
    {
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12);
        rig.dev().openResult_ = E_ACCESSDENIED;
        EXPECT_EQ(rig.engine->start(pullMode(ev)), E_ACCESSDENIED);
        EXPECT_EQ(rig.engine->started.load(), 0);
    }
}

// A resolution can exclude pixel formats. With cfg->god at 0, a start in an excluded format is
// refused; with 1, the start switches to the format configured for that resolution and goes on.
TEST(StreamStart, ExcludedPixelFormat)
{
    for (bool god : {false, true}) {
        SCOPED_TRACE(god ? "god" : "no god");
        Log log;
        EventLog ev;
        StreamRig rig(PlModelKind::ThreeFormats);
        rig.base.cfg->god = god ? 1 : 0;
        ResPixelFormatList excluded;
        // Resolution 0 excludes RAW8, which is also the format selected below, so both runs meet
        // the exclusion.
        excluded.formats[0] = RAW8;
        excluded.count = 1;
        rig.dev().resExclusions = {excluded};
        rig.pl().PixelFormat = RAW8;
        rig.base.put("PixelFormat0", "1"); // RAW10
        const HRESULT hr = rig.engine->start(pullMode(ev));
        if (!god) {
            EXPECT_EQ(hr, E_NOTIMPL);
            EXPECT_TRUE(log.sink.contains("start: checkepf failed, pixelformat = RAW8, res = 0"));
        } else {
            EXPECT_EQ(hr, S_OK);
            // The configured entry 1 took the place of RAW8, and the start kept it as the current
            // format.
            EXPECT_EQ(rig.pl().PixelFormat, RAW10);
            EXPECT_TRUE(log.sink.contains("EpfPixelFormat: res = 0, pixelformat = RAW10"));
        }
    }
}

// How many front buffers a start allocates and hands to StartCam, and how many back buffers the
// pool holds. The front count is frontEnd, plus backEnd in raw mode, up to 1024. A failed
// allocation shortens the list, and the start goes on as long as at least two buffers were
// obtained.
TEST(StreamStart, BufferCountPoolAndAllocationFailure)
{
    struct Case {
        const char *what;
        uint32_t frontEnd, backEnd;
        uint8_t raw;
        // Index of the front buffer whose allocation fails, or -1 for none. With 3, buffers 0, 1
        // and 2 exist and three are handed over; with 1, buffer 0 alone exists, which is too few.
        int32_t allocFail;
        HRESULT result;
        uint32_t handed;
    };
    // In raw mode 4 + 3 gives 7 buffers, while 1024 + 3 = 1027 is cut to 1024.
    const Case cases[] = {
        {"front-end only", 4, 3, 0, -1, S_OK, 4},
        {"raw adds the back-end", 4, 3, 1, -1, S_OK, 7},
        {"capped at the table", 1024, 3, 1, -1, S_OK, 1024},
        {"failure: only allocated ones handed over", 6, 3, 0, 3, S_OK, 3},
        {"fewer than two: out of memory", 6, 3, 0, 1, E_OUTOFMEMORY, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12);
        rig.engine->frontEnd = c.frontEnd;
        rig.engine->backEnd = c.backEnd;
        rig.engine->rawMode = c.raw;
        rig.engine->allocFailIndex = c.allocFail;
        EXPECT_EQ(rig.engine->start(pullMode(ev)), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(rig.dev().startCamCount.load(), c.handed);
            // The pool keeps backEnd entries in raw mode too, although its buffers were counted
            // into the front side.
            EXPECT_EQ(rig.engine->back.poolSize(), c.backEnd);
            // Pool entries carry buffers except in raw mode.
            BackBuffer b;
            ASSERT_TRUE(rig.engine->back.pop(
                b, [] { return false; }, nullptr));
            EXPECT_EQ(b.buffer != nullptr, c.raw == 0);
            // Buffers start on a 1024-byte boundary. In raw mode the pointer is null and the
            // remainder is 0 as well, so the check holds for both kinds.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.buffer) % 1024, 0u);
            // The popped entry goes back, so the pool is whole again when the rig is torn down.
            rig.engine->back.returnToPool(b);
        } else {
            const Calls calls = rig.calls();
            EXPECT_NE(std::find(calls.begin(), calls.end(), "StopSensor"), calls.end())
                << "a failed start stops again";
            EXPECT_EQ(rig.engine->started.load(), 0);
        }
    }
}

// A back buffer must hold the frame in either orientation, so its size is the larger of the two
// row-size times height products.
TEST(StreamStart, BackPoolBuffersCoverARotatedFrame)
{
    // rowbytes(1921) x 1081 = 5764 x 1081 = 6,230,884 < rowbytes(1081) x 1921 = 3244 x 1921.
    Log log;
    EventLog ev;
    StreamRig rig(PlModelKind::Colour12, {}, [](PlTestModel &m) {
        // The sides are odd on purpose: rows of three bytes per pixel are rounded up to a multiple
        // of 4, so 5763 becomes 5764 and 3243 becomes 3244. With sides that are multiples of 4
        // nothing is rounded, both products are equal, and the test could not tell the
        // orientations apart.
        m.res[0].width = 1921;
        m.res[0].height = 1081;
        m.entry.model.res[0] = {1921, 1081};
    });
    ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
    EXPECT_TRUE(log.sink.contains("start: free = 3, backend = 3, size = 6231724"));
}

// Pins the order of the start's steps: the device is opened and the sensor set up before the
// pipeline, and StartCam, which sets the frames going, comes last. The model has frame memory
// because SetDdrRealtime makes no SetRealTime call without it.
TEST(StreamStart, StartStepOrderOnTheCallLog)
{
    EventLog ev;
    StreamRig rig(PlModelKind::Colour12, {},
                  [](PlTestModel &m) { m.entry.model.flag |= MODEL_FLAG_DDR; });
    rig.dev().roi_ = {0, 0, 800, 600};
    rig.dev().calls.clear();
    ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
    // The 4 after StartCam is the number of front buffers handed over, here the rig's default
    // without raw mode.
    const Calls expected = {"CpuLatencyHold:on", "OpenCamera",     "InitSensor",
                            "InitPipeLineStep1", "SensorSequence", "SetRealTime:1",
                            "CallExpoProcBoth",  "bWriteRoiN:0",   "FirstPush",
                            "StartDevice",       "StartCam:4"};
    // The names are given without arguments, so a call with a wrong argument stays in the list and
    // fails the comparison instead of being filtered out.
    EXPECT_EQ(only(rig.calls(), {"CpuLatencyHold", "OpenCamera", "InitSensor", "InitPipeLineStep1",
                                 "SensorSequence", "SetRealTime", "CallExpoProcBoth", "bWriteRoiN",
                                 "FirstPush", "StartDevice", "StartCam"}),
              expected);
}

// Each case makes one step of the start fail. The start must return that step's own result, leave
// started at 0 and stop the sensor again.
TEST(StreamStart, EachFailureIsReturnedAndStopped)
{
    struct Case {
        const char *what;
        void (*inject)(StreamRig &);
        HRESULT result;
    };
    // The cases follow the order of the steps, so the steps before the one that fails have
    // succeeded and left something to undo.
    const Case cases[] = {
        {"open", [](StreamRig &r) { r.host->openResult = E_ACCESSDENIED; }, E_ACCESSDENIED},
        {"sensor", [](StreamRig &r) { r.host->initResult = E_GEN_FAILURE; }, E_GEN_FAILURE},
        {"first push", [](StreamRig &r) { r.dev().firstPushResult = E_FAIL; }, E_FAIL},
        {"start command", [](StreamRig &r) { r.host->startDeviceResult = E_BUSY; }, E_BUSY},
        {"StartCam", [](StreamRig &r) { r.dev().startCamResult = E_TIMEOUT; }, E_TIMEOUT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12);
        c.inject(rig);
        EXPECT_EQ(rig.engine->start(pullMode(ev)), c.result);
        EXPECT_EQ(rig.engine->started.load(), 0);
        const Calls calls = rig.calls();
        // StopSensor is expected for the first case too, where the camera did not even open.
        EXPECT_NE(std::find(calls.begin(), calls.end(), "StopSensor"), calls.end());
    }
}

// A start that gets only some of its threads, as under a per-user task limit that is nearly
// used up: the threads it got end and are joined before it answers E_OUTOFMEMORY, a first
// start is stopped, a restart (which keeps the camera started) is left without threads, and
// the same start streams once threads can be had. Without the callback thread the start goes
// on and events come on the raising thread.
TEST(StreamStart, RefusedThreadEndsTheThreadsAlreadyStarted)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    // Threads are made in the order grab, pipeline, then event or callback, and allowed counts how
    // many of them get through. With 2 the grab and pipeline threads exist and the third one is
    // refused; which one that is depends on the option the case turns on.
    const struct {
        const char *what;
        unsigned allowed; // threads the start gets
        bool eventThread;
        bool callbackThread;
        bool restart;
        const char *refused; // the thread the system refused
        HRESULT result;
    } cases[] = {
        {"no grab thread", 0, false, false, false, "grab", E_OUTOFMEMORY},
        {"a grab thread, no pipeline thread", 1, false, false, false, "pipeline", E_OUTOFMEMORY},
        {"grab and pipeline threads, no event thread", 2, true, false, false, "event",
         E_OUTOFMEMORY},
        {"a restart with a grab thread, no pipeline thread", 1, false, false, true, "pipeline",
         E_OUTOFMEMORY},
        {"a restart with grab and pipeline threads, no event thread", 2, true, false, true, "event",
         E_OUTOFMEMORY},
        {"grab and pipeline threads, no callback thread", 2, false, true, false, "callback", S_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12, {}, [&](PlTestModel &m) {
            if (c.eventThread)
                m.entry.model.flag |= MODEL_FLAG_EVENT_HARDWARE;
        });
        // Band workers would take the allowance before the streaming threads.
        rig.pl().BandWorkersAllowed = 0;
        rig.engine->hwEventOption = c.eventThread ? 1 : 0;
        rig.engine->callbackThreadOption = c.callbackThread ? 1 : 0;
        // The restart cases need a camera that is started but has no stream: a full start followed
        // by stopStep leaves it so, and startStep is then the half under test.
        if (c.restart) {
            ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
            rig.engine->stopStep();
        }
        // Cleared after the preparation, whose calls would otherwise count as calls of the failing
        // start.
        rig.dev().calls.clear();
        HRESULT hr;
        {
            // The limits hold inside this block alone, since the starts further down must get
            // their threads again.
            CALVEX_NO_NEW_TASKS(none);
            CALVEX_FEW_NEW_TASKS(few, c.allowed);
            hr = c.restart ? rig.engine->startStep(false) : rig.engine->start(pullMode(ev));
        }
        EXPECT_EQ(hr, c.result);
        // The log names the refused thread. E_OUTOFMEMORY alone would not show that the allowance
        // ran out at the intended place.
        EXPECT_FALSE(
            log.sink.textsStartingWith(std::string("startStep: ") + c.refused + " thread").empty())
            << "the " << c.refused << " thread was the one refused";
        if (c.result == S_OK) {
            EXPECT_FALSE(Access::callbackThreadRunning(*rig.engine));
            rig.pl().push({2, 1, 1});
            ASSERT_TRUE(ev.waitCount(EVT_IMAGE, 1));
            // With no callback thread to hand the event to, the pipeline thread that finished the
            // frame calls the caller itself.
            EXPECT_EQ(ev.threads()[0], Access::pipelineId(*rig.engine))
                << "the event comes on the pipeline thread";
            EXPECT_EQ(rig.engine->Stop(), S_OK);
            continue;
        }
        EXPECT_EQ(Access::threadsHeld(*rig.engine), 0) << "every thread it got is joined";
        if (c.restart) {
            EXPECT_EQ(rig.engine->started.load(), 1) << "a restart keeps the camera started";
            // The camera still counts as started, so start would answer E_UNEXPECTED. The second
            // try therefore goes through stopStep and startStep, as a restart does.
            rig.engine->stopStep();
            ASSERT_EQ(rig.engine->startStep(false), S_OK);
        } else {
            EXPECT_EQ(rig.engine->started.load(), 0);
            const Calls calls = rig.calls();
            EXPECT_NE(std::find(calls.begin(), calls.end(), "StopSensor"), calls.end());
            ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
        }
        rig.pl().push({2, 1, 1});
        EXPECT_TRUE(ev.waitCount(EVT_IMAGE, 1)) << "the same start streams afterwards";
        EXPECT_EQ(rig.engine->Stop(), S_OK);
        EXPECT_EQ(Access::threadsHeld(*rig.engine), 0);
    }
}

// What each result of a frame read does to the counters. 1 and 2 are frames, and 1 also runs the
// auto exposure; 0 and -3 bring no frame and count as retries, after which the grab goes on
// reading.
TEST(StreamGrab, ResultsOfTheFrameRead)
{
    FrameLog frames;
    EventLog ev;
    StreamRig rig(PlModelKind::Colour12);
    ASSERT_EQ(rig.engine->start(pushV2(frames, ev)), S_OK);
    // The first frame has no predecessor; 11 -> 14 is a gap of two.
    rig.pl().push({1, 10, 1});
    rig.pl().push({2, 11, 1});
    rig.pl().push({0});
    rig.pl().push({-3});
    rig.pl().push({2, 14, 1});
    ASSERT_TRUE(frames.waitFrames(3));
    StreamStats &s = rig.engine->stats;
    EXPECT_EQ(s.grabOk.load(), 3u);
    EXPECT_EQ(s.grabRetry.load(), 2u);
    // From 11 to 14 the frames 12 and 13 are missing: 14 - 11 - 1 = 2. The gap is announced by a
    // single event 133, not by one for each lost frame.
    EXPECT_EQ(s.sequenceGap.load(), 2u);
    EXPECT_EQ(rig.host->autoExposures.load(), 1u);
    EXPECT_EQ(ev.count(133), 1u);
    EXPECT_EQ(frames.copy().seqs, (std::vector<uint32_t>{10, 11, 14})) << "V2 carries the record";
    // Every buffer came back but the one the grab thread holds for its next read.
    ASSERT_TRUE(waitUntil([&] { return rig.engine->front.freeCount() == 3; }));
    uint8_t stats[40];
    rig.engine->GetStreamStats(stats);
    uint32_t words[10];
    // The statistics come as 40 raw bytes. Copying them into ten 32-bit words avoids reading the
    // byte array through a pointer of another type.
    std::memcpy(words, stats, sizeof(words));
    EXPECT_EQ(std::vector<uint32_t>(words, words + 10),
              (std::vector<uint32_t>{3, 2, 0, 2, 0, 0, 0, 0, 0, 0}));
}

// The end of the stream reaches the caller also through the callback thread, whose run byte
// the failed read clears before the end is raised.
TEST(StreamGrab, ReadErrorsEndTheStream)
{
    // Both fatal results, with and without the callback thread. After -1 the caller gets event 128
    // and after -2 event 129, and in both cases a data callback without a frame.
    const struct {
        int32_t result;
        bool callbackThread;
    } cases[] = {{-1, false}, {-2, false}, {-1, true}, {-2, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + (c.callbackThread ? " callback thread" : ""));
        FrameLog frames;
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12);
        rig.engine->callbackThreadOption = c.callbackThread ? 1 : 0;
        ASSERT_EQ(rig.engine->start(pushV2(frames, ev)), S_OK);
        rig.pl().push({2, 1, 1});
        ASSERT_TRUE(frames.waitFrames(1));
        rig.pl().push({c.result});
        const uint32_t code = c.result == -2 ? 129 : 128;
        ASSERT_TRUE(ev.waitCount(code, 1));
        EXPECT_EQ(rig.engine->stats.grabErr.load(), 1u);
        // The log is read directly here instead of through copy(), so its own mutex must be held
        // against a callback that may still be writing.
        std::lock_guard<std::mutex> lock(frames.mutex);
        // This is read as soon as the event has arrived, so the null frame has to be delivered
        // before the event is raised.
        EXPECT_EQ(frames.nullFrames, 1u);
        EXPECT_EQ(frames.kinds.size(), 2u) << "one frame, then one null frame";
    }
}

// Event 130 tells a caller in video mode that frames have stopped coming. The time runs on the
// virtual clock that the scripted reads advance, so half a minute passes without real waiting.
TEST(StreamGrab, NoFrameTimeout)
{
    struct Case {
        const char *what;
        // In these cases 1 selects the limit derived from the longest exposure, and 0 turns the
        // check off.
        uint32_t timeout;
        // In trigger mode a long time without frames is normal, so the limit must not raise the
        // event there.
        uint8_t triggerMode;
        bool raised;
    };
    const Case cases[] = {
        {"automatic: 2 x 15 s + 2 s", 1, 0, true},
        {"off", 0, 0, false},
        {"trigger mode", 1, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EventLog ev;
        // Without a device trigger, trigger mode 1 would be emulated: the grab would wait for
        // triggers and would not use up the reads pushed below.
        StreamRig rig(PlModelKind::Colour12, {},
                      [](PlTestModel &m) { m.entry.model.flag |= MODEL_FLAG_TRIGGER_SOFTWARE; });
        // The longest exposure in microseconds: 15,000,000 is 15 s, which makes the limit 2 x 15 +
        // 2 = 32 s.
        rig.pl().ExpoRange[1] = 15000000;
        rig.engine->noFrameTimeout = c.timeout;
        rig.dev().triggerMode_ = c.triggerMode;
        ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
        rig.pl().push({1, 0, 0});
        rig.pl().push({0, 0, 0, 1000}, 32); // 32,000 ms without a frame: not yet
        // One frame and 32 empty reads make 33. The limit is reached here but not exceeded.
        ASSERT_TRUE(waitUntil([&] { return rig.pl().reads.load() == 33; }));
        EXPECT_EQ(ev.count(130), 0u);
        rig.pl().push({0, 0, 0, 1000}); // 33,000 ms
        ASSERT_TRUE(waitUntil([&] { return rig.engine->stats.grabRetry.load() == 33; }));
        EXPECT_EQ(ev.count(130), c.raised ? 1u : 0u);
    }
}

// Without a trigger in the device the library emulates one by reading no more frames than the
// trigger count allows, although more are ready.
TEST(StreamGrab, EmulatedTriggerReadsExactlyTheFramesAllowed)
{
    EventLog ev;
    StreamRig rig(PlModelKind::Colour12); // no device trigger
    rig.dev().triggerMode_ = 1;
    ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
    rig.pl().push({2}, 5);
    // The count is stored before the event is set, because the grab thread, once woken, goes by
    // the count.
    rig.engine->triggers.store(3);
    rig.engine->softTrigger.set();
    ASSERT_TRUE(waitUntil([&] { return rig.pl().reads.load() == 3; }));
    // Two pushed frames are still unread, so a grab that ignored the count would get past 3 within
    // these 100 ms.
    EXPECT_FALSE(waitUntil([&] { return rig.pl().reads.load() > 3; }, 100))
        << "the grab waits for the next trigger";
    rig.engine->triggers.store(1);
    rig.engine->softTrigger.set();
    ASSERT_TRUE(waitUntil([&] { return rig.pl().reads.load() == 4; }));
}

// Frames above the rate limit are not delivered to the caller, yet the raw callback still sees all
// of them.
TEST(StreamPipeline, FrameRateLimitSendsSkippedFramesToTheRawCallbackOnly)
{
    FrameLog frames;
    EventLog ev;
    // The limit is counted in virtual time, so the frame size does not matter; a small frame
    // keeps the pipeline's work per delivered frame small under the sanitizers.
    StreamRig rig(PlModelKind::Colour12, {}, [](PlTestModel &m) {
        m.res[0].width = 64;
        m.res[0].height = 48;
        m.entry.model.res[0] = {64, 48};
    });
    rig.engine->rate.setLimit(10);
    ASSERT_EQ(rig.engine->start(pushV2(frames, ev)), S_OK);
    // 300 frames 10 ms apart cover 3 s, so a limit of 10 per second lets about 30 through. The
    // bounds below, 25 and 36, leave room for how the limiter measures the rate.
    rig.pl().push({2, 0, 0, 10}, 300); // 100 fps for 3 s of virtual time
    ASSERT_TRUE(waitUntil([&] { return rig.host->rawCallbacks.load() == 300; }))
        << rig.host->rawCallbacks.load() << " raw callbacks, " << rig.pl().reads.load()
        << " frames read";
    const size_t delivered = frames.copy().kinds.size();
    EXPECT_GE(delivered, 25u);
    EXPECT_LE(delivered, 36u);
    // The pipeline counter covers delivered frames and leaves out the ones the limit skipped.
    EXPECT_EQ(rig.engine->stats.pipeline.load(), delivered);
}

// The raw callback gets the samples after the raw preparation (cropped to the ROI and
// zero-padded) with the description of a ROI frame, before the processing; the frames the
// frame-rate limit skips get the same. Without a ROI there is no description.
TEST(StreamPipeline, RawCallbackSeesThePreparedFrameAndItsDescription)
{
    // With a ROI the raw callback must see 32 x 16 and a description; without one it sees no
    // description, and the host records a size of 0 x 0.
    for (const bool roi : {true, false}) {
        SCOPED_TRACE(roi ? "roi" : "whole frame");
        FrameLog frames;
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12, {}, [](PlTestModel &m) {
            m.res[0].width = 64;
            m.res[0].height = 48;
            m.entry.model.res[0] = {64, 48};
        });
        rig.pl().PixelFormat = RAW12;
        rig.host->zeroPadding = true;
        // A sensor without ROI hardware: the whole frame comes, the library crops it.
        if (roi)
            rig.dev().roiRequested_ = Rect{0, 0, 32, 16};
        // At 100 frames a second a limit of 10 skips most of the 60 frames, so the loop below
        // checks delivered and skipped frames alike.
        rig.engine->rate.setLimit(10);
        ASSERT_EQ(rig.engine->start(pushV2(frames, ev)), S_OK);
        constexpr uint32_t kFrames = 60;
        rig.pl().push({2, 0, 0, 10}, kFrames); // 100 fps of virtual time
        ASSERT_TRUE(waitUntil([&] { return rig.host->rawCallbacks.load() == kFrames; }))
            << rig.host->rawCallbacks.load();
        EXPECT_LT(frames.copy().kinds.size(), kFrames) << "the limit skipped frames";
        // The pipeline thread fills rawSeen, so the list is read under its lock.
        std::lock_guard<std::mutex> lock(rig.host->rawLock);
        ASSERT_EQ(rig.host->rawSeen.size(), kFrames);
        for (uint32_t i = 0; i < kFrames; ++i) {
            const FakeStreamHost::RawSeen &seen = rig.host->rawSeen[i];
            EXPECT_EQ(seen.described, roi) << i;
            EXPECT_EQ(seen.width, roi ? 32u : 0u) << i;
            EXPECT_EQ(seen.height, roi ? 16u : 0u) << i;
            // Frame n's first bytes are n: its first 12-bit sample 0x0n0n comes shifted up.
            const uint32_t n = (i + 1) & 0xFF;
            // Shifting by 4 moves a 12-bit sample to the top of 16 bits, and the cast drops what
            // goes beyond them. Frame 1 gives 0x0101 and then 0x1010; frame 60 (0x3C) gives
            // 0x3C3C, then 0x3C3C0, which is cut to 0xC3C0.
            EXPECT_EQ(seen.first, static_cast<uint16_t>((n * 0x101u) << 4)) << i;
        }
    }
}

// When several data callbacks are set, one of them gets the frame: dataExt comes before dataV3,
// then dataV2, then data. Each case takes away the callback that won the case before it.
TEST(StreamDelivery, PushCallbackChoice)
{
    struct Case {
        bool ext, v3, v2, plain;
        const char *kind;
    };
    const Case cases[] = {
        {true, true, true, true, "ext"},
        {false, true, true, true, "v3"},
        {false, false, true, true, "v2"},
        {false, false, false, true, "plain"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        FrameLog frames;
        StreamRig rig(PlModelKind::Colour12);
        StreamCallbacks cb;
        cb.context = &frames;
        cb.dataExt = c.ext ? &FrameLog::ext : nullptr;
        cb.dataV3 = c.v3 ? &FrameLog::v3 : nullptr;
        cb.dataV2 = c.v2 ? &FrameLog::v2 : nullptr;
        cb.data = c.plain ? &FrameLog::plain : nullptr;
        // Raw output: the callbacks see the frame's own bytes, whatever processing does.
        rig.engine->rawMode = 1;
        ASSERT_EQ(rig.engine->start(cb), S_OK);
        rig.pl().push({2, 77, 1}, 2);
        ASSERT_TRUE(frames.waitFrames(2));
        const FrameLog::Copy got = frames.copy();
        // Two frames give exactly two entries, so no second callback was called for the same
        // frame.
        EXPECT_EQ(got.kinds, (std::vector<std::string>{c.kind, c.kind}));
        EXPECT_EQ(got.firstBytes, (std::vector<uint8_t>{1, 2})) << "the frame's own data";
        // The plain callback has no frame record, so there is no sequence number to compare.
        if (std::string(c.kind) != "plain") {
            EXPECT_EQ(got.seqs[0], 77u);
        }
    }
}

// Where a finished frame goes when the caller pulls. It is queued on the back side and announced
// by an image event, or by syncLock in place of the event while a TriggerSync waits. With real
// time at -1 a new frame replaces the one still waiting, but each frame is still announced.
TEST(StreamDelivery, PullQueuesAndEvents)
{
    struct Case {
        const char *what;
        int32_t realTime;
        bool syncWaiting;
        size_t queued;
        size_t images;
    };
    const Case cases[] = {
        {"every frame waits", 0, false, 3, 3},
        {"real-time -1: only the newest waits", -1, false, 1, 3},
        {"a waiting TriggerSync takes it through syncLock", 0, true, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12);
        // Four back buffers for three frames that nobody pulls, so the pipeline does not have to
        // wait for a free one.
        rig.engine->backEnd = 4;
        rig.pl().RealTime = static_cast<uint32_t>(c.realTime);
        ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
        rig.engine->syncWaiting.store(c.syncWaiting ? 1 : 0);
        for (uint32_t i = 1; i <= 3; ++i) {
            // The frames go in one at a time, each after the last was announced. Otherwise several
            // sets of syncLock could merge into one and a later wait would run out.
            rig.pl().push({2, i, 1});
            // Each frame is taken through syncLock or announced by an image event.
            if (c.syncWaiting)
                ASSERT_TRUE(rig.engine->syncLock.wait(kWaitBoundMs));
            else
                ASSERT_TRUE(ev.waitCount(4, i));
        }
        EXPECT_EQ(ev.count(4), c.images);
        EXPECT_EQ(rig.engine->back.videoSize(), c.queued);
        BackBuffer newest;
        // Empties the queue from the oldest entry on. The call that finds it empty leaves the
        // argument alone, so newest ends up with the frame that was queued last.
        while (rig.engine->back.takeVideo(newest)) {
        }
        EXPECT_EQ(newest.frame.seq, 3u);
        EXPECT_EQ(newest.frame.width, 1920u);
    }
}

// With real time at 1 the front side keeps a single ready frame: a newer one sends the older back
// to the free list, so a slow pipeline works on the latest picture.
TEST(StreamDelivery, RealTimeProcessesOnlyTheNewestReadyFrame)
{
    FrameLog frames;
    EventLog ev;
    StreamRig rig(PlModelKind::Colour12);
    rig.pl().RealTime = 1;
    ASSERT_EQ(rig.engine->start(pushV2(frames, ev)), S_OK);
    // The pipeline is parked so that the three frames pile up instead of being processed as they
    // come.
    ASSERT_TRUE(rig.engine->interrupt_pipeline(true));
    rig.pl().push({2, 1, 1});
    rig.pl().push({2, 2, 1});
    rig.pl().push({2, 3, 1});
    // The grab starts a read after it has queued the frame before, so a fourth started read means
    // that frame 3 is in the ready list.
    ASSERT_TRUE(waitUntil([&] { return rig.pl().readsStarted.load() == 4; }));
    EXPECT_EQ(rig.engine->front.readyCount(), 1u) << "older ready frames went back";
    rig.engine->interrupt_pipeline(false);
    ASSERT_TRUE(frames.waitFrames(1));
    // A second frame would have to show up within 100 ms; none may, since frames 1 and 2 were
    // given back unprocessed.
    EXPECT_FALSE(frames.waitFrames(2, 100));
    EXPECT_EQ(frames.copy().seqs, (std::vector<uint32_t>{3}));
    EXPECT_EQ(rig.engine->stats.pipeline.load(), 1u);
}

// A frame that is already being processed when a pause is asked for must not reach the caller, and
// its front buffer must still return to the free list.
TEST(StreamDelivery, NothingIsDeliveredOnceThePipelineLeavesRunning)
{
    FrameLog frames;
    EventLog ev;
    StreamRig rig(PlModelKind::Colour12);
    std::thread parker;
    StreamCallbacks cb = pushV2(frames, ev);
    // The output request runs on the pipeline thread inside the frame: a pause request
    // arrives while the frame is in flight.
    static StreamRig *current = nullptr;
    // The buffer callback is a plain function pointer, so its lambda cannot capture anything. It
    // reaches the rig and the thread through these statics, which are set again on each run of the
    // test.
    static std::thread *parkerThread = nullptr;
    current = &rig;
    parkerThread = &parker;
    cb.buffer = [](int, unsigned char **, unsigned char **, unsigned char **, unsigned, void *) {
        *parkerThread = std::thread([] { current->engine->interrupt_pipeline(true); });
        // Keeps the pipeline inside the frame until the request is recorded as state 1, so that
        // the pause is sure to arrive in mid-frame.
        waitUntil([] { return Access::pipelineState(*current->engine) == 1; });
    };
    ASSERT_EQ(rig.engine->start(cb), S_OK);
    rig.pl().push({2, 1, 1});
    ASSERT_TRUE(waitUntil([&] { return rig.host->rawCallbacks.load() == 1 && parker.joinable(); }));
    // Once the request has returned the pipeline is parked, so the state can be checked without a
    // further wait.
    parker.join();
    EXPECT_EQ(Access::pipelineState(*rig.engine), 2);
    EXPECT_TRUE(frames.copy().kinds.empty());
    ASSERT_TRUE(waitUntil([&] { return rig.engine->front.freeCount() == 3; }))
        << "the dropped frame's buffer came back";
    // The pipeline is let go again before the rig is torn down.
    rig.engine->interrupt_pipeline(false);
}

// When the caller does not pull, the frames back up from the back pool to the front buffers, and
// the grab stops reading instead of dropping frames.
TEST(StreamDelivery, BackPressureLosesNoFrame)
{
    Log log;
    EventLog ev;
    StreamRig rig(PlModelKind::Colour12);
    ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
    // Twenty frames are far more than the four front and three back buffers can take in, so both
    // sides are bound to fill up.
    rig.pl().push({2}, 20);
    // The caller never pulls: the pool empties, the pipeline waits, the front side fills.
    ASSERT_TRUE(waitUntil([&] {
        return rig.engine->stats.backFull.load() > 0 && rig.engine->stats.frontFull.load() > 0;
    }));
    EXPECT_TRUE(log.sink.contains("thread_grab: full front buffer, 1"));
    ASSERT_TRUE(rig.engine->interrupt_pipeline(true));
    // The grab thread may still be filling a buffer the pipeline freed before it waited: with
    // both threads parked every frame read is counted where it went.
    ASSERT_TRUE(rig.engine->interrupt_grab(true));
    const uint32_t reads = rig.pl().reads.load();
    EXPECT_EQ(reads, rig.engine->stats.grabOk.load());
    // A frame that was read is either processed or still waiting in the ready list. A lost frame
    // would make the number of reads larger than this sum.
    EXPECT_EQ(reads, rig.engine->stats.pipeline.load() + rig.engine->front.readyCount());
    EXPECT_EQ(rig.engine->back.videoSize(), 3u);
    rig.engine->interrupt_grab(false);
    rig.engine->interrupt_pipeline(false);
    // Both threads run again by now, and Stop must end them although the pipeline has no back
    // buffer to go on with.
    EXPECT_EQ(rig.engine->Stop(), S_OK);
    EXPECT_EQ(rig.engine->front.count(), 0u);
}

// The two ways an event reaches the caller. eventV2 is called directly on the raising thread;
// event goes through the callback thread's queue when that thread is enabled.
TEST(StreamEvents, DirectQueuedAndPrivate)
{
    Log log;
    {
        // eventCallbackV2 runs on the raising thread even with the callback thread on.
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12);
        rig.engine->callbackThreadOption = 1;
        StreamCallbacks cb;
        cb.eventV2 = &EventLog::callbackV2;
        cb.eventContext = &ev;
        ASSERT_EQ(rig.engine->start(cb), S_OK);
        rig.engine->EvtCallback(9, 0, nullptr);
        // No wait is needed: the callback has already run by the time EvtCallback returns.
        ASSERT_EQ(ev.codes(), (std::vector<uint32_t>{9}));
        EXPECT_EQ(ev.threads()[0], std::this_thread::get_id());
    }
    {
        // With the callback thread, codes arrive in order on that one thread.
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12);
        rig.engine->callbackThreadOption = 1;
        ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
        for (uint32_t code = 1; code <= 10; ++code)
            rig.engine->EvtCallback(code, 0, nullptr);
        // A failure code from inside the library. It marks the engine as failed and is logged as a
        // private event, and it is also passed on to the caller, in its place behind the ten codes
        // before it.
        rig.engine->EvtCallback(0x8007001F, 0, nullptr);
        ASSERT_TRUE(ev.waitFor([](const std::vector<uint32_t> &l) { return l.size() == 11; }));
        std::vector<uint32_t> expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x8007001F};
        EXPECT_EQ(ev.codes(), expected);
        const auto ids = ev.threads();
        EXPECT_NE(ids[0], std::this_thread::get_id());
        // One thread id for all eleven events. With more than one delivering thread the order
        // checked above could not be relied on.
        EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), [&](auto id) { return id == ids[0]; }));
        EXPECT_EQ(rig.engine->failed.load(), 1);
        EXPECT_TRUE(log.sink.contains("PrivateEvent: 0x8007001f"));
    }
}

// The event thread reads records from the device, whose first byte is the type. Types 1 and 2
// carry a 32-bit value with the low byte first and give events 0x4000 and 0x4001, so {1, 0x10, 0,
// 0, 0} is an exposure start with value 16.
TEST(StreamEvents, EventPipeRecords)
{
    Log log;
    EventLog ev;
    StreamRig rig(PlModelKind::Colour12, {},
                  [](PlTestModel &m) { m.entry.model.flag |= MODEL_FLAG_EVENT_HARDWARE; });
    rig.engine->hwEventOption = 1;
    rig.host->hasAf = true;
    ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
    ASSERT_TRUE(Access::eventThreadRunning(*rig.engine));
    rig.dev().pushPipe({1, 0x10, 0, 0, 0});
    rig.dev().pushPipe({2, 0x20, 0, 0, 0});
    // This record has no value to decode and is reported as event 0x4003, the third in the list
    // below.
    rig.dev().pushPipe({0xEE});
    // The event 0x4000 is still raised, with 0 logged as its value.
    rig.dev().pushPipe({1}); // too short for its value
    // Neither this record nor the failed read after it raises an event, and the thread goes on:
    // the autofocus record behind them still arrives.
    rig.dev().pushPipe({0xFF, 1, 2});
    rig.dev().pushPipe({}, E_FAIL);
    rig.dev().pushPipe({3, 9, 9, 9}); // an autofocus record
    ASSERT_TRUE(ev.waitFor([](const std::vector<uint32_t> &l) { return l.size() == 4; }));
    EXPECT_EQ(ev.codes(), (std::vector<uint32_t>{0x4000, 0x4001, 0x4003, 0x4000}));
    EXPECT_TRUE(log.sink.contains("thread_event: expo start, 16"));
    EXPECT_TRUE(log.sink.contains("thread_event: expo stop, 32"));
    EXPECT_TRUE(log.sink.contains("thread_event: expo start, 0"));
    // The host takes the autofocus record without raising an event, so it needs a wait of its own.
    // It also has to be through before hasAf is changed below, or it would be decoded as an
    // ordinary type 3.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(rig.host->afLock);
        return rig.host->afLengths.size() == 1;
    }));
    EXPECT_EQ(rig.host->afLengths[0], 4u) << "the received length";

    // Without a lens controller 3 and 4 are decoded; E_INVALIDARG ends the thread.
    rig.host->hasAf = false;
    rig.dev().pushPipe({3});
    rig.dev().pushPipe({4});
    // E_FAIL above was skipped, whereas this result ends the thread, which the exit line in the
    // log shows.
    rig.dev().pushPipe({}, E_INVALIDARG);
    ASSERT_TRUE(ev.waitFor([](const std::vector<uint32_t> &l) { return l.size() == 6; }));
    EXPECT_EQ(ev.codes()[4], 0x4002u);
    EXPECT_EQ(ev.codes()[5], 0x4004u);
    ASSERT_TRUE(waitUntil([&] { return log.sink.contains("thread_event: -->"); }));
}

// Pause works on a started camera alone. A call that would change nothing answers S_FALSE and does
// not reach the device, so the five calls here make two device calls.
TEST(StreamControl, PauseStates)
{
    EventLog ev;
    StreamRig rig(PlModelKind::Colour12);
    EXPECT_EQ(rig.engine->Pause(1), E_UNEXPECTED);
    ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
    EXPECT_EQ(rig.engine->Pause(1), S_OK);
    EXPECT_EQ(rig.engine->Pause(1), S_FALSE);
    EXPECT_EQ(rig.engine->paused.load(), 1);
    // While paused the pipeline releases what is ready.
    FrontBuffer *fb = rig.engine->front.takeFree();
    rig.engine->front.queueReady(fb, false);
    ASSERT_TRUE(waitUntil([&] { return rig.engine->front.readyCount() == 0; }));
    // Released is not processed: the buffer left the ready list without being counted.
    EXPECT_EQ(rig.engine->stats.pipeline.load(), 0u);
    EXPECT_EQ(rig.engine->Pause(0), S_OK);
    EXPECT_EQ(rig.engine->Pause(0), S_FALSE);
    const Calls calls = rig.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Pause"), 2);
}

// Parking the grab thread and letting it go again. A request from the grab thread itself is
// refused, since it would wait for its own thread to park.
TEST(StreamControl, InterruptGrab)
{
    EventLog ev;
    StreamRig rig(PlModelKind::Colour12);
    // -1 means that the hook has not run yet; 0 and 1 are the answers of interrupt_grab.
    std::atomic<int> onGrab{-1};
    rig.host->onAutoExposure = [&] { onGrab = rig.engine->interrupt_grab(true) ? 1 : 0; };
    ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
    // Result 1 makes the grab thread run the auto exposure, which calls the hook on that thread.
    rig.pl().push({1});
    ASSERT_TRUE(waitUntil([&] { return onGrab.load() != -1; }));
    EXPECT_EQ(onGrab.load(), 0) << "refused on the grab thread";

    // The refused request left no trace: the grab is still running and was not left waiting to
    // park.
    EXPECT_EQ(Access::grabState(*rig.engine), 3);
    EXPECT_TRUE(rig.engine->interrupt_grab(true));
    EXPECT_EQ(Access::grabState(*rig.engine), 2);
    EXPECT_FALSE(rig.engine->interrupt_grab(true)) << "already parked";
    EXPECT_TRUE(rig.engine->interrupt_grab(false));
    EXPECT_EQ(Access::grabState(*rig.engine), 3);
    rig.pl().push({2});
    // The first frame and the one pushed after the release make 2, so the grab reads again after
    // it was parked.
    ASSERT_TRUE(waitUntil([&] { return rig.engine->stats.grabOk.load() == 2; }));
}

// A flush drops the frames waiting on both sides and returns their buffers to the pool. The
// device's frame memory is flushed as well on models that have it, and on a stopped camera the
// call just succeeds.
TEST(StreamControl, Flush)
{
    for (bool ddr : {false, true}) {
        SCOPED_TRACE(ddr ? "frame memory" : "no frame memory");
        Log log;
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12, {}, [ddr](PlTestModel &m) {
            if (ddr)
                m.entry.model.flag |= MODEL_FLAG_DDR;
        });
        EXPECT_EQ(rig.engine->flush(3, true), S_OK) << "not started";
        ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
        rig.pl().push({2}, 2);
        // Once both image events are in, both frames sit in the back queue and none is left in
        // front, which is what the log line reports.
        ASSERT_TRUE(ev.waitCount(4, 2));
        rig.dev().calls.clear();
        EXPECT_EQ(rig.engine->flush(3, true), S_OK);
        EXPECT_TRUE(log.sink.contains("flush: front = 0, back = 2"));
        EXPECT_EQ(rig.engine->back.videoSize(), 0u);
        EXPECT_EQ(rig.dev().count("DdrFlush"), ddr ? 1u : 0u);
        // The two flushed buffers are back: 1 left over and 2 returned make 3.
        EXPECT_EQ(rig.engine->back.poolSize(), 3u);
    }
}

// Real-time mode of the frame memory goes on when real time is 1 or -1, when the depth is 1, or
// when auto exposure runs in video mode. Without frame memory the call answers E_NOTIMPL and
// leaves the camera alone.
TEST(StreamControl, SetDdrRealtime)
{
    struct Case {
        const char *what;
        bool ddr;
        int32_t realTime;
        uint8_t depth;
        uint8_t triggerMode;
        uint8_t ae;
        HRESULT result;
        const char *call;
    };
    // The cases for real time and depth use trigger mode with auto exposure off, so the rule for
    // video with auto exposure cannot be what turns the mode on.
    const Case cases[] = {
        {"no frame memory", false, 1, 0, 0, 1, E_NOTIMPL, nullptr},
        {"real-time 1", true, 1, 0, 1, 0, S_OK, "SetRealTime:1"},
        {"real-time -1", true, -1, 0, 1, 0, S_OK, "SetRealTime:1"},
        {"depth 1", true, 0, 1, 1, 0, S_OK, "SetRealTime:1"},
        {"video with auto exposure", true, 0, 0, 0, 1, S_OK, "SetRealTime:1"},
        {"trigger with auto exposure", true, 0, 0, 1, 1, S_OK, "SetRealTime:0"},
        {"nothing asks for it", true, 2, 0, 0, 0, S_OK, "SetRealTime:0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamRig rig(PlModelKind::Colour12, {}, [&c](PlTestModel &m) {
            if (c.ddr)
                m.entry.model.flag |= MODEL_FLAG_DDR;
        });
        rig.pl().RealTime = static_cast<uint32_t>(c.realTime);
        rig.engine->ddrDepth = c.depth;
        rig.dev().triggerMode_ = c.triggerMode;
        rig.pl().ActivePipeline()->Settings.AutoExposureEnable = c.ae;
        rig.dev().calls.clear();
        // A value that the call does not write, so an untouched camera can be told from one that
        // was set to 0 or 1.
        rig.dev().realTime_ = 7;
        EXPECT_EQ(rig.engine->SetDdrRealtime(), c.result);
        EXPECT_EQ(rig.calls(), c.call ? Calls{c.call} : Calls{});
        // The camera keeps the mode it was given, for the models that program it again with
        // their line timing.
        const int stored = !c.call ? 7 : (std::string(c.call) == "SetRealTime:1" ? 1 : 0);
        EXPECT_EQ(rig.dev().realTime_, stored);
    }
}

// The path of a transport that fills front buffers on its own threads: it takes one with get_front
// and hands it back with put_front, either to be processed or unused.
TEST(StreamControl, TransportBufferHandOver)
{
    Log log;
    EventLog ev;
    StreamRig rig(PlModelKind::Colour12, {}, [](PlTestModel &m) {
        m.entry.model.flag |= MODEL_FLAG_GIGE1; // reads frames on its own threads
    });
    ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
    // Changed after the start, so that RAW12 in a record shows that get_front filled the record in
    // when the buffer was taken.
    rig.pl().PixelFormat = RAW12;
    StreamEngine &e = *rig.engine;
    FrontBuffer *taken[4] = {};
    // All four buffers can be taken, as no grab thread of the engine holds one for its next read.
    for (FrontBuffer *&fb : taken) {
        fb = e.get_front(nullptr);
        ASSERT_NE(fb, nullptr);
        EXPECT_EQ(fb->pixelFormat, RAW12) << "the record is prepared";
    }
    // With all buffers out the answer is null. It is counted and logged as a full front side, and
    // the transport has to live without a buffer.
    EXPECT_EQ(e.get_front(nullptr), nullptr);
    EXPECT_EQ(e.stats.frontFull.load(), 1u);
    EXPECT_TRUE(log.sink.contains("get_front: full front buffer, 1"));

    // With false the buffer goes back to the free list unprocessed; with true, further down, it is
    // queued for the pipeline.
    e.put_front(taken[0], false);
    EXPECT_EQ(e.front.freeCount(), 1u);
    EXPECT_EQ(e.get_front(taken[0]), taken[0]) << "a named buffer is taken out of its list";
    EXPECT_EQ(e.front.freeCount(), 0u);
    // The buffers were sized for this start's RAW8 frames; a RAW12 frame would not fit.
    taken[1]->pixelFormat = RAW8;
    e.put_front(taken[1], true);
    ASSERT_TRUE(ev.waitCount(EVT_IMAGE, 1)) << "a queued buffer is processed";
}

// Stop joins the pipeline thread, so a call from a data callback, which runs on that thread, would
// wait for itself. It is refused with E_WRONG_THREAD and the stream keeps running.
TEST(StreamStop, FromADataCallbackIsRefusedWithoutDeadlock)
{
    Log log;
    FrameLog frames;
    EventLog ev;
    StreamRig rig(PlModelKind::Colour12);
    // 1 stands for "not called yet"; neither expected answer has that value.
    std::atomic<HRESULT> stopResult{1}, checkResult{1};
    frames.onFrame = [&] {
        checkResult = rig.engine->CheckWrongThread();
        stopResult = rig.engine->Stop();
    };
    ASSERT_EQ(rig.engine->start(pushV2(frames, ev)), S_OK);
    EXPECT_EQ(rig.engine->CheckWrongThread(), S_OK) << "the caller's thread";
    rig.pl().push({2});
    // stopResult is written last in the callback, so checkResult is set too once this wait ends.
    ASSERT_TRUE(waitUntil([&] { return stopResult.load() != 1; }));
    EXPECT_EQ(checkResult.load(), E_WRONG_THREAD);
    EXPECT_EQ(stopResult.load(), E_WRONG_THREAD);
    EXPECT_TRUE(log.sink.contains("stop: wrong thread"));
    EXPECT_TRUE(log.sink.contains("CheckWrongThread: wrong thread"));
    EXPECT_EQ(rig.engine->started.load(), 1);
    // The same call from the test's own thread goes through, so the refusal left nothing half
    // stopped.
    EXPECT_EQ(rig.engine->Stop(), S_OK);
}

TEST(StreamStop, OnAStoppedCameraOnlyLogs)
{
    Log log;
    StreamRig rig(PlModelKind::Colour12);
    rig.dev().calls.clear();
    // Removes the lines logged while the rig was built, because the whole log is compared below.
    log.sink.clear();
    EXPECT_EQ(rig.engine->Stop(), S_OK);
    EXPECT_EQ(log.sink.texts(), (std::vector<std::string>{"stop: <--", "stop: -->"}));
    EXPECT_TRUE(rig.calls().empty());
}

// Pins what Stop does and in which order. The threads are joined from the source onwards, grab,
// pipeline, then event, so no thread is still feeding one that is gone; the buffers are freed
// after that.
TEST(StreamStop, OrderOnTheCallLog)
{
    struct Case {
        const char *what;
        bool tree;
        uint8_t saveAtStop;
        // DumpCfg is expected when there is a configuration tree and saving at stop is on. Either
        // one alone is not enough.
        bool dump;
    };
    const Case cases[] = {
        {"tree and save at stop", true, 1, true},
        {"no save at stop", true, 0, false},
        {"no tree", false, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12, PlRigOptions(true, c.tree),
                      [](PlTestModel &m) { m.entry.model.flag |= MODEL_FLAG_EVENT_HARDWARE; });
        rig.engine->hwEventOption = 1;
        rig.engine->saveAtStop = c.saveAtStop;
        ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
        rig.pl().push({2});
        ASSERT_TRUE(ev.waitCount(4, 1));
        rig.dev().calls.clear();
        EXPECT_EQ(rig.engine->Stop(), S_OK);
        // StartCam:0 comes first, so the frames stop before anything else is taken down; the
        // device itself is stopped last.
        Calls expected = {"StartCam:0", "FeedPipe", "CpuLatencyHold:off", "FlushCfg"};
        if (c.dump)
            expected.push_back("DumpCfg");
        expected.insert(expected.end(), {"StopSensor", "StopDevice"});
        EXPECT_EQ(rig.calls(), expected);
        const auto texts = log.sink.texts();
        // Position of a line in the log. A line that was not logged gives the size of the list,
        // which lies behind all real positions.
        const auto at = [&](const std::string &t) {
            return std::find(texts.begin(), texts.end(), t) - texts.begin();
        };
        EXPECT_LT(at("stopStep: finish to join grab thread"),
                  at("stopStep: begin to join pipeline thread"));
        EXPECT_LT(at("stopStep: finish to join pipeline thread"),
                  at("stopStep: begin to join event thread"));
        // A pull still in progress works on a back buffer, so Stop waits for pulls to end before
        // it frees the buffers.
        EXPECT_LT(at("stopStep: fini to wait pull, 0"), at("reset_backbuffer"));
        EXPECT_LT(at("reset_backbuffer"), at("Fini"));
        EXPECT_EQ(rig.engine->front.count(), 0u);
        EXPECT_EQ(rig.engine->back.poolSize(), 0u);
        EXPECT_EQ(rig.engine->started.load(), 0);
        EXPECT_EQ(rig.pl().DeviceReady, 0);
    }
}

// Under a sanitizer its own allocator serves malloc and the C library's figures stand still;
// LeakSanitizer checks what the figures check here.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kHeapFigures = false;
#else
constexpr bool kHeapFigures = true;
#endif

// Bytes the C library's allocator holds (arena and mapped blocks).
int64_t heapBytes()
{
    // Large blocks are mapped on their own and are missing from uordblks, so hblkhd has to be
    // added. Frame buffers are of that size, and without it they could escape the count.
    const struct mallinfo2 m = mallinfo2();
    return static_cast<int64_t>(m.uordblks) + static_cast<int64_t>(m.hblkhd);
}

// Destroying the engine must do the work of a Stop that was not called, and free the buffers
// wherever they are: in the pool, in the queue, with the grab thread or lent to a caller.
TEST(StreamStop, DestroyedWhileStartedFreesEveryBuffer)
{
    EventLog ev;
    StreamRig rig(PlModelKind::Colour12);
    rig.engine->backEnd = 4;
    // Taken after the rig was built, so the difference shows what the start allocated and not the
    // rig itself.
    const int64_t before = heapBytes();
    ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
    for (uint32_t i = 1; i <= 3; ++i) {
        rig.pl().push({2, i, 1});
        ASSERT_TRUE(ev.waitCount(4, i));
    }
    // One frame is out with a caller (a pull in progress), the others are queued or pooled.
    BackBuffer lent;
    ASSERT_TRUE(rig.engine->back.takeVideo(lent));
    ASSERT_NE(lent.buffer, nullptr);
    const int64_t started = heapBytes();
    rig.engine.reset(); // the owner never called Stop
    // A back buffer of 1920 x 1080 output is several megabytes; what is left must be far less.
    const int64_t oneBuffer = int64_t{1920} * 1080 * 3;
    if (kHeapFigures) {
        EXPECT_GT(started - before, 4 * oneBuffer) << "the start allocated the buffers";
        EXPECT_LT(heapBytes() - before, oneBuffer / 2);
    }
}

// The band workers are made at a start and ended at a Stop. With 8 processors there are 3 of them,
// and a second start must show 3 again and not 6.
TEST(StreamStop, RestartKeepsOneSetOfBandWorkers)
{
    const int32_t saved = loadFacts().onlineCpus;
    mutableLoadFacts().onlineCpus = 8;
    {
        // The inner block destroys the rig before the processor count is put back, so the rig sees
        // one value throughout.
        EventLog ev;
        StreamRig rig(PlModelKind::Colour12);
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(rig.engine->start(pullMode(ev)), S_OK);
            EXPECT_EQ(rig.pl().ActivePipeline()->Bands.workerCount, 3u);
            EXPECT_EQ(rig.engine->Stop(), S_OK);
            EXPECT_EQ(rig.pl().ActivePipeline()->Bands.workerCount, 0u);
        }
    }
    mutableLoadFacts().onlineCpus = saved;
}

}  // namespace stream_engine_test
} // namespace
} // namespace test
} // namespace calvex

/*
 * Drives camera objects against a simulated producer and checks what reached it, using its call
 * log, its registers and the frames that come back. A test finds a camera through the manager,
 * opens it with two buffer callbacks and starts it with a table of buffers; filled ones arrive in
 * a queue, and CycleBuffer gives them back to the stream. StartCam with a null table and 0 is the
 * stop. Several tests fail a start on purpose and check that the failure is held until that stop.
 */
#include "camlib/gentl/tl_engine.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "camlib/core/cam_cfg.h"
#include "camlib/gentl/tl_impl.h"
#include "camlib/gentl/tl_xml.h"
#include "tests/camlib/gentl/tlsim_access.h"
#include "tests/support/task_limit.h"

using namespace calvex;
using namespace calvex::gentl;
using namespace calvex::gentl::test;

namespace
{

// ERROR_BUSY (170, 0xAA) as an HRESULT, the answer of OpenCam when another camera keeps the
// interface for too long.
constexpr HRESULT kBusy = static_cast<HRESULT>(0x800700AAu);

// Front buffers of the camera object, and the hand-back queue the engine fills.
struct Buffers {
    // Sized once by the constructor and not resized afterwards, because table holds the addresses
    // of its elements.
    std::vector<FrontBuffer> fbs;
    std::vector<FrontBuffer *> table;
    std::mutex m;
    std::condition_variable cv;
    std::deque<FrontBuffer *> filled;
    // Number of getFront() calls. It is atomic because tests read it while the engine is running.
    std::atomic<int> taken{0};

    Buffers(size_t count, uint32_t bytes) : fbs(count)
    {
        for (FrontBuffer &fb : fbs) {
            std::memset(static_cast<void *>(&fb), 0, sizeof fb);
            // The destructor frees through base, so base must keep the address of the allocation.
            fb.base = fb.data = static_cast<uint8_t *>(std::calloc(bytes, 1));
            fb.size = bytes;
            table.push_back(&fb);
        }
    }
    ~Buffers()
    {
        for (FrontBuffer &fb : fbs)
            std::free(fb.base);
    }
    // Answers with the same buffer it was given, so frames land in the announced memory and no
    // other buffer takes its place.
    FrontBufferGetFn getFront()
    {
        return [this](FrontBuffer *fb) {
            ++taken;
            return fb;
        };
    }
    FrontBufferPutFn handBack()
    {
        return [this](FrontBuffer *fb, int32_t ok) {
            // A hand-back with any other flag fails the test, whichever test it is.
            EXPECT_EQ(ok, 1);
            std::lock_guard<std::mutex> lock(m);
            filled.push_back(fb);
            cv.notify_all();
        };
    }
    // The next filled buffer within a bound, null when none came.
    FrontBuffer *next(int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m);
        // The predicate is tested before any waiting, so a timeout of 0 takes a frame that is
        // already queued and otherwise returns null at once.
        if (!cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !filled.empty(); }))
            return nullptr;
        FrontBuffer *fb = filled.front();
        filled.pop_front();
        return fb;
    }
};

struct TLEngine : ManagerFixture {
    Sim sim{"tlsim"};
    CamCfg cfg;

    void SetUp() override
    {
        start({simPath("tlsim")});
        pass();
    }
    // All cameras of a test share the fixture's cfg by pointer.
    std::unique_ptr<TLImpl> camera(const char *id)
    {
        auto cam = TLFindCam(*mngr, 0, id);
        EXPECT_NE(cam, nullptr) << id;
        return std::make_unique<TLImpl>(cam, cam->model, &cfg);
    }
    // camA opened on buffers, to stream RAW8.
    std::unique_ptr<TLImpl> openedRaw8(Buffers &buffers)
    {
        auto cam = camera("^0^camA");
        EXPECT_EQ(cam->OpenCam(buffers.getFront(), buffers.handBack()), 0);
        cam->PixelFormat = RAW8;
        return cam;
    }
    // After a start that failed with result: the failed engine answers every start until the
    // stop lets it go (which stops the acquisition and closes the stream), and the next start
    // streams. Closes the camera.
    void expectKeptUntilStop(TLImpl &cam, Buffers &buffers, uint32_t result)
    {
        // Compared as differences, because the call log runs on when one test goes through several
        // cases.
        const size_t stops = sim.count("DSStopAcquisition 1");
        const size_t closes = sim.count("DSClose");
        // The callers have already put the working producer back, so the old result can only come
        // from the failure the engine kept, not from a second attempt.
        EXPECT_EQ(static_cast<uint32_t>(cam.StartCam(buffers.table.data(), 4)), result)
            << "kept until the stop";
        EXPECT_EQ(sim.count("DSStopAcquisition 1"), stops);
        EXPECT_EQ(cam.StartCam(nullptr, 0), 0);
        EXPECT_EQ(sim.count("DSStopAcquisition 1"), stops + 1);
        EXPECT_EQ(sim.count("DSClose"), closes + 1);
        // A start that streams answers 1, whereas the stop above answers 0.
        ASSERT_EQ(cam.StartCam(buffers.table.data(), 4), 1);
        EXPECT_NE(buffers.next(), nullptr) << "the next start streams";
        cam.StartCam(nullptr, 0);
        cam.CloseCam();
    }
    // Looks into the simulator directly instead of through the camera object, so the check does
    // not depend on the engine's own reads.
    uint32_t reg(const char *id, uint32_t address)
    {
        uint32_t v = 0;
        sim.fn<PtlsimPeek>("tlsim_peek")(id, address, &v, 4);
        return v;
    }
};

TEST_F(TLEngine, OneOpenCameraPerInterfaceAndReleaseGivesBackOnlyItsOwnLock)
{
    auto a = camera("^0^camA");
    ASSERT_EQ(a->OpenCam(nullptr, nullptr), 0);
    EXPECT_EQ(sim.count("IFOpenDevice camA 4"), 1u);

    auto b = camera("^0^camB");
    HRESULT busy = 0;
    // The acquire blocks on the test clock, so it needs a thread of its own while this one
    // advances the time.
    std::thread t([&] { busy = b->OpenCam(nullptr, nullptr); });
    clock.waitForWaiters(2); // the manager and the acquire
    // At 4999 the acquire must still be waiting; the single step after it reaches 5000, where it
    // gives up. Waiting for both waiters again in between makes sure the acquire has not ended
    // early.
    clock.Advance(4999);
    clock.waitForWaiters(2);
    clock.Advance(1);
    t.join();
    EXPECT_EQ(busy, kBusy);
    // The lock comes before the device, so a camera that finds the interface busy never gets as
    // far as opening its device.
    EXPECT_EQ(sim.count("IFOpenDevice camB 4"), 0u);

    // The busy camera's release gives nothing back: a third acquire still waits.
    b->CloseCam();
    auto c = camera("^0^camB");
    std::thread t2([&] { busy = c->OpenCam(nullptr, nullptr); });
    clock.waitForWaiters(2);
    clock.Advance(5000);
    t2.join();
    EXPECT_EQ(busy, kBusy);

    a->CloseCam();
    EXPECT_EQ(sim.count("DevClose camA"), 2u) << "the manager's read-only look and this close";
    // Nothing advances the clock during this call, so it has to get the lock without waiting for
    // time to pass.
    EXPECT_EQ(c->OpenCam(nullptr, nullptr), 0) << "at once once the first is closed";
    c->CloseCam();
}

TEST_F(TLEngine, StartWritesTheRegionAndStreamsWithoutCopying)
{
    auto cam = camera("^0^camA");
    Buffers buffers(4, 640 * 480);
    ASSERT_EQ(cam->OpenCam(buffers.getFront(), buffers.handBack()), 0);
    cam->PixelFormat = RAW8;
    cam->roi_ = Rect{0, 0, 640, 480};
    ASSERT_EQ(cam->StartCam(buffers.table.data(), 4), 1);
    EXPECT_EQ(reg("camA", tlsim::kWidth), 640u);
    EXPECT_EQ(reg("camA", tlsim::kHeight), 480u);
    EXPECT_EQ(reg("camA", tlsim::kRoiEnable), 1u);
    const std::string log = sim.log();
    // 307200 is 640 * 480 at one byte per RAW8 pixel, and the long number is 2^64 - 1, an
    // acquisition without a frame limit.
    const char *order[] = {"DevGetDataStreamID", "DevOpenDataStream",
                           "GCRegisterEvent 1",  "DSAnnounceBuffer 307200",
                           "DSQueueBuffer",      "DSStartAcquisition 0 18446744073709551615"};
    size_t at = 0;
    for (const char *step : order) {
        // Each search begins where the step before was found, so the order is checked while other
        // calls may lie in between.
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step;
        at = found;
    }
    EXPECT_EQ(sim.count("DSAnnounceBuffer"), 4u);

    const size_t writes = sim.count("GCWritePort");
    EXPECT_EQ(cam->StartCam(buffers.table.data(), 4), 1) << "running: nothing written";
    EXPECT_EQ(sim.count("GCWritePort"), writes);

    uint32_t last = 0;
    for (int i = 0; i < 200; ++i) {
        FrontBuffer *fb = buffers.next();
        ASSERT_NE(fb, nullptr) << i;
        bool announced = false;
        for (FrontBuffer *own : buffers.table)
            announced = announced || own == fb;
        ASSERT_TRUE(announced);
        // The first four bytes of a frame hold its number. A step of exactly one shows that no
        // frame was lost, repeated or reordered, although 200 frames pass through only 4 buffers.
        uint32_t n;
        std::memcpy(&n, fb->data, 4);
        if (i > 0) {
            EXPECT_EQ(n, last + 1);
        }
        last = n;
        // The test image is column plus row plus frame number, cut to 8 bits: at column 20, row
        // 10, frame 250 gives 280, stored as 24.
        EXPECT_EQ(fb->data[640 * 10 + 20], static_cast<uint8_t>(10 + 20 + n));
        // Without this return the stream would run out of buffers after four frames.
        ASSERT_EQ(cam->CycleBuffer(&fb, 1), 0);
    }
    EXPECT_GE(buffers.taken.load(), 200);

    cam->StartCam(nullptr, 0);
    const std::string after = sim.log();
    // The last occurrences are compared, since the stop is the latest thing in the log: the event
    // is unregistered first, then the acquisition stops, then the stream closes.
    const size_t unreg = after.rfind("GCUnregisterEvent 1");
    ASSERT_NE(unreg, std::string::npos);
    EXPECT_LT(unreg, after.rfind("DSStopAcquisition 1"));
    EXPECT_LT(after.rfind("DSStopAcquisition 1"), after.rfind("DSClose"));
    FrontBuffer *fb = buffers.table[0];
    // After the stop there is no stream to queue on, so the buffer is refused.
    EXPECT_EQ(cam->CycleBuffer(&fb, 1), E_UNEXPECTED);
    cam->CloseCam();
}

TEST_F(TLEngine, BinningAndMultipleRegions)
{
    auto cam = camera("^0^camB");
    Buffers buffers(2, 1280 * 960);
    ASSERT_EQ(cam->OpenCam(buffers.getFront(), buffers.handBack()), 0);
    cam->PixelFormat = RAW8;
    cam->hwBinIndex_ = 1;
    cam->hwBinX_ = 2;
    cam->hwBinY_ = 2;
    cam->binMode_ = 1;
    ASSERT_EQ(cam->StartCam(buffers.table.data(), 2), 1);
    EXPECT_EQ(reg("camB", tlsim::kPixelFormat), 0u) << "BayerRG8";
    EXPECT_EQ(reg("camB", tlsim::kBinning), 1u) << "2x2";
    EXPECT_EQ(reg("camB", tlsim::kBinningMode), 1u) << "Add";
    // The region is given in binned pixels: 1280 x 960 halved both ways is 640 x 480.
    EXPECT_EQ(reg("camB", tlsim::kWidth), 640u);
    EXPECT_EQ(reg("camB", tlsim::kHeight), 480u);
    cam->StartCam(nullptr, 0);

    cam->PixelFormat = RAW14;
    EXPECT_EQ(cam->StartCam(buffers.table.data(), 2), E_INVALIDARG) << "no BayerRG14 entry";
    cam->PixelFormat = YUV411;
    const size_t writes = sim.count("GCWritePort");
    // This start is judged afresh although the one before failed and no stop came between, so a
    // refused pixel format is not kept the way a failed announcement is.
    EXPECT_EQ(cam->StartCam(buffers.table.data(), 2), E_NOTIMPL);
    EXPECT_EQ(sim.count("GCWritePort"), writes) << "nothing written for an unnamed format";
    cam->CloseCam();
}

TEST_F(TLEngine, FailedAnnouncementIsKeptUntilStop)
{
    auto cam = camera("^0^camA");
    Buffers buffers(4, 640 * 480);
    ASSERT_EQ(cam->OpenCam(buffers.getFront(), buffers.handBack()), 0);
    cam->PixelFormat = RAW8;
    sim.fn<PtlsimFail>("tlsim_fail")("DSAnnounceBuffer", 3, GC_ERR_RESOURCE_EXHAUSTED);
    EXPECT_EQ(static_cast<uint32_t>(cam->StartCam(buffers.table.data(), 4)), 0x8007000Eu);
    // Buffers are announced and queued one by one. With the third announcement failing there are 3
    // announcements but only 2 queued buffers, the fourth is not tried and the acquisition is not
    // started.
    EXPECT_EQ(sim.count("DSAnnounceBuffer"), 3u);
    EXPECT_EQ(sim.count("DSQueueBuffer"), 2u);
    EXPECT_EQ(sim.count("DSStartAcquisition"), 0u);
    EXPECT_EQ(static_cast<uint32_t>(cam->StartCam(buffers.table.data(), 4)), 0x8007000Eu);
    EXPECT_EQ(sim.count("DSAnnounceBuffer"), 3u) << "no new attempt until stop";
    EXPECT_EQ(cam->StartCam(nullptr, 0), 0);
    // A second stop is allowed and answers 0 like the first.
    EXPECT_EQ(cam->StartCam(nullptr, 0), 0);
    EXPECT_TRUE(log.contains("StopCamera: sfalse"));
    cam->CloseCam();
}

// The engine's thread refused once the acquisition runs: the start answers E_OUTOFMEMORY,
// the failed engine answers every start until the stop lets it go (which stops the
// acquisition and closes the stream), and the next start streams.
TEST_F(TLEngine, RefusedThreadIsKeptUntilStop)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    Buffers buffers(4, 640 * 480);
    auto cam = openedRaw8(buffers);
    // The simulated producer's acquisition runs on a thread of its own, which the limit would
    // refuse first; this producer's acquisition takes none, as one fed by its driver.
    TLEntryPoints &fn = mngr->modules()[0]->fn;
    // The entry point is replaced in the module's own table, so it has to be put back before the
    // start that is expected to stream.
    const PDSStartAcquisition producerStart = fn.DSStartAcquisition;
    fn.DSStartAcquisition = [](DS_HANDLE, int32_t, uint64_t) -> GC_ERROR { return 0; };
    {
        // The limit is confined to this block, so that the later start can create its thread
        // again.
        CALVEX_NO_NEW_TASKS(none);
        EXPECT_EQ(static_cast<uint32_t>(cam->StartCam(buffers.table.data(), 4)), 0x8007000Eu);
    }
    fn.DSStartAcquisition = producerStart;
    EXPECT_TRUE(log.contains("TLEng: thread start failed, Resource temporarily unavailable, "
                             "id = ^0^camA"));
    expectKeptUntilStop(*cam, buffers, 0x8007000Eu);
}

// A producer whose acquisition start throws: the start answers a code (E_OUTOFMEMORY for
// memory, E_FAIL for anything else) and keeps it until the stop, which stops the acquisition
// and closes the stream; the next start streams.
TEST_F(TLEngine, ThrowingAcquisitionStartIsKeptUntilStop)
{
    const struct {
        const char *what;
        PDSStartAcquisition start;
        uint32_t result;
    } cases[] = {
        {"std::bad_alloc", [](DS_HANDLE, int32_t, uint64_t) -> GC_ERROR { throw std::bad_alloc(); },
         0x8007000Eu},
        {"another std::exception",
         [](DS_HANDLE, int32_t, uint64_t) -> GC_ERROR { throw std::runtime_error("driver"); },
         0x80004005u},
        {"no std::exception", [](DS_HANDLE, int32_t, uint64_t) -> GC_ERROR { throw 5; },
         0x80004005u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Buffers buffers(4, 640 * 480);
        auto cam = openedRaw8(buffers);
        TLEntryPoints &fn = mngr->modules()[0]->fn;
        const PDSStartAcquisition producerStart = fn.DSStartAcquisition;
        fn.DSStartAcquisition = c.start;
        int32_t hr = 0;
        // An exception of the producer must not leave StartCam. hr starts at 0, which is none of
        // the expected results, so a start that threw would fail the comparison below too.
        EXPECT_NO_THROW(hr = cam->StartCam(buffers.table.data(), 4));
        fn.DSStartAcquisition = producerStart;
        EXPECT_EQ(static_cast<uint32_t>(hr), c.result);
        expectKeptUntilStop(*cam, buffers, c.result);
    }
}

TEST_F(TLEngine, DeviceLossRaisesOneEventAndQueueFailuresStopTheCycle)
{
    auto cam = camera("^0^camA");
    Buffers buffers(3, 640 * 480);
    std::atomic<int> lost{0};
    cam->eventFn_ = [&](uint32_t code, uint64_t, uint64_t) {
        // Other event codes are ignored, so the count covers the loss alone.
        if (code == 0x81)
            ++lost;
    };
    ASSERT_EQ(cam->OpenCam(buffers.getFront(), buffers.handBack()), 0);
    cam->PixelFormat = RAW8;
    ASSERT_EQ(cam->StartCam(buffers.table.data(), 3), 1);
    // Taking all three frames leaves the producer without a queued buffer, so no frame can arrive
    // during the failing cycle.
    FrontBuffer *held[3];
    for (FrontBuffer *&fb : held)
        ASSERT_NE(fb = buffers.next(), nullptr);
    // Counted from here, the second queue call fails: the first buffer is queued, the second is
    // refused, and the cycle ends with E_INVALIDARG before the third.
    sim.fn<PtlsimFail>("tlsim_fail")("DSQueueBuffer", 2, GC_ERR_INVALID_HANDLE);
    const size_t queued = sim.count("DSQueueBuffer");
    EXPECT_EQ(static_cast<uint32_t>(cam->CycleBuffer(held, 3)), 0x80070057u);
    EXPECT_EQ(sim.count("DSQueueBuffer"), queued + 2) << "the third is not queued";

    sim.fn<PtlsimLose>("tlsim_lose")("camA");
    // Waits for the loop's log line as well as the event, so the queue is not drained while the
    // loop may still be adding to it.
    ASSERT_TRUE(pollUntil([&] { return lost.load() == 1 && log.contains("loop: -->"); }));
    // Frames filled before the loss may still be queued; none follows it.
    while (buffers.next(0))
        ;
    const int taken = buffers.taken.load();
    // With the queue drained, 200 ms without a frame and an unchanged count show that the engine
    // no longer asks for buffers either.
    EXPECT_EQ(buffers.next(200), nullptr) << "no frame after the loss";
    EXPECT_EQ(buffers.taken.load(), taken);
    EXPECT_EQ(lost.load(), 1);
    cam->StartCam(nullptr, 0);
    cam->CloseCam();
}

TEST_F(TLEngine, StopWhileStreamingIsClean)
{
    // Several rounds give the race between stop and recycling more than one chance to show.
    for (int round = 0; round < 5; ++round) {
        auto cam = camera("^0^camA");
        Buffers buffers(4, 640 * 480);
        ASSERT_EQ(cam->OpenCam(buffers.getFront(), buffers.handBack()), 0);
        cam->PixelFormat = RAW8;
        ASSERT_EQ(cam->StartCam(buffers.table.data(), 4), 1);
        std::atomic<bool> stop{false};
        std::thread recycle([&] {
            while (!stop.load()) {
                // The 5 ms bound brings the loop back to the stop flag even when frames no longer
                // come.
                if (FrontBuffer *fb = buffers.next(5))
                    cam->CycleBuffer(&fb, 1);
            }
        });
        // More than ten takes from 4 buffers mean that recycled ones are already in use when the
        // stop comes.
        ASSERT_TRUE(pollUntil([&] { return buffers.taken.load() > 10; }));
        cam->StartCam(nullptr, 0); // races the recycling thread's CycleBuffer
        stop = true;
        // The thread uses both cam and buffers, so it must have ended before the camera is closed
        // and they go out of scope.
        recycle.join();
        cam->CloseCam();
    }
}

} // namespace

// Device open and close of CUsb: block size, the handle, transfers and buffers, the session
// handshake, the start sequences and what close gives back.

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/lib_config.h"
#include "camlib/core/sys_env.h"
#include "tests/camlib/usb/usb_open_fixture.h"
#include "tests/support/fake_sys_env.h"

namespace calvex::test
{
namespace
{

// Shared base of the open and close tests. Zero-copy support is a process-wide fact that some
// tests overwrite, so the class takes a copy while it is constructed, before a test body runs, and
// puts it back in its destructor. Without that, one test's setting would decide how later ones
// allocate their buffers.
class CUsbOpen : public UsbOpenFixture
{
protected:
    ~CUsbOpen() override { mutableLoadFacts().zeroCopySupported = savedZeroCopy_; }
    std::vector<SimRegRequest> requests(SimCamera &cam, uint8_t request) const
    {
        return cam.regs.log(request);
    }

private:
    bool savedZeroCopy_ = loadFacts().zeroCopySupported;
};

TEST_F(CUsbOpen, BlockSizeFollowsThePercentageRoundedToThePacketSize)
{
    struct Case {
        uint32_t base;
        bool usb3;
        uint32_t percent;
        uint32_t expected;
    };
    // The share rounds up to whole packets, 1024 bytes with MODEL_FLAG_USB30 and 512 without. 33%
    // of 0x100000 is 346030 bytes, 337.9 packets, so 338 * 1024 = 0x54800. 15% of 0x20000 is
    // 19660, which gives 39 * 512 = 19968 or 20 * 1024 = 20480. At 100 percent the model's size
    // comes back unrounded, even the uneven 0x54900.
    const Case cases[] = {
        {0x100000, true, 50, 0x80000},   {0x100000, true, 33, 0x54800},
        {0x100000, true, 100, 0x100000}, {0x20000, false, 15, 19968},
        {0x20000, true, 15, 20480},      {1, true, 50, 1}, // rounds to 0: the model's size
        {0x54900, true, 100, 0x54900},
    };
    for (const Case &c : cases) {
        entry.blockSize = c.base;
        CamCfg cfg;
        cfg.usbblocksize = c.percent;
        CUsb &d = build(c.usb3 ? MODEL_FLAG_USB30 : 0, 4, 0, &cfg);
        EXPECT_EQ(UsbBlockSize(&entry.model, c.percent), c.expected);
        EXPECT_EQ(d.blockSize_, c.expected) << c.base << " at " << c.percent;
        dev.reset();
    }
    EXPECT_EQ(UsbBlockSize(nullptr, 50), 0u);

    trace(kLogInfoMask);
    entry.blockSize = 0x100000;
    CamCfg cfg;
    cfg.usbblocksize = 50;
    build(MODEL_FLAG_USB30, 4, 0, &cfg);
    // The trace gives the size in use first and the model's own size second: 50% of 1048576 is
    // 524288.
    EXPECT_TRUE(sink.has("ctor: wx-1-5-0547-1234, usbblocksize = 524288, 1048576"));
    // Construction has to cope with a null model, and both sizes then read 0.
    CUsb bare(nullptr, 1, nullptr, nullptr, "wx-1-5-0547-1234", 0, 0, usb, clock);
    EXPECT_EQ(bare.blockSize_, 0u);
    EXPECT_TRUE(sink.has("ctor: wx-1-5-0547-1234, usbblocksize = 0, 0"));
}

TEST_F(CUsbOpen, UsbOpenParsesSelectsByBusAndAddressAndMapsFailures)
{
    camera(0x0100, 0x1111, 5);
    camera(0x0100, 0x2222, 6);
    UsbContext *ctx = nullptr;
    UsbDeviceHandle *handle = nullptr;
    uint16_t vid = 0;
    uint16_t pid = 0;
    // The id lacks its last field, so parsing fails before a context is made and there is nothing
    // to clean up.
    EXPECT_EQ(UsbOpen(usb, "wx-1-5-0547", &ctx, &handle, &vid, &pid), E_INVALIDARG);
    EXPECT_EQ(ctx, nullptr) << "nothing was created for an unparsable id";

    // No camera sits at address 9. Unlike the parse failure, this one comes after the context
    // exists, so the test has to destroy it although the open failed.
    EXPECT_EQ(UsbOpen(usb, "wx-1-9-0547-1111", &ctx, &handle, &vid, &pid), E_FAIL);
    EXPECT_EQ(handle, nullptr);
    usb.destroyContext(ctx);

    // The id's product id is not what selects: bus and address are, and the ids come from
    // the device itself.
    ctx = nullptr;
    EXPECT_EQ(UsbOpen(usb, "wx-1-6-0547-1111", &ctx, &handle, &vid, &pid), S_OK);
    EXPECT_EQ(vid, 0x0547);
    EXPECT_EQ(pid, 0x2222);
    EXPECT_EQ(usb.counters(kBus, 6).claimedInterfaces, 1u);
    EXPECT_TRUE(usb.counters(kBus, 6).autoDetach);
    EXPECT_EQ(usb.counters(kBus, 5).openHandles, 0);
    // The caller gives things back in reverse order: the interface, then the handle it was claimed
    // through, then the context.
    usb.releaseInterface(handle, 0);
    usb.close(handle);
    usb.destroyContext(ctx);
}

TEST_F(CUsbOpen, NewHandleRecordsIdsAndLevelAndReleasesOnFailure)
{
    camera(0x0203, 0x4321);
    CUsb &d = build(0);
    EXPECT_EQ(d.NewHandle(), S_OK);
    EXPECT_EQ(d.firmwareLevel_, 0x0203);
    EXPECT_EQ(d.productId_, 0x4321);
    EXPECT_EQ(d.vendorId_, 0x0547);

    // A second object cannot claim what the first holds.
    CUsb other(nullptr, 1, &entry.model, nullptr, kId, 4, 0, usb, clock);
    // Opening a device twice works but claiming its interface twice does not. The second object
    // must close the handle it had just opened, which is why the count below is still 1, the first
    // object's.
    EXPECT_EQ(other.NewHandle(), UsbErrorToHresult(kUsbErrorBusy));
    EXPECT_FALSE(CUsbOpenTestAccess::hasHandle(other));
    EXPECT_FALSE(CUsbOpenTestAccess::hasContext(other));
    EXPECT_EQ(usb.counters(kBus, kAddress).openHandles, 1);

    // Here the open succeeds and only the claim is refused, so a count of 0 shows that NewHandle
    // closes the handle on its own error path.
    usb.setFailure(kBus, kAddress, SimUsbOp::Claim, kUsbErrorAccess, 1);
    dev.reset();
    CUsb &again = build(0);
    EXPECT_EQ(again.NewHandle(), E_ACCESSDENIED);
    EXPECT_EQ(usb.counters(kBus, kAddress).openHandles, 0);
}

TEST_F(CUsbOpen, ZeroCopyNeedsKernelSupportSwitchAndPacketMultiple)
{
    struct Case {
        const char *what;
        bool kernel;
        bool zeroCopySwitch;
        uint32_t blockSize;
        bool deviceMemory;
    };
    // One row meets all the conditions and the others each break just one. 0x54800 is 676 * 512,
    // while 0x54900 is 676.5 packets and so falls back to the heap.
    const Case cases[] = {
        {"all three", true, true, 0x54800, true},
        {"not a multiple of 512", true, true, 0x54900, false},
        {"switch off", true, false, 0x54800, false},
        {"kernel without support", false, true, 0x54800, false},
    };
    for (const Case &c : cases) {
        camera();
        mutableLoadFacts().zeroCopySupported = c.kernel;
        entry.blockSize = c.blockSize;
        CamCfg cfg;
        cfg.zerocopy = c.zeroCopySwitch;
        CUsb &d = build(0, 4, 0, &cfg);
        ASSERT_EQ(d.bOpenUSB(0), S_OK) << c.what;
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_NE(CUsbOpenTestAccess::transfer(d, i), nullptr);
            uint8_t *buffer = CUsbOpenTestAccess::buffer(d, i);
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(CUsbOpenTestAccess::deviceMemory(d, i), c.deviceMemory) << c.what;
            if (!c.deviceMemory) {
                // Heap buffers start on a 1024-byte boundary; device memory is not held to that
                // here.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 1024, 0u) << c.what;
            }
        }
        EXPECT_EQ(usb.deviceMemoryBlocks(), c.deviceMemory ? 4u : 0u) << c.what;
        // Four transfers are made, so index 4 is the first one past the end and has to read as
        // null.
        EXPECT_EQ(CUsbOpenTestAccess::transfer(d, 4), nullptr);
        d.CloseUSB();
        // Close has to return each buffer by the way it was obtained. The counts show that no
        // device memory or transfer is left, and the null pointers that a later close cannot free
        // them twice.
        EXPECT_EQ(usb.deviceMemoryBlocks(), 0u) << c.what;
        EXPECT_EQ(usb.liveTransfers(), 0u) << c.what;
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(CUsbOpenTestAccess::buffer(d, i), nullptr);
        // CloseUSB keeps the handle, so the object goes first and gives it back while its camera
        // still exists.
        dev.reset();
        cameras.clear();
    }
}

TEST_F(CUsbOpen, RefusedDeviceMemoryFallsBackToTheHeap)
{
    camera();
    mutableLoadFacts().zeroCopySupported = true;
    // Support and switch are both on, yet the allocation itself is refused. That must not fail the
    // open: the buffers come from the heap instead, with the same 1024-byte alignment.
    usb.setDeviceMemoryAvailable(false);
    CamCfg cfg;
    cfg.zerocopy = true;
    CUsb &d = build(0, 4, 0, &cfg);
    ASSERT_EQ(d.bOpenUSB(0), S_OK);
    EXPECT_FALSE(CUsbOpenTestAccess::deviceMemory(d, 0));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CUsbOpenTestAccess::buffer(d, 0)) % 1024, 0u);
}

TEST_F(CUsbOpen, AuxiliaryTransferOnlyWithHardwareEvents)
{
    camera();
    CUsb &plain = build(0);
    ASSERT_EQ(plain.bOpenUSB(0), S_OK);
    EXPECT_EQ(CUsbOpenTestAccess::aux(plain), nullptr);
    // The first object still holds the interface, and the second could not claim it until it is
    // released.
    dev.reset();
    CUsb &events = build(MODEL_FLAG_EVENT_HARDWARE);
    ASSERT_EQ(events.bOpenUSB(0), S_OK);
    EXPECT_NE(CUsbOpenTestAccess::aux(events), nullptr);
    // Four bulk transfers plus the auxiliary one.
    EXPECT_EQ(usb.liveTransfers(), 5u);
    events.CloseUSB();
    EXPECT_EQ(usb.liveTransfers(), 0u);
}

TEST_F(CUsbOpen, AllocationFailureLeaksNothing)
{
    // A full open needs five transfers. A limit of 0 fails at the auxiliary one, 2 after a single
    // bulk transfer, and 4 at the last bulk one, so cleanup is tried with nothing, some and nearly
    // all allocated.
    for (int granted : {0, 2, 4}) {
        camera();
        mutableLoadFacts().zeroCopySupported = true;
        CamCfg cfg;
        cfg.zerocopy = true;
        usb.setTransferAllocLimit(granted); // the aux transfer and then the bulk ones
        CUsb &d = build(MODEL_FLAG_EVENT_HARDWARE, 4, 0, &cfg);
        EXPECT_EQ(d.bOpenUSB(0), E_OUTOFMEMORY) << granted;
        EXPECT_EQ(usb.liveTransfers(), 0u) << granted;
        EXPECT_EQ(usb.deviceMemoryBlocks(), 0u) << granted;
        // A failed open drops the handle too, unlike CloseUSB, which keeps it for the next open.
        EXPECT_FALSE(CUsbOpenTestAccess::hasHandle(d)) << granted;
        EXPECT_EQ(usb.counters(kBus, kAddress).openHandles, 0) << granted;
        usb.setTransferAllocLimit(-1);
        dev.reset();
        cameras.clear();
    }
}

TEST_F(CUsbOpen, ReadyWaitSendsTheSessionWordInClear)
{
    SimCamera &cam = camera();
    CUsb &d = build(0);
    ASSERT_EQ(d.bOpenUSB(0), S_OK);
    const auto ready = requests(cam, 0x16);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_TRUE(ready[0].in);
    // The session word travels as the plain value of the request, not mixed as later register
    // requests are, and the device answers with two bytes.
    EXPECT_EQ(ready[0].value, d.session_);
    EXPECT_EQ(ready[0].index, 0u);
    EXPECT_EQ(ready[0].length, 2u);
    EXPECT_NE(d.session_, 0u);
    ASSERT_FALSE(clock.sleeps.empty());
    EXPECT_EQ(clock.sleeps.front(), 10u);

    const uint16_t first = d.session_;
    d.CloseUSB();
    ASSERT_EQ(d.bOpenUSB(0), S_OK);
    EXPECT_NE(d.session_, first) << "every open draws a new session word";
    EXPECT_EQ(cam.services.sessions().size(), 2u);
}

TEST_F(CUsbOpen, ReadyWaitGivesUpAfterTwoSeconds)
{
    SimCamera &cam = camera();
    // With 0 the simulated camera does not report ready at all, so only the time limit can end the
    // wait.
    cam.services.setReadyAfter(0);
    CUsb &d = build(0);
    trace(kLogErrorMask);
    const uint64_t start = virtualClock.monotonicMs();
    EXPECT_EQ(d.bOpenUSB(0), E_ACCESSDENIED);
    // Eleven requests in 2200 ms make 200 ms each. At that pace the tenth ends at 2000, and the
    // wait runs one more before it gives up.
    EXPECT_EQ(virtualClock.monotonicMs() - start, 2200u);
    EXPECT_EQ(requests(cam, 0x16).size(), 11u);
    EXPECT_TRUE(sink.has("bCheckSelf: fail"));

    SimCamera &late = camera(0x0100, 0x1234, 7);
    // Ready on the third request: the wait stops there and sends no fourth.
    late.services.setReadyAfter(3);
    CUsb &d2 = build(0, 4, 0, nullptr, "wx-1-7-0547-1234");
    EXPECT_EQ(d2.bOpenUSB(0), S_OK);
    EXPECT_EQ(requests(late, 0x16).size(), 3u);
}

TEST_F(CUsbOpen, ReadyWaitReturnsATransferFailureAtOnce)
{
    SimCamera &cam = camera();
    cam.services.setReadyAfter(0);
    CUsb &d = build(0);
    // Opening the handle beforehand keeps its traffic out of the count, so request 1 is the first
    // ready request. bOpenUSB goes on with the handle it finds.
    ASSERT_EQ(d.NewHandle(), S_OK);
    cam.regs.clearLog();
    cam.regs.failRequest(1, kUsbErrorPipe);
    // A reply of "not ready" is polled again, but a failed transfer ends the wait at once with its
    // own error.
    EXPECT_EQ(d.bOpenUSB(0), UsbErrorToHresult(kUsbErrorPipe));
    EXPECT_EQ(requests(cam, 0x16).size(), 1u);
}

TEST_F(CUsbOpen, NewAndLegacyStart)
{
    struct Case {
        const char *what;
        uint16_t level;
        uint8_t legacy;
        std::vector<uint8_t> expected; // requests after the ready wait
        std::vector<uint16_t> stages;
    };
    // From level 0x0100 on, the single request 0x87 replaces the legacy sequence, even though the
    // caller asks for legacy. Below it the argument decides: 1 sends three stages with values 1,
    // 0, 1, and 0 sends nothing.
    const Case cases[] = {
        {"new start", 0x0100, 1, {0x87}, {}},
        {"legacy start", 0x00FF, 1, {0x01, 0x01, 0x01}, {1, 0, 1}},
        {"no legacy start", 0x0005, 0, {}, {}},
    };
    for (const Case &c : cases) {
        SimCamera &cam = camera(c.level);
        CUsb &d = build(0);
        ASSERT_EQ(d.bOpenUSB(c.legacy), S_OK) << c.what;
        std::vector<uint8_t> after;
        std::vector<uint16_t> stages;
        bool seenReady = false;
        // Only what follows the ready wait belongs to the start sequence; the ready requests
        // themselves and anything before them are skipped.
        for (const auto &r : cam.regs.log()) {
            if (r.request == 0x16) {
                seenReady = true;
                continue;
            }
            if (!seenReady)
                continue;
            EXPECT_FALSE(r.in) << c.what;
            after.push_back(r.request);
            if (r.request == 0x01) {
                stages.push_back(r.value);
                EXPECT_EQ(r.index, 0x000Fu);
            }
        }
        EXPECT_EQ(after, c.expected) << c.what;
        EXPECT_EQ(stages, c.stages) << c.what;
        dev.reset();
        cameras.clear();
    }
}

TEST_F(CUsbOpen, FailedLegacyStageEndsTheOpen)
{
    SimCamera &cam = camera(0x0010);
    CUsb &d = build(0);
    // The handle is opened ahead of time so that request 3 is the middle stage. Its timeout must
    // become the result of the open.
    ASSERT_EQ(d.NewHandle(), S_OK);
    cam.regs.failRequest(3, kUsbErrorTimeout); // ready, stage 1, stage 0
    EXPECT_EQ(d.bOpenUSB(1), UsbErrorToHresult(kUsbErrorTimeout));
}

TEST_F(CUsbOpen, C7415ReportsTheKernelVersion)
{
    struct Case {
        const char *release;
        uint16_t index;
    };
    // The index carries the major number in the high byte and the minor in the low one: 5.10 gives
    // 0x050A and 4.19 gives 0x0413. A release with only two parts, such as 6.1, is reported as 0.
    const Case cases[] = {{"5.10.0-21-amd64", 0x050A}, {"6.1", 0}, {"4.19.7", 0x0413}};
    for (const Case &c : cases) {
        FakeSysEnv env;
        env.setUname(std::make_pair(std::string("Linux"), std::string(c.release)));
        setCurrentSysEnv(&env);
        SimCamera &cam = camera();
        C7415 &d = build<C7415>(0, 14, 1);
        EXPECT_EQ(d.bOpenUSB(0), S_OK);
        // The global points at env, which ends with this pass. It is cleared before the ASSERT
        // below, which could leave the test early and keep a dangling pointer; the check above is
        // an EXPECT for the same reason.
        setCurrentSysEnv(nullptr);
        const auto report = cam.regs.log(0x23);
        ASSERT_EQ(report.size(), 1u) << c.release;
        EXPECT_FALSE(report[0].in);
        EXPECT_EQ(report[0].value, 0x4C49u);
        EXPECT_EQ(report[0].index, c.index) << c.release;
        dev.reset();
        cameras.clear();
    }
    SimCamera &cam = camera();
    CUsb &plain = build(0);
    EXPECT_EQ(plain.bOpenUSB(0), S_OK);
    EXPECT_TRUE(cam.regs.log(0x23).empty()) << "only the C7415 bridge gets the report";
}

TEST_F(CUsbOpen, CloseFreesOnceAndRestoresTheUnopenedState)
{
    SimCamera &cam = camera();
    CUsb &d = build(0);
    ASSERT_EQ(d.bOpenUSB(0), S_OK);
    // The close has to start from a device marked open, so the test sets the mark itself. The
    // counters get distinct nonzero values to make each reset visible.
    d.openResult_ = S_OK;
    d.retryCount_ = 3;
    d.packetCount_ = 4;
    d.badPacketCount_ = 5;
    d.expoPreDelay_ = 7;
    cam.regs.clearLog();
    d.CloseUSB();
    EXPECT_EQ(d.openResult_, E_UNEXPECTED);
    EXPECT_EQ(cam.regs.log(0x88).size(), 1u);
    EXPECT_EQ(d.retryCount_.load(), 0u);
    EXPECT_EQ(d.packetCount_.load(), 0u);
    EXPECT_EQ(d.badPacketCount_.load(), 0u);
    EXPECT_EQ(d.expoPreDelay_, 0u);
    EXPECT_EQ(usb.liveTransfers(), 0u);
    EXPECT_TRUE(CUsbOpenTestAccess::hasHandle(d)) << "close keeps the handle for the next open";

    cam.regs.clearLog();
    d.CloseUSB();
    // The first close left the object unopened, so a repeated one must not end the session again.
    EXPECT_TRUE(cam.regs.log().empty());

    trace(kLogInfoMask);
    // Only destruction releases the handle that close had kept.
    dev.reset();
    EXPECT_TRUE(logged("~CUsb"));
    EXPECT_EQ(usb.counters(kBus, kAddress).openHandles, 0);
}

TEST_F(CUsbOpen, LegacyCloseOnlyWithItsFlag)
{
    struct Case {
        uint16_t level;
        uint8_t flag;
        bool stopReadsReply; // the stop reads a 2-byte reply up to level 4, sends one above
    };
    // Levels 4 and 5 stand on either side of the point where the stop request changes direction.
    // The last row has a low level but no flag: nothing is sent, yet the transfers are still
    // freed.
    const Case cases[] = {
        {0x0003, 1, true},  {0x0004, 1, true},  {0x0005, 1, false},
        {0x00FF, 1, false}, {0x0003, 0, false},
    };
    for (const Case &c : cases) {
        SimCamera &cam = camera(c.level);
        CUsb &d = build(0);
        ASSERT_EQ(d.bOpenUSB(0), S_OK);
        d.openResult_ = S_OK;
        // Set after the open, so that the value under test comes from the row and not from
        // opening.
        d.legacyClose_ = c.flag;
        cam.regs.clearLog();
        d.CloseUSB();
        const auto log = cam.regs.log();
        if (c.flag) {
            ASSERT_EQ(log.size(), 2u) << c.level;
            EXPECT_EQ(log[0].request, 0x01);
            EXPECT_FALSE(log[0].in);
            EXPECT_EQ(log[0].value, 0u);
            EXPECT_EQ(log[0].index, 0x000Fu);
            EXPECT_EQ(log[1].request, 0x17);
            EXPECT_EQ(log[1].in, c.stopReadsReply) << c.level;
            EXPECT_EQ(log[1].length, c.stopReadsReply ? 2u : 0u) << c.level;
        } else {
            EXPECT_TRUE(log.empty());
        }
        EXPECT_EQ(usb.liveTransfers(), 0u);
        dev.reset();
        cameras.clear();
    }
}

} // namespace
} // namespace calvex::test

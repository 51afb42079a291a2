/*
 * Checks a simulated USB backend from its caller's side: a fixture opens one camera, tests script
 * packets, faults or hotplug events, and the results come back through callbacks or return codes.
 * Asynchronous transfers follow one path: newTransfer prepares them, submitTransfer hands them
 * over, and handleEvents runs their callbacks, which by default append to the shared record
 * `seen`. Time is virtual, so a delayed packet or a timeout falls due when the clock is advanced,
 * not when real time passes. Tests with a second thread wait until the pump blocks on the clock
 * before they act, and join it before reading the results.
 */
#include "tests/support/sim_usb.h"

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/virtual_clock.h"

namespace calvex
{
namespace
{

constexpr uint8_t kBus = 2;
constexpr uint8_t kAddr = 7;
// In USB endpoint addresses bit 7 gives the direction: 0x81 is endpoint 1 towards the host, 0x02
// is endpoint 2 towards the device.
constexpr uint8_t kEpIn = 0x81;
constexpr uint8_t kEpOut = 0x02;
constexpr UsbDeviceInfo kCamera{kBus, kAddr, 0x0547, 0x1234, 0x0102};

// Records every completion it sees.
struct Completions {
    // Filled in completion order, which can differ from submission order. The entry at the same
    // index in `lengths` belongs to the same transfer.
    std::vector<UsbTransferStatus> statuses;
    std::vector<uint32_t> lengths;
    // An int and not a bool because its address is passed to handleEvents as the completion flag.
    // It is set after both vectors have grown and is not reset, so it marks the first completion
    // only.
    int done = 0;

    // Static so that it fits the plain function pointer in UsbTransfer. It casts userData without
    // a check, so a transfer that carries another object there must bring its own callback as
    // well.
    static void onDone(UsbTransfer *t)
    {
        auto *self = static_cast<Completions *>(t->userData);
        self->statuses.push_back(t->status);
        self->lengths.push_back(t->actualLength);
        self->done = 1;
    }
    int count(UsbTransferStatus s) const
    {
        int n = 0;
        for (auto v : statuses)
            n += v == s;
        return n;
    }
};

class SimUsbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        usb.addDevice(kCamera);
        // A fatal failure in SetUp skips the test body, but TearDown still runs; that is why the
        // handle is checked for null there.
        ASSERT_EQ(usb.createContext(&ctx), kUsbSuccess);
        ASSERT_EQ(usb.open(ctx, kBus, kAddr, &handle), kUsbSuccess);
    }
    void TearDown() override
    {
        // Teardown goes against the order of creation: transfers refer to the handle, and the
        // handle was opened in the context.
        for (UsbTransfer *t : transfers)
            usb.freeTransfer(t);
        if (handle)
            usb.close(handle);
        usb.destroyContext(ctx);
    }

    // Creates a transfer but does not submit it. The transfer at index i uses the buffer at index
    // i, so tests can find received bytes by creation order. A timeout of 0 sets no deadline: in
    // the timeout test below, transfers made this way are still pending when their 40 ms neighbour
    // expires.
    UsbTransfer *newTransfer(uint8_t endpoint, uint32_t length, uint32_t timeoutMs = 0)
    {
        buffers.emplace_back(length);
        UsbTransfer *t = usb.allocTransfer();
        t->handle = handle;
        t->endpoint = endpoint;
        t->buffer = buffers.back().data();
        t->length = length;
        t->timeoutMs = timeoutMs;
        t->callback = Completions::onDone;
        t->userData = &seen;
        transfers.push_back(t);
        return t;
    }

    // Pumps without letting virtual time pass until nothing more is due.
    void drain()
    {
        // Progress is measured by `seen`, so a transfer with a callback of its own does not count
        // and such tests call handleEvents directly. The loop ends at the first round that adds
        // nothing; the cap of 100 keeps endless completions from hanging the test.
        for (int i = 0; i < 100; ++i) {
            const size_t before = seen.statuses.size();
            usb.handleEvents(ctx, 0, nullptr);
            if (seen.statuses.size() == before)
                return;
        }
    }

    // Must stay above `usb`, which is constructed from a reference to it and is destroyed first.
    VirtualClock clock;
    SimUsb usb{clock};
    UsbContext *ctx = nullptr;
    UsbDeviceHandle *handle = nullptr;
    std::vector<UsbTransfer *> transfers;
    std::deque<std::vector<uint8_t>> buffers; // stable addresses for submitted buffers
    Completions seen;
};

// The parameter is the number of transfers in flight at the same time.
class SimUsbCancel : public SimUsbTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(SimUsbCancel, EveryCancelledTransferCompletesExactlyOnce)
{
    const int n = GetParam();
    // No packet is queued for the endpoint, so these transfers can only wait until they are
    // cancelled.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(usb.submitTransfer(newTransfer(kEpIn, 512)), kUsbSuccess);
    ASSERT_EQ(usb.inFlight(), static_cast<size_t>(n));
    for (UsbTransfer *t : transfers)
        EXPECT_EQ(usb.cancelTransfer(t), kUsbSuccess);
    // A second cancel of the same transfer is refused and adds no completion.
    EXPECT_EQ(usb.cancelTransfer(transfers.front()), kUsbErrorNotFound);
    // The first drain delivers the cancellations. Ten virtual seconds and a second drain then give
    // a duplicate or late completion the chance to show up in the count.
    drain();
    clock.Advance(10'000);
    drain();
    EXPECT_EQ(static_cast<int>(seen.statuses.size()), n);
    EXPECT_EQ(seen.count(UsbTransferStatus::Cancelled), n);
    EXPECT_EQ(usb.inFlight(), 0u);
    // A transfer that has already completed is refused with the same code as one whose
    // cancellation is still pending.
    EXPECT_EQ(usb.cancelTransfer(transfers.front()), kUsbErrorNotFound);
}

INSTANTIATE_TEST_SUITE_P(Counts, SimUsbCancel, ::testing::Values(1, 4, 26));

TEST_F(SimUsbTest, CancelDoesNotTouchATransferWhoseDataHasArrived)
{
    // A single packet is queued: the first submission takes it and the second is left waiting.
    // That makes one transfer too late to cancel and the other still cancellable, on the same
    // endpoint.
    usb.queueBulk(kBus, kAddr, kEpIn, SimBulkPacket{{1, 2, 3}, UsbTransferStatus::Completed, 0});
    UsbTransfer *arrived = newTransfer(kEpIn, 16);
    UsbTransfer *pending = newTransfer(kEpIn, 16);
    ASSERT_EQ(usb.submitTransfer(arrived), kUsbSuccess);
    ASSERT_EQ(usb.submitTransfer(pending), kUsbSuccess);
    EXPECT_EQ(usb.cancelTransfer(arrived), kUsbErrorNotFound);
    EXPECT_EQ(usb.cancelTransfer(pending), kUsbSuccess);
    drain();
    ASSERT_EQ(seen.statuses.size(), 2u);
    EXPECT_EQ(seen.statuses[0], UsbTransferStatus::Cancelled); // cancels are due at once
    EXPECT_EQ(seen.statuses[1], UsbTransferStatus::Completed);
    EXPECT_EQ(seen.lengths[1], 3u);
}

TEST_F(SimUsbTest, AfterDeviceLossEveryTransferFailsWithNoDevice)
{
    // Transfers in flight at the moment of loss are completed through their callback, while calls
    // made afterwards are refused by return code. The final count of three keeps the two apart.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(usb.submitTransfer(newTransfer(kEpIn, 64)), kUsbSuccess);
    usb.removeDevice(kBus, kAddr);
    drain();
    ASSERT_EQ(seen.statuses.size(), 3u);
    EXPECT_EQ(seen.count(UsbTransferStatus::NoDevice), 3);

    EXPECT_EQ(usb.submitTransfer(newTransfer(kEpIn, 64)), kUsbErrorNoDevice);
    EXPECT_EQ(usb.submitTransfer(newTransfer(kEpOut, 64)), kUsbErrorNoDevice);
    uint8_t byte = 0;
    EXPECT_EQ(usb.controlTransfer(handle, 0xC0, 0x10, 0, 0, &byte, 1, 2000), kUsbErrorNoDevice);
    EXPECT_EQ(usb.controlTransfer(handle, 0x40, 0x10, 0, 0, nullptr, 0, 2000), kUsbErrorNoDevice);
    // Starts at a value the call cannot have produced for a one-byte transfer, so the zero below
    // shows that the count is written on failure too.
    uint32_t moved = 99;
    EXPECT_EQ(usb.bulkTransfer(handle, kEpIn, &byte, 1, &moved, 100), kUsbErrorNoDevice);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(usb.claimInterface(handle, 0), kUsbErrorNoDevice);
    EXPECT_EQ(usb.clearHalt(handle, kEpIn), kUsbErrorNoDevice);
    EXPECT_EQ(usb.resetDevice(handle), kUsbErrorNoDevice);

    std::vector<UsbDeviceInfo> list;
    EXPECT_EQ(usb.listDevices(ctx, &list), 0);
    UsbDeviceHandle *again = nullptr;
    // Opening looks the device up by address and reports NotFound; the handle that was already
    // open reports NoDevice instead.
    EXPECT_EQ(usb.open(ctx, kBus, kAddr, &again), kUsbErrorNotFound);
    EXPECT_EQ(again, nullptr);
    drain();
    EXPECT_EQ(seen.statuses.size(), 3u) << "refused submissions must not complete";
}

TEST_F(SimUsbTest, LossWhilePumpingOnAnotherThreadWakesThePump)
{
    ASSERT_EQ(usb.submitTransfer(newTransfer(kEpIn, 64)), kUsbSuccess);
    // Nobody advances the clock here, so the 250 ms wait cannot run out and the removal has to
    // wake the pump. The loop allows for a return without a completion.
    std::thread pump([&] {
        while (!seen.done)
            usb.handleEvents(ctx, 250, &seen.done);
    });
    // Returns once the pump is blocked on the clock. Without it the device could be removed before
    // the pump sleeps, and the wake-up would go untested.
    clock.waitForWaiters(1);
    usb.removeDevice(kBus, kAddr);
    // `seen` has no lock: joining the pump thread makes its writes visible before they are read
    // here.
    pump.join();
    ASSERT_EQ(seen.statuses.size(), 1u);
    EXPECT_EQ(seen.statuses[0], UsbTransferStatus::NoDevice);
}

struct HotplugLog {
    std::vector<std::pair<UsbHotplugEvent, uint16_t>> events;
    UsbBackend *usb = nullptr;
    // Receives the registration id from hotplugRegister. It is filled in before recordOnce needs
    // it, because callbacks wait for the event pump.
    int selfRegistration = 0;

    static void record(UsbContext *, const UsbDeviceInfo &info, UsbHotplugEvent e, void *user)
    {
        static_cast<HotplugLog *>(user)->events.emplace_back(e, info.productId);
    }
    // Deregisters from inside its own callback, so `usb` and `selfRegistration` must both be set
    // before events are pumped.
    static void recordOnce(UsbContext *c, const UsbDeviceInfo &info, UsbHotplugEvent e, void *user)
    {
        auto *self = static_cast<HotplugLog *>(user);
        self->events.emplace_back(e, info.productId);
        self->usb->hotplugDeregister(c, self->selfRegistration);
    }
};

TEST_F(SimUsbTest, HotplugCallbacksArriveOnlyWhileRegistered)
{
    HotplugLog log;
    int reg = 0;
    ASSERT_EQ(usb.hotplugRegister(ctx, kUsbHotplugBoth, 0x0547, kUsbHotplugMatchAny,
                                  HotplugLog::record, &log, &reg),
              kUsbSuccess);
    usb.plugDevice(UsbDeviceInfo{1, 3, 0x0547, 0x2001, 0x0100});
    usb.plugDevice(UsbDeviceInfo{1, 4, 0x1d6b, 0x0002, 0x0100}); // other vendor: filtered
    EXPECT_TRUE(log.events.empty()) << "callbacks run only inside the event pump";
    usb.handleEvents(ctx, 0, nullptr);
    // The fixture's camera has the same vendor id but was there before the registration, and it is
    // not announced; otherwise there would be two events here.
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0], std::make_pair(UsbHotplugEvent::Arrived, uint16_t{0x2001}));

    usb.removeDevice(1, 3);
    usb.handleEvents(ctx, 0, nullptr);
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[1], std::make_pair(UsbHotplugEvent::Left, uint16_t{0x2001}));

    // Announced while registered, pumped after deregistration: not delivered.
    usb.plugDevice(UsbDeviceInfo{1, 5, 0x0547, 0x2002, 0x0100});
    // The arrival of 0x2002 is already pending at this point, so deregistering must also drop
    // events that have not been delivered.
    usb.hotplugDeregister(ctx, reg);
    usb.handleEvents(ctx, 0, nullptr);
    usb.plugDevice(UsbDeviceInfo{1, 6, 0x0547, 0x2003, 0x0100});
    usb.handleEvents(ctx, 0, nullptr);
    EXPECT_EQ(log.events.size(), 2u);
}

TEST_F(SimUsbTest, HotplugCallbackMayDeregisterItself)
{
    HotplugLog log;
    log.usb = &usb;
    ASSERT_EQ(usb.hotplugRegister(ctx, usbHotplugMask(UsbHotplugEvent::Arrived),
                                  kUsbHotplugMatchAny, kUsbHotplugMatchAny, HotplugLog::recordOnce,
                                  &log, &log.selfRegistration),
              kUsbSuccess);
    // Both arrivals are pending when the pump runs. The first callback removes the registration,
    // so the second must be dropped within the same pump: one event, 0x2001.
    usb.plugDevice(UsbDeviceInfo{1, 3, 0x0547, 0x2001, 0x0100});
    usb.plugDevice(UsbDeviceInfo{1, 4, 0x0547, 0x2002, 0x0100});
    usb.handleEvents(ctx, 0, nullptr);
    usb.removeDevice(1, 3); // departures were never asked for
    usb.handleEvents(ctx, 0, nullptr);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].second, 0x2001);
}

TEST_F(SimUsbTest, DeregistrationWakesABlockedPump)
{
    HotplugLog log;
    int reg = 0;
    ASSERT_EQ(usb.hotplugRegister(ctx, kUsbHotplugBoth, kUsbHotplugMatchAny, kUsbHotplugMatchAny,
                                  HotplugLog::record, &log, &reg),
              kUsbSuccess);
    const uint64_t start = clock.monotonicMs();
    // Nothing is plugged and no stop flag is passed, so only the 60 virtual seconds or the
    // deregistration could end this wait. The unchanged clock below shows that it was the latter.
    std::thread pump([&] { usb.handleEvents(ctx, 60'000, nullptr); });
    clock.waitForWaiters(1);
    usb.hotplugDeregister(ctx, reg);
    pump.join(); // returns without virtual time passing
    EXPECT_EQ(clock.monotonicMs(), start);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(SimUsbTest, RecorderShowsDirectionRequestValueIndexAndData)
{
    std::vector<uint8_t> outSeenByDevice;
    // The responder plays the device. Its return value is the number of bytes moved, which becomes
    // the result of controlTransfer and the size of the logged data.
    usb.setResponder(kBus, kAddr, [&](const SimControlRequest &r, uint8_t *data) -> int {
        if (!r.in) {
            outSeenByDevice.assign(data, data + r.length);
            return r.length;
        }
        for (int i = 0; i < r.length; ++i)
            data[i] = static_cast<uint8_t>(0xA0 + i);
        // The loop above fills all four bytes, but returning 2 makes this a short answer: the
        // caller gets 2 and the log keeps A0 A1.
        return r.length > 2 ? 2 : r.length; // short answer
    });

    uint8_t out[3] = {0x11, 0x22, 0x33};
    // Bit 7 of the request type gives the direction: 0x40 is a vendor request to the device, 0xC0
    // one from it.
    EXPECT_EQ(usb.controlTransfer(handle, 0x40, 0x0B, 0x1234, 0x5678, out, 3, 2000), 3);
    uint8_t in[4] = {};
    EXPECT_EQ(usb.controlTransfer(handle, 0xC0, 0x17, 0x0001, 0x00FE, in, 4, 2000), 2);

    EXPECT_EQ(outSeenByDevice, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
    EXPECT_EQ(in[0], 0xA0);
    EXPECT_EQ(in[1], 0xA1);
    const auto log = usb.controlLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].in);
    EXPECT_EQ(log[0].request, 0x0B);
    EXPECT_EQ(log[0].value, 0x1234);
    EXPECT_EQ(log[0].index, 0x5678);
    EXPECT_EQ(log[0].data, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
    EXPECT_EQ(log[0].result, 3);
    EXPECT_TRUE(log[1].in);
    EXPECT_EQ(log[1].requestType, 0xC0);
    EXPECT_EQ(log[1].request, 0x17);
    EXPECT_EQ(log[1].value, 0x0001);
    EXPECT_EQ(log[1].index, 0x00FE);
    // The logged length is what the caller asked for, 4, even though 2 bytes came back.
    EXPECT_EQ(log[1].length, 4);
    EXPECT_EQ(log[1].data, (std::vector<uint8_t>{0xA0, 0xA1})) << "only the bytes returned";
    EXPECT_EQ(log[1].bus, kBus);
    EXPECT_EQ(log[1].address, kAddr);

    usb.clearControlLog();
    EXPECT_TRUE(usb.controlLog().empty());
}

TEST_F(SimUsbTest, SynchronousTransferFromACompletionIsBusy)
{
    struct Probe {
        SimUsb *usb;
        UsbDeviceHandle *handle;
        int controlResult = 0;
        int bulkResult = 0;
    } probe{&usb, handle};
    usb.queueBulk(kBus, kAddr, kEpIn, SimBulkPacket{{7}, UsbTransferStatus::Completed, 0});
    UsbTransfer *t = newTransfer(kEpIn, 8);
    // userData and callback are replaced together, since Completions::onDone would treat the Probe
    // as a Completions. The lambda captures nothing, so it converts to a function pointer and
    // reaches its state through userData.
    t->userData = &probe;
    t->callback = [](UsbTransfer *tr) {
        auto *p = static_cast<Probe *>(tr->userData);
        uint8_t b = 0;
        p->controlResult = p->usb->controlTransfer(p->handle, 0xC0, 1, 0, 0, &b, 1, 2000);
        uint32_t moved = 0;
        p->bulkResult = p->usb->bulkTransfer(p->handle, 0x81, &b, 1, &moved, 10);
    };
    ASSERT_EQ(usb.submitTransfer(t), kUsbSuccess);
    // Pumped directly because this callback leaves `seen` untouched. Both synchronous calls are
    // made while handleEvents is still on the stack, which is what makes them busy.
    usb.handleEvents(ctx, 0, nullptr);
    EXPECT_EQ(probe.controlResult, kUsbErrorBusy);
    EXPECT_EQ(probe.bulkResult, kUsbErrorBusy);
    uint8_t b = 0;
    EXPECT_EQ(usb.controlTransfer(handle, 0xC0, 1, 0, 0, &b, 1, 2000), 1) << "outside: fine";
}

// One scripted packet and the outcome expected for it. arrivesAfterMs is the time of the
// completion, not of the packet: where the timeout comes first, it is the timeout.
struct BulkCase {
    const char *name;
    SimBulkPacket packet;
    uint32_t length;
    uint32_t timeoutMs;
    UsbTransferStatus status;
    uint32_t actual;
    uint64_t arrivesAfterMs;
};

class SimUsbBulk : public SimUsbTest, public ::testing::WithParamInterface<BulkCase>
{
};

TEST_P(SimUsbBulk, ScriptedPacketArrivesOnVirtualTime)
{
    const BulkCase &c = GetParam();
    usb.queueBulk(kBus, kAddr, kEpIn, c.packet);
    UsbTransfer *t = newTransfer(kEpIn, c.length, c.timeoutMs);
    ASSERT_EQ(usb.submitTransfer(t), kUsbSuccess);
    // Checks the exact millisecond: a delay of 100 must show nothing at 99 and complete at 100.
    // Cases due at once skip this, as 0 - 1 would wrap around in the unsigned type.
    if (c.arrivesAfterMs > 0) {
        clock.Advance(c.arrivesAfterMs - 1);
        drain();
        EXPECT_TRUE(seen.statuses.empty()) << "completed before its time";
        clock.Advance(1);
    }
    drain();
    ASSERT_EQ(seen.statuses.size(), 1u);
    EXPECT_EQ(seen.statuses[0], c.status);
    EXPECT_EQ(seen.lengths[0], c.actual);
    // Only the reported bytes are compared, so the overflow case checks the three that fitted.
    for (uint32_t i = 0; i < c.actual; ++i)
        EXPECT_EQ(buffers.back()[i], c.packet.data[i]);
}

const std::vector<uint8_t> kFour{1, 2, 3, 4};
// Two cases need their numbers worked out. Overflow puts four bytes into a buffer of three: three
// are kept and the status is Overflow. LateAnswerTimesOut has a packet due at 80 ms and a timeout
// at 50 ms, so it completes at 50 with no data. The case names become part of the test names, so
// they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimUsbBulk,
    ::testing::Values(
        BulkCase{"Full",
                 {kFour, UsbTransferStatus::Completed, 0},
                 4,
                 0,
                 UsbTransferStatus::Completed,
                 4,
                 0},
        BulkCase{"Delayed",
                 {kFour, UsbTransferStatus::Completed, 100},
                 4,
                 0,
                 UsbTransferStatus::Completed,
                 4,
                 100},
        BulkCase{"Short",
                 {kFour, UsbTransferStatus::Completed, 5},
                 512,
                 0,
                 UsbTransferStatus::Completed,
                 4,
                 5},
        BulkCase{"Overflow",
                 {kFour, UsbTransferStatus::Completed, 0},
                 3,
                 0,
                 UsbTransferStatus::Overflow,
                 3,
                 0},
        BulkCase{"Stall", {{}, UsbTransferStatus::Stall, 0}, 4, 0, UsbTransferStatus::Stall, 0, 0},
        BulkCase{"LateAnswerTimesOut",
                 {kFour, UsbTransferStatus::Completed, 80},
                 4,
                 50,
                 UsbTransferStatus::TimedOut,
                 0,
                 50}),
    [](const ::testing::TestParamInfo<BulkCase> &info) { return info.param.name; });

TEST_F(SimUsbTest, UnansweredTransferTimesOutAndLaterPacketsGoInSubmissionOrder)
{
    // Only the first transfer has a deadline. After its 40 ms it must leave the queue, so that the
    // next packet goes to the second transfer and not to an expired one.
    UsbTransfer *first = newTransfer(kEpIn, 8, 40);
    UsbTransfer *second = newTransfer(kEpIn, 8);
    UsbTransfer *third = newTransfer(kEpIn, 8);
    ASSERT_EQ(usb.submitTransfer(first), kUsbSuccess);
    ASSERT_EQ(usb.submitTransfer(second), kUsbSuccess);
    ASSERT_EQ(usb.submitTransfer(third), kUsbSuccess);
    EXPECT_EQ(usb.submitTransfer(second), kUsbErrorBusy) << "already in flight";
    clock.Advance(40);
    drain();
    ASSERT_EQ(seen.statuses.size(), 1u);
    EXPECT_EQ(seen.statuses[0], UsbTransferStatus::TimedOut);

    // Queued while two transfers are already waiting; with no delay they are due without moving
    // the clock.
    usb.queueBulk(kBus, kAddr, kEpIn, SimBulkPacket{{0xAA}, UsbTransferStatus::Completed, 0});
    usb.queueBulk(kBus, kAddr, kEpIn, SimBulkPacket{{0xBB, 0xBB}, UsbTransferStatus::Completed, 0});
    drain();
    ASSERT_EQ(seen.statuses.size(), 3u);
    // Buffer 0 belongs to the transfer that timed out, so the two packets land in buffers 1 and 2.
    EXPECT_EQ(buffers[1][0], 0xAA);
    EXPECT_EQ(buffers[2][0], 0xBB);
    EXPECT_EQ(seen.lengths[1], 1u);
    EXPECT_EQ(seen.lengths[2], 2u);
}

TEST_F(SimUsbTest, BulkSourceFeedsAnEndpointAndCompletionsMayResubmit)
{
    int served = 0;
    // Called with the length the transfer can take; returning false means there is no data yet.
    // `served` is raised before the comparison, so the first five calls deliver packets filled
    // with 0 to 4 and the sixth delivers none.
    usb.setBulkSource(kBus, kAddr, kEpIn, [&](uint32_t length, SimBulkPacket *p) {
        p->data.assign(length, static_cast<uint8_t>(served++));
        return served <= 5;
    });
    struct Loop {
        SimUsb *usb;
        int completions = 0;
    } loop{&usb};
    UsbTransfer *t = newTransfer(kEpIn, 16);
    t->userData = &loop;
    t->callback = [](UsbTransfer *tr) {
        auto *l = static_cast<Loop *>(tr->userData);
        ++l->completions;
        // Submitting again from a completion is allowed, unlike a synchronous call. The status
        // check ends the cycle: the cancelled completion at the end does not resubmit.
        if (tr->status == UsbTransferStatus::Completed)
            l->usb->submitTransfer(tr);
    };
    ASSERT_EQ(usb.submitTransfer(t), kUsbSuccess);
    // How many completions one pump delivers is left open; the limit of 20 rounds stops the test
    // from spinning if the loop stalls.
    for (int i = 0; i < 20 && usb.inFlight() > 0 && loop.completions < 5; ++i)
        usb.handleEvents(ctx, 0, nullptr);
    EXPECT_EQ(loop.completions, 5);
    EXPECT_EQ(usb.inFlight(), 1u) << "the sixth submission waits for data";
    // One submission by the test and one from each of the five completions.
    EXPECT_EQ(usb.counters(kBus, kAddr).submitted, 6u);
    // The fifth packet is the last one written to the buffer. The refused sixth call filled its
    // packet with 5, and that must not get through.
    EXPECT_EQ(buffers.back()[0], 4);
    EXPECT_EQ(usb.cancelTransfer(t), kUsbSuccess);
    usb.handleEvents(ctx, 0, nullptr);
    EXPECT_EQ(loop.completions, 6);
}

TEST_F(SimUsbTest, BlockingPumpWakesWhenVirtualTimeReachesThePacket)
{
    usb.queueBulk(kBus, kAddr, kEpIn, SimBulkPacket{{9, 9}, UsbTransferStatus::Completed, 30});
    ASSERT_EQ(usb.submitTransfer(newTransfer(kEpIn, 2)), kUsbSuccess);
    std::atomic<bool> finished{false};
    std::thread pump([&] {
        usb.handleEvents(ctx, 1000, &seen.done);
        finished = true;
    });
    // The clock may move only once the pump is waiting on it, so that the advance has a sleeper to
    // wake.
    clock.waitForWaiters(1);
    // 29 and 1 add up to the packet's 30 ms. The pump's own limit of 1000 ms is far off, so the
    // packet is what ends the wait.
    clock.Advance(29);
    clock.Advance(1);
    pump.join();
    EXPECT_TRUE(finished);
    ASSERT_EQ(seen.statuses.size(), 1u);
    EXPECT_EQ(seen.statuses[0], UsbTransferStatus::Completed);
}

TEST_F(SimUsbTest, SynchronousBulkRunsOnVirtualTime)
{
    // The call blocks the test's own thread, so no one is left to advance the clock by hand; it
    // has to move by itself.
    clock.setAutoAdvance(true);
    const uint64_t start = clock.monotonicMs();
    usb.queueBulk(kBus, kAddr, kEpIn, SimBulkPacket{{5, 6, 7}, UsbTransferStatus::Completed, 30});
    uint8_t data[8] = {};
    uint32_t moved = 0;
    EXPECT_EQ(usb.bulkTransfer(handle, kEpIn, data, 8, &moved, 500), kUsbSuccess);
    EXPECT_EQ(moved, 3u);
    EXPECT_EQ(data[2], 7);
    EXPECT_EQ(clock.monotonicMs() - start, 30u);

    // The only packet is used up, so the whole timeout passes: 30 + 500 = 530 ms since the start.
    EXPECT_EQ(usb.bulkTransfer(handle, kEpIn, data, 8, &moved, 500), kUsbErrorTimeout);
    EXPECT_EQ(clock.monotonicMs() - start, 530u);

    uint8_t out[2] = {0x36, 0x01};
    // Writes need no scripted packet: they succeed in full and are kept for bulkWrites.
    EXPECT_EQ(usb.bulkTransfer(handle, kEpOut, out, 2, &moved, 0), kUsbSuccess);
    EXPECT_EQ(moved, 2u);
    const auto writes = usb.bulkWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].endpoint, kEpOut);
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0x36, 0x01}));
}

TEST_F(SimUsbTest, DeviceListOpenClaimAndInjectedFailures)
{
    usb.addDevice(UsbDeviceInfo{1, 9, 0x0547, 0x4321, 0x0200});
    std::vector<UsbDeviceInfo> list;
    // The new device and the fixture's camera. The new one was added later but is on bus 1, so it
    // comes before the camera on bus 2.
    ASSERT_EQ(usb.listDevices(ctx, &list), 2);
    EXPECT_EQ(list[0].bus, 1); // ordered by bus, then address
    EXPECT_EQ(list[0].productId, 0x4321);
    EXPECT_EQ(list[0].bcdDevice, 0x0200);
    EXPECT_EQ(list[1].address, kAddr);

    UsbDeviceHandle *none = nullptr;
    EXPECT_EQ(usb.open(ctx, 1, 10, &none), kUsbErrorNotFound);

    // The last argument is how many calls fail: the first claim gets the injected error and the
    // next one succeeds.
    usb.setFailure(kBus, kAddr, SimUsbOp::Claim, kUsbErrorBusy, 1);
    EXPECT_EQ(usb.claimInterface(handle, 0), kUsbErrorBusy);
    EXPECT_EQ(usb.claimInterface(handle, 0), kUsbSuccess);
    EXPECT_EQ(usb.setAutoDetachKernelDriver(handle, true), kUsbSuccess);
    EXPECT_EQ(usb.clearHalt(handle, kEpIn), kUsbSuccess);
    auto counters = usb.counters(kBus, kAddr);
    // Two claims were tried, but only the successful one counts.
    EXPECT_EQ(counters.claimedInterfaces, 1u);
    EXPECT_TRUE(counters.autoDetach);
    EXPECT_EQ(counters.clearedHalts, (std::vector<uint8_t>{kEpIn}));
    EXPECT_EQ(usb.releaseInterface(handle, 0), kUsbSuccess);
    // The interface is no longer claimed, so a second release finds nothing to give back.
    EXPECT_EQ(usb.releaseInterface(handle, 0), kUsbErrorNotFound);

    uint8_t *mem = usb.allocDeviceMemory(handle, 4096);
    ASSERT_NE(mem, nullptr);
    // The block count follows each allocation and release, so a test can use it to detect a leaked
    // block.
    EXPECT_EQ(usb.deviceMemoryBlocks(), 1u);
    usb.freeDeviceMemory(handle, mem, 4096);
    EXPECT_EQ(usb.deviceMemoryBlocks(), 0u);
    // From here on allocation returns null, the case in which a caller has to manage without
    // device memory.
    usb.setDeviceMemoryAvailable(false);
    EXPECT_EQ(usb.allocDeviceMemory(handle, 4096), nullptr);
}

} // namespace
} // namespace calvex

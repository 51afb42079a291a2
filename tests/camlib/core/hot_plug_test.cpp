/*
 * Checks that USB arrivals and departures lead to one delayed callback, and that registration and
 * removal clean up after themselves. HotPlugSet gets a GateUsb, which forwards to the simulated
 * USB stack and records when the hot-plug thread enters and leaves its event pump. The fixture
 * uses that record to move virtual time only while the thread is parked, so callback times in
 * Calls can be compared with exact limits. Removal waits for the thread, which itself waits on
 * virtual time, so it must go through stopWith whenever something is registered.
 */
#include "camlib/core/hot_plug.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/shutdown_hooks.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/task_limit.h"

namespace calvex::test
{
namespace
{

using namespace std::chrono_literals;

// Real-time bound of every wait in these tests.
constexpr auto kBound = 5s;

// Forwards to SimUsb and lets the test see and steer the hot-plug thread's use of the stack:
// when it sits in its pump and until which virtual time, what it registered, which contexts
// are alive, and injected failures of context creation and registration.
class GateUsb final : public UsbBackend
{
public:
    GateUsb(SimUsb &sim, Clock &clock) : sim_(sim), clock_(clock) {}

    // Set before a registration. The matching call then returns kUsbErrorNoMem without reaching
    // SimUsb, and the live counts stay as they were.
    bool failCreate = false;
    bool failRegister = false;

    struct Registration {
        unsigned events;
        int vendorId;
        int productId;
    };

    // Waits until pred() holds under the gate's lock, polling what the gate is not told of.
    bool waitFor(const std::function<bool()> &pred)
    {
        // The predicate runs with mutex_ held, so it may use entries(), inside() and deadlineMs(),
        // but not liveContexts() or the other locking getters, which would lock the same mutex
        // twice. It is tested before the time limit, so a predicate that just returns true serves
        // as a consistent read of several fields.
        std::unique_lock<std::mutex> lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // The virtual clock's waiter count changes without a notification here, so the wait
            // also wakes every 2 ms to test again.
            changed_.wait_for(lock, 2ms);
        }
        return true;
    }
    // Under the gate's lock (inside waitFor predicates).
    uint64_t entries() const { return entries_; }
    bool inside() const { return inside_; }
    uint64_t deadlineMs() const { return deadlineMs_; }

    int liveContexts()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return liveContexts_;
    }
    std::vector<Registration> registrations()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return registrations_;
    }
    int liveRegistrations()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return liveRegistrations_;
    }

    int createContext(UsbContext **context) override
    {
        if (failCreate)
            return kUsbErrorNoMem;
        const int r = sim_.createContext(context);
        std::lock_guard<std::mutex> lock(mutex_);
        ++liveContexts_;
        return r;
    }
    void destroyContext(UsbContext *context) override
    {
        // The count drops only after SimUsb has finished, so a count of 0 means the context is
        // really gone.
        sim_.destroyContext(context);
        std::lock_guard<std::mutex> lock(mutex_);
        --liveContexts_;
    }
    // From here to cancelTransfer the calls pass straight through, without the gate's lock or any
    // record.
    int listDevices(UsbContext *c, std::vector<UsbDeviceInfo> *d) override
    {
        return sim_.listDevices(c, d);
    }
    int open(UsbContext *c, uint8_t b, uint8_t a, UsbDeviceHandle **h) override
    {
        return sim_.open(c, b, a, h);
    }
    void close(UsbDeviceHandle *h) override { sim_.close(h); }
    int setAutoDetachKernelDriver(UsbDeviceHandle *h, bool e) override
    {
        return sim_.setAutoDetachKernelDriver(h, e);
    }
    int claimInterface(UsbDeviceHandle *h, int i) override { return sim_.claimInterface(h, i); }
    int releaseInterface(UsbDeviceHandle *h, int i) override { return sim_.releaseInterface(h, i); }
    int resetDevice(UsbDeviceHandle *h) override { return sim_.resetDevice(h); }
    int clearHalt(UsbDeviceHandle *h, uint8_t e) override { return sim_.clearHalt(h, e); }
    int controlTransfer(UsbDeviceHandle *h, uint8_t rt, uint8_t r, uint16_t v, uint16_t i,
                        uint8_t *d, uint16_t l, uint32_t t) override
    {
        return sim_.controlTransfer(h, rt, r, v, i, d, l, t);
    }
    int bulkTransfer(UsbDeviceHandle *h, uint8_t e, uint8_t *d, uint32_t l, uint32_t *n,
                     uint32_t t) override
    {
        return sim_.bulkTransfer(h, e, d, l, n, t);
    }
    UsbTransfer *allocTransfer() override { return sim_.allocTransfer(); }
    void freeTransfer(UsbTransfer *t) override { sim_.freeTransfer(t); }
    uint8_t *allocDeviceMemory(UsbDeviceHandle *h, size_t l) override
    {
        return sim_.allocDeviceMemory(h, l);
    }
    void freeDeviceMemory(UsbDeviceHandle *h, uint8_t *b, size_t l) override
    {
        sim_.freeDeviceMemory(h, b, l);
    }
    int submitTransfer(UsbTransfer *t) override { return sim_.submitTransfer(t); }
    int cancelTransfer(UsbTransfer *t) override { return sim_.cancelTransfer(t); }
    int handleEvents(UsbContext *context, uint32_t timeoutMs, int *completed) override
    {
        {
            // The lock covers only the bookkeeping. Holding it during the forwarded call, which
            // blocks on virtual time, would keep the test from looking at the gate and so from
            // advancing the clock.
            std::lock_guard<std::mutex> lock(mutex_);
            // A higher count tells the test that the previous pump has returned and that the
            // thread has finished its work between the two pumps.
            ++entries_;
            inside_ = true;
            // Taken before forwarding, in virtual time. It matches the real end of the pump only
            // if the clock stands still until SimUsb waits on it, which waitParked ensures.
            deadlineMs_ = clock_.monotonicMs() + timeoutMs;
            changed_.notify_all();
        }
        const int r = sim_.handleEvents(context, timeoutMs, completed);
        std::lock_guard<std::mutex> lock(mutex_);
        inside_ = false;
        changed_.notify_all();
        return r;
    }
    bool hasHotplug() const override { return sim_.hasHotplug(); }
    int hotplugRegister(UsbContext *context, unsigned events, int vendorId, int productId,
                        UsbHotplugCallback callback, void *userData, int *registration) override
    {
        {
            // Recorded before the injected failure, so registrations() counts attempts, while
            // liveRegistrations() counts those that got through to SimUsb and were not undone.
            std::lock_guard<std::mutex> lock(mutex_);
            registrations_.push_back(Registration{events, vendorId, productId});
        }
        if (failRegister)
            return kUsbErrorNoMem;
        const int r = sim_.hotplugRegister(context, events, vendorId, productId, callback, userData,
                                           registration);
        std::lock_guard<std::mutex> lock(mutex_);
        ++liveRegistrations_;
        return r;
    }
    void hotplugDeregister(UsbContext *context, int registration) override
    {
        sim_.hotplugDeregister(context, registration);
        std::lock_guard<std::mutex> lock(mutex_);
        --liveRegistrations_;
    }

private:
    SimUsb &sim_;
    Clock &clock_;
    std::mutex mutex_; // protects everything below
    std::condition_variable changed_;
    uint64_t entries_ = 0;
    bool inside_ = false;
    uint64_t deadlineMs_ = 0;
    int liveContexts_ = 0;
    int liveRegistrations_ = 0;
    std::vector<Registration> registrations_;
};

// Callback times (virtual ms) of one registration.
struct Calls {
    std::mutex mutex; // protects times
    std::vector<uint64_t> times;
    Clock *clock = nullptr;
    std::function<void()> extra; // runs inside the callback, on the hot-plug thread

    static void callback(void *ctx)
    {
        auto *self = static_cast<Calls *>(ctx);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->times.push_back(self->clock->monotonicMs());
        }
        // Runs after the mutex is released, so extra may take its time or call into the hot-plug
        // code without blocking get(). It has no lock of its own and must be set before the
        // registration.
        if (self->extra)
            self->extra();
    }
    std::vector<uint64_t> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return times;
    }
};

class HotPlugTest : public ::testing::Test
{
protected:
    HotPlugTest()
    {
        first.clock = &t.clock;
        second.clock = &t.clock;
    }
    ~HotPlugTest() override
    {
        // The thread uses the gate, the clock and the Calls objects, so it has to end here, before
        // the members are destroyed. This also works when a test has already removed its
        // registration.
        stopWith([] { HotPlugStop(); });
    }

    void registerCalls(Calls &calls) { HotPlugSet(&Calls::callback, &calls, gate, t.clock); }

    // The hot-plug thread sits in its pump, waiting on the virtual clock.
    void waitParked()
    {
        // Being inside the pump is not enough, because the flag is set before SimUsb starts to
        // wait. Advancing the clock in that gap could start the wait late and make the recorded
        // deadline wrong.
        ASSERT_TRUE(gate.waitFor([&] { return gate.inside() && t.clock.waiters() >= 1; }));
    }

    // Moves virtual time to targetMs, letting the thread finish each pump it ends on the way.
    void advanceTo(uint64_t targetMs)
    {
        while (t.clock.monotonicMs() < targetMs) {
            waitParked();
            uint64_t deadline = 0;
            uint64_t entries = 0;
            // Reads both values under one lock, so they belong to the same pump.
            gate.waitFor([&] {
                deadline = gate.deadlineMs();
                entries = gate.entries();
                return true;
            });
            const uint64_t now = t.clock.monotonicMs();
            // Steps no further than the end of the current pump, so the thread sees each pump end
            // at its proper time. From 1000 with a deadline of 1250 and a target of 1400, for
            // example, the first step is 250 and the next at most 150.
            const uint64_t to = std::min(targetMs, deadline);
            t.clock.Advance(to - now);
            // Only a step that reaches the deadline ends the pump. After a shorter step the thread
            // stays where it is, and waiting for a new entry would run into the time limit.
            if (to == deadline) {
                ASSERT_TRUE(gate.waitFor([&] { return gate.entries() > entries; }));
            }
        }
        waitParked();
    }

    // A device arrives now; returns once the thread has handled the event.
    void plug(const UsbDeviceInfo &device)
    {
        // Parking first ties the entry count to the pump that the arrival will interrupt. The next
        // entry then proves that the event was handled, with no virtual time passing.
        waitParked();
        uint64_t entries = 0;
        gate.waitFor([&] {
            entries = gate.entries();
            return true;
        });
        t.usb.plugDevice(device);
        ASSERT_TRUE(gate.waitFor([&] { return gate.entries() > entries; }));
        waitParked();
    }

    // Runs a removal on another thread and keeps virtual time moving until it returns.
    void stopWith(std::function<void()> stop)
    {
        // The removal runs on its own thread because it blocks until the hot-plug thread ends, and
        // that thread may be waiting for virtual time, which only this loop moves on.
        auto done = std::async(std::launch::async, std::move(stop));
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (done.wait_for(2ms) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "removal did not return";
                break;
            }
            t.clock.Advance(kHotPlugPumpMs);
        }
    }

    EnumTestEnv t;
    GateUsb gate{t.usb, t.clock};
    Calls first;
    Calls second;
};

// The callback is due 500 ms after the event, with 250 ms of leeway. Time runs on to 2000 ms so
// that a second callback would be noticed.
TEST_F(HotPlugTest, OneArrivalGivesOneCallbackAfterTheQuietPeriod)
{
    registerCalls(first);
    const uint64_t eventMs = t.clock.monotonicMs();
    plug(usbDevice(1, 2, kEnumPidA));
    advanceTo(eventMs + 2000);
    const std::vector<uint64_t> times = first.get();
    ASSERT_EQ(times.size(), 1u);
    EXPECT_GE(times[0], eventMs + 500);
    EXPECT_LE(times[0], eventMs + 750);
}

// Events come at 0, 100, 200, 300 and 400 ms, each within the quiet period of the one before. The
// callback must fall between 900 and 1150 ms; a delay counted from the first event would end at
// 500 to 750 and fail the lower limit.
TEST_F(HotPlugTest, BurstGivesOneCallbackAfterItsLastEvent)
{
    registerCalls(first);
    const uint64_t startMs = t.clock.monotonicMs();
    for (uint8_t i = 0; i < 5; ++i) {
        advanceTo(startMs + 100u * i);
        plug(usbDevice(1, static_cast<uint8_t>(10 + i), kEnumPidA));
    }
    const uint64_t lastMs = startMs + 400;
    advanceTo(lastMs + 2000);
    const std::vector<uint64_t> times = first.get();
    ASSERT_EQ(times.size(), 1u);
    EXPECT_GE(times[0], lastMs + 500);
    EXPECT_LE(times[0], lastMs + 750);
}

TEST_F(HotPlugTest, DepartureOfAMatchingDeviceCounts)
{
    // Added before the registration, so the removal is the only event that can cause the callback.
    t.usb.addDevice(usbDevice(1, 2, kEnumPidB));
    registerCalls(first);
    waitParked();
    uint64_t entries = 0;
    gate.waitFor([&] {
        entries = gate.entries();
        return true;
    });
    t.usb.removeDevice(1, 2);
    ASSERT_TRUE(gate.waitFor([&] { return gate.entries() > entries; }));
    advanceTo(t.clock.monotonicMs() + 1000);
    EXPECT_EQ(first.get().size(), 1u);
}

TEST_F(HotPlugTest, DevicesOfNoModelAndPresentDevicesGiveNoCallback)
{
    t.usb.addDevice(usbDevice(1, 1, kEnumPidA)); // present before the registration
    registerCalls(first);
    // Has the product id of a known model but a different last argument, so the product id alone
    // must not be enough.
    plug(usbDevice(1, 2, kEnumPidA, 0x1234));
    plug(usbDevice(1, 3, kEnumPidUnlisted));
    plug(usbDevice(1, 4, 0));
    advanceTo(t.clock.monotonicMs() + 2000);
    EXPECT_TRUE(first.get().empty());
}

// The stack is asked for everything, so sorting out devices of no model is left to the hot-plug
// code. The request is already recorded when HotPlugSet returns, so no wait is needed.
TEST_F(HotPlugTest, RegistrationAsksForBothEventsOfAnyDevice)
{
    registerCalls(first);
    const std::vector<GateUsb::Registration> regs = gate.registrations();
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].events, kUsbHotplugBoth);
    EXPECT_EQ(regs[0].vendorId, kUsbHotplugMatchAny);
    EXPECT_EQ(regs[0].productId, kUsbHotplugMatchAny);
}

TEST_F(HotPlugTest, SecondRegistrationIsIgnoredUntilARemoval)
{
    registerCalls(first);
    registerCalls(second);
    EXPECT_EQ(gate.registrations().size(), 1u);
    plug(usbDevice(1, 2, kEnumPidA));
    advanceTo(t.clock.monotonicMs() + 1000);
    EXPECT_EQ(first.get().size(), 1u);
    EXPECT_TRUE(second.get().empty());

    // Both counts must be back at 0 before the second registration, which is then accepted and
    // called, while the first one's count stays at 1.
    stopWith([] { HotPlugStop(); });
    EXPECT_EQ(gate.liveContexts(), 0);
    EXPECT_EQ(gate.liveRegistrations(), 0);

    registerCalls(second);
    plug(usbDevice(1, 3, kEnumPidA));
    advanceTo(t.clock.monotonicMs() + 1000);
    EXPECT_EQ(first.get().size(), 1u);
    EXPECT_EQ(second.get().size(), 1u);
}

TEST_F(HotPlugTest, RemovalThroughTheExportFormAndWithNothingRegistered)
{
    HotPlugSet(nullptr, nullptr, gate, t.clock); // nothing registered: nothing happens
    EXPECT_EQ(gate.liveContexts(), 0);
    registerCalls(first);
    EXPECT_EQ(gate.liveContexts(), 1);
    stopWith([this] { HotPlugSet(nullptr, nullptr, gate, t.clock); });
    EXPECT_EQ(gate.liveContexts(), 0);
    // Called directly, with nobody advancing the clock, so with nothing registered it must return
    // without waiting for virtual time.
    HotPlugStop();
}

TEST_F(HotPlugTest, FailedSetUpLeavesNothingBehind)
{
    const struct {
        bool failCreate;
        bool failRegister;
        const char *line;
    } cases[] = {
        {true, false, "HotPlug: libusb_init, err = -11"},
        {false, true, "HotPlug: hotplug register, err = -11"},
    };
    for (const auto &c : cases) {
        gate.failCreate = c.failCreate;
        gate.failRegister = c.failRegister;
        // Cleared for each case, so the line found comes from this failure and not from the one
        // before.
        t.log.clear();
        registerCalls(first);
        EXPECT_TRUE(t.log.contains(c.line)) << c.line;
        EXPECT_EQ(gate.liveContexts(), 0) << c.line;
        EXPECT_EQ(gate.liveRegistrations(), 0) << c.line;
    }
    // Idle again: the next registration works and is called.
    gate.failCreate = false;
    gate.failRegister = false;
    registerCalls(second);
    plug(usbDevice(1, 2, kEnumPidA));
    advanceTo(t.clock.monotonicMs() + 1000);
    EXPECT_EQ(second.get().size(), 1u);
    EXPECT_TRUE(first.get().empty());
}

// The hot-plug thread refused: the registration is undone (no context, no libusb
// registration), so the next registration is not ignored and is called.
TEST_F(HotPlugTest, RefusedThreadLeavesNothingBehind)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    {
        // The inner block limits the refusal to the first registration; the second, after it, must
        // be able to start its thread.
        CALVEX_NO_NEW_TASKS(none);
        registerCalls(first);
    }
    EXPECT_TRUE(t.log.contains("HotPlug: thread start failed, Resource temporarily unavailable"));
    EXPECT_EQ(gate.liveContexts(), 0);
    EXPECT_EQ(gate.liveRegistrations(), 0);
    registerCalls(second);
    plug(usbDevice(1, 2, kEnumPidA));
    advanceTo(t.clock.monotonicMs() + 1000);
    EXPECT_EQ(second.get().size(), 1u);
    EXPECT_TRUE(first.get().empty());
}

TEST_F(HotPlugTest, RemovalFromTheCallbackIsIgnoredWithoutDeadlock)
{
    // Two events reach this callback, and a promise may be fulfilled only once; a second set_value
    // would throw, hence the flag.
    std::promise<void> returned;
    bool once = false;
    first.extra = [&] {
        // A removal that waited for the hot-plug thread would here wait for itself. The call has
        // to return at once and leave the registration in place.
        HotPlugSet(nullptr, nullptr, gate, t.clock);
        if (!once) {
            once = true;
            returned.set_value();
        }
    };
    registerCalls(first);
    plug(usbDevice(1, 2, kEnumPidA));
    advanceTo(t.clock.monotonicMs() + 1000);
    ASSERT_EQ(returned.get_future().wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(t.log.contains("HotPlug: called from the hot-plug callback, ignored"));

    // Still registered: the next event is reported too.
    plug(usbDevice(1, 3, kEnumPidA));
    advanceTo(t.clock.monotonicMs() + 1000);
    EXPECT_EQ(first.get().size(), 2u);
}

TEST_F(HotPlugTest, UnloadHookStopsTheThreadAndReleasesTheContext)
{
    registerCalls(first);
    EXPECT_EQ(gate.liveContexts(), 1);
    // The hooks must clean up as fully as HotPlugStop. The fixture's destructor then stops once
    // more, with nothing left to remove.
    stopWith([] { runShutdownHooks(); });
    EXPECT_EQ(gate.liveContexts(), 0);
    EXPECT_EQ(gate.liveRegistrations(), 0);
}

} // namespace
} // namespace calvex::test

#include "camlib/core/hot_plug.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "camlib/core/bounded_thread.h"
#include "camlib/core/clock.h"
#include "camlib/core/never_destroyed.h"
#include "camlib/core/shutdown_hooks.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_table.h"
#include "camlib/usb/usb_backend.h"

namespace calvex
{

namespace
{

constexpr const char kTag[] = "HotPlug";

// One registration: its USB context and hot-plug handle, the thread and the state the
// thread shares with the USB callback (which runs on the same thread, inside the pump).
struct Session {
    UsbBackend *usb = nullptr;
    Clock *clock = nullptr;
    CalvexcamNotifyCallback fn = nullptr;
    void *ctx = nullptr;
    UsbContext *context = nullptr;
    int registration = -1;

    std::atomic<bool> run{true};
    std::atomic<int> pending{0};          // a matching event not reported yet
    std::atomic<uint32_t> lastEventMs{0}; // monotonic ms of the last matching event
    // Set by the first of the stopper and the ending thread; the second one releases the
    // context, so that a detached thread never pumps a context that is gone.
    std::atomic<bool> handedOff{false};
    BoundedThread thread;
};

std::mutex g_mutex; // serialises registration and removal; protects sessionSlot()

// Never destroyed: at process exit unload runs after the static objects made since load are
// gone, and must still find the session here to stop its thread. Unload empties it.
std::shared_ptr<Session> &sessionSlot()
{
    static NeverDestroyed<std::shared_ptr<Session>> slot;
    return slot.get();
}
thread_local bool t_onHotPlugThread = false;

void releaseUsb(Session &s)
{
    if (!s.context)
        return;
    if (s.registration != -1)
        s.usb->hotplugDeregister(s.context, s.registration);
    s.registration = -1;
    s.usb->destroyContext(s.context);
    s.context = nullptr;
}

void handOff(Session &s)
{
    if (s.handedOff.exchange(true))
        releaseUsb(s);
}

void HotPlugCallback(UsbContext *, const UsbDeviceInfo &device, UsbHotplugEvent, void *user)
{
    auto *s = static_cast<Session *>(user);
    if (device.productId == 0 || !FindModelEntry(device.vendorId, device.productId))
        return;
    s->lastEventMs.store(static_cast<uint32_t>(s->clock->monotonicMs()));
    s->pending.store(1);
}

void HotPlugThread(const std::shared_ptr<Session> &s)
{
    t_onHotPlugThread = true;
    while (s->run.load()) {
        s->usb->handleEvents(s->context, kHotPlugPumpMs, nullptr);
        const uint32_t now = static_cast<uint32_t>(s->clock->monotonicMs());
        const uint32_t quiet = now - s->lastEventMs.load();
        int expected = 1;
        if (quiet > kHotPlugQuietMs && s->pending.compare_exchange_strong(expected, 0) && s->fn)
            s->fn(s->ctx);
    }
    handOff(*s);
}

} // namespace

void HotPlugSet(CalvexcamNotifyCallback fn, void *ctx, UsbBackend &usb, Clock &clock)
{
    if (t_onHotPlugThread) {
        logError("%s: called from the hot-plug callback, ignored", kTag);
        return;
    }
    if (!fn) {
        HotPlugStop();
        return;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    if (sessionSlot())
        return;
    auto s = std::make_shared<Session>();
    s->usb = &usb;
    s->clock = &clock;
    s->fn = fn;
    s->ctx = ctx;
    int err = usb.createContext(&s->context);
    if (err < 0 || !s->context) {
        logError("%s: libusb_init, err = %d", kTag, err);
        s->context = nullptr;
        return;
    }
    // Arrivals and departures of any device, without events for the devices present now.
    err = usb.hasHotplug()
              ? usb.hotplugRegister(s->context, kUsbHotplugBoth, kUsbHotplugMatchAny,
                                    kUsbHotplugMatchAny, HotPlugCallback, s.get(), &s->registration)
              : kUsbErrorNotSupported;
    if (err < 0) {
        logError("%s: hotplug register, err = %d", kTag, err);
        s->registration = -1;
        releaseUsb(*s);
        return;
    }
    // Without a thread the registration is undone, so that a later call starts afresh.
    if (const int err = s->thread.start([s] { HotPlugThread(s); })) {
        logError("%s: thread start failed, %s", kTag, std::strerror(err));
        releaseUsb(*s);
        return;
    }
    sessionSlot() = std::move(s);
    setHotPlugShutdownHook(&HotPlugStop);
}

} // namespace calvex

void HotPlugStop()
{
    using namespace calvex;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!sessionSlot())
        return;
    std::shared_ptr<Session> s = std::move(sessionSlot());
    s->run.store(false);
    s->pending.store(0);
    s->thread.stop(kTag, kShutdownJoinTimeoutMs);
    handOff(*s);
}

#pragma once
// USB hot-plug notification: one process-wide thread pumps the USB stack's hot-plug events,
// keeps those of devices that match the model table and calls the application's callback
// once the bus has been quiet for half a second, so that a burst of events (a camera
// re-enumerating, several cameras plugged at once) gives one call.
//
// Registration and removal are serialised. The callback runs on the hot-plug thread; a
// registration or removal made from it is logged and ignored (the removal would have to
// join the thread it runs on).

#include <cstdint>

#include "camlib/api/calvexcam.h"

namespace calvex
{

class Clock;
class UsbBackend;

// Pump step of the hot-plug thread: it wakes at least this often.
constexpr uint32_t kHotPlugPumpMs = 250;
// The callback runs once more than this has passed since the last matching event.
constexpr uint32_t kHotPlugQuietMs = 499;

// fn non-null: registers fn(ctx) unless a callback is registered already (then nothing
// happens), using a USB context of its own on usb and time from clock. fn null: removes the
// registration (HotPlugStop). Failures are logged and leave nothing registered.
void HotPlugSet(CalvexcamNotifyCallback fn, void *ctx, UsbBackend &usb, Clock &clock);

} // namespace calvex

// Ends the registration: stops and joins the thread (detaching it, logged, when it does not
// end within the shutdown bound or when called on the thread itself), then releases the
// hot-plug registration and the context. Nothing registered: nothing happens. Also the
// unload hook of hot plug.
void HotPlugStop();

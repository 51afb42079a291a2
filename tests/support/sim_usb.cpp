/*
 * Simulates a USB bus and its backend in memory, driven by a clock and with no thread of its own.
 * Control transfers call the device's responder directly and are logged. A bulk transfer is queued
 * by submitTransfer, given a result when a packet is found for it, and completed once a thread
 * calls handleEvents for its context and the result is due; bulkTransfer uses that same path.
 * State is shared under mutex_, changed_ wakes waiting pumps when it moves, and callbacks run with
 * mutex_ released so that they can call back into the simulator.
 */
#include "tests/support/sim_usb.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>

#include "camlib/core/clock.h"

namespace calvex
{

namespace
{

// Set while this thread runs completions or hot-plug callbacks inside handleEvents.
thread_local bool t_inEvents = false;
// Set while this thread runs completions (and holds its context's events lock).
thread_local bool t_inCompletions = false;

// Restores the previous value instead of clearing it: a hot-plug callback may pump events itself,
// and the end of that inner scope must not make the outer callback look finished.
struct EventScope {
    EventScope() : previous(t_inEvents) { t_inEvents = true; }
    ~EventScope() { t_inEvents = previous; }
    bool previous;
};

} // namespace

// The two ends of one endpoint address: each waiting transfer takes one packet, from the script as
// long as it has any and then from the source.
struct SimUsb::Endpoint {
    std::deque<SimBulkPacket> script;
    SimBulkSource source;
    std::deque<Transfer *> waiting; // submitted, no packet yet, in submission order
};

// Shared between the bus map and the open handles, so a handle to an unplugged device stays usable
// and gets errors once present is false.
struct SimUsb::Device {
    UsbDeviceInfo info{};
    bool present = true;
    SimControlResponder responder;
    std::map<uint8_t, Endpoint> endpoints;
    SimDeviceCounters counters;
    struct Failure {
        int code;
        int remaining; // < 0: forever
    };
    std::map<SimUsbOp, Failure> failures;
    // The handle that claimed each interface: a claim through another handle is refused.
    std::map<int, const void *> claimOwners;
};

struct SimUsb::Context final : UsbContext {
    struct Registration {
        unsigned events;
        int vendorId;
        int productId;
        UsbHotplugCallback callback;
        void *userData;
    };
    std::map<int, Registration> registrations;
    std::deque<HotplugEntry> hotplug; // announced, not yet pumped
    // Counts deregistrations: like libusb, a deregistration wakes a pump of the context.
    uint64_t interrupts = 0;
    // libusb's events lock: completions run under it, one pumping thread at a time, and a
    // pump tests its completion word under it, so a word that a completion set on another
    // thread is seen in order. Taken before the simulator's mutex, never inside it.
    std::mutex events;
    // Rounds of completions run (under the simulator's mutex): a pump that tested its word
    // tests it again when this moves before it waits.
    uint64_t completionRounds = 0;
    // libusb reaps and delivers completions under the events lock, so two pumping threads
    // never deliver them out of order. Here they are collected under the simulator's mutex
    // and delivered under the events lock: each collected batch takes a number (under the
    // simulator's mutex) and is delivered in that order (batchesDelivered, under the events
    // lock), or one pump could run a later completion before another runs an earlier one.
    uint64_t batchesCollected = 0;
    uint64_t batchesDelivered = 0;
    std::condition_variable deliveredOne;
};

// The context decides which pump completes the transfers of this handle. It is a bare pointer, so
// the handle must be closed before its context is destroyed.
struct SimUsb::Handle final : UsbDeviceHandle {
    std::shared_ptr<Device> device;
    Context *context = nullptr;
};

// A transfer goes from submitted to assigned, when its outcome and time are fixed, and then to
// delivered, when the pump fills in the public status and length. It leaves inFlight_ before its
// callback runs.
struct SimUsb::Transfer final : UsbTransfer {
    bool inFlight = false;
    bool assigned = false; // a result is fixed; it is delivered at readyMs
    bool cancelled = false;
    uint64_t submitMs = 0;
    uint64_t readyMs = 0;
    uint64_t sequence = 0;
    UsbTransferStatus result = UsbTransferStatus::Completed;
    std::vector<uint8_t> data;
    // A length to report without any bytes being copied; used when an IN packet carries no data.
    uint32_t fill = 0;
};

SimUsb::SimUsb(Clock &clock) : clock_(clock) {}

SimUsb::~SimUsb()
{
    // Frees the blocks that freeDeviceMemory has not taken back. Contexts and handles are not
    // freed here and remain the callers' to destroy and close.
    for (uint8_t *block : deviceMemory_)
        delete[] block;
}

// --- Bus ------------------------------------------------------------------------------------

void SimUsb::addDevice(const UsbDeviceInfo &info)
{
    // A device already at this bus and address is replaced in the map, and no hot-plug event is
    // queued, unlike in plugDevice.
    std::lock_guard<std::mutex> lock(mutex_);
    auto device = std::make_shared<Device>();
    device->info = info;
    devices_[key(info.bus, info.address)] = device;
    changed_.notify_all();
}

void SimUsb::plugDevice(const UsbDeviceInfo &info)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto device = std::make_shared<Device>();
    device->info = info;
    devices_[key(info.bus, info.address)] = device;
    announceLocked(info, UsbHotplugEvent::Arrived);
    changed_.notify_all();
}

void SimUsb::removeDevice(uint8_t bus, uint8_t address, bool announce)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(key(bus, address));
    if (it == devices_.end())
        return;
    // This copy keeps the device alive across the erase, and gone_ then keeps it for good so that
    // its counters can still be read.
    std::shared_ptr<Device> device = it->second;
    devices_.erase(it);
    device->present = false;
    gone_.push_back(device);
    const uint64_t now = clock_.monotonicMs();
    for (Transfer *t : inFlight_) {
        // Transfers already cancelled keep that outcome. The others end with NoDevice, even those
        // whose packet was assigned but not yet delivered, and become due at once.
        if (static_cast<Handle *>(t->handle)->device != device || t->cancelled)
            continue;
        t->assigned = true;
        t->result = UsbTransferStatus::NoDevice;
        t->data.clear();
        t->readyMs = now;
    }
    // Emptying the queues stops a later match from giving a packet to a transfer whose result is
    // already fixed.
    for (auto &ep : device->endpoints) {
        ep.second.waiting.clear();
        ep.second.script.clear();
    }
    if (announce)
        announceLocked(device->info, UsbHotplugEvent::Left);
    changed_.notify_all();
}

// --- Device behaviour -----------------------------------------------------------------------

void SimUsb::setResponder(uint8_t bus, uint8_t address, SimControlResponder responder)
{
    // Nothing happens if the device is not on the bus, so it has to be added before a responder is
    // installed or wrapped.
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto device = deviceLocked(bus, address))
        device->responder = std::move(responder);
}

void SimUsb::queueBulk(uint8_t bus, uint8_t address, uint8_t endpoint, SimBulkPacket packet)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto device = deviceLocked(bus, address);
    if (!device)
        return;
    Endpoint &ep = device->endpoints[endpoint];
    ep.script.push_back(std::move(packet));
    // A transfer that is already waiting takes the packet now, and the packet's delay counts from
    // this moment.
    matchLocked(*device, ep);
    changed_.notify_all();
}

void SimUsb::setBulkSource(uint8_t bus, uint8_t address, uint8_t endpoint, SimBulkSource source)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto device = deviceLocked(bus, address);
    if (!device)
        return;
    Endpoint &ep = device->endpoints[endpoint];
    ep.source = std::move(source);
    matchLocked(*device, ep);
    changed_.notify_all();
}

void SimUsb::setFailure(uint8_t bus, uint8_t address, SimUsbOp op, int code, int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto device = deviceLocked(bus, address)) {
        // A count of 0 removes a failure set earlier, a positive one fails that many calls and a
        // negative one fails them until it is replaced or removed.
        if (count == 0)
            device->failures.erase(op);
        else
            device->failures[op] = Device::Failure{code, count};
    }
}

void SimUsb::setDeviceMemoryAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(mutex_);
    deviceMemoryAvailable_ = available;
}

void SimUsb::setTransferAllocLimit(int n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    transferAllocLimit_ = n;
}

SimControlResponder SimUsb::responder(uint8_t bus, uint8_t address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto device = deviceLocked(bus, address);
    // Returned by value, so a wrapper can keep the earlier responder and still call it after
    // installing itself. An unknown device gives an empty one.
    return device ? device->responder : SimControlResponder{};
}

// --- Observation ----------------------------------------------------------------------------

std::vector<SimControlRequest> SimUsb::controlLog() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return controlLog_;
}

void SimUsb::clearControlLog()
{
    std::lock_guard<std::mutex> lock(mutex_);
    controlLog_.clear();
}

std::vector<SimBulkWrite> SimUsb::bulkWrites() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bulkWrites_;
}

SimDeviceCounters SimUsb::counters(uint8_t bus, uint8_t address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto device = anyDeviceLocked(bus, address);
    return device ? device->counters : SimDeviceCounters{};
}

size_t SimUsb::inFlight() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inFlight_.size();
}

size_t SimUsb::deviceMemoryBlocks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return deviceMemory_.size();
}

size_t SimUsb::liveTransfers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return liveTransfers_;
}

void SimUsb::waitForInFlight(size_t n) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits in real time, not on the simulated clock, and has no timeout. Transfers of every
    // context and device count towards n.
    changed_.wait(lock, [&] { return inFlight_.size() >= n; });
}

// --- Helpers --------------------------------------------------------------------------------

std::shared_ptr<SimUsb::Device> SimUsb::deviceLocked(uint8_t bus, uint8_t address) const
{
    auto it = devices_.find(key(bus, address));
    return it == devices_.end() ? nullptr : it->second;
}

std::shared_ptr<SimUsb::Device> SimUsb::anyDeviceLocked(uint8_t bus, uint8_t address) const
{
    // A device now on the bus wins. Otherwise the search runs from the end of gone_, so that of
    // several removed from the same address the latest is found.
    if (auto device = deviceLocked(bus, address))
        return device;
    for (auto it = gone_.rbegin(); it != gone_.rend(); ++it) {
        if ((*it)->info.bus == bus && (*it)->info.address == address)
            return *it;
    }
    return nullptr;
}

int SimUsb::takeFailureLocked(Device &device, SimUsbOp op)
{
    auto it = device.failures.find(op);
    if (it == device.failures.end())
        return kUsbSuccess;
    // Copied first because erasing the entry invalidates the iterator. With a count of 2 the first
    // two calls get the code and the third succeeds; a negative count is never lowered.
    const int code = it->second.code;
    if (it->second.remaining > 0 && --it->second.remaining == 0)
        device.failures.erase(it);
    return code;
}

int SimUsb::checkDeviceOpLocked(Device &device, SimUsbOp op)
{
    // Tested first, so an unplugged device does not use up a scripted failure.
    if (!device.present)
        return kUsbErrorNoDevice;
    return takeFailureLocked(device, op);
}

// Fixes the outcome and the time at which a pump may deliver it; nothing is written to the
// caller's buffer yet.
void SimUsb::assignLocked(Transfer &t, const SimBulkPacket &packet)
{
    t.assigned = true;
    t.readyMs = clock_.monotonicMs() + packet.delayMs;
    t.result = packet.status;
    t.data.clear();
    t.fill = 0;
    // Submitted at 1000 with a timeout of 100 and matched at once with a packet delayed by 250,
    // the transfer is due at 1100 as TimedOut and the packet's data is dropped. A timeout of 0
    // means no limit.
    if (t.timeoutMs != 0 && packet.delayMs > t.timeoutMs) {
        // The device answers too late: the transfer times out first.
        t.result = UsbTransferStatus::TimedOut;
        t.readyMs = t.submitMs + t.timeoutMs;
        return;
    }
    if ((t.endpoint & kUsbEndpointIn) != 0) {
        t.data = packet.data;
        if (packet.data.empty())
            t.fill = packet.fill;
    }
}

// Pairs waiting transfers with packets, oldest first, until one side runs out. The source is
// called with mutex_ held, so it must not call the simulator's locking methods.
void SimUsb::matchLocked(Device &device, Endpoint &ep)
{
    while (!ep.waiting.empty()) {
        Transfer *t = ep.waiting.front();
        SimBulkPacket packet;
        if (!ep.script.empty()) {
            packet = std::move(ep.script.front());
            ep.script.pop_front();
        } else if (!ep.source || !ep.source(t->length, &packet)) {
            return;
        }
        // Removed only once there is a packet for it: when the source declines, the transfer keeps
        // its place at the front.
        ep.waiting.pop_front();
        assignLocked(*t, packet);
        // The bytes of an OUT transfer are recorded when it is matched, not when it is delivered,
        // so a delayed packet shows its write before the callback runs.
        if ((t->endpoint & kUsbEndpointIn) == 0 && t->result == UsbTransferStatus::Completed)
            bulkWrites_.push_back(
                SimBulkWrite{device.info.bus, device.info.address, t->endpoint,
                             std::vector<uint8_t>(t->buffer, t->buffer + t->length)});
    }
}

void SimUsb::announceLocked(const UsbDeviceInfo &info, UsbHotplugEvent event)
{
    // Each context gets its own copy, and its callbacks run in a later handleEvents of that
    // context. A context created afterwards never sees this event.
    for (Context *context : contexts_)
        context->hotplug.push_back(HotplugEntry{info, event});
}

// An assigned result has its own time and a transfer without one has its timeout. With neither,
// the largest value means that only a packet, a cancel or an unplug can end it.
uint64_t SimUsb::dueTimeLocked(const Transfer &t) const
{
    if (t.assigned)
        return t.readyMs;
    if (t.timeoutMs != 0)
        return t.submitMs + t.timeoutMs;
    return UINT64_MAX;
}

bool SimUsb::dueLocked(const Transfer &t, uint64_t nowMs) const
{
    return t.cancelled || dueTimeLocked(t) <= nowMs;
}

// Removes every pointer the queues hold to the transfer, so it can be freed or submitted again.
// The in-flight counter drops only if the flag was still set, which makes a second call harmless.
void SimUsb::detachLocked(Transfer &t)
{
    inFlight_.remove(&t);
    auto *handle = static_cast<Handle *>(t.handle);
    if (handle && handle->device) {
        auto epIt = handle->device->endpoints.find(t.endpoint);
        if (epIt != handle->device->endpoints.end()) {
            auto &waiting = epIt->second.waiting;
            waiting.erase(std::remove(waiting.begin(), waiting.end(), &t), waiting.end());
        }
        if (t.inFlight && handle->device->counters.inFlight > 0)
            --handle->device->counters.inFlight;
    }
    t.inFlight = false;
}

// --- UsbBackend: contexts and devices -------------------------------------------------------

int SimUsb::createContext(UsbContext **context)
{
    if (!context)
        return kUsbErrorInvalidParam;
    std::lock_guard<std::mutex> lock(mutex_);
    auto *c = new Context;
    contexts_.insert(c);
    *context = c;
    return kUsbSuccess;
}

void SimUsb::destroyContext(UsbContext *context)
{
    if (!context)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto *c = static_cast<Context *>(context);
    // No thread may still be pumping the context here, since a pump keeps using it after its wait.
    contexts_.erase(c);
    delete c;
}

int SimUsb::listDevices(UsbContext *context, std::vector<UsbDeviceInfo> *devices)
{
    if (!context || !devices)
        return kUsbErrorInvalidParam;
    std::lock_guard<std::mutex> lock(mutex_);
    devices->clear();
    for (const auto &entry : devices_)
        devices->push_back(entry.second->info);
    return static_cast<int>(devices->size());
}

int SimUsb::open(UsbContext *context, uint8_t bus, uint8_t address, UsbDeviceHandle **handle)
{
    if (!context || !handle)
        return kUsbErrorInvalidParam;
    *handle = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto device = deviceLocked(bus, address);
    if (!device)
        return kUsbErrorNotFound;
    // Reached only for a device that is on the bus, so a failed lookup does not use up a scripted
    // open failure.
    if (int rc = takeFailureLocked(*device, SimUsbOp::Open))
        return rc;
    auto *h = new Handle;
    h->device = device;
    h->context = static_cast<Context *>(context);
    ++device->counters.openHandles;
    *handle = h;
    return kUsbSuccess;
}

void SimUsb::close(UsbDeviceHandle *handle)
{
    if (!handle)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto *h = static_cast<Handle *>(handle);
    // Transfers still in flight on a closed handle would never complete: forget them.
    std::vector<Transfer *> orphans;
    // Collected first and detached afterwards, because detachLocked removes entries from the very
    // list this loop walks. Their callbacks never run.
    for (Transfer *t : inFlight_) {
        if (t->handle == handle)
            orphans.push_back(t);
    }
    for (Transfer *t : orphans)
        detachLocked(*t);
    --h->device->counters.openHandles;
    // Gives up the claims made through this handle so that another one can take them: for
    // interface 2 the bit 0x4 is cleared. Claims of other handles stay.
    for (auto it = h->device->claimOwners.begin(); it != h->device->claimOwners.end();) {
        if (it->second == h) {
            h->device->counters.claimedInterfaces &= ~(1u << it->first);
            it = h->device->claimOwners.erase(it);
        } else {
            ++it;
        }
    }
    delete h;
    changed_.notify_all();
}

int SimUsb::setAutoDetachKernelDriver(UsbDeviceHandle *handle, bool enable)
{
    if (!handle)
        return kUsbErrorInvalidParam;
    std::lock_guard<std::mutex> lock(mutex_);
    auto *h = static_cast<Handle *>(handle);
    if (!h->device->present)
        return kUsbErrorNoDevice;
    h->device->counters.autoDetach = enable;
    return kUsbSuccess;
}

int SimUsb::claimInterface(UsbDeviceHandle *handle, int interfaceNumber)
{
    // Claimed interfaces are kept as bits of one mask shifted from 1u, hence the limit of 31.
    if (!handle || interfaceNumber < 0 || interfaceNumber > 31)
        return kUsbErrorInvalidParam;
    std::lock_guard<std::mutex> lock(mutex_);
    auto *h = static_cast<Handle *>(handle);
    if (int rc = checkDeviceOpLocked(*h->device, SimUsbOp::Claim))
        return rc;
    // Claiming again through the owning handle succeeds and changes nothing; another handle gets
    // Busy until the owner releases or closes.
    auto owner = h->device->claimOwners.find(interfaceNumber);
    if (owner != h->device->claimOwners.end() && owner->second != h)
        return kUsbErrorBusy;
    h->device->claimOwners[interfaceNumber] = h;
    h->device->counters.claimedInterfaces |= 1u << interfaceNumber;
    return kUsbSuccess;
}

int SimUsb::releaseInterface(UsbDeviceHandle *handle, int interfaceNumber)
{
    if (!handle || interfaceNumber < 0 || interfaceNumber > 31)
        return kUsbErrorInvalidParam;
    std::lock_guard<std::mutex> lock(mutex_);
    auto *h = static_cast<Handle *>(handle);
    if (int rc = checkDeviceOpLocked(*h->device, SimUsbOp::Release))
        return rc;
    // Only the owning handle can release; an interface that is unclaimed or held by another handle
    // gives NotFound.
    auto owner = h->device->claimOwners.find(interfaceNumber);
    if (owner == h->device->claimOwners.end() || owner->second != h)
        return kUsbErrorNotFound;
    h->device->claimOwners.erase(owner);
    h->device->counters.claimedInterfaces &= ~(1u << interfaceNumber);
    return kUsbSuccess;
}

int SimUsb::resetDevice(UsbDeviceHandle *handle)
{
    if (!handle)
        return kUsbErrorInvalidParam;
    std::lock_guard<std::mutex> lock(mutex_);
    auto *h = static_cast<Handle *>(handle);
    if (int rc = checkDeviceOpLocked(*h->device, SimUsbOp::Reset))
        return rc;
    ++h->device->counters.resets;
    return kUsbSuccess;
}

int SimUsb::clearHalt(UsbDeviceHandle *handle, uint8_t endpoint)
{
    if (!handle)
        return kUsbErrorInvalidParam;
    std::lock_guard<std::mutex> lock(mutex_);
    auto *h = static_cast<Handle *>(handle);
    if (int rc = checkDeviceOpLocked(*h->device, SimUsbOp::ClearHalt))
        return rc;
    h->device->counters.clearedHalts.push_back(endpoint);
    return kUsbSuccess;
}

// --- UsbBackend: synchronous transfers ------------------------------------------------------

int SimUsb::controlTransfer(UsbDeviceHandle *handle, uint8_t requestType, uint8_t request,
                            uint16_t value, uint16_t index, uint8_t *data, uint16_t length,
                            uint32_t /*timeoutMs*/)
{
    if (!handle || (length > 0 && !data))
        return kUsbErrorInvalidParam;
    auto *h = static_cast<Handle *>(handle);
    SimControlRequest req;
    req.bus = h->device->info.bus;
    req.address = h->device->info.address;
    req.in = (requestType & kUsbEndpointIn) != 0;
    req.requestType = requestType;
    req.request = request;
    req.value = value;
    req.index = index;
    req.length = length;
    if (!req.in && length > 0)
        req.data.assign(data, data + length);

    SimControlResponder responder;
    int result = kUsbSuccess;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A synchronous transfer made from a completion or hot-plug callback is refused. The
        // refusal still reaches the log below.
        if (t_inEvents)
            result = kUsbErrorBusy;
        else if (!h->device->present)
            result = kUsbErrorNoDevice;
        // Copied under the lock and called without it, so the responder can use the simulator
        // itself, for example to queue a bulk packet as its reaction to a request.
        responder = h->device->responder;
    }
    if (result == kUsbSuccess) {
        if (responder) {
            result = responder(req, data);
            // An answer longer than the request is cut to the requested length; a negative result
            // passes through as an error.
            if (result > static_cast<int>(length))
                result = length;
        } else {
            // A device without behaviour accepts everything and answers zeros.
            if (req.in && length > 0)
                std::memset(data, 0, length);
            result = length;
        }
    }
    // For an IN request the log shows what the device delivered, so a failed one is logged with no
    // data. An OUT request keeps the bytes that were sent.
    if (req.in) {
        req.data.clear();
        if (result > 0)
            req.data.assign(data, data + result);
    }
    req.result = result;
    // Logged once the responder has returned: requests that a responder makes in turn come before
    // the one that caused them.
    std::lock_guard<std::mutex> lock(mutex_);
    controlLog_.push_back(std::move(req));
    return result;
}

namespace
{
// Another pumping thread may run the completion, and the word is tested between pumps:
// both sides use atomic accesses.
struct SyncState {
    int done = 0;
};
void syncDone(UsbTransfer *transfer)
{
    // The release store pairs with the acquire load in bulkTransfer, so the waiting thread sees
    // the status and length written before the word.
    __atomic_store_n(&static_cast<SyncState *>(transfer->userData)->done, 1, __ATOMIC_RELEASE);
}
} // namespace

int SimUsb::bulkTransfer(UsbDeviceHandle *handle, uint8_t endpoint, uint8_t *data, uint32_t length,
                         uint32_t *transferred, uint32_t timeoutMs)
{
    if (transferred)
        *transferred = 0;
    if (!handle)
        return kUsbErrorInvalidParam;
    // Pumping from inside a callback could wait for completions that this very thread is holding
    // up.
    if (t_inEvents)
        return kUsbErrorBusy;
    // As libusb does it: one asynchronous transfer, pumped until it completes.
    Transfer t;
    SyncState state;
    t.handle = handle;
    t.endpoint = endpoint;
    t.type = UsbTransferType::Bulk;
    t.buffer = data;
    t.length = length;
    t.timeoutMs = timeoutMs;
    t.callback = syncDone;
    t.userData = &state;
    // This transfer lives on the stack and does not pass through allocTransfer, so the allocation
    // limit and the live count do not concern it.
    int rc = submitTransfer(&t);
    if (rc < 0)
        return rc;
    UsbContext *context = static_cast<Handle *>(handle)->context;
    // A pump may return early or with other work done, so only the word ends the loop. Leaving
    // sooner would let the simulator keep a pointer to a dead stack object.
    while (!__atomic_load_n(&state.done, __ATOMIC_ACQUIRE))
        handleEvents(context, 1000, &state.done);
    // Set for failures as well: an overflowing read reports the bytes that fitted and then returns
    // the overflow error.
    if (transferred)
        *transferred = t.actualLength;
    switch (t.status) {
    case UsbTransferStatus::Completed:
        return kUsbSuccess;
    case UsbTransferStatus::TimedOut:
        return kUsbErrorTimeout;
    case UsbTransferStatus::Stall:
        return kUsbErrorPipe;
    case UsbTransferStatus::NoDevice:
        return kUsbErrorNoDevice;
    case UsbTransferStatus::Overflow:
        return kUsbErrorOverflow;
    case UsbTransferStatus::Cancelled:
    case UsbTransferStatus::Error:
        break;
    }
    return kUsbErrorIo;
}

// --- UsbBackend: asynchronous transfers -----------------------------------------------------

UsbTransfer *SimUsb::allocTransfer()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A limit of 2 allows two more allocations and then gives null; a negative limit never runs
    // out.
    if (transferAllocLimit_ == 0)
        return nullptr;
    if (transferAllocLimit_ > 0)
        --transferAllocLimit_;
    ++liveTransfers_;
    return new Transfer;
}

void SimUsb::freeTransfer(UsbTransfer *transfer)
{
    if (!transfer)
        return;
    auto *t = static_cast<Transfer *>(transfer);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A transfer freed while in flight is forgotten and its callback does not run.
        if (t->inFlight)
            detachLocked(*t);
        --liveTransfers_;
    }
    delete t;
}

uint8_t *SimUsb::allocDeviceMemory(UsbDeviceHandle *handle, size_t length)
{
    if (!handle || length == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!deviceMemoryAvailable_)
        return nullptr;
    // The parentheses zero the block. The set remembers it, so that freeDeviceMemory ignores
    // pointers it did not hand out and a second free.
    auto *block = new uint8_t[length]();
    deviceMemory_.insert(block);
    return block;
}

void SimUsb::freeDeviceMemory(UsbDeviceHandle *, uint8_t *buffer, size_t)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (deviceMemory_.erase(buffer) != 0)
        delete[] buffer;
}

int SimUsb::submitTransfer(UsbTransfer *transfer)
{
    if (!transfer || !transfer->handle || (transfer->length > 0 && !transfer->buffer))
        return kUsbErrorInvalidParam;
    auto *t = static_cast<Transfer *>(transfer);
    auto *h = static_cast<Handle *>(t->handle);
    std::lock_guard<std::mutex> lock(mutex_);
    // A callback may submit its own transfer again, because the flag is cleared before callbacks
    // run.
    if (t->inFlight)
        return kUsbErrorBusy;
    if (int rc = checkDeviceOpLocked(*h->device, SimUsbOp::Submit))
        return rc;
    t->inFlight = true;
    t->assigned = false;
    t->cancelled = false;
    t->submitMs = clock_.monotonicMs();
    // Orders transfers that fall due in the same millisecond.
    t->sequence = nextSequence_++;
    t->data.clear();
    inFlight_.push_back(t);
    ++h->device->counters.submitted;
    ++h->device->counters.inFlight;
    Endpoint &ep = h->device->endpoints[t->endpoint];
    ep.waiting.push_back(t);
    matchLocked(*h->device, ep);
    // Matching has already been tried, so a scripted packet comes before this default. An endpoint
    // with a source that declined does not get it, and the transfer stays waiting.
    if ((t->endpoint & kUsbEndpointIn) == 0 && !t->assigned && ep.script.empty() && !ep.source) {
        // Unscripted OUT endpoint: the device takes every byte at once.
        ep.waiting.erase(std::remove(ep.waiting.begin(), ep.waiting.end(), t), ep.waiting.end());
        SimBulkPacket accept;
        assignLocked(*t, accept);
        bulkWrites_.push_back(SimBulkWrite{h->device->info.bus, h->device->info.address,
                                           t->endpoint,
                                           std::vector<uint8_t>(t->buffer, t->buffer + t->length)});
    }
    changed_.notify_all();
    return kUsbSuccess;
}

int SimUsb::cancelTransfer(UsbTransfer *transfer)
{
    if (!transfer)
        return kUsbErrorInvalidParam;
    auto *t = static_cast<Transfer *>(transfer);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!t->inFlight || t->cancelled)
        return kUsbErrorNotFound;
    // A result that is already due has completed on the device; it is delivered as is.
    if (t->assigned && t->readyMs <= clock_.monotonicMs())
        return kUsbErrorNotFound;
    // Only a mark: the transfer stays in flight until a pump delivers it as Cancelled, so its
    // memory must last until the callback has run.
    t->cancelled = true;
    changed_.notify_all();
    return kUsbSuccess;
}

// --- UsbBackend: event pump -----------------------------------------------------------------

int SimUsb::handleEvents(UsbContext *context, uint32_t timeoutMs, int *completed)
{
    if (!context)
        return kUsbErrorInvalidParam;
    // As libusb: a completion that pumps would take the events lock it already holds.
    if (t_inCompletions)
        return kUsbErrorBusy;
    auto *c = static_cast<Context *>(context);
    std::vector<Transfer *> due;
    std::deque<HotplugEntry> hotplug;
    uint64_t batch = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t deadline = clock_.monotonicMs() + timeoutMs;
        // A change against this value means a registration was removed after the pump began, which
        // ends the wait before its deadline.
        const uint64_t interrupts = c->interrupts;
        bool tested = false;    // the completion word was tested since the last wait
        uint64_t testedAt = 0;  // completionRounds when it was
        // Each pass starts with due and hotplug empty, since finding anything in either leaves the
        // loop or returns. So entries are never collected twice, and the swap below loses none.
        for (;;) {
            const uint64_t now = clock_.monotonicMs();
            uint64_t wake = deadline;
            for (Transfer *t : inFlight_) {
                if (static_cast<Handle *>(t->handle)->context != c)
                    continue;
                // A pump that started at 1000 with a timeout of 1000 wakes at 1500 if a transfer
                // is ready then, and at its own deadline of 2000 otherwise.
                if (dueLocked(*t, now))
                    due.push_back(t);
                else
                    wake = std::min(wake, dueTimeLocked(*t));
            }
            hotplug.swap(c->hotplug);
            // A transfer's own time-out fires just after an event-handling deadline of the
            // same instant: on a device it was submitted after the pump's caller took its
            // start time.
            if (timeoutMs > 0 && now >= deadline && hotplug.empty() && !due.empty() &&
                std::all_of(due.begin(), due.end(), [&](const Transfer *t) {
                    // A pump and a transfer that both begin at 1000 with a timeout of 100 meet at
                    // 1100: the pump returns empty-handed and the next one delivers the timeout.
                    // One cancelled transfer or one real result among those due is enough to
                    // deliver them all now. A pump with timeout 0 skips this rule.
                    return !t->cancelled &&
                           (!t->assigned || t->result == UsbTransferStatus::TimedOut) &&
                           dueTimeLocked(*t) == now;
                }))
                return kUsbSuccess;
            if (!due.empty() || !hotplug.empty())
                break;
            if (now >= deadline || c->interrupts != interrupts)
                return kUsbSuccess;
            if (completed && !tested) {
                // Read before the mutex is released, so a round of completions that ends during or
                // after the test shows up as a different number.
                testedAt = c->completionRounds;
                // The events lock comes before mutex_ in the lock order, so mutex_ must be let go
                // first. Taking the events lock also waits for a thread that is in the middle of
                // its callbacks.
                lock.unlock();
                bool done = false;
                {
                    std::lock_guard<std::mutex> events(c->events);
                    done = *completed != 0;
                }
                lock.lock();
                if (done)
                    return kUsbSuccess;
                tested = true;
                continue; // the bus may have moved while the mutex was free: scan again
            }
            if (completed && c->completionRounds != testedAt) {
                tested = false; // completions ran since the test
                continue;
            }
            // The word must be tested again after waking, as another thread may have completed the
            // transfer in the meantime.
            tested = false;
            // The wait gives up the mutex, and a wake-up without cause only leads to another scan.
            clock_.waitUntilMs(changed_, lock, wake);
        }
        // Submission order breaks ties, so the order is total and a plain sort gives the
        // stable result (std::stable_sort's temporary buffer trips AddressSanitizer's
        // new/free check in this standard library).
        std::sort(due.begin(), due.end(), [this](const Transfer *a, const Transfer *b) {
            // Cancelled transfers sort as time 0 and go first. With sequences 5 and 3 both due at
            // 1100 and a cancelled 9, the order is 9, 3, 5.
            const uint64_t ta = a->cancelled ? 0 : dueTimeLocked(*a);
            const uint64_t tb = b->cancelled ? 0 : dueTimeLocked(*b);
            return ta != tb ? ta < tb : a->sequence < b->sequence;
        });
        // Taken only for a batch that will be delivered: a number without a delivery would keep
        // every later batch waiting for its turn.
        if (!due.empty())
            batch = c->batchesCollected++;
        for (Transfer *t : due) {
            if (t->cancelled) {
                t->status = UsbTransferStatus::Cancelled;
                t->actualLength = 0;
            } else if (!t->assigned) {
                t->status = UsbTransferStatus::TimedOut;
                t->actualLength = 0;
            } else {
                t->status = t->result;
                // With fill set, the length is reported and the buffer is left untouched.
                // Otherwise 600 bytes for a buffer of 512 copy 512 and end as Overflow.
                const size_t n = t->fill ? std::min<size_t>(t->fill, t->length)
                                         : std::min<size_t>(t->data.size(), t->length);
                if (n > 0 && !t->fill)
                    std::memcpy(t->buffer, t->data.data(), n);
                if (t->data.size() > t->length)
                    t->status = UsbTransferStatus::Overflow;
                // An IN transfer reports what arrived, whatever its status; an OUT transfer
                // reports its whole length or nothing.
                if ((t->endpoint & kUsbEndpointIn) != 0)
                    t->actualLength = static_cast<uint32_t>(n);
                else
                    t->actualLength = t->status == UsbTransferStatus::Completed ? t->length : 0;
            }
            // Done before the callbacks, so that a callback may submit or free its transfer.
            detachLocked(*t);
        }
        changed_.notify_all();
    }
    EventScope scope;
    if (!due.empty()) {
        {
            std::unique_lock<std::mutex> events(c->events);
            // Batch 1 waits here until batch 0 has raised the delivered count to 1. The wait
            // releases the events lock, so the earlier batch can take it.
            c->deliveredOne.wait(events, [&] { return c->batchesDelivered == batch; });
            t_inCompletions = true;
            for (Transfer *t : due) {
                // The transfer must not be touched after this call, since the callback may have
                // freed it.
                if (t->callback)
                    t->callback(t);
            }
            t_inCompletions = false;
            ++c->batchesDelivered;
        }
        c->deliveredOne.notify_all();
        // Like libusb's signal to event waiters: pumps waiting on a completion word look again.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++c->completionRounds;
        }
        changed_.notify_all();
    }
    // Runs after the completions with neither lock held, so a hot-plug callback may open devices
    // or pump the context again, while synchronous transfers are still refused.
    dispatchHotplug(c, std::move(hotplug));
    return kUsbSuccess;
}

void SimUsb::dispatchHotplug(Context *c, std::deque<HotplugEntry> events)
{
    for (const HotplugEntry &entry : events) {
        std::vector<int> ids;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The ids are gathered anew for each event: a registration made by a callback misses
            // the event being dispatched but receives those after it in the queue.
            for (const auto &reg : c->registrations)
                ids.push_back(reg.first);
        }
        for (int id : ids) {
            Context::Registration reg{};
            {
                // Looked up again for each call: a callback may have deregistered it.
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = c->registrations.find(id);
                if (it == c->registrations.end())
                    continue;
                // A copy, so that the callback runs without the mutex and may deregister itself.
                reg = it->second;
            }
            if ((reg.events & static_cast<unsigned>(entry.event)) == 0)
                continue;
            if (reg.vendorId != kUsbHotplugMatchAny && reg.vendorId != entry.info.vendorId)
                continue;
            if (reg.productId != kUsbHotplugMatchAny && reg.productId != entry.info.productId)
                continue;
            reg.callback(c, entry.info, entry.event, reg.userData);
        }
    }
}

int SimUsb::hotplugRegister(UsbContext *context, unsigned events, int vendorId, int productId,
                            UsbHotplugCallback callback, void *userData, int *registration)
{
    if (!context || !callback || !registration || (events & kUsbHotplugBoth) == 0)
        return kUsbErrorInvalidParam;
    std::lock_guard<std::mutex> lock(mutex_);
    auto *c = static_cast<Context *>(context);
    // Devices already on the bus are not reported to a new registration. It receives events still
    // queued in the context and those announced later.
    const int id = nextRegistration_++;
    c->registrations[id] =
        Context::Registration{events & kUsbHotplugBoth, vendorId, productId, callback, userData};
    *registration = id;
    return kUsbSuccess;
}

void SimUsb::hotplugDeregister(UsbContext *context, int registration)
{
    if (!context)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto *c = static_cast<Context *>(context);
    c->registrations.erase(registration);
    // Counted even when the id is unknown, so any call ends a running pump of this context and
    // lets its thread notice a shutdown.
    ++c->interrupts;
    changed_.notify_all();
}

} // namespace calvex

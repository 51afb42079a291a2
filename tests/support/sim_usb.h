#pragma once
// A simulated USB bus behind the UsbBackend seam. Tests place devices at (bus, address),
// answer their control requests through a pluggable responder, script what each bulk
// endpoint delivers (data, completion status, delay on the virtual clock), and inject device
// loss and hot plug. The library code above the seam runs unchanged.
//
// Semantics follow libusb where tests can tell the difference:
// - completions and hot-plug callbacks run only inside handleEvents, on the pumping thread,
//   outside the simulator's lock, in due-time order;
// - completions run under the context's events lock, which a pump also takes to test its
//   completion word: a word set by a completion on another pumping thread is seen in order
//   (a pump from inside a completion gives kUsbErrorBusy);
// - a synchronous transfer from inside a callback fails with kUsbErrorBusy;
// - cancelling a transfer that is not in flight, or twice, gives kUsbErrorNotFound;
// - after device loss every in-flight transfer completes with NoDevice and every later
//   call on its handles fails with kUsbErrorNoDevice.
// - a hot-plug deregistration wakes a pump of its context, which then returns.
//
// A transfer on an IN endpoint takes the next scripted packet (or asks the endpoint's
// source); with neither it stays pending until its timeout or a cancel. OUT transfers
// without a script complete at once with every byte written; their data is recorded.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "camlib/usb/usb_backend.h"

namespace calvex
{

class Clock;

// One control request as the device saw it.
struct SimControlRequest {
    uint8_t bus = 0;
    uint8_t address = 0;
    bool in = false; // direction: device to host
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;       // wLength
    std::vector<uint8_t> data; // OUT: the bytes sent; IN (in the log): the bytes returned
    int result = 0;            // bytes moved or a kUsbError code
};

// Answers one control request of a device. For IN requests it writes up to request.length
// bytes to data; for OUT requests data holds the bytes sent (also in request.data). Returns
// the bytes moved or a kUsbError code. Runs on the caller's thread, without the simulator's
// lock, so it may call back into the simulator.
using SimControlResponder = std::function<int(const SimControlRequest &request, uint8_t *data)>;

// One scripted bulk completion.
struct SimBulkPacket {
    std::vector<uint8_t> data; // IN: the bytes delivered (more than asked for: Overflow)
    UsbTransferStatus status = UsbTransferStatus::Completed;
    uint32_t delayMs = 0; // virtual time from the moment a transfer takes the packet
    // IN without data: this many bytes arrive without the buffer being written (benchmarks
    // that must not measure the simulator's copying).
    uint32_t fill = 0;
};

// Supplies the next packet of an endpoint whose script is empty; false = nothing now.
// Called with the simulator locked: it must not call back into the simulator.
using SimBulkSource = std::function<bool(uint32_t length, SimBulkPacket *packet)>;

struct SimBulkWrite {
    uint8_t bus;
    uint8_t address;
    uint8_t endpoint;
    std::vector<uint8_t> data;
};

struct SimDeviceCounters {
    int openHandles = 0;
    uint32_t claimedInterfaces = 0; // bit n: interface n claimed
    int resets = 0;
    std::vector<uint8_t> clearedHalts; // endpoints, in call order
    uint32_t submitted = 0;            // asynchronous submissions accepted
    uint32_t inFlight = 0;
    bool autoDetach = false;
};

// Operations whose result a test can force (setFailure).
enum class SimUsbOp : uint8_t {
    Open,
    Claim,
    Release,
    Reset,
    ClearHalt,
    Submit, // asynchronous submissions
};

class SimUsb final : public UsbBackend
{
public:
    explicit SimUsb(Clock &clock);
    // The clock the simulated devices answer on.
    Clock &clock() const { return clock_; }
    ~SimUsb() override;

    // --- Bus ----------------------------------------------------------------------------
    // Places a device without a hot-plug event (present before anyone looks).
    void addDevice(const UsbDeviceInfo &info);
    // Places a device and announces its arrival to every context.
    void plugDevice(const UsbDeviceInfo &info);
    // Device loss: the device leaves the list, its in-flight transfers complete with
    // NoDevice, its handles fail from now on. announce: queue a departure event.
    void removeDevice(uint8_t bus, uint8_t address, bool announce = true);

    // --- Device behaviour ---------------------------------------------------------------
    void setResponder(uint8_t bus, uint8_t address, SimControlResponder responder);
    void queueBulk(uint8_t bus, uint8_t address, uint8_t endpoint, SimBulkPacket packet);
    void setBulkSource(uint8_t bus, uint8_t address, uint8_t endpoint, SimBulkSource source);
    // The next `count` calls of op on the device return code (count < 0: every call).
    void setFailure(uint8_t bus, uint8_t address, SimUsbOp op, int code, int count = -1);
    // Whether allocDeviceMemory hands out blocks (default true).
    void setDeviceMemoryAvailable(bool available);
    // Only the next n allocTransfer calls succeed (n < 0: every call, the default).
    void setTransferAllocLimit(int n);
    // The responder installed for the device, so that another one can wrap it.
    SimControlResponder responder(uint8_t bus, uint8_t address) const;

    // --- Observation --------------------------------------------------------------------
    std::vector<SimControlRequest> controlLog() const;
    void clearControlLog();
    std::vector<SimBulkWrite> bulkWrites() const;
    SimDeviceCounters counters(uint8_t bus, uint8_t address) const;
    size_t inFlight() const;
    size_t deviceMemoryBlocks() const;
    // Transfers allocated and not freed.
    size_t liveTransfers() const;
    // Blocks (real time, on a condition) until at least n transfers are in flight.
    void waitForInFlight(size_t n) const;

    // --- UsbBackend ---------------------------------------------------------------------
    int createContext(UsbContext **context) override;
    void destroyContext(UsbContext *context) override;
    int listDevices(UsbContext *context, std::vector<UsbDeviceInfo> *devices) override;
    int open(UsbContext *context, uint8_t bus, uint8_t address, UsbDeviceHandle **handle) override;
    void close(UsbDeviceHandle *handle) override;
    int setAutoDetachKernelDriver(UsbDeviceHandle *handle, bool enable) override;
    int claimInterface(UsbDeviceHandle *handle, int interfaceNumber) override;
    int releaseInterface(UsbDeviceHandle *handle, int interfaceNumber) override;
    int resetDevice(UsbDeviceHandle *handle) override;
    int clearHalt(UsbDeviceHandle *handle, uint8_t endpoint) override;
    int controlTransfer(UsbDeviceHandle *handle, uint8_t requestType, uint8_t request,
                        uint16_t value, uint16_t index, uint8_t *data, uint16_t length,
                        uint32_t timeoutMs) override;
    int bulkTransfer(UsbDeviceHandle *handle, uint8_t endpoint, uint8_t *data, uint32_t length,
                     uint32_t *transferred, uint32_t timeoutMs) override;
    UsbTransfer *allocTransfer() override;
    void freeTransfer(UsbTransfer *transfer) override;
    uint8_t *allocDeviceMemory(UsbDeviceHandle *handle, size_t length) override;
    void freeDeviceMemory(UsbDeviceHandle *handle, uint8_t *buffer, size_t length) override;
    int submitTransfer(UsbTransfer *transfer) override;
    int cancelTransfer(UsbTransfer *transfer) override;
    int handleEvents(UsbContext *context, uint32_t timeoutMs, int *completed) override;
    bool hasHotplug() const override { return true; }
    int hotplugRegister(UsbContext *context, unsigned events, int vendorId, int productId,
                        UsbHotplugCallback callback, void *userData, int *registration) override;
    void hotplugDeregister(UsbContext *context, int registration) override;

private:
    struct Device;
    struct Endpoint;
    struct Context;
    struct Handle;
    struct Transfer;
    struct HotplugEntry {
        UsbDeviceInfo info;
        UsbHotplugEvent event;
    };

    static uint16_t key(uint8_t bus, uint8_t address)
    {
        return static_cast<uint16_t>(bus << 8 | address);
    }
    std::shared_ptr<Device> deviceLocked(uint8_t bus, uint8_t address) const;
    std::shared_ptr<Device> anyDeviceLocked(uint8_t bus, uint8_t address) const;
    int takeFailureLocked(Device &device, SimUsbOp op);
    // A gone device answers NoDevice; otherwise any failure queued for `op` is taken.
    int checkDeviceOpLocked(Device &device, SimUsbOp op);
    void matchLocked(Device &device, Endpoint &endpoint);
    void assignLocked(Transfer &transfer, const SimBulkPacket &packet);
    void announceLocked(const UsbDeviceInfo &info, UsbHotplugEvent event);
    bool dueLocked(const Transfer &transfer, uint64_t nowMs) const;
    uint64_t dueTimeLocked(const Transfer &transfer) const;
    void detachLocked(Transfer &transfer);
    void dispatchHotplug(Context *context, std::deque<HotplugEntry> events);

    Clock &clock_;
    mutable std::mutex mutex_; // protects every member below
    mutable std::condition_variable changed_;
    std::map<uint16_t, std::shared_ptr<Device>> devices_; // present devices by (bus, address)
    std::list<std::shared_ptr<Device>> gone_;             // lost devices still referenced
    std::set<Context *> contexts_;
    std::list<Transfer *> inFlight_; // in submission order
    std::vector<SimControlRequest> controlLog_;
    std::vector<SimBulkWrite> bulkWrites_;
    std::set<uint8_t *> deviceMemory_;
    bool deviceMemoryAvailable_ = true;
    int transferAllocLimit_ = -1;
    size_t liveTransfers_ = 0;
    int nextRegistration_ = 1;
    uint64_t nextSequence_ = 0;
};

} // namespace calvex

/*
 * Answers the control requests of one simulated USB device from register maps in memory. The
 * constructor installs respond() as the device's responder, and tests prepare or inspect the maps,
 * scripts and log through the other methods under the same mutex. A request that is not refused as
 * busy gets an ordinal, is unmixed with the current session word, then takes a planned failure, a
 * scripted reply or the register behaviour, in that order, and is logged. CUsbTestAccess stands
 * apart: it gives a CUsb an open handle and sets the fields that go with it.
 */
#include "tests/support/sim_usb_regs.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/usb/cusb.h"
#include "camlib/usb/mask_field.h"

namespace calvex
{

SimUsbRegs::SimUsbRegs(SimUsb &usb, uint8_t bus, uint8_t address, uint16_t session)
    : usb_(usb), bus_(bus), address_(address), session_(session)
{
    // The lambda holds this, so the object must stay at its address until the destructor removes
    // the responder.
    usb_.setResponder(bus_, address_, [this](const SimControlRequest &request, uint8_t *data) {
        return respond(request, data);
    });
}

SimUsbRegs::~SimUsbRegs()
{
    usb_.setResponder(bus_, address_, nullptr);
}

void SimUsbRegs::setSession(uint16_t session)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Applies to requests that arrive from now on; entries already logged keep the plain fields
    // worked out with the earlier word.
    session_ = session;
}

uint16_t SimUsbRegs::reg(uint16_t address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = regs_.find(address);
    // A lookup with find() does not create the register, so asking for an unknown one returns 0
    // and leaves hasReg() false.
    return it == regs_.end() ? 0 : it->second;
}

bool SimUsbRegs::hasReg(uint16_t address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return regs_.count(address) != 0;
}

void SimUsbRegs::setReg(uint16_t address, uint16_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    regs_[address] = value;
}

uint32_t SimUsbRegs::fpga(uint16_t address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = fpga_.find(address);
    return it == fpga_.end() ? 0 : it->second;
}

void SimUsbRegs::setFpga(uint16_t address, uint32_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fpga_[address] = value;
}

void SimUsbRegs::setSensorReg(uint16_t address, uint16_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sensor_[address] = value;
}

void SimUsbRegs::queueInReply(uint8_t request, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[request].push_back(std::move(bytes));
}

void SimUsbRegs::failRequest(uint32_t n, int status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored under the absolute ordinal: with seen_ at 7, n = 1 plans request 8. A second plan for
    // the same ordinal replaces the first.
    failures_[seen_ + n] = status;
}

void SimUsbRegs::setInsideEventHandling(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = on;
}

std::vector<SimRegRequest> SimUsbRegs::log() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

std::vector<SimRegRequest> SimUsbRegs::log(uint8_t request) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SimRegRequest> out;
    std::copy_if(log_.begin(), log_.end(), std::back_inserter(out),
                 [request](const SimRegRequest &r) { return r.request == request; });
    return out;
}

void SimUsbRegs::clearLog()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // seen_ is left alone, so failures already planned still hit the requests they were meant for.
    log_.clear();
}

int SimUsbRegs::respond(const SimControlRequest &request, uint8_t *data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested before counting and logging, so a refused request uses up no planned failure and no
    // scripted reply.
    if (busy_)
        return kUsbErrorBusy;

    SimRegRequest entry;
    entry.in = request.in;
    entry.request = request.request;
    entry.value = request.value;
    entry.index = request.index;
    // Both fields are unmixed for every request, even where the sender left them plain; branches
    // that expect plain fields use request.index instead.
    entry.plainValue = UnmaskField(request.value, session_);
    entry.plainIndex = UnmaskField(request.index, session_);
    entry.length = request.length;
    entry.atMs = usb_.clock().monotonicMs();
    if (!request.in)
        entry.data = request.data;

    int result = request.length;
    const uint32_t ordinal = ++seen_;
    auto failure = failures_.find(ordinal);
    if (failure != failures_.end()) {
        // The failure is used once. Neither scripts nor registers are touched, so a failed write
        // leaves the old value and a queued reply waits for the next request.
        result = failure->second;
        failures_.erase(failure);
    } else if (request.in) {
        std::vector<uint8_t> reply(request.length, 0);
        auto script = replies_.find(request.request);
        if (script != replies_.end() && !script->second.empty()) {
            reply = std::move(script->second.front());
            script->second.pop_front();
        } else if (request.request == 0x0A && request.value == MaskField(0, session_)) {
            // Tested before the sensor branch, so if the session's mix of 0 is itself 0, the read
            // comes here. The index operator creates a missing register as 0, after which hasReg()
            // is true for it.
            const uint16_t v = regs_[entry.plainIndex];
            reply = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)};
        } else if (request.request == 0x0A && request.value == 0) {
            const uint16_t v = sensor_[request.index];
            reply = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF), 0};
        } else if (request.request == 0x0C) {
            // The index is taken as sent here, whereas the 0x0D and 0x0E writes use the unmixed
            // one.
            const uint32_t v = fpga_[request.index];
            reply = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                     static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        } else if (request.request == 0x0B || request.request == 0x26) {
            // Register writes of older firmware come as IN requests with a 1-byte ack.
            regs_[entry.plainIndex] = entry.plainValue;
        } else if (request.request == 0x0D) {
            fpgaHigh_[entry.plainIndex] = entry.plainValue;
        } else if (request.request == 0x0E) {
            // 0x0D with 0x0001 and then 0x0E with 0x0203 give 0x00010203. The high half is kept,
            // so another 0x0E to this index uses it again; without any 0x0D it is 0.
            fpga_[entry.plainIndex] =
                (static_cast<uint32_t>(fpgaHigh_[entry.plainIndex]) << 16) | entry.plainValue;
        }
        // A scripted reply longer than the request is cut to fit, and a shorter one becomes a
        // short read. The log gets just the bytes delivered.
        result = static_cast<int>(std::min<size_t>(reply.size(), request.length));
        if (result > 0)
            std::memcpy(data, reply.data(), static_cast<size_t>(result));
        entry.data.assign(reply.begin(), reply.begin() + result);
    } else {
        switch (request.request) {
        case 0x0B:
        case 0x26:
            regs_[entry.plainIndex] = entry.plainValue;
            break;
        case 0x0D:
            fpgaHigh_[entry.plainIndex] = entry.plainValue;
            break;
        case 0x0E:
            fpga_[entry.plainIndex] =
                (static_cast<uint32_t>(fpgaHigh_[entry.plainIndex]) << 16) | entry.plainValue;
            break;
        default:
            break;
        }
    }
    entry.result = result;
    log_.push_back(std::move(entry));
    return result;
}

} // namespace calvex

// The context must exist before the handle, because open() needs it. A context or handle already
// present is kept, so a second call merely updates the fields below and ignores bus and address if
// a handle exists.
void CUsbTestAccess::Attach(CUsb &device, uint8_t bus, uint8_t address, uint16_t session,
                            uint16_t firmwareLevel, uint8_t deviceVersion)
{
    if (!device.context_ && device.backend_.createContext(&device.context_) != 0)
        throw std::runtime_error("CUsbTestAccess: no context");
    if (!device.handle_ &&
        device.backend_.open(device.context_, bus, address, &device.handle_) != 0)
        throw std::runtime_error("CUsbTestAccess: no device at that address");
    device.session_ = session;
    device.firmwareLevel_ = firmwareLevel;
    device.deviceVersion_ = deviceVersion;
    device.openResult_ = S_OK;
}

bool CUsbTestAccess::HasHandle(const CUsb &device)
{
    return device.handle_ != nullptr;
}

/*
 * Layers device answers over the responder already installed for one simulated USB address. The
 * constructor keeps that earlier responder and puts its own in place; a request goes to the
 * earlier one first, and unless that fails, respond() rewrites the reply for the request numbers
 * it knows. Setters, getters and respond() share their state under one mutex, so a test may change
 * it while another thread sends requests. The register file must outlive this object, because
 * requests are forwarded to it until the destructor runs.
 */
#include "tests/support/sim_usb_device.h"

#include <algorithm>
#include <cstring>

namespace calvex
{

// inner_ is fetched in the initialiser list, before the body replaces the responder; fetched later
// it would be this object's own lambda and call itself.
SimUsbDevice::SimUsbDevice(SimUsb &usb, SimUsbRegs &regs, uint8_t bus, uint8_t address)
    : usb_(usb), regs_(regs), bus_(bus), address_(address), inner_(usb.responder(bus, address))
{
    usb_.setResponder(bus_, address_, [this](const SimControlRequest &request, uint8_t *data) {
        // The ready request carries the session word in clear: the register file learns it
        // before it reads the request.
        if (request.in && request.request == 0x16)
            regs_.setSession(request.value);
        const int rc = inner_ ? inner_(request, data) : request.length;
        // A failed request ends here, so a scripted failure of 0x16 neither counts towards
        // readyAfter_ nor adds to sessions_.
        if (rc < 0)
            return rc;
        return respond(request, data, rc);
    });
}

SimUsbDevice::~SimUsbDevice()
{
    usb_.setResponder(bus_, address_, inner_);
}

void SimUsbDevice::setReadyAfter(uint32_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    readyAfter_ = n;
    // The count restarts, so n is relative to this call: after setReadyAfter(3) the next two ready
    // requests answer 0 and the third answers 8.
    readyCalls_ = 0;
}

std::vector<uint16_t> SimUsbDevice::sessions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_;
}

void SimUsbDevice::setEeprom(std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    eeprom_ = std::move(bytes);
}

std::vector<uint8_t> SimUsbDevice::eeprom() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return eeprom_;
}

void SimUsbDevice::setEepromShortBy(uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    eepromShortBy_ = bytes;
}

void SimUsbDevice::setEepromSizeReply(uint16_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A separate flag lets a test force a size of 0, which the value alone could not tell from
    // "not set".
    eepromSizeSet_ = true;
    eepromSizeReply_ = size;
}

void SimUsbDevice::setDefect(std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    defect_ = std::move(bytes);
}

std::vector<uint8_t> SimUsbDevice::defect() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return defect_;
}

void SimUsbDevice::setDefectShortFrom(uint32_t address, uint32_t shortBy)
{
    std::lock_guard<std::mutex> lock(mutex_);
    defectShortFrom_ = address;
    defectShortBy_ = shortBy;
}

void SimUsbDevice::setDefectWriteCountDelta(int32_t delta)
{
    std::lock_guard<std::mutex> lock(mutex_);
    defectWriteDelta_ = delta;
}

void SimUsbDevice::setVersionTexts(std::string firmware, std::string hardware)
{
    std::lock_guard<std::mutex> lock(mutex_);
    firmwareText_ = std::move(firmware);
    hardwareText_ = std::move(hardware);
}

void SimUsbDevice::setBulkStopAfter(uint32_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    bulkStopAfter_ = n;
    bulkStopCalls_ = 0;
}

// Runs after the inner responder, with innerResult not negative. For IN requests data already
// holds the inner reply, and what a case does not overwrite stays as it was.
int SimUsbDevice::respond(const SimControlRequest &request, uint8_t *data, int innerResult)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t length = request.length;
    // Clamps at 0 because the subtraction is unsigned: cut(64, 2) is 62, cut(4, 6) is 0.
    auto cut = [](uint32_t n, uint32_t shortBy) { return n > shortBy ? n - shortBy : 0; };
    if (request.in) {
        switch (request.request) {
        case 0x16: {
            sessions_.push_back(request.value);
            ++readyCalls_;
            const bool ready = readyAfter_ != 0 && readyCalls_ >= readyAfter_;
            if (length > 0)
                data[0] = ready ? 8 : 0;
            return innerResult;
        }
        case 0x37:
            ++bulkStopCalls_;
            if (length > 0)
                data[0] = (bulkStopAfter_ != 0 && bulkStopCalls_ >= bulkStopAfter_) ? 1 : 0;
            return innerResult;
        case 0x2B: {
            const uint16_t size =
                eepromSizeSet_ ? eepromSizeReply_ : static_cast<uint16_t>(eeprom_.size());
            // High byte first: a size of 0x0200 is sent as 02 00.
            if (length >= 2) {
                data[0] = static_cast<uint8_t>(size >> 8);
                data[1] = static_cast<uint8_t>(size & 0xFF);
            }
            return innerResult;
        }
        case 0xEF: {
            const uint32_t address = request.value;
            const uint32_t avail = address < eeprom_.size() ? eeprom_.size() - address : 0;
            // The shortening applies to the requested length, before the limit at the end of the
            // data. With 256 bytes, address 250, length 16 and shortBy 2, this is min(14, 6) = 6.
            const uint32_t n = std::min(cut(length, eepromShortBy_), avail);
            if (n > 0)
                std::memcpy(data, eeprom_.data() + address, n);
            return static_cast<int>(n);
        }
        case 0x20: {
            const uint32_t address = request.value | static_cast<uint32_t>(request.index) << 16;
            const uint32_t avail = address < defect_.size() ? defect_.size() - address : 0;
            uint32_t n = std::min(length, avail);
            // Here the limit comes first and the cut second, so the same numbers give 6 - 2 = 4.
            // Only the start address is compared: a read that begins below defectShortFrom_ and
            // crosses it stays whole.
            if (address >= defectShortFrom_)
                n = cut(n, defectShortBy_);
            if (n > 0)
                std::memcpy(data, defect_.data() + address, n);
            return static_cast<int>(n);
        }
        case 0x1E:
        case 0x1F: {
            const std::string &text = request.request == 0x1E ? firmwareText_ : hardwareText_;
            // Sent without a terminating zero; the returned count tells the text's length.
            const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(text.size()));
            if (n > 0)
                std::memcpy(data, text.data(), n);
            return static_cast<int>(n);
        }
        default:
            return innerResult;
        }
    }
    switch (request.request) {
    case 0xEE: {
        const uint32_t address = request.value;
        // Only the shortened count is stored, so the contents agree with the count reported.
        const uint32_t n = cut(length, eepromShortBy_);
        if (eeprom_.size() < address + n)
            eeprom_.resize(address + n);
        if (n > 0)
            std::memcpy(eeprom_.data() + address, request.data.data(), n);
        return static_cast<int>(n);
    }
    case 0x21: {
        const uint32_t address = request.value | static_cast<uint32_t>(request.index) << 16;
        if (defect_.size() < address + length)
            defect_.resize(address + length);
        if (length > 0)
            std::memcpy(defect_.data() + address, request.data.data(), length);
        // The whole block has been stored; only the reported count changes. The floor of 0 keeps a
        // large negative delta from looking like an error status: length 16 with delta -20 reports
        // 0.
        return std::max<int>(0, static_cast<int>(length) + defectWriteDelta_);
    }
    default:
        return innerResult;
    }
}

} // namespace calvex

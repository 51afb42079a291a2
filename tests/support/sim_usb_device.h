#pragma once
// The device-side services of a simulated USB camera on top of SimUsbRegs: the ready
// handshake that hands over the session word (request 0x16), the EEPROM (0xEF read, 0xEE
// write, 0x2B size), the defect area (0x20 read, 0x21 write), the version texts (0x1E, 0x1F)
// and the bulk-stop status (0x37). Every request still passes through the register file
// first, so its log, its scripted failures and its register requests keep working; the
// answers here replace its zero replies for the requests this class serves.
//
// Short replies: a read answers shortBy bytes fewer than asked (never below 0), a write
// reports a count short by the same amount.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/sim_usb.h"
#include "tests/support/sim_usb_regs.h"

namespace calvex
{

class SimUsbDevice
{
public:
    // Wraps the responder that regs installed for (bus, address).
    SimUsbDevice(SimUsb &usb, SimUsbRegs &regs, uint8_t bus, uint8_t address);
    ~SimUsbDevice();
    SimUsbDevice(const SimUsbDevice &) = delete;
    SimUsbDevice &operator=(const SimUsbDevice &) = delete;

    // Request 0x16 answers 8 (ready) from its n-th call on (1 = at once); 0 = never.
    void setReadyAfter(uint32_t n);
    // Session words the device learnt, one per ready request.
    std::vector<uint16_t> sessions() const;

    void setEeprom(std::vector<uint8_t> bytes);
    std::vector<uint8_t> eeprom() const;
    void setEepromShortBy(uint32_t bytes);
    // Request 0x2B answers this size instead of the EEPROM's own.
    void setEepromSizeReply(uint16_t size);

    void setDefect(std::vector<uint8_t> bytes);
    std::vector<uint8_t> defect() const;
    // Reads from this defect-area address on answer shortBy bytes fewer.
    void setDefectShortFrom(uint32_t address, uint32_t shortBy);
    // Writes report counts this much smaller, or larger with `over`.
    void setDefectWriteCountDelta(int32_t delta);

    void setVersionTexts(std::string firmware, std::string hardware);
    // The bulk-stop request answers 1 from its n-th call on (0 = never).
    void setBulkStopAfter(uint32_t n);

private:
    int respond(const SimControlRequest &request, uint8_t *data, int innerResult);

    SimUsb &usb_;
    SimUsbRegs &regs_;
    uint8_t bus_;
    uint8_t address_;
    SimControlResponder inner_;
    mutable std::mutex mutex_; // protects everything below
    uint32_t readyAfter_ = 1;
    uint32_t readyCalls_ = 0;
    std::vector<uint16_t> sessions_;
    std::vector<uint8_t> eeprom_;
    uint32_t eepromShortBy_ = 0;
    bool eepromSizeSet_ = false;
    uint16_t eepromSizeReply_ = 0;
    std::vector<uint8_t> defect_;
    uint32_t defectShortFrom_ = UINT32_MAX;
    uint32_t defectShortBy_ = 0;
    int32_t defectWriteDelta_ = 0;
    std::string firmwareText_;
    std::string hardwareText_;
    uint32_t bulkStopAfter_ = 1;
    uint32_t bulkStopCalls_ = 0;
};

} // namespace calvex

namespace calvex
{

// One simulated camera on the bus: the device, its register file and its device services.
struct SimCamera {
    SimCamera(SimUsb &usb, const UsbDeviceInfo &info)
        : present((usb.addDevice(info), true)), regs(usb, info.bus, info.address),
          services(usb, regs, info.bus, info.address)
    {
    }
    bool present;
    SimUsbRegs regs;
    SimUsbDevice services;
};

} // namespace calvex

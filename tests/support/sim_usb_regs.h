#pragma once
// A camera's control side on top of SimUsb: a register file that undoes the session-word
// mix, a log of every vendor request with its fields also shown unmixed, scripted IN replies,
// failure of the n-th request with a chosen libusb status, and a switch that answers every
// request as if it came from inside the USB event handling (busy).
//
// Requests it understands (everything else is accepted: OUT takes the data, IN answers
// zeros):
// - 0x0B/0x26/0x0D write: camera/FPGA register file at the unmixed index = unmixed value;
// - 0x0E write: completes a 32-bit FPGA value whose high half came with 0x0D;
// - 0x0A read: with a mixed value field (the session's mix of 0) two bytes big-endian of the
//   camera register; with a plain 0 value three bytes of the sensor register file;
// - 0x0C read: four bytes big-endian of the FPGA register file.
// Scripted replies take precedence and are used once each, in order per request number.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "tests/support/sim_usb.h"

class CUsb;

namespace calvex
{

struct SimRegRequest {
    bool in = false;
    uint8_t request = 0;
    uint16_t value = 0;      // as sent
    uint16_t index = 0;      // as sent
    uint16_t plainValue = 0; // value with the session-word mix undone
    uint16_t plainIndex = 0; // index with the session-word mix undone
    uint16_t length = 0;
    std::vector<uint8_t> data; // OUT: bytes sent; IN: bytes returned
    int result = 0;
    uint64_t atMs = 0; // virtual monotonic time at which the request arrived
};

class SimUsbRegs
{
public:
    // Installs itself as the responder of the device at (bus, address), which must exist.
    SimUsbRegs(SimUsb &usb, uint8_t bus, uint8_t address, uint16_t session = 0);
    ~SimUsbRegs();
    SimUsbRegs(const SimUsbRegs &) = delete;
    SimUsbRegs &operator=(const SimUsbRegs &) = delete;

    void setSession(uint16_t session);

    // Register files, by plain address.
    uint16_t reg(uint16_t address) const;
    void setReg(uint16_t address, uint16_t value);
    bool hasReg(uint16_t address) const;
    uint32_t fpga(uint16_t address) const;
    void setFpga(uint16_t address, uint32_t value);
    void setSensorReg(uint16_t address, uint16_t value);

    // The next IN request with this number answers these bytes (one script per request).
    void queueInReply(uint8_t request, std::vector<uint8_t> bytes);
    // The n-th request from now (1 = the next) fails with the libusb status.
    void failRequest(uint32_t n, int status);
    // Every request fails with kUsbErrorBusy while on, and is not logged here.
    void setInsideEventHandling(bool on);

    std::vector<SimRegRequest> log() const;
    void clearLog();
    // Only the requests with this number.
    std::vector<SimRegRequest> log(uint8_t request) const;

private:
    int respond(const SimControlRequest &request, uint8_t *data);

    SimUsb &usb_;
    uint8_t bus_;
    uint8_t address_;
    mutable std::mutex mutex_; // protects everything below
    uint16_t session_;
    std::map<uint16_t, uint16_t> regs_;
    std::map<uint16_t, uint32_t> fpga_;
    std::map<uint16_t, uint16_t> fpgaHigh_;
    std::map<uint16_t, uint16_t> sensor_;
    std::map<uint8_t, std::deque<std::vector<uint8_t>>> replies_;
    std::map<uint32_t, int> failures_; // by request ordinal
    uint32_t seen_ = 0;
    bool busy_ = false;
    std::vector<SimRegRequest> log_;
};

} // namespace calvex

// Test access to a CUsb: attaches an open handle of a simulated device without the real open.
struct CUsbTestAccess {
    // Opens (bus, address) through the device's own backend and sets the session word, the
    // firmware level, the device version byte and an open result of S_OK.
    static void Attach(CUsb &device, uint8_t bus, uint8_t address, uint16_t session,
                       uint16_t firmwareLevel, uint8_t deviceVersion);
    static bool HasHandle(const CUsb &device);
};

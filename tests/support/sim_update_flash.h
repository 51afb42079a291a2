#pragma once
// The update-flash requests of a simulated USB camera, on top of whatever responder the
// device has: 0x31 writes a block at a 256-byte page, 0x32 reads one, 0x33 erases a sector,
// 0x34 answers the busy byte (busy for the next N polls, or failing), 0x35 sets the update
// mode, 0xFE reboots, 0x28/0x29 read and write the firmware block channel.

#include <cstdint>
#include <map>
#include <vector>

#include "tests/support/sim_usb.h"

namespace calvex
{

class SimUpdateFlash
{
public:
    SimUpdateFlash(SimUsb &usb, uint8_t bus, uint8_t address);
    SimUpdateFlash(const SimUpdateFlash &) = delete;
    SimUpdateFlash &operator=(const SimUpdateFlash &) = delete;

    void setBusyFor(int polls) { busyLeft_ = polls; }
    void setBusyFails(bool fails) { busyFails_ = fails; }
    // Reads of the flash deliver this many bytes fewer than asked.
    void setReadShortBy(uint32_t bytes) { readShortBy_ = bytes; }

    std::map<uint32_t, uint8_t> flash;   // by byte address
    std::vector<uint8_t> firmwareChannel; // what 0x29 wrote, what 0x28 reads
    std::vector<uint16_t> erasedSectors;
    std::vector<int> updateModes;
    int reboots = 0;

private:
    int respond(const SimControlRequest &request, uint8_t *data);

    SimControlResponder inner_;
    int busyLeft_ = 0;
    bool busyFails_ = false;
    uint32_t readShortBy_ = 0;
};

} // namespace calvex

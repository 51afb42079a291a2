#pragma once
// The programmable device behind a simulated USB camera's bridge: state requests (0x34) answer
// a scripted status byte (or fail), replies (0x32 index 1) answer the opcode byte and the
// device's identity code, and every shifted command (0x31) and update-mode request (0x35) is
// recorded.

#include <cstdint>
#include <vector>

#include "tests/support/sim_usb.h"

namespace calvex
{

class SimProgrammable
{
public:
    SimProgrammable(SimUsb &usb, uint8_t bus, uint8_t address);
    SimProgrammable(const SimProgrammable &) = delete;
    SimProgrammable &operator=(const SimProgrammable &) = delete;

    uint32_t identity = 0xF8101CF;
    uint8_t status = 0;        // answer of every state request
    bool stateFails = false;   // state requests fail as transfers

    std::vector<std::vector<uint8_t>> commands; // 0x31 payloads
    std::vector<uint16_t> states;               // 0x34 indexes
    std::vector<uint16_t> modes;                // 0x35 indexes
    std::vector<uint16_t> readLengths;          // 0x32 lengths

private:
    SimControlResponder inner_;
};

} // namespace calvex

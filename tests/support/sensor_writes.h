#pragma once
// The vendor requests a SimUsbRegs log holds, as typed sensor writes: camera and sensor
// register writes, 16-bit FPGA writes, 32-bit FPGA writes (a 0x0D/0x0E pair of one register as
// one entry), reads and other requests. Between two entries whose virtual times differ a Pause
// entry shows the time that passed, so expected sequences are table literals such as
//   {Fpga32(0x1500, 0), Pause(10), Fpga32(0x1500, 0xFFFF)}.

#include <cstdint>
#include <ostream>
#include <vector>

#include "tests/support/sim_usb_regs.h"

namespace calvex
{

enum class WriteKind : uint8_t {
    Reg,     // request 0x0B (camera or sensor register), 0x26 or 0x13; a pair or triple of a bulk
             // block (0xDA, 0xDB, 0x22) with the block's request
    Fpga16,  // request 0x0D alone
    Fpga32,  // 0x0D with the high half, 0x0E with the low half
    Read,    // an IN request that reads: reg is the register read
    Request, // anything else: reg is the plain index, value the plain value
    Pause,   // value: milliseconds between the neighbours
};

struct SensorWrite {
    WriteKind kind;
    uint8_t request;
    uint16_t reg;
    uint32_t value;
    bool failed = false; // the device refused it

    bool operator==(const SensorWrite &o) const
    {
        return kind == o.kind && request == o.request && reg == o.reg && value == o.value;
    }
    bool operator!=(const SensorWrite &o) const { return !(*this == o); }
};

std::ostream &operator<<(std::ostream &out, const SensorWrite &w);

inline SensorWrite Reg(uint16_t reg, uint16_t value)
{
    return {WriteKind::Reg, 0x0B, reg, value};
}
inline SensorWrite Reg26(uint16_t reg, uint16_t value)
{
    return {WriteKind::Reg, 0x26, reg, value};
}
// A paged sensor register page:address written with data (camera register 0x1000 + page).
inline SensorWrite Page(uint8_t page, uint8_t address, uint8_t data)
{
    return Reg(static_cast<uint16_t>(0x1000 + page), static_cast<uint16_t>((address << 8) | data));
}
// One pair of a camera-register bulk block (0xDA) and of a sensor bulk block (0xDB).
inline SensorWrite RegBulk(uint16_t reg, uint16_t value)
{
    return {WriteKind::Reg, 0xDA, reg, value};
}
inline SensorWrite PageBulk(uint8_t page, uint8_t address, uint8_t data)
{
    return RegBulk(static_cast<uint16_t>(0x1000 + page),
                   static_cast<uint16_t>((address << 8) | data));
}
inline SensorWrite I2cBulk(uint16_t reg, uint16_t value)
{
    return {WriteKind::Reg, 0xDB, reg, value};
}
// One (0x02BA, register, value) triple of a 0x22 block.
inline SensorWrite HwBulk(uint16_t reg, uint16_t value)
{
    return {WriteKind::Reg, 0x22, reg, value};
}
// A sensor write through request 0x13 (the model whose sensor has its own request numbers).
inline SensorWrite Reg13(uint16_t reg, uint16_t value)
{
    return {WriteKind::Reg, 0x13, reg, value};
}
inline SensorWrite Fpga16(uint16_t reg, uint16_t value)
{
    return {WriteKind::Fpga16, 0x0D, reg, value};
}
inline SensorWrite Fpga32(uint16_t reg, uint32_t value)
{
    return {WriteKind::Fpga32, 0x0D, reg, value};
}
// Reads: 0x0C (32-bit FPGA), 0x0A with a plain 0 value (sensor), 0x0A else (camera register).
inline SensorWrite Read(uint8_t request, uint16_t reg)
{
    return {WriteKind::Read, request, reg, 0};
}
inline SensorWrite Request(uint8_t request, uint16_t index = 0, uint16_t value = 0)
{
    return {WriteKind::Request, request, index, value};
}
// The C7415 bridge: a bridge register (request 0x51, value and register unmixed), the output
// format (request 0x11: width as value, height as index) and a legacy stage (request 0x01).
inline SensorWrite Bridge(uint16_t reg, uint16_t value)
{
    return Request(0x51, reg, value);
}
inline SensorWrite Format(uint16_t width, uint16_t height)
{
    return Request(0x11, height, width);
}
inline SensorWrite Stage(uint8_t stage)
{
    return Request(0x01, 0x000F, stage);
}
inline SensorWrite Pause(uint32_t ms)
{
    return {WriteKind::Pause, 0, 0, ms};
}
// A bridge register pair r written with v (WriteReg8x2): the camera sees 0x1000 + low byte := v,
// then 0x1100 + high byte := v.
inline std::vector<SensorWrite> Reg8x2(uint16_t r, uint16_t v)
{
    return {Reg(static_cast<uint16_t>(0x1000 | (r & 0xFF)), v),
            Reg(static_cast<uint16_t>(0x1100 | (r >> 8)), v)};
}
// Two expected lists one after the other.
inline std::vector<SensorWrite> operator+(std::vector<SensorWrite> a,
                                          const std::vector<SensorWrite> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct SensorWriteOptions {
    bool pauses = true;
    bool reads = true;
};

// The log as sensor writes, pauses counted from the first entry on.
std::vector<SensorWrite> SensorWrites(const std::vector<SimRegRequest> &log,
                                      SensorWriteOptions options = {});
// Without pauses and reads: the writes alone, in order.
std::vector<SensorWrite> WritesOnly(const std::vector<SimRegRequest> &log);

} // namespace calvex

#pragma once
// Small register helpers shared by the Sony CMOS model sources: a paged sensor register
// (page:address) as the camera-register pair that carries it, and the write of a whole table
// of register/value pairs.

#include <cstddef>
#include <cstdint>

#include "camlib/usb/cusb.h"

namespace calvex::sonycmos
{

inline uint16_t pageReg(uint8_t page)
{
    return static_cast<uint16_t>(0x1000 + page);
}
inline uint16_t pageVal(uint8_t address, uint32_t data)
{
    return static_cast<uint16_t>((address << 8) | (data & 0xFF));
}

template <size_t N> int32_t regTable(CUsb &d, const uint16_t (&t)[N])
{
    return d.WriteRegTable(t, N);
}

} // namespace calvex::sonycmos

// The USB I/O mixin: every IoControl type mapped onto the camera's I/O registers (reads from
// the 0xEAxx range, writes to the 0xECxx range), the register serial port, and the values the
// mixin keeps because the device cannot report them back.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "camlib/usb/cio.h"
#include "camlib/usb/cusb.h"

namespace
{

constexpr uint16_t kRegUartData = 0xEC58;
constexpr uint16_t kRegUartRead = 0xEA60;

// Register pair (high, low) of a trigger-delay slot: sources 0, 1, 2 and 5.
constexpr uint16_t kDelayReadPairs[4] = {0xEA11, 0xEA13, 0xEA15, 0xEA17};
// Each entry is the address of the high half; the low half sits one above it, so slot 3 is written
// to 0xEC17 and 0xEC18. The index is the same slot number that triggerDelayTicks uses.
constexpr uint16_t kDelayWritePairs[4] = {0xEC11, 0xEC13, 0xEC15, 0xEC17};

// Registers of the per-line pulse settings (types 62, 64, 66) for lines 1, 2, 3.
constexpr uint16_t kPulseRegs[3][3] = {
    {0xEC75, 0xEC78, 0xEC7B}, // high time
    {0xEC76, 0xEC79, 0xEC7C}, // low time
    {0xEC77, 0xEC7A, 0xEC7D}, // pulse count
};

// The slot of a trigger source (0, 1, 2, 5), -1 for any other.
int delaySlot(int source)
{
    // Source 5 is packed into slot 3 so that four delays fill an array of four without a gap.
    // Sources 3 and 4 have no pair of their own and fall to the default; currentSlot resolves them
    // first.
    switch (source) {
    case 0:
    case 1:
    case 2:
        return source;
    case 5:
        return 3;
    default:
        return -1;
    }
}

// The delay slot the current trigger source uses: sources 3 (counter) and 4 (PWM) use the
// slot of their own source, which is 0, 1 or 2.
int currentSlot(int triggerSource, int counterSource, int pwmSource)
{
    if (triggerSource == 3 || triggerSource == 4) {
        const int sub = triggerSource == 3 ? counterSource : pwmSource;
        // With triggerSource 3 and counterSource 2 the delay lives in slot 2. A sub-source of 5
        // gives -1 here, although 5 as the direct trigger source has slot 3.
        return sub >= 0 && sub <= 2 ? sub : -1;
    }
    return delaySlot(triggerSource);
}

// Debounce, polarity and output-mode members are kept per line for the lines that have them.
int debounceIndex(uint32_t line)
{
    return line == 0 ? 0 : line == 2 ? 1 : line == 3 ? 2 : -1;
}
int outputIndex(uint32_t line)
{
    return line >= 1 && line <= 3 ? static_cast<int>(line) - 1 : -1;
}

} // namespace

// Only a reference to the owner is kept, so the CUsb must live as long as the mixin. The factor
// multiplies on writes and divides in readTime, which is why it must not be 0.
CIoUsb::CIoUsb(CUsb &owner, double factor) : device(owner), clockFactor(factor) {}

// Changes the remembered source without a register write, unlike IoCtrlSet14. Types 15 and 16 pick
// their delay slot from the new source at once.
int32_t CIoUsb::IoCtrlType14(uint8_t source)
{
    // Kept for the settings restore; the device learns it with the trigger programming.
    triggerSource = source;
    return S_OK;
}

namespace
{

// Reads one register into a zeroed value.
int32_t readRegister(CUsb &device, uint16_t address, uint16_t *value)
{
    *value = 0;
    return device.ReadReg(address, value);
}

} // namespace

// Odd types are answered from a register, a kept member or a fixed value; each supported even type
// is passed to a virtual method, so a model can override one setting alone. The null test on out
// precedes the type switch, so an unknown odd type with a null out gives E_POINTER rather than
// E_NOTIMPL.
int32_t CIoUsb::IoCtrl(uint32_t line, uint32_t type, int32_t value, int32_t *out)
{
    if (type & 1) {
        if (!out)
            return E_POINTER;
        // A register read that fails leaves `out` as it was and reports the failure.
        auto readInto = [&](uint16_t address, uint16_t mask = 0xFFFF) -> int32_t {
            uint16_t v = 0;
            const int32_t hr = readRegister(device, address, &v);
            if (hr < 0)
                return hr;
            *out = v & mask;
            return S_OK;
        };
        // Joins two registers into 32 bits and converts ticks to the caller's unit. A high half of
        // 1 and a low half of 0x86A0 make 100000 ticks, which a clockFactor of 50 turns into 2000.
        // Nothing is stored in out unless both reads succeed.
        auto readTime = [&](uint16_t high) -> int32_t {
            uint16_t hi = 0, lo = 0;
            int32_t hr = readRegister(device, high, &hi);
            if (hr < 0)
                return hr;
            hr = readRegister(device, static_cast<uint16_t>(high + 1), &lo);
            if (hr < 0)
                return hr;
            const double ticks = static_cast<double>((uint32_t{hi} << 16) | lo);
            *out = static_cast<int32_t>(std::lround(ticks / clockFactor));
            return S_OK;
        };
        auto readBit = [&](uint16_t address, unsigned bit, bool invert) -> int32_t {
            uint16_t v = 0;
            const int32_t hr = readRegister(device, address, &v);
            if (hr < 0)
                return hr;
            const int32_t b = (v >> bit) & 1;
            *out = invert ? !b : b;
            return S_OK;
        };
        auto constant = [&](int32_t v) -> int32_t {
            *out = v;
            return S_OK;
        };
        switch (type) {
        case 1:
            if (line == 0)
                return constant(1);
            if (line == 1)
                return constant(2);
            if (line == 2)
                return constant(gpioCapable ? 3 : 1);
            if (line == 3)
                return constant(gpioCapable ? 3 : 2);
            return constant(1);
        case 3:
            if (line == 1)
                return constant(1);
            if (line == 2)
                return gpioCapable ? readBit(0xEA04, 0, false) : constant(0);
            if (line == 3)
                return gpioCapable ? readBit(0xEA04, 1, false) : constant(1);
            return constant(0);
        case 5:
            return constant(line <= 1 ? 5 : line <= 3 ? 2 : 0);
        case 7:
            if (outputIndex(line) < 0)
                return constant(0);
            return readBit(0xEA22, line - 1, true);
        case 9:
            return readInto(0xEA02);
        case 11: {
            static const uint16_t regs[3] = {0xEA0B, 0xEA0D, 0xEA0F};
            const int i = debounceIndex(line);
            return i < 0 ? constant(0) : readInto(regs[i]);
        }
        case 13:
            return readInto(0xEA01);
        case 15: {
            // The pair follows the remembered sources, so the answer can change after a new
            // trigger, counter or PWM source even when no delay was written. A source without a
            // slot reads as 0 with no device access.
            const int slot = currentSlot(triggerSource, counterSource, pwmSource);
            return slot < 0 ? constant(0) : readTime(kDelayReadPairs[slot]);
        }
        case 17:
            return readInto(0xEA03);
        case 19:
            return readInto(0xEA07);
        case 21:
            return readInto(0xEA08);
        case 29:
            return readInto(0xEA09);
        case 31: {
            static const uint16_t regs[3] = {0xEA19, 0xEA1A, 0xEA1B};
            const int i = outputIndex(line);
            return i < 0 ? constant(0) : readInto(regs[i]);
        }
        case 33:
            return constant(strobeDelayMode);
        case 35:
            // Must choose by the same mode as IoCtrlSet36, or the read would return the pair that
            // was cleared.
            return readTime(strobeDelayMode ? 0xEA20 : 0xEA1C);
        case 37:
            return readTime(0xEA1E);
        case 39:
            return readInto(0xEA23, 7);
        case 41:
            return readInto(0xEA56);
        case 43:
            return readInto(0xEA55);
        case 45:
            return readInto(0xEA57);
        case 47:
            return readInto(0xEA61);
        case 49:
            return readInto(0xEA67);
        case 51:
            return readInto(0xEA68);
        case 53:
            return readInto(0xEA77);
        case 55:
            return readInto(0xEA37);
        case 59:
            if (line == 1 || line > 3)
                return E_INVALIDARG;
            return readBit(0xEA4B, line == 0 ? 0 : line - 1, false);
        case 61:
        case 63:
        case 65: {
            // The pulse arrays hold lines 0-3; anything beyond is no line of this camera.
            if (line >= 4)
                return E_INVALIDARG;
            const uint32_t *stored = type == 61 ? pulseHigh : type == 63 ? pulseLow : pulseCount;
            return constant(static_cast<int32_t>(stored[line]));
        }
        case 67:
            if (line == 0)
                return readInto(0xEA80);
            if (line == 1 || line == 3)
                return readInto(0xEA82);
            if (line == 2)
                return readInto(0xEA81);
            return constant(0);
        case 69: {
            static const uint16_t regs[3] = {0xEA83, 0xEA84, 0xEA85};
            const int i = debounceIndex(line);
            return i < 0 ? constant(0) : readInto(regs[i]);
        }
        case 71:
            return readInto(0xEA86);
        default:
            return E_NOTIMPL;
        }
    }

    switch (type) {
    case 4:
        return IoCtrlSet4(line, value);
    case 8:
        return IoCtrlSet8(line, value);
    case 10:
        return IoCtrlSet10(line, value);
    case 12:
        return IoCtrlSet12(line, value);
    case 14:
        return IoCtrlSet14(line, value);
    case 16:
        return IoCtrlSet16(line, value);
    case 18:
        return IoCtrlSet18(line, value);
    case 20:
        return IoCtrlSet20(line, value);
    case 22:
        return IoCtrlSet22(line, value);
    case 24:
        return IoCtrlSet24(line, value);
    case 30:
        return IoCtrlSet30(line, value);
    case 32:
        return IoCtrlSet32(line, value);
    case 36:
        return IoCtrlSet36(line, value);
    case 38:
        return IoCtrlSet38(line, value);
    case 40:
        return IoCtrlSet40(line, value);
    case 58:
        return IoCtrlSet58(line, value);
    case 62:
        return IoCtrlSet62(line, value);
    case 64:
        return IoCtrlSet64(line, value);
    case 66:
        return IoCtrlSet66(line, value);
    case 34:
    case 42:
    case 44:
    case 46:
    case 48:
    case 50:
    case 52:
    case 54:
    case 56:
        return IoCtrlWriteType(line, type, value);
    default:
        return E_NOTIMPL;
    }
}

namespace
{

// Goes through unsigned so that negative values wrap in a defined way: -1 becomes 0xFFFF and
// 0x12345 becomes 0x2345.
uint16_t low16(int32_t value)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
}

// Writes a tick count to a register pair, high half first; the low half's result.
int32_t writePair(CUsb &device, uint16_t high, uint32_t ticks)
{
    // 70000 ticks are 0x11170, sent as 1 to the high register and 0x1170 to the next address.
    device.WriteReg(high, static_cast<uint16_t>(ticks >> 16));
    return device.WriteReg(static_cast<uint16_t>(high + 1), static_cast<uint16_t>(ticks));
}

} // namespace

int32_t CIoUsb::IoCtrlSet18(uint32_t, int32_t value)
{
    // Tests the 16 bits that would reach the register, so 0x10000 is refused just like 0. The kept
    // burstCount changes only after a successful write.
    if (low16(value) == 0)
        return E_INVALIDARG;
    const int32_t hr = device.WriteReg(0xEC03, low16(value));
    if (hr >= 0)
        burstCount = static_cast<int16_t>(value);
    return hr;
}

int32_t CIoUsb::IoCtrlSet14(uint32_t, int32_t value)
{
    // The member is updated before the write because it also steers the delay slot of types 15 and
    // 16; set the source first and its delay afterwards. Only the low byte of value counts.
    triggerSource = static_cast<uint8_t>(value & 0xFF);
    return device.WriteReg(0xEC01, triggerSource);
}

int32_t CIoUsb::IoCtrlWriteType(uint32_t, uint32_t type, int32_t value)
{
    const uint16_t flag = value != 0 ? 1 : 0;
    switch (type) {
    case 34:
        // No register is written: the mode only selects the pair for later type 35 and 36 calls. A
        // delay already in the device is not moved, so it has to be set again after a mode change.
        strobeDelayMode = static_cast<uint8_t>(flag);
        return S_OK;
    case 42:
        device.WriteReg(0xEC04, 0);
        return device.WriteReg(0xEC56, low16(value));
    case 44:
        return device.WriteReg(0xEC55, low16(value));
    case 46:
        // The two registers receive opposite values: any nonzero value writes 1 to 0xEC57 and then
        // 0 to 0xEC59.
        device.WriteReg(0xEC57, flag);
        return device.WriteReg(0xEC59, static_cast<uint16_t>(!flag));
    case 48:
        return device.WriteReg(0xEC61, flag);
    case 50:
        return device.WriteReg(0xEC67, low16(value));
    case 52:
        return device.WriteReg(0xEC68, low16(value));
    case 54:
        return device.WriteReg(0xEC77, flag);
    case 56:
        return device.WriteReg(0xEC37, low16(value));
    default:
        return E_NOTIMPL;
    }
}

int32_t CIoUsb::IoCtrlSet10(uint32_t, int32_t value)
{
    return device.WriteReg(0xEC02, low16(value));
}

int32_t CIoUsb::IoCtrlSet16(uint32_t, int32_t value)
{
    // Negative times are clamped to 0 ahead of the unsigned conversion. A value of 100 with a
    // clockFactor of 50 gives 5000 ticks.
    const uint32_t ticks = static_cast<uint32_t>(std::max(0.0, value * clockFactor));
    const int slot = currentSlot(triggerSource, counterSource, pwmSource);
    if (slot >= 0)
        triggerDelayTicks[slot] = ticks;
    uint16_t table[16];
    // All four delays are sent on each call as address and value pairs, taken from the kept ticks,
    // so the other sources keep their delays. When the current source has no slot, the table
    // repeats the stored values and the new one is dropped.
    for (int i = 0; i < 4; ++i) {
        table[4 * i] = kDelayWritePairs[i];
        table[4 * i + 1] = static_cast<uint16_t>(triggerDelayTicks[i] >> 16);
        table[4 * i + 2] = static_cast<uint16_t>(kDelayWritePairs[i] + 1);
        table[4 * i + 3] = static_cast<uint16_t>(triggerDelayTicks[i]);
    }
    const int32_t hr = device.WriteRegTable(table, 16);
    return hr < 0 ? hr : S_OK;
}

int32_t CIoUsb::IoCtrlSet4(uint32_t line, int32_t value)
{
    // Other lines have a fixed direction, so they get S_FALSE and the device is left alone.
    if (line != 2 && line != 3)
        return S_FALSE;
    uint16_t current = 0;
    const int32_t hr = readRegister(device, 0xEA04, &current);
    if (hr < 0)
        return hr;
    const uint16_t bit = line == 2 ? 1 : 2;
    const uint16_t next =
        static_cast<uint16_t>(value != 0 ? (current & 3) | bit : (current & 3) & ~bit);
    return device.WriteReg(0xEC04, next);
}

int32_t CIoUsb::IoCtrlSet20(uint32_t, int32_t value)
{
    // Remembered because currentSlot uses it to find the delay pair while the trigger source is 3.
    counterSource = static_cast<int16_t>(value);
    return device.WriteReg(0xEC07, low16(value));
}

int32_t CIoUsb::IoCtrlSet22(uint32_t, int32_t value)
{
    if (low16(value) == 0)
        return E_INVALIDARG;
    return device.WriteReg(0xEC08, low16(value));
}

int32_t CIoUsb::IoCtrlSet30(uint32_t, int32_t value)
{
    // Plays the same part for trigger source 4 as counterSource does for 3.
    pwmSource = static_cast<int16_t>(value);
    return device.WriteReg(0xEC09, low16(value));
}

int32_t CIoUsb::IoCtrlSet12(uint32_t line, int32_t value)
{
    const int i = debounceIndex(line);
    if (i >= 0)
        debounce[i] = static_cast<int16_t>(value);
    // All three lines are rewritten from the kept values on each call. A line without a debounce
    // entry changes nothing in them but still causes the write.
    const uint16_t table[6] = {0xEC0B, static_cast<uint16_t>(debounce[0]),
                               0xEC0D, static_cast<uint16_t>(debounce[1]),
                               0xEC0F, static_cast<uint16_t>(debounce[2])};
    const int32_t hr = device.WriteRegTable(table, 6);
    return hr < 0 ? hr : S_OK;
}

int32_t CIoUsb::IoCtrlSet32(uint32_t line, int32_t value)
{
    static const uint16_t regs[3] = {0xEC19, 0xEC1A, 0xEC1B};
    const int i = outputIndex(line);
    if (i < 0)
        return E_INVALIDARG;
    outputMode[i] = static_cast<int16_t>(value);
    return device.WriteReg(regs[i], low16(value));
}

int32_t CIoUsb::IoWriteTime1C(uint32_t, int32_t value)
{
    // The conversion drops the fraction of a tick, and the rounding in readTime makes up for it:
    // with a factor of 74.25, a value of 3 is stored as 222 ticks and reads back as 3.
    return writePair(device, 0xEC1C, static_cast<uint32_t>(std::max(0.0, value * clockFactor)));
}

int32_t CIoUsb::IoWriteTime20(uint32_t, int32_t value)
{
    return writePair(device, 0xEC20, static_cast<uint32_t>(std::max(0.0, value * clockFactor)));
}

int32_t CIoUsb::IoCtrlSet36(uint32_t line, int32_t value)
{
    // Only one of the two pairs holds the delay; the other is cleared first.
    if (strobeDelayMode) {
        IoWriteTime20(line, value);
        return IoWriteTime1C(line, 0);
    }
    IoWriteTime20(line, 0);
    return IoWriteTime1C(line, value);
}

int32_t CIoUsb::IoCtrlSet38(uint32_t, int32_t value)
{
    return writePair(device, 0xEC1E, static_cast<uint32_t>(std::max(0.0, value * clockFactor)));
}

int32_t CIoUsb::IoCtrlSet8(uint32_t line, int32_t value)
{
    const int i = outputIndex(line);
    // The kept form is the reverse of the argument: 1 asks for inversion and is stored as 0. Only
    // bit 0 survives the packing below.
    if (i >= 0)
        outputPolarity[i] = static_cast<int16_t>((value & 0xFF) ^ 1);
    const uint16_t bits = static_cast<uint16_t>(
        (outputPolarity[0] & 1) | ((outputPolarity[1] & 1) << 1) | ((outputPolarity[2] & 1) << 2));
    return device.WriteReg(0xEC22, bits);
}

int32_t CIoUsb::IoCtrlSet40(uint32_t, int32_t value)
{
    return device.WriteReg(0xEC23, low16(value));
}

int32_t CIoUsb::IoCtrlSet24(uint32_t, int32_t)
{
    // Drives the register low, high and low again, so each call produces a complete pulse whatever
    // state it was in. Line and value play no part.
    static const uint16_t table[6] = {0xEC27, 0, 0xEC27, 1, 0xEC27, 0};
    const int32_t hr = device.WriteRegTable(table, 6);
    return hr < 0 ? hr : S_OK;
}

int32_t CIoUsb::IoCtrlSet58(uint32_t, int32_t value)
{
    return device.WriteReg(0xEC70, value != 0 ? 1 : 0);
}

namespace
{

int32_t writePulse(CUsb &device, uint32_t line, int which, int32_t value, uint32_t *stored)
{
    if (line < 1 || line > 3)
        return E_INVALIDARG;
    const int32_t hr = device.WriteReg(kPulseRegs[which][line - 1], low16(value));
    if (hr >= 0)
        stored[line] = static_cast<uint32_t>(value);
    return hr;
}

} // namespace

int32_t CIoUsb::IoCtrlSet62(uint32_t line, int32_t value)
{
    return writePulse(device, line, 0, value, pulseHigh);
}

int32_t CIoUsb::IoCtrlSet64(uint32_t line, int32_t value)
{
    return writePulse(device, line, 1, value, pulseLow);
}

int32_t CIoUsb::IoCtrlSet66(uint32_t line, int32_t value)
{
    return writePulse(device, line, 2, value, pulseCount);
}

int32_t CIoUsb::UARTWrite(const uint8_t *data, uint16_t length)
{
    // Each byte takes its own register write, and a yield lets other threads run in between. On
    // failure the error replaces the count, so the caller cannot tell how many bytes had already
    // gone out; a length of 0 returns 0.
    for (uint16_t i = 0; i < length; ++i) {
        const int32_t hr = device.WriteReg(kRegUartData, data[i]);
        if (hr < 0)
            return hr;
        std::this_thread::yield();
    }
    return length;
}

int32_t CIoUsb::UARTRead(uint8_t *data, uint16_t length)
{
    // The register holds one 16-bit value: a smaller buffer cannot take it.
    if (!data || length < 2)
        return E_INVALIDARG;
    uint16_t value = 0;
    const int32_t hr = readRegister(device, kRegUartRead, &value);
    if (hr < 0)
        return hr;
    // Copies the value in the host's byte order, low byte first on a little-endian machine; memcpy
    // avoids any alignment demand on data. The result is the byte count, 2 however large the
    // buffer is, so longer input takes repeated calls.
    std::memcpy(data, &value, sizeof(value));
    return 2;
}

// The USB I/O mixin over the simulated register file, and the vendor-request serial and guide
// ports of CUsb: register mapping, tick conversion both ways, what is stored, and how read
// failures and bad lines are reported.

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/usb/cio.h"
#include "camlib/usb/cusb.h"
#include "tests/camlib/usb/usb_fixture.h"

namespace calvex::test
{
namespace
{

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

class CIoUsbTest : public UsbFixture
{
protected:
    // Lists the register writes, request 0x0B, as pairs of register and value in the order sent.
    // Tests compare the whole list, so an extra, missing or reordered write fails.
    Pairs writes() const
    {
        Pairs out;
        for (const auto &r : regs->log(0x0B))
            out.emplace_back(r.plainIndex, r.plainValue);
        return out;
    }
    // The device mirrors what was written to a 0xECxx register into its 0xEAxx twin.
    void mirror(std::initializer_list<uint16_t> writeRegs)
    {
        // Settings are written at 0xECxx but read back at 0xEAxx, so 0xEC14 is copied to 0xEA14.
        // Without this a read would not see what the test has just written.
        for (uint16_t w : writeRegs)
            regs->setReg(static_cast<uint16_t>(w - 0x0200), regs->reg(w));
    }
};

TEST_F(CIoUsbTest, TriggerDelayInTicksBothWays)
{
    CUsb &d = make(0);
    CIoUsb io(d, 50);
    ASSERT_EQ(io.IoCtrl(0, 14, 1, nullptr), S_OK); // source 1
    // Selecting the source produces traffic of its own, which is dropped so that writes() holds
    // the delay alone.
    regs->clearLog();
    EXPECT_EQ(io.IoCtrl(0, 16, 1000, nullptr), S_OK);
    EXPECT_EQ(writes(), (Pairs{{0xEC11, 0},
                               {0xEC12, 0},
                               {0xEC13, 0},
                               {0xEC14, 50000},
                               {0xEC15, 0},
                               {0xEC16, 0},
                               {0xEC17, 0},
                               {0xEC18, 0}}));
    // 1000 x 50 ticks = 50000 fits in the low register 0xEC14 and leaves the high one, 0xEC13, at
    // 0. Reading divides by 50 again and gives 1000.
    mirror({0xEC13, 0xEC14});
    int32_t out = 0;
    EXPECT_EQ(io.IoCtrl(0, 15, 0, &out), S_OK);
    EXPECT_EQ(out, 1000);
}

TEST_F(CIoUsbTest, StrobeDurationTruncatesOnWriteAndRoundsOnRead)
{
    CUsb &d = make(0);
    // The uneven tick rate exposes the rounding: 100 x 49.005 = 4900.5 is cut to 4900, and 4900 /
    // 49.005 = 99.99 must be rounded to give 100 back. Truncating on both ways would lose 1 on
    // each round trip.
    CIoUsb io(d, 49.005);
    EXPECT_EQ(io.IoCtrl(1, 38, 100, nullptr), S_OK);
    EXPECT_EQ(writes(), (Pairs{{0xEC1E, 0}, {0xEC1F, 4900}}));
    mirror({0xEC1E, 0xEC1F});
    int32_t out = 0;
    EXPECT_EQ(io.IoCtrl(1, 37, 0, &out), S_OK);
    EXPECT_EQ(out, 100);
}

TEST_F(CIoUsbTest, RegisterMappingOfWritingTypes)
{
    struct Case {
        const char *name;
        uint32_t line, type;
        int32_t value;
        int32_t expected;
        Pairs written;
    };
    const Case cases[] = {
        {"polarity of line 2", 2, 8, 1, S_OK, {{0xEC22, 5}}},
        {"direction of line 0: nothing", 0, 4, 1, S_FALSE, {}},
        {"burst count 0", 0, 18, 0, E_INVALIDARG, {}},
        {"counter value 0", 0, 22, 0x10000, E_INVALIDARG, {}},
        {"burst count", 0, 18, 3, S_OK, {{0xEC03, 3}}},
        {"output mode line 0", 0, 32, 1, E_INVALIDARG, {}},
        {"output mode line 3", 3, 32, 4, S_OK, {{0xEC1B, 4}}},
        {"debounce line 2", 2, 12, 9, S_OK, {{0xEC0B, 0}, {0xEC0D, 9}, {0xEC0F, 0}}},
        {"reset counter", 0, 24, 0, S_OK, {{0xEC27, 0}, {0xEC27, 1}, {0xEC27, 0}}},
        {"UART enable", 0, 42, 1, S_OK, {{0xEC04, 0}, {0xEC56, 1}}},
        {"UART line mode", 0, 46, 0, S_OK, {{0xEC57, 0}, {0xEC59, 1}}},
        {"output pause", 0, 58, 7, S_OK, {{0xEC70, 1}}},
        {"pulse high line 2", 2, 62, 300, S_OK, {{0xEC78, 300}}},
        {"pulse number line 1", 1, 66, 4, S_OK, {{0xEC77, 4}}},
        {"pulse on line 4", 4, 62, 300, E_INVALIDARG, {}},
        {"strobe delay mode 0",
         1,
         36,
         2,
         S_OK,
         {{0xEC20, 0}, {0xEC21, 0}, {0xEC1C, 0}, {0xEC1D, 100}}},
        {"PWM frequency", 0, 26, 1, E_NOTIMPL, {}},
        {"type 6", 0, 6, 1, E_NOTIMPL, {}},
    };
    for (const Case &c : cases) {
        // Each case starts with a new device and mixin, because settings such as the trigger
        // source carry over from one call to the next.
        CUsb &d = make(0);
        CIoUsb io(d, 50);
        EXPECT_EQ(io.IoCtrl(c.line, c.type, c.value, nullptr), c.expected) << c.name;
        EXPECT_EQ(writes(), c.written) << c.name;
    }
}

TEST_F(CIoUsbTest, DirectionWriteKeepsTheOtherLine)
{
    CUsb &d = make(0);
    CIoUsb io(d, 50);
    regs->setReg(0xEA04, 2);
    EXPECT_EQ(io.IoCtrl(2, 4, 1, nullptr), S_OK);
    EXPECT_EQ(writes(), (Pairs{{0xEC04, 3}}));
}

TEST_F(CIoUsbTest, ReadingTypes)
{
    CUsb &d = make(0);
    CIoUsb io(d, 50);
    regs->setReg(0xEA22, 0b010); // line 2 inverted
    regs->setReg(0xEA4B, 0b100); // line 3 high
    // Of the 0xFF stored here type 39 returns only the low three bits, 7.
    regs->setReg(0xEA23, 0xFF);
    regs->setReg(0xEA81, 17);
    struct Case {
        uint32_t line, type;
        int32_t expected;
        int32_t out;
    };
    const Case cases[] = {
        {0, 1, S_OK, 1},           {1, 1, S_OK, 2},           {2, 1, S_OK, 3},
        {3, 1, S_OK, 3},           {0, 5, S_OK, 5},           {3, 5, S_OK, 2},
        {1, 7, S_OK, 1},           {2, 7, S_OK, 0},           {3, 59, S_OK, 1},
        {0, 59, S_OK, 0},          {1, 59, E_INVALIDARG, -1}, {0, 39, S_OK, 7},
        {2, 67, S_OK, 17},         {0, 33, S_OK, 0},          {1, 61, S_OK, 0},
        {4, 61, E_INVALIDARG, -1}, {0, 25, E_NOTIMPL, -1},    {0, 27, E_NOTIMPL, -1},
        {0, 73, E_NOTIMPL, -1},
    };
    for (const Case &c : cases) {
        // The -1 shows which calls wrote a result: refused types and lines must leave it, while a
        // valid reading of 0 replaces it.
        int32_t out = -1;
        EXPECT_EQ(io.IoCtrl(c.line, c.type, 0, &out), c.expected) << c.type << "/" << c.line;
        EXPECT_EQ(out, c.out) << c.type << "/" << c.line;
    }
}

TEST_F(CIoUsbTest, FailedReadLeavesOutAndReturnsTheFailure)
{
    CUsb &d = make(0);
    CIoUsb io(d, 50);
    for (uint32_t type : {9u, 13u, 15u, 41u, 59u, 71u}) {
        // The source is selected before the failures are armed, since its own request would
        // otherwise use one up.
        io.IoCtrl(0, 14, 0, nullptr); // source 0: type 15 reads a register pair
        regs->failRequest(1, kUsbErrorPipe);
        // The second failure covers the other half of a register pair, so neither read can
        // succeed.
        regs->failRequest(2, kUsbErrorPipe);
        int32_t out = -5;
        EXPECT_LT(io.IoCtrl(0, type, 0, &out), 0) << type;
        EXPECT_EQ(out, -5) << type;
    }
}

TEST_F(CIoUsbTest, RegisterUart)
{
    CUsb &d = make(0);
    CIoUsb io(d, 50);
    const uint8_t bytes[3] = {0x41, 0x42, 0x43};
    EXPECT_EQ(io.UARTWrite(bytes, 3), 3);
    EXPECT_EQ(writes(), (Pairs{{0xEC58, 0x41}, {0xEC58, 0x42}, {0xEC58, 0x43}}));
    EXPECT_EQ(io.UARTWrite(bytes, 0), 0);

    regs->setReg(0xEA60, 0x1234);
    uint8_t in[2] = {};
    // The register delivers 16 bits at a time, so a buffer of one byte is refused and two bytes
    // take one reading.
    EXPECT_EQ(io.UARTRead(in, 1), E_INVALIDARG);
    EXPECT_EQ(io.UARTRead(in, 2), 2);
    uint16_t v = 0;
    std::memcpy(&v, in, 2);
    EXPECT_EQ(v, 0x1234);

    regs->clearLog();
    regs->failRequest(2, kUsbErrorPipe);
    EXPECT_LT(io.UARTWrite(bytes, 3), 0);
    const auto sent = regs->log(0x0B);
    ASSERT_EQ(sent.size(), 2u); // the first byte went, the second failed, the third never left
    EXPECT_GE(sent[0].result, 0);
    EXPECT_LT(sent[1].result, 0);
}

TEST_F(CIoUsbTest, DeviceSerialAndGuidePort)
{
    CUsb &d = make(0);
    EXPECT_EQ(d.ST4PlusGuide(2, 1000), S_OK);
    // A duration of 0 goes out as a different request, 0x86, with value and index 0, so the
    // direction 4 is not sent.
    EXPECT_EQ(d.ST4PlusGuide(4, 0), S_OK);
    const auto log = regs->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].request, 0x84);
    EXPECT_EQ(log[0].value, 33);
    EXPECT_EQ(log[0].index, 10);
    EXPECT_EQ(log[1].request, 0x86);
    EXPECT_EQ(log[1].value, 0);
    EXPECT_EQ(log[1].index, 0);

    regs->queueInReply(0x81, {1});
    EXPECT_EQ(d.ST4PlusGuideState(), 1);
    regs->failRequest(1, kUsbErrorPipe);
    // A failed query gives 0 and not an error code, so callers cannot tell it from a device that
    // answers 0.
    EXPECT_EQ(d.ST4PlusGuideState(), 0);

    regs->clearLog();
    uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(d.UARTWrite(bytes, 3), 3);
    // Here the three bytes travel in a single request, unlike the register UART, which needs one
    // write for each byte.
    const auto uart = regs->log(0xEC);
    ASSERT_EQ(uart.size(), 1u);
    EXPECT_EQ(uart[0].data, (std::vector<uint8_t>{1, 2, 3}));
    regs->queueInReply(0xEB, {9, 8});
    uint8_t in[4] = {};
    // The reply is shorter than the buffer, and the return value is the number of bytes received,
    // 2, not the 4 asked for.
    EXPECT_EQ(d.UARTRead(in, 4), 2);
    EXPECT_EQ(in[0], 9);
}

} // namespace
} // namespace calvex::test

/*
 * Drives DevProgrammer and the plain block and command requests against a simulated device, then
 * checks what the simulator recorded: commands, state requests, read lengths and modes. The image
 * tests build a small buffer with a section table and look at the pointer, the remaining count and
 * the value that come back. Offsets given to SeekImage and WriteChunk count bits, while those
 * given to ReadImageValue and ReadHeaderValue count bytes.
 */
#include "camlib/usb/dev_programmer.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/camlib/usb/usb_fixture.h"
#include "camlib/usb/usb_backend.h"
#include "tests/support/sim_programmable.h"

namespace calvex::test
{
namespace
{

class DevProgrammerTest : public UsbFixture
{
protected:
    DevProgrammerTest() : device(make(0)) {}
    CUsb &device;
    SimProgrammable prog{usb, kBus, kAddress};
};

// An image of n bytes whose section table at 40 lists section 2 at offset 100.
std::vector<uint8_t> imageWithTable(uint32_t n, uint32_t claimedLength)
{
    std::vector<uint8_t> img(n, 0);
    img[24] = 40;
    // The claimed length is stored lowest byte first, so 200 puts C8 00 00 00 at 25 to 28. It need
    // not equal n, which lets a test make the header lie.
    for (int i = 0; i < 4; ++i)
        img[25 + i] = uint8_t(claimedLength >> (8 * i));
    img[39] = 1;  // one entry
    img[40] = 2;  // id
    img[41] = 100; // offset 100
    // Every byte from 100 on holds the low byte of its own index, so a value read back tells where
    // it came from.
    for (uint32_t i = 100; i < n; ++i)
        img[i] = uint8_t(i);
    return img;
}

TEST_F(DevProgrammerTest, ShiftOutSendsTheOpcodeAndWholeDataBytes)
{
    DevProgrammer p(device, nullptr, 0);
    const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The second argument counts data bits: 0 sends the opcode alone, 128 sends it with 16 data
    // bytes, 17 in total.
    ASSERT_GE(p.ShiftOut(0x42, 0, data), 0);
    ASSERT_GE(p.ShiftOut(0x43, 128, data), 0);
    ASSERT_EQ(prog.commands.size(), 2u);
    EXPECT_EQ(prog.commands[0], (std::vector<uint8_t>{0x42}));
    ASSERT_EQ(prog.commands[1].size(), 17u);
    EXPECT_EQ(prog.commands[1][0], 0x43);
    EXPECT_EQ(prog.commands[1][16], 16);
}

TEST_F(DevProgrammerTest, ReadReplyTakesOpcodeAndReplyBytes)
{
    DevProgrammer p(device, nullptr, 0);
    p.opcode = 15;
    p.ReadReply(0, 32);
    EXPECT_EQ(prog.commands, (std::vector<std::vector<uint8_t>>{{15}}));
    EXPECT_EQ(prog.states, (std::vector<uint16_t>{1, 3}));
    // 32 bits are 4 reply bytes, and one more byte in front of them lands in opcode, hence a read
    // of 5.
    EXPECT_EQ(prog.readLengths, (std::vector<uint16_t>{5}));
    EXPECT_EQ(p.opcode, 0x01);
    EXPECT_EQ(p.reply[0], 0xCF);
    EXPECT_EQ(p.reply[3], 0x0F);
}

TEST_F(DevProgrammerTest, FailureStatesSetErrorSeven)
{
    struct Case {
        uint8_t status;
        bool fails;
        uint8_t error;
    } cases[] = {{0x99, false, 7}, {0x04, false, 7}, {0x08, false, 7},
                 {0x00, true, 7},  {0x01, false, 0}, {0x00, false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.status));
        prog.status = c.status;
        prog.stateFails = c.fails;
        // A fresh programmer for each case, since an error kept from the case before would spoil
        // those that expect 0.
        DevProgrammer p(device, nullptr, 0);
        p.RequestState(1);
        EXPECT_EQ(p.error, c.error);
    }
}

TEST_F(DevProgrammerTest, SectionsAndBounds)
{
    const std::vector<uint8_t> img = imageWithTable(200, 200);
    DevProgrammer p(device, img.data(), uint32_t(img.size()));
    const uint8_t *at = p.SeekImage(0, 64);
    EXPECT_EQ(at, img.data() + 8);
    EXPECT_EQ(p.remaining, 56u - 8u) << "the header is not read for section 0";
    EXPECT_EQ(p.SeekImage(5, 0), nullptr);
    EXPECT_EQ(p.remaining, 0u);
    // 8 bits are one byte, so the pointer is at 100 + 1 = 101 and 200 - 101 = 99 bytes remain.
    EXPECT_EQ(p.SeekImage(2, 8), img.data() + 101);
    EXPECT_EQ(p.remaining, 99u);
    EXPECT_EQ(p.ReadImageValue(2, 0, 4), 0x67666564u);
    EXPECT_EQ(p.WriteChunk(2, 0), S_OK);
    EXPECT_EQ(prog.commands.back().size(), 17u);
    // 85 bytes into the section leaves 200 - 185 = 15, one short of a chunk.
    EXPECT_EQ(p.WriteChunk(2, 85 * 8), E_FAIL) << "fewer than 16 bytes left";
    EXPECT_EQ(p.WriteChunk(9, 0), E_FAIL) << "absent section";
}

TEST_F(DevProgrammerTest, AHeaderClaimingMoreThanTheImageReadsNothingPastIt)
{
    // Exactly 200 bytes on the heap: the sanitizer build catches any read beyond.
    std::vector<uint8_t> img = imageWithTable(200, 1u << 20);
    DevProgrammer p(device, img.data(), 200);
    EXPECT_EQ(p.SeekImage(2, 0), img.data() + 100);
    EXPECT_EQ(p.remaining, 100u);
    // Only bytes 198 (C6) and 199 (C7) exist, so the upper half of the value stays zero.
    EXPECT_EQ(p.ReadImageValue(2, 98, 4), 0xC7C6u) << "stops at the image end";
    EXPECT_EQ(p.ReadHeaderValue(199, 4), 199u);
    EXPECT_EQ(p.WriteChunk(2, 90 * 8), E_FAIL);
}

TEST_F(DevProgrammerTest, PlainRequests)
{
    uint8_t buffer[8] = {};
    EXPECT_EQ(UsbReadBlock(device, buffer, 4, 1), 4u);
    EXPECT_EQ(buffer[1], 0xCF);
    ASSERT_GE(UsbCommand(device, 1), 0);
    EXPECT_EQ(prog.modes, (std::vector<uint16_t>{1}));
    usb.setResponder(kBus, kAddress, [](const SimControlRequest &, uint8_t *) {
        return kUsbErrorIo;
    });
    EXPECT_EQ(UsbReadBlock(device, buffer, 4, 1), 0u) << "a failed transfer counts as nothing";
}

} // namespace
} // namespace calvex::test

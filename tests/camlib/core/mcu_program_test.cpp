/*
 * Builds small programming images in memory, runs them through RunMcuProgram against a simulated
 * device, and checks the result code, the progress calls and the commands and modes the simulator
 * recorded. The image builder writes its check sum last, so a test that edits an image afterwards
 * must compute it again unless a bad sum is what it wants to show.
 */
#include "camlib/core/mcu_program.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/camlib/usb/usb_fixture.h"
#include "tests/support/sim_programmable.h"

namespace calvex::test
{
namespace
{

// Writes the value low byte first, one byte at a time, because the fields lie at unaligned offsets
// such as 25 and 37. 0x1CF becomes CF 01 00 00.
void put32(std::vector<uint8_t> &img, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        img[at + i] = uint8_t(v >> (8 * i));
}

// A programming image with one component of `blocks` 16-byte blocks in section 2; the header
// length field covers the whole image and its last two bytes hold the check sum.
std::vector<uint8_t> programmingImage(const char *tag, uint32_t blocks, uint32_t identity = 0x1CF,
                                      uint32_t mask = 0xFFF)
{
    // 80 bytes of header, the blocks, then two bytes of check sum: 7 blocks give 80 + 112 + 2 =
    // 194.
    const uint32_t n = 80 + blocks * 16 + 2;
    std::vector<uint8_t> img(n, 0);
    std::memcpy(img.data(), tag, 4);
    img[24] = 64;
    put32(img, 25, n);
    put32(img, 37, identity);
    put32(img, 41, mask);
    img[55] = 1; // one component
    put32(img, 57, blocks & 0x3FFFFF);
    img[63] = 1;  // one section entry
    img[64] = 2;  // section 2
    img[65] = 80; // at 80
    // Each data byte is the low byte of its own offset, so neighbouring blocks differ.
    for (uint32_t i = 80; i < n - 2; ++i)
        img[i] = uint8_t(i);
    // Has to come after every other write, since it covers all bytes except the two that hold it.
    const uint16_t crc = Crc16Kermit(img.data(), n - 2);
    img[n - 2] = uint8_t(crc);
    img[n - 1] = uint8_t(crc >> 8);
    return img;
}

struct Progress {
    struct Call {
        int percent;
        unsigned remainder, total;
        bool operator==(const Call &o) const
        {
            return percent == o.percent && remainder == o.remainder && total == o.total;
        }
    };
    std::vector<Call> calls;
    // A static function because it is passed as a plain callback; ctx carries the Progress object
    // that collects the calls.
    static void record(int percent, void *ctx, unsigned remainder, unsigned total)
    {
        static_cast<Progress *>(ctx)->calls.push_back({percent, remainder, total});
    }
};

class McuProgramTest : public UsbFixture
{
protected:
    // The base fixture is built before the members, so make() and the usb object are ready for
    // these initializers.
    McuProgramTest() : device(make(0)) {}
    HRESULT run(int action, const std::vector<uint8_t> &img)
    {
        return RunMcuProgram(device, action, img.data(), uint32_t(img.size()), &Progress::record,
                             &progress);
    }
    // The closing commands and the end of update mode came last.
    void expectClosed()
    {
        // Stops here if fewer than two commands came, because the index size() - 2 below would
        // wrap around.
        ASSERT_GE(prog.commands.size(), 2u);
        EXPECT_EQ(prog.commands[prog.commands.size() - 1], (std::vector<uint8_t>{35}));
        EXPECT_EQ(prog.commands[prog.commands.size() - 2], (std::vector<uint8_t>{35}));
        ASSERT_FALSE(prog.modes.empty());
        EXPECT_EQ(prog.modes.front(), 1);
        EXPECT_EQ(prog.modes.back(), 0);
    }
    CUsb &device;
    SimProgrammable prog{usb, kBus, kAddress};
    Progress progress;
};

// The image builder relies on this function, so it is checked against the published check value of
// this CRC.
TEST(Crc16Kermit, CheckValue)
{
    EXPECT_EQ(Crc16Kermit(reinterpret_cast<const uint8_t *>("123456789"), 9), 0x2189);
}

TEST_F(McuProgramTest, ProgramsTheComponentWithProgressOnlyWhenThePercentChanges)
{
    const std::vector<uint8_t> img = programmingImage("Acte", 7);
    ASSERT_EQ(run(4, img), S_OK);
    std::vector<Progress::Call> expected;
    int last = 0;
    for (unsigned n = 1; n <= 7; ++n) {
        // Scales to 99, so the last block reports 99 and not 100. Block 1 gives 99 / 7 = 14
        // remainder 1, block 7 gives 99 remainder 0; with 7 blocks the percentage changes each
        // time.
        const int percent = int(n * 99 / 7);
        if (percent != last)
            expected.push_back({percent, n * 99 % 7, 7});
        last = percent;
    }
    EXPECT_EQ(progress.calls, expected);
    size_t chunks = 0;
    // A data command is 17 bytes long, one more than a block's 16.
    for (const auto &c : prog.commands)
        chunks += c.size() == 17;
    EXPECT_EQ(chunks, 7u);
    expectClosed();
}

TEST_F(McuProgramTest, RefusalsLeaveUpdateModeWithEFail)
{
    // The image's identity is compared under its mask: 0xF8101CF & 0xFFF is 0x1CF and matches,
    // 0x2CF does not. 0xF8201CF also gives 0x1CF under that mask, so its refusal comes from the
    // bits above it.
    struct Case {
        const char *name;
        int action;
        std::vector<uint8_t> image;
        uint32_t identity;
    } cases[] = {
        {"action 0", 0, programmingImage("Acte", 2), 0xF8101CF},
        {"action 8", 8, programmingImage("Acte", 2), 0xF8101CF},
        {"action 1", 1, programmingImage("Acte", 2), 0xF8101CF},
        {"wrong device identity", 4, programmingImage("Acte", 2), 0xF8201CF},
        {"wrong tag", 4, programmingImage("Xcte", 2), 0xF8101CF},
        {"identity mask mismatch", 4, programmingImage("Acte", 2, 0x2CF, 0xFFF), 0xF8101CF},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        prog.identity = c.identity;
        // The simulator is shared by all cases; without clearing, expectClosed could be satisfied
        // by the run before.
        prog.commands.clear();
        prog.modes.clear();
        EXPECT_EQ(run(c.action, c.image), E_FAIL);
        expectClosed();
    }
    prog.identity = 0xF8101CF;
    std::vector<uint8_t> corrupt = programmingImage("Acte", 2);
    // Flips a bit in a byte the builder leaves at zero and keeps the old sum, so only the check
    // sum can tell.
    corrupt[70] ^= 1;
    EXPECT_EQ(run(4, corrupt), E_FAIL) << "check sum";
}

TEST_F(McuProgramTest, TagVariantsAndBounds)
{
    for (const char *tag : {"Desi", "RTG4", "G4M-", "G5M-"}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(run(4, programmingImage(tag, 1)), S_OK);
    }
    EXPECT_EQ(run(4, programmingImage("G6M-", 1)), E_FAIL);
    // A header length beyond the bytes that exist, and an image too short for the identity.
    std::vector<uint8_t> img = programmingImage("Acte", 1);
    // With one block the header says 98 bytes and 97 are passed; the 44 bytes below end one short
    // of the mask field at 41 to 44.
    EXPECT_EQ(RunMcuProgram(device, 4, img.data(), uint32_t(img.size() - 1), nullptr, nullptr),
              E_FAIL);
    EXPECT_EQ(RunMcuProgram(device, 4, img.data(), 44, nullptr, nullptr), E_FAIL);
    // A block count that needs more data than the section holds.
    put32(img, 57, 50);
    const uint16_t crc = Crc16Kermit(img.data(), img.size() - 2);
    img[img.size() - 2] = uint8_t(crc);
    img[img.size() - 1] = uint8_t(crc >> 8);
    EXPECT_EQ(run(4, img), E_FAIL);
    // Set last, because the status stays in the simulator for any later run.
    prog.status = 0x04;
    EXPECT_EQ(run(4, programmingImage("Acte", 1)), E_FAIL) << "a failure state";
}

} // namespace
} // namespace calvex::test

/*
 * Runs a CSonyCcd against simulated registers and a recorded clock, and checks which FPGA
 * addresses it writes, in which order and with which sleeps. Each test takes a camera from ccd(),
 * prepares regs with register values, queued replies or a request that is to fail, makes its calls
 * and compares the request log. Orders are compared as whole lists, so an added, dropped or
 * swapped step shows up.
 */
#include "camlib/usb/csony_ccd.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/camlib/usb/usb_fixture.h"

namespace calvex::test
{
namespace
{

class CSonyCcdTest : public UsbFixture
{
protected:
    CSonyCcd &ccd() { return make<CSonyCcd>(MODEL_FLAG_CCD_PROGRESSIVE | MODEL_FLAG_TEC); }
    // Addresses of the 32-bit FPGA writes so far (the 0x0D half of each).
    std::vector<uint16_t> fpgaWrites() const
    {
        std::vector<uint16_t> out;
        for (const auto &r : regs->log(0x0D))
            out.push_back(r.plainIndex);
        return out;
    }
};

TEST_F(CSonyCcdTest, TecTargetIsSixteenBitTwosComplement)
{
    struct Case {
        int32_t target;
        uint32_t written;
    };
    // Negative targets are cut to 16 bits and not sign-extended into the 32-bit register: -100
    // becomes 0x10000 - 100 = 0xFF9C, not 0xFFFFFF9C.
    for (const Case c : {Case{-100, 0xFF9C}, Case{250, 250}, Case{0, 0}, Case{-500, 0xFE0C}}) {
        CSonyCcd &d = ccd();
        EXPECT_EQ(d.SetTecTarget(c.target), S_OK);
        EXPECT_EQ(regs->fpga(0x2600), c.written) << c.target;
    }
}

TEST_F(CSonyCcdTest, FanSpeedSetsPeriodAndDuty)
{
    struct Case {
        uint16_t speed;
        uint32_t duty;
    };
    // Speeds 7 and 0xFFFF both give duty 100, so a speed far too high is capped and still returns
    // S_OK.
    for (const Case c : {Case{1, 20}, Case{2, 30}, Case{3, 35}, Case{7, 100}, Case{0xFFFF, 100}}) {
        CSonyCcd &d = ccd();
        EXPECT_EQ(d.SetFanSpeed(c.speed), S_OK);
        // The exact match in each round needs ccd() to start with an empty log.
        EXPECT_EQ(fpgaWrites(), (std::vector<uint16_t>{0xB000, 0x2400, 0x2300})) << c.speed;
        EXPECT_EQ(regs->fpga(0x2400), 1000u);
        EXPECT_EQ(regs->fpga(0x2300), c.duty) << c.speed;
        EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{10, 20}));
    }
}

TEST_F(CSonyCcdTest, FanOffRunsItsTable)
{
    CSonyCcd &d = ccd();
    // A non-zero start value, so that the 0 read back proves a write took place.
    regs->setFpga(0xE000, 5);
    EXPECT_EQ(d.SetFanSpeed(0), S_OK);
    EXPECT_EQ(fpgaWrites(), (std::vector<uint16_t>{0xE000, 0xF000}));
    EXPECT_EQ(regs->fpga(0xE000), 0u);
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{10, 10}));
}

TEST_F(CSonyCcdTest, TecOnAndOffSequences)
{
    CSonyCcd &d = ccd();
    EXPECT_EQ(d.SetTecEnable(1), S_OK);
    EXPECT_EQ(fpgaWrites(), (std::vector<uint16_t>{0xB000, 0xD000, 0xA000, 0x2700}));
    EXPECT_EQ(regs->fpga(0xA000), 0x30u);
    EXPECT_EQ(regs->fpga(0x2700), 1u);
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{10, 10, 20, 100}));

    regs->clearLog();
    clock.sleeps.clear();
    EXPECT_EQ(d.SetTecEnable(0), S_OK);
    // Off starts with the cooler register 0x2700 and its 100 ms wait; 0xF000 follows.
    EXPECT_EQ(fpgaWrites(), (std::vector<uint16_t>{0x2700, 0xF000}));
    EXPECT_EQ(regs->fpga(0x2700), 0u);
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{100, 10}));
}

TEST_F(CSonyCcdTest, TecSwitchFailuresAreReturned)
{
    CSonyCcd &d = ccd();
    // Switching off: the cooler write fails, so no settling wait and no board switch.
    regs->failRequest(1, kUsbErrorIo);
    EXPECT_EQ(d.SetTecEnable(0), E_GEN_FAILURE);
    EXPECT_EQ(regs->log().size(), 1u);
    EXPECT_TRUE(clock.sleeps.empty());

    // Switching on: a failing power-up step ends the sequence before the cooler starts.
    regs->clearLog();
    regs->failRequest(3, kUsbErrorPipe); // 0x0D of the second table entry
    EXPECT_EQ(d.SetTecEnable(1), E_FAIL);
    // The failing request is logged too, so 0xD000 is listed although its write did not go
    // through.
    EXPECT_EQ(fpgaWrites(), (std::vector<uint16_t>{0xB000, 0xD000}));
}

TEST_F(CSonyCcdTest, TecVoltageSamplesThenReads)
{
    CSonyCcd &d = ccd();
    // The reply is big-endian: 0x000004D2 = 1234.
    regs->queueInReply(0x0C, {0x00, 0x00, 0x04, 0xD2});
    EXPECT_EQ(d.GetTecVoltage(), 1234);
    EXPECT_EQ(fpgaWrites(), (std::vector<uint16_t>{0x8000, 0x8000}));
    ASSERT_EQ(regs->log(0x0C).size(), 1u);
    EXPECT_EQ(regs->log(0x0C)[0].index, 0x8000);

    // Two writes of two requests each plus one read make five requests. Whichever fails, the
    // result is -1 and nothing is sent after it.
    for (uint32_t failing = 1; failing <= 5; ++failing) {
        regs->clearLog();
        regs->failRequest(failing, kUsbErrorIo);
        EXPECT_EQ(d.GetTecVoltage(), -1) << failing;
        EXPECT_EQ(regs->log().size(), failing);
    }
}

TEST_F(CSonyCcdTest, FpgaVersion)
{
    struct Case {
        std::vector<uint8_t> reply;
        int32_t result;
        uint16_t version;
    };
    // The version is the low 16 bits, so 0x00020510 gives 0x0510. A reply of all 0x99 gives
    // E_NOTIMPL and leaves the caller's variable alone, while 0x99999998 is a normal version
    // again.
    const Case cases[] = {
        {{0x00, 0x02, 0x05, 0x10}, S_OK, 0x0510},
        {{0x99, 0x99, 0x99, 0x99}, E_NOTIMPL, 0xAAAA},
        {{0x99, 0x99, 0x99, 0x98}, S_OK, 0x9998},
    };
    for (const auto &c : cases) {
        CSonyCcd &d = ccd();
        regs->queueInReply(0x0C, c.reply);
        uint16_t v = 0xAAAA;
        EXPECT_EQ(d.GetFpgaVersion(&v), c.result);
        EXPECT_EQ(v, c.version);
        EXPECT_EQ(regs->log(0x0C)[0].index, 0xFFF0);
    }
    CSonyCcd &d = ccd();
    regs->failRequest(1, kUsbErrorNoDevice);
    uint16_t v = 0xAAAA;
    EXPECT_EQ(d.GetFpgaVersion(&v), E_GEN_FAILURE);
    EXPECT_EQ(v, 0xAAAA);
}

} // namespace
} // namespace calvex::test

/*
 * Checks how a CSonyCmos turns sensor replies and register reads into temperatures and voltages,
 * and which writes and sleeps switch its fan and cooler. coolerState_ links these paths: the
 * cooler calls store it, and ReadAdcReg sends its trigger writes only while it is 0, so some tests
 * set it directly. Switching the fan off also goes through the cooler. Writes are compared as
 * ordered (register, value) pairs.
 */
#include "camlib/usb/csony_cmos.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/camlib/usb/usb_fixture.h"

namespace calvex::test
{
namespace
{

class CSonyCmosTest : public UsbFixture
{
protected:
    // The default 0x100 is 256, the lower of the two levels' upper neighbour in the voltage test,
    // which reads 0x4600 there.
    CSonyCmos &cmos(uint16_t level = 0x100)
    {
        return make<CSonyCmos>(MODEL_FLAG_CMOS | MODEL_FLAG_FAN | MODEL_FLAG_TEC, level);
    }
    std::vector<std::pair<uint16_t, uint16_t>> writes() const
    {
        std::vector<std::pair<uint16_t, uint16_t>> out;
        for (const auto &r : regs->log(0x0B))
            out.emplace_back(r.plainIndex, r.plainValue);
        return out;
    }
};

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

TEST_F(CSonyCmosTest, TemperatureSensorReading)
{
    struct Case {
        std::vector<uint8_t> reply;
        float celsius;
    };
    // The first byte is whole degrees, signed: 0xE7 = 231 - 256 = -25. The top three bits of the
    // second are eighths, so 0xE0 adds 7 * 0.125 = 0.875 and 0x20 adds 0.125.
    const Case cases[] = {
        {{0x19, 0x00}, 25.0f},    {{0xE7, 0x00}, -25.0f},  {{0x00, 0x00}, 0.0f},
        {{0x7F, 0xE0}, 127.875f}, {{0x80, 0x00}, -128.0f}, {{0x00, 0x20}, 0.125f},
    };
    for (const auto &c : cases) {
        CSonyCmos &d = cmos();
        regs->queueInReply(0x28, c.reply);
        EXPECT_FLOAT_EQ(d.ReadTempSensor(), c.celsius);
        const auto log = regs->log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_TRUE(log[0].in);
        EXPECT_EQ(log[0].length, 2);
    }
    CSonyCmos &d = cmos();
    regs->failRequest(1, kUsbErrorTimeout);
    // The failure is reported in the value itself, far below the -128 that the lowest sensor reply
    // gives.
    EXPECT_FLOAT_EQ(d.ReadTempSensor(), -2732.0f);
}

TEST_F(CSonyCmosTest, TemperatureRegisterPair)
{
    // Two register and value pairs to write first, then the registers with the low and the high
    // byte of the raw reading.
    const uint16_t layout[6] = {0x1000, 1, 0x1002, 2, 0x1004, 0x1006};
    CSonyCmos &d = cmos();
    regs->setReg(0x1004, 0xAAE8); // only the low bytes count: raw = 0x03E8 = 1000
    regs->setReg(0x1006, 0x5503);
    int16_t tenths = 0;
    EXPECT_EQ(d.ReadTemperatureReg(&tenths, layout), S_OK);
    // A higher raw value means a lower temperature: from raw 0 to raw 1000 the result falls from
    // 2463 to -576, about 3.04 tenths per count.
    EXPECT_EQ(tenths, -576);
    EXPECT_EQ(writes(), (Pairs{{0x1000, 1}, {0x1002, 2}}));
    // Two reads each: low register first.
    const auto reads = regs->log(0x0A);
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].plainIndex, 0x1004);
    EXPECT_EQ(reads[2].plainIndex, 0x1006);

    regs->setReg(0x1004, 0);
    regs->setReg(0x1006, 0);
    EXPECT_EQ(d.ReadTemperatureReg(&tenths, layout), S_OK);
    EXPECT_EQ(tenths, 2463);

    // Two writes and four read requests make six in all. Whichever of these fails ends the
    // sequence, and the caller's variable keeps its old value.
    for (uint32_t failing : {1u, 2u, 3u, 6u}) {
        regs->clearLog();
        regs->failRequest(failing, kUsbErrorIo);
        tenths = 77;
        EXPECT_EQ(d.ReadTemperatureReg(&tenths, layout), E_GEN_FAILURE) << failing;
        EXPECT_EQ(tenths, 77);
        EXPECT_EQ(regs->log().size(), failing);
    }
}

TEST_F(CSonyCmosTest, AdcReadTriggersOnlyWhileTheCoolerIsOff)
{
    struct Case {
        uint8_t cooler;
        size_t writes;
        std::vector<uint32_t> sleeps; // the register read adds its own 1 ms
    };
    for (const Case &c : {Case{0, 2, {1, 1, 1}}, Case{3, 0, {1}}}) {
        CSonyCmos &d = cmos();
        d.coolerState_ = c.cooler;
        // One register read takes two 0x0A requests, so the reply is queued twice.
        regs->queueInReply(0x0A, {0x0A, 0xBC});
        regs->queueInReply(0x0A, {0x0A, 0xBC});
        EXPECT_EQ(d.ReadAdcReg(0x7200), 0x0ABCu);
        EXPECT_EQ(regs->log(0x0B).size(), c.writes);
        for (const auto &w : regs->log(0x0B)) {
            EXPECT_EQ(w.plainIndex, 0x7200);
            EXPECT_EQ(w.plainValue, 0);
        }
        EXPECT_EQ(clock.sleeps, c.sleeps);
    }
    // The new camera has its cooler off, so two trigger writes and two read requests can fail.
    // 0xFFFFFFFF cannot be mistaken for a 16-bit reading.
    for (uint32_t failing = 1; failing <= 4; ++failing) {
        CSonyCmos &d = cmos();
        regs->failRequest(failing, kUsbErrorPipe);
        EXPECT_EQ(d.ReadAdcReg(0x7200), 0xFFFFFFFFu) << failing;
    }
}

TEST_F(CSonyCmosTest, TecVoltageRegisterByFirmwareLevel)
{
    struct Case {
        uint16_t level;
        uint16_t reg;
    };
    for (const Case c : {Case{255, 0x7200}, Case{256, 0x4600}}) {
        CSonyCmos &d = cmos(c.level);
        // With the cooler marked as on, ReadAdcReg sends no trigger writes, which would put 0 in
        // the register read here.
        d.coolerState_ = 1;
        regs->setReg(c.reg, 321);
        EXPECT_EQ(d.GetTecVoltage(), 321) << c.level;
    }
}

TEST_F(CSonyCmosTest, FanOffSwitchesTheCoolerOffFirst)
{
    CSonyCmos &d = cmos();
    d.coolerState_ = 4;
    EXPECT_EQ(d.SetFanSpeed(0), S_OK);
    EXPECT_EQ(writes(), (Pairs{{0x2700, 0}, {0xE000, 0}, {0xF000, 0}}));
    EXPECT_EQ(d.coolerState_, 0);
    // The 20 and 100 in the middle are the sleeps of SetCoolerReg, as in the CoolerRegisters test.
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{20, 20, 100, 20, 20}));

    CSonyCmos &failing = cmos();
    regs->failRequest(1, kUsbErrorIo);
    // If the first step fails, the writes to 0xE000 and 0xF000 must not follow.
    EXPECT_EQ(failing.SetFanSpeed(0), E_GEN_FAILURE);
    EXPECT_EQ(regs->log().size(), 1u);
}

TEST_F(CSonyCmosTest, FanOnClearsTheFanRegister)
{
    CSonyCmos &d = cmos();
    EXPECT_EQ(d.SetFanSpeed(2), S_OK);
    EXPECT_EQ(writes(), (Pairs{{0xB000, 0}}));
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{20}));
}

TEST_F(CSonyCmosTest, CoolerRegisters)
{
    CSonyCmos &d = cmos();
    EXPECT_EQ(SetCoolerReg(d, 7), 0);
    EXPECT_EQ(d.coolerState_, 7);
    EXPECT_EQ(writes(), (Pairs{{0x2700, 7}}));
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{20, 100}));

    regs->clearLog();
    clock.sleeps.clear();
    regs->failRequest(1, kUsbErrorAccess);
    EXPECT_EQ(SetCoolerReg(d, 9), E_ACCESSDENIED);
    EXPECT_EQ(d.coolerState_, 9); // remembered even though the write failed
    // The 20 ms belong to the delayed write and pass even when it fails; the 100 ms follow a
    // successful write only.
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{20}));

    regs->clearLog();
    clock.sleeps.clear();
    // This path stores the state as well, but writes 0x4200 and does not sleep.
    EXPECT_EQ(d.SetCoolerReg2(0x85), S_OK);
    EXPECT_EQ(d.coolerState_, 0x85);
    EXPECT_EQ(writes(), (Pairs{{0x4200, 0x85}}));
    EXPECT_TRUE(clock.sleeps.empty());

    regs->clearLog();
    EXPECT_EQ(d.WriteRegDelayed(0x0A00, 1), S_OK);
    EXPECT_EQ(writes(), (Pairs{{0x0A00, 1}}));
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{20}));
}

} // namespace
} // namespace calvex::test

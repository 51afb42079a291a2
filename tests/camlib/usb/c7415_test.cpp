/*
 * Drives the legacy start stages and the legacy stop of C7415 and checks the requests and sleeps
 * they leave in the fixture's register log and clock. The level passed to bridge() splits the
 * behaviour: at 1 the device is given fixed waits, at 2 it is polled with request 0x37.
 */
#include "camlib/usb/c7415.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/camlib/usb/usb_fixture.h"

namespace calvex::test
{
namespace
{

class C7415Test : public UsbFixture
{
protected:
    C7415 &bridge(uint16_t level) { return make<C7415>(MODEL_FLAG_CMOS, level, 0, 1); }
};

TEST_F(C7415Test, FirstTwoLegacyStagesSendNothing)
{
    C7415 &d = bridge(1);
    EXPECT_EQ(d.bLegacyInit(0), S_FALSE);
    EXPECT_EQ(d.bLegacyInit(1), S_FALSE);
    EXPECT_TRUE(regs->log().empty());
}

TEST_F(C7415Test, EarlyFirmwareWaitsAfterEachStage)
{
    struct Case {
        uint8_t stage;
        std::vector<uint32_t> sleeps;
    };
    // Stage 5 still records a sleep, of length 0, so the expected list is {0} and not empty.
    for (const Case &c : {Case{2, {20}}, Case{3, {10}}, Case{4, {150}}, Case{5, {0}}}) {
        C7415 &d = bridge(1);
        EXPECT_EQ(d.bLegacyInit(c.stage), S_OK);
        EXPECT_EQ(clock.sleeps, c.sleeps) << int(c.stage);
        const auto log = regs->log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].request, 0x01);
        EXPECT_EQ(log[0].value, c.stage);
        EXPECT_EQ(log[0].index, 0x000F);
    }
}

TEST_F(C7415Test, LaterFirmwarePollsForTheBulkStopAfterStageFour)
{
    // Two replies of 0 and then a 1 make three polls, each with a sleep of 10. Running out of
    // polls is not an error: after 100 of them the stage still returns S_OK.
    C7415 &d = bridge(2);
    regs->queueInReply(0x37, {0});
    regs->queueInReply(0x37, {0});
    regs->queueInReply(0x37, {1});
    EXPECT_EQ(d.bLegacyInit(4), S_OK);
    EXPECT_EQ(regs->log(0x37).size(), 3u);
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{10, 10, 10}));

    // A device that never reports the stop is asked a bounded number of times.
    regs->clearLog();
    EXPECT_EQ(d.bLegacyInit(4), S_OK);
    EXPECT_EQ(regs->log(0x37).size(), 100u);

    regs->clearLog();
    EXPECT_EQ(d.bLegacyInit(3), S_OK);
    EXPECT_TRUE(regs->log(0x37).empty());
}

TEST_F(C7415Test, FailedStageIsReturned)
{
    C7415 &d = bridge(1);
    regs->failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(d.bLegacyInit(2), E_FAIL);
    // The wait of 20 belongs to a stage that was accepted, so a failed request returns without it.
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(C7415Test, LegacyStopWaitsOrPolls)
{
    C7415 &early = bridge(1);
    early.bLegacyFini();
    auto log = regs->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].in);
    EXPECT_EQ(log[0].request, 0x17);
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{150}));

    C7415 &later = bridge(2);
    regs->queueInReply(0x37, {1});
    later.bLegacyFini();
    log = regs->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].request, 0x37);
}

} // namespace
} // namespace calvex::test

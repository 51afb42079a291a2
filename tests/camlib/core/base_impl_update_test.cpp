// The update interface of a USB camera object over the simulated bus.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/trace_log.h"
#include "camlib/usb/usb_env.h"
#include "tests/camlib/models/model_test_support.h"
#include "tests/camlib/usb/usb_fixture.h"
#include "tests/support/sim_update_flash.h"
#include "tests/support/sim_usb_device.h"
#include "tests/support/usb_test_models.h"

namespace calvex::test
{
namespace
{

constexpr uint8_t kBus = 1;
constexpr uint8_t kAddress = 5;

class UsbUpdate : public ::testing::Test
{
protected:
    UsbUpdate()
    {
        env.usb = &usb;
        env.clock = &clock;
        setCurrentUsbEnv(&env);
        g_privateFlags.store(PRIVFLAG_BYPASS);
        const ModelEntry &e = RegisterUsbTestModel();
        object = e.factory("wx-1-5-0547-ff51", new CamCfg, &e.model);
    }
    ~UsbUpdate() override
    {
        delete object;
        setCurrentUsbEnv(nullptr);
        g_privateFlags.store(savedFlags_);
    }
    std::vector<SimControlRequest> requests(uint8_t request) const
    {
        std::vector<SimControlRequest> out;
        for (const auto &r : usb.controlLog())
            if (r.request == request)
                out.push_back(r);
        return out;
    }
    IUpdate &update() { return *static_cast<IUpdate *>(object); }

    VirtualClock virtualClock{1000, true};
    RecordingClock clock{virtualClock};
    SimUsb usb{virtualClock};
    UsbEnv env;
    SimCamera device{usb, UsbDeviceInfo{kBus, kAddress, 0x0547, 0xFF51, 0x0100}};
    SimUpdateFlash flash{usb, kBus, kAddress};
    BaseImpl *object = nullptr;

private:
    uint32_t savedFlags_ = g_privateFlags.load();
};

TEST_F(UsbUpdate, FlashBlockRequests)
{
    ASSERT_NE(object->usb, nullptr);
    const std::vector<uint8_t> block(4096, 0x3C);
    ASSERT_EQ(update().FlashWrite(255, block.data(), 4096, 16), S_OK);
    EXPECT_EQ(flash.flash.at(16 * 256), 0x3C);
    std::vector<uint8_t> back(4096, 0);
    ASSERT_EQ(update().FlashRead(255, back.data(), 4096, 16), S_OK);
    EXPECT_EQ(back, block);
    flash.setReadShortBy(1);
    EXPECT_EQ(update().FlashRead(255, back.data(), 4096, 16), E_FAIL) << "short read";

    flash.setBusyFor(1);
    EXPECT_EQ(update().FlashBusy(0), E_PENDING);
    EXPECT_EQ(update().FlashBusy(0), S_OK);
    flash.setBusyFails(true);
    EXPECT_EQ(update().FlashBusy(0), E_PENDING) << "a failed poll is never idle";

    ASSERT_GE(update().FlashErase(0, 0x1234), 0);
    EXPECT_EQ(flash.erasedSectors, (std::vector<uint16_t>{0x34}));
}

TEST_F(UsbUpdate, ModeRebootAndFirmwareChannel)
{
    ASSERT_EQ(update().put_UpdateMode(1), S_OK);
    EXPECT_EQ(flash.updateModes, (std::vector<int>{1}));
    clock.sleeps.clear();
    ASSERT_EQ(update().Reboot(), S_OK);
    EXPECT_EQ(flash.reboots, 1);
    ASSERT_FALSE(clock.sleeps.empty());
    EXPECT_EQ(clock.sleeps.front(), 30u);

    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i + 1);
    usb.clearControlLog();
    EXPECT_EQ(update().bFWWrite(100, data.data()), 100);
    const auto writes = requests(0x29);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].value, 64);
    EXPECT_EQ(writes[1].length, 36);
    std::vector<uint8_t> back(100, 0);
    EXPECT_EQ(update().bFWRead(100, back.data()), 100);
    const auto reads = requests(0x28);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].length, 64);
    EXPECT_EQ(reads[1].length, 36);
    EXPECT_EQ(back, data);
    EXPECT_EQ(update().bFWRead(0, back.data()), 0);
}

} // namespace
} // namespace calvex::test

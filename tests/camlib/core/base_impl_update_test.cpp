// The update interface of a USB camera object over the simulated bus.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/trace_log.h"
#include "camlib/usb/usb_env.h"
#include "tests/camlib/core/device_test_camera.h"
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


// The erase wait of a camera reached through its device's flash operation: the device tells
// its erase time in seconds, and only time spent answering E_TIMEOUT counts against it.
TEST(NetworkFlashErase, WaitsForIdleWithinTheDevicesEraseTime)
{
    constexpr int32_t kBusy = int32_t(0x8000000A); // E_PENDING
    struct Case {
        const char *what;
        int32_t eraseSeconds;
        // Busy answers in order; the last one repeats.
        std::vector<int32_t> answers;
        HRESULT expected;
        uint64_t elapsedMs; // virtual time the wait took
    };
    std::vector<int32_t> pendingThenTimeout(10, kBusy); // one second of plain "busy"
    pendingThenTimeout.push_back(E_TIMEOUT);
    std::vector<int32_t> timeoutThenIdle(25, E_TIMEOUT); // 2.4 s after the first E_TIMEOUT
    timeoutThenIdle.push_back(0);
    // A slow device: 350 s of E_TIMEOUT within the 400 s it states, past the overall bound.
    std::vector<int32_t> longErase(3500, E_TIMEOUT);
    longErase.push_back(0);
    // 100 s of plain "busy" first: the overall bound counts only that part.
    std::vector<int32_t> busyThenLongErase(1000, kBusy);
    busyThenLongErase.insert(busyThenLongErase.end(), longErase.begin(), longErase.end());
    // Once past its first E_TIMEOUT the device answers "busy" for ever: given up 300 s later.
    const std::vector<int32_t> timeoutThenBusy = {E_TIMEOUT, kBusy};
    const Case cases[] = {
        {"idle at once", 2, {0}, S_OK, 0},
        {"busy, then idle", 2, {kBusy, kBusy, 0}, S_OK, 200},
        {"E_TIMEOUT within the erase time is still erasing", 3, timeoutThenIdle, S_OK, 2500},
        // The clock starts at the first E_TIMEOUT (after 1 s), and ends the wait once more
        // than 2 s have passed since.
        {"E_TIMEOUT past the erase time", 2, pendingThenTimeout, E_TIMEOUT, 1000 + 2100},
        {"a device that cannot tell its time gets three seconds", -1, {E_TIMEOUT}, E_TIMEOUT,
         3100},
        {"E_TIMEOUT for 350 s within a stated 400 s is waited for", 400, longErase, S_OK,
         350000},
        {"the overall bound counts only the plain busy answers", 400, busyThenLongErase, S_OK,
         450000},
        {"busy after E_TIMEOUT is given up", 400, timeoutThenBusy, E_TIMEOUT, 100 + 300000},
        {"busy for ever is given up", 2, {kBusy}, E_TIMEOUT, 300000},
        {"a gone device is given up", 2, {E_GEN_FAILURE}, E_TIMEOUT, 300000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceCamera camera;
        VirtualClock clock{1000, true}; // each poll's sleep moves it
        camera.camera->streamClock = &clock;
        ASSERT_EQ(camera.camera->usb, nullptr);
        size_t next = 0;
        camera.sim().flashAnswer = [&](uint32_t command) -> int32_t {
            switch (command & 0xFFFFFF) {
            case 1:
                return 65536; // block size
            case 6:
                return S_OK;
            case 0x54:
                return c.eraseSeconds;
            case 3: {
                const int32_t a = c.answers[std::min(next, c.answers.size() - 1)];
                ++next;
                return a;
            }
            default:
                return E_INVALIDARG;
            }
        };
        const uint64_t start = clock.monotonicMs();
        EXPECT_EQ(static_cast<IUpdate *>(camera.camera.get())->FlashErase(1, 2), c.expected);
        EXPECT_EQ(clock.monotonicMs() - start, c.elapsedMs);
        const auto erases = camera.sim().detailOf("RwcFlash " + std::to_string(0x01000006));
        ASSERT_EQ(erases.size(), 1u);
        EXPECT_EQ(erases[0].rfind("RwcFlash " + std::to_string(0x01000006) + " 131072 65536", 0),
                  0u)
            << "block 2 of 64 KiB";
        camera.camera->streamClock = nullptr;
    }
}

} // namespace
} // namespace calvex::test

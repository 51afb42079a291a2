// Options and named values through the exported C API on simulated USB cameras: a sensor
// model opened by its id, and the filter-wheel test model whose only options are the wheel's;
// and the settings block a sensor model keeps in its EEPROM.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/base_impl.h"
#include "tests/support/clock_pump.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/sim_usb_device.h"
#include "tests/support/usb_test_models.h"

namespace calvex::test
{
namespace
{

TEST(OptionsApi, SensorModelOptionsAndNamedValues)
{
    EnumTestEnv t(PRIVFLAG_LOG_ERROR | PRIVFLAG_BYPASS);
    SimCamera camera(t.usb, usbDevice(1, 9, 0x1189));
    camera.regs.setSensorReg(0x0000, 0x2E01);
    ClockPump pump(t.clock);
    HCalvexcam h = Calvexcam_Open("wx-1-9-0547-1189");
    ASSERT_NE(h, nullptr);

    EXPECT_EQ(Calvexcam_put_Option(h, OPT_NOFRAME_TIMEOUT, 250), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_put_Option(h, OPT_NOFRAME_TIMEOUT, 500), S_OK);
    EXPECT_EQ(Calvexcam_put_Option(h, OPT_NOFRAME_TIMEOUT, 500), S_FALSE);
    int value = 0;
    EXPECT_EQ(Calvexcam_get_Option(h, OPT_NOFRAME_TIMEOUT, &value), S_OK);
    EXPECT_EQ(value, 500);
    EXPECT_EQ(Calvexcam_get_Option(h, OPT_NOFRAME_TIMEOUT, nullptr), E_POINTER);
    EXPECT_EQ(Calvexcam_get_Option(h, OPT_HEAT_MAX, nullptr), E_NOTIMPL) << "not offered";
    EXPECT_EQ(Calvexcam_put_Option(h, 123, 0), E_INVALIDARG);

    // A USB camera counts its bulk transfers; the count is there from the open on.
    EXPECT_EQ(Calvexcam_get_Option(h, OPT_USB_PACKETS, &value), S_OK);
    EXPECT_GE(value, 0);
    EXPECT_EQ(Calvexcam_get_Option(h, OPT_OPEN_STATUS, &value), S_OK);
    EXPECT_EQ(value, static_cast<BaseImpl *>(reinterpret_cast<ICam *>(h))->cam->openResult_);

    camera.regs.queueInReply(0x0C, {0x01, 0x03, 0x08, 0x00});
    char text[16];
    std::memset(text, 0x7F, sizeof text);
    EXPECT_EQ(DllReadPtr(h, "fpgaversion", 0, text), S_OK);
    EXPECT_STREQ(text, "1.3");
    Calvexcam_Close(h);
}

TEST(OptionsApi, FilterWheelAnswersOnlyItsOwnCodes)
{
    EnumTestEnv t(PRIVFLAG_LOG_ERROR | PRIVFLAG_BYPASS);
    RegisterUsbTestModel();
    SimCamera camera(t.usb, usbDevice(1, 5, 0xFF51));
    ClockPump pump(t.clock);
    HCalvexcam h = Calvexcam_Open("wx-1-5-0547-ff51");
    ASSERT_NE(h, nullptr);
    auto *wheel =
        dynamic_cast<CUsbTestModel *>(static_cast<BaseImpl *>(reinterpret_cast<ICam *>(h)));
    ASSERT_NE(wheel, nullptr);
    wheel->wheelPosition = 4;
    EXPECT_EQ(Calvexcam_put_Option(h, OPT_FILTERWHEEL_SLOT, 7), S_OK);
    EXPECT_EQ(Calvexcam_put_Option(h, OPT_FILTERWHEEL_POSITION, 2), S_OK);
    EXPECT_EQ(wheel->wheelCalls, (std::vector<std::string>{"SetSlotNumber 7", "SetPosition 2"}));
    int value = 0;
    EXPECT_EQ(Calvexcam_get_Option(h, OPT_FILTERWHEEL_POSITION, &value), S_OK);
    EXPECT_EQ(value, 4);
    wheel->wheelPosition = -3;
    EXPECT_EQ(Calvexcam_get_Option(h, OPT_FILTERWHEEL_POSITION, &value), -3);
    EXPECT_EQ(Calvexcam_put_Option(h, OPT_NOFRAME_TIMEOUT, 500), E_NOTIMPL);
    EXPECT_EQ(Calvexcam_get_Option(h, OPT_NOFRAME_TIMEOUT, &value), E_NOTIMPL);
    EXPECT_EQ(Calvexcam_put_Option(h, OPT_BLACKLEVEL_RAW, 3), E_NOTIMPL);
    Calvexcam_Close(h);
}

// The settings block goes where the caller's EEPROM address puts it: export_Cfg("0x2000")
// writes it so that read_EEPROM(0x2000) shows its header (device address 0x2000 + 192, the
// user area), and a camera whose settings storage is that address loads them at its next open.
TEST(OptionsApi, SettingsBlockSitsWhereReadEepromFindsIt)
{
    EnumTestEnv t(PRIVFLAG_LOG_ERROR);
    SimCamera camera(t.usb, usbDevice(1, 9, 0x3310)); // CCmosModel01
    camera.services.setEeprom(std::vector<uint8_t>(0x4000, 0xFF));
    ClockPump pump(t.clock);
    const char *id = "wx-1-9-0547-3310;eeprom=8192";
    HCalvexcam h = Calvexcam_Open(id);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Calvexcam_put_Roi(h, 64, 32, 256, 128), S_OK);
    ASSERT_GT(Calvexcam_export_Cfg(h, "0x2000"), 0) << "the bytes written";

    unsigned char header[4] = {};
    EXPECT_EQ(Calvexcam_read_EEPROM(h, 0x2000, header, sizeof header), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(header), 4), "CFBZ");
    const std::vector<uint8_t> device = camera.services.eeprom();
    EXPECT_EQ(std::string(device.begin() + 0x2000 + 192, device.begin() + 0x2000 + 196), "CFBZ");
    EXPECT_NE(std::string(device.begin() + 0x2000, device.begin() + 0x2004), "CFBZ")
        << "nothing at the raw device address";
    Calvexcam_Close(h);

    h = Calvexcam_Open(id);
    ASSERT_NE(h, nullptr);
    unsigned x = 0, y = 0, width = 0, height = 0;
    EXPECT_EQ(Calvexcam_get_Roi(h, &x, &y, &width, &height), S_OK);
    EXPECT_EQ(std::vector<unsigned>({x, y, width, height}),
              std::vector<unsigned>({64, 32, 256, 128}))
        << "the stored ROI came back with the settings";
    Calvexcam_Close(h);
}

} // namespace
} // namespace calvex::test

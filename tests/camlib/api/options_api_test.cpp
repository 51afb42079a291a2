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

// The user area ends where the EEPROM does: a settings block or a transfer that would run
// past it is refused before anything is sent, instead of wrapping onto device address 0
// (the user address 0xFF40 is device address 0x10000), where the device keeps its name
// record and the configuration and lens areas. A block that ends at the last byte is written
// and loaded again; the end is the 16-bit address space, or the size the device reports. A
// block the device takes only part of is a failure.
TEST(OptionsApi, SettingsBlockStaysInsideTheEeprom)
{
    EnumTestEnv t(PRIVFLAG_LOG_ERROR);
    SimCamera camera(t.usb, usbDevice(1, 9, 0x3310)); // CCmosModel01
    std::vector<uint8_t> memory(0x10000);
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<uint8_t>(i * 5 + 1);
    camera.services.setEeprom(memory);
    const std::vector<uint8_t> deviceRecords(memory.begin(), memory.begin() + 256);
    auto recordsKept = [&] {
        const std::vector<uint8_t> now = camera.services.eeprom();
        return std::vector<uint8_t>(now.begin(), now.begin() + 256) == deviceRecords;
    };
    auto hex = [](unsigned address) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", address);
        return std::string(text);
    };
    ClockPump pump(t.clock);
    HCalvexcam h = Calvexcam_Open("wx-1-9-0547-3310;eeprom=4096");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Calvexcam_put_Roi(h, 64, 32, 256, 128), S_OK);

    camera.regs.clearLog();
    EXPECT_EQ(Calvexcam_export_Cfg(h, "0xFF40"), E_INVALIDARG);
    EXPECT_TRUE(camera.regs.log(0xEE).empty()) << "nothing sent";
    EXPECT_TRUE(recordsKept());

    struct Access {
        unsigned address, length;
        HRESULT want;
    };
    const Access accesses[] = {{0xFF3C, 4, 4},
                               {0xFF3D, 4, E_INVALIDARG},
                               {0xFF40, 1, E_INVALIDARG},
                               {0x7FFFFFFF, 4, E_INVALIDARG},
                               {0x8000FFFC, 4, 4},
                               {0x8000FFFD, 4, E_INVALIDARG}};
    for (const Access &a : accesses) {
        unsigned char bytes[4] = {9, 8, 7, 6};
        EXPECT_EQ(Calvexcam_read_EEPROM(h, a.address, bytes, a.length), a.want) << a.address;
        EXPECT_EQ(Calvexcam_write_EEPROM(h, a.address, bytes, a.length), a.want) << a.address;
    }
    EXPECT_TRUE(recordsKept());

    const int32_t length = Calvexcam_export_Cfg(h, "0x1000");
    ASSERT_GT(length, 12) << "the bytes written";
    // The end of the EEPROM: the size the device reports, or without one the address space.
    for (const unsigned end : {0x8000u, 0x10000u}) {
        SCOPED_TRACE(end);
        camera.services.setEepromSizeReply(static_cast<uint16_t>(end & 0xFFFF));
        const unsigned last = end - 192 - static_cast<unsigned>(length);
        EXPECT_EQ(Calvexcam_export_Cfg(h, hex(last + 1).c_str()), E_INVALIDARG);
        EXPECT_EQ(Calvexcam_export_Cfg(h, hex(last).c_str()), length);
        unsigned char header[4] = {};
        EXPECT_EQ(Calvexcam_read_EEPROM(h, last, header, sizeof header), 4);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(header), 4), "CFBZ");
    }
    EXPECT_TRUE(recordsKept());

    // A short write: the device takes all but one byte of the block.
    camera.services.setEepromShortBy(1);
    EXPECT_EQ(Calvexcam_export_Cfg(h, "0x1000"), E_FAIL);
    EXPECT_EQ(Calvexcam_export_Cfg(h, "*"), E_FAIL) << "at the configured address";
    camera.services.setEepromShortBy(0);
    Calvexcam_Close(h);

    // The block at the last address loads at the next open.
    const std::string id = "wx-1-9-0547-3310;eeprom=" + std::to_string(0x10000 - 192 - length);
    h = Calvexcam_Open(id.c_str());
    ASSERT_NE(h, nullptr);
    unsigned x = 0, y = 0, width = 0, height = 0;
    EXPECT_EQ(Calvexcam_get_Roi(h, &x, &y, &width, &height), S_OK);
    EXPECT_EQ(std::vector<unsigned>({x, y, width, height}),
              std::vector<unsigned>({64, 32, 256, 128}));
    Calvexcam_Close(h);
    EXPECT_TRUE(recordsKept());
}

} // namespace
} // namespace calvex::test

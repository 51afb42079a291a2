// The camera object's device services: argument checks before the device is touched, the
// EEPROM address arithmetic, which transport form a call takes, the I/O-control range table
// and what it remembers, the defect reset and the settings export.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/usb/cio.h"
#include "camlib/usb/mask_field.h"
#include "tests/camlib/core/device_test_camera.h"
#include "tests/camlib/usb/usb_fixture.h"
#include "tests/support/stream_test_camera.h"
#include "tests/support/stream_test_engine.h"
#include "tests/support/test_models.h"

namespace calvex::test
{
namespace
{

// Functions with this signature edit the model record before the camera is built from it, so one
// test body can run against different kinds of camera. This one sets only a flag, and that alone
// makes the EEPROM calls skip their area offsets and the feed and vendor calls answer E_NOTIMPL.
void gige(PlTestModel &m)
{
    m.entry.model.flag |= MODEL_FLAG_GIGE1;
}

void io4(PlTestModel &m)
{
    m.entry.model.ioctrol = 4;
}

// ZQR checks this flag on the model as well as the attached part, so a camera without it refuses
// the call even when a part is present.
void adapter(PlTestModel &m)
{
    m.entry.model.flag |= MODEL_FLAG_AUTOFOCUSER;
}

// Gives an empty string when the file can't be opened, so a search for expected text then fails
// instead of the helper reporting an error.
std::string fileText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DeviceServices, EepromAreasMapAddressesAndCheckBounds)
{
    // Each EEPROM byte holds its own address (low byte), so the first byte read tells the
    // device address a call reached.
    using Op = std::function<HRESULT(BaseImpl &, unsigned char *)>;
    // A null edit keeps the test model as it is. The expected value is a byte count on success and
    // an error code otherwise, because the EEPROM calls return both through the same HRESULT.
    struct Case {
        const char *name;
        void (*edit)(PlTestModel &);
        Op op;
        HRESULT expected;
        int firstByte; // -1: nothing read
    };
    // The device address is the caller's address plus the start of the area: 192 for the user
    // area, 72 for the configuration area (10 gives 82) and 106 for the lens area. Setting the top
    // bit bypasses the user offset, so 0x80000010 reaches 0x10. The configuration area holds 120
    // bytes, so 100 + 21 is one too many. In the two wrap cases, adding 72 to 0xFFFFFFF0 in 32
    // bits gives 56, which a check made after the addition would accept.
    const Case cases[] = {
        {"user area 0 -> 192", nullptr,
         [](BaseImpl &c, unsigned char *b) { return c.read_EEPROM(0, b, 4); }, 4, 192},
        {"raw address", nullptr,
         [](BaseImpl &c, unsigned char *b) { return c.read_EEPROM(0x80000010u, b, 4); }, 4, 0x10},
        {"configuration area", nullptr,
         [](BaseImpl &c, unsigned char *b) { return c.RdEEPROM(10, b, 4); }, 4, 82},
        {"lens area", nullptr,
         [](BaseImpl &c, unsigned char *b) { return c.AfReadEeprom(0, b, 4); }, 4, 106},
        {"network: user area unchanged", gige,
         [](BaseImpl &c, unsigned char *b) { return c.read_EEPROM(5, b, 4); }, 4, 5},
        {"network: configuration area unchanged", gige,
         [](BaseImpl &c, unsigned char *b) { return c.RdEEPROM(150, b, 4); }, 4, 150},
        {"network: lens area unchanged", gige,
         [](BaseImpl &c, unsigned char *b) { return c.AfReadEeprom(9, b, 4); }, 4, 9},
        {"null buffer", nullptr,
         [](BaseImpl &c, unsigned char *) { return c.read_EEPROM(0, nullptr, 4); }, E_POINTER, -1},
        {"zero length", nullptr,
         [](BaseImpl &c, unsigned char *b) { return c.read_EEPROM(0, b, 0); }, E_INVALIDARG, -1},
        {"lens area zero length", nullptr,
         [](BaseImpl &c, unsigned char *b) { return c.AfReadEeprom(0, b, 0); }, E_INVALIDARG, -1},
        {"configuration area overrun", nullptr,
         [](BaseImpl &c, unsigned char *b) { return c.RdEEPROM(100, b, 21); }, E_INVALIDARG, -1},
        {"configuration area wrap", nullptr,
         [](BaseImpl &c, unsigned char *b) { return c.RdEEPROM(0, b, 0xFFFFFFF0u); }, E_INVALIDARG,
         -1},
        {"configuration area address wrap", nullptr,
         [](BaseImpl &c, unsigned char *b) { return c.RdEEPROM(0xFFFFFFF0u, b, 4); }, E_INVALIDARG,
         -1},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        // A new camera for each case keeps the call list free of earlier reads, which the count of
        // zero below depends on.
        DeviceCamera c(tc.edit);
        // The filler 0xEE is 238, which is none of the expected first bytes, so a buffer that was
        // never written can't pass for a successful read.
        unsigned char buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(tc.op(*c.camera, buf), tc.expected);
        if (tc.firstByte >= 0) {
            EXPECT_EQ(buf[0], tc.firstByte);
        } else {
            // An unchanged buffer alone would not show that the arguments were refused early, so
            // the call list must also hold no device read.
            EXPECT_EQ(buf[0], 0xEE);
            EXPECT_EQ(std::count(c.sim().calls.begin(), c.sim().calls.end(), "ReadEEPROM"), 0);
        }
    }
}

// Configuration address 100 is device address 172. Writing 21 bytes would cover 172 to 192 and
// spill one byte into the user area, while 20 bytes end exactly at 191.
TEST(DeviceServices, ConfigurationAreaWriteEndsAtTheUserArea)
{
    DeviceCamera c;
    unsigned char data[21];
    std::memset(data, 0xA5, sizeof(data));
    EXPECT_EQ(c.camera->WrEEPROM(100, data, 21), E_INVALIDARG);
    // The byte still holds its own address, so the overlong write was refused as a whole and not
    // cut down to the part that fits.
    EXPECT_EQ(c.sim().eeprom[172], 172);
    EXPECT_EQ(c.camera->WrEEPROM(100, data, 20), 20);
    EXPECT_EQ(c.sim().eeprom[172], 0xA5);
    EXPECT_EQ(c.sim().eeprom[191], 0xA5);
    EXPECT_EQ(c.sim().eeprom[192], 192); // the user area is untouched
    // With a wrapping sum, 72 + 0xFFFFFFF0 would come out as 56 and look as if it were inside the
    // area. The length has to be checked without that overflow.
    EXPECT_EQ(c.camera->WrEEPROM(0, data, 0xFFFFFFF0u), E_INVALIDARG);
}

// Each call here has arguments that pass its own checks, so the error can only come from opening
// the device. An invalid argument would be answered first and hide the open result.
TEST(DeviceServices, FailedOpenIsReturnedByEveryOpeningOperation)
{
    DeviceCamera c;
    c.sim().openResult_ = E_ACCESSDENIED;
    unsigned char buf[4] = {};
    EXPECT_EQ(c.camera->read_EEPROM(0, buf, 4), E_ACCESSDENIED);
    EXPECT_EQ(c.camera->WrEEPROM(0, buf, 4), E_ACCESSDENIED);
    EXPECT_EQ(c.camera->AfWriteEeprom(0, buf, 4), E_ACCESSDENIED);
    // Action 3 is accepted with no length and no buffer, unlike actions 4, 5 and 6 in the flash
    // test, so this call does get as far as the open.
    EXPECT_EQ(c.camera->rwc_Flash(3, 0, 0, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(c.camera->write_UART(buf, 4), E_ACCESSDENIED);
    EXPECT_EQ(c.camera->read_Pipe(2, buf, 4), E_ACCESSDENIED);
    EXPECT_EQ(c.camera->put_LEDState(0, 1, 100), E_ACCESSDENIED);
    EXPECT_EQ(c.b().ST4PlusGuide(1, 100), E_ACCESSDENIED);
    // The simulated device records no service call, which shows that the operations stop at the
    // failed open and don't go on to the transfer.
    EXPECT_TRUE(c.sim().detail.empty());
}

// The low part of the first argument is the action and the high bits carry the zone. The action is
// checked with the zone masked off, so 0x02000007 is refused just like plain 7.
TEST(DeviceServices, FlashActionsAreCheckedThenPassedOnWithTheirZone)
{
    DeviceCamera c;
    uint8_t buf[1024] = {};
    EXPECT_EQ(c.camera->rwc_Flash(7, 0, 1024, buf), E_INVALIDARG);
    EXPECT_EQ(c.camera->rwc_Flash(5, 0, 1024, nullptr), E_INVALIDARG);
    EXPECT_EQ(c.camera->rwc_Flash(4, 0, 0, buf), E_INVALIDARG);
    EXPECT_EQ(c.camera->rwc_Flash(6, 0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(c.camera->rwc_Flash(0x02000007, 0, 1024, buf), E_INVALIDARG);
    // Checked before the valid call below, because afterwards the list would no longer show
    // whether a refused call had slipped through.
    EXPECT_TRUE(c.sim().detailOf("RwcFlash").empty());

    // The device's result is handed back unchanged, so this value has to reappear as the return
    // value of the next call.
    c.sim().serviceResult = 1024;
    EXPECT_EQ(c.camera->rwc_Flash(0x02000004, 0x400, 1024, buf), 1024);
    // The device gets the first argument whole, 33554436 with the zone bits still set, and not the
    // bare action 4. The buffer is compared by address, so a copy made on the way would be
    // noticed.
    const std::string expected = "RwcFlash " + std::to_string(0x02000004) + " 1024 1024 " +
                                 std::to_string(reinterpret_cast<uintptr_t>(buf));
    EXPECT_EQ(c.sim().detailOf("RwcFlash"), std::vector<std::string>{expected});
}

TEST(DeviceServices, UartTakesTheDeviceOrTheIoForm)
{
    unsigned char buf[3] = {1, 2, 3};
    {
        DeviceCamera c; // no I/O lines: the device's own serial port
        // An I/O part is attached even though the model has no lines. This shows that the model's
        // line count picks the form, not the presence of the part.
        RecordingIo io;
        c.camera->io = &io;
        EXPECT_EQ(c.camera->write_UART(buf, 3), 3);
        EXPECT_EQ(c.camera->read_UART(buf, 3), 3);
        EXPECT_EQ(c.sim().detailOf("UART"),
                  (std::vector<std::string>{"UARTWrite 3", "UARTRead 3"}));
        EXPECT_TRUE(io.calls.empty());
        EXPECT_EQ(c.camera->write_UART(nullptr, 3), E_POINTER);
    }
    {
        DeviceCamera c(io4);
        RecordingIo io;
        c.camera->io = &io;
        EXPECT_EQ(c.camera->write_UART(buf, 3), E_NOTIMPL);
        // On a camera with I/O lines the UART also depends on this feature bit of the device.
        // Until it is set, the same write answers E_NOTIMPL.
        c.sim().featureFlags = 0x20000000;
        EXPECT_EQ(c.camera->write_UART(buf, 3), 3);
        // The recording part answers 2 to a request for 3 bytes, so the result must be the count
        // it reports and not the length asked for.
        EXPECT_EQ(c.camera->read_UART(buf, 3), 2);
        EXPECT_EQ(io.calls, (std::vector<std::string>{"UARTWrite 3", "UARTRead 3"}));
        EXPECT_TRUE(c.sim().detailOf("UART").empty());
    }
}

// The run byte is handed to the device with each pipe read, so a read can give up once streaming
// stops. Refused arguments are answered before that point and leave no entry in the recorded run
// bytes.
TEST(DeviceServices, PipesRefuseNetworkFeedAndStopWithTheRunByte)
{
    {
        DeviceCamera c(gige);
        EXPECT_EQ(c.camera->feed_Pipe(1), E_NOTIMPL);
        EXPECT_TRUE(c.sim().detailOf("FeedPipe").empty());
    }
    DeviceCamera c;
    uint8_t buf[8] = {};
    EXPECT_EQ(c.camera->feed_Pipe(1), S_OK);
    EXPECT_EQ(c.camera->write_Pipe(1, buf, 0), E_INVALIDARG);
    EXPECT_EQ(c.camera->read_Pipe(1, nullptr, 8), E_POINTER);
    EXPECT_EQ(c.camera->read_Pipe(2, buf, 8), 8);
    c.camera->runByte.store(0);
    EXPECT_EQ(c.camera->read_Pipe(2, buf, 8), 0); // gave up: streaming stopped
    // Only the two reads with valid arguments appear here: the first saw 1 and the second saw 0.
    // The read with a null buffer was turned away before the device.
    EXPECT_EQ(c.sim().lastRunByte, (std::vector<uint8_t>{1, 0}));
}

TEST(DeviceServices, IoControlChecksRangesLinesAndFeatures)
{
    struct Case {
        const char *name;
        unsigned line, type;
        int value;
        HRESULT expected;
        const char *sent; // the call the I/O part got, null: none
        const char *log;  // a part of a logged line, null: not checked
    };
    const Case cases[] = {
        {"type 4 out of range", 1, 4, 2, E_INVALIDARG, nullptr,
         "IoControl: out of range, ioLine = 1, nType = 4, outVal = 2, range = [0, 1]"},
        {"type 4 on line 1", 1, 4, 1, S_OK, "IoCtrl 1 4 1", nullptr},
        {"type 58 written", 2, 58, 1, S_OK, "IoCtrl 2 58 1", nullptr},
        {"type 16 on line 4", 4, 16, 1000, S_OK, "IoCtrl 4 16 1000", nullptr},
        {"type 12 on line 4", 4, 12, 10, E_INVALIDARG, nullptr, "IoControl: bad, ioLine = 4"},
        {"type 17 line-free", 3, 17, 0, S_OK, "IoCtrl 0 17 0", nullptr},
        {"type 14 bad source", 0, 14, 6, E_INVALIDARG, nullptr,
         "IoControl: bad trigger source, ioLine = 0, nType = 14, outVal = 6"},
        {"type 14 source 5", 0, 14, 5, S_OK, "IoCtrl 0 14 5", nullptr},
        {"type 16 above the maximum exposure", 0, 16, 2000001, E_INVALIDARG, nullptr,
         "IoControl: max exposure time, ioLine = 0, nType = 16, outVal = 2000001 > 2000000"},
        {"type 42 without UART feature", 0, 42, 1, E_NOTIMPL, nullptr, nullptr},
        {"type 45 without UART feature", 0, 45, 0, E_NOTIMPL, nullptr, nullptr},
        {"type 47 without exposure-signal feature", 0, 47, 0, E_NOTIMPL, nullptr, nullptr},
        {"type 54 without exposure-signal feature", 0, 54, 1, E_NOTIMPL, nullptr, nullptr},
        {"type 67 reads and names", 2, 67, 0, S_OK, "IoCtrl 2 67 0",
         "IoControl: external trigger, ioLine = 2, val = 42"},
        {"unchecked even type", 1, 24, 99, S_OK, "IoCtrl 1 24 99", nullptr},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        DeviceCamera c(io4);
        RecordingIo io;
        c.camera->io = &io;
        // The upper limit for type 16 comes from this field and not from a fixed table, so 2000001
        // is the first value refused.
        c.camera->ExpoRange[1] = 2000000;
        int out = -1;
        EXPECT_EQ(c.camera->IoControl(tc.line, tc.type, tc.value, &out), tc.expected);
        // For refused calls the list must stay empty, because returning the right error after
        // already driving the line would still be wrong.
        if (tc.sent) {
            EXPECT_EQ(io.calls, std::vector<std::string>{tc.sent});
        } else {
            EXPECT_TRUE(io.calls.empty());
        }
        if (tc.log) {
            EXPECT_TRUE(c.logged(tc.log)) << tc.log;
        }
    }
}

// A value is stored under a key made of line and type, such as Io1x4, but only after the I/O part
// accepted it. Type 58 is sent and succeeds, yet leaves no key, so success alone is not enough.
TEST(DeviceServices, IoControlRemembersCheckedWritesOnly)
{
    DeviceCamera c(io4);
    RecordingIo io;
    c.camera->io = &io;
    CamCfg *cfg = c.camera->cfg;
    EXPECT_EQ(c.camera->IoControl(1, 4, 1, nullptr), S_OK);
    EXPECT_EQ(CfgRead<int32_t>(cfg, "Io1x4").value_or(-1), 1);
    EXPECT_EQ(c.camera->IoControl(2, 58, 1, nullptr), S_OK);
    EXPECT_FALSE(CfgRead<int32_t>(cfg, "Io2x58").has_value());
    EXPECT_EQ(c.camera->IoControl(3, 18, 9, nullptr), S_OK); // line-free: stored for line 0
    EXPECT_EQ(CfgRead<int32_t>(cfg, "Io0x18").value_or(-1), 9);
    // From here on the I/O part fails each call. The refused write must leave no key, or the
    // settings would hold a state the device never took.
    io.result = E_FAIL;
    EXPECT_EQ(c.camera->IoControl(2, 4, 1, nullptr), E_FAIL);
    EXPECT_FALSE(CfgRead<int32_t>(cfg, "Io2x4").has_value());
}

// Two things are needed together, I/O lines on the model and an attached I/O part, and the first
// two blocks take away one each.
TEST(DeviceServices, IoControlNeedsLinesAnIoPartAndAnOutForReads)
{
    {
        DeviceCamera c; // no I/O lines
        RecordingIo io;
        c.camera->io = &io;
        EXPECT_EQ(c.camera->IoControl(0, 4, 1, nullptr), E_NOTIMPL);
    }
    {
        DeviceCamera c(io4); // no I/O part
        EXPECT_EQ(c.camera->IoControl(0, 4, 1, nullptr), E_NOTIMPL);
    }
    DeviceCamera c(io4);
    RecordingIo io;
    c.camera->io = &io;
    // Type 13 is a read, so there must be somewhere to put the result. Type 48 further down is a
    // write and accepts null.
    EXPECT_EQ(c.camera->IoControl(0, 13, 0, nullptr), E_POINTER);
    // Types that answer E_NOTIMPL without device features need these bits. With both set, types 43
    // and 48 reach the I/O part, whose recorded answer for a read is 42.
    c.sim().featureFlags = 0x20000000 | 0x40000;
    int out = 0;
    EXPECT_EQ(c.camera->IoControl(0, 43, 0, &out), S_OK);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(c.camera->IoControl(0, 48, 1, nullptr), S_OK);
}

// Directions run up to 4, while 0 and 5 are refused. A duration of 0 is valid and is passed on,
// not treated as nothing to do.
TEST(DeviceServices, GuidePortAndAdapter)
{
    DeviceCamera c;
    EXPECT_EQ(c.b().ST4PlusGuide(4, 0), S_OK);
    EXPECT_EQ(c.b().ST4PlusGuide(0, 0), E_INVALIDARG);
    EXPECT_EQ(c.b().ST4PlusGuide(5, 10), E_INVALIDARG);
    // A single entry shows that the two refused directions never reached the device.
    EXPECT_EQ(c.sim().detailOf("ST4PlusGuide"), std::vector<std::string>{"ST4PlusGuide 4 0"});

    RecordingZqr fake;
    c.camera->zqr = &fake;
    int out = 0;
    EXPECT_EQ(c.camera->ZQR(1, 2, &out), E_NOTIMPL); // the model is no adapter
    EXPECT_TRUE(fake.calls.empty());

    DeviceCamera a(adapter);
    a.camera->zqr = &fake;
    EXPECT_EQ(a.camera->ZQR(3, 40, &out), S_OK);
    EXPECT_EQ(out, 7);
    // The same fake served both cameras, so one entry also confirms that the first camera's
    // refused call was not forwarded.
    EXPECT_EQ(fake.calls, std::vector<std::string>{"ZQR 3 40"});
}

// A device with feature bit 0x10000 resets the defects itself. Without it, the camera reads the
// map from the device again, and the result of that read becomes the result of the reset.
TEST(DeviceServices, ResetDefectInDeviceOrByRereadingTheMap)
{
    {
        DeviceCamera c;
        c.sim().featureFlags = 0x10000;
        EXPECT_EQ(c.b().ResetDefect(), S_OK);
        EXPECT_EQ(c.sim().detailOf("ResetDefect"), std::vector<std::string>{"ResetDefect"});
    }
    DeviceCamera c;
    // The map is marked as loaded so that the extra read below proves the reset doesn't rely on a
    // map it already has.
    c.camera->DefectMapLoaded = 1;
    // Counted first because the camera may have read the map before, so only the difference
    // belongs to the reset.
    const size_t before =
        std::count(c.sim().calls.begin(), c.sim().calls.end(), std::string("ReadDefect"));
    // No defect block: the re-read finds nothing usable and says so.
    EXPECT_EQ(c.b().ResetDefect(), E_FAIL);
    EXPECT_EQ(std::count(c.sim().calls.begin(), c.sim().calls.end(), std::string("ReadDefect")),
              static_cast<long>(before + 1));
    EXPECT_TRUE(c.sim().detailOf("ResetDefect").empty());
    EXPECT_TRUE(c.logged("ResetDefect"));
}

// The target's text decides the form: a .json ending in either case gives JSON, other file names
// give key=value lines, and text starting with 0x is an EEPROM address. File targets return S_OK,
// while EEPROM targets return a byte count.
TEST(DeviceServices, ExportCfgChoosesTheFormAndTarget)
{
    DeviceCamera c;
    c.camera->cfg->PutInt("Answer", 42);
    ICam *h = c.h();
    const std::string json = c.dir + "/C.JSON";
    const std::string ini = c.dir + "/c.ini";
    const std::string bare = c.dir + "/c";
    EXPECT_EQ(h->export_Cfg(json.c_str()), S_OK);
    EXPECT_EQ(h->export_Cfg(ini.c_str()), S_OK);
    EXPECT_EQ(h->export_Cfg(bare.c_str()), S_OK);
    // The JSON form stores numbers as quoted text, so 42 set as an integer comes out as "42".
    EXPECT_NE(fileText(json).find("\"Answer\": \"42\""), std::string::npos) << fileText(json);
    EXPECT_NE(fileText(ini).find("Answer=42"), std::string::npos) << fileText(ini);
    EXPECT_NE(fileText(bare).find("Answer=42"), std::string::npos) << fileText(bare);

    // An address is a caller's EEPROM address: the user area, 192 bytes into the device's.
    EXPECT_GT(h->export_Cfg("0x100"), 0); // the bytes written
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(c.sim().eeprom.data() + 256 + 192), 4),
              "CFBZ");
    unsigned char header[4] = {};
    // Reading through the caller's address applies the same offset of 192 as the export did, 256 +
    // 192 = 448, so the two must agree on the area.
    EXPECT_EQ(h->read_EEPROM(0x100, header, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(header), 4), "CFBZ");
    // Text that starts like an address but can't be parsed is an error and doesn't fall back to a
    // file of that name.
    EXPECT_EQ(h->export_Cfg("0xZZ"), E_INVALIDARG);
    EXPECT_EQ(h->export_Cfg(nullptr), E_POINTER);
    EXPECT_EQ(h->export_Cfg(""), E_INVALIDARG);

    // The parent directories don't exist, so opening the file fails. The exception is caught and
    // logged, and the caller only sees E_FAIL.
    const std::string unwritable = c.dir + "/missing/dir/c.ini";
    EXPECT_EQ(h->export_Cfg(unwritable.c_str()), E_FAIL);
    EXPECT_TRUE(c.logged("dump_to_file: ex = "));

    DeviceCamera none(nullptr, false);
    EXPECT_EQ(none.h()->export_Cfg("0x100"), E_NOTIMPL);
}

// The star takes its address from the eeprom option given with the camera's configuration. The
// user offset still applies, so 512 becomes device address 704.
TEST(DeviceServices, ExportCfgStarWritesAtTheConfiguredAddress)
{
    DeviceCamera c(nullptr, true, "eeprom=512");
    c.camera->cfg->PutInt("Answer", 42);
    EXPECT_GT(c.h()->export_Cfg("*"), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(c.sim().eeprom.data() + 512 + 192), 4),
              "CFBZ");
}

TEST(DeviceServices, LedGoesToTheDevice)
{
    DeviceCamera c;
    EXPECT_EQ(c.camera->put_LEDState(1, 2, 300), S_OK);
    EXPECT_EQ(std::count(c.sim().calls.begin(), c.sim().calls.end(), std::string("SetLed")), 1);
}

// The output count keeps its earlier value of 5, so a caller must look at the result before using
// it.
TEST(DeviceServices, VendorRequestNeedsUsb)
{
    DeviceCamera c(gige);
    unsigned transferred = 5;
    EXPECT_EQ(c.camera->VenReq(0, 0x10, 0xC0, 0, 0, nullptr, 0, &transferred), E_NOTIMPL);
    EXPECT_EQ(transferred, 5u);
}

// The reset has to stop the stream, read the map and start again, even when the read fails. Frames
// arriving after an E_FAIL show that the restart doesn't depend on the map being good.
TEST(DeviceServices, ResetDefectWhileStreamingStopsRereadsAndRestarts)
{
    char tmpl[] = "/tmp/reset_defect_XXXXXX";
    const std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    const WexocamModelV2 *model = TestModelRecord(TestModel::Colour12Trigger);
    auto *cfg = new CamCfg;
    Implcfg(cfg, model->name, ("json=" + dir + "/s.json").c_str());
    auto *camera = new StreamTestCamera(model, cfg);
    camera->sim().open = true;
    camera->pl->PlbNew(nullptr);
    // The callback receives a pointer to this log, so it has to stay alive until the stream has
    // been stopped.
    EventLog ev;
    ASSERT_EQ(camera->handle()->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      &EventLog::callback, nullptr, &ev),
              S_OK);
    camera->push(2);
    ASSERT_TRUE(ev.waitCount(EVT_IMAGE, 1));

    BaseImpl &b = *camera;
    EXPECT_EQ(b.ResetDefect(), E_FAIL); // the simulated device has no defect map
    EXPECT_EQ(camera->started, 1);
    camera->push(2);
    EXPECT_TRUE(ev.waitCount(EVT_IMAGE, 2)) << "frames flow again after the restart";
    camera->handle()->Stop();

    // The map was read again between the first start and a second one (a start needs the
    // stop before it).
    const std::vector<std::string> &calls = camera->sim().calls;
    // Each search begins at the previous hit, so the three calls must occur in this order, and a
    // map read made before the first start doesn't count. If one is missing, the end iterator
    // carries over and the later checks fail too.
    const auto firstStart = std::find(calls.begin(), calls.end(), "InitSensor");
    const auto reread = std::find(firstStart, calls.end(), "ReadDefect");
    const auto restart = std::find(reread, calls.end(), "InitSensor");
    EXPECT_NE(firstStart, calls.end());
    EXPECT_NE(reread, calls.end());
    EXPECT_NE(restart, calls.end());
    delete static_cast<BaseImpl *>(camera);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

class VendorRequest : public UsbFixture
{
};

// The fourth argument travels as the request's index and the fifth as its value, so 0x1234 arrives
// as the index. With flag 1 both fields are masked with the session's key before sending, and the
// request code itself stays as given.
TEST_F(VendorRequest, FlagMixesValueAndIndexLikeRegisterRequests)
{
    CUsb &device = make(0);
    // The deleter ends the camera through its handle's Close and not with a plain delete.
    std::unique_ptr<TestCamera, void (*)(TestCamera *)> camera(
        MakeTestCamera(TestModel::Mono8), [](TestCamera *c) { c->handle()->Close(); });
    camera->usb = &device;
    BaseImpl &b = *camera;
    unsigned transferred = 99;
    EXPECT_EQ(b.VenReq(0, 0x55, 0x40, 0x1234, 0x5678, nullptr, 0, &transferred), S_OK);
    EXPECT_EQ(b.VenReq(1, 0x56, 0x40, 0x1234, 0x5678, nullptr, 0, &transferred), S_OK);
    EXPECT_EQ(transferred, 0u);
    const auto plain = regs->log(0x55);
    const auto mixed = regs->log(0x56);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(plain[0].value, 0x5678);
    EXPECT_EQ(plain[0].index, 0x1234);
    EXPECT_EQ(mixed[0].value, calvex::MaskField(0x5678, kSession));
    EXPECT_EQ(mixed[0].index, calvex::MaskField(0x1234, kSession));
    // If the mask happened to leave the number unchanged, the two comparisons above would also
    // hold without any mixing, so this check rules that out.
    EXPECT_NE(mixed[0].value, 0x5678);

    uint8_t reply[4] = {};
    // The reply is shorter than the 4-byte buffer. A short reply is a success, and the output
    // count tells the caller how many bytes are valid.
    regs->queueInReply(0x57, {1, 2, 3});
    EXPECT_EQ(b.VenReq(0, 0x57, 0xC0, 0, 0, reply, 4, &transferred), S_OK);
    EXPECT_EQ(transferred, 3u);
    EXPECT_EQ(reply[2], 3);
    // A USB control request has a 16-bit length field, so 0xFFFF is the most it can ask for and
    // 0x10000 must be refused rather than cut to 0.
    EXPECT_EQ(b.VenReq(0, 0x57, 0xC0, 0, 0, reply, 0x10000, &transferred), E_INVALIDARG);
    // The device belongs to the fixture, so it is detached before the deleter closes the camera at
    // the end of the scope.
    camera->usb = nullptr;
}

// The whole road of an I/O write: the camera object's checks, the USB I/O part, the registers.
class IoEndToEnd : public UsbFixture
{
};

// The camera object's own device is simulated while the I/O part writes to the fixture's
// registers, so both the checks and the register writes are the real code.
TEST_F(IoEndToEnd, CheckedWritesReachTheRegistersAndAreRemembered)
{
    CUsb &device = make(0);
    DeviceCamera c(io4);
    CIoUsb io(device, 50);
    c.camera->io = &io;
    c.camera->ExpoRange[1] = 2000000;
    EXPECT_EQ(c.camera->IoControl(2, 8, 1, nullptr), S_OK);
    EXPECT_EQ(regs->reg(0xEC22), 5);
    EXPECT_EQ(CfgRead<int32_t>(c.camera->cfg, "Io2x8").value_or(-1), 1);

    EXPECT_EQ(c.camera->IoControl(0, 14, 1, nullptr), S_OK);
    EXPECT_EQ(c.camera->IoControl(4, 16, 1000, nullptr), S_OK);
    EXPECT_EQ(regs->reg(0xEC13), 0);
    // The 1000 given is multiplied by the 50 the I/O part was built with. The product 50000 fits
    // in 16 bits, so register 0xEC13 next to it reads 0.
    EXPECT_EQ(regs->reg(0xEC14), 50000);

    int out = -1;
    // A refused read leaves the caller's variable alone, which the -1 makes visible.
    EXPECT_EQ(c.camera->IoControl(1, 59, 0, &out), E_INVALIDARG);
    EXPECT_EQ(out, -1);
    regs->setReg(0xEA86, 12);
    EXPECT_EQ(c.camera->IoControl(3, 71, 0, &out), S_OK);
    EXPECT_EQ(out, 12);
    EXPECT_TRUE(c.logged("IoControl: effective number, ioLine = 3, val = 12"));
}

} // namespace
} // namespace calvex::test

/*
 * Runs the firmware update path without hardware, from parsing an update file to writing its
 * images into a camera. A test writes a file with a text header and image bytes, loads it into an
 * FwUpdateInfo with FwLoadUpdateFile, and passes that to FwUpdateCamera with an UpdateCamera. That
 * camera answers from scripted fields, logs LED, mode, restart and programmer calls, and sends
 * flash access to a FlashModel. The test then compares flash content, logged events and progress
 * values with what the header asked for. The exported flash-write and update calls are checked at
 * the end.
 */
#include "camlib/core/fw_update.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/usb/fw_update_file.h"
#include "tests/support/fake_flash.h"
#include "tests/support/test_models.h"
#include "tests/support/update_file_writer.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{
namespace
{

// A camera object whose update operations reach an in-memory flash, with a scripted model
// name, firmware version and LED record.
class UpdateCamera : public TestCamera
{
public:
    explicit UpdateCamera(TestModel variant = TestModel::Colour12Trigger)
        : TestCamera(TestModelRecord(variant), new CamCfg)
    {
        flash.addressUnit = 256;
    }

    HRESULT get_ModelName(char *name) override
    {
        std::strcpy(name, modelName.c_str());
        return S_OK;
    }
    HRESULT get_FwVersion(char *version) override
    {
        std::strcpy(version, fwVersion.c_str());
        return S_OK;
    }
    HRESULT put_LEDState(unsigned short led, unsigned short state, unsigned short period) override
    {
        leds.push_back({led, state, period});
        return S_OK;
    }
    HRESULT put_UpdateMode(int mode) override
    {
        events.push_back("mode " + std::to_string(mode));
        return S_OK;
    }
    HRESULT Reboot() override
    {
        events.push_back("reboot");
        return S_OK;
    }
    HRESULT ResetDevice() override
    {
        events.push_back("reset");
        return S_OK;
    }
    HRESULT FlashWrite(unsigned zone, const void *data, unsigned length, unsigned addr) override
    {
        return flash.write(zone, data, length, addr);
    }
    HRESULT FlashBusy(unsigned) override { return flash.busy(); }
    HRESULT FlashRead(unsigned zone, void *data, unsigned length, unsigned addr) override
    {
        return flash.read(zone, data, length, addr);
    }
    HRESULT FlashErase(unsigned zone, unsigned block) override
    {
        return flash.erase(zone, block);
    }
    // Ignores the image bytes and logs only the action and length, as in "mcu 4 64". With a
    // callback it reports 33, 66 and 99, which a test can tell apart from the 10 and 30 that the
    // update reports itself.
    HRESULT ProgramMcuImage(int action, const void *, uint32_t length,
                            CalvexcamMcuProgressCallback cb, void *ctx) override
    {
        events.push_back("mcu " + std::to_string(action) + " " + std::to_string(length));
        if (cb)
            for (unsigned n = 1; n <= 3; ++n)
                cb(int(n * 33), ctx, 0, 3);
        return S_OK;
    }

    std::string modelName = "Model X (USB2.0)";
    std::string fwVersion = "2.3";
    struct Led {
        unsigned short led, state, period;
    };
    // Kept in call order, so back() is the state in which the update leaves the LED.
    std::vector<Led> leds;
    // Mode, restart and programmer calls share one list, so comparing it also checks their order
    // relative to each other.
    std::vector<std::string> events;
    FlashModel flash;
};

// Releases the camera through its handle's Close() instead of delete, also when a failed ASSERT
// leaves the test early.
struct Closer {
    void operator()(UpdateCamera *c) const { c->handle()->Close(); }
};
using CameraPtr = std::unique_ptr<UpdateCamera, Closer>;

// The static function fits a plain callback parameter. The Reports object travels as ctx, so it
// must outlive the update call.
struct Reports {
    std::vector<int> values;
    static void record(int percent, void *ctx)
    {
        static_cast<Reports *>(ctx)->values.push_back(percent);
    }
};

class FwUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and test name keep tests that run at the same time in separate
        // directories, so TearDown can remove the whole directory.
        dir = std::filesystem::temp_directory_path() /
              ("fwupdate-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string file(const std::string &header, const std::vector<uint8_t> &images)
    {
        // The path is the same on each call within a test, so a file must be loaded before the
        // next one is made.
        const std::string path = (dir / "u.bin").string();
        WriteUpdateFile(path, UpdatePayload(header, images));
        return path;
    }

    std::filesystem::path dir;
    VirtualClock clock{1000, true};
    Reports reports;
};

// Byte i is seed + 3 * i modulo 256, so data shifted by anything but a multiple of 256 compares
// unequal. With seed 1, byte 0 is 1 and byte 100 is 301 - 256 = 45, which tells the starts of the
// two images in the retry test apart.
std::vector<uint8_t> imageBytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 3);
    return v;
}

TEST_F(FwUpdateTest, FileChecks)
{
    FwUpdateInfo info;
    EXPECT_EQ(FwLoadUpdateFile((dir / "missing").c_str(), info), E_INVALIDARG);

    // 1040 bytes: 16 digest bytes and a 1024-byte body, refused before the digest.
    const std::string small = (dir / "small.bin").string();
    std::vector<uint8_t> payload = UpdatePayload("MODEL *\nSENSOR 0 0\n", {});
    WriteUpdateFile(small, payload);
    EXPECT_EQ(std::filesystem::file_size(small), 1040u);
    EXPECT_EQ(FwLoadUpdateFile(small.c_str(), info), E_INVALIDARG);

    // One image byte makes the file 1041 bytes, just past the refused size of 1040. It lands at
    // payload[1024], right behind the 1024-byte header block.
    const std::string good = file("MODEL *\nSENSOR 0 1\n", {0x42});
    FwUpdateInfo ok;
    ASSERT_EQ(FwLoadUpdateFile(good.c_str(), ok), S_OK);
    EXPECT_EQ(ok.sensorLength, 1u);
    EXPECT_EQ(ok.payload[1024], 0x42) << "the body is restored";

    // One flipped body byte: the digest no longer matches.
    {
        FILE *f = std::fopen(good.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // The digest fills offsets 0 to 15, so offset 20 is body byte 4 and the stored digest
        // itself stays as written.
        std::fseek(f, 20, SEEK_SET);
        std::fputc(0x00, f);
        std::fclose(f);
    }
    FwUpdateInfo bad;
    EXPECT_EQ(FwLoadUpdateFile(good.c_str(), bad), E_INVALIDARG);

    // The two image bytes bring the file to 1042 bytes, so size can't be the reason for the
    // refusal. What is left is the header, which has a single line.
    const std::string oneLine = file("MODEL *", {0, 0});
    FwUpdateInfo refused;
    EXPECT_EQ(FwLoadUpdateFile(oneLine.c_str(), refused), E_INVALIDARG);
}

TEST_F(FwUpdateTest, ModelAndVersionAdmission)
{
    // Every header here must load, so a refusal comes from FwUpdateCamera. HARDWARE gives an
    // inclusive version range: with 2.0 to 2.5, version 2.5 passes while 2.6 and 1.9 fail. Without
    // that line the version is not compared, and even "junk" passes.
    struct Case {
        const char *name;
        const char *header;
        const char *model;
        const char *version;
        HRESULT result;
    } cases[] = {
        {"name without spaces and suffix", "MODEL A ModelX\nSENSOR 0 0\n", "Model X (USB2.0)",
         "2.3", S_OK},
        {"star admits everything", "MODEL *\nSENSOR 0 0\n", "Other", "2.3", S_OK},
        {"case matters", "MODEL modelx\nSENSOR 0 0\n", "Model X", "2.3", E_INVALIDARG},
        {"upper end included", "MODEL *\nHARDWARE 2.0 2.5\nSENSOR 0 0\n", "M", "2.5", S_OK},
        {"above the range", "MODEL *\nHARDWARE 2.0 2.5\nSENSOR 0 0\n", "M", "2.6", E_INVALIDARG},
        {"below the range", "MODEL *\nHARDWARE 2.0 2.5\nSENSOR 0 0\n", "M", "1.9", E_INVALIDARG},
        {"unreadable version", "MODEL *\nHARDWARE 2.0 2.5\nSENSOR 0 0\n", "M", "v2",
         E_INVALIDARG},
        {"no range, no version check", "MODEL *\nSENSOR 0 0\n", "M", "junk", S_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwUpdateInfo info;
        // The headers declare a sensor image of length 0, yet three bytes are added, because a
        // file with no image bytes is refused for its size before any model check.
        ASSERT_EQ(FwLoadUpdateFile(file(c.header, {1, 2, 3}).c_str(), info), S_OK);
        CameraPtr cam(new UpdateCamera);
        cam->modelName = c.model;
        cam->fwVersion = c.version;
        EXPECT_EQ(FwUpdateCamera(*cam, info, nullptr, nullptr, clock), c.result);
    }
}

// An FPGA image alone runs between "mode 1" and "mode 0" and ends in a reboot. Progress is fixed
// at 10 and 30, then follows the write up to 100 and must not fall.
TEST_F(FwUpdateTest, OnlyTheFpgaImageReportsItsOwnProgressBetweenTheShares)
{
    const std::vector<uint8_t> fpga = imageBytes(6000, 9);
    FwUpdateInfo info;
    ASSERT_EQ(FwLoadUpdateFile(file("MODEL *\nFPGA 1.0 0 6000\n", fpga).c_str(), info), S_OK);
    CameraPtr cam(new UpdateCamera);
    ASSERT_EQ(FwUpdateCamera(*cam, info, &Reports::record, &reports, clock), S_OK);
    ASSERT_GE(reports.values.size(), 4u);
    EXPECT_EQ(reports.values[0], 10);
    EXPECT_EQ(reports.values[1], 30);
    EXPECT_GT(reports.values[2], 30);
    EXPECT_EQ(reports.values.back(), 100);
    for (size_t i = 1; i < reports.values.size(); ++i)
        EXPECT_GE(reports.values[i], reports.values[i - 1]);
    EXPECT_EQ(cam->flash.bytes(255, 0, 6000), fpga);
    EXPECT_EQ(cam->events, (std::vector<std::string>{"mode 1", "mode 0", "reboot"}));
    ASSERT_FALSE(cam->leds.empty());
    EXPECT_EQ(cam->leds.back().state, 0);
    EXPECT_EQ(cam->leds.back().period, 0);
}

// The header splits the 300 bytes into a sensor image at offset 0, length 100, and a firmware
// image at offset 100, length 200. The two are looked up in flash under different first arguments,
// 0 and 255, so neither overwrites the other.
TEST_F(FwUpdateTest, AFailingPassIsRetriedOnceAfterAPause)
{
    const std::vector<uint8_t> images = imageBytes(300, 1);
    FwUpdateInfo info;
    ASSERT_EQ(FwLoadUpdateFile(file("MODEL *\nSENSOR 0 100\nFIRMWARE 1.0.0 100 200\n", images)
                                   .c_str(),
                               info),
              S_OK);
    {
        CameraPtr cam(new UpdateCamera);
        cam->flash.failWritesLeft = 1; // the first pass fails on image 1
        const uint64_t start = clock.monotonicMs();
        EXPECT_EQ(FwUpdateCamera(*cam, info, nullptr, nullptr, clock), S_OK);
        // Measured on the virtual clock, so the 7000 ms cost no real waiting. A pass that
        // succeeded at once would fail here.
        EXPECT_GE(clock.monotonicMs() - start, 5000u + 2000u);
        EXPECT_EQ(cam->flash.bytes(0, 0, 100),
                  std::vector<uint8_t>(images.begin(), images.begin() + 100));
        EXPECT_EQ(cam->flash.bytes(255, 0, 200),
                  std::vector<uint8_t>(images.begin() + 100, images.end()));
        EXPECT_EQ(cam->events.back(), "reset") << "a written firmware resets the device";
        EXPECT_EQ(cam->leds.back().state, 0);
    }
    {
        CameraPtr cam(new UpdateCamera);
        // Writes succeed but the read-back never matches, which is retried within a pass. One
        // write of the 100-byte sensor image, times five attempts, times two passes, gives the 10
        // writes below, so the firmware image is never reached.
        cam->flash.corruptReads = true; // both passes fail
        EXPECT_EQ(FwUpdateCamera(*cam, info, nullptr, nullptr, clock), E_CRC);
        EXPECT_EQ(cam->flash.count('W'), 10) << "five attempts on each pass";
        ASSERT_FALSE(cam->leds.empty());
        EXPECT_EQ(cam->leds.back().state, 0) << "the LED is off on every exit";
        EXPECT_EQ(cam->leds.back().period, 0);
    }
}

// The MPFSPI line sends the FPGA image to the programmer instead of flash, and no mode change or
// reboot is logged. The programmer's 33, 66 and 99 pass through unscaled, and the closing 32 is
// not one of its values, so progress may fall here, unlike in the flash case.
TEST_F(FwUpdateTest, ProgrammableDeviceImageReachesTheProgrammerThroughAnAdapter)
{
    FwUpdateInfo info;
    ASSERT_EQ(FwLoadUpdateFile(file("MODEL *\nFPGA 1.0 0 64\nMPFSPI 1\n", imageBytes(64, 0))
                                   .c_str(),
                               info),
              S_OK);
    CameraPtr cam(new UpdateCamera);
    ASSERT_EQ(FwUpdateCamera(*cam, info, &Reports::record, &reports, clock), S_OK);
    EXPECT_EQ(cam->events, (std::vector<std::string>{"mcu 4 64"})) << "the file's image length";
    EXPECT_EQ(reports.values, (std::vector<int>{10, 30, 33, 66, 99, 32}));
}

TEST(DllWriteFlashBlock, WritesThroughTheCamerasUpdateInterface)
{
    CameraPtr cam(new UpdateCamera);
    HCalvexcam h = handleOf(cam->handle());
    const std::vector<uint8_t> data = imageBytes(100, 5);
    EXPECT_EQ(DllWriteFlashBlock(nullptr, 0, 0, data.data(), 100, 0, 4096), E_INVALIDARG);
    // A last argument of 99 is too small for 100 bytes of data. The write count of 0 shows that
    // both refusals come before flash is touched.
    EXPECT_EQ(DllWriteFlashBlock(h, 0, 0, data.data(), 100, 0, 99), E_INVALIDARG);
    EXPECT_EQ(cam->flash.count('W'), 0);
    ASSERT_EQ(DllWriteFlashBlock(h, 0, 2, data.data(), 100, 7, 256), S_OK);
    EXPECT_EQ(cam->flash.bytes(7, 2, 100), data) << "address and zone in the export's order";
    // Emptying the operation log makes the next count cover a single call.
    cam->flash.ops.clear();
    cam->flash.corruptReads = true;
    EXPECT_EQ(DllWriteFlashBlock(h, 0, 0, data.data(), 100, 0, 256), E_CRC);
    EXPECT_EQ(cam->flash.count('W'), 5);
    cam->flash.ops.clear();
    // corruptReads is still set, so success is possible only because a second argument of 1 skips
    // the read-back; the same call with 0 gave E_CRC.
    EXPECT_EQ(DllWriteFlashBlock(h, 1, 0, data.data(), 100, 0, 256), S_OK) << "no verify";
    EXPECT_EQ(cam->flash.count('R'), 0);
}

// Uses a plain TestCamera, since UpdateCamera overrides put_UpdateMode and Reboot and would answer
// S_OK in place of the code under test.
TEST(UpdateInterface, UsbOnlyOperationsRefuseOtherTransportsBeforeSendingAnything)
{
    std::unique_ptr<TestCamera, void (*)(TestCamera *)> cam(
        MakeTestCamera(TestModel::Gige), [](TestCamera *c) { c->handle()->Close(); });
    IUpdate &update = *static_cast<IUpdate *>(cam.get());
    const uint8_t image[64] = {};
    EXPECT_EQ(update.ProgramMcu(4, image, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(update.put_UpdateMode(1), E_NOTIMPL);
    EXPECT_EQ(update.Reboot(), E_NOTIMPL);
    uint8_t buffer[8];
    EXPECT_EQ(update.bFWRead(8, buffer), E_NOTIMPL);
}

// Null strings have their own result, E_POINTER, while unusable values give E_INVALIDARG.
TEST(CalvexcamUpdate, ArgumentChecks)
{
    EXPECT_EQ(Calvexcam_Update(nullptr, "f", nullptr, nullptr), E_POINTER);
    EXPECT_EQ(Calvexcam_Update("id", nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(Calvexcam_Update("", "f", nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_Update("id", "", nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_Update("id", "/nonexistent/update.bin", nullptr, nullptr), E_INVALIDARG);
}

} // namespace
} // namespace calvex::test

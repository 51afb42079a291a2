// CCD and CMOS models started in pull mode through the exported C API over a simulated camera:
// the model's own sensor start runs (no stand-in answers), the start succeeds, and the USB 2.0
// CMOS models answer the model table's values, deliver frames of both resolutions (and the
// device's bytes in raw mode) and stop with their own writes.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "tests/support/enum_test_models.h"
#include "tests/camlib/models/api_stream_support.h"
#include "tests/support/sensor_writes.h"
#include "tests/support/sim_usb_device.h"

namespace calvex::test
{
namespace
{

// Drives whole cameras through the C API and judges them by what the simulated device logged and
// what the caller got back. Each table row gets a fresh environment, camera and clock pump, is
// opened by an id built from its product id, started, stopped and closed, and the log lines are
// searched at the end. The first test only needs the start to succeed, so it passes this empty
// callback; the second counts frames through Images, pulls them and compares sizes, stop writes
// and raw bytes.
void ignoreEvent(unsigned, void *) {}

// The ccd flag picks both how the simulated camera identifies itself and which write proves that
// the model's start ran.
struct Case {
    const char *name;
    uint16_t pid;
    bool ccd;
};

TEST(SensorStartApi, CcdAndCmosModelsStartPullMode)
{
    const Case cases[] = {{"CCcdModel02", 0x101B, true}, {"CCmosModel05", 0x3014, false}};
    for (const Case &c : cases) {
        EnumTestEnv t(PRIVFLAG_LOG_ERROR | PRIVFLAG_BYPASS);
        SimCamera camera(t.usb, usbDevice(1, 9, c.pid));
        if (c.ccd) {
            // The CCD answers its identification on every read.
            for (int i = 0; i < 8; ++i)
                camera.regs.queueInReply(0x0C, {0x99, 0x28, 0x08, 0x25});
        } else {
            camera.regs.setSensorReg(0x0000, 0x2E01);
        }
        ClockPump pump(t.clock);
        char id[64];
        // The product id is printed as four lower-case hex digits, so 0x101B gives
        // wx-1-9-0547-101b; bus 1 and address 9 match the usbDevice call above.
        std::snprintf(id, sizeof id, "wx-1-9-0547-%04x", c.pid);
        HCalvexcam h = Calvexcam_Open(id);
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_EQ(Calvexcam_StartPullModeWithCallback(h, &ignoreEvent, nullptr), S_OK) << c.name;
        EXPECT_EQ(Calvexcam_Stop(h), S_OK) << c.name;
        Calvexcam_Close(h);
        // The model's own sequence ran: its identification request or its sensor reset.
        const auto writes = WritesOnly(camera.regs.log());
        const SensorWrite first = c.ccd ? Fpga32(0xFFF9, 0x825) : Reg(0x0103, 0x0100);
        // The write may stand anywhere in the log; its position is not checked.
        EXPECT_NE(std::find(writes.begin(), writes.end(), first), writes.end()) << c.name;
        for (const std::string &line : t.log.lines())
            EXPECT_EQ(line.find("pending"), std::string::npos) << c.name << ": " << line;
        EXPECT_FALSE(t.log.contains("startcamera")) << c.name;
    }
}

// The two-element arrays are indexed by resolution index. A model may have a third resolution,
// which counts in resolutions but is neither queried nor streamed here.
struct Usb2Row {
    const char *name;
    uint16_t pid;
    uint32_t width[2];
    uint32_t height[2];
    std::vector<SensorWrite> stop; // the model's own stop, as the device sees it
    float pixelUm[2];              // pixel size at index 0 and 1
    unsigned expoMinUs, expoMaxUs, expoDefUs;
    // Upper end of the gain range; its minimum and default are 100 for every row.
    unsigned short gainMax;
    int resolutions;
};

// The model table's answers through the capability queries.
void expectTableQueries(HCalvexcam h, const Usb2Row &row)
{
    EXPECT_EQ(Calvexcam_get_ResolutionNumber(h), row.resolutions);
    for (unsigned i : {0u, 1u}) {
        int w = 0, hgt = 0;
        EXPECT_EQ(Calvexcam_get_Resolution(h, i, &w, &hgt), S_OK);
        EXPECT_EQ(w, static_cast<int>(row.width[i])) << i;
        EXPECT_EQ(hgt, static_cast<int>(row.height[i])) << i;
        float x = 0, y = 0;
        EXPECT_EQ(Calvexcam_get_PixelSize(h, i, &x, &y), S_OK);
        // Compared with a tolerance because the sizes are floats. The size doubles where index 1
        // halves the picture, as 1.67 to 3.34 for CCmosModel07, and stays at 3.75 for
        // CCmosModel14, whose width is the same at both indexes.
        EXPECT_NEAR(x, row.pixelUm[i], 1e-4) << i;
        EXPECT_NEAR(y, row.pixelUm[i], 1e-4) << i;
    }
    unsigned minUs = 0, maxUs = 0, defUs = 0;
    EXPECT_EQ(Calvexcam_get_ExpTimeRange(h, &minUs, &maxUs, &defUs), S_OK);
    EXPECT_EQ(minUs, row.expoMinUs);
    EXPECT_EQ(maxUs, row.expoMaxUs);
    EXPECT_EQ(defUs, row.expoDefUs);
    unsigned short gMin = 0, gMax = 0, gDef = 0;
    EXPECT_EQ(Calvexcam_get_ExpoAGainRange(h, &gMin, &gMax, &gDef), S_OK);
    EXPECT_EQ(gMin, 100);
    EXPECT_EQ(gMax, row.gainMax);
    EXPECT_EQ(gDef, 100);
    EXPECT_EQ(Calvexcam_get_MaxBitDepth(h), 8);
}

TEST(SensorStartApi, Usb2CmosModelsStreamBothResolutionsAndStop)
{
    const Usb2Row rows[] = {
        {"CCmosModel13", 0x6130, {1280, 640}, {1024, 512}, {Reg13(0xF0, 0), Reg13(0x0D, 1)},
         {3.6f, 7.2f}, 140, 2000000, 44000, 300, 3},
        {"CCmosModel14", 0x11fc, {1280, 1280}, {960, 720}, {Reg(0x0103, 1)},
         {3.75f, 3.75f}, 100, 2000000, 10000, 500, 2},
        {"CCmosModel12", 0x1380, {2592, 1296}, {1944, 972}, {Reg(0x0103, 1)},
         {2.2f, 4.4f}, 50, 2000000, 70000, 500, 3},
        {"CCmosModel11", 0x1187, {2592, 1280}, {1944, 960}, {Reg(0x0D, 1), Reg(0x0D, 0)},
         {2.2f, 4.4f}, 294, 2000000, 70000, 300, 3},
        {"CCmosModel10",
         0x1345,
         {2048, 1024},
         {1536, 768},
         {Fpga16(0x0A00, 0), Fpga16(0x0A00, 0), Reg(0x3003, 1)},
         {2.5f, 5.0f},
         105,
         15000000,
         10000,
         5000,
         2},
        {"CCmosModel09", 0x1186, {2048, 1024}, {1536, 768}, {Reg(0x0D, 1)}, {3.2f, 6.4f}, 244,
         2000000, 94000, 500, 3},
        {"CCmosModel07", 0x1188, {3584, 1792}, {2748, 1374}, {}, {1.67f, 3.34f}, 400, 2000000,
         300000, 300, 3},
    };
    for (const Usb2Row &row : rows) {
        SCOPED_TRACE(row.name);
        EnumTestEnv t(PRIVFLAG_LOG_ERROR | PRIVFLAG_BYPASS);
        SimCamera camera(t.usb, usbDevice(1, 9, row.pid));
        FrameSource source;
        // The source stays in the test's hands: the restart and setPatterned calls below change
        // what the camera sends in the next stream.
        answerAsUsb2Cmos(t.usb, camera, source);
        ClockPump pump(t.clock);

        WexocamDeviceV2 list[128] = {};
        const unsigned n = Calvexcam_EnumV2(list);
        char id[64];
        std::snprintf(id, sizeof id, "wx-1-9-0547-%04x", row.pid);
        // Must hold before list[0] is looked at and the device is opened by the same id.
        ASSERT_EQ(n, 1u);
        EXPECT_STREQ(list[0].id, id);
        HCalvexcam h = Calvexcam_Open(id);
        ASSERT_NE(h, nullptr);
        expectTableQueries(h, row);
        // Serves all three streams of the row, so its count keeps growing and each start waits for
        // one frame more than it had before.
        Images images;
        for (unsigned index : {0u, 1u}) {
            SCOPED_TRACE(index);
            ASSERT_EQ(Calvexcam_put_eSize(h, index), S_OK);
            // One byte per pixel: 640 x 512 at index 1 of CCmosModel13 makes frames of 327680
            // bytes. The size has to be set before the start, as it changes with the resolution.
            source.restart(row.width[index] * row.height[index]);
            // Counted before the start: the first frames may arrive before it returns.
            const uint32_t before = images.taken();
            ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, &Images::callback, &images), S_OK);
            ASSERT_TRUE(images.waitFor(before + 1)) << "no frame";
            unsigned w = 0, hgt = 0;
            // Called without a buffer to learn the frame's size, which then sizes the buffer for
            // the real pull at 3 bytes per pixel, 983040 bytes for 640 x 512.
            EXPECT_EQ(Calvexcam_PullImage(h, nullptr, 24, &w, &hgt), S_OK);
            EXPECT_EQ(w, row.width[index]);
            EXPECT_EQ(hgt, row.height[index]);
            std::vector<uint8_t> rgb(static_cast<size_t>(w) * hgt * 3);
            EXPECT_EQ(Calvexcam_PullImage(h, rgb.data(), 24, &w, &hgt), S_OK);
            // Drops the writes of the start and the streaming, so that the log read after the stop
            // is not filled with them.
            camera.regs.clearLog();
            EXPECT_EQ(Calvexcam_Stop(h), S_OK);
            const auto stop = WritesOnly(camera.regs.log());
            EXPECT_TRUE(inOrder(stop, row.stop));
            // An empty expected list, as for CCmosModel07, asks nothing of the order check above.
            // Here a Reg write below 0x1000 fails the test, while other kinds of write and Reg
            // writes from 0x1000 up are let through.
            if (row.stop.empty()) {
                // Nothing of the sensor is written when the model's stop has no steps.
                for (const SensorWrite &x : stop)
                    EXPECT_TRUE(x.kind != WriteKind::Reg || x.reg >= 0x1000) << x;
            }
        }
        // Raw mode at index 0 delivers the device's bytes.
        {
            ASSERT_EQ(Calvexcam_put_eSize(h, 0), S_OK);
            // Switched while the stream is stopped, between the last Stop and the next start.
            ASSERT_EQ(Calvexcam_put_Option(h, OPT_RAW, 1), S_OK);
            const uint32_t w = row.width[0], hgt = row.height[0];
            source.setPatterned(true);
            source.restart(w * hgt);
            const uint32_t before = images.taken();
            ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, &Images::callback, &images), S_OK);
            ASSERT_TRUE(images.waitFor(before + 1)) << "no raw frame";
            // Sized from the table for 8 bits per pixel, which is why the pulled width and height
            // must match before the bytes are compared.
            std::vector<uint8_t> raw(size_t{w} * hgt);
            unsigned rw = 0, rh = 0;
            EXPECT_EQ(Calvexcam_PullImage(h, raw.data(), 8, &rw, &rh), S_OK);
            EXPECT_EQ(Calvexcam_Stop(h), S_OK);
            ASSERT_EQ(rw, w);
            ASSERT_EQ(rh, hgt);
            // Starts one past the end, so that min() leaves the lowest differing offset in it.
            size_t differ = 0, first = raw.size();
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] != FrameSource::patternByte(static_cast<uint32_t>(i))) {
                    ++differ;
                    first = std::min(first, i);
                }
            }
            // The message operands are evaluated only when the check fails. With no difference,
            // first still equals raw.size() and raw[first] is not read.
            EXPECT_EQ(differ, 0u) << "first at " << first << ": " << int(raw[first]) << " for "
                                  << int(FrameSource::patternByte(uint32_t(first)));
            source.setPatterned(false);
            ASSERT_EQ(Calvexcam_put_Option(h, OPT_RAW, 0), S_OK);
        }
        Calvexcam_Close(h);
        for (const std::string &line : t.log.lines())
            EXPECT_EQ(line.find("pending"), std::string::npos) << line;
        // Checked after the close, when every USB transfer of the three streams must have been
        // released.
        EXPECT_EQ(t.usb.liveTransfers(), 0u);
    }
}

} // namespace
} // namespace calvex::test

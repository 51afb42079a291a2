// CCD and CMOS models started in pull mode through the exported C API over a simulated camera:
// the model's own sensor start runs (no stand-in answers), the start succeeds, and the USB 2.0
// CMOS models on endpoint 2 deliver frames of both resolutions and stop with their own writes.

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

void ignoreEvent(unsigned, void *) {}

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
        std::snprintf(id, sizeof id, "wx-1-9-0547-%04x", c.pid);
        HCalvexcam h = Calvexcam_Open(id);
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_EQ(Calvexcam_StartPullModeWithCallback(h, &ignoreEvent, nullptr), S_OK) << c.name;
        EXPECT_EQ(Calvexcam_Stop(h), S_OK) << c.name;
        Calvexcam_Close(h);
        // The model's own sequence ran: its identification request or its sensor reset.
        const auto writes = WritesOnly(camera.regs.log());
        const SensorWrite first = c.ccd ? Fpga32(0xFFF9, 0x825) : Reg(0x0103, 0x0100);
        EXPECT_NE(std::find(writes.begin(), writes.end(), first), writes.end()) << c.name;
        for (const std::string &line : t.log.lines())
            EXPECT_EQ(line.find("pending"), std::string::npos) << c.name << ": " << line;
        EXPECT_FALSE(t.log.contains("startcamera")) << c.name;
    }
}

struct Usb2Row {
    const char *name;
    uint16_t pid;
    uint32_t width[2];
    uint32_t height[2];
    std::vector<SensorWrite> stop; // the model's own stop, as the device sees it
};

TEST(SensorStartApi, Usb2CmosModelsStreamBothResolutionsAndStop)
{
    const Usb2Row rows[] = {
        {"CCmosModel13", 0x6130, {1280, 640}, {1024, 512}, {Reg13(0xF0, 0), Reg13(0x0D, 1)}},
        {"CCmosModel14", 0x11fc, {1280, 1280}, {960, 720}, {Reg(0x0103, 1)}},
        {"CCmosModel12", 0x1380, {2592, 1296}, {1944, 972}, {Reg(0x0103, 1)}},
        {"CCmosModel11", 0x1187, {2592, 1280}, {1944, 960}, {Reg(0x0D, 1), Reg(0x0D, 0)}},
        {"CCmosModel10",
         0x1345,
         {2048, 1024},
         {1536, 768},
         {Fpga16(0x0A00, 0), Fpga16(0x0A00, 0), Reg(0x3003, 1)}},
        {"CCmosModel09", 0x1186, {2048, 1024}, {1536, 768}, {Reg(0x0D, 1)}},
        {"CCmosModel07", 0x1188, {3584, 1792}, {2748, 1374}, {}},
    };
    for (const Usb2Row &row : rows) {
        SCOPED_TRACE(row.name);
        EnumTestEnv t(PRIVFLAG_LOG_ERROR | PRIVFLAG_BYPASS);
        SimCamera camera(t.usb, usbDevice(1, 9, row.pid));
    FrameSource source;
    answerAsUsb2Cmos(t.usb, camera, source);
        ClockPump pump(t.clock);

        WexocamDeviceV2 list[128] = {};
        const unsigned n = Calvexcam_EnumV2(list);
        char id[64];
        std::snprintf(id, sizeof id, "wx-1-9-0547-%04x", row.pid);
        ASSERT_EQ(n, 1u);
        EXPECT_STREQ(list[0].id, id);
        HCalvexcam h = Calvexcam_Open(id);
        ASSERT_NE(h, nullptr);
        Images images;
        for (unsigned index : {0u, 1u}) {
            SCOPED_TRACE(index);
            ASSERT_EQ(Calvexcam_put_eSize(h, index), S_OK);
            source.restart(row.width[index] * row.height[index]);
            // Counted before the start: the first frames may arrive before it returns.
            const uint32_t before = images.taken();
            ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, &Images::callback, &images), S_OK);
            ASSERT_TRUE(images.waitFor(before + 1)) << "no frame";
            unsigned w = 0, hgt = 0;
            EXPECT_EQ(Calvexcam_PullImage(h, nullptr, 24, &w, &hgt), S_OK);
            EXPECT_EQ(w, row.width[index]);
            EXPECT_EQ(hgt, row.height[index]);
            std::vector<uint8_t> rgb(static_cast<size_t>(w) * hgt * 3);
            EXPECT_EQ(Calvexcam_PullImage(h, rgb.data(), 24, &w, &hgt), S_OK);
            camera.regs.clearLog();
            EXPECT_EQ(Calvexcam_Stop(h), S_OK);
            const auto stop = WritesOnly(camera.regs.log());
            EXPECT_TRUE(inOrder(stop, row.stop));
            if (row.stop.empty()) {
                // Nothing of the sensor is written when the model's stop has no steps.
                for (const SensorWrite &x : stop)
                    EXPECT_TRUE(x.kind != WriteKind::Reg || x.reg >= 0x1000) << x;
            }
        }
        Calvexcam_Close(h);
        for (const std::string &line : t.log.lines())
            EXPECT_EQ(line.find("pending"), std::string::npos) << line;
        EXPECT_EQ(t.usb.liveTransfers(), 0u);
    }
}

} // namespace
} // namespace calvex::test

// The Sony CMOS models 01 to 24 and their USB 2.0 twins through the exported C API over a
// simulated camera: enumeration, open (chip id and FPGA version in the register file), the
// model table's values, exposure, gain and resolution reaching the sensor while streaming, one
// frame at the last resolution, and the close.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/models/model_factories.h"
#include "camlib/models/model_table.h"
#include "camlib/models/sony_cmos_models.h"
#include "camlib/models/sony_cmos_paged_models.h"
#include "tests/camlib/models/api_stream_support.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/sensor_writes.h"
#include "tests/support/sim_usb_device.h"

namespace calvex::test
{
namespace
{

constexpr uint16_t kFpga = 0x0300;

struct ApiRow {
    const char *name;
    ModelFactory factory;
    const PlUsbTraits &traits;
};

// The frame's bytes at 8 bits per pixel: the pixels and the trailer of this FPGA version.
uint32_t frameBytes(const PlUsbTraits &t, uint32_t w, uint32_t h)
{
    const bool inside = !t.windowed || (kFpga >= t.windowLo && kFpga <= 0x0FFF);
    return w * h + (inside ? t.trailerIn : t.trailerOut);
}

void runRow(const ApiRow &row, const ModelEntry &e)
{
    EnumTestEnv t(PRIVFLAG_LOG_ERROR);
    SimCamera camera(t.usb, usbDevice(1, 9, e.pid));
    camera.regs.setReg(row.traits.chipReg, row.traits.chipId);
    camera.regs.setReg(row.traits.fpgaReg, kFpga);
    FrameSource source;
    t.usb.setBulkSource(1, 9, 0x81, [&source](uint32_t length, SimBulkPacket *packet) {
        return source.next(length, packet);
    });
    ClockPump pump(t.clock);

    WexocamDeviceV2 list[128] = {};
    ASSERT_EQ(Calvexcam_EnumV2(list), 1u);
    char id[64];
    std::snprintf(id, sizeof id, "wx-1-9-0547-%04x", e.pid);
    EXPECT_STREQ(list[0].id, id);
    EXPECT_EQ(list[0].model, &e.model);
    HCalvexcam h = Calvexcam_Open(id);
    ASSERT_NE(h, nullptr);

    // The table's values.
    const WexocamModelV2 &m = e.model;
    ASSERT_EQ(Calvexcam_get_ResolutionNumber(h), static_cast<int>(m.preview));
    for (unsigned i = 0; i < m.preview; ++i) {
        int w = 0, hh = 0;
        EXPECT_EQ(Calvexcam_get_Resolution(h, i, &w, &hh), S_OK);
        EXPECT_EQ(w, static_cast<int>(m.res[i].width)) << i;
        EXPECT_EQ(hh, static_cast<int>(m.res[i].height)) << i;
    }
    // The capability queries give the table's values.
    float x = 0, y = 0;
    ASSERT_EQ(Calvexcam_get_PixelSize(h, 0, &x, &y), S_OK);
    const WexocamResEntry &r0 = e.resList[0];
    const float den = r0.binDen ? static_cast<float>(r0.binDen) : 1.0f;
    EXPECT_GT(m.xpixsz, 0.0f);
    EXPECT_FLOAT_EQ(x, static_cast<float>(r0.binNum) * m.xpixsz / den);
    EXPECT_FLOAT_EQ(y, static_cast<float>(r0.binNum) * m.ypixsz / den);
    EXPECT_EQ(Calvexcam_get_FanMaxSpeed(h),
              (m.flag & MODEL_FLAG_FAN) ? static_cast<int>(m.maxfanspeed)
                                        : static_cast<int>(E_NOTIMPL));
    const int bits = Calvexcam_get_MaxBitDepth(h);
    EXPECT_EQ(bits, static_cast<int>(e.maxBitDepth));
    EXPECT_GE(bits, 8);
    unsigned minUs = 0, maxUs = 0, defUs = 0;
    EXPECT_EQ(Calvexcam_get_ExpTimeRange(h, &minUs, &maxUs, &defUs), S_OK);
    if (e.expoRangeList) {
        EXPECT_EQ(minUs, e.expoRangeList[0].minimum);
        EXPECT_EQ(maxUs, e.expoRangeList[0].maximum);
    }

    // Stream at the last resolution; one frame of its size.
    const unsigned last = m.preview - 1;
    const uint32_t w = m.res[last].width, hgt = m.res[last].height;
    ASSERT_EQ(Calvexcam_put_eSize(h, last), S_OK);
    source.restart(frameBytes(row.traits, w, hgt));
    Images images;
    // Auto exposure off: otherwise the grab thread may already have moved gain or time to
    // the value the test writes next, and an unchanged value is not sent again.
    ASSERT_EQ(Calvexcam_put_AutoExpoEnable(h, 0), S_OK);
    ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, &Images::callback, &images), S_OK);
    ASSERT_TRUE(images.waitFor(1)) << "no frame";
    unsigned fw = 0, fh = 0;
    EXPECT_EQ(Calvexcam_PullImage(h, nullptr, 24, &fw, &fh), S_OK);
    EXPECT_EQ(fw, w);
    EXPECT_EQ(fh, hgt);

    // Exposure and gain reach the sensor while streaming.
    takeWrites(camera);
    EXPECT_EQ(Calvexcam_put_ExpoTime(h, maxUs > 20000 ? 20000 : maxUs), S_OK);
    EXPECT_FALSE(takeWrites(camera).empty()) << "exposure";
    unsigned short gMin = 0, gMax = 0, gDef = 0;
    EXPECT_EQ(Calvexcam_get_ExpoAGainRange(h, &gMin, &gMax, &gDef), S_OK);
    if (gMax > gMin) {
        EXPECT_EQ(Calvexcam_put_ExpoAGain(h, gMax), S_OK);
        EXPECT_FALSE(takeWrites(camera).empty()) << "gain";
    }

    takeWrites(camera);
    EXPECT_EQ(Calvexcam_Stop(h), S_OK);
    EXPECT_FALSE(takeWrites(camera).empty()) << "stop";
    Calvexcam_Close(h);
    for (const std::string &line : t.log.lines())
        EXPECT_EQ(line.find("pending"), std::string::npos) << line;
}

TEST(SonyCmosApi, EveryModelAndItsTwinOpensStreamsAndProgramsItsSensor)
{
    const ApiRow rows[] = {
        {"05", NewSonyCmosModel05, CSonyCmosModel05::kPlUsb},
        {"06", NewSonyCmosModel06, CSonyCmosModel06::kPlUsb},
        {"07", NewSonyCmosModel07, CSonyCmosModel07::kPlUsb},
        {"08", NewSonyCmosModel08, CSonyCmosModel08::kPlUsb},
        {"09", NewSonyCmosModel09, CSonyCmosModel09::kPlUsb},
        {"10", NewSonyCmosModel10, CSonyCmosModel10::kPlUsb},
        {"11", NewSonyCmosModel11, CSonyCmosModel11::kPlUsb},
        {"12", NewSonyCmosModel12, CSonyCmosModel12::kPlUsb},
        {"13", NewSonyCmosModel13, CSonyCmosModel13::kPlUsb},
        {"14", NewSonyCmosModel14, CSonyCmosModel14::kPlUsb},
        {"15", NewSonyCmosModel15, CSonyCmosModel15::kPlUsb},
        {"16", NewSonyCmosModel16, CSonyCmosModel16::kPlUsb},
        {"17", NewSonyCmosModel17, CSonyCmosModel17::kPlUsb},
        {"18", NewSonyCmosModel18, CSonyCmosModel18::kPlUsb},
        {"19", NewSonyCmosModel19, CSonyCmosModel19::kPlUsb},
        {"20", NewSonyCmosModel20, CSonyCmosModel20::kPlUsb},
        {"21", NewSonyCmosModel21, CSonyCmosModel21::kPlUsb},
        {"22", NewSonyCmosModel22, CSonyCmosModel22::kPlUsb},
        {"23", NewSonyCmosModel23, CSonyCmosModel23::kPlUsb},
        {"24", NewSonyCmosModel24, CSonyCmosModel24::kPlUsb},
        {"01", NewSonyCmosModel01, CSonyCmosModel01::kPlUsb},
        {"02", NewSonyCmosModel02, CSonyCmosModel02::kPlUsb},
        {"03", NewSonyCmosModel03, CSonyCmosModel03::kPlUsb},
        {"04", NewSonyCmosModel04, CSonyCmosModel04::kPlUsb},
    };
    for (const ApiRow &row : rows) {
        const size_t entries = forEachEntryOf(row.factory, [&row](const ModelEntry &e) {
            SCOPED_TRACE(std::string(row.name) + " " + e.model.name);
            runRow(row, e);
        });
        EXPECT_GT(entries, 0u) << row.name;
    }
}

} // namespace
} // namespace calvex::test

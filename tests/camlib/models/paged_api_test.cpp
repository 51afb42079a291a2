// The paged and direct-addressed Sony CMOS models 01 to 04 (and model 04's USB 2.0 twin) and
// the USB 2.0 16 MP model CCmosModel08 through the exported C API over a simulated camera: the
// chip id in the register file, the start writes of pull mode at the last resolution, two
// frames, the ROI reaching the window, the stop writes before the close, and the chip-id
// refusal that the private accept-any flag lifts.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/models/cmos_usb2_models.h"
#include "camlib/models/model_factories.h"
#include "camlib/models/model_table.h"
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

struct Row {
    const char *name;
    ModelFactory factory;
    uint16_t pid;
    const PlUsbTraits &traits;
    std::vector<SensorWrite> start; // in order among the start's writes
    std::vector<SensorWrite> stop;  // the stop's writes
    bool sony;
};

const ModelEntry *entryOf(ModelFactory f, uint16_t pid)
{
    for (size_t i = 0; i < kModelSlots; ++i) {
        const ModelEntry &e = modelTable().slot(i);
        if (e.factory == f && e.pid == pid && e.model.name)
            return &e;
    }
    return nullptr;
}

void scriptChip(SimCamera &camera, const PlUsbTraits &t, uint16_t id)
{
    if (t.chipRead == PlUsbChipRead::Fpga16) {
        camera.regs.setFpga(t.chipReg, static_cast<uint32_t>(id) << 16 | 0x0800);
        camera.regs.setFpga(0xFEFF, static_cast<uint32_t>(kFpga) << 16 | 0x0800);
    } else {
        camera.regs.setReg(t.chipReg, id);
        camera.regs.setReg(t.fpgaReg, kFpga);
    }
}

std::string idOf(uint16_t pid)
{
    char id[64];
    std::snprintf(id, sizeof id, "wx-1-9-0547-%04x", pid);
    return id;
}

void runRow(const Row &row)
{
    const ModelEntry *e = entryOf(row.factory, row.pid);
    ASSERT_NE(e, nullptr);
    EnumTestEnv t(PRIVFLAG_LOG_ERROR);
    SimCamera camera(t.usb, usbDevice(1, 9, row.pid));
    scriptChip(camera, row.traits, row.traits.chipId);
    FrameSource source;
    const uint8_t endpoint = row.sony ? 0x81 : 0x82;
    t.usb.setBulkSource(1, 9, endpoint, [&source](uint32_t length, SimBulkPacket *packet) {
        return source.next(length, packet);
    });
    ClockPump pump(t.clock);

    WexocamDeviceV2 list[128] = {};
    ASSERT_EQ(Calvexcam_EnumV2(list), 1u);
    EXPECT_EQ(list[0].model, &e->model);
    HCalvexcam h = Calvexcam_Open(idOf(row.pid).c_str());
    ASSERT_NE(h, nullptr);
    takeWrites(camera);

    // Pull mode at the last resolution: the row's start writes, then two frames.
    const unsigned last = e->model.preview - 1;
    const uint32_t w = e->model.res[last].width, hgt = e->model.res[last].height;
    ASSERT_EQ(Calvexcam_put_eSize(h, last), S_OK);
    const bool inside = !row.traits.windowed || kFpga >= row.traits.windowLo;
    source.restart(w * hgt + (inside ? row.traits.trailerIn : row.traits.trailerOut));
    Images images;
    ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, &Images::callback, &images), S_OK);
    ASSERT_TRUE(images.waitFor(2)) << "two frames";
    const std::vector<SensorWrite> started = takeWrites(camera);
    EXPECT_TRUE(inOrder(started, row.start)) << "start writes";
    WexocamFrameInfoV2 info{};
    EXPECT_EQ(Calvexcam_PullImageV2(h, nullptr, 24, &info), S_OK);
    EXPECT_EQ(info.width, w);
    EXPECT_EQ(info.height, hgt);
    // The 60-byte trailer's sequence number and counter reach the frame (the simulated frame's
    // bytes all hold one value); the other rows carry none.
    const bool decoded =
        row.traits.frame == PlUsbFrame::StoredTrailer && inside && row.traits.trailerIn == 60;
    EXPECT_EQ(info.flag & (FRAMEINFO_FLAG_SEQ | FRAMEINFO_FLAG_TIMESTAMP),
              decoded ? FRAMEINFO_FLAG_SEQ | FRAMEINFO_FLAG_TIMESTAMP : 0u);
    if (decoded) {
        EXPECT_EQ(info.seq, (info.seq & 0xFF) * 0x01010101u);
        EXPECT_NE(info.seq, 0u);
    }

    if (row.sony) {
        // The ROI is aligned and programmed: the FPGA window of the last resolution.
        EXPECT_EQ(Calvexcam_put_Roi(h, 16, 16, 512, 256), S_OK);
        bool window = false;
        for (const SensorWrite &s : takeWrites(camera))
            window = window || (s.kind == WriteKind::Reg && s.reg == 0xA400 && s.value == 256);
        EXPECT_TRUE(window) << "window height written";
    }

    takeWrites(camera);
    EXPECT_EQ(Calvexcam_Stop(h), S_OK);
    EXPECT_TRUE(inOrder(takeWrites(camera), row.stop)) << "stop writes";
    Calvexcam_Close(h);
    for (const std::string &line : t.log.lines())
        EXPECT_EQ(line.find("pending"), std::string::npos) << line;
}

TEST(PagedModelsApi, OpenStartTwoFramesRoiAndStop)
{
    RegisterModels();
    const std::vector<SensorWrite> pagedStop = {Reg(0x0A00, 0), Reg(0x1002, 1)};
    const Row rows[] = {
        {"01",
         NewSonyCmosModel01,
         0x1138,
         CSonyCmosModel01::kPlUsb,
         {Reg(0x1002, 0x8916), Reg(0x1002, 0x1028), Reg(0x1002, 0x0000), Reg(0x0A00, 0xFFFF)},
         pagedStop,
         true},
        {"02",
         NewSonyCmosModel02,
         0x113a,
         CSonyCmosModel02::kPlUsb,
         {Reg26(0x3003, 1), Reg26(0x316D, 0x09), Reg26(0x3012, 0x0E), Reg(0x2000, 1),
          Reg(0x0A00, 0xFFFF)},
         {Reg(0x0A00, 0), Reg(0x0A00, 0), Reg26(0x3003, 1)},
         true},
        {"03",
         NewSonyCmosModel03,
         0x111c,
         CSonyCmosModel03::kPlUsb,
         {Reg(0x1002, 0x8916), Reg(0x1002, 0x0510), Reg(0x1002, 0x0000), Reg(0x0A00, 0xFFFF)},
         pagedStop,
         true},
        {"04",
         NewSonyCmosModel04,
         0x114c,
         CSonyCmosModel04::kPlUsb,
         {Reg(0x1002, 0x8916), Reg(0x1002, 0x1028), Reg(0x1002, 0x0000), Reg(0x0A00, 0xFFFF)},
         pagedStop,
         true},
        {"04 USB 2.0",
         NewSonyCmosModel04,
         0x114d,
         CSonyCmosModel04::kPlUsb,
         {Reg(0x1002, 0x8916), Reg(0x1002, 0x1028), Reg(0x1002, 0x0000), Reg(0x0A00, 0xFFFF)},
         pagedStop,
         true},
        {"CmosModel08",
         NewCmosModel08,
         0x1189,
         CCmosModel08::kPlUsb,
         {Reg(0x1008, 0x4299), Reg(0x1021, 0x1012), Reg(0x2000, 2), Reg(0x0A00, 1)},
         {Reg(0x0A00, 0), Reg(0x1000, 0), Reg(0x1100, 0)},
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        runRow(row);
    }
}

// The factory hands out the camera object whatever its first open gave (its result is
// cached): a chip id that never matches shows as the timeout line and a start that fails with
// the cached E_GEN_FAILURE; with the accept-any flag the same device opens and starts.
TEST(PagedModelsApi, ChipIdThatNeverMatchesRefusesTheStartUntilTheAcceptAnyFlag)
{
    RegisterModels();
    for (uint16_t pid : {0x114c, 0x1189}) {
        SCOPED_TRACE(pid);
        const bool sony = pid == 0x114c;
        const PlUsbTraits &traits = sony ? CSonyCmosModel04::kPlUsb : CCmosModel08::kPlUsb;
        EnumTestEnv t(PRIVFLAG_LOG_ERROR);
        SimCamera camera(t.usb, usbDevice(1, 9, pid));
        scriptChip(camera, traits, 0x0001);
        ClockPump pump(t.clock);
        WexocamDeviceV2 list[128] = {};
        ASSERT_EQ(Calvexcam_EnumV2(list), 1u);
        HCalvexcam refused = Calvexcam_Open(idOf(pid).c_str());
        ASSERT_NE(refused, nullptr);
        bool timeout = false;
        for (const std::string &line : t.log.lines())
            timeout = timeout || line.find("OpenUSB: chipid timeout") != std::string::npos;
        EXPECT_TRUE(timeout);
        Images images;
        EXPECT_EQ(Calvexcam_StartPullModeWithCallback(refused, &Images::callback, &images),
                  E_GEN_FAILURE);
        camera.regs.clearLog();
        EXPECT_EQ(Calvexcam_StartPullModeWithCallback(refused, &Images::callback, &images),
                  E_GEN_FAILURE);
        EXPECT_TRUE(camera.regs.log().empty()) << "the cached result: the device is not asked";
        Calvexcam_Close(refused);

        DllputPrivateFlag(0x80000, 0x80000);
        HCalvexcam h = Calvexcam_Open(idOf(pid).c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Calvexcam_StartPullModeWithCallback(h, &Images::callback, &images), S_OK);
        EXPECT_EQ(Calvexcam_Stop(h), S_OK);
        Calvexcam_Close(h);
        DllputPrivateFlag(0, 0x80000);
    }
}

} // namespace
} // namespace calvex::test

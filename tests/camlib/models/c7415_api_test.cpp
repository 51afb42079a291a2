// The fifteen C7415 bridge models and the USB 2.0 twins of 01 to 08 through the exported C API
// over a simulated camera whose sensor answers its chip id: enumeration, open, the model table's
// values, the start at the last resolution with a frame of its size, exposure and gain reaching
// the sensor, and a window change during which the sensor stops answering (an error event and line).

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/models/model_factories.h"
#include "camlib/models/model_table.h"
#include "tests/camlib/models/api_stream_support.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/sensor_writes.h"
#include "tests/support/sim_usb_device.h"

namespace calvex::test
{
namespace
{

struct ApiRow {
    const char *name;
    ModelFactory factory;
    // The chip id: up to two sensor registers and their values.
    uint16_t idReg[2];
    uint16_t idValue[2];
    uint16_t expoReg; // a register the exposure writes
    uint16_t gainReg; // a register the gain writes
    bool waitsForId;  // the window change waits for the chip id
};

// Every image and error event, with a bounded wait for the first of a kind.
struct Events {
    std::mutex mutex;
    std::condition_variable cv;
    uint32_t images = 0;
    uint32_t errors = 0;

    static void callback(unsigned event, void *ctx)
    {
        auto *self = static_cast<Events *>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (event == EVT_IMAGE)
            ++self->images;
        else if (event == EVT_ERROR)
            ++self->errors;
        self->cv.notify_all();
    }
    bool waitImages(uint32_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return images >= n; });
    }
    bool waitError()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return errors > 0; });
    }
};

bool writesReg(const std::vector<SensorWrite> &w, uint16_t reg)
{
    for (const SensorWrite &e : w)
        if (e.kind == WriteKind::Reg && e.reg == reg)
            return true;
    return false;
}

void runRow(const ApiRow &row, const ModelEntry &e)
{
    EnumTestEnv t(PRIVFLAG_LOG_ERROR);
    SimCamera camera(t.usb, UsbDeviceInfo{1, 9, kUsbVendorId, e.pid, 0x0001});
    for (int i = 0; i < 2; ++i)
        if (row.idReg[i] || row.idValue[i])
            camera.regs.setSensorReg(row.idReg[i], row.idValue[i]);
    FrameSource source(true); // the bridge ends every frame with a zero-length block
    t.usb.setBulkSource(1, 9, 0x81, [&source](uint32_t length, SimBulkPacket *packet) {
        return source.next(length, packet);
    });
    ClockPump pump(t.clock);

    WexocamDeviceV2 list[128] = {};
    ASSERT_EQ(Calvexcam_EnumV2(list), 1u);
    char id[64];
    std::snprintf(id, sizeof id, "wx-1-9-0547-%04x", e.pid);
    EXPECT_EQ(list[0].model, &e.model);
    HCalvexcam h = Calvexcam_Open(id);
    ASSERT_NE(h, nullptr);

    const WexocamModelV2 &m = e.model;
    ASSERT_EQ(Calvexcam_get_ResolutionNumber(h), static_cast<int>(m.preview));
    for (unsigned i = 0; i < m.preview; ++i) {
        int w = 0, hh = 0;
        EXPECT_EQ(Calvexcam_get_Resolution(h, i, &w, &hh), S_OK);
        EXPECT_EQ(w, static_cast<int>(m.res[i].width)) << i;
        EXPECT_EQ(hh, static_cast<int>(m.res[i].height)) << i;
    }
    float x = 0, y = 0;
    if (Calvexcam_get_PixelSize(h, 0, &x, &y) != E_NOTIMPL) {
        EXPECT_FLOAT_EQ(x, m.xpixsz);
        EXPECT_FLOAT_EQ(y, m.ypixsz);
    }
    unsigned minUs = 0, maxUs = 0, defUs = 0;
    EXPECT_EQ(Calvexcam_get_ExpTimeRange(h, &minUs, &maxUs, &defUs), S_OK);
    if (e.expoRangeList) {
        EXPECT_EQ(minUs, e.expoRangeList[0].minimum);
        EXPECT_EQ(maxUs, e.expoRangeList[0].maximum);
    }
    const int bits = Calvexcam_get_MaxBitDepth(h);
    if (bits != E_NOTIMPL) {
        EXPECT_GE(bits, 8);
    }

    // The start at the last resolution tells the bridge that format.
    const unsigned last = m.preview - 1;
    const uint32_t w = m.res[last].width, hgt = m.res[last].height;
    ASSERT_EQ(Calvexcam_put_eSize(h, last), S_OK);
    takeWrites(camera);
    source.restart(w * hgt);
    Events events;
    // Auto exposure off: otherwise the grab thread may already have moved gain or time to
    // the value the test writes next, and an unchanged value is not sent again.
    ASSERT_EQ(Calvexcam_put_AutoExpoEnable(h, 0), S_OK);
    ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, &Events::callback, &events), S_OK);
    if (!events.waitImages(1)) {
        ADD_FAILURE() << "no frame";
        Calvexcam_Close(h);
        return;
    }
    const std::vector<SensorWrite> start = takeWrites(camera);
    EXPECT_TRUE(inOrder(start, {Format(static_cast<uint16_t>(w), static_cast<uint16_t>(hgt)),
                                Stage(2)}));
    unsigned fw = 0, fh = 0;
    EXPECT_EQ(Calvexcam_PullImage(h, nullptr, 24, &fw, &fh), S_OK);
    EXPECT_EQ(fw, w);
    EXPECT_EQ(fh, hgt);

    // Exposure and gain reach the sensor while streaming.
    EXPECT_EQ(Calvexcam_put_ExpoTime(h, maxUs > 20000 ? 20000 : maxUs), S_OK);
    EXPECT_TRUE(writesReg(takeWrites(camera), row.expoReg)) << "exposure";
    unsigned short gMin = 0, gMax = 0, gDef = 0;
    EXPECT_EQ(Calvexcam_get_ExpoAGainRange(h, &gMin, &gMax, &gDef), S_OK);
    if (gMax > gMin) {
        EXPECT_EQ(Calvexcam_put_ExpoAGain(h, gMax), S_OK);
        EXPECT_TRUE(writesReg(takeWrites(camera), row.gainReg)) << "gain";
    }

    // The sensor stops answering during a window change: the application learns of it within
    // the wait's limit.
    if (row.waitsForId) {
        for (int i = 0; i < 2; ++i)
            camera.regs.setSensorReg(row.idReg[i], 0);
        EXPECT_EQ(Calvexcam_put_Roi(h, 0, 0, w / 2 & ~7u, hgt / 2 & ~1u), S_OK);
        // The wait's own time limit is checked against the virtual clock in the model tests;
        // here the stream's threads keep the clock moving while the window change runs.
        ASSERT_TRUE(events.waitError()) << "no error event";
        bool logged = false;
        for (const std::string &line : t.log.lines())
            logged = logged || line.find("bWriteRoi: chipid timeout") != std::string::npos;
        EXPECT_TRUE(logged);
    }

    Calvexcam_Stop(h);
    Calvexcam_Close(h);
    for (const std::string &line : t.log.lines())
        EXPECT_EQ(line.find("pending"), std::string::npos) << line;
}

TEST(C7415Api, EveryModelAndItsTwinOpensStreamsAndProgramsItsSensor)
{
    const ApiRow rows[] = {
        {"01", New7415Model01, {0x00, 0}, {0x1801, 0}, 0x09, 0x2B, true},
        {"02", New7415Model02, {0x00, 0}, {0x0457, 0}, 0x3012, 0x305E, true},
        {"03", New7415Model03, {0x3000, 0}, {0x2C01, 0}, 0x3012, 0x3056, true},
        {"04", New7415Model04, {0x16, 0x17}, {0x0500, 0x7700}, 0x0202, 0x0204, true},
        {"05", New7415Model05, {0x00, 0}, {0x0457, 0}, 0x3012, 0x305E, true},
        {"06", New7415Model06, {0x00, 0}, {0x0457, 0}, 0x3012, 0x305E, true},
        {"07", New7415Model07, {0x16, 0x17}, {0x0500, 0x7700}, 0x0202, 0x0204, true},
        {"08", New7415Model08, {0x16, 0x17}, {0x0500, 0x7700}, 0x0202, 0x0204, true},
        {"09", New7415Model09, {0x3000, 0}, {0x2C01, 0}, 0x3012, 0x3056, true},
        {"10", New7415Model10, {0x16, 0x17}, {0x0500, 0x7700}, 0x0202, 0x0204, true},
        {"11", New7415Model11, {0x00, 0}, {0x1601, 0}, 0x09, 0x2B, false},
        {"12", New7415Model12, {0x00, 0}, {0x1801, 0}, 0x09, 0x2B, true},
        {"13", New7415Model13, {0x00, 0}, {0x0457, 0}, 0x3012, 0x305E, true},
        {"14", New7415Model14, {0x3107, 0x3108}, {0xCB00, 0x1700}, 0x3E00, 0x3E08, false},
        {"15", New7415Model15, {0x3107, 0x3108}, {0xCB00, 0x1700}, 0x3E00, 0x3E08, false},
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

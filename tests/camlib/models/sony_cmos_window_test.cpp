// Windows, black level, temperature, FPGA version and sensor reset of the Sony CMOS models 05 to
// 14: alignment rules as a table, the sensor window and crop through WriteRoiRegs of model
// objects over a simulated camera, and the housekeeping slots.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/model_factories.h"
#include "camlib/models/sensor_helpers.h"
#include "camlib/models/sony_cmos_models.h"
#include "camlib/models/sony_cmos_window.h"
#include "tests/camlib/models/sony_cmos_fixture.h"

namespace calvex::test
{
namespace
{

// Checks what the Sony CMOS models send to the camera by comparing the recorded register writes
// with literal lists. The alignment test calls a pure function with no camera. The others open a
// model through this fixture, call one operation and then read back its writes, its return value
// or its fields. A model gets its resolution index, FPGA version or pixel format by direct
// assignment after opening, so that state has to be set before the call under test. Register order
// matters, because the lists are compared element by element.
class SonyCmosWindow : public SensorFixture
{
public:
    // Stores the index straight into the model, so no resolution change runs and none of its
    // writes can precede the ones under test.
    template <class T> T &model(ModelFactory f, uint8_t index = 0)
    {
        T &m = open<T>(f, Link::Usb3);
        m.ResolutionIndex = index;
        return m;
    }
};

// Rectangles are left, top, right, bottom, with right and bottom exclusive. All zeros ask for the
// full frame of the given size.
TEST(SonyCmosAlign, StepsMinimumSizeAndCentring)
{
    struct Case {
        const char *name;
        // A reference, so the row must outlive the table; the kSonyAlign constants do.
        const SonyAlignRow &row;
        Rect in;
        uint8_t index;
        int32_t fullWidth, fullHeight;
        Rect want;
    };
    // Starts round down and ends round up: 08 at index 1 turns 3..17 into 0..20. Model 06 keeps
    // the smaller vertical margin on both sides: rows 100..2000 of 2160 leave 100 and 160, so the
    // result is 100..2060. A region below the minimum grows right and down, but at the edge it is
    // pushed back: for 05, 3072 - 360 gives left 2712 and 2048 - 320 gives top 1728.
    const Case cases[] = {
        {"07 all zero is the full frame", kSonyAlign07, {0, 0, 0, 0}, 0, 3840, 2160, {0, 0, 3840, 2160}},
        {"06 centred about the middle row", kSonyAlign06, {0, 100, 3840, 2000}, 0, 3840, 2160,
         {0, 100, 3840, 2060}},
        {"06 centred, bottom margin smaller", kSonyAlign06, {0, 400, 3840, 2000}, 0, 3840, 2160,
         {0, 160, 3840, 2000}},
        {"06 left to 24", kSonyAlign06, {25, 0, 3840, 2160}, 0, 3840, 2160, {24, 0, 3840, 2160}},
        {"05 small grows right and down", kSonyAlign05, {1, 1, 9, 3}, 0, 3072, 2048, {0, 0, 360, 320}},
        {"05 at the right edge grows left", kSonyAlign05, {3000, 1800, 3072, 2048}, 0, 3072, 2048,
         {2712, 1728, 3072, 2048}},
        {"08 index 1 steps only", kSonyAlign0809, {3, 5, 17, 9}, 1, 1920, 1080, {0, 4, 20, 12}},
        {"08 index 0 step 16", kSonyAlign0809, {17, 0, 3839, 2160}, 0, 3840, 2160, {16, 0, 3840, 2160}},
        {"10 minimum 320 x 16", kSonyAlign1012, {4000, 0, 4096, 8}, 0, 4096, 2160, {3776, 0, 4096, 16}},
        {"14 rules at every index", kSonyAlign14, {3, 5, 17, 9}, 1, 2464, 2464, {0, 0, 32, 32}},
        {"14 all zero at index 2", kSonyAlign14, {0, 0, 0, 0}, 2, 1648, 1648, {0, 0, 1648, 1648}},
    };
    for (const Case &c : cases) {
        const Rect r = SonyAlignRoi(c.row, c.in, c.index, c.fullWidth, c.fullHeight);
        // The edges are compared one by one so that a failure names the edge as well as the case.
        EXPECT_EQ(r.left, c.want.left) << c.name;
        EXPECT_EQ(r.top, c.want.top) << c.name;
        EXPECT_EQ(r.right, c.want.right) << c.name;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.name;
    }
}

TEST_F(SonyCmosWindow, SensorWindowAndCropThroughTheModels)
{
    struct Case {
        const char *name;
        std::function<int32_t(SonyCmosWindow &)> run;
        // Only this many leading writes are compared, since the speed setting that follows adds
        // its own.
        W want; // the writes before the forced speed setting
    };
    // Values wider than a byte go to the sensor as low byte, then high byte. The crop comes last:
    // 0xA200 takes the width divided by 4, 6 or 8 depending on the model, and 0xA400 takes the
    // height in rows.
    const Case cases[] = {
        {"07 full frame at index 0",
         [](SonyCmosWindow &t) {
             // The sensor window is 16 larger than the image each way, 3856 by 2176, while the
             // crop keeps the image size: 3840 / 4 = 960 and 2160.
             return t.model<CSonyCmosModel07>(NewSonyCmosModel07).WriteRoiRegs({0, 0, 0, 0});
         },
         {Reg26(0x302C, 48), Reg26(0x302D, 0), Reg26(0x302E, 3856 & 0xFF), Reg26(0x302F, 3856 >> 8),
          Reg26(0x3074, 176), Reg26(0x3075, 0), Reg26(0x3076, 2176 & 0xFF),
          Reg26(0x3077, 2176 >> 8), Reg26(0x308E, 177), Reg26(0x308F, 0),
          Reg26(0x3090, 2176 & 0xFF), Reg26(0x3091, 2176 >> 8), Reg26(0x3308, 2176 & 0xFF),
          Reg26(0x3309, 2176 >> 8), Reg26(0x30C6, 0), Reg26(0x30CE, 0), Reg26(0x30C7, 0),
          Reg26(0x30CF, 0), Reg26(0x30D8, 4640 & 0xFF), Reg26(0x30D9, 4640 >> 8),
          Reg(0xA200, 960), Reg(0xA400, 2160), Reg(0xA600, 1), Reg(0xA800, 12)}},
        {"07 index 1, new FPGA",
         [](SonyCmosWindow &t) {
             auto &m = t.model<CSonyCmosModel07>(NewSonyCmosModel07, 1);
             // Replaces the version the model got at open, so it must be set before the window is
             // written. At this index the list holds the crop alone, 800 / 4 = 200 by 600.
             m.fpgaVersion_ = 0x500;
             return m.WriteRoiRegs({8, 10, 808, 610});
         },
         {Reg(0xA200, 200), Reg(0xA400, 600), Reg(0xA600, 2), Reg(0xA800, 14)}},
        {"08 mirrored horizontal start",
         [](SonyCmosWindow &t) {
             // The start is counted from the right edge: 3840 - 2000 = 1840. The window is 48
             // larger than the image, so 1000 columns become 1048 and 2160 rows become 2208.
             return t.model<CSonyCmosModel08>(NewSonyCmosModel08).WriteRoiRegs({1000, 0, 2000, 2160});
         },
         {I2cBulk(0x303C, 1840 & 0xFF), I2cBulk(0x303D, 1840 >> 8), I2cBulk(0x303E, 1048 & 0xFF),
          I2cBulk(0x303F, 1048 >> 8), I2cBulk(0x3044, 0), I2cBulk(0x3045, 0),
          I2cBulk(0x3046, 2208 & 0xFF), I2cBulk(0x3047, 2208 >> 8), RegBulk(0xA200, 250),
          RegBulk(0xA400, 2160), RegBulk(0xA600, 4), RegBulk(0xA800, 34)}},
        {"09 full width starts at 0",
         [](SonyCmosWindow &t) {
             // The same mirrored start at full width: 3840 - 3840 = 0.
             return t.model<CSonyCmosModel09>(NewSonyCmosModel09).WriteRoiRegs({0, 0, 3840, 2160});
         },
         {I2cBulk(0x303C, 0), I2cBulk(0x303D, 0), I2cBulk(0x303E, 3888 & 0xFF),
          I2cBulk(0x303F, 3888 >> 8), I2cBulk(0x3044, 0), I2cBulk(0x3045, 0),
          I2cBulk(0x3046, 2208 & 0xFF), I2cBulk(0x3047, 2208 >> 8), RegBulk(0xA200, 960),
          RegBulk(0xA400, 2160), RegBulk(0xA600, 4), RegBulk(0xA800, 34)}},
        {"14 index 1",
         [](SonyCmosWindow &t) {
             // The crop follows the size at index 1: 2464 / 4 = 616 by 2464 rows.
             return t.model<CSonyCmosModel14>(NewSonyCmosModel14, 1).WriteRoiRegs({0, 0, 2464, 2464});
         },
         {PageBulk(0, 0x36, 1), PageBulk(0, 0x86, 1), PageBulk(0, 0x89, 4), PageBulk(0, 0x8A, 0),
          PageBulk(0, 0x8B, 4), PageBulk(0, 0x8C, 0), PageBulk(0, 0x8D, 0x58), PageBulk(0, 0x8E, 5),
          PageBulk(0, 0x37, 44), PageBulk(0, 0x38, 0), PageBulk(0, 0x39, 1240 & 0xFF),
          PageBulk(0, 0x3A, 1240 >> 8), RegBulk(0xA200, 616), RegBulk(0xA400, 2464),
          RegBulk(0xA600, 4), RegBulk(0xA800, 54)}},
        {"06 mirrored vertical start, old FPGA",
         [](SonyCmosWindow &t) {
             auto &m = t.model<CSonyCmosModel06>(NewSonyCmosModel06);
             m.fpgaVersion_ = 0x1000;
             // Top 100 and bottom 2060 leave equal margins of 100 in 2160 rows, so centring
             // changes nothing here. The width is sent as 1200 + 48 = 1248, and the crop divides
             // it by 6 to get 200.
             return m.WriteRoiRegs({24, 100, 1224, 2060});
         },
         {Page(0, 0x38, 24), Page(0, 0x39, 0), Page(0, 0x3A, 1248 & 0xFF), Page(0, 0x3B, 1248 >> 8),
          Page(0, 0xE0, 50), Page(0, 0xE1, 0), Page(0, 0xDE, 100), Page(0, 0xDF, 0),
          Reg(0xA200, 200), Reg(0xA400, 1960), Reg(0xA600, 3), Reg(0xA800, 38)}},
        {"12 index 0 mirrored, new FPGA",
         [](SonyCmosWindow &t) {
             auto &m = t.model<CSonyCmosModel12>(NewSonyCmosModel12);
             m.fpgaVersion_ = 0x500;
             // Top is 0, yet the vertical start sent is 1000, because it is counted from the other
             // edge. The window adds 16 columns and 8 rows to the 1600 by 2000 image.
             return m.WriteRoiRegs({8, 0, 1608, 2000});
         },
         {Page(5, 0x10, 8), Page(5, 0x11, 0), Page(5, 0x12, 1000 & 0xFF), Page(5, 0x13, 1000 >> 8),
          Page(5, 0x14, 1616 & 0xFF), Page(5, 0x15, 1616 >> 8), Page(5, 0x16, 2008 & 0xFF),
          Page(5, 0x17, 2008 >> 8), Reg(0xA200, 400), Reg(0xA400, 2000), Reg(0xA600, 2),
          Reg(0xA800, 12)}},
        {"10 index 1",
         [](SonyCmosWindow &t) {
             // Crop only, with the width divided by 8: 800 / 8 = 100.
             return t.model<CSonyCmosModel10>(NewSonyCmosModel10, 1).WriteRoiRegs({16, 4, 816, 604});
         },
         {Reg(0xA200, 100), Reg(0xA400, 600), Reg(0xA600, 3), Reg(0xA800, 20)}},
        {"05 early interface counts from the top at full height",
         [](SonyCmosWindow &t) {
             auto &m = t.model<CSonyCmosModel05>(NewSonyCmosModel05);
             // Selects the early interface, which must be in place before the window is computed.
             // The full 3072 by 2048 frame then goes out as 3088 by 2064.
             m.deviceVersion_ = 49;
             return m.WriteRoiRegs({0, 0, 0, 0});
         },
         {Reg26(0x31A5, 1), Reg26(0x31A4, 1), Reg26(0x319C, 0), Reg26(0x319D, 0), Reg26(0x31A0, 8),
          Reg26(0x31A1, 0), Reg26(0x319E, 3088 & 0xFF), Reg26(0x319F, 3088 >> 8),
          Reg26(0x31A2, 2064 & 0xFF), Reg26(0x31A3, 2064 >> 8), Reg(0xA200, 384),
          Reg(0xA400, 2048), Reg(0xA600, 2), Reg(0xA800, 24)}},
        {"05 binned index",
         [](SonyCmosWindow &t) {
             return t.model<CSonyCmosModel05>(NewSonyCmosModel05, 1).WriteRoiRegs({80, 10, 880, 610});
         },
         {Reg(0xA200, 100), Reg(0xA400, 600), Reg(0xA600, 11), Reg(0xA800, 30)}},
    };
    for (const Case &c : cases) {
        c.run(*this);
        // The expected lists begin with the first window or crop write, so a stray write ahead of
        // it fails the case too.
        EXPECT_EQ(prefix(writes(), c.want.size()), c.want) << c.name << ": " << show(writes());
    }

    // 05 keeps one window per kind of index; 14 both sizes for the line timing.
    auto &m05 = model<CSonyCmosModel05>(NewSonyCmosModel05, 1);
    m05.WriteRoiRegs({80, 10, 880, 610});
    EXPECT_EQ(m05.binRoiWidth, 800);
    EXPECT_EQ(m05.binRoiHeight, 600);
    // The binned window went to the bin fields only; the height of the unbinned window stays at
    // the full 2048.
    EXPECT_EQ(m05.roiHeight, 2048);
    auto &m14 = model<CSonyCmosModel14>(NewSonyCmosModel14, 2);
    m14.WriteRoiRegs({0, 0, 0, 0});
    EXPECT_EQ(m14.roiWidth, 1648);
    EXPECT_EQ(m14.roiHeight, 1648);
}

TEST_F(SonyCmosWindow, AFailingCropWriteStillEndsWithTheForcedSpeed)
{
    auto &m = model<CSonyCmosModel10>(NewSonyCmosModel10, 1);
    m.PlbNew(nullptr); // the forced speed re-sends the exposure time through the pipeline
    m.DeviceReady = 1;
    m.Speed = 2;
    // Makes the first crop write fail. The remaining three must still go out, and the result stays
    // S_OK.
    regs().failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(m.WriteRoiRegs({16, 4, 816, 604}), S_OK);
    const W got = writes();
    // Stops here if the list is short, as the checks below index up to the fifth write.
    ASSERT_GE(got.size(), 5u) << show(got);
    EXPECT_TRUE(got[0].failed);
    EXPECT_EQ(got[4], Reg(0x8000, 720)) << show(got);

    // The speed setting's failure is the window's result.
    m.WriteRoiRegs({16, 4, 816, 604});
    forget();
    // Four crop writes come first, so the fifth request is the speed setting.
    regs().failRequest(5, kUsbErrorPipe);
    EXPECT_LT(m.WriteRoiRegs({16, 4, 816, 604}), 0);
}

TEST_F(SonyCmosWindow, BlackLevelOfEveryModel)
{
    struct Case {
        const char *name;
        std::function<int32_t(SonyCmosWindow &, bool)> run;
        W narrow, wide;
    };
    // The tag pointer is null and never dereferenced; it only carries the model type into
    // decltype. The returned closure copies the factory and level because it outlives this call.
    auto level = [](auto factory, auto *tag, uint16_t v) {
        using T = std::remove_pointer_t<decltype(tag)>;
        return [factory, v](SonyCmosWindow &t, bool wide) {
            T &m = t.model<T>(factory);
            m.PixelFormat = wide ? RAW12 : RAW8;
            return m.SetBlackLevel(v);
        };
    };
    // The same level is scaled by sample depth. Models 05, 10 and 12 send it unchanged for 12 bits
    // and times 16 for 8 bits, so 16 becomes 256, written as 0 and 1. Models 07, 11 and 14 send a
    // quarter for 12 bits and four times for 8 bits, so 100 becomes 25 or 400. Model 14 writes the
    // value to two register pairs.
    const Case cases[] = {
        {"05", level(NewSonyCmosModel05, (CSonyCmosModel05 *)nullptr, 16),
         {Reg26(0x3015, 0), Reg26(0x3016, 1)}, {Reg26(0x3015, 16), Reg26(0x3016, 0)}},
        {"07", level(NewSonyCmosModel07, (CSonyCmosModel07 *)nullptr, 100),
         {Reg26(0x3302, 400 & 0xFF), Reg26(0x3303, 400 >> 8)}, {Reg26(0x3302, 25), Reg26(0x3303, 0)}},
        {"08", level(NewSonyCmosModel08, (CSonyCmosModel08 *)nullptr, 100),
         {Reg26(0x30DC, 144), Reg26(0x30DD, 0)}, {Reg26(0x30DC, 25), Reg26(0x30DD, 0)}},
        {"10", level(NewSonyCmosModel10, (CSonyCmosModel10 *)nullptr, 16),
         {Page(4, 0x54, 0), Page(4, 0x55, 1)}, {Page(4, 0x54, 16), Page(4, 0x55, 0)}},
        {"12", level(NewSonyCmosModel12, (CSonyCmosModel12 *)nullptr, 200),
         {Page(4, 0x54, 3200 & 0xFF), Page(4, 0x55, 3200 >> 8)},
         {Page(4, 0x54, 200), Page(4, 0x55, 0)}},
        {"11", level(NewSonyCmosModel11, (CSonyCmosModel11 *)nullptr, 40), {Page(0, 0x45, 160)},
         {Page(0, 0x45, 10)}},
        {"14", level(NewSonyCmosModel14, (CSonyCmosModel14 *)nullptr, 200),
         {PageBulk(0, 0x80, 800 & 0xFF), PageBulk(0, 0x81, 800 >> 8),
          PageBulk(0, 0x82, 800 & 0xFF), PageBulk(0, 0x83, 800 >> 8)},
         {PageBulk(0, 0x80, 50), PageBulk(0, 0x81, 0), PageBulk(0, 0x82, 50), PageBulk(0, 0x83, 0)}},
    };
    for (const Case &c : cases)
        for (const bool wide : {false, true}) {
            EXPECT_EQ(c.run(*this, wide), S_OK) << c.name;
            // The whole list is compared here, not a prefix, so an extra write fails as well.
            EXPECT_EQ(writes(), wide ? c.wide : c.narrow)
                << c.name << (wide ? " wide: " : " 8-bit: ") << show(writes());
        }
}

TEST_F(SonyCmosWindow, TemperatureFpgaVersionAndReset)
{
    // 07-09: the sensor thermometer; a failed reading leaves the output alone.
    auto &m07 = model<CSonyCmosModel07>(NewSonyCmosModel07);
    // An arbitrary marker that shows whether the failed reading touched the output.
    int16_t t = 1234;
    regs().failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(m07.GetSensorTemperature(&t), E_FAIL);
    EXPECT_EQ(t, 1234);
    regs().queueInReply(0x28, {0x03, 0x20}); // 25 counts of 1/8 degC
    EXPECT_EQ(m07.GetSensorTemperature(&t), S_OK);
    // Temperatures are in tenths of a degree: 25 / 8 = 3.125 degC, truncated to 31.
    EXPECT_EQ(t, 31);

    // 10/12: the register pair, 246.312 degC less 0.304 per count.
    auto &m12 = model<CSonyCmosModel12>(NewSonyCmosModel12);
    regs().setReg(0x121E, 100);
    regs().setReg(0x121F, 0);
    EXPECT_EQ(m12.GetSensorTemperature(&t), S_OK);
    // 246.312 - 100 * 0.304 = 215.912 degC, which gives 2159 tenths.
    EXPECT_EQ(t, 2159);
    const W got = writes();
    ASSERT_GE(got.size(), 2u);
    // The register is set to 1 and then back to 0, in that order, ahead of any other write.
    EXPECT_EQ(prefix(got, 2), (W{Page(2, 0x1D, 1), Page(2, 0x1D, 0)}));

    // The version read at open; 14 asks the camera each time.
    m12.fpgaVersion_ = 0x0512;
    uint16_t v = 0;
    EXPECT_EQ(m12.GetFpgaVersion(&v), S_OK);
    EXPECT_EQ(v, 0x0512);
    auto &m14 = model<CSonyCmosModel14>(NewSonyCmosModel14);
    // Set after the model was opened, so a value kept from open could not produce 0x0777.
    regs().setReg(0xFEFF, 0x0777);
    EXPECT_EQ(m14.GetFpgaVersion(&v), S_OK);
    EXPECT_EQ(v, 0x0777);

    auto &m09 = model<CSonyCmosModel09>(NewSonyCmosModel09);
    EXPECT_EQ(m09.ResetSensor(), S_OK);
    // The recording with pauses is used because the wait is part of the sequence: 0x3002 then
    // 0x3000 are set, 10 pass, and they are cleared in reverse order.
    EXPECT_EQ(timed(), (W{Reg26(0x3002, 1), Reg26(0x3000, 1), Pause(10), Reg26(0x3000, 0),
                          Reg26(0x3002, 0)}));
}

} // namespace
} // namespace calvex::test

// Operations of the USB 2 CMOS models 07 to 14: exposure (with 16-bit counts held at their
// maximum), gain, speed, the switches that only flag a pending update, request numbers and
// ROI alignment.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/cmos_models.h"
#include "camlib/models/cmos_usb2_models.h"
#include "camlib/models/impl_usb.h"
#include "camlib/models/model_factories.h"
#include "tests/camlib/models/sensor_fixture.h"

namespace calvex::test
{
namespace
{

using W = std::vector<SensorWrite>;

// Opens each USB 2 model through its factory, sets its state fields directly, calls one operation
// and compares the recorded traffic with literal register values. forget() drops the traffic
// recorded so far while the model keeps its state, so it has to stand between two operations on
// the same model. Opening the next model starts with an empty log, which the checks for no traffic
// rely on. Operations that only flag an update are judged by roiPending_ and an empty log.
class Cmos2Sensor : public SensorFixture
{
};

TEST_F(Cmos2Sensor, Exposure)
{
    auto &m14 = open<CCmosModel14>(NewCmosModel14);
    // Equal base and written lengths mean the first exposure sends no line length. The numbers fit
    // 125 us per line of 6000: 100 us rounds to one line, yet 0x3E02 expects 0x60, which is 6 <<
    // 4, and the frame pair expects 0x03E8, or 1000.
    m14.lineLength = m14.lineLengthWritten = 6000;
    EXPECT_EQ(m14.SetExpoTime(100), S_OK); // 1 line
    EXPECT_EQ(writes(), (W{Reg(0x3E01, 0), Reg(0x3E02, 0x60), Reg(0x320E, 3), Reg(0x320F, 0xE8)}));
    forget();
    // 600,000 / 125 gives 4800 lines. The line doubles to 12,000 and the count halves to 2400,
    // sent as 2400 >> 4 = 150 and a low part of 0. The frame pair holds 2400 + 6 = 2406.
    EXPECT_EQ(m14.SetExpoTime(600000), S_OK); // 4800 lines
    EXPECT_EQ(writes(), (W{Reg(0x320C, 12000 >> 8), Reg(0x320D, 12000 & 0xFF), Reg(0x3E01, 150),
                           Reg(0x3E02, 0), Reg(0x320E, 2406 >> 8), Reg(0x320F, 2406 & 0xFF)}));
    // The base length must survive the doubling: the next, shorter exposure compares it with the
    // written 12,000 to find that 6000 has to be sent again.
    EXPECT_EQ(m14.lineLengthWritten, 12000u);
    EXPECT_EQ(m14.lineLength, 6000u);
    forget();
    EXPECT_EQ(m14.SetExpoTime(125000), S_OK); // 1000 lines: back to the base line
    EXPECT_EQ(writes(), (W{Reg(0x320C, 6000 >> 8), Reg(0x320D, 6000 & 0xFF), Reg(0x3E01, 62),
                           Reg(0x3E02, (1000 << 4) & 0xFF), Reg(0x320E, 1006 >> 8),
                           Reg(0x320F, 1006 & 0xFF)}));
    forget();
    // A zero length must not end in a division by zero. It also differs from the 6000 written
    // last, so the two line registers precede the four exposure and frame registers.
    m14.lineLength = 0;
    EXPECT_EQ(m14.SetExpoTime(125000), S_OK);
    EXPECT_EQ(writes().size(), 2u + 4u);

    auto &m12 = open<CCmosModel12>(NewCmosModel12);
    m12.lineLength = 12936;
    EXPECT_EQ(m12.SetExpoTime(140000), S_OK);
    EXPECT_EQ(writes(), (W{Reg(0x3012, 2070)}));
    forget();
    // One doubling leaves 95,662 lines, still above 65,535, so a second one brings the count to
    // 47,831. Unlike model 14, this model overwrites lineLength itself, so a later exposure starts
    // from 4000.
    m12.lineLength = 1000;
    EXPECT_EQ(m12.SetExpoTime(1000000), S_OK); // 191,325 lines: the line doubled twice
    EXPECT_EQ(writes(), (W{Reg(0x300C, 4000), Reg(0x3012, 47831)}));
    EXPECT_EQ(m12.lineLength, 4000);

    auto &m07 = open<CCmosModel07>(NewCmosModel07);
    struct Case07 {
        uint16_t line;
        uint8_t index;
        uint32_t skip;
        uint32_t timeUs;
        uint16_t lines;
    };
    // 600,000 us x 72 / 7608 gives 5678 lines. At index 1 the count halves to 2839 unless Skip is
    // set. A line of 1648 would need 87,378 lines for 2 s and is held at 0xFFFF; a zero line gives
    // a count of 0.
    for (const Case07 &c : {Case07{7608, 0, 0, 600000, 5678}, Case07{7608, 1, 1, 600000, 5678},
                            Case07{7608, 1, 0, 600000, 2839}, Case07{1648, 0, 0, 2000000, 0xFFFF},
                            Case07{0, 0, 0, 600000, 0}}) {
        forget();
        m07.lineLength = c.line, m07.ResolutionIndex = c.index, m07.Skip = c.skip;
        EXPECT_EQ(m07.SetExpoTime(c.timeUs), S_OK);
        EXPECT_EQ(writes(), (W{Reg(0x3012, c.lines)})) << c.lines;
    }

    auto &m13 = open<CCmosModel13>(NewCmosModel13);
    // The same 88 ms takes twice as many rows at speed 1 as at speed 0. The row count in 0x09 must
    // follow the write to 0xF0, so the order in the raw log is checked too.
    for (auto [speed, rows] : std::vector<std::pair<uint16_t, uint16_t>>{{1, 1260}, {0, 630}}) {
        forget();
        m13.Speed = speed;
        EXPECT_EQ(m13.SetExpoTime(88000), S_OK);
        const auto log = regs().log();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].request, 0x13);
        EXPECT_EQ(log[0].plainIndex, 0xF0);
        EXPECT_EQ(log[1].plainIndex, 0x09);
        EXPECT_EQ(log[1].plainValue, rows);
    }

    auto &m11 = open<CCmosModel11>(NewCmosModel11);
    m11.hblank = 600, m11.roiWidth = 640; // 1840 per row
    m11.ResolutionIndex = 2, m11.Skip = 1, m11.Speed = 6;
    // 2 s at 84 MHz would take about 91,304 rows of 1840. The count is held at 0xFFFF and 0x08
    // stays 0, so nothing is carried into a higher part.
    EXPECT_EQ(m11.SetExpoTime(2000000), S_OK);
    EXPECT_EQ(writes(), (W{Reg(0x08, 0), Reg(0x09, 0xFFFF)}));
    forget();
    EXPECT_EQ(m11.SetExpoTime(100000), S_OK); // 4565 rows at 84 MHz
    EXPECT_EQ(writes(), (W{Reg(0x08, 0), Reg(0x09, 4565)}));
    forget();
    m11.hblank = 0, m11.roiWidth = 0;
    EXPECT_EQ(m11.SetExpoTime(100000), S_OK);
    EXPECT_EQ(writes(), (W{Reg(0x08, 0), Reg(0x09, 0)}));

    auto &m09 = open<CCmosModel09>(NewCmosModel09);
    struct Case09 {
        uint16_t hblank, width;
        uint8_t index;
        uint16_t speed;
        uint32_t timeUs;
        uint16_t rows;
    };
    // Counts are rounded to the nearest row: 4,800,000 / 647 = 7418.9 becomes 7419, while
    // 4,800,000 / 2517 = 1907.03 stays 1907. With zero blanking and width the row length has a
    // floor, so no case divides by zero.
    for (const Case09 &c : {Case09{100, 2048, 0, 3, 100000, 1907}, // row 2517
                            Case09{0, 0, 0, 3, 100000, 7419},      // row at least 647
                            Case09{0, 0, 1, 0, 100000, 920},       // 1305 x 4
                            Case09{0, 0, 0, 3, 2000000, 0xFFFF}}) {
        forget();
        m09.hblank = c.hblank, m09.roiWidth = c.width, m09.ResolutionIndex = c.index;
        m09.Speed = c.speed;
        EXPECT_EQ(m09.SetExpoTime(c.timeUs), S_OK);
        EXPECT_EQ(writes(), (W{Reg(0x09, c.rows)})) << c.rows;
    }
}

TEST_F(Cmos2Sensor, Gain)
{
    auto &m12 = open<CCmosModel12>(NewCmosModel12);
    // From 100 to 200 the low byte climbs 16 steps: (150 - 100) x 16 / 100 = 8. Gain 201 falls
    // between two steps and keeps the code of 200.
    for (auto [gain, code] : std::vector<std::pair<uint16_t, uint16_t>>{
             {100, 0x2000}, {150, 0x2008}, {200, 0x2010}, {500, 0x5010}, {201, 0x2010}}) {
        forget();
        EXPECT_EQ(m12.SetExpoGain(gain), S_OK);
        EXPECT_EQ(writes(), (W{Reg(0x305E, code)})) << gain;
    }

    auto &m13 = open<CCmosModel13>(NewCmosModel13);
    struct Case13 {
        uint16_t gain;
        uint16_t codes[4];
    };
    // Gain 300 gives 132 on channel 0, sent as 66 with the 128 bit set; 600 gives 264, sent as the
    // same 66 plus 128 and 256. Channels 1 and 2 run higher than 0 and 3. Gains 1 and 1164 both
    // yield 44 on all four channels, without that spread.
    for (const Case13 &c :
         {Case13{200, {88, 124, 121, 88}}, Case13{1164, {44, 44, 44, 44}},
          Case13{600, {450, 477, 475, 450}}, Case13{300, {128 + 66, 128 + 93, 128 + 91, 128 + 66}},
          Case13{1, {44, 44, 44, 44}}}) {
        forget();
        EXPECT_EQ(m13.SetExpoGain(c.gain), S_OK);
        const auto log = regs().log();
        ASSERT_EQ(log.size(), 5u);
        EXPECT_EQ(log[0].plainIndex, 0xF0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(log[1 + i].plainIndex, 0x2B + i);
            EXPECT_EQ(log[1 + i].plainValue, c.codes[i]) << c.gain << " channel " << i;
        }
    }

    auto &m14 = open<CCmosModel14>(NewCmosModel14);
    EXPECT_EQ(m14.SetExpoGain(200), S_OK);
    EXPECT_EQ(writes(), (W{Reg(0x3E08, 0), Reg(0x3E09, 32)}));
    forget();
    // The code is gain x 16 / 100, so 3200 gives 512, split into a high byte of 2 and a low byte
    // of 0.
    EXPECT_EQ(m14.SetExpoGain(3200), S_OK);
    EXPECT_EQ(writes(), (W{Reg(0x3E08, 2), Reg(0x3E09, 512 & 0xFF)}));
}

TEST_F(Cmos2Sensor, SpeedAndPendingSwitches)
{
    auto &m14 = open<CCmosModel14>(NewCmosModel14);
    // Speed 5 has no line length of its own and gets the 6000 of speed 0. Both length fields must
    // follow the registers, or the next exposure would misjudge whether the line has to be sent.
    for (auto [speed, line] :
         std::vector<std::pair<uint16_t, uint32_t>>{{1, 4200}, {2, 3000}, {0, 6000}, {5, 6000}}) {
        forget();
        EXPECT_EQ(m14.SetSpeedInternal(speed), S_OK);
        EXPECT_EQ(writes(), (W{Reg(0x320C, line >> 8), Reg(0x320D, line & 0xFF)}));
        EXPECT_EQ(m14.lineLength, line);
        EXPECT_EQ(m14.lineLengthWritten, line);
    }

    auto &m07 = open<CCmosModel07>(NewCmosModel07);
    m07.Speed = 2, m07.roiPending_ = 0;
    // An unchanged speed returns 1 and flags nothing unless the second argument forces it. A real
    // change stores the speed and raises roiPending_, but sends nothing to the sensor.
    EXPECT_EQ(m07.SetSpeed(2, false), 1);
    EXPECT_EQ(m07.roiPending_, 0);
    EXPECT_EQ(m07.SetSpeed(2, true), S_OK);
    EXPECT_EQ(m07.roiPending_, 1);
    m07.roiPending_ = 0;
    EXPECT_EQ(m07.SetSpeed(3, false), S_OK);
    EXPECT_EQ(m07.Speed, 3);
    EXPECT_EQ(m07.roiPending_, 1);
    m07.roiPending_ = 0;
    EXPECT_EQ(m07.SetBinSkip(), S_OK);
    EXPECT_EQ(m07.roiPending_, 1);
    EXPECT_TRUE(regs().log().empty());

    auto &m09 = open<CCmosModel09>(NewCmosModel09);
    m09.Speed = 2, m09.roiPending_ = 0;
    // Here an unchanged speed returns S_OK rather than the 1 of model 07, so the return value
    // alone does not tell whether an update is pending.
    EXPECT_EQ(m09.SetSpeed(2, false), S_OK);
    EXPECT_EQ(m09.roiPending_, 0);
    EXPECT_EQ(m09.SetSpeed(1, false), S_OK);
    EXPECT_EQ(m09.roiPending_, 1);
    EXPECT_EQ(m09.Speed, 1);
    EXPECT_TRUE(regs().log().empty());

    auto &m12 = open<CCmosModel12>(NewCmosModel12);
    m12.roiPending_ = 0;
    EXPECT_EQ(m12.SetBinSkip(), S_OK);
    EXPECT_EQ(m12.roiPending_, 1);
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(Cmos2Sensor, RequestNumbersAndVersion)
{
    auto &m13 = open<CCmosModel13>(NewCmosModel13);
    EXPECT_EQ(m13.SensorReadRequest(), 0x12);
    EXPECT_EQ(m13.SensorWriteRequest(), 0x13);
    auto &m11 = open<CCmosModel11>(NewCmosModel11);
    EXPECT_EQ(m11.EepromWriteRequest(), 0x21);
    EXPECT_EQ(m11.EepromReadRequest(), 0x20);
    EXPECT_EQ(m11.SensorWriteRequest(), 0x0B);

    auto &m10 = open<CCmosModel10>(NewCmosModel10);
    // The version comes from the stored field, so the call causes no USB traffic.
    m10.fpgaVersion_ = 0x1234;
    uint16_t version = 0;
    EXPECT_EQ(m10.GetFpgaVersion(&version), S_OK);
    EXPECT_EQ(version, 0x1234);
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(Cmos2Sensor, AlignRoi)
{
    struct Case {
        const char *name;
        int model;
        uint8_t index;
        Rect in;
        Rect out;
    };
    // Edges move outward to the alignment step, even past the frame: 1944 becomes 1952 on model
    // 12. Model 10 grows small regions to 368 x 304, to the left if the right has no room: 2048 -
    // 368 = 1680. An all-zero region means the full frame on models 10 and 12 but stays zero on 09
    // and 11.
    const Case cases[] = {
        {"12 full frame", 12, 0, {0, 0, 2592, 1944}, {0, 0, 2592, 1952}},
        {"12 all zero", 12, 1, {0, 0, 0, 0}, {0, 0, 1296, 972}},
        {"10 small, room right", 10, 0, {0, 0, 100, 100}, {0, 0, 368, 304}},
        {"10 small, room left", 10, 0, {2000, 1500, 2048, 1536}, {1680, 1232, 2048, 1536}},
        {"10 all zero", 10, 0, {0, 0, 0, 0}, {0, 0, 2048, 1536}},
        {"10 large", 10, 0, {17, 33, 1001, 799}, {16, 32, 1008, 800}},
        {"11 index 2", 11, 2, {3, 5, 17, 9}, {0, 4, 24, 10}},
        {"09 index 2", 9, 2, {3, 5, 17, 9}, {0, 4, 18, 10}},
        {"09 index 1", 9, 1, {3, 5, 17, 9}, {2, 4, 18, 10}},
        {"11 all zero", 11, 2, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"09 all zero", 9, 2, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        Cam *cam = nullptr;
        switch (c.model) {
        case 9:
            cam = &open<CCmosModel09>(NewCmosModel09);
            break;
        case 10:
            cam = &open<CCmosModel10>(NewCmosModel10);
            break;
        case 11:
            cam = &open<CCmosModel11>(NewCmosModel11);
            break;
        default:
            cam = &open<CCmosModel12>(NewCmosModel12);
            break;
        }
        // The index has to be set before the call because it selects the step: on model 09 a left
        // edge of 3 becomes 2 at index 1 and 0 at index 2.
        impl->pl->ResolutionIndex = c.index;
        const Rect r = cam->AlignRoi(c.in);
        EXPECT_TRUE(sameRect(r, c.out))
            << c.name << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

} // namespace
} // namespace calvex::test

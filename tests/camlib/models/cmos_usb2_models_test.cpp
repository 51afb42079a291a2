// The hooks of the USB 2.0 CMOS models on endpoint 2 (CCmosModel07 and 09 to 14): the open with
// its legacy start and FPGA version, frames from endpoint 0x82, the output curves, the sensor
// starts against their whole traces, and the switch to a still resolution and back.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/frame_bytes.h"
#include "camlib/core/front_buffer.h"
#include "camlib/models/cmos_curves.h"
#include "camlib/models/cmos_usb2_models.h"
#include "camlib/models/model_factories.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_usb.h"
#include "camlib/usb/absent_rows.h"
#include "camlib/usb/cmos2_init_table.h"
#include "tests/camlib/models/sensor_fixture.h"

namespace calvex::test
{
namespace
{

using W = std::vector<SensorWrite>;

// A register table as writes of one request (pauses become Pause entries).
// What a table sends: its rows (pauses as pauses) without the absent ones.
W tableOf(const uint16_t *table, uint32_t words, SensorWrite (*reg)(uint16_t, uint16_t) = &Reg)
{
    W out;
    // Rows are pairs of words, so the bound on i + 1 skips an odd last word and an empty table
    // gives an empty list.
    for (uint32_t i = 0; i + 1 < words; i += 2) {
        if (table[i] == kAbsentRow)
            continue;
        // 0xFFFF in the first word marks a pause, and the second word is then its length in
        // milliseconds.
        out.push_back(table[i] == 0xFFFF ? Pause(table[i + 1]) : reg(table[i], table[i + 1]));
    }
    return out;
}

// Turns a trace into one line for the failure messages, where the whole sequence is needed to see
// at which step two long traces part.
std::string show(const W &w)
{
    std::ostringstream out;
    for (const SensorWrite &e : w)
        out << e << " ";
    return out.str();
}

// Models 10 and 12 send this twice in a start, before the window and after the speed. The last
// pause has no request after it here, so it merges with a pause that follows:
// Model10StillSameStepsBothWays expects 1 + 10 as Pause(11).
const W kFlush = {Fpga16(0xB200, 1), Pause(1),          Request(0x2A),
                  Pause(30),         Fpga16(0xB200, 0), Pause(1)};

// A frame record over its own memory. The 64 bytes past the frame are not part of record.size and
// hold 0xCD, so a write past the end shows. The record points into the vector, so a copy of this
// object would still point at the memory of the first one.
struct FrameBuffer {
    explicit FrameBuffer(uint32_t bytes) : memory(bytes + 64, 0xCD)
    {
        // Has to come before the assignments below, which it would wipe; fields not set here stay
        // zero.
        std::memset(&record, 0, sizeof(record));
        record.base = memory.data();
        record.data = memory.data();
        record.size = bytes;
        record.pixelFormat = RAW8;
    }
    std::vector<uint8_t> memory;
    FrontBuffer record;
};

// One row per model for the tests that run all of them through the same steps. The rows carry what
// differs between the models, so a new model needs a row here and its traits in the byte count
// test.
struct ModelRow {
    const char *name;
    ModelFactory factory;
    bool legacy;      // the legacy start on firmware below level 256
    bool widthHeight; // frames of width x height bytes, whatever the record says
    // Null where the open must leave the 8-bit table pointer empty. In this list the models with a
    // curve are the ones with the legacy start.
    const uint8_t *curve;
};

const ModelRow kModels[] = {
    {"13", NewCmosModel13, true, true, kCurveCmos13},
    {"14", NewCmosModel14, false, true, nullptr},
    {"12", NewCmosModel12, false, false, nullptr},
    {"11", NewCmosModel11, true, false, kCurveCmos11},
    {"10", NewCmosModel10, false, false, nullptr},
    {"09", NewCmosModel09, true, false, kCurveCmos09},
    {"07", NewCmosModel07, true, false, kCurveCmos07},
};

// Runs each start or switch from the same state, so that whole traces can be compared. started()
// opens over USB 2.0, creates the 8-bit object, stores 10,000 us in it and clears the log last.
// Request ordinals and sleeps therefore count from the hook under test, not from the open.
class Cmos2Models : public SensorFixture
{
protected:
    // The model at index 0 with the processing object of 8 bits and a known exposure.
    template <class T> T &started(ModelFactory f)
    {
        T &m = open<T>(f, Link::Usb2);
        PlBase &pl = *impl->pl;
        pl.PixelFormat = RAW8;
        // The format has to be set first, since it decides which object is created; the next line
        // uses Pl8 without a check.
        pl.PlbNew(nullptr);
        pl.Pl8->Settings.ExposureTime = 10000;
        pl.DeviceReady = 1;
        forget();
        return m;
    }
};

TEST_F(Cmos2Models, OpenLegacyStartAndFpgaVersion)
{
    // The traffic of the open is what this test looks at, so it has to stay in the log.
    keepOpenLog = true;
    // The version is the upper half of the word: 0x01030800 is read as 0x0103.
    beforeOpen = [](SimUsbRegs &r) { r.setFpga(0xFEFF, 0x01030800); };
    for (const ModelRow &row : kModels) {
        // 0x00FF is 255, the highest firmware level that still gets the legacy start.
        Cam &cam = open<Cam>(row.factory, Link::Usb2, 0x1234, 0x00FF);
        EXPECT_EQ(cam.openResult_, S_OK) << row.name;
        std::vector<uint16_t> stages;
        for (const SimRegRequest &r : regs().log(0x01))
            stages.push_back(r.value);
        EXPECT_EQ(stages, row.legacy ? (std::vector<uint16_t>{1, 0, 1}) : std::vector<uint16_t>{})
            << row.name;
        auto &usb = dynamic_cast<CUsb &>(cam);
        EXPECT_EQ(usb.endpoint_, 2) << row.name;
        EXPECT_EQ(usb.transferCount_, 4u) << row.name;
        EXPECT_EQ(usb.c7415Mode_, 0) << row.name;
        EXPECT_EQ(impl->pl->ModelTable8, row.curve) << row.name;
        // Only model 10 reads the FPGA version while opening. Model 12 reads it in its start, so
        // here it must show no such request either.
        const size_t fpgaReads = regs().log(0x0C).size();
        if (row.factory == NewCmosModel10) {
            EXPECT_EQ(usb.fpgaVersion_, 0x0103);
            ASSERT_EQ(fpgaReads, 1u);
            EXPECT_EQ(regs().log(0x0C)[0].index, 0xFEFF);
        } else {
            EXPECT_EQ(fpgaReads, 0u) << row.name;
        }
    }
}

TEST_F(Cmos2Models, AFailedOpenStaysFailedWithoutTraffic)
{
    // 10: the device opens, the FPGA word does not answer.
    auto &m10 = open<CCmosModel10>(NewCmosModel10, Link::Usb2);
    EXPECT_EQ(m10.openResult_, E_FAIL);
    // Opening again returns the stored result without touching the device, which is why the log
    // stays empty on both rounds.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(impl->pl->OpenUSB(nullptr, nullptr), E_FAIL);
        EXPECT_TRUE(regs().log().empty());
    }
    // 13: the device open itself fails.
    beforeOpen = [](SimUsbRegs &r) { r.failRequest(1, kUsbErrorIo); };
    auto &m13 = open<CCmosModel13>(NewCmosModel13, Link::Usb2);
    // The exact code is not fixed here, only that it is negative and that a second open returns
    // the same one.
    const int32_t first = m13.openResult_;
    EXPECT_LT(first, 0);
    EXPECT_EQ(impl->pl->OpenUSB(nullptr, nullptr), first);
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(Cmos2Models, FramesFromEndpoint2ByteExact)
{
    // Model 10 fails its open without this word, and the loop would then have no device to read
    // from.
    beforeOpen = [](SimUsbRegs &r) { r.setFpga(0xFEFF, 0x01030800); };
    constexpr uint32_t kWidth = 64, kHeight = 32, kBytes = kWidth * kHeight;
    for (const ModelRow &row : kModels) {
        open<Cam>(row.factory, Link::Usb2);
        std::vector<uint8_t> bytes(kBytes);
        // 7 is odd, so the byte pattern runs through all 256 values before it repeats. A frame
        // shifted by a few bytes cannot compare equal.
        for (uint32_t i = 0; i < kBytes; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        // 0x82 is the IN direction bit 0x80 with endpoint number 2. Data queued there reaches only
        // a model that reads from endpoint 2.
        usb.queueBulk(kBus, kAddress, 0x82, SimBulkPacket{bytes, {}, 0});
        std::atomic<uint8_t> run{1};
        FrameBuffer frame(kBytes);
        EXPECT_EQ(impl->pl->ReadFrame(&frame.record, kWidth, kHeight, &run), 1) << row.name;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), frame.memory.begin())) << row.name;
        // The first byte past the 2048 of the frame must keep its fill value.
        EXPECT_EQ(frame.memory[kBytes], 0xCD) << row.name;
    }
    // The byte count: width x height, or the record's own (16-bit samples and its trailer).
    for (const ModelRow &row : kModels) {
        open<Cam>(row.factory, Link::Usb2);
        // The byte count is taken straight from the traits of each model, so no transfer is needed
        // for it.
        const PlUsbTraits *traits = nullptr;
        if (row.factory == NewCmosModel13)
            traits = &kPlUsbCmosModel13;
        else if (row.factory == NewCmosModel14)
            traits = &kPlUsbCmosModel14;
        else if (row.factory == NewCmosModel12)
            traits = &kPlUsbCmosModel12;
        else if (row.factory == NewCmosModel11)
            traits = &kPlUsbCmosModel11;
        else if (row.factory == NewCmosModel10)
            traits = &kPlUsbCmosModel10;
        else if (row.factory == NewCmosModel09)
            traits = &kPlUsbCmosModel09;
        else
            traits = &kPlUsbCmosModel07;
        FrameBuffer frame(4 * kBytes);
        frame.record.pixelFormat = RAW16;
        frame.record.trailerBytes = 6;
        // Starts at 1 so that the 0 expected below must have been written by the call.
        uint32_t decode = 1;
        const uint32_t n =
            plUsbFrameBytes(*traits, &frame.record, kWidth, kHeight, 0, 0, true, &decode);
        EXPECT_EQ(n, row.widthHeight ? kBytes : CalcFrameBytes(&frame.record, kWidth, kHeight))
            << row.name;
        // With 64 x 32 = 2048 samples, models 13 and 14 ask for 2048 bytes. The others follow the
        // record: 2 x 2048 + 6 = 4102.
        EXPECT_EQ(n, row.widthHeight ? kBytes : 2 * kBytes + 6) << row.name;
        EXPECT_EQ(decode, 0u) << row.name;
    }
}

TEST(Cmos2Curves, RiseFromTheirFirstEntriesToTheIdentityEnd)
{
    struct Case {
        const char *name;
        const uint8_t *curve;
        std::vector<uint8_t> first;
        uint8_t at128;
    };
    const Case cases[] = {
        {"13", kCurveCmos13, {0, 0, 1, 1, 2, 2, 2, 3}, 127},
        {"11", kCurveCmos11, {0, 0, 1, 1, 2, 2, 4, 5}, 131},
        {"09", kCurveCmos09, {0, 0, 1, 1, 2, 2, 4, 5, 6, 8}, 132},
        {"07", kCurveCmos07, {0, 0, 0, 0, 1, 1, 1, 2}, 127},
    };
    // Entries may repeat but not fall, so a brighter sample never comes out darker. The first
    // entries and the one at 128 tell the four tables apart, and the last entry keeps full scale
    // at 255.
    for (const Case &c : cases) {
        EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), c.curve)) << c.name;
        EXPECT_EQ(c.curve[128], c.at128) << c.name;
        EXPECT_EQ(c.curve[255], 255) << c.name;
        for (int i = 1; i < 256; ++i)
            EXPECT_GE(c.curve[i], c.curve[i - 1]) << c.name << " at " << i;
    }
}

// --- Starts --------------------------------------------------------------------------------

TEST_F(Cmos2Models, Model13StartsAtEachIndex)
{
    for (uint8_t index : {0, 1, 2}) {
        auto &m = started<CCmosModel13>(NewCmosModel13);
        m.Speed = 1;
        EXPECT_EQ(impl->InitSensor(index), S_OK);
        // The values of registers 0x20 and 0x05 for each index. Nothing else in the trace below
        // depends on the index.
        const uint16_t mode[3][2] = {{0x00, 0x184}, {0x0C, 0x404}, {0x30, 0x544}};
        const W expected = {Reg13(0xF0, 0),
                            Reg13(0x0D, 9),
                            Pause(50),
                            Reg13(0x0D, 0x29),
                            Pause(50),
                            Reg13(0x0D, 8),
                            Pause(100),
                            Reg13(0x30, 0x400),
                            Reg13(0x5F, 0),
                            Reg13(0xF0, 1),
                            Reg13(0x06, 0x10),
                            Reg13(0x3A, 0x600),
                            Reg13(0x9B, 0x1602),
                            Reg13(0x4C, 1),
                            Reg13(0x4D, 1),
                            Reg13(0xF0, 0),
                            Reg13(0xC8, 0x9F0B),
                            Reg13(0xF0, 0),
                            Reg13(0x01, 8),
                            Reg13(0x03, 0x400),
                            Reg13(0x04, 0x500),
                            Reg13(0x20, mode[index][0]),
                            Reg13(0x05, mode[index][1]),
                            Request(0x0A, 3, 0),
                            // The exposure time again, for the new line timing.
                            Reg13(0xF0, 0),
                            Reg13(0x09, 0x8F),
                            Pause(400),
                            Request(0x01, 15, 3)};
        EXPECT_EQ(timed(), expected) << int(index) << ": " << show(timed());
    }
    // Past the resolution list the resolution table is left out.
    auto &m = started<CCmosModel13>(NewCmosModel13);
    // Calls the sequence directly with an index one past the last resolution. The 0x03 write
    // belongs to the resolution table, so its absence shows that the table was skipped, while the
    // sequence still succeeds.
    EXPECT_EQ(m.InitSensorSequence(3), S_OK);
    const W w = writes();
    EXPECT_EQ(std::count(w.begin(), w.end(), Reg13(0x03, 0x400)), 0);
}

TEST_F(Cmos2Models, Model14StartsWithItsTablesAndWindow)
{
    for (uint8_t index : {0, 1}) {
        auto &m = started<CCmosModel14>(NewCmosModel14);
        m.Speed = 2;
        EXPECT_EQ(impl->InitSensor(index), S_OK);
        // Only the height depends on the index. The registers take one byte each: 960 goes out as
        // 0x03 and 0xC0, 720 as 0x02 and 0xD0, and the line length 3000 as 0x0B and 0xB8.
        const uint16_t h = index ? 720 : 960;
        const W expected =
            W{Reg(0x0103, 1), Pause(10)} + tableOf(kCmos14InitTable.data(), kCmos14InitTableWords) +
            W{Reg(0x3039, 0x45), Reg(0x303A, 0x60), Pause(10), Reg(0x3D01, 1), Reg(0x3D08, 3),
              Reg(0x3640, 0), Reg(0x3641, 0), Reg(0x3E03, 3), Reg(0x3221, 0), Reg(0x3900, 0xD5),
              Reg(0x3902, 0x45), Reg(0x3907, 0), Reg(0x3908, 0), Reg(0x3208, 5), Reg(0x3209, 0),
              Reg(0x320A, h >> 8), Reg(0x320B, h & 0xFF), Reg(0x3210, 0), Reg(0x3211, 3),
              Reg(0x3212, 0), Reg(0x3213, 3), Reg(0x320C, 3000 >> 8), Reg(0x320D, 3000 & 0xFF),
              // The exposure time and frame length for the new line length.
              Reg(0x3E01, 0xA), Reg(0x3E02, 0), Reg(0x320E, 3), Reg(0x320F, 0xE8), Reg(0x3228, 0)};
        EXPECT_EQ(timed(), expected) << int(index) << ": " << show(timed());
    }
}

TEST_F(Cmos2Models, Models09And07EndWithTheWindow)
{
    auto &m09 = started<CCmosModel09>(NewCmosModel09);
    m09.Speed = 5, m09.roiPending_ = 1;
    EXPECT_EQ(impl->InitSensor(2), S_OK);
    // The last write is the exposure in rows. A row is max(142 + 680 + 1013, 1947) = 1947 clocks,
    // and 10,000 us at 48 per us are 480,000 clocks: 246.5 rows, rounded to 247 = 0xF7.
    EXPECT_EQ(timed(), (W{Reg(0x0A, 0x8000), Reg(0x0D, 1),      Pause(10),       Reg(0x0D, 0),
                          Pause(10),         Reg(0x01, 0x15),   Reg(0x02, 0x21), Reg(0x20, 0),
                          Reg(0x1E, 0x8040), Reg(0x4E, 0x30),   Reg(0x49, 0),    Reg(0x01, 22),
                          Reg(0x02, 36),     Reg(0x03, 1529),   Reg(0x04, 2039), Reg(0x22, 0x22),
                          Reg(0x23, 0x22),   Reg(0x0A, 0x8000), Reg(0x05, 142),  Reg(0x06, 25),
                          Reg(0x09, 0xF7)}))
        << show(timed());
    // It was set to 1 before the start. The start writes the window itself, so no window may stay
    // pending.
    EXPECT_EQ(m09.roiPending_, 0);

    auto &m07 = started<CCmosModel07>(NewCmosModel07);
    // The start accepts a chip id with 0x2C in its upper byte, so one read is enough and no
    // polling pause appears in the trace.
    regs().setSensorReg(0x0000, 0x2C01);
    m07.Speed = 5;
    EXPECT_EQ(impl->InitSensor(0), S_OK);
    // The window values hang together: 3655 - 72 + 1 = 3584 columns go to 0x034C and 2755 - 8 + 1
    // = 2748 rows to 0x034E. The line length 7608 must also end up in the member checked below.
    const W expected = {
        Read(0x0A, 0x0000),  Reg(0x0100, 0),      Reg(0x0104, 0x0100), Reg(0x0300, 4),
        Reg(0x0302, 1),      Reg(0x0308, 8),      Reg(0x030A, 1),      Reg(0x0304, 4),
        Reg(0x0306, 0x30),   Reg(0x0104, 0),      Pause(20),           Reg(0x31AE, 0x0301),
        Reg(0x3064, 0x0805), Reg(0x3170, 0x0071), Reg(0x301A, 0x10DE), Reg(0x0104, 0x100),
        Reg(0x0344, 72),     Reg(0x0348, 3655),   Reg(0x0346, 8),      Reg(0x034A, 2755),
        Reg(0x3040, 0x41),   Reg(0x3016, 0x121),  Reg(0x0400, 0),      Reg(0x0404, 0x10),
        Reg(0x034C, 3584),   Reg(0x034E, 2748),   Reg(0x300A, 2891),   Reg(0x300C, 7608),
        Reg(0x0104, 0),      Reg(0x3012, 0x5F)};
    EXPECT_EQ(timed(), expected) << show(timed());
    EXPECT_EQ(m07.lineLength, 7608);
}

TEST_F(Cmos2Models, Model07WithoutItsSensorFailsTheStart)
{
    struct Case {
        const char *name;
        std::vector<uint16_t> answers; // chip-id register, read by read
        uint32_t flags;
        int32_t result;
        size_t reads;
    };
    // The start gives up after six reads. The second row succeeds on its third read, and with the
    // bypass flag the first answer is taken whatever it is.
    const Case cases[] = {
        {"never 0x2Cxx", {0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234}, 0, E_GEN_FAILURE, 6},
        {"on the third read", {0, 0x1234, 0x2C00}, 0, S_OK, 3},
        {"any id with the bypass flag", {0x1234}, PRIVFLAG_BYPASS, S_OK, 1},
    };
    for (const Case &c : cases) {
        started<CCmosModel07>(NewCmosModel07);
        for (uint16_t a : c.answers)
            answerSensor(a);
        // The error mask is needed along with the case's flag, or the timeout line would not reach
        // the sink.
        g_privateFlags.store(kLogErrorMask | c.flags);
        setLogSink(&sink, 0);
        EXPECT_EQ(impl->InitSensor(0), c.result) << c.name;
        const auto reads = regs().log(0x0A);
        EXPECT_EQ(reads.size(), c.reads) << c.name;
        if (c.result < 0) {
            EXPECT_TRUE(sink.has("InitSensor: chipid timeout, chipid = 0x1234")) << c.name;
            // Six reads have five pauses between them; there is none after the last read.
            EXPECT_EQ(clock.sleeps, std::vector<uint32_t>(5, 30)) << c.name;
            EXPECT_EQ(writes().size(), 0u) << "nothing is written without the sensor";
        } else {
            for (const std::string &l : sink.lines)
                EXPECT_EQ(l.find("chipid timeout"), std::string::npos) << c.name;
        }
        // Detaches the sink before the next case opens its model, so that only the start itself is
        // logged.
        setLogSink(nullptr, 0);
    }
}

TEST_F(Cmos2Models, Model10StartOnBothFpgaGenerations)
{
    for (uint16_t fpga : {0x0103, 0x0102}) {
        auto &m = started<CCmosModel10>(NewCmosModel10);
        m.fpgaVersion_ = fpga, m.Speed = 2;
        // 0x0900 counts as ready on the first poll. The next test uses 0x0800, which never does.
        regs().setSensorReg(0x3016, 0x0900);
        EXPECT_EQ(impl->InitSensor(0), S_OK);
        const bool newFpga = fpga == 0x0103;
        // The newer FPGA gets 0x316C and 0x316D where the older one gets 0x306C and 0x306D. It
        // also waits 10 ms after the list, a pause the older one must not have.
        const W clocks =
            newFpga ? W{Reg(0x3061, 0xB1), Reg(0x3062, 0),    Reg(0x316C, 0x2C),
                        Reg(0x316D, 9),    Reg(0x3170, 0x60), Reg(0x3171, 0x18),
                        Reg(0x3516, 0),    Reg(0x3517, 0x1B), Pause(10)}
                    : W{Reg(0x3061, 0x31), Reg(0x3062, 0),    Reg(0x306C, 0x2C), Reg(0x306D, 9),
                        Reg(0x3170, 0x60), Reg(0x3171, 0x1A), Reg(0x3516, 0),    Reg(0x3517, 0x1B)};
        const W window = {Reg(0x3001, 1),
                          Reg(0x3036, newFpga ? 0x1A : 0x18),
                          Reg(0x3038, 8),
                          Reg(0x3039, 0),
                          Reg(0x303A, newFpga ? 0x0A : 0),
                          Reg(0x303B, 6),
                          Reg(0x303C, 8),
                          Reg(0x303D, 0),
                          Reg(0x303E, 0),
                          Reg(0x303F, 8),
                          Fpga16(0xA200, 512),
                          Fpga16(0xA400, 1536),
                          Fpga16(0xA600, 0),
                          Fpga16(0xA800, newFpga ? 27 : 12),
                          Reg(0x3001, 0)};
        // The speed, then the exposure time for its line length.
        const W speed = {Fpga16(0xB600, 1),
                         Fpga16(0x5A00, 0),
                         Fpga16(0x5C00, 12288),
                         Fpga16(0x5E00, 0),
                         Fpga16(0x8000, newFpga ? 1336 : 1380),
                         Reg(0x3001, 1),
                         Fpga16(0x4000, 0),
                         Fpga16(0x5000, 0x691),
                         Reg(0x301E, newFpga ? 0xC7 : 0xCD),
                         Reg(0x301F, 5),
                         Reg(0x3020, 0),
                         Reg(0x3001, 0)};
        // The two generations end differently: the newer one gets pauses around its 0x3044 writes,
        // the older one four writes before 0x3000 = 0 and no pause.
        const W start =
            newFpga ? W{Reg(0x3000, 0), Pause(25), Reg(0x3044, 0xE5), Pause(20), Reg(0x3044, 0xA5)}
                    : W{Reg(0x3044, 2), Reg(0x3504, 0x0C), Reg(0x3505, 0x0C), Reg(0x350B, 1),
                        Reg(0x3000, 0)};
        // Joined from the parts above in the order of the wire. The flush appears twice, before
        // the resolution table and after the speed, and the mode word at 0x2000 is 0 for index 0.
        const W expected = W{Read(0x0A, 0x3016), Reg(0x3003, 1), Pause(10)} + clocks +
                           tableOf(kCmos10InitTable.data(), kCmos10InitTableWords) +
                           W{Request(0x22, 0, 1), Reg(0x3000, 1), Reg(0x3005, 2), Reg(0x3006, 0),
                             Reg(0x3007, 0x40),   Reg(0x3008, 1), Reg(0x3009, 2), Reg(0x3010, 1)} +
                           kFlush +
                           tableOf(kCmos10ResolutionTable.data(), kCmos10ResolutionTableWords) +
                           window + speed + kFlush + W{Fpga16(0x2000, 0)} + start +
                           W{Fpga16(0x0A00, 0), Fpga16(0x0A00, 0xFFFF)};
        EXPECT_EQ(timed(), expected) << fpga << ": " << show(timed());
    }
    // At index 1 the FPGA mode word is 2.
    started<CCmosModel10>(NewCmosModel10);
    regs().setSensorReg(0x3016, 0x0900);
    EXPECT_EQ(impl->InitSensor(1), S_OK);
    const W w = writes();
    EXPECT_NE(std::find(w.begin(), w.end(), Fpga16(0x2000, 2)), w.end());
}

TEST_F(Cmos2Models, Model10GoesOnAfterThirtyMissedPolls)
{
    started<CCmosModel10>(NewCmosModel10);
    regs().setSensorReg(0x3016, 0x0800);
    trace(kLogErrorMask);
    // A sensor that never gets ready is reported but does not fail the start, unlike a missing
    // chip id on model 07.
    EXPECT_EQ(impl->InitSensor(0), S_OK);
    EXPECT_EQ(regs().log(0x0A).size(), 30u);
    // Each of the 30 polls is followed by 30 ms, the last one too. The 10 ms after them belong to
    // the 0x3003 write, which shows that the start went on.
    EXPECT_EQ(std::vector<uint32_t>(clock.sleeps.begin(), clock.sleeps.begin() + 31), [] {
        std::vector<uint32_t> v(30, 30);
        v.push_back(10);
        return v;
    }());
    // The report of the tables without data, then the one line of the missed polls.
    EXPECT_EQ(std::count_if(sink.lines.begin(), sink.lines.end(),
                            [](const std::string &l) { return l.rfind("InitSensor:", 0) == 0; }),
              2);
    EXPECT_TRUE(sink.has("InitSensor: sensor not ready, 0x0800"));
    const W w = writes();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.back(), Fpga16(0x0A00, 0xFFFF)) << "the start completes";
}

TEST_F(Cmos2Models, Model11StartsWithWindowAndSpeed)
{
    auto &m = started<CCmosModel11>(NewCmosModel11);
    m.Speed = 2, m.Skip = 1;
    EXPECT_EQ(impl->InitSensor(2), S_OK);
    // A row is 2 x 600 + 640 = 1840 clocks. Register 0x11 holds 0x16 = 22 and 0x12 holds 11, which
    // at 12 x 22 / (11 + 1) is 22 MHz. 10,000 us are then 220,000 clocks or 119.6 rows, sent as
    // 120 = 0x78.
    EXPECT_EQ(timed(), (W{Reg(0x0D, 1),    Pause(30),         Reg(0x0D, 0),    Pause(30),
                          Reg(0x10, 0x51), Reg(0x11, 0x1001), Reg(0x12, 3),    Pause(30),
                          Reg(0x10, 0x53), Pause(10),         Reg(0x49, 0),    Reg(0x01, 0x42),
                          Reg(0x02, 0x20), Reg(0x03, 1919),   Reg(0x04, 2559), Reg(0x22, 0x03),
                          Reg(0x23, 0x03), Reg(0x05, 600),    Reg(0x10, 0x51), Reg(0x11, 0x1601),
                          Reg(0x12, 11),   Pause(30),         Reg(0x10, 0x53), Reg(0x08, 0),
                          Reg(0x09, 0x78)}))
        << show(timed());
    EXPECT_EQ(m.hblank, 600u);
    EXPECT_EQ(m.roiWidth, 640u);
    started<CCmosModel11>(NewCmosModel11);
    // The second start checks that index 0 has its own window origin and blanking, 450 where index
    // 2 has 600.
    EXPECT_EQ(impl->InitSensor(0), S_OK);
    const W w = writes();
    EXPECT_NE(std::find(w.begin(), w.end(), Reg(0x01, 0x36)), w.end());
    EXPECT_NE(std::find(w.begin(), w.end(), Reg(0x05, 450)), w.end());
}

TEST_F(Cmos2Models, Model12StartsThroughTheFpgaWait)
{
    auto &m = started<CCmosModel12>(NewCmosModel12);
    // The upper half, 0x521A, is the id the wait looks for, so it ends on its first read. The
    // version comes from the second word.
    regs().setFpga(0xFFFF, 0x521A0800);
    regs().setFpga(0xFEFF, 0x01000800);
    m.Speed = 2;
    EXPECT_EQ(impl->InitSensor(0), S_OK);
    EXPECT_EQ(m.fpgaVersion_, 0x0100);
    // Sizes follow from the corners: 2603 - 4 + 1 = 2600 and 1955 - 4 + 1 = 1952. The sensor part
    // is closed by 0x0104 = 0 before the FPGA gets its own window.
    const W window = {Reg(0x0104, 0x100), Reg(0x0344, 4),      Reg(0x0348, 2603),
                      Reg(0x0346, 4),     Reg(0x034A, 1955),   Reg(0x034C, 2600),
                      Reg(0x034E, 1952),  Reg(0x3040, 0x4041), Reg(0x300A, 2092),
                      Reg(0x0104, 0),     Fpga16(0xA200, 648), Fpga16(0xA400, 1944),
                      Fpga16(0xA600, 0),  Fpga16(0xA800, 0)};
    // The line length is (2592 + 3288) x 22 / 10 = 12,936.
    const W speed = {Fpga16(0xB600, 1), Fpga16(0x5A00, 0), Fpga16(0x5C00, 19683), Fpga16(0x5E00, 0),
                     Reg(0x300C, (2592 + 3288) * 22 / 10), Reg(0x3012, 0x93)};
    const W expected =
        W{Read(0x0C, 0xFFFF),
          Read(0x0C, 0xFEFF),
          Reg(0x0103, 1),
          Pause(100),
          Reg(0x0300, 5),
          Reg(0x0302, 1),
          Reg(0x0304, 0x0303),
          Reg(0x0306, 0x785D),
          Reg(0x0308, 10),
          Reg(0x030A, 1),
          Pause(10)} +
        tableOf(kCmos12StartTable.data(), kCmos12StartTableWords) + W{Request(0x22, 0, 1)} +
        kFlush + window + speed + kFlush +
        W{Fpga16(0x2000, 2), Pause(30), Reg(0x301A, 2), Pause(10), Reg(0x301A, 0x0214)};
    EXPECT_EQ(timed(), expected) << show(timed());
}

TEST_F(Cmos2Models, Model12FpgaWaitEdges)
{
    // The FPGA never reports its id: 30 pauses, one error line, and the start completes.
    started<CCmosModel12>(NewCmosModel12);
    regs().setFpga(0xFFFF, 0x12340800);
    regs().setFpga(0xFEFF, 0x01000800);
    trace(kLogErrorMask);
    EXPECT_EQ(impl->InitSensor(0), S_OK);
    // Thirty reads of the id and one of the version, which is still read after the wait has run
    // out.
    EXPECT_EQ(regs().log(0x0C).size(), 31u);
    // The 100 ms at the end follow the sensor reset, so the start went on after its thirty polls.
    EXPECT_EQ(std::vector<uint32_t>(clock.sleeps.begin(), clock.sleeps.begin() + 31), [] {
        std::vector<uint32_t> v(30, 30);
        v.push_back(100);
        return v;
    }());
    EXPECT_EQ(std::count_if(sink.lines.begin(), sink.lines.end(),
                            [](const std::string &l) { return l.rfind("WaitFpgaReady", 0) == 0; }),
              1);
    EXPECT_TRUE(sink.has("WaitFpgaReady: fpga not ready, 0x1234"));
    W w = writes();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.back(), Reg(0x301A, 0x0214));

    // A failing PLL table returns at once.
    started<CCmosModel12>(NewCmosModel12);
    regs().setFpga(0xFFFF, 0x521A0800);
    regs().failRequest(2 + 1 + 3, kUsbErrorPipe); // two reads, the reset, the third PLL pair
    EXPECT_EQ(impl->InitSensor(0), UsbErrorToHresult(kUsbErrorPipe));
    EXPECT_EQ(regs().log().size(), 6u);
}

TEST_F(Cmos2Models, AFailingMarkedTableEndsTheStart)
{
    struct Case {
        const char *name;
        ModelFactory factory;
        // Counted from 1 without pauses. For the resolution table of model 13, 18 requests go
        // first, and the 19th is its 0x20 write.
        uint32_t failAt; // request ordinal within the start
    };
    const Case cases[] = {
        {"13 first table", NewCmosModel13, 3},
        {"13 resolution table", NewCmosModel13, 19},
        {"14 init table", NewCmosModel14, 2},
        {"14 second table", NewCmosModel14, 1 + 7 + 4}, // 7 known rows of the 121
        {"09 table", NewCmosModel09, 4},
        {"11 table", NewCmosModel11, 5},
        {"07 clock table", NewCmosModel07, 3},
        {"07 second table", NewCmosModel07, 1 + 9 + 2},
        {"10 clocks", NewCmosModel10, 2 + 2},
        {"10 init table", NewCmosModel10, 2 + 8 + 5},
        {"10 mode table", NewCmosModel10, 2 + 8 + 10 + 1 + 3}, // 10 known rows of the 82
    };
    for (const Case &c : cases) {
        started<Cam>(c.factory);
        // Set for each case, though only model 07 checks the first register and model 10 the
        // second. Both then pass their first read, which keeps the ordinals in the table right.
        regs().setSensorReg(0x0000, 0x2C01);
        regs().setSensorReg(0x3016, 0x0900);
        if (auto *m10 = dynamic_cast<CCmosModel10 *>(impl))
            m10->fpgaVersion_ = 0x0103;
        // The log must end with the failed request: one more entry would mean the start went on
        // after the error.
        regs().failRequest(c.failAt, kUsbErrorPipe);
        EXPECT_EQ(impl->InitSensor(0), UsbErrorToHresult(kUsbErrorPipe)) << c.name;
        EXPECT_EQ(regs().log().size(), c.failAt) << c.name;
    }
}

// --- The still switch ------------------------------------------------------------------------

TEST_F(Cmos2Models, Model12SwitchesOnlyToAnotherIndex)
{
    // The model already has index 1, so entering and leaving must both return before the first
    // request and even before the first sleep.
    for (uint8_t enter : {1, 0}) {
        auto &m = started<CCmosModel12>(NewCmosModel12);
        m.ResolutionIndex = 1;
        impl->StillCapture(1, enter, 0);
        EXPECT_TRUE(regs().log().empty()) << int(enter);
        EXPECT_TRUE(clock.sleeps.empty()) << int(enter);
    }
    auto &m = started<CCmosModel12>(NewCmosModel12);
    // This switch passes through the FPGA wait again, and with the id set it does not run out its
    // polls.
    regs().setFpga(0xFFFF, 0x521A0800);
    m.ResolutionIndex = 0;
    impl->StillCapture(2, 1, 0);
    EXPECT_EQ(m.ResolutionIndex, 2);
    const W w = timed();
    ASSERT_GE(w.size(), 3u);
    // The whole switch is enclosed by two 0x01 requests, with 4 first and 3 last.
    EXPECT_EQ(w.front(), Request(0x01, 15, 4));
    EXPECT_EQ(w.back(), Request(0x01, 15, 3));
    EXPECT_NE(std::find(w.begin(), w.end(), Fpga16(0x2000, 1)), w.end()) << "index 2's mode";
    EXPECT_NE(std::find(w.begin(), w.end(), Reg(0x301A, 0x0214)), w.end());
}

TEST_F(Cmos2Models, Model09StillWindowAndReturn)
{
    auto &m = started<CCmosModel09>(NewCmosModel09);
    m.Speed = 3;
    impl->StillCapture(2, 1, 0);
    // 10,000 us over rows of max(349 + 680 + 1013, 1947) at speed 0: four times as long.
    const uint16_t rows = static_cast<uint16_t>((10000ull * 48 + 2042 * 2) / (2042 * 4));
    EXPECT_EQ(timed(), (W{Reg(0x01, 0x16), Reg(0x02, 0x24), Reg(0x03, 0x5F9), Reg(0x04, 0x7F7),
                          Reg(0x22, 0x22), Reg(0x23, 0x22), Reg(0x0A, 0x8002), Reg(0x05, 349),
                          Reg(0x06, 150), Pause(5), Reg(0x09, rows), Reg(0x0B, 1)}))
        << show(timed());
    // The 10 ms come before the first write and the 20 ms after the last, so only the 5 ms between
    // two writes show in the trace above.
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{10, 5, 20}));
    EXPECT_EQ(m.hblank, 349);
    EXPECT_EQ(m.roiWidth, 680);
    EXPECT_EQ(m.ResolutionIndex, 2);

    forget();
    // Cleared by hand so that the 1 expected below can only come from leaving. The switch back
    // writes nothing and only marks the window as pending.
    m.roiPending_ = 0;
    impl->StillCapture(0, 0, 0);
    EXPECT_TRUE(regs().log().empty());
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{10, 20}));
    EXPECT_EQ(m.roiPending_, 1);
    EXPECT_EQ(m.ResolutionIndex, 0);
}

TEST_F(Cmos2Models, Model07StillReadModeByBinOrSkip)
{
    struct Case {
        uint8_t index;
        uint32_t skip;
        uint16_t readMode;
        uint16_t r3016;
        uint16_t line;
    };
    // At index 1 and 2, skip 0 adds bit 0x400 to the read mode and sends 0x222 to 0x3016. At index
    // 0 the skip setting changes neither.
    const Case cases[] = {
        {1, 0, 0x4C3, 0x222, 5584}, {1, 1, 0xC3, 0x121, 5584},  {0, 0, 0x41, 0x121, 10168},
        {0, 1, 0x41, 0x121, 10168}, {2, 0, 0x5C7, 0x222, 2992}, {2, 1, 0x1C7, 0x121, 2992},
    };
    for (const Case &c : cases) {
        auto &m = started<CCmosModel07>(NewCmosModel07);
        m.Skip = c.skip;
        impl->StillCapture(c.index, 1, 0);
        const W w = writes();
        // Sixteen writes. The read mode is the sixth and the 0x3016 write the seventh; the line
        // length is the fifth of the seven after them. The exposure time comes just before the
        // closing 0x301A write.
        ASSERT_EQ(w.size(), 6u + 1u + 7u + 1u + 1u) << int(c.index) << ", with the exposure time";
        EXPECT_EQ(w[5], Reg(0x3040, c.readMode)) << int(c.index) << " " << c.skip;
        EXPECT_EQ(w[6], Reg(0x3016, c.r3016)) << int(c.index) << " " << c.skip;
        EXPECT_EQ(w[11], Reg(0x300C, c.line));
        EXPECT_EQ(w.back(), Reg(0x301A, 0x10DE));
        EXPECT_EQ(m.lineLength, c.line);
        EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{10, 5, 30}));
    }
    auto &m = started<CCmosModel07>(NewCmosModel07);
    // As with model 09, leaving sends no window and only sets the mark, but here the stream word
    // 0x10DE still goes out.
    m.roiPending_ = 0;
    impl->StillCapture(0, 0, 0);
    EXPECT_EQ(writes(), (W{Reg(0x301A, 0x10DE)}));
    EXPECT_EQ(m.roiPending_, 1);
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{10, 30}));
}

TEST_F(Cmos2Models, Model11StillEnteringAndLeaving)
{
    auto &m = started<CCmosModel11>(NewCmosModel11);
    m.Skip = 1, m.Speed = 4;
    impl->StillCapture(2, 1, 0);
    EXPECT_EQ(m.hblank, 600u);
    EXPECT_EQ(m.roiWidth, 640u);
    // Speed level 0 at index 2, then rows of 2 x 600 + 640 = 1840 at its 14 MHz clock.
    const uint16_t rows = static_cast<uint16_t>((10000ull * 14 + 920) / 1840);
    EXPECT_EQ(clock.sleeps.front(), 10u);
    EXPECT_EQ(timed(), (W{Reg(0x01, 0x42), Reg(0x02, 0x20), Reg(0x03, 1919), Reg(0x04, 2559),
                          Reg(0x22, 0x03), Reg(0x23, 0x03), Reg(0x05, 600), Reg(0x10, 0x51),
                          Reg(0x11, 0x1C01), Reg(0x12, 23), Pause(30), Reg(0x10, 0x53),
                          Reg(0x08, 0), Reg(0x09, rows), Reg(0x0B, 1)}))
        << show(timed());

    forget();
    // Entering used level 0 although 4 was stored, so the value found below proves that the stored
    // level survived the still.
    impl->StillCapture(0, 0, 0);
    const W w = writes();
    // Leaving: the stored level again (4 at index 0: M 0x14, P 5).
    EXPECT_NE(std::find(w.begin(), w.end(), Reg(0x11, 0x1401)), w.end()) << show(w);
    EXPECT_EQ(w.back(), Reg(0x0B, 1));
}

TEST_F(Cmos2Models, Model10StillSameStepsBothWays)
{
    for (uint8_t enter : {1, 0}) {
        auto &m = started<CCmosModel10>(NewCmosModel10);
        m.fpgaVersion_ = 0x0103;
        impl->StillCapture(1, enter, 0);
        EXPECT_EQ(m.ResolutionIndex, 1);
        const W w = timed();
        // The flush starts after two writes of 0 to 0x0A00. Its last 1 ms and the 10 ms of the
        // switch fall between the same two requests and count as one pause of 11.
        const W head = {Fpga16(0x0A00, 0), Fpga16(0x0A00, 0), Fpga16(0xB200, 1), Pause(1),
                        Request(0x2A),     Pause(30),         Fpga16(0xB200, 0), Pause(11)};
        ASSERT_GT(w.size(), head.size());
        EXPECT_EQ(W(w.begin(), w.begin() + head.size()), head) << int(enter);
        // The mode word 2 is the one the start sends for index 1. The trace ends as the start
        // does, with 0 and then 0xFFFF at 0x0A00.
        EXPECT_EQ(W(w.end() - 3, w.end()),
                  (W{Fpga16(0x2000, 2), Fpga16(0x0A00, 0), Fpga16(0x0A00, 0xFFFF)}))
            << int(enter) << show(w);
        // This sleep follows the last request and is therefore missing from the trace.
        EXPECT_EQ(clock.sleeps.back(), 200u);
        EXPECT_EQ(m.roiWidth, 1024);
        EXPECT_EQ(m.roiHeight, 768);
    }
}

// For these two models the switch is a step without effect: no request and no sleep, whether
// entering or leaving.
TEST_F(Cmos2Models, Models13And14KeepTheEmptySwitch)
{
    for (ModelFactory f : {NewCmosModel13, NewCmosModel14}) {
        started<Cam>(f);
        impl->StillCapture(1, 1, 0);
        impl->StillCapture(0, 0, 0);
        EXPECT_TRUE(regs().log().empty());
        EXPECT_TRUE(clock.sleeps.empty());
    }
}

} // namespace
} // namespace calvex::test

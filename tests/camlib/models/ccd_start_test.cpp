// The sensor start of the CCD models, each model's whole trace: chip-id wait, after-id steps per
// link, vertical-transfer and mode tables per index, binning, speed, exposure and warm-up.

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/ccd_models.h"
#include "camlib/models/model_factories.h"
#include "tests/camlib/models/sensor_fixture.h"

namespace calvex::test
{
namespace
{

using W = std::vector<SensorWrite>;

// When the start sleeps around its chip-id poll. ReadThen30 reads first and waits 30 ms after a
// wrong answer; Before100 waits 100 ms ahead of each read; Initial100 waits 100 ms once, before
// the id request itself, and then polls like ReadThen30.
enum class IdWait { ReadThen30, Before100, Initial100 };

// expectedHead() sends o, l, v, f, w, h to the registers 0x1000, 0x2000, 0x3000, 0x4000, 0x1300
// and 0x1400, in that order. The constants are filled by position, so two swapped numbers compile
// and show only as a wrong trace.
struct Mode {
    uint32_t vtPairs; // pairs of the vertical-transfer table; kNone: no mode at all
    uint32_t o, l, v, f, w, h;
};
// A pair count of 0 is a real mode (kM0102), so 0 cannot mark a missing one; 99 lies outside the
// counts 0, 16 and 20 used below.
constexpr uint32_t kNone = 99;
constexpr Mode kNoMode = {kNone, 0, 0, 0, 0, 0, 0};

// Steps and InMode both expect 0x2800 = 0 at index 0, and 0x2800 = 1, 0x2900 = 0 at a higher
// index. They differ when an index has no mode: InMode then expects no binning write, Steps still
// does.
enum class Binning { None, Steps, InMode };

// One row per model, filled by position: a field added in the middle shifts the later initializers
// of every row in cases().
struct StartCase {
    const char *name;
    // Also serves as the model's identity: expectedHead() compares it with NewCcdModel03 to pick
    // that model's order of writes.
    ModelFactory factory;
    // The request is written to this register and the id is polled from the same one, so without
    // an answer the poll reads the request value back.
    uint16_t idReg;
    uint32_t request;
    // The value that ends the poll. Its low bits repeat the request (0x825 in 0x99280825), so the
    // request read back must not be taken for the id.
    uint32_t id;
    IdWait wait;
    W afterUsb3; // after the id up to the mode
    W afterUsb2;
    std::array<Mode, 3> modes;
    bool usb2Patch;
    Binning binning;
    // Number of writes between the head and the exposure. A wrong number here moves the whole tail
    // and fails the size check.
    uint32_t speedWrites;
    // 0 means no warm-up: the tail then loses the writes to 0x75 and 0x4000 and four releases, and
    // shrinks from 8 entries to 2.
    uint32_t warmupMs;
};

// Turns a flat list of register, value, register, value into 32-bit FPGA writes: {0x0138, 0xA3B11,
// 0x0000, 0x14} becomes two entries. The count must be even, as each step reads two words.
W fpgaPairs(std::initializer_list<uint32_t> words)
{
    W out;
    for (auto it = words.begin(); it != words.end(); it += 2)
        out.push_back(Fpga32(static_cast<uint16_t>(*it), *(it + 1)));
    return out;
}

const Mode kM0102 = {0, 454, 1830, 140, 1200, 1376, 1040};
const Mode kM03 = {16, 453, 1829, 140, 1181, 1376, 1040};
const Mode kM04a = {16, 397, 2366, 24, 1521, 1938, 1460};
const Mode kM04b = {20, 397, 2366, 105, 1327, 1610, 1212};
const Mode kM04c = {20, 397, 2366, 154, 1267, 1930, 1092};
const Mode kM05b = {20, 397, 2366, 85, 1307, 1610, 1212};
const Mode kM06a = {16, 436, 3184, 61, 2261, 2748, 2200};
const Mode kM06b = {16, 436, 3184, 119, 1211, 2748, 1092};
const Mode kM07b = {16, 436, 3184, 140, 1301, 2748, 1092};
const Mode kM08 = {16, 484, 3872, 56, 3139, 3388, 2712};
const Mode kM09 = {16, 452, 4702, 76, 3144, 4248, 2836};
const Mode kM12a = {16, 397, 2366, 24, 1601, 1938, 1460};
const Mode kM12b = {16, 397, 2366, 85, 1387, 1610, 1212};
const Mode kM12c = {16, 397, 2366, 154, 1267, 1930, 1092};

// Traces are compared by position, so the order of the pairs counts: here 0x0138 goes before
// 0x0000, in kAfter0405 after it.
const W kIdClock0102 = fpgaPairs({0x0138, 0xA3B11, 0x0000, 0x14});
const W kAfter0405 = fpgaPairs({0x0000, 0x14, 0x0138, 0xA2505});
// Models 06 and 07 read this register between the id and the clock, so its answer has to be queued
// behind the id's.
const W kVersion = {Read(0x0C, 0xFFF0)};

const std::vector<StartCase> &cases()
{
    // Built on the first call, which comes from a test body, so the namespace-scope constants
    // copied into the rows have been constructed by then.
    static const std::vector<StartCase> kCases = {
        {"01",
         NewCcdModel01,
         0xFFF9,
         0x825,
         0x99280825,
         IdWait::ReadThen30,
         kIdClock0102,
         kIdClock0102,
         {kM0102, kM0102, kM0102},
         false,
         Binning::None,
         20,
         800},
        {"02",
         NewCcdModel02,
         0xFFF9,
         0x825,
         0x99280825,
         IdWait::ReadThen30,
         kIdClock0102,
         kIdClock0102,
         {kM0102, kM0102, kM0102},
         false,
         Binning::None,
         20,
         800},
        {"03",
         NewCcdModel03,
         0xFFF9,
         0x825,
         0x99280825,
         IdWait::Before100,
         fpgaPairs({0x1100, 1, 0x0138, 0xA3F1D, 0x0034, 0x11C04, 0x0036, 0x6666666, 0x0037,
                    0x6666666, 0x0000, 0x14, 0x5000, 0}),
         fpgaPairs({0x1100, 0, 0x0138, 0xA3310, 0x0034, 0x11701, 0x0036, 0x6666666, 0x0037,
                    0x6666666, 0x0000, 0x14, 0x5000, 0}),
         {kM03, kM03, kM03},
         false,
         Binning::Steps,
         18,
         300},
        {"04",
         NewCcdModel04,
         0xFFFE,
         0x674,
         0x99280674,
         IdWait::ReadThen30,
         kAfter0405,
         kAfter0405,
         {kM04a, kM04b, kM04c},
         false,
         Binning::None,
         20,
         800},
        {"05",
         NewCcdModel05,
         0xFFFE,
         0x674,
         0x99280674,
         IdWait::ReadThen30,
         kAfter0405,
         kAfter0405,
         {kM04a, kM05b, kM04c},
         false,
         Binning::None,
         20,
         800},
        {"06",
         NewCcdModel06,
         0xFFFB,
         0x694,
         0x99280694,
         IdWait::ReadThen30,
         kVersion + fpgaPairs({0x0000, 0x14, 0x0138, 0xA2003}),
         kVersion + fpgaPairs({0x0000, 0x14, 0x0138, 0xA2003}),
         {kM06a, kM06b, kNoMode},
         true,
         Binning::None,
         18,
         800},
        {"07",
         NewCcdModel07,
         0xFFFB,
         0x694,
         0x99280694,
         IdWait::ReadThen30,
         kVersion + fpgaPairs({0x0000, 0x14, 0x0138, 0xA2504}),
         kVersion + fpgaPairs({0x0000, 0x14, 0x0138, 0xA2504}),
         {kM06a, kM07b, kNoMode},
         true,
         Binning::None,
         18,
         800},
        {"08",
         NewCcdModel08,
         0xFFFD,
         0x814,
         0x99280814,
         IdWait::Before100,
         fpgaPairs({0x1200, 1, 0x0000, 0x14}),
         fpgaPairs({0x0138, 0xA2904, 0x0034, 0x11502, 0x1100, 0, 0x0000, 0x14}),
         {kM08, kM08, kM08},
         false,
         Binning::Steps,
         18,
         600},
        {"09",
         NewCcdModel09,
         0xFFFC,
         0x834,
         0x99280834,
         IdWait::Before100,
         fpgaPairs({0x1100, 1, 0x0138, 0xA2808, 0x0034, 0x11C0D, 0x0104, 4, 0x0000, 0x14}),
         fpgaPairs({0x1100, 0, 0x0138, 0xA2109, 0x0034, 0x11F11, 0x0104, 4, 0x0036, 0x222222,
                    0x0037, 0x222222, 0x0000, 0x14}),
         {kM09, kM09, kM09},
         false,
         Binning::Steps,
         18,
         600},
        {"10",
         NewCcdModel10,
         0xFFF9,
         0x825,
         0x99280825,
         IdWait::ReadThen30,
         fpgaPairs({0x0138, 0xA3B11, 0x0104, 4, 0x0000, 0x14}),
         fpgaPairs({0x0138, 0xA3B11, 0x0104, 4, 0x0000, 0x14}),
         {kM0102, kM0102, kM0102},
         false,
         Binning::None,
         20,
         800},
        {"11",
         NewCcdModel11,
         0xFFF9,
         0x825,
         0x99280825,
         IdWait::ReadThen30,
         kIdClock0102,
         kIdClock0102,
         {kM0102, kM0102, kM0102},
         false,
         Binning::None,
         20,
         800},
        {"12",
         NewCcdModel12,
         0xFFFE,
         0x674,
         0x99280674,
         IdWait::ReadThen30,
         fpgaPairs({0x0000, 0x14, 0x0138, 0xA2D05}),
         fpgaPairs({0x0000, 0x14, 0x0138, 0xA2D05}),
         {kM12a, kM12b, kM12c},
         false,
         Binning::None,
         20,
         800},
        {"13",
         NewCcdModel13,
         0xFFFE,
         0x674,
         0x99280674,
         IdWait::ReadThen30,
         fpgaPairs({0x0000, 0x14, 0x0138, 0xA2D05}),
         fpgaPairs({0x0000, 0x14, 0x0138, 0xA2D05}),
         {kM12a, kM12b, kM12c},
         false,
         Binning::None,
         20,
         800},
        {"14",
         NewCcdModel14,
         0xFFFB,
         0x694,
         0x99280694,
         IdWait::ReadThen30,
         fpgaPairs({0x0000, 0x14, 0x0138, 0xA2F07}),
         fpgaPairs({0x0000, 0x14, 0x0138, 0xA2F07}),
         {kM06a, kM06b, kNoMode},
         true,
         Binning::None,
         18,
         800},
        {"15",
         NewCcdModel15,
         0xFFFB,
         0x694,
         0x99280694,
         IdWait::ReadThen30,
         fpgaPairs({0x0000, 0x14, 0x0138, 0xA2504}),
         fpgaPairs({0x0000, 0x14, 0x0138, 0xA2504}),
         {kM06a, kM07b, kNoMode},
         true,
         Binning::None,
         18,
         800},
        {"16",
         NewCcdModel16,
         0xFFFD,
         0x814,
         0x99280814,
         IdWait::Initial100,
         fpgaPairs({0x1200, 1, 0x0000, 0x14}),
         fpgaPairs({0x1100, 0, 0x0138, 0xA2606, 0x0034, 0x10D01, 0x0000, 0x14}),
         {kM08, kM08, kNoMode},
         false,
         Binning::InMode,
         18,
         0},
        {"17",
         NewCcdModel17,
         0xFFFC,
         0x834,
         0x99280834,
         IdWait::Initial100,
         fpgaPairs({0x1200, 1, 0x0000, 0x14}),
         fpgaPairs({0x1100, 0, 0x0138, 0xA2808, 0x0034, 0x11004, 0x0000, 0x14}),
         {kM09, kM09, kNoMode},
         false,
         Binning::InMode,
         18,
         0},
    };
    return kCases;
}

// Model 03's vertical-transfer block; the other models' blocks have no known row and send
// nothing.
const W kVt03 =
    fpgaPairs({0x0560, 0x1,       0x0561, 0x100000,  0x0562, 0x725,     0x0563, 0x108000,
               0x0564, 0x3FFFFFF, 0x0565, 0x3FFFFFF, 0x0566, 0x3FFFFFF, 0x0567, 0x938000,
               0x0568, 0x2001,    0x0569, 0,         0x056A, 0x1FFF,    0x056B, 0x1FFF,
               0x056C, 0x1FFF,    0x056D, 0x1FFF,    0x056E, 0x1FFF,    0x056F, 0x1FFF});

// The expected trace up to the speed block.
W expectedHead(const StartCase &c, Link link, uint8_t index, uint32_t reads)
{
    // A wait ahead of the request has no entry here; checkWholeTrace() looks for it in
    // clock.sleeps instead.
    W out = {Fpga32(c.idReg, c.request)};
    // One entry per poll of the id register: reads must equal the n given to answerIdAt(), the
    // last read being the one that finds the id.
    for (uint32_t i = 0; i < reads; ++i)
        out.push_back(Read(0x0C, c.idReg));
    out = out + (link == Link::Usb3 ? c.afterUsb3 : c.afterUsb2);
    // Model 03 already has 0x5000 at the end of both its link lists; adding it here would expect
    // it twice. The value is 0 because checkWholeTrace() selects RAW8; the RAW12 start below
    // expects 1.
    if (c.factory != NewCcdModel03)
        out.push_back(Fpga32(0x5000, 0));
    const Mode &m = c.modes[index];
    if (m.vtPairs != kNone) {
        if (c.factory == NewCcdModel03)
            out = out + kVt03;
        if (c.usb2Patch && index == 0 && link == Link::Usb2)
            out.push_back(Fpga32(0x0563, 0x46001));
        // For kM03 this expects 0x1000 = 453, 0x2000 = 1829, 0x3000 = 140, 0x4000 = 1181, 0x1300 =
        // 1376 and 0x1400 = 1040.
        out = out + fpgaPairs({0x1000, m.o, 0x2000, m.l, 0x3000, m.v, 0x4000, m.f, 0x1300, m.w,
                               0x1400, m.h});
        if (c.binning == Binning::InMode)
            out = out + (index == 0 ? fpgaPairs({0x2800, 0}) : fpgaPairs({0x2800, 1, 0x2900, 0}));
    }
    if (c.binning == Binning::Steps)
        out = out + (index == 0 ? fpgaPairs({0x2800, 0}) : fpgaPairs({0x2800, 1, 0x2900, 0}));
    return out;
}

class CcdStart : public SensorFixture
{
protected:
    // Keeps the reads, which the expected head contains, and leaves out the pauses, which it does
    // not.
    W withReads() { return SensorWrites(regs().log(), {false, true}); }

    // Answers the chip id at the n-th read (earlier reads answer 0).
    void answerIdAt(uint32_t n, uint32_t id)
    {
        // n counts from 1: answerIdAt(2, id) queues 0 and then the id, answerIdAt(1, id) the id
        // alone.
        for (uint32_t i = 1; i < n; ++i)
            answerFpga(0);
        answerFpga(id);
    }

    // Splits the trace in three: the head is compared entry by entry, the speed block by its
    // length and first register, the tail by register and, for the releases, by value.
    void checkWholeTrace(const StartCase &c, Link link, uint8_t index)
    {
        SCOPED_TRACE(std::string(c.name) + (link == Link::Usb3 ? " USB3" : " USB2") + " index " +
                     std::to_string(index));
        open<Cam>(c.factory, link);
        impl->pl->PixelFormat = RAW8;
        // The wrong first answer forces one wait of the poll into the recorded sleeps, where the
        // check further down finds it.
        answerIdAt(2, c.id);
        answerFpga(0x0500); // the FPGA version of the models that read it
        EXPECT_EQ(impl->InitSensor(index), S_OK);
        const W got = withReads();
        const W head = expectedHead(c, link, index, 2);
        ASSERT_GE(got.size(), head.size());
        for (size_t i = 0; i < head.size(); ++i)
            EXPECT_EQ(got[i], head[i]) << i;

        // The speed block, then exposure and releases.
        W tail;
        // The warm-up writes an exposure, then the releases 0, 0xFFFF, 0, 0. The closing pair 0,
        // 0xFFFF is expected with or without a warm-up.
        if (c.warmupMs)
            tail = {Fpga32(0x75, 0), Fpga32(0x4000, 0)};
        if (c.warmupMs)
            tail = tail + fpgaPairs({0x1500, 0, 0x1500, 0xFFFF, 0x1500, 0, 0x1500, 0});
        tail = tail + fpgaPairs({0x1500, 0, 0x1500, 0xFFFF});
        // Model 01 on USB 3 at index 0, for example, has 12 head entries (request, two reads, two
        // link writes, 0x5000, six mode writes), 20 speed writes and 8 tail entries, 40 in all.
        ASSERT_EQ(got.size(), head.size() + c.speedWrites + tail.size());
        EXPECT_EQ(got[head.size()].reg, 0x1800); // every layout opens with 0x1800 here
        for (size_t i = 0; i < tail.size(); ++i) {
            const SensorWrite &g = got[head.size() + c.speedWrites + i];
            EXPECT_EQ(g.reg, tail[i].reg) << i;
            // Only the releases have fixed values here. For 0x75 and 0x4000 the register order
            // alone is checked; their zeros in the tail are not compared.
            if (tail[i].reg == 0x1500) {
                EXPECT_EQ(g.value, tail[i].value) << i;
            }
        }
        // The waits: the id poll, the warm-up.
        const uint32_t poll = c.wait == IdWait::Before100 ? 100 : 30;
        ASSERT_FALSE(clock.sleeps.empty());
        if (c.wait == IdWait::Initial100)
            EXPECT_EQ(clock.sleeps[0], 100u);
        else
            EXPECT_EQ(clock.sleeps[0], poll);
        // With warmupMs 0 the search looks for a sleep of 0 ms and expects none. The warm-up
        // lengths 300, 600 and 800 differ from the poll waits 30 and 100, so a hit cannot come
        // from the poll.
        const bool warmed =
            std::find(clock.sleeps.begin(), clock.sleeps.end(), c.warmupMs) != clock.sleeps.end();
        EXPECT_EQ(warmed, c.warmupMs != 0);
    }
};

TEST_F(CcdStart, EveryModelsWholeTrace)
{
    for (const StartCase &c : cases()) {
        checkWholeTrace(c, Link::Usb3, 0);
        checkWholeTrace(c, Link::Usb2, 1);
        // Models 06, 07 and 14 to 17 have no mode at index 2; a later test covers that path for
        // model 06.
        if (c.modes[2].vtPairs != kNone)
            checkWholeTrace(c, Link::Usb2, 2);
    }
}

TEST_F(CcdStart, ChipIdWaitForms)
{
    struct Case {
        ModelFactory factory;
        W expected; // the id request and the first two reads with their waits
    };
    // Model 16's 100 ms wait comes before the first request, and the trace opens with that
    // request, so only its 30 ms poll shows here.
    const Case cases[] = {
        {NewCcdModel02, {Fpga32(0xFFF9, 0x825), Read(0x0C, 0xFFF9), Pause(30), Read(0x0C, 0xFFF9)}},
        {NewCcdModel03,
         {Fpga32(0xFFF9, 0x825), Pause(100), Read(0x0C, 0xFFF9), Pause(100), Read(0x0C, 0xFFF9)}},
        {NewCcdModel16, {Fpga32(0xFFFD, 0x814), Read(0x0C, 0xFFFD), Pause(30), Read(0x0C, 0xFFFD)}},
    };
    for (const Case &c : cases) {
        open<Cam>(c.factory);
        // Both queued answers are 0, so the poll has to read at least twice. The start's result
        // does not matter, only its opening entries.
        answerIdAt(2, 0);
        impl->InitSensor(0);
        const W got = SensorWrites(regs().log());
        ASSERT_GE(got.size(), c.expected.size());
        EXPECT_EQ(W(got.begin(), got.begin() + static_cast<long>(c.expected.size())), c.expected);
    }
}

TEST_F(CcdStart, AcceptedIdsChooseTheClock)
{
    struct Case {
        ModelFactory factory;
        uint32_t id;
        uint32_t clockValue;
    };
    // The accepted id can select the clock value: model 10 takes 0xA3614 for 0x99281825 but
    // 0xA3B11 for 0x99280825. Model 14 has one value for its two ids, model 15 keeps them apart.
    const Case cases[] = {
        {NewCcdModel10, 0x99281825, 0xA3614}, {NewCcdModel10, 0x99280825, 0xA3B11},
        {NewCcdModel11, 0x99281825, 0xA3614}, {NewCcdModel14, 0x99280694, 0xA2F07},
        {NewCcdModel14, 0x99280695, 0xA2F07}, {NewCcdModel15, 0x99280694, 0xA2504},
        {NewCcdModel15, 0x99280695, 0xA2F07},
    };
    for (const Case &c : cases) {
        open<Cam>(c.factory);
        answerIdAt(1, c.id);
        EXPECT_EQ(impl->InitSensor(0), S_OK) << std::hex << c.id;
        const W got = writes();
        EXPECT_NE(std::find(got.begin(), got.end(), Fpga32(0x0138, c.clockValue)), got.end())
            << std::hex << c.id;
    }
}

TEST_F(CcdStart, ChipIdTimeoutWritesNothingAfterTheRequest)
{
    for (ModelFactory f : {NewCcdModel02, NewCcdModel12}) {
        open<Cam>(f);
        trace(kLogErrorMask);
        const uint64_t started = virtualClock.monotonicMs();
        // The register keeps the request value, which is never the id.
        EXPECT_EQ(impl->InitSensor(0), E_GEN_FAILURE);
        EXPECT_GT(virtualClock.monotonicMs() - started, 3000u);
        const W got = writes();
        // writes() leaves out the reads, so one entry means that the request went out and nothing
        // but polling followed.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].reg, f == NewCcdModel02 ? 0xFFF9 : 0xFFFE);
        // The message carries the last value read. As no answer is queued, that is the request
        // itself: 0x825 or 0x674.
        const std::string line = f == NewCcdModel02
                                     ? "InitSensor: chipid timeout, chipid = 0x00000825"
                                     : "InitSensor: chipid timeout, chipid = 0x00000674";
        EXPECT_TRUE(sink.has(line)) << line;
    }
    // A failing request write ends the start at once.
    open<Cam>(NewCcdModel02);
    regs().failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(impl->InitSensor(0), UsbErrorToHresult(kUsbErrorPipe));
    // A 32-bit FPGA write takes two requests; after the first fails, neither the second half nor a
    // poll is sent.
    EXPECT_EQ(regs().log().size(), 1u);
}

TEST_F(CcdStart, TriggerModeAndReleaseResults)
{
    // In a trigger mode the warm-up still runs free and stops; there is no third release.
    open<Cam>(NewCcdModel04);
    impl->cam->triggerMode_ = 1;
    answerIdAt(1, 0x99280674);
    EXPECT_EQ(impl->InitSensor(0), S_OK);
    W releases;
    for (const auto &w : writes())
        if (w.reg == 0x1500)
            releases.push_back(w);
    EXPECT_EQ(releases, fpgaPairs({0x1500, 0, 0x1500, 0xFFFF, 0x1500, 0, 0x1500, 0}));

    // CCcdModel10 does not look at its release results; CCcdModel02 does.
    for (ModelFactory f : {NewCcdModel10, NewCcdModel02}) {
        open<Cam>(f);
        answerIdAt(1, 0x99280825);
        impl->InitSensor(0);
        // The first run succeeds and serves as a measure: its length and the position of its first
        // release aim the failure in the second run, which must therefore repeat the same setup.
        const size_t before = regs().log().size();
        size_t firstRelease = 0;
        const auto log = regs().log();
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].request == 0x0D && log[i].plainIndex == 0x1500) {
                firstRelease = i;
                break;
            }
        ASSERT_GT(firstRelease, 0u);
        open<Cam>(f);
        answerIdAt(1, 0x99280825);
        // firstRelease counts from 0 and failRequest() from 1.
        regs().failRequest(static_cast<uint32_t>(firstRelease + 1), kUsbErrorPipe);
        const int32_t hr = impl->InitSensor(0);
        if (f == NewCcdModel10) {
            EXPECT_EQ(hr, S_OK);
            // The pair is two 32-bit writes of two requests each. The first of the four fails and
            // the other three are not sent, so the log is 3 shorter; the later releases still go
            // out.
            EXPECT_EQ(regs().log().size(), before - 3); // the failed release stopped its pair
        } else {
            EXPECT_EQ(hr, UsbErrorToHresult(kUsbErrorPipe));
        }
    }
}

TEST_F(CcdStart, IndexWithoutAModeStillReappliesSpeedAndExposure)
{
    auto &m = open<CCcdModel06>(NewCcdModel06);
    // Index 2 brings no mode for model 06, so the start works with the values the object already
    // holds, here those of kM06b.
    m.ccdLineOffset = 436;
    m.ccdLineLength = 3184;
    m.ccdFrameLines = 1211;
    answerIdAt(1, 0x99280694);
    answerFpga(0x500);
    m.Speed = 0;
    EXPECT_EQ(impl->InitSensor(2), S_OK);
    const W got = writes();
    for (const auto &w : got) {
        EXPECT_NE(w.reg, 0x0560) << w;
        EXPECT_NE(w.reg, 0x1300) << w;
    }
    EXPECT_EQ(m.ccdFrameLines, 1211u);
    // Speed 0 adds 800 to the line length in this run: 3184 + 800 = 3984.
    EXPECT_NE(std::find(got.begin(), got.end(), Fpga32(0x2000, 3184 + 800)), got.end());
    EXPECT_NE(
        std::find_if(got.begin(), got.end(), [](const SensorWrite &w) { return w.reg == 0x75; }),
        got.end());
    EXPECT_EQ(m.ccdFpgaVersion, 0x500u);
}

TEST_F(CcdStart, SecondRevisionTablesAndWideFlag)
{
    open<Cam>(NewCcdModel03, Link::Usb3);
    entry().maxBitDepth = 12;
    impl->pl->PixelFormat = RAW12;
    answerIdAt(1, 0x99280825);
    EXPECT_EQ(impl->InitSensor(1), S_OK);
    const W w = writes();
    const W expected = fpgaPairs(
        {0x1100, 1, 0x0138, 0xA3F1D, 0x0034, 0x11C04, 0x0036, 0x6666666, 0x0037, 0x6666666, 0x0000,
         0x14, 0x5000, 1,
         // the vertical-transfer block
         0x0560, 0x1, 0x0561, 0x100000, 0x0562, 0x725, 0x0563, 0x108000, 0x0564, 0x3FFFFFF, 0x0565,
         0x3FFFFFF, 0x0566, 0x3FFFFFF, 0x0567, 0x938000, 0x0568, 0x2001, 0x0569, 0, 0x056A, 0x1FFF,
         0x056B, 0x1FFF, 0x056C, 0x1FFF, 0x056D, 0x1FFF, 0x056E, 0x1FFF, 0x056F, 0x1FFF,
         // the mode, then binning at index 1
         0x1000, 453, 0x2000, 1829, 0x3000, 140, 0x4000, 1181, 0x1300, 1376, 0x1400, 1040, 0x2800,
         1, 0x2900, 0});
    // w[0] is the id request and writes() has no reads, so the link list starts at w[1].
    ASSERT_GE(w.size(), 1 + expected.size());
    EXPECT_EQ(W(w.begin() + 1, w.begin() + 1 + static_cast<long>(expected.size())), expected);

    // A failing four-pair table ends the start.
    open<Cam>(NewCcdModel03, Link::Usb2);
    answerIdAt(1, 0x99280825);
    // Counted in requests: 2 for the id request, 1 read, 6 for 0x1100, 0x0138 and 0x0034, then the
    // second half of 0x0036, which makes 11.
    regs().failRequest(2 + 1 + 6 + 2, kUsbErrorPipe); // id request, read, link, 0x0036 high half
    EXPECT_EQ(impl->InitSensor(0), UsbErrorToHresult(kUsbErrorPipe));
    EXPECT_EQ(regs().log().size(), 11u);
}

TEST_F(CcdStart, LinkTablesAreExaminedButTheUsb3SwitchIsNot)
{
    struct Case {
        ModelFactory factory;
        Link link;
        uint32_t id;
        // True when a failed link write must end the start with its error; false when the start
        // goes on and returns S_OK.
        bool examined;
    };
    // The two unexamined rows are those whose link list opens with 0x1200. Model 09 opens its USB
    // 3 list with 0x1100, and a failure there counts.
    const Case cases[] = {
        {NewCcdModel08, Link::Usb2, 0x99280814, true},
        {NewCcdModel08, Link::Usb3, 0x99280814, false},
        {NewCcdModel09, Link::Usb3, 0x99280834, true},
        {NewCcdModel16, Link::Usb2, 0x99280814, true},
        {NewCcdModel17, Link::Usb3, 0x99280834, false},
    };
    for (const Case &c : cases) {
        open<Cam>(c.factory, c.link);
        answerIdAt(1, c.id);
        regs().failRequest(4, kUsbErrorPipe); // the first link write, after request and read
        const int32_t hr = impl->InitSensor(0);
        EXPECT_EQ(hr, c.examined ? UsbErrorToHresult(kUsbErrorPipe) : S_OK) << c.id;
        EXPECT_EQ(regs().log().size() == 4u, c.examined) << c.id;
    }
}

} // namespace
} // namespace calvex::test

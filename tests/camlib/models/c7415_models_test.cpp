// The camera models on the C7415 bridge against their decoded register traffic: the start
// routines (format, stage 2, bridge table, chip-id wait, sensor tables, window, streaming), the
// chip-id waits and their time limits, the window change behind a stopped bridge and its
// timeout, exposure, gain and line timing, the still switch and the alignment.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/models/c7415_models.h"
#include "camlib/models/c7415_tables.h"
#include "camlib/usb/absent_rows.h"
#include "camlib/usb/cmos2_init_table.h"
#include "tests/camlib/models/sony_cmos_fixture.h"

namespace calvex::test
{
namespace
{

// Which chip id the simulated sensor answers.
enum class Id { None, S0577, S0457, S2C01, S18, S16, SCB17 };

// Tests call make for each model they check, often several times in one test, and then reach the
// latest one through impl or the returned reference. The expected lists are compared with the
// recorded writes in exact order, so one extra request between two expected ones fails a check.
class C7415Models : public SonyCmosFixture
{
protected:
    // The model on firmware level 1 (fixed settle times instead of stop polling) with its 8-bit
    // processing object (10 ms, gain 100) and ready, its sensor answering id, the option word
    // without the bypass bit and the log captured.
    template <class T>
    T &make(ModelFactory f, Link link = Link::Usb2, uint8_t index = 0, Id id = Id::None,
            uint16_t firmware = 1)
    {
        T &m = open<T>(f, link, 0x1234, firmware);
        PlBase &pl = *impl->pl;
        pl.PixelFormat = RAW8;
        pl.PlbNew(nullptr);
        // Pl8 is used here, so PlbNew has to run first, with the pixel format already set. The
        // gain of 100 stored in the next line shows up later: a window change sends it again, and
        // for model 08 it becomes two zero bytes.
        pl.Pl8->Settings.ExposureTime = 10000;
        pl.Pl8->Settings.ExposureAGain = 100;
        pl.DeviceReady = 1;
        pl.ResolutionIndex = index;
        // Discards the requests made while the model was opened and prepared, so that the first
        // take() or writes() of a test holds just what the test itself caused.
        forget();
        answer(id);
        // This store replaces the whole option word. A test that wants PRIVFLAG_BYPASS must set it
        // after make, and the next make removes it again.
        g_privateFlags.store(kLogErrorMask | kLogInfoMask);
        setLogSink(&sink, 0);
        return m;
    }
    // S0577 and SCB17 spread their id over two registers and carry one id byte in the upper half
    // of each: 0x0500 and 0x7700 together read as 0x0577. None sets no register, so a test can put
    // a wrong id there itself or leave the sensor without a valid one.
    void answer(Id id)
    {
        switch (id) {
        case Id::S0577:
            regs().setSensorReg(0x16, 0x0500);
            regs().setSensorReg(0x17, 0x7700);
            break;
        case Id::S0457: regs().setSensorReg(0x00, 0x0457); break;
        case Id::S2C01: regs().setSensorReg(0x3000, 0x2C01); break;
        case Id::S18: regs().setSensorReg(0x00, 0x1801); break;
        case Id::S16: regs().setSensorReg(0x00, 0x1601); break;
        case Id::SCB17:
            regs().setSensorReg(0x3107, 0xCB00);
            regs().setSensorReg(0x3108, 0x1700);
            break;
        case Id::None: break;
        }
    }
    // The writes since the last call.
    W take()
    {
        // The copy must be made before forget() empties the record. Tests with several steps rely
        // on this, since each step then compares its own writes without those of the step before.
        W w = writes();
        forget();
        return w;
    }
    // Searching backwards from position 0 can match at the start of a line and nowhere else, so
    // this is a starts-with test. A line that merely contains the text further on does not count.
    bool hasLine(const std::string &prefix) const
    {
        return std::any_of(sink.lines.begin(), sink.lines.end(),
                           [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
    }
    // Uses the same starts-with match as hasLine, for checks where the number of lines matters,
    // such as 19 mismatch lines before one timeout line.
    size_t countLines(const std::string &prefix) const
    {
        return static_cast<size_t>(
            std::count_if(sink.lines.begin(), sink.lines.end(),
                          [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }));
    }
};

// The writes a table makes: its rows without pauses and absent rows.
W bridgeOf(const uint16_t *table, uint32_t words)
{
    W out;
    // Tables are flat lists of address and value, read two words at a time, and a leftover single
    // word at the end is ignored. For example {0x2720, 4, 0xFFFF, 50} gives the one write
    // Bridge(0x2720, 4), because a pause sends no request.
    for (uint32_t i = 0; i + 1 < words; i += 2)
        if (table[i] != 0xFFFF && table[i] != kAbsentRow)
            out.push_back(Bridge(table[i], table[i + 1]));
    return out;
}
// Filters like bridgeOf, but the pairs become sensor register writes instead of bridge writes.
W sensorOf(const uint16_t *table, uint32_t words)
{
    W out;
    for (uint32_t i = 0; i + 1 < words; i += 2)
        if (table[i] != 0xFFFF && table[i] != kAbsentRow)
            out.push_back(Reg(table[i], table[i + 1]));
    return out;
}
// Builds the expected bridge writes with a model's own values: d0 goes to 0x27D0, f5 to 0x27F5 and
// v5a to 0x275A. The first table test pins these three places, so the start tests can rely on this
// helper.
W tableB(uint16_t d0, uint16_t f5, uint16_t v5a)
{
    uint16_t t[kC7415TableBWords];
    C7415TableB(t, d0, f5, v5a);
    return bridgeOf(t, kC7415TableBWords);
}
// Here the single model value lands in the 33rd row. Rows that are marked absent are filtered out,
// so the result is shorter than the table.
W tableA(uint16_t v5a)
{
    uint16_t t[kC7415TableAWords];
    C7415TableA(t, v5a);
    return bridgeOf(t, kC7415TableAWords);
}

// Position of seq as a contiguous run inside all, or npos.
size_t findRun(const W &all, const W &seq)
{
    // An empty seq has to be refused here, because std::search finds an empty range at the very
    // beginning. Without this line a table with no known rows would count as found at position 0
    // and the check would pass without testing anything.
    if (seq.empty() || seq.size() > all.size())
        return std::string::npos;
    // Returns the first place where all of seq appears without a gap: in {a, b, c, d} the run {b,
    // c} is at 1, while {b, d} is not found. A successful search therefore proves both order and
    // adjacency.
    auto it = std::search(all.begin(), all.end(), seq.begin(), seq.end());
    return it == all.end() ? std::string::npos : static_cast<size_t>(it - all.begin());
}
// Finds the first write with this kind, register and value. Tests also use the npos result to show
// that a routine stopped before it got that far.
size_t findOne(const W &all, const SensorWrite &w)
{
    return findRun(all, W{w});
}

// --- The tables -------------------------------------------------------------------------------

TEST(C7415Tables, ModelRowsOfTheSharedBridgeTablesAndTheDerivedSettings)
{
    // Table B: all 70 rows known; the three model rows take their values.
    uint16_t b[kC7415TableBWords];
    C7415TableB(b, 0xA3, 0x00, 9);
    const W bw = bridgeOf(b, kC7415TableBWords);
    // This has to be an ASSERT, because the loop below picks rows by fixed position. With a row
    // missing, positions 31, 57 and 60 would point at other registers and the messages would
    // mislead.
    ASSERT_EQ(bw.size(), 70u);
    const W base = bridgeOf(kC7415TableB.data(), kC7415TableBWords);
    for (size_t i = 0; i < bw.size(); ++i) {
        if (i == 31)
            EXPECT_EQ(bw[i], Bridge(0x27D0, 0xA3));
        else if (i == 57)
            EXPECT_EQ(bw[i], Bridge(0x27F5, 0x00));
        else if (i == 60)
            EXPECT_EQ(bw[i], Bridge(0x275A, 9));
        else
            EXPECT_EQ(bw[i], base[i]) << i;
    }

    // Table A: its 33rd row takes the model's value, the absent rows stay absent.
    for (const uint16_t v : {0, 1}) {
        uint16_t a[kC7415TableAWords];
        C7415TableA(a, v);
        // Compares the raw words rather than going through bridgeOf, which would drop the absent
        // rows and hide a change to them. Word 2 * 32 + 1 = 65 is the value of the 33rd row; its
        // address, word 64, must stay as it is.
        for (uint32_t k = 0; k < kC7415TableAWords; ++k)
            EXPECT_EQ(a[k], k == 2 * 32 + 1 ? v : kC7415TableA[k]) << k;
    }

    // Model 13's settings: (0x301A, 0x0210), the 5.1 MP start-up table row for row without its
    // readout-mode row (0x3040, 0x0041), then the arming sequence.
    ASSERT_EQ(kCmos12StartTable[2 * 280], 0x3040);
    // These two checks make sure that row 280 really is the readout-mode row, since the loop below
    // leaves it out by number alone.
    ASSERT_EQ(kCmos12StartTable[2 * 280 + 1], 0x0041);
    std::vector<uint16_t> derived = {0x301A, 0x0210};
    for (uint32_t row = 0; row < 283; ++row)
        if (row != 280)
            derived.insert(derived.end(), kCmos12StartTable.begin() + 2 * row,
                           kCmos12StartTable.begin() + 2 * row + 2);
    for (uint16_t w : {0x301A, 0x0210, 0x301E, 0x00A8, 0x301A, 0x0218, 0x30EE, 0x1136, 0x3F2C,
                       0x442E, 0x301A, 0x0210, 0x301E, 0x001A, 0x301A, 0x0218, 0x3120, 0x0005})
        derived.push_back(w);
    // Comparing whole vectors also checks the length: 2 words in front, 282 copied rows of 2 words
    // and 18 words of arming sequence make 584.
    EXPECT_EQ(derived, std::vector<uint16_t>(kS0457Settings13.begin(), kS0457Settings13.end()));
}

// --- Start routines ---------------------------------------------------------------------------

TEST_F(C7415Models, StartRoutinesSendFormatStageTableAndEndStreaming)
{
    // Each row gives what must come first and last. The bridge table has to follow the format and
    // stage 2 directly, and an empty tail means that the end of the start is not checked for that
    // model.
    struct Row {
        const char *name;
        ModelFactory factory;
        Link link;
        Id id;
        uint16_t width, height;
        W bridge;
        W tail; // the last writes
    };
    // The last value of table B depends on the link for model 08: 9 on USB 2.0 and 3 on USB 3.0.
    // The models with sensor id 0x0457 expect 3 on both links, as the rows for 06 and 05 show.
    const Row rows[] = {
        {"08 USB2",
         New7415Model08,
         Link::Usb2,
         Id::S0577,
         3664,
         2748,
         tableB(0xA3, 0, 9),
         {Reg(0x0100, 1)}},
        {"08 USB3",
         New7415Model08,
         Link::Usb3,
         Id::S0577,
         3664,
         2748,
         tableB(0xA3, 0, 3),
         {Reg(0x0100, 1)}},
        {"07",
         New7415Model07,
         Link::Usb2,
         Id::S0577,
         3328,
         2548,
         tableB(0xA3, 0, 9),
         {Reg(0x0100, 1)}},
        {"04 USB3",
         New7415Model04,
         Link::Usb3,
         Id::S0577,
         3664,
         2748,
         tableB(0xA3, 0, 3),
         {Reg(0x0100, 1)}},
        {"10",
         New7415Model10,
         Link::Usb2,
         Id::S0577,
         3584,
         2748,
         tableB(0xA3, 0, 9),
         {Reg(0x0100, 1)}},
        {"06",
         New7415Model06,
         Link::Usb2,
         Id::S0457,
         2560,
         1922,
         tableB(0x23, 0x20, 3),
         {Reg(0x301A, 0x021C)}},
        {"05",
         New7415Model05,
         Link::Usb3,
         Id::S0457,
         2592,
         1944,
         tableB(0x23, 0x20, 3),
         {Reg(0x301A, 0x021C)}},
        {"13",
         New7415Model13,
         Link::Usb2,
         Id::S0457,
         2592,
         1944,
         tableB(0x23, 0x20, 3),
         {Reg(0x301A, 0x021C)}},
        {"02",
         New7415Model02,
         Link::Usb3,
         Id::S0457,
         2592,
         1944,
         tableB(0x23, 0x20, 3),
         {Reg(0x301A, 0x021C)}},
        {"09",
         New7415Model09,
         Link::Usb2,
         Id::S2C01,
         3664,
         2748,
         tableA(0),
         {Reg(0x301D, 0x0100), Reg(0x301A, 0x50DC)}},
        {"03",
         New7415Model03,
         Link::Usb3,
         Id::S2C01,
         3664,
         2748,
         tableA(0),
         {Reg(0x301D, 0x0100), Reg(0x301A, 0x50DC)}},
        {"12", New7415Model12, Link::Usb2, Id::S18, 2592, 1944, tableA(1), {}},
        {"01", New7415Model01, Link::Usb3, Id::S18, 2592, 1944, tableA(1), {}},
        {"11", New7415Model11, Link::Usb2, Id::S16, 2048, 1536, tableA(0), {}},
        // The model rows of 14's and 15's table B are not known: 67 of its rows go out.
        {"14",
         New7415Model14,
         Link::Usb2,
         Id::SCB17,
         1920,
         1080,
         bridgeOf(kC7415TableBCB17.data(), kC7415TableBWords),
         {Reg(0x3908, 0), Reg(0x0100, 1)}},
        {"15",
         New7415Model15,
         Link::Usb2,
         Id::SCB17,
         1920,
         1080,
         bridgeOf(kC7415TableBCB17.data(), kC7415TableBWords),
         {Reg(0x3908, 0), Reg(0x0100, 1)}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        make<CUsb>(row.factory, row.link, 0, row.id);
        BaseImpl *o = impl;
        // The start routine itself: the hook would add the pipeline's own requests first.
        int32_t hr = E_FAIL;
        // InitSensor is called through the concrete class, so the chain tries one class after
        // another. hr was set to E_FAIL beforehand, so a model that matches none of the casts
        // fails the S_OK check below instead of passing without having run.
        if (auto *m = dynamic_cast<C7415Model08 *>(o))
            hr = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model07 *>(o))
            hr = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model04 *>(o))
            hr = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model10 *>(o))
            hr = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model06 *>(o))
            hr = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model05 *>(o))
            hr = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model13 *>(o))
            hr = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model02 *>(o))
            hr = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model09 *>(o))
            hr = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model03 *>(o))
            hr = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model12 *>(o))
            hr = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model01 *>(o))
            hr = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model11 *>(o))
            hr = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model14 *>(o))
            hr = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model15 *>(o))
            hr = m->InitSensor();
        EXPECT_EQ(hr, S_OK);
        const W w = take();
        W head{Format(row.width, row.height), Stage(2)};
        head.insert(head.end(), row.bridge.begin(), row.bridge.end());
        // On a mismatch the message prints two writes more than were compared, which helps to tell
        // a missing write from an additional one.
        EXPECT_EQ(prefix(w, head.size()), head) << show(prefix(w, head.size() + 2));
        if (!row.tail.empty()) {
            ASSERT_GE(w.size(), row.tail.size());
            EXPECT_EQ(W(w.end() - static_cast<std::ptrdiff_t>(row.tail.size()), w.end()),
                      row.tail)
                << show(W(w.end() - 6, w.end()));
        }
        // The prefix covers both the mismatch and the timeout line, so its absence shows that the
        // id was accepted without one rejected pass.
        EXPECT_FALSE(hasLine("InitSensor: chipid"));
    }
}

TEST_F(C7415Models, Model08StartsWithItsTablesModeWindowAndStreaming)
{
    auto &m = make<C7415Model08>(New7415Model08, Link::Usb2, 2, Id::S0577);
    ASSERT_EQ(m.InitSensor(), S_OK);
    const W w = take();
    const W clock = sensorOf(kS0577Clock, kS0577ClockWords);
    const W settings = sensorOf(kS0577Settings0708.data(), kS0577SettingsWords);
    const W format = sensorOf(kS0577Format, kS0577FormatWords);
    // The clock table is the anchor. Each following block must begin exactly where the one before
    // it ends, so these position checks fail if the order changes or if even one write slips in
    // between.
    const size_t c = findRun(w, clock);
    ASSERT_NE(c, std::string::npos);
    EXPECT_EQ(findRun(w, settings), c + clock.size());
    EXPECT_EQ(findRun(w, format), c + clock.size() + settings.size());
    const W mode = {Reg(0x0900, 1), Reg(0x0901, 0x42), Reg(0x0902, 0), Reg(0x3250, 0),
                    Reg(0x3F42, 0), Reg(0x3F43, 0),    Reg(0x0381, 1), Reg(0x0383, 1),
                    Reg(0x0385, 1), Reg(0x0387, 3)};
    EXPECT_EQ(findRun(w, mode), c + clock.size() + settings.size() + format.size());
    // Window of 912 x 686 at index 2: k = 4, (w + 8) x (h + 8) with the bridge cut at (4, 4).
    EXPECT_NE(findRun(w, {Reg(0x034C, 0x03), Reg(0x034D, 0x98), Reg(0x034E, 0x02),
                          Reg(0x034F, 0xB6)}),
              std::string::npos);
    // Streaming has to be the last write of the start, after tables, mode and window. The window
    // size sent just before includes 8 extra pixels each way: 912 + 8 = 920 is 0x0398 and 686 + 8
    // = 694 is 0x02B6, while the model stores 912 and 686.
    EXPECT_EQ(w.back(), Reg(0x0100, 1));
    EXPECT_EQ(m.roiWidth, 912);
    EXPECT_EQ(m.roiHeight, 686);

    // Model 07: index 1's binning table only at index 1.
    auto &m7 = make<C7415Model07>(New7415Model07, Link::Usb2, 2, Id::S0577);
    // At the same index 2 model 08 sends 0x0900 = 1 and 0x0901 = 0x42. Model 07 sends 0 and 0x11
    // here, so the two must not share their choice of mode by index.
    ASSERT_EQ(m7.InitSensor(), S_OK);
    EXPECT_NE(findRun(take(), {Reg(0x0900, 0), Reg(0x0901, 0x11)}), std::string::npos);
}

TEST_F(C7415Models, StartFailuresAreReturnedAtOnce)
{
    // Format request (1st), stage 2 (2nd), a bridge write (3rd) and, for 05/06, the reset.
    for (uint32_t n : {1u, 2u, 3u}) {
        // Each round opens a new model, so n counts the requests of one start: 1 is the format, 2
        // is stage 2 and 3 is the first bridge write.
        auto &m = make<C7415Model06>(New7415Model06, Link::Usb2, 0, Id::S0457);
        regs().failRequest(n, kUsbErrorPipe);
        EXPECT_EQ(m.InitSensor(), UsbErrorToHresult(kUsbErrorPipe)) << n;
        // Reg(0x301A, 0x021C) is the write that ends a successful start of model 06. Its absence
        // proves that the routine returned at the failure and did not merely report the error
        // after carrying on.
        EXPECT_EQ(findOne(writes(), Reg(0x301A, 0x021C)), std::string::npos) << n;
    }
    // 01's failing start table ends the start, as on its USB 2.0 sibling 12.
    for (ModelFactory f : {New7415Model01, New7415Model12}) {
        // The right id is needed here. With a wrong one the wait would read again and again, and
        // the request counted out below would no longer be the first of the sensor table.
        make<CUsb>(f, Link::Usb2, 0, Id::S18);
        // Format, stage 2, the 9 known bridge rows (the pause sends nothing), one read: the
        // next request is the table's first.
        regs().failRequest(2 + 9 + 1 + 1, kUsbErrorPipe);
        int32_t hr = f == New7415Model01 ? dynamic_cast<C7415Model01 *>(impl)->InitSensor()
                                         : dynamic_cast<C7415Model12 *>(impl)->InitSensor();
        EXPECT_EQ(hr, UsbErrorToHresult(kUsbErrorPipe));
        // Register 0x01 opens the window block of this sensor. Its value is the top edge plus 50,
        // so a full frame would send 50; the window change test below sees 100 for a top of 50.
        EXPECT_EQ(findOne(writes(), Reg(0x01, 50)), std::string::npos) << "no window";
    }
}

// --- Chip-id waits ----------------------------------------------------------------------------

TEST_F(C7415Models, ChipIdWaitsTimeOutOnTheirOwnRule)
{
    // 10: 100 ms before each read pair, a mismatch line per rejected pass, the timeout at the
    // first pass whose elapsed time reaches 2000 ms.
    auto &m10 = make<C7415Model10>(New7415Model10, Link::Usb2, 0, Id::None);
    // The upper bytes 0x12 and 0x34 combine to 0x1234, a value that is easy to recognise in the
    // log lines. A swapped order or use of the lower bytes would show at once.
    regs().setSensorReg(0x16, 0x1200);
    regs().setSensorReg(0x17, 0x3400);
    EXPECT_EQ(m10.InitSensor(), E_GEN_FAILURE);
    EXPECT_EQ(regs().log(0x0A).size(), 40u) << "20 passes of two reads";
    // The twentieth pass reaches 20 x 100 = 2000 ms and logs the timeout in place of a mismatch,
    // which leaves 19 mismatch lines for 20 passes.
    EXPECT_EQ(countLines("InitSensor: chipid mismatch, chipid = 0x1234, id = 0x0577"), 19u);
    EXPECT_TRUE(sink.has("InitSensor: chipid timeout, chipid = 0x1234, id = 0x0577"));
    EXPECT_EQ(findOne(writes(), Reg(0x0136, 0x18)), std::string::npos) << "no sensor table";

    // The bypass bit: the first read ends the wait, without a mismatch line.
    make<C7415Model10>(New7415Model10, Link::Usb2, 0, Id::None);
    // Set after make, because make has just written the option word without this bit. The info and
    // error bits are kept so that a mismatch line would still be captured if one were logged.
    g_privateFlags.store(PRIVFLAG_BYPASS | kLogInfoMask | kLogErrorMask);
    EXPECT_EQ(dynamic_cast<C7415Model10 *>(impl)->InitSensor(), S_OK);
    // Two reads are one pass over the two id registers. The wait still reads the id once with the
    // bypass bit set, but does not judge the value.
    EXPECT_EQ(regs().log(0x0A).size(), 2u);
    EXPECT_FALSE(hasLine("InitSensor: chipid mismatch"));

    // 05/06: the 0x0457 wait without mismatch lines; 13 does not take 0x0458.
    auto &m13 = make<C7415Model13>(New7415Model13, Link::Usb2, 0, Id::None);
    regs().setSensorReg(0x00, 0x0458);
    EXPECT_EQ(m13.InitSensor(), E_GEN_FAILURE);
    EXPECT_TRUE(sink.has("InitSensor: chipid timeout, chipid = 0x0458"));
    EXPECT_FALSE(hasLine("InitSensor: chipid mismatch"));
    // One read more than the 20 passes of model 10. There the wait ends when 2000 ms are reached,
    // here only when they are exceeded, so changing the comparison in either wait changes these
    // counts.
    EXPECT_EQ(regs().log(0x0A).size(), 21u) << "until more than 2000 ms have passed";

    // 12: read, 50 ms after a miss, the time looked at after the sleep: 41 reads (2050 ms).
    auto &m12 = make<C7415Model12>(New7415Model12, Link::Usb2, 0, Id::None);
    regs().setSensorReg(0x00, 0x1901);
    EXPECT_EQ(m12.InitSensor(), E_GEN_FAILURE);
    // After 40 misses of 50 ms exactly 2000 ms have passed, which is still within the limit. The
    // sleep after the 41st read brings the time to 2050 ms and ends the wait.
    EXPECT_EQ(regs().log(0x0A).size(), 41u);
    EXPECT_TRUE(sink.has("InitSensor: chipid timeout, chipid = 0x1901"));

    // Only the upper byte counts on the 0x18xx sensor.
    for (uint16_t id : {0x1801, 0x18FF}) {
        auto &m = make<C7415Model01>(New7415Model01, Link::Usb3, 0, Id::None);
        regs().setSensorReg(0x00, id);
        EXPECT_EQ(m.InitSensor(), S_OK) << std::hex << id;
    }
}

// --- Windows ----------------------------------------------------------------------------------

TEST_F(C7415Models, WindowsProgramSensorAndBridge)
{
    // 08 at index 1 with (1832, 1374, 0, 0).
    auto &m8 = make<C7415Model08>(New7415Model08, Link::Usb3, 1);
    // The level is fixed because applying a window also sets the line length, which depends on the
    // speed. The register values expected further down hold for level 0.
    m8.Speed = 0;
    m8.ApplyRoiWindow(1832, 1374, 0, 0);
    W w = take();
    // At index 1 each output pixel spans two sensor pixels. Horizontally (1832 + 8) x 2 = 3680
    // columns from 192 end at 3871 = 0x0F1F; vertically (1374 + 8) x 2 = 2764 rows from 144 end at
    // 2907 = 0x0B5B. The output size is 1840 x 1382, or 0x0730 x 0x0566.
    const W sensor = {Reg(0x0344, 0),    Reg(0x0345, 192),  Reg(0x0346, 0),    Reg(0x0347, 144),
                      Reg(0x0348, 0x0F), Reg(0x0349, 0x1F), Reg(0x034A, 0x0B), Reg(0x034B, 0x5B),
                      Reg(0x034C, 0x07), Reg(0x034D, 0x30), Reg(0x034E, 0x05), Reg(0x034F, 0x66)};
    EXPECT_EQ(prefix(w, sensor.size()), sensor) << show(prefix(w, 12));
    // The bridge skips 4 columns and 4 rows at the start of the sensor's 1840 x 1382 and passes on
    // 1832 x 1374. It takes the low byte first, whereas the sensor registers above take the high
    // byte first.
    EXPECT_NE(findRun(w, {Bridge(0x2720, 4), Bridge(0x2721, 0), Bridge(0x2722, 4),
                          Bridge(0x2723, 0), Bridge(0x2724, 1832 & 0xFF),
                          Bridge(0x2725, 1832 >> 8), Bridge(0x2726, 1374 & 0xFF),
                          Bridge(0x2727, 1374 >> 8)}),
              std::string::npos);
    // The forced speed: index 1, level 0 on USB3 is 6W + 680.
    const uint16_t ll = 6 * 1832 + 680;
    // The line length is 6 x 1832 + 680 = 11672 = 0x2D98, sent as 0x2D and 0x98 directly after the
    // opening 0x0104 write.
    EXPECT_NE(findRun(w, {Reg(0x0104, 1), Reg(0x0342, ll >> 8), Reg(0x0343, ll & 0xFF)}),
              std::string::npos)
        << show(w);
    EXPECT_EQ(m8.roiWidth, 1832);

    // 06 at index 0 and index 1 in bin mode.
    auto &m6 = make<C7415Model06>(New7415Model06, Link::Usb2, 0);
    // The window starts at 4 and is 8 larger than the frame, and the end registers are inclusive:
    // 4 + 2568 - 1 = 2571 = 2560 + 11. All of it stands between the two writes to 0x0104.
    m6.ApplyRoiWindow(2560, 1922, 0, 0);
    EXPECT_EQ(m6.lineBase, 2560 + 3288);
    w = take();
    EXPECT_EQ(prefix(w, 10),
              (W{Reg(0x0104, 0x0100), Reg(0x0344, 4), Reg(0x0346, 4), Reg(0x0348, 2560 + 11),
                 Reg(0x034A, 1922 + 11), Reg(0x034C, 2560 + 8), Reg(0x034E, 1922 + 8),
                 Reg(0x300A, 1922 + 148), Reg(0x3040, 0x4041), Reg(0x0104, 0)}))
        << show(prefix(w, 10));
    m6.ResolutionIndex = 1;
    m6.Skip = 0;
    m6.ApplyRoiWindow(1280, 960, 0, 0);
    EXPECT_NE(findOne(take(), Reg(0x3040, 0x48C3)), std::string::npos);
    // At this index the base is not the width plus 3288 as it was at index 0, which would give
    // 4568.
    EXPECT_EQ(m6.lineBase, 3000);

    // 02 writes the x end before the y start and the read mode before the frame length.
    auto &m2 = make<C7415Model02>(New7415Model02, Link::Usb3, 0);
    m2.ApplyRoiWindow(2592, 1944, 0, 0);
    w = take();
    EXPECT_EQ(prefix(w, 10),
              (W{Reg(0x0104, 0x0100), Reg(0x0344, 4), Reg(0x0348, 2592 + 11), Reg(0x0346, 4),
                 Reg(0x034A, 1944 + 11), Reg(0x034C, 2592 + 8), Reg(0x034E, 1944 + 8),
                 Reg(0x3040, 0x4041), Reg(0x300A, 1944 + 148), Reg(0x0104, 0)}))
        << show(prefix(w, 10));
    EXPECT_EQ(m2.lineBase, 5880);

    // 09 at index 0: USB2 8200 with bridge 8/32, the USB3 test record 3900, 60, 15; 03 on
    // USB2 8600 with 152/33.
    struct Line {
        // ll is expected in sensor register 0x300C and in the model's lineLength; o and r are
        // expected in bridge registers 0x2741 and 0x2742. These pairs depend on the link as well
        // as on the model.
        ModelFactory f;
        Link link;
        uint16_t ll, o, r;
    };
    for (const Line &l : {Line{New7415Model09, Link::Usb2, 8200, 8, 32},
                          Line{New7415Model09, Link::Usb3, 3900, 60, 15},
                          Line{New7415Model03, Link::Usb2, 8600, 152, 33},
                          Line{New7415Model03, Link::Usb3, 3900, 60, 15}}) {
        make<CUsb>(l.f, l.link, 0);
        if (auto *m = dynamic_cast<C7415Model09 *>(impl)) {
            m->ApplyRoiWindow(3664, 2748, 0, 0);
            EXPECT_EQ(m->lineLength, l.ll);
        } else {
            auto *m3 = dynamic_cast<C7415Model03 *>(impl);
            m3->ApplyRoiWindow(3664, 2748, 0, 0);
            EXPECT_EQ(m3->lineLength, l.ll);
        }
        w = take();
        EXPECT_NE(findRun(w, {Reg(0x0104, 0x0100), Reg(0x300C, l.ll)}), std::string::npos);
        EXPECT_NE(findRun(w, {Bridge(0x2741, l.o), Bridge(0x2742, l.r)}), std::string::npos)
            << l.ll;
        EXPECT_NE(findOne(w, Reg(0x3040, 0x0241)), std::string::npos);
    }
    // 09 read modes at index 1 and 2, skip and bin.
    struct Mode {
        // With skip at 0 the expected mode differs from the skipping one by 0x0400: 0x02C3 becomes
        // 0x06C3 at index 1, and 0x03C7 becomes 0x07C7 at index 2.
        uint8_t index;
        uint32_t skip;
        uint16_t mode;
    };
    for (const Mode &md : {Mode{1, 1, 0x02C3}, Mode{1, 0, 0x06C3}, Mode{2, 1, 0x03C7},
                           Mode{2, 0, 0x07C7}}) {
        auto &m = make<C7415Model09>(New7415Model09, Link::Usb2, md.index);
        m.Skip = md.skip;
        m.ApplyRoiWindow(100, 100, 0, 0);
        EXPECT_NE(findOne(take(), Reg(0x3040, md.mode)), std::string::npos) << md.mode;
    }
    // 10's origin (232, 144); 11 records its column count and line length.
    auto &m10 = make<C7415Model10>(New7415Model10, Link::Usb2, 0);
    m10.ApplyRoiWindow(3584, 2748, 0, 0);
    EXPECT_EQ(prefix(take(), 4),
              (W{Reg(0x0344, 0), Reg(0x0345, 232), Reg(0x0346, 0), Reg(0x0347, 144)}));
    auto &m11 = make<C7415Model11>(New7415Model11, Link::Usb2, 0);
    m11.Speed = 1;
    m11.ApplyRoiWindow(2043, 1536, 0, 0);
    // The recorded column count is not the width itself: 2043 is stored as 2052. Both stored
    // values matter afterwards, since the speed code works from columnCount and the exposure from
    // lineLength.
    EXPECT_EQ(m11.columnCount, 2052);
    EXPECT_EQ(m11.lineLength, 3720);
}

TEST_F(C7415Models, WindowChangesRepeatTheStartBehindAStoppedBridge)
{
    // 06: (100, 50, 740, 530) at index 0 is 640 x 480 starting 2560 - 740 = 1820 from the left.
    auto &m6 = make<C7415Model06>(New7415Model06, Link::Usb2, 0, Id::S0457);
    EXPECT_EQ(m6.WriteRoiRegs(Rect{100, 50, 740, 530}), S_OK);
    W w = take();
    EXPECT_EQ(prefix(w, 3), (W{Stage(4), Format(640, 480), Stage(2)}));
    // The 1820 columns counted from the right edge and the top of 50 each gain the sensor's own
    // offset of 4, which gives 1824 and 54. The width register below carries 640 + 8 = 648.
    EXPECT_NE(findRun(w, {Reg(0x0104, 0x0100), Reg(0x0344, 1824), Reg(0x0346, 54)}),
              std::string::npos);
    EXPECT_NE(findOne(w, Reg(0x034C, 648)), std::string::npos);
    // Finding the arming write first allows the next one to be checked by position. The gain has
    // to come after it and still before stage 3, so that the bridge restarts with the sensor fully
    // set up.
    const size_t arm = findOne(w, Reg(0x301A, 0x021C));
    ASSERT_NE(arm, std::string::npos);
    EXPECT_EQ(w[arm + 1].reg, 0x305E) << "the gain follows";
    EXPECT_EQ(w.back(), Stage(3));

    // 08: window, gain, 0x0100 = 1, stage 3.
    auto &m8 = make<C7415Model08>(New7415Model08, Link::Usb2, 0, Id::S0577);
    // An empty rectangle stands for the whole frame of the current resolution, so the format
    // request carries 3664 x 2748. The two zero gain bytes expected below are the code for the
    // gain of 100 that make stored.
    EXPECT_EQ(m8.WriteRoiRegs(Rect{0, 0, 0, 0}), S_OK);
    w = take();
    EXPECT_EQ(prefix(w, 3), (W{Stage(4), Format(3664, 2748), Stage(2)}));
    ASSERT_GE(w.size(), 7u);
    EXPECT_EQ(W(w.end() - 6, w.end()),
              (W{Reg(0x0104, 1), Reg(0x0204, 0), Reg(0x0205, 0), Reg(0x0104, 0), Reg(0x0100, 1),
                 Stage(3)}));

    // 03: right = 3664 or all zero start the window at x = 0 (0x0344 = 92).
    for (const Rect &r : {Rect{64, 0, 3664, 2748}, Rect{0, 0, 0, 0}}) {
        auto &m3 = make<C7415Model03>(New7415Model03, Link::Usb3, 0, Id::S2C01);
        EXPECT_EQ(m3.WriteRoiRegs(r), S_OK);
        EXPECT_NE(findOne(take(), Reg(0x0344, 92)), std::string::npos);
    }
    // 12: (100, 50, 1100, 850) at index 0 has its column start at 2592 - 1100 + 10.
    auto &m12 = make<C7415Model12>(New7415Model12, Link::Usb2, 0, Id::S18);
    EXPECT_EQ(m12.WriteRoiRegs(Rect{100, 50, 1100, 850}), S_OK);
    w = take();
    // The other values come from the size and the top edge: 50 + 50 = 100 for the first row, 800 +
    // 7 = 807 rows and 1000 + 15 = 1015 columns. The column start is 1502.
    EXPECT_NE(findRun(w, {Reg(0x01, 100), Reg(0x02, 1502), Reg(0x03, 807), Reg(0x04, 1015)}),
              std::string::npos);
    EXPECT_EQ(W(w.end() - 2, w.end()), (W{Reg(0x0B, 1), Stage(3)}));
    // 10 takes the left offset as it is.
    auto &m10 = make<C7415Model10>(New7415Model10, Link::Usb2, 0, Id::S0577);
    EXPECT_EQ(m10.WriteRoiRegs(Rect{100, 50, 1100, 850}), S_OK);
    // 100 + 232 = 332 = 0x014C, sent as 0x01 and 0x4C. Unlike 06 and 12, this model does not count
    // from the right edge; mirroring it like the others would move the image.
    EXPECT_NE(findRun(take(), {Reg(0x0344, (100 + 232) >> 8), Reg(0x0345, (100 + 232) & 0xFF)}),
              std::string::npos);

    // 11: no chip-id wait, 50 ms after the stop.
    auto &m11 = make<C7415Model11>(New7415Model11, Link::Usb2, 0, Id::None);
    EXPECT_EQ(m11.WriteRoiRegs(Rect{0, 0, 0, 0}), S_OK);
    EXPECT_TRUE(regs().log(0x0A).empty());
    // timed() is needed because the plain list of writes leaves pauses out. The 150 ms belong to
    // stage 4 on firmware level 1, and the model's own 50 ms follow without a request between, so
    // they appear as one pause.
    const W t = timed();
    EXPECT_EQ(prefix(t, 3), (W{Stage(4), Pause(150 + 50), Format(2048, 1536)}));
}

TEST_F(C7415Models, WindowChangeTimeoutLeavesTheBridgeStoppedAndSaysSo)
{
    for (ModelFactory f : {New7415Model06, New7415Model08, New7415Model09, New7415Model12}) {
        make<CUsb>(f, Link::Usb2, 0, Id::None);
        std::vector<uint32_t> events;
        // The callback holds a reference to a vector that lives for one round of the loop, which
        // is why eventFn_ is cleared before the round ends. Otherwise a later event would write to
        // a destroyed vector.
        impl->cam->eventFn_ = [&events](uint32_t code, uint32_t, uint32_t) {
            events.push_back(code);
        };
        EXPECT_EQ(impl->usb->WriteRoiRegs(Rect{0, 0, 0, 0}), E_GEN_FAILURE);
        EXPECT_EQ(countLines("bWriteRoi: chipid timeout"), 1u);
        EXPECT_FALSE(hasLine("InitSensor: chipid")) << "the window change waits silently";
        const W w = take();
        // A window change that times out leaves the bridge at stage 4 and tells the application
        // with exactly one error event. The still switch behaves differently: it sends stage 3
        // even after a failed start.
        EXPECT_EQ(findOne(w, Stage(3)), std::string::npos) << "no restart";
        EXPECT_EQ(events, std::vector<uint32_t>{EVT_ERROR});
        impl->cam->eventFn_ = nullptr;
    }
}

// --- Exposure, gain, speed --------------------------------------------------------------------

TEST_F(C7415Models, ExposureBecomesLinesAndFrameLength)
{
    // 08 on USB3 with 34416 and height 2748.
    auto &m8 = make<C7415Model08>(New7415Model08, Link::Usb3, 0);
    m8.lineLength = 34416;
    m8.roiHeight = 2748;
    // 10 us is far less than one line (420 x 10 / 34416), so the count is raised to 8. The frame
    // length for such short times is the window height plus 60, here 2748 + 60 = 2808.
    EXPECT_EQ(m8.SetExpoTime(10), S_OK);
    EXPECT_EQ(take(), (W{Reg(0x0104, 1), Reg(0x0202, 0), Reg(0x0203, 8), Reg(0x0340, 2808 >> 8),
                         Reg(0x0341, 2808 & 0xFF), Reg(0x3100, 0), Reg(0x3210, 0),
                         Reg(0x0104, 0)}));
    // L = 70,000: 420 t / 34416 = 70000 at t = 5,735,999.something; take t giving exactly it.
    const uint32_t t = static_cast<uint32_t>(70000.0 * 34416 / 420) + 1;
    EXPECT_EQ(m8.SetExpoTime(t), S_OK);
    // 70,000 lines do not fit in 16 bits, so the count is halved to 35,000 and the 1 in 0x3100 and
    // 0x3210 records the halving. The frame length now follows the exposure: 35,000 + 11.
    EXPECT_EQ(take(), (W{Reg(0x0104, 1), Reg(0x0202, 35000 >> 8), Reg(0x0203, 35000 & 0xFF),
                         Reg(0x0340, 35011 >> 8), Reg(0x0341, 35011 & 0xFF), Reg(0x3100, 1),
                         Reg(0x3210, 1), Reg(0x0104, 0)}));

    // 06 with 1000: 1,000,000 us is 191,325 lines, 47,831 at line length 4000.
    auto &m6 = make<C7415Model06>(New7415Model06, Link::Usb2, 0);
    m6.lineLength = 1000;
    EXPECT_EQ(m6.SetExpoTime(1000000), S_OK);
    // At twice the line length there would still be 95,662 lines, too many for 16 bits; at four
    // times it is 47,831. The longer line is written before the count that was computed for it.
    EXPECT_EQ(take(), (W{Reg(0x300C, 4000), Reg(0x3012, 47831)}));
    EXPECT_EQ(m6.lineLength, 4000);

    // 09: 4000 at level 0, 10,000,000 us: 112,500 lines become 56,250 at 8000.
    auto &m9 = make<C7415Model09>(New7415Model09, Link::Usb2, 0);
    m9.lineLength = 4000;
    m9.Speed = 0;
    EXPECT_EQ(m9.SetExpoTime(10000000), S_OK);
    // 45 clocks per microsecond give 450,000,000 / 4000 = 112,500 lines, too many for the
    // register. Doubling the line to 8000 halves the count to 56,250.
    EXPECT_EQ(take(), (W{Reg(0x300C, 8000), Reg(0x3012, 56250)}));
    // 03: speed 0 with 3900, 100,000 us: 1154 lines (rounded).
    auto &m3 = make<C7415Model03>(New7415Model03, Link::Usb3, 0);
    m3.lineLength = 3900;
    m3.Speed = 0;
    EXPECT_EQ(m3.SetExpoTime(100000), S_OK);
    // The line length is not written again when the count fits: 45 x 100,000 / 3900 = 1153.8,
    // which rounds to 1154.
    EXPECT_EQ(take(), (W{Reg(0x3012, 1154)}));

    // 11: 0 while its line length is 0.
    auto &m11 = make<C7415Model11>(New7415Model11, Link::Usb2, 0);
    EXPECT_EQ(m11.SetExpoTime(50000), S_OK);
    EXPECT_EQ(take(), (W{Reg(0x09, 0)}));

    // 12: 3508 at level 0, 10,000 us gives 86; 01 on USB3 uses 78 at level 0.
    auto &m12 = make<C7415Model12>(New7415Model12, Link::Usb2, 0);
    m12.lineLength = 3508;
    m12.Speed = 0;
    EXPECT_EQ(m12.SetExpoTime(10000), S_OK);
    EXPECT_EQ(take(), (W{Reg(0x08, 0), Reg(0x09, 86)}));
    auto &m1 = make<C7415Model01>(New7415Model01, Link::Usb3, 1);
    m1.lineLength = 1000;
    // With 1000 us and a line length of 1000 the two cancel out, so the register shows the clock
    // figure of the level directly: 78, 81, 84 and so on up to 96 at level 6.
    for (uint16_t level = 0; level <= 6; ++level) {
        m1.Speed = level;
        EXPECT_EQ(m1.SetExpoTime(1000), S_OK);
        EXPECT_EQ(take(), (W{Reg(0x08, 0), Reg(0x09, 78 + 3 * level)})) << level;
    }

    // 14 with 5000: 10,000 us keeps E = 5000, L = 74, V = 1125 (1129 after 4), X = 148.
    auto &m14 = make<C7415Model14>(New7415Model14, Link::Usb2, 0);
    m14.lineLength = 5000;
    EXPECT_EQ(m14.SetExpoTime(10000), S_OK);
    // X = 148 is spread over the registers with its low four bits in the upper half of the last
    // one: 148 >> 4 = 9, and 148 << 4 leaves 0x40 in the low byte. The same shift appears below
    // for model 15, where X is 4 x 74 = 296.
    EXPECT_EQ(take(), (W{Reg(0x320C, 5000 >> 8), Reg(0x320D, 5000 & 0xFF), Reg(0x322E, 1125 >> 8),
                         Reg(0x322F, 1125 & 0xFF), Reg(0x3230, 0), Reg(0x3231, 4),
                         Reg(0x320E, 1129 >> 8), Reg(0x320F, 1129 & 0xFF), Reg(0x3E00, 0),
                         Reg(0x3E01, 148 >> 4), Reg(0x3E02, (148 << 4) & 0xFF)}));
    // 8,674,208 us is the longest at 5000; one more microsecond lengthens the line.
    EXPECT_EQ(m14.SetExpoTime(8674208), S_OK);
    // Entry 1 of the list is the low byte of the line length. The high byte is the same for 5000
    // and 5002, so this is the one that shows the change from 0x88 to 0x8A.
    EXPECT_EQ(take()[1], Reg(0x320D, 5000 & 0xFF));
    EXPECT_EQ(m14.SetExpoTime(8674209), S_OK);
    EXPECT_EQ(take()[1], Reg(0x320D, 5002 & 0xFF));
    // 15 at index 1: at least 600 frame lines and X = 4n.
    auto &m15 = make<C7415Model15>(New7415Model15, Link::Usb2, 1);
    m15.lineLength = 5000;
    EXPECT_EQ(m15.SetExpoTime(10000), S_OK);
    const W w15 = take();
    EXPECT_EQ(w15[2], Reg(0x322E, 600 >> 8));
    EXPECT_EQ(w15[3], Reg(0x322F, 600 & 0xFF));
    EXPECT_EQ(w15[9], Reg(0x3E01, (74 * 4) >> 4));
}

TEST_F(C7415Models, GainCodesPerSensor)
{
    struct Case {
        uint16_t gain;
        uint16_t expected;
    };
    for (const Case &c : {Case{100, 0x2000}, Case{150, 0x2008}, Case{200, 0x2010},
                          Case{400, 0x4010}})
        EXPECT_EQ(S0457GainCode(c.gain), c.expected) << c.gain;
    // The values follow 1024 - 102400 / gain: 200 gives 1024 - 512 = 512 and 1600 gives 1024 - 64
    // = 960. Large gains therefore move the code less and less.
    for (const Case &c : {Case{100, 0}, Case{200, 512}, Case{400, 768}, Case{1600, 960}})
        EXPECT_EQ(S0577GainCode(c.gain), c.expected) << c.gain;
    // 1058 is the last gain with a code of its own, 0x17F. The tested gains above it, 1059 and
    // 1100, give the value for 100 and not the highest one, so a caller must keep within the
    // range.
    for (const Case &c : {Case{100, 0x10C}, Case{141, 0x110}, Case{142, 0x111}, Case{600, 0x164},
                          Case{1058, 0x17F}, Case{1059, 0x10C}, Case{1100, 0x10C}})
        EXPECT_EQ(S18GainValue(c.gain), c.expected) << c.gain;

    // Through the models.
    auto &m10 = make<C7415Model10>(New7415Model10, Link::Usb2, 0);
    EXPECT_EQ(m10.SetExpoGain(400), S_OK);
    EXPECT_EQ(take(), (W{Reg(0x0104, 1), Reg(0x0204, 3), Reg(0x0205, 0), Reg(0x0104, 0)}));
    auto &m12 = make<C7415Model12>(New7415Model12, Link::Usb2, 0);
    EXPECT_EQ(m12.SetExpoGain(100), S_OK);
    // The four registers do not share one value. 0x2C and 0x2D get 0x110 and 0x111, which are the
    // codes for gains of 141 and 142, while the outer two keep the code for 100. Model 11 below
    // writes the same value to all four.
    EXPECT_EQ(take(), (W{Reg(0x2B, 0x10C), Reg(0x2C, 0x110), Reg(0x2D, 0x111), Reg(0x2E, 0x10C)}));
    auto &m9 = make<C7415Model09>(New7415Model09, Link::Usb2, 0);
    EXPECT_EQ(m9.SetExpoGain(100), S_OK);
    EXPECT_EQ(take(), (W{Reg(0x0104, 0x0100), Reg(0x3056, 0x1069), Reg(0x3058, 0x1078),
                         Reg(0x305A, 0x10D2), Reg(0x305C, 0x1069), Reg(0x0104, 0)}));
    auto &m11 = make<C7415Model11>(New7415Model11, Link::Usb2, 0);
    EXPECT_EQ(m11.SetExpoGain(500), S_OK);
    EXPECT_EQ(take(), (W{Reg(0x2B, 0x165), Reg(0x2C, 0x165), Reg(0x2D, 0x165), Reg(0x2E, 0x165)}));
    auto &m2 = make<C7415Model02>(New7415Model02, Link::Usb3, 0);
    EXPECT_EQ(m2.SetExpoGain(150), S_OK);
    EXPECT_EQ(take(), (W{Reg(0x305E, 0x2008)}));

    // 14/15: (coarse, fine) pairs; a failing write is returned.
    struct Pair {
        uint16_t gain, coarse, fine;
    };
    auto &m14 = make<C7415Model14>(New7415Model14, Link::Usb2, 0);
    // The fine part is 32 at the start of each coarse step and is cut off, not rounded: 199 x 32 /
    // 100 = 63.68 gives 63. Coarse stops at 31, so 1600 is reached by letting fine grow to 64.
    for (const Pair &p : {Pair{100, 3, 32}, Pair{150, 3, 48}, Pair{199, 3, 63}, Pair{400, 15, 32},
                          Pair{800, 31, 32}, Pair{1600, 31, 64}}) {
        EXPECT_EQ(m14.SetExpoGain(p.gain), S_OK);
        EXPECT_EQ(take(), (W{Reg(0x3E08, p.coarse), Reg(0x3E09, p.fine)})) << p.gain;
    }
    auto &m15 = make<C7415Model15>(New7415Model15, Link::Usb2, 0);
    // With n = 1 the first write fails and the second is still sent; with n = 2 it is the other
    // way round. The error must come back in both cases, and the record counts a failed write too.
    for (uint32_t n : {1u, 2u}) {
        regs().failRequest(n, kUsbErrorPipe);
        EXPECT_EQ(m15.SetExpoGain(100), UsbErrorToHresult(kUsbErrorPipe)) << n;
        EXPECT_EQ(take().size(), 2u) << "both writes are made";
    }
}

TEST_F(C7415Models, SpeedBecomesLineLengthOrClock)
{
    // 08: USB3 index 0 level 0 W 3664: 34416; USB2 level 2 index 1 W 100: 2900 -> 3000.
    struct Case08 {
        Link link;
        uint8_t index;
        uint16_t level, width, expected;
    };
    for (const Case08 &c : {Case08{Link::Usb3, 0, 0, 3664, 34416},
                            Case08{Link::Usb2, 1, 2, 100, 3000},
                            Case08{Link::Usb3, 1, 2, 1832, 5944}}) {
        auto &m = make<C7415Model04>(New7415Model04, c.link, c.index);
        // The width is set directly, without applying a window, because the line length is
        // computed from the stored roiWidth. This also keeps window writes out of the list
        // compared below.
        m.roiWidth = c.width;
        EXPECT_EQ(m.SetSpeedInternal(c.level), S_OK);
        EXPECT_EQ(m.lineLength, c.expected);
        EXPECT_EQ(take(), (W{Reg(0x0104, 1), Reg(0x0342, c.expected >> 8),
                             Reg(0x0343, c.expected & 0xFF), Reg(0x0104, 0)}));
        auto &m8 = make<C7415Model08>(New7415Model08, c.link, c.index);
        m8.roiWidth = c.width;
        m8.SetSpeedInternal(c.level);
        EXPECT_EQ(m8.lineLength, c.expected);
    }
    // 10: its own rows; r = 0 level 0 W 100 gives 2340, raised to 4600; r = 1 is 9W + 2500.
    auto &m10 = make<C7415Model10>(New7415Model10, Link::Usb2, 0);
    m10.roiWidth = 100;
    m10.SetSpeedInternal(0);
    EXPECT_EQ(m10.lineLength, 4600);
    m10.ResolutionIndex = 1;
    m10.roiWidth = 1000;
    m10.SetSpeedInternal(0);
    EXPECT_EQ(m10.lineLength, 9 * 1000 + 2500);

    // 05/06/02/13: f x base / 10.
    struct Case0457 {
        ModelFactory f;
        Link link;
        uint16_t factors[3];
    };
    for (const Case0457 &c : {Case0457{New7415Model06, Link::Usb2, {44, 28, 22}},
                              Case0457{New7415Model05, Link::Usb3, {20, 13, 10}},
                              Case0457{New7415Model02, Link::Usb2, {44, 28, 22}},
                              Case0457{New7415Model13, Link::Usb3, {44, 28, 22}}}) {
        // At index 0 the base is 5880 even though no window was applied. Level 0 of model 06 is
        // then 44 x 5880 / 10 = 25872, and level 2 of model 05 on USB 3.0 is 5880 itself. Model 13
        // expects the slower factors on USB 3.0 as well.
        make<CUsb>(c.f, c.link, 0);
        for (uint16_t level = 0; level < 3; ++level) {
            EXPECT_EQ(impl->cam->SetSpeedInternal(level), S_OK);
            const uint16_t ll = static_cast<uint16_t>(c.factors[level] * 5880 / 10);
            EXPECT_EQ(take(), (W{Reg(0x300C, ll)})) << level;
        }
    }

    // 09: 0x0306 between the two 0x0100 writes.
    auto &m9 = make<C7415Model09>(New7415Model09, Link::Usb2, 0);
    const uint16_t pll[] = {30, 40, 48, 56};
    for (uint16_t level = 0; level < 4; ++level) {
        EXPECT_EQ(m9.SetSpeedInternal(level), S_OK);
        EXPECT_EQ(take(), (W{Reg(0x0100, 1), Reg(0x0306, pll[level]), Reg(0x0100, 0x0101)}));
    }
    // Level 4 lies past the four clock values. The write to 0x0306 is left out then, so the clock
    // register is untouched, but the surrounding pair of 0x0100 writes is still sent and the call
    // succeeds.
    EXPECT_EQ(m9.SetSpeedInternal(4), S_OK);
    EXPECT_EQ(take(), (W{Reg(0x0100, 1), Reg(0x0100, 0x0101)}));

    // 12 at level 2, index 1: 0x3001; 01 on USB3 at 6: 0x4001.
    auto &m12 = make<C7415Model12>(New7415Model12, Link::Usb2, 1);
    EXPECT_EQ(m12.SetSpeedInternal(2), S_OK);
    EXPECT_EQ(take(), (W{Reg(0x10, 0x51), Reg(0x11, 0x3001), Reg(0x12, 7), Reg(0x10, 0x53)}));
    auto &m1 = make<C7415Model01>(New7415Model01, Link::Usb3, 0);
    EXPECT_EQ(m1.SetSpeedInternal(6), S_OK);
    EXPECT_EQ(take()[1], Reg(0x11, 0x4001));

    // 11: blanking of the stored level; the level setter only records.
    auto &m11 = make<C7415Model11>(New7415Model11, Link::Usb2, 2);
    m11.columnCount = 100;
    // The stored level is 5 while the call below passes 0, so the result shows which of the two
    // the method works with.
    m11.Speed = 5;
    EXPECT_EQ(m11.SetSpeedInternal(0), S_OK);
    EXPECT_EQ(m11.lineLength, 1947) << "1213 raised to the minimum";
    EXPECT_EQ(take(), (W{Reg(0x0A, 0x8000), Reg(0x05, 100), Reg(0x06, 25)}));
    m11.roiPending_ = 0;
    // Setting the level that is already stored returns 1 and requests nothing, unless the second
    // argument forces it. The test clears roiPending_ in between so that each call shows its own
    // effect.
    EXPECT_EQ(m11.SetSpeedLevel(5, false), 1);
    EXPECT_EQ(m11.roiPending_, 0);
    EXPECT_EQ(m11.SetSpeedLevel(5, true), 0);
    EXPECT_EQ(m11.roiPending_, 1);
    m11.roiPending_ = 0;
    EXPECT_EQ(static_cast<PlBase &>(m11).SetSpeed(2, false), 0);
    EXPECT_EQ(m11.Speed, 2);
    EXPECT_EQ(m11.roiPending_, 1);
    EXPECT_TRUE(take().empty());

    // 14/15: nothing written.
    auto &m15 = make<C7415Model15>(New7415Model15, Link::Usb2, 1);
    EXPECT_EQ(m15.SetSpeedInternal(1), S_OK);
    EXPECT_EQ(m15.lineLength, 4000);
    // For these two models the line length goes out with the exposure, as the first two writes of
    // 14's exposure list show, so a speed change alone sends nothing.
    EXPECT_TRUE(take().empty());
}

// --- Still switch, 14/15 start branches, close ------------------------------------------------

TEST_F(C7415Models, StillSwitchRerunsTheStartBehindTheBridge)
{
    struct Row {
        const char *name;
        ModelFactory factory;
        Id id;
        bool gain;    // the gain after the start routine
        bool reg0B;   // 0x0B = 1 before the restart
        bool pause50; // 50 ms after the stop on firmware level 1
    };
    const Row rows[] = {
        {"01", New7415Model01, Id::S18, true, true, false},
        {"02", New7415Model02, Id::S0457, true, false, false},
        {"03", New7415Model03, Id::S2C01, true, false, false},
        {"04", New7415Model04, Id::S0577, true, false, false},
        {"05", New7415Model05, Id::S0457, true, false, false},
        {"06", New7415Model06, Id::S0457, true, false, false},
        {"07", New7415Model07, Id::S0577, true, false, false},
        {"08", New7415Model08, Id::S0577, true, false, false},
        {"09", New7415Model09, Id::S2C01, true, false, false},
        {"10", New7415Model10, Id::S0577, true, false, false},
        {"11", New7415Model11, Id::S16, true, false, true},
        {"12", New7415Model12, Id::S18, true, true, false},
        {"13", New7415Model13, Id::S0457, true, false, false},
        {"14", New7415Model14, Id::SCB17, false, false, false},
        {"15", New7415Model15, Id::SCB17, false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        make<CUsb>(row.factory, Link::Usb2, 0, row.id);
        // The first argument is the resolution index to switch to, and the second is 1 on entering
        // and 0 on leaving. The writes recorded here are the reference: leaving to index 1 from
        // index 0 must give the identical list.
        impl->StillCapture(1, 1, 0);
        const W entering = take();
        EXPECT_EQ(impl->pl->ResolutionIndex, 1);
        impl->StillCapture(0, 1, 0);
        take();
        impl->StillCapture(1, 0, 0);
        EXPECT_EQ(take(), entering) << "leaving reprograms like entering";
        const uint16_t w = static_cast<uint16_t>(impl->model->res[1].width);
        const uint16_t h = static_cast<uint16_t>(impl->model->res[1].height);
        EXPECT_EQ(prefix(entering, 3), (W{Stage(4), Format(w, h), Stage(2)}));
        EXPECT_EQ(entering.back(), Stage(3));
        EXPECT_EQ(entering[entering.size() - 2] == Reg(0x0B, 1), row.reg0B);
        // The gain writes after the start routine's last write.
        make<CUsb>(row.factory, Link::Usb2, 1, row.id);
        // This runs the bare start routine at the same index 1, to count its writes. Only four
        // models are tried; for the others the count stays 0 and the comparison below is skipped.
        int32_t start = 0;
        if (auto *m = dynamic_cast<C7415Model01 *>(impl))
            start = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model12 *>(impl))
            start = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model14 *>(impl))
            start = m->InitSensor();
        else if (auto *m = dynamic_cast<C7415Model15 *>(impl))
            start = m->InitSensor();
        (void)start;
        const size_t startWrites = writes().size();
        if (startWrites != 0) {
            const size_t extra = entering.size() - startWrites - 2; // stages 4 and 3
            // What remains after removing the start and stages 4 and 3 is the gain, plus the one
            // 0x0B write on models 01 and 12. So more than one write must remain there, and none
            // for 14 and 15.
            EXPECT_EQ(extra > (row.reg0B ? 1u : 0u), row.gain);
        }
        forget();
        // 50 ms after stage 4 (150 ms on level 1) only on the model that asks for it.
        impl->StillCapture(1, 1, 0);
        const W t = timed();
        // Entry 0 is stage 4, so entry 1 is the time waited after it: 150 ms for the stage itself,
        // or 200 ms when the model adds its own 50.
        EXPECT_EQ(t[1], Pause(row.pause50 ? 200 : 150));
    }
    // A failed start still restarts.
    make<CUsb>(New7415Model06, Link::Usb2, 0, Id::None);
    impl->StillCapture(1, 1, 0);
    EXPECT_EQ(take().back(), Stage(3));
    // 04 at index 2 programs that index's binning.
    make<CUsb>(New7415Model04, Link::Usb3, 0, Id::S0577);
    impl->StillCapture(2, 1, 0);
    const W w = take();
    EXPECT_NE(findOne(w, Reg(0x0901, 0x42)), std::string::npos);
    EXPECT_NE(findOne(w, Reg(0x0387, 3)), std::string::npos);
    // 11 on firmware level 2 does not pause.
    make<C7415Model11>(New7415Model11, Link::Usb2, 0, Id::S16, 2);
    impl->StillCapture(1, 1, 0);
    // Here the single sleeps are searched instead of the summed pauses, because a sum could hide
    // the 50 ms inside a longer wait.
    EXPECT_EQ(std::count(clock.sleeps.begin(), clock.sleeps.end(), 50u), 0);
}

TEST_F(C7415Models, FullHdStartBranchesByIndex)
{
    // a, b and c are the bridge registers 0x2720 to 0x2722: the low and high byte of the left cut
    // and the low byte of the top cut. For model 14 at index 1, 0x40 and 1 mean 0x0140 = 320
    // columns, and 0x3C means 60 rows.
    struct Row {
        ModelFactory f;
        uint8_t index;
        bool window;
        uint16_t a, b, c;
        size_t tablePairs;
    };
    for (const Row &r : {Row{New7415Model14, 0, true, 0, 0, 2, 68},
                         Row{New7415Model14, 1, false, 0x40, 1, 0x3C, 68},
                         Row{New7415Model14, 2, false, 0x40, 1, 0xB4, 68},
                         Row{New7415Model14, 3, true, 0, 0, 2, 68},
                         Row{New7415Model15, 0, true, 0, 0, 2, 68},
                         Row{New7415Model15, 1, false, 0, 0, 2, 99}}) {
        SCOPED_TRACE(static_cast<int>(r.index));
        make<CUsb>(r.f, Link::Usb2, r.index, Id::SCB17);
        // Resolution index 3 is past the list: the frame size falls back on the list's entry.
        int32_t hr = r.f == New7415Model14 ? dynamic_cast<C7415Model14 *>(impl)->InitSensor()
                                           : dynamic_cast<C7415Model15 *>(impl)->InitSensor();
        EXPECT_EQ(hr, S_OK);
        const W w = take();
        // The settings table of the index (no row of it known yet) follows the reset.
        const W table = r.tablePairs == 68 ? sensorOf(kSCB17Full.data(), kSCB17FullWords)
                                           : sensorOf(kSCB17Half.data(), kSCB17HalfWords);
        // The name tells the two tables apart even while sensorOf returns an empty list for both.
        // In that state the comparison of the writes after the reset is between two empty lists.
        EXPECT_EQ(r.f == New7415Model14 ? SCB17StartTables(SCB17Kind::M14, r.index).tables[1].name
                                        : SCB17StartTables(SCB17Kind::M15, r.index).tables[1].name,
                  std::string(r.tablePairs == 68 ? "SCB17Full" : "SCB17Half"));
        const size_t at = findOne(w, Reg(0x0103, 1));
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(W(w.begin() + static_cast<std::ptrdiff_t>(at + 1),
                    w.begin() + static_cast<std::ptrdiff_t>(at + 1 + table.size())),
                  table);
        // The write directly after the settings table shows which branch ran. Its position depends
        // on the table's size, so rows that become known later move it along without a change
        // here.
        EXPECT_EQ(w[at + 1 + table.size()] == Reg(0x3213, 2), r.window);
        EXPECT_NE(findRun(w, {Bridge(0x2710, 0x73), Bridge(0x2720, r.a), Bridge(0x2721, r.b),
                              Bridge(0x2722, r.c)}),
                  std::string::npos);
    }
}

TEST_F(C7415Models, CloseWaitsOnEarlyFirmware)
{
    struct Row {
        ModelFactory f;
        uint16_t firmware;
        bool pause;
    };
    for (const Row &r : {Row{New7415Model09, 1, true}, Row{New7415Model09, 2, false},
                         Row{New7415Model11, 0, true}, Row{New7415Model03, 1, true},
                         Row{New7415Model12, 1, false}}) {
        open<CUsb>(r.f, Link::Usb2, 0x1234, r.firmware);
        impl->usb->CloseUSB();
        // The list has to be tested for being empty first, since back() on an empty vector is
        // undefined. Looking at the last sleep ties the 50 ms to closing rather than to anything
        // during open.
        EXPECT_EQ(!clock.sleeps.empty() && clock.sleeps.back() == 50u, r.pause) << r.firmware;
    }
}

// --- Alignment --------------------------------------------------------------------------------

TEST_F(C7415Models, AlignmentRoundsFillsAndWidens)
{
    struct Case {
        ModelFactory f;
        uint8_t index;
        Rect in, out;
    };
    // For 08, {5, 3, 20, 9} moves to (0, 2) and widens to the minimum of 320 x 32. Near the edge
    // the window grows to the left and upwards: 2592 - 320 = 2272 and 1944 - 32 = 1912 for 02. An
    // all-zero rectangle becomes the full frame, except for 11, which returns it unchanged.
    const Case cases[] = {
        {New7415Model08, 0, {5, 3, 20, 9}, {0, 2, 320, 34}},
        {New7415Model04, 0, {0, 0, 0, 0}, {0, 0, 3664, 2748}},
        {New7415Model01, 2, {0, 0, 0, 0}, {0, 0, 640, 480}},
        {New7415Model01, 2, {5, 3, 21, 9}, {0, 2, 80, 34}},
        {New7415Model02, 0, {2500, 1930, 2592, 1944}, {2272, 1912, 2592, 1944}},
        {New7415Model09, 0, {3600, 0, 3664, 100}, {3472, 0, 3664, 100}},
        {New7415Model13, 1, {0, 0, 0, 0}, {0, 0, 1296, 972}},
        {New7415Model12, 0, {8, 8, 16, 16}, {8, 8, 88, 40}},
        {New7415Model11, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {New7415Model11, 0, {5, 3, 21, 9}, {0, 2, 24, 10}},
    };
    for (const Case &c : cases) {
        make<CUsb>(c.f, Link::Usb3, c.index);
        const Rect r = impl->cam->AlignRoi(c.in);
        EXPECT_TRUE(sameRect(r, c.out))
            << impl->model->name << ": " << r.left << "," << r.top << "," << r.right << ","
            << r.bottom;
    }
}

TEST_F(C7415Models, BinSkipReprogramsTheStoredWindow)
{
    for (ModelFactory f : {New7415Model09, New7415Model12, New7415Model13, New7415Model01,
                           New7415Model02, New7415Model03}) {
        // The sensor must answer the id its model expects, because the change of mode runs the
        // whole window change with its chip-id wait. A wrong id would end in the timeout, without
        // the closing stage 3 expected below.
        Id id = f == New7415Model09 || f == New7415Model03
                    ? Id::S2C01
                    : (f == New7415Model13 || f == New7415Model02 ? Id::S0457 : Id::S18);
        make<CUsb>(f, Link::Usb2, 1, id);
        // The stored window is empty, which stands for the full frame, so the call has a valid
        // window to program again.
        impl->cam->roi_ = Rect{0, 0, 0, 0};
        EXPECT_EQ(impl->cam->SetBinSkip(), S_OK) << impl->model->name;
        const W w = take();
        EXPECT_EQ(prefix(w, 1), W{Stage(4)});
        EXPECT_EQ(w.back(), Stage(3));
    }
    make<CUsb>(New7415Model06, Link::Usb2, 1, Id::S0457);
    EXPECT_EQ(impl->cam->SetBinSkip(), E_NOTIMPL) << "05/06 keep the default";
}

} // namespace
} // namespace calvex::test

// The USB processing part: verification after the device open (chip-id poll, CCmos start),
// frame byte counts with their trailers, trailer decoding and the PlUsb operations.

#include "camlib/pipeline/pl_usb.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/front_buffer.h"
#include "camlib/models/usb_model_traits.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/camlib/usb/usb_fixture.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{
namespace
{

// Tests that run the USB part against a scripted register device and a virtual clock, then check
// results, requests, log lines and pauses. They follow the path of a real session: plUsbVerify
// after the open, plUsbFrameBytes for the size to request, plUsbDecodeTrailer for the sequence
// number and timestamp, and finally the PlUsb template that joins these steps behind OpenUSB and
// ReadFrame. Model differences come from PlUsbTraits rows, so many tests are tables over such
// rows; here a row is paired with its name for the failure messages. A failure is scripted by the
// number of the request counted from the failRequest call, so the tests depend on the exact
// request order.
struct Row {
    const char *name;
    const PlUsbTraits &traits;
};

// Derives both the printed name and the kPlUsb object from one token, so the two cannot drift
// apart.
#define CALVEX_ROW(n)                                                                              \
    Row                                                                                            \
    {                                                                                              \
#n, kPlUsb##n                                                                              \
    }
// Only rows verified by polling a chip id belong here: the loops below read chipReg and chipId
// from every one. The CCmos start rows and the plain check have tests of their own.
const Row kChipIdRows[] = {
    CALVEX_ROW(CcdModel01),      CALVEX_ROW(CcdModel02),      CALVEX_ROW(CcdModel03),
    CALVEX_ROW(CcdModel04),      CALVEX_ROW(CcdModel05),      CALVEX_ROW(CcdModel06),
    CALVEX_ROW(CcdModel07),      CALVEX_ROW(CcdModel08),      CALVEX_ROW(CcdModel09),
    CALVEX_ROW(CcdModel10),      CALVEX_ROW(CcdModel11),      CALVEX_ROW(CcdModel12),
    CALVEX_ROW(CcdModel13),      CALVEX_ROW(CcdModel14),      CALVEX_ROW(CcdModel15),
    CALVEX_ROW(CcdModel16),      CALVEX_ROW(CcdModel17),      CALVEX_ROW(SonyCmosModel05),
    CALVEX_ROW(SonyCmosModel06), CALVEX_ROW(SonyCmosModel07), CALVEX_ROW(SonyCmosModel08),
    CALVEX_ROW(SonyCmosModel09), CALVEX_ROW(SonyCmosModel10), CALVEX_ROW(SonyCmosModel11),
    CALVEX_ROW(SonyCmosModel12), CALVEX_ROW(SonyCmosModel13), CALVEX_ROW(SonyCmosModel14),
    CALVEX_ROW(SonyCmosModel15), CALVEX_ROW(SonyCmosModel16), CALVEX_ROW(SonyCmosModel17),
    CALVEX_ROW(SonyCmosModel18), CALVEX_ROW(SonyCmosModel19), CALVEX_ROW(SonyCmosModel20),
    CALVEX_ROW(SonyCmosModel21), CALVEX_ROW(SonyCmosModel22), CALVEX_ROW(SonyCmosModel23),
    CALVEX_ROW(SonyCmosModel24), CALVEX_ROW(SonyCmosModel01), CALVEX_ROW(SonyCmosModel02),
    CALVEX_ROW(SonyCmosModel03), CALVEX_ROW(SonyCmosModel04), CALVEX_ROW(CmosModel08),
};
#undef CALVEX_ROW

// rfind with position 0 can match only at the start of the line, so this counts prefixes, not
// lines that merely contain the text.
size_t countPrefix(const std::vector<std::string> &lines, const std::string &prefix)
{
    size_t n = 0;
    for (const auto &l : lines)
        n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Adds helpers that hide how a row reads its chip id: as a 32-bit or 16-bit FPGA word through
// request 0x0C, or as a sensor register through request 0x0A. Tests can then loop over all rows
// without knowing the kind.
class PlUsbVerify : public UsbFixture
{
protected:
    // Reads of the chip-id register so far.
    size_t chipReads(const PlUsbTraits &t) const
    {
        if (t.chipRead == PlUsbChipRead::Fpga32 || t.chipRead == PlUsbChipRead::Fpga16)
            return regs->log(0x0C).size();
        size_t n = 0;
        // Request 0x0A also serves other registers, so only reads of the chip-id register are
        // counted.
        for (const auto &r : regs->log(0x0A))
            n += r.plainIndex == t.chipReg ? 1 : 0;
        // The division rounds down, so a read that failed at its first request is not counted
        // here.
        return n / 2; // the register read asks twice
    }
    void setChip(const PlUsbTraits &t, uint32_t value)
    {
        if (t.chipRead == PlUsbChipRead::Fpga32)
            regs->setFpga(t.chipReg, value);
        else if (t.chipRead == PlUsbChipRead::Fpga16) // the word, then status 8 (valid)
            regs->setFpga(t.chipReg, (value & 0xFFFF) << 16 | 0x0800);
        else
            regs->setReg(t.chipReg, static_cast<uint16_t>(value));
    }
};

TEST_F(PlUsbVerify, ChipIdThatNeverMatchesTimesOutAfterTheRowsPollCount)
{
    for (const Row &row : kChipIdRows) {
        const PlUsbTraits &t = row.traits;
        CUsb &dev = make(0);
        // The sink is shared by all rows, so old lines have to go before the counts below can be
        // exact.
        sink.lines.clear();
        trace(kLogErrorMask);
        // The CCD read is 32 bits wide; its log line shows the low 16 bits.
        setChip(t, t.chipRead == PlUsbChipRead::Fpga32 ? 0xABCD0001u : 0x0001u);
        // Time comes from the virtual clock, so the two-second timeout of each row passes without
        // real waiting.
        const uint64_t start = virtualClock.monotonicMs();
        EXPECT_EQ(plUsbVerify(dev, t), E_GEN_FAILURE) << row.name;
        const uint64_t elapsed = virtualClock.monotonicMs() - start;

        // The read count follows from the 2000 ms limit and the length of one pass. For poll A, 68
        // reads have 67 gaps of 30 ms (2010 ms), and with the extra 1 ms 66 reads have 65 gaps of
        // 31 ms (2015 ms). For B, 20 x 101 is 2020 while 19 x 101 is only 1919; for C, 16 x 131 is
        // 2096 while 15 x 131 is 1965.
        size_t expectedReads = 0;
        uint32_t period = 0;
        switch (t.poll) {
        case PlUsbPoll::A:
            // The 16-bit read takes 1 ms of its own (two requests 1 ms apart).
            expectedReads = t.chipRead == PlUsbChipRead::Fpga32 ? 68 : 66;
            period = 31;
            break;
        case PlUsbPoll::B:
            expectedReads = 20;
            period = 101;
            break;
        case PlUsbPoll::C:
            expectedReads = 16;
            period = 131;
            break;
        }
        EXPECT_EQ(chipReads(t), expectedReads) << row.name;
        EXPECT_GE(elapsed, 2000u) << row.name;
        // The poll may overrun the limit by less than one period, since the time can run out in
        // the middle of a pass.
        EXPECT_LT(elapsed, 2000u + period) << row.name;
        // Every failed read logs a mismatch except the last, which logs the timeout instead; hence
        // one less than the reads.
        EXPECT_EQ(countPrefix(sink.lines, "OpenUSB: chipid mismatch"), expectedReads - 1)
            << row.name;
        EXPECT_EQ(countPrefix(sink.lines, "OpenUSB: chipid timeout"), 1u) << row.name;
        char id[8];
        // %hx prints the low 16 bits only, matching the log line for rows whose id is 32 bits
        // wide.
        std::snprintf(id, sizeof(id), "0x%04hx", static_cast<unsigned short>(t.chipId));
        std::string expected = std::string("OpenUSB: chipid timeout, chipid = 0x0001, id = ") + id;
        // A second id of 0 means that the row has none, and the log line then ends after the
        // first.
        if (t.chipId2) {
            std::snprintf(id, sizeof(id), "0x%04x", static_cast<unsigned>(t.chipId2));
            expected += std::string(", ") + id;
        }
        EXPECT_TRUE(sink.has(expected)) << row.name << ": " << expected;
        // After a timeout the after-match steps must not run, so the FPGA version stays 0.
        EXPECT_EQ(dev.fpgaVersion_, 0u) << row.name;
    }
}

TEST_F(PlUsbVerify, MatchRunsTheRowsAfterMatchSteps)
{
    for (const Row &row : kChipIdRows) {
        const PlUsbTraits &t = row.traits;
        CUsb &dev = make(0);
        dev.deviceVersion_ = 0;
        setChip(t, t.chipId);
        // The reply and the register value below are planted for every row, also for rows without
        // the matching flag. A row that read a version it should not would therefore show 0x42 or
        // 0x0456 instead of 0.
        regs->queueInReply(0x10, {0x42});
        // Rows without an FPGA register get the value at 0xFEFF, so the call has a valid address
        // in any case.
        regs->setReg(t.fpgaReg ? t.fpgaReg : 0xFEFF, 0x0456);
        EXPECT_EQ(plUsbVerify(dev, t), 0) << row.name;
        EXPECT_EQ(chipReads(t), 1u) << row.name;
        EXPECT_EQ(dev.deviceVersion_, (t.afterMatch & kAfterVersionByte) ? 0x42 : 0) << row.name;
        EXPECT_EQ(dev.fpgaVersion_, (t.afterMatch & kAfterFpgaVersion) ? 0x0456 : 0) << row.name;
        // The request count is checked as well, because a read whose result was thrown away would
        // leave deviceVersion_ correct.
        EXPECT_EQ(regs->log(0x10).size(), (t.afterMatch & kAfterVersionByte) ? 1u : 0u) << row.name;
    }
}

TEST_F(PlUsbVerify, FailedFpgaVersionReadBecomesTheResult)
{
    const PlUsbTraits &t = kPlUsbSonyCmosModel13; // version byte, then FPGA word
    CUsb &dev = make(0);
    setChip(t, t.chipId);
    // Chip id (2 requests), link status (1), then the first request of the FPGA read.
    regs->failRequest(4, kUsbErrorPipe);
    // The chip id has matched by then, yet the error of the later FPGA read is what the caller
    // gets, converted to an HRESULT.
    EXPECT_EQ(plUsbVerify(dev, t), UsbErrorToHresult(kUsbErrorPipe));
}

TEST_F(PlUsbVerify, SecondIdIsAcceptedToo)
{
    CUsb &dev = make(0);
    // This row accepts two ids, 0x334C and 0x334B, and either one must end the poll with success.
    regs->setReg(0xFFFF, 0x334C);
    EXPECT_EQ(plUsbVerify(dev, kPlUsbSonyCmosModel07), 0);
    regs->setReg(0xFFFF, 0x334B);
    EXPECT_EQ(plUsbVerify(dev, kPlUsbSonyCmosModel07), 0);
}

TEST_F(PlUsbVerify, AcceptAnyFlagMatchesTheFirstReadAndStillReadsVersions)
{
    const PlUsbTraits &t = kPlUsbSonyCmosModel05;
    CUsb &dev = make(0);
    // With this private flag set any chip id is accepted, here 0x1111 on the first read. The
    // object has to stay alive across plUsbVerify, as its destructor restores the old flags.
    ScopedFlags flags(0x80000);
    regs->setReg(0xFFFF, 0x1111);
    regs->queueInReply(0x10, {0x33});
    regs->setReg(0xFEFF, 0x0300);
    EXPECT_EQ(plUsbVerify(dev, t), 0);
    EXPECT_EQ(chipReads(t), 1u);
    // Accepting any id skips only the comparison: the version byte and the FPGA word are still
    // read.
    EXPECT_EQ(dev.deviceVersion_, 0x33);
    EXPECT_EQ(dev.fpgaVersion_, 0x0300);
}

TEST_F(PlUsbVerify, FailedChipReadCountsAsMismatch)
{
    const PlUsbTraits &t = kPlUsbSonyCmosModel14;
    CUsb &dev = make(0);
    setChip(t, t.chipId);
    regs->failRequest(1, kUsbErrorIo); // the first read fails; the second pass matches
    EXPECT_EQ(plUsbVerify(dev, t), 0);
    // The failed read stops after its first request and the next pass sends two, which makes
    // three.
    EXPECT_EQ(regs->log(0x0A).size(), 3u) << "a failed read plus one full read";
}

TEST_F(PlUsbVerify, CmosStartPausesAndReadsTheFpgaWord)
{
    // The fpga field says whether the start goes on to stage 3 and the FPGA word. For CmosModel05
    // that depends on the product id, so the same traits appear with both outcomes.
    struct Case {
        const char *name;
        const PlUsbTraits &traits;
        uint16_t productId;
        bool fpga;
    };
    const Case cases[] = {
        {"CmosModel01", kPlUsbCmosModel01, 0x1234, false},
        {"CmosModel02", kPlUsbCmosModel02, 0x1234, false},
        {"CmosModel03", kPlUsbCmosModel03, 0x1234, false},
        {"CmosModel04", kPlUsbCmosModel04, 0x1234, false},
        {"CmosModel05 other pid", kPlUsbCmosModel05, 0x1234, false},
        {"CmosModel05 0x3B14", kPlUsbCmosModel05, 0x3B14, true},
        {"CmosModel05 0x4B14", kPlUsbCmosModel05, 0x4B14, true},
        {"CmosModel06", kPlUsbCmosModel06, 0x1234, true},
    };
    for (const Case &c : cases) {
        CUsb &dev = make(0);
        // Set before the verification, which for CmosModel05 chooses its path by this id.
        dev.productId_ = c.productId;
        regs->queueInReply(0x0C, {0x01, 0x02});
        regs->queueInReply(0x0C, {0x05, 0x06});
        EXPECT_EQ(plUsbVerify(dev, c.traits), 0) << c.name;
        if (!c.fpga) {
            // The plain start is a single pause of 50 ms without any request; the queued replies
            // stay unused.
            EXPECT_EQ(clock.sleeps, std::vector<uint32_t>{50}) << c.name;
            EXPECT_TRUE(regs->log().empty()) << c.name;
            EXPECT_EQ(dev.fpgaVersion_, 0u) << c.name;
            continue;
        }
        // 50 ms is the common start pause, 30 ms is added on the FPGA path and 1 ms separates the
        // two requests of the register read. Pauses and requests are recorded in separate lists,
        // so each order is checked, but not how the two interleave.
        EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{50, 30, 1})) << c.name;
        const auto log = regs->log();
        ASSERT_EQ(log.size(), 3u) << c.name;
        // The first request is the write that selects stage 3; only after it come the two reads of
        // 0xFEFF.
        EXPECT_FALSE(log[0].in);
        EXPECT_EQ(log[0].request, 0x01);
        EXPECT_EQ(log[0].value, 3u);
        EXPECT_EQ(log[0].index, 0x000Fu);
        for (int i = 1; i < 3; ++i) {
            EXPECT_TRUE(log[i].in);
            EXPECT_EQ(log[i].request, 0x0C);
            EXPECT_EQ(log[i].value, 0u);
            EXPECT_EQ(log[i].index, 0xFEFFu);
            EXPECT_EQ(log[i].length, 2u);
        }
        // The reply bytes arrive high byte first, so 0x05, 0x06 is 0x0506; the first reply,
        // 0x0102, is discarded.
        EXPECT_EQ(dev.fpgaVersion_, 0x0506) << c.name << ": the second reply is kept";
    }
}

TEST_F(PlUsbVerify, CmosStartIgnoresStageFailureButNotTheFpgaRead)
{
    CUsb &dev = make(0);
    // The stage write fails, but the result is still 0 and the version is taken from the second
    // reply.
    regs->failRequest(1, kUsbErrorPipe); // stage 3
    regs->queueInReply(0x0C, {0x00, 0x01});
    regs->queueInReply(0x0C, {0x00, 0x02});
    EXPECT_EQ(plUsbVerify(dev, kPlUsbCmosModel06), 0);
    EXPECT_EQ(dev.fpgaVersion_, 2u);

    CUsb &dev2 = make(0);
    // Request 1 is the stage write and 2 and 3 are the FPGA reads. An error in the last one is not
    // ignored: it becomes the result.
    regs->failRequest(3, kUsbErrorTimeout); // the second FPGA read
    EXPECT_EQ(plUsbVerify(dev2, kPlUsbCmosModel06), UsbErrorToHresult(kUsbErrorTimeout));
}

TEST_F(PlUsbVerify, PlainCheckSendsNothing)
{
    // This row needs no verification: success comes back without a request or a pause.
    CUsb &dev = make(0);
    EXPECT_EQ(plUsbVerify(dev, kPlUsb7415Model05), 0);
    EXPECT_TRUE(regs->log().empty());
    EXPECT_TRUE(clock.sleeps.empty());
}

// --- Frame byte counts ------------------------------------------------------------------

FrontBuffer frameOf(uint8_t format)
{
    // Zeroing the whole record clears the window flag, the repeat byte, the trailer size and the
    // frame info, so a test sets only the fields it is about.
    FrontBuffer f;
    std::memset(&f, 0, sizeof(f));
    f.pixelFormat = format;
    return f;
}

TEST(PlUsbFrameBytes, ByModelVersionFormatRevisionAndTwin)
{
    // Each row gives the bytes to request and the two trailer results separately. storedTrailer is
    // what goes into the frame record; decode is the trailer form to decode later, with 0 for
    // none. They differ: a 52-byte trailer is stored but not decoded, and the 20-byte and 4-byte
    // ones are counted in the total only.
    struct Case {
        const char *what;
        const PlUsbTraits &traits;
        uint8_t format;
        uint32_t width, height;
        // FPGA version of the device. Several rows change the trailer at a version limit, so the
        // cases sit on both sides of it: CSonyCmosModel05 has 60 bytes from 0x0200 to 0x0FFF and
        // 52 outside, while CSonyCmosModel07 changes only at 0x0201.
        uint16_t fpga;
        // A non-zero value adds one byte for the CCmos rows that have it here, for example 1000
        // becomes 1001.
        uint8_t highRevision;
        // Matters for CmosModel03, where the USB 2 twin sends more than the pixels: 173056 instead
        // of 166400 bytes at width 1664, and 81600 instead of 80000 at width 800.
        bool usb2;
        uint32_t expected;
        uint32_t storedTrailer;
        uint32_t decode;
    };
    // The total is width x height x bytes per sample plus the trailer. With 100 x 10 pixels, RAW8
    // and 68 trailer bytes give 1068, and RAW12 gives 2 x 1000 + 68 = 2068. CCmosModel08 is the
    // exception: it asks for width x height bytes even at 12 bits, so 1000.
    const Case cases[] = {
        {"CSonyCmosModel14 8-bit", kPlUsbSonyCmosModel14, RAW8, 100, 10, 0, 0, false, 1068, 68, 68},
        {"CSonyCmosModel14 12-bit", kPlUsbSonyCmosModel14, RAW12, 100, 10, 0, 0, false, 2068, 68,
         68},
        {"CSonyCmosModel05 below window", kPlUsbSonyCmosModel05, RAW8, 100, 10, 0x01FF, 0, false,
         1052, 52, 0},
        {"CSonyCmosModel05 window low end", kPlUsbSonyCmosModel05, RAW8, 100, 10, 0x0200, 0, false,
         1060, 60, 60},
        {"CSonyCmosModel05 window high end", kPlUsbSonyCmosModel05, RAW8, 100, 10, 0x0FFF, 0, false,
         1060, 60, 60},
        {"CSonyCmosModel05 above window", kPlUsbSonyCmosModel05, RAW8, 100, 10, 0x1000, 0, false,
         1052, 52, 0},
        {"CSonyCmosModel07 0x0200", kPlUsbSonyCmosModel07, RAW8, 100, 10, 0x0200, 0, false, 1052,
         52, 0},
        {"CSonyCmosModel07 0x0201", kPlUsbSonyCmosModel07, RAW8, 100, 10, 0x0201, 0, false, 1060,
         60, 60},
        {"CSonyCmosModel10 0x0201", kPlUsbSonyCmosModel10, RAW8, 100, 10, 0x0201, 0, false, 1052,
         52, 0},
        {"CSonyCmosModel10 0x0202", kPlUsbSonyCmosModel10, RAW8, 100, 10, 0x0202, 0, false, 1060,
         60, 60},
        {"CSonyCmosModel08 always 60", kPlUsbSonyCmosModel08, RAW8, 100, 10, 0, 0, false, 1060, 60,
         60},
        {"CSonyCmosModel16 68", kPlUsbSonyCmosModel16, RAW16, 100, 10, 0, 0, false, 2068, 68, 68},
        {"CSonyCmosModel19 20-byte", kPlUsbSonyCmosModel19, RAW8, 100, 10, 0, 0, false, 1020, 0, 0},
        {"CSonyCmosModel23 window", kPlUsbSonyCmosModel23, RAW8, 100, 10, 0x0500, 0, false, 1052, 0,
         0},
        {"CSonyCmosModel23 below", kPlUsbSonyCmosModel23, RAW8, 100, 10, 0x04FF, 0, false, 1004, 0,
         0},
        // Deeper formats: the pixel bytes already count two bytes a sample.
        {"CSonyCmosModel23 12-bit", kPlUsbSonyCmosModel23, RAW12, 100, 10, 0x0500, 0, false, 2052,
         0, 0},
        {"CCD 8-bit", kPlUsbCcdModel02, RAW8, 100, 10, 0, 0, false, 1004, 0, 0},
        {"CCD 16-bit", kPlUsbCcdModel02, RAW16, 100, 10, 0, 0, false, 2004, 0, 0},
        {"Cmos01", kPlUsbCmosModel01, RAW8, 100, 10, 0, 0, false, 1000, 0, 0},
        {"Cmos01 high revision", kPlUsbCmosModel01, RAW8, 100, 10, 0, 1, false, 1001, 0, 0},
        {"Cmos04 high revision", kPlUsbCmosModel04, RAW8, 100, 10, 0, 1, false, 1001, 0, 0},
        {"Cmos03 USB3", kPlUsbCmosModel03, RAW8, 1664, 100, 0, 0, false, 166400, 0, 0},
        {"Cmos03 twin 1664", kPlUsbCmosModel03, RAW8, 1664, 100, 0, 0, true, 173056, 0, 0},
        {"Cmos03 twin 800", kPlUsbCmosModel03, RAW8, 800, 100, 0, 0, true, 81600, 0, 0},
        {"Cmos03 twin 800 rev", kPlUsbCmosModel03, RAW8, 800, 100, 0, 1, true, 81601, 0, 0},
        {"Cmos03 USB3 rev", kPlUsbCmosModel03, RAW8, 800, 100, 0, 1, false, 80001, 0, 0},
        {"Cmos05 0x0500", kPlUsbCmosModel05, RAW8, 100, 10, 0x0500, 0, false, 1052, 0, 0},
        {"Cmos05 0x04FF", kPlUsbCmosModel05, RAW8, 100, 10, 0x04FF, 0, false, 1000, 0, 0},
        {"Cmos05 no version", kPlUsbCmosModel05, RAW8, 100, 10, 0, 0, false, 1000, 0, 0},
        {"Cmos06 0x0501", kPlUsbCmosModel06, RAW8, 100, 10, 0x0501, 0, false, 1052, 0, 0},
        {"Cmos06 0x0500", kPlUsbCmosModel06, RAW8, 100, 10, 0x0500, 0, false, 1004, 0, 0},
        {"C7415Model05", kPlUsb7415Model05, RAW8, 3664, 2748, 0, 0, true, 10068672, 0, 0},
        {"C7415Model08 12-bit", kPlUsb7415Model08, RAW12, 100, 10, 0, 0, true, 2000, 0, 0},
        {"CSonyCmosModel01 0x01FF", kPlUsbSonyCmosModel01, RAW8, 100, 10, 0x01FF, 0, false, 1052,
         52, 0},
        {"CSonyCmosModel04 0x0200", kPlUsbSonyCmosModel04, RAW8, 100, 10, 0x0200, 0, false, 1060,
         60, 60},
        {"CSonyCmosModel02 0x0FFF", kPlUsbSonyCmosModel02, RAW8, 100, 10, 0x0FFF, 0, false, 1060,
         60, 60},
        {"CSonyCmosModel03 at any version", kPlUsbSonyCmosModel03, RAW8, 100, 10, 0x0300, 0, false,
         1052, 52, 0},
        {"CSonyCmosModel24 52 stored", kPlUsbSonyCmosModel24, RAW12, 100, 10, 0x0500, 0, false,
         2052, 52, 0},
        {"CCmosModel08 width x height", kPlUsbCmosModel08, RAW12, 100, 10, 0, 0, true, 1000, 0, 0},
    };
    for (const Case &c : cases) {
        FrontBuffer f = frameOf(c.format);
        // Starts at a value no case expects, so the function has to write the output even when
        // there is nothing to decode.
        uint32_t decode = 99;
        EXPECT_EQ(plUsbFrameBytes(c.traits, &f, c.width, c.height, c.fpga, c.highRevision, c.usb2,
                                  &decode),
                  c.expected)
            << c.what;
        EXPECT_EQ(f.trailerBytes, c.storedTrailer) << c.what;
        EXPECT_EQ(decode, c.decode) << c.what;
    }
}

TEST(PlUsbFrameBytes, DeviceWindowSetsThePixelCount)
{
    FrontBuffer f = frameOf(RAW8);
    // With the flag set, the window in the record replaces the width and height arguments: 50 x 4
    // + 68 is 268, not the 1068 that 100 x 10 would give.
    f.windowFlag = 1;
    f.window = {0, 0, 50, 4};
    uint32_t decode = 0;
    EXPECT_EQ(plUsbFrameBytes(kPlUsbSonyCmosModel14, &f, 100, 10, 0, 0, false, &decode), 268u);
}

// --- Trailer decoding -------------------------------------------------------------------

void putLe(std::vector<uint8_t> &buf, size_t at, uint64_t v, int bytes)
{
    // Writes the lowest byte first, whatever the byte order of the machine running the test.
    for (int i = 0; i < bytes; ++i)
        buf[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(PlUsbDecodeTrailer, SequenceAndTimestampByClock)
{
    // The timestamp is the counter divided by the clock named in each row, cut to a whole number.
    // The clock depends on the model and for some rows on the FPGA version, so the same counter
    // gives different times: 98190 / 85.092 is 1153 after cutting, and 98190 / 98.18 is 1000.
    struct Case {
        const char *what;
        const PlUsbTraits &traits;
        uint32_t form;
        uint16_t fpga;
        uint64_t counter;
        uint64_t expected;
    };
    // The first row pins the rounding: 50020 / 100.04 is 500 on paper, but the floating-point
    // result falls just short of it and is cut to 499. The last row has the top bit of the counter
    // set, so treating the counter as signed would give a negative time.
    const Case cases[] = {
        {"100.04 truncates", kPlUsbSonyCmosModel20, 68, 0, 50020, 499},
        {"115.2", kPlUsbSonyCmosModel14, 68, 0, 1152, 10},
        {"CSonyCmosModel13 at 0x04FF: 85.092", kPlUsbSonyCmosModel13, 60, 0x04FF, 98190, 1153},
        {"CSonyCmosModel13 at 0x0500: 98.18", kPlUsbSonyCmosModel13, 60, 0x0500, 98190, 1000},
        {"CSonyCmosModel07 at 0x0500: 100.8", kPlUsbSonyCmosModel07, 60, 0x0500, 1010, 10},
        {"CSonyCmosModel07 at 0x04FF: 87.274", kPlUsbSonyCmosModel07, 60, 0x04FF, 1010, 11},
        {"CSonyCmosModel11 at 0x0400: 84.001", kPlUsbSonyCmosModel11, 60, 0x0400, 84100, 1001},
        {"CSonyCmosModel01: 91.201", kPlUsbSonyCmosModel01, 60, 0x0200, 912010, 10000},
        {"CSonyCmosModel04: 91.201", kPlUsbSonyCmosModel04, 60, 0x0FFF, 912010, 10000},
        {"CSonyCmosModel02: 96.002", kPlUsbSonyCmosModel02, 60, 0x0200, 960020, 10000},
        {"counter above 2^63", kPlUsbSonyCmosModel16, 68, 0, 0x8000000000000064ull,
         static_cast<uint64_t>(9223372036854775908.0 / 100.0)},
    };
    for (const Case &c : cases) {
        const uint32_t n = 1000 + c.form;
        // The 0xEE filler makes a read from any wrong offset return a wrong value instead of
        // zeros.
        std::vector<uint8_t> buf(n, 0xEE);
        // The counter is 12 bytes before the end in both forms, but the sequence number moves: it
        // is 20 bytes before the end in the 68-byte form and 4 in the 60-byte form. With n = 1068
        // that is offset 1048, with n = 1060 it is 1056.
        const uint32_t seqAt = c.form == 68 ? n - 20 : n - 4;
        putLe(buf, seqAt, 0x01020304u, 4);
        putLe(buf, n - 12, c.counter, 8);
        FrontBuffer f = frameOf(RAW8);
        f.data = buf.data();
        plUsbDecodeTrailer(c.traits, &f, n, c.form, c.fpga);
        // Both low flag bits must be set, as the record then holds a sequence number and a
        // timestamp.
        EXPECT_EQ(f.frame.flag & 3u, 3u) << c.what;
        EXPECT_EQ(f.frame.seq, 0x01020304u) << c.what;
        EXPECT_EQ(f.frame.timestamp, c.expected) << c.what;
    }
}

TEST(PlUsbCapacity, CountsFromTheDataPointer)
{
    std::vector<uint8_t> buf(1000);
    FrontBuffer f = frameOf(RAW8);
    f.base = buf.data();
    f.size = 1000;
    // Room is counted from data to the end of the allocation, not from base: 1000 - 24 is 976.
    // With data at the very end, or without a base, the capacity is 0.
    f.data = buf.data() + 24;
    EXPECT_EQ(plUsbCapacity(&f), 976u);
    f.data = buf.data() + 1000;
    EXPECT_EQ(plUsbCapacity(&f), 0u);
    f.base = nullptr;
    EXPECT_EQ(plUsbCapacity(&f), 0u);
}

// --- The template over a model whose device open and bulk grab are scripted ---------------

// A model class as the factories build them: a device part over CUsb and its PlUsb part,
// here with the device open and the bulk grab replaced by scripts.
class ScriptedModel : public CUsb, public PlUsb<ScriptedModel, uint8_t>
{
public:
    // The template takes its model row from this member of the derived class; CSonyCmosModel14 has
    // the 68-byte trailer that UsbGrabFrame below writes.
    static constexpr const PlUsbTraits &kPlUsb = kPlUsbSonyCmosModel14;

    ScriptedModel(const WexocamModelV2 *model, CamCfg *cfg, UsbBackend &backend, Clock &clock,
                  uint8_t c7415Mode)
        : CUsb(nullptr, 1, model, cfg, "wx-1-5-0547-1234", 4, c7415Mode, backend, clock),
          PlUsb<ScriptedModel, uint8_t>(model, cfg)
    {
        // The two bases are separate objects, so the constructor links them: the device part gets
        // the address of the resolution index held by the pipeline part, and that part gets the
        // device.
        resIndex_ = &ResolutionIndex;
        Device = this;
    }

    // Takes the place of the real device open. It notes the argument, so a test can see both how
    // often and in which mode the device was opened.
    int32_t bOpenUSB(uint8_t legacyStart)
    {
        openCalls.push_back(legacyStart);
        return openResult;
    }

    // Takes the place of the bulk grab: it records every argument, then writes a trailer at the
    // end of the frame. The trailer is written whatever grabResult is, so an incomplete frame
    // carries decodable data too and must be left undecoded because of its result. frameSize has
    // to be at least 20.
    int32_t UsbGrabFrame(uint8_t *destination, uint32_t capacity, std::atomic<uint8_t> *run,
                         uint32_t frameSize, uint32_t timeoutMs)
    {
        grabDestination = destination;
        grabCapacity = capacity;
        grabRun = run;
        grabFrameSize = frameSize;
        grabTimeout = timeoutMs;
        // The frame's trailer: sequence number at E-20, counter at E-12.
        const uint32_t seq = 77;
        // At this model's clock of 115.2 the counter gives 11520 / 115.2 = 100, the timestamp that
        // the ReadFrame test expects.
        const uint64_t counter = 11520;
        std::memcpy(destination + frameSize - 20, &seq, 4);
        std::memcpy(destination + frameSize - 12, &counter, 8);
        return grabResult;
    }

    std::vector<uint8_t> openCalls;
    int32_t openResult = S_OK;
    int32_t grabResult = 1;
    uint8_t *grabDestination = nullptr;
    uint32_t grabCapacity = 0;
    std::atomic<uint8_t> *grabRun = nullptr;
    uint32_t grabFrameSize = 0;
    uint32_t grabTimeout = 0;
};

// Holds one scripted model over the fixture's fake device. Tests get it from build, which returns
// it in the state before the first OpenUSB.
class PlUsbTemplate : public UsbFixture
{
protected:
    ScriptedModel &build(uint8_t c7415Mode = 0)
    {
        model_ = std::make_unique<ScriptedModel>(rig.model.model(), rig.cfg.get(), usb, clock,
                                                 c7415Mode);
        CUsbTestAccess::Attach(*model_, kBus, kAddress, kSession, 0x100, 50);
        // E_UNEXPECTED is the value for "not opened yet", the same one that CloseUSB restores.
        // Without it OpenUSB would take the attached device as open already.
        model_->openResult_ = E_UNEXPECTED;
        // Forgets requests made while attaching, so that tests count only their own.
        regs->clearLog();
        return *model_;
    }
    // The model refers to the configuration in rig and to the backend and clock of the base
    // fixture, so it is destroyed before all of them.
    ~PlUsbTemplate() override { model_.reset(); }

    PlRig rig{PlModelKind::Colour12};
    std::unique_ptr<ScriptedModel> model_;
};

TEST_F(PlUsbTemplate, OpensOnceUntilClosed)
{
    ScriptedModel &m = build();
    // The chip id of this model's row, so that the verification after the scripted open matches.
    regs->setReg(0xFFFF, 0x511A);
    EXPECT_EQ(m.OpenUSB({}, {}), S_OK);
    EXPECT_EQ(m.openCalls, std::vector<uint8_t>{1}) << "the CSonyCmos classes run the legacy start";
    EXPECT_EQ(m.openResult_, S_OK);
    const size_t requests = regs->log().size();

    // The stored S_OK answers the second call: neither the open nor the verification runs again.
    EXPECT_EQ(m.OpenUSB({}, {}), S_OK);
    EXPECT_EQ(m.openCalls.size(), 1u);
    EXPECT_EQ(regs->log().size(), requests) << "an open device is not touched again";

    // Closing resets the stored result, and only then does the next OpenUSB open the device anew.
    m.CloseUSB();
    EXPECT_EQ(m.openResult_, E_UNEXPECTED);
    EXPECT_EQ(m.OpenUSB({}, {}), S_OK);
    EXPECT_EQ(m.openCalls.size(), 2u);
}

TEST_F(PlUsbTemplate, FailedDeviceOpenIsKeptAndNotRetried)
{
    ScriptedModel &m = build();
    m.openResult = E_ACCESSDENIED;
    EXPECT_EQ(m.OpenUSB({}, {}), E_ACCESSDENIED);
    EXPECT_TRUE(regs->log().empty()) << "no chip-id poll after a failed device open";
    // The stored failure is returned as it is; the call count below stays at 1.
    EXPECT_EQ(m.OpenUSB({}, {}), E_ACCESSDENIED);
    EXPECT_EQ(m.openCalls.size(), 1u);
}

TEST_F(PlUsbTemplate, ReadFrameGrabsIntoTheBufferAndDecodesOnlyACompleteFrame)
{
    ScriptedModel &m = build();
    std::vector<uint8_t> memory(4096);
    FrontBuffer f = frameOf(RAW8);
    f.base = memory.data();
    f.size = 4096;
    // The offset of 16 shows that the grab gets the data pointer and the room behind it, 4096 - 16
    // = 4080, not the whole allocation.
    f.data = memory.data() + 16;
    std::atomic<uint8_t> run{1};

    EXPECT_EQ(m.ReadFrame(&f, 40, 20, &run), 1);
    EXPECT_EQ(m.grabDestination, f.data);
    EXPECT_EQ(m.grabCapacity, 4080u);
    EXPECT_EQ(m.grabRun, &run);
    // 40 x 20 bytes of RAW8 plus the 68-byte trailer.
    EXPECT_EQ(m.grabFrameSize, 868u);
    EXPECT_EQ(m.grabTimeout, 5000u);
    EXPECT_EQ(f.trailerBytes, 68u);
    EXPECT_EQ(f.frame.flag & 3u, 3u);
    EXPECT_EQ(f.frame.seq, 77u);
    EXPECT_EQ(f.frame.timestamp, 100u);

    // Only the result 1 means a complete frame; even the positive 2 does not count. The scripted
    // grab has written a valid trailer each time, so zeros in the record show that decoding was
    // skipped.
    for (int32_t result : {0, -2, -3, 2}) {
        FrontBuffer g = frameOf(RAW8);
        g.base = memory.data();
        g.size = 4096;
        g.data = memory.data();
        m.grabResult = result;
        EXPECT_EQ(m.ReadFrame(&g, 40, 20, &run), result);
        EXPECT_EQ(g.frame.flag, 0u) << result;
        EXPECT_EQ(g.frame.seq, 0u) << result;
        EXPECT_EQ(g.frame.timestamp, 0u) << result;
    }
}

TEST_F(PlUsbTemplate, EnableIspWritesBothAndReturnsTheMatrixWrite)
{
    ScriptedModel &m = build();
    EXPECT_EQ(m.EnableIsp(), S_OK);
    EXPECT_EQ(regs->reg(0xFC00), 1u);
    EXPECT_EQ(regs->reg(0xF800), 1u);
    const auto writes = regs->log();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].plainIndex, 0xFC00u) << "white balance first";
    EXPECT_EQ(writes[1].plainIndex, 0xF800u) << "then the colour matrix";
    regs->clearLog();

    regs->failRequest(1, kUsbErrorPipe); // white balance fails: not examined
    EXPECT_EQ(m.EnableIsp(), S_OK);
    // Counting starts anew at this call, so request 2 is the colour matrix write of the next
    // EnableIsp. Its error is returned, unlike that of the white balance write.
    regs->failRequest(2, kUsbErrorTimeout);
    EXPECT_EQ(m.EnableIsp(), UsbErrorToHresult(kUsbErrorTimeout));
}

TEST_F(PlUsbTemplate, Is7415ReportsTheDeviceFlag)
{
    EXPECT_FALSE(build(0).Is7415());
    EXPECT_TRUE(build(1).Is7415());
}

TEST_F(PlUsbTemplate, SetHzPassesTheLowByte)
{
    ScriptedModel &m = build();
    // The value is checked before the pipeline: 3 is refused as invalid even with no pipeline,
    // while the valid 1 reports that the pipeline is missing.
    EXPECT_EQ(m.SetHZ(3), E_INVALIDARG);
    EXPECT_EQ(m.SetHZ(1), E_UNEXPECTED) << "no pipeline";
    m.PlbNew(nullptr);
    ASSERT_NE(m.ActivePipeline(), nullptr);
    const uint8_t current = m.ActivePipeline()->Settings.HZ50;
    // Setting the value already in use changes nothing and says so with S_FALSE.
    EXPECT_EQ(m.SetHZ(current), S_FALSE);
    const uint8_t other = current == 0 ? 1 : 0;
    // The bits above the low byte are dropped before the range check, so 0x100 | other works like
    // other, and 0x103 below fails like 3.
    EXPECT_EQ(m.SetHZ(0x100u | other), S_OK);
    EXPECT_EQ(m.ActivePipeline()->Settings.HZ50, other);
    EXPECT_EQ(m.SetHZ(0x103), E_INVALIDARG);
}

// The repeat forms: CCmosModel08 (width x height) and CSonyCmosModel24 (52-byte trailer stored
// in the record before every read), over a grab that answers scripted results.
template <bool kRecordForm>
class RepeatModel : public CUsb, public PlUsb<RepeatModel<kRecordForm>, uint8_t>
{
public:
    // One template covers both repeat forms; the flag picks the traits row and with it the frame
    // size and the trailer handling.
    static constexpr const PlUsbTraits &kPlUsb =
        kRecordForm ? kPlUsbSonyCmosModel24 : kPlUsbCmosModel08;

    RepeatModel(const WexocamModelV2 *model, CamCfg *cfg, UsbBackend &backend, Clock &clock)
        : CUsb(nullptr, 1, model, cfg, "wx-1-5-0547-1234", 4, 0, backend, clock),
          PlUsb<RepeatModel<kRecordForm>, uint8_t>(model, cfg)
    {
        // ResolutionIndex and Device come from a base that depends on the template parameter, so
        // they are found only through this->. resIndex_ belongs to CUsb, which does not depend on
        // it.
        resIndex_ = &this->ResolutionIndex;
        this->Device = this;
    }
    // Answers with the next scripted result, or with 1 once the list is used up, and notes where
    // and how much was to be read. An unplanned extra read thus succeeds, but shows up in the
    // recorded sizes.
    int32_t UsbGrabFrame(uint8_t *destination, uint32_t, std::atomic<uint8_t> *, uint32_t frameSize,
                         uint32_t)
    {
        destinations.push_back(destination);
        sizes.push_back(frameSize);
        const int32_t r = results.empty() ? 1 : results.front();
        if (!results.empty())
            results.erase(results.begin());
        return r;
    }

    std::vector<int32_t> results;
    std::vector<uint8_t *> destinations;
    std::vector<uint32_t> sizes;
};

TEST_F(PlUsbTemplate, RepeatFormsReadASecondFrameOnlyAfterACompleteFirstOne)
{
    std::vector<uint8_t> memory(8192);
    auto frame = [&](uint8_t repeat) {
        FrontBuffer f = frameOf(RAW12);
        f.base = memory.data();
        f.size = static_cast<uint32_t>(memory.size());
        f.data = memory.data();
        // A marker: the record form must replace it with 52 before the read.
        f.trailerBytes = 99;
        f.repeat = repeat;
        return f;
    };
    std::atomic<uint8_t> run{1};
    struct Case {
        const char *what;
        uint8_t repeat;
        std::vector<int32_t> results;
        int32_t expected;
        size_t reads;
    };
    // A repeat is answered by the second read, so its error -3 is returned although the first read
    // was complete. Any first result other than 1 ends the call after one read.
    const Case cases[] = {
        {"no repeat", 0, {1}, 1, 1},
        {"repeat after a complete frame: the second answers", 1, {1, -3}, -3, 2},
        {"repeat after an incomplete frame: returned at once", 1, {0}, 0, 1},
        {"repeat after a failed read", 1, {-2}, -2, 1},
    };
    for (const Case &c : cases) {
        RepeatModel<true> d(rig.model.model(), rig.cfg.get(), usb, clock);
        d.results = c.results;
        FrontBuffer f = frame(c.repeat);
        EXPECT_EQ(d.ReadFrame(&f, 40, 20, &run), c.expected) << c.what;
        // The record form asks for two bytes per sample plus its trailer, 1600 + 52 = 1652, on
        // each read.
        EXPECT_EQ(d.sizes, std::vector<uint32_t>(c.reads, 40 * 20 * 2 + 52)) << c.what;
        // Both reads go to the same place, so the second frame overwrites the first.
        EXPECT_EQ(d.destinations, std::vector<uint8_t *>(c.reads, f.data)) << c.what;
        EXPECT_EQ(f.trailerBytes, 52u) << c.what;
        EXPECT_EQ(f.frame.flag & 3u, 0u) << "the trailer is not decoded";

        RepeatModel<false> w(rig.model.model(), rig.cfg.get(), usb, clock);
        w.results = c.results;
        FrontBuffer g = frame(c.repeat);
        EXPECT_EQ(w.ReadFrame(&g, 40, 20, &run), c.expected) << c.what;
        // The other form asks for 800 bytes, one per pixel, although the format is RAW12.
        EXPECT_EQ(w.sizes, std::vector<uint32_t>(c.reads, 40 * 20)) << c.what;
        EXPECT_EQ(w.destinations, std::vector<uint8_t *>(c.reads, g.data)) << c.what;
    }
}

} // namespace
} // namespace calvex::test

/*
 * Runs CUsb against a simulated USB bus and checks what goes out on it: which control requests, in
 * what order, with what value, index and data. A typical test gets an opened device from make(),
 * plants replies, register values or a failure, calls one operation and reads the request log
 * back. A new make() starts with an empty log, while repeated calls on one device add to it unless
 * the test clears it. Small subclasses override virtual hooks to show when the base-class
 * sequences call them. Other tests cover plain calculations and the refusals of a device that was
 * never opened.
 */
#include "camlib/usb/cusb.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/cam_cfg.h"
#include "tests/camlib/usb/usb_fixture.h"

namespace calvex::test
{
namespace
{

class CUsbTest : public UsbFixture
{
};

TEST_F(CUsbTest, NeverOpenedDeviceRefusesEveryRequestAndSendsNothing)
{
    // Constructed directly rather than through make(), so no handle exists and openResult_ still
    // has its initial value, which is E_UNEXPECTED written as a number.
    CUsb cold(&resIndex, 1, &entry.model, nullptr, nullptr, 4, 0, usb, clock);
    EXPECT_FALSE(cold.IsOpen());
    EXPECT_EQ(cold.openResult_, static_cast<int32_t>(0x8000FFFF));
    cold.firmwareLevel_ = 256; // so that Pause would send
    uint8_t b = 0;
    uint16_t w = 0;
    uint32_t u = 0;
    const int32_t gains[3] = {1, 2, 3};
    const double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const uint16_t gamma[256] = {};
    const uint16_t table[] = {0x3000, 1};
    const uint8_t block[8] = {};
    // Each operation is wrapped in a closure so that a single loop can check them all, and the
    // name tells which one failed. The refusal does not depend on the arguments: bWriteLevelRange
    // gets null pointers and still returns E_UNEXPECTED.
    const std::vector<std::pair<const char *, std::function<int32_t()>>> calls = {
        {"ResetDevice", [&] { return cold.ResetDevice(); }},
        {"IspEn", [&] { return cold.IspEn(1); }},
        {"SetLed", [&] { return cold.SetLed(0, 1, 500); }},
        {"Pause", [&] { return cold.Pause(1); }},
        {"DdrFlush", [&] { return cold.DdrFlush(); }},
        {"SetRealTime", [&] { return cold.SetRealTime(1); }},
        {"Reload", [&] { return cold.Reload(); }},
        {"GetSequencerMode", [&] { return cold.GetSequencerMode(&b); }},
        {"bSetSequencerNumber", [&] { return cold.bSetSequencerNumber(2); }},
        {"GetHeartbeat", [&] { return cold.GetHeartbeat(&u); }},
        {"SetHeartbeat", [&] { return cold.SetHeartbeat(100); }},
        {"GetHwEvent", [&] { return cold.GetHwEvent(1); }},
        {"SetHwEvent", [&] { return cold.SetHwEvent(1, 1); }},
        {"SetTestPattern", [&] { return cold.SetTestPattern(1); }},
        {"bEnableLevelRange", [&] { return cold.bEnableLevelRange(1); }},
        {"bWriteLevelRange", [&] { return cold.bWriteLevelRange(0, nullptr, nullptr, nullptr); }},
        {"SetHdrKb", [&] { return cold.SetHdrKb(100, 7); }},
        {"SetHdrThreshold", [&] { return cold.SetHdrThreshold(1); }},
        {"WriteRegister", [&] { return cold.WriteRegister(1, 1); }},
        {"ReadRegister", [&] { return cold.ReadRegister(1, &w); }},
        {"SetReadoutMode", [&] { return cold.SetReadoutMode(1); }},
        {"IspSetWB", [&] { return cold.IspSetWB(gains); }},
        {"IspSetMatrix", [&] { return cold.IspSetMatrix(matrix); }},
        {"IspSetAWBRect", [&] { return cold.IspSetAWBRect(0, 8, 0, 8); }},
        {"IspSetAERect", [&] { return cold.IspSetAERect(0, 8, 0, 8); }},
        {"IspSetGamma", [&] { return cold.IspSetGamma(gamma, 8); }},
        {"IspSetup", [&] { return cold.IspSetup(1, 1); }},
        {"bLegacyInit", [&] { return cold.bLegacyInit(1); }},
        {"WriteReg", [&] { return cold.WriteReg(1, 1); }},
        {"WriteReg26", [&] { return cold.WriteReg26(1, 1); }},
        {"WriteFpgaReg", [&] { return cold.WriteFpgaReg(1, 1); }},
        {"WriteFpgaReg32", [&] { return cold.WriteFpgaReg32(1, 1); }},
        {"ReadFpgaReg32", [&] { return cold.ReadFpgaReg32(1, &u); }},
        {"bReadFPGA", [&] { return cold.bReadFPGA(1, &w); }},
        {"WriteReg8x2", [&] { return cold.WriteReg8x2(0x0102, 1); }},
        {"WriteSensorReg8", [&] { return cold.WriteSensorReg8(0x0102, 1); }},
        {"Set7415Format", [&] { return cold.Set7415Format(1, 2); }},
        {"SendFlushRequest", [&] { return cold.SendFlushRequest(); }},
        {"WriteRegTable", [&] { return cold.WriteRegTable(table, 2); }},
        {"bWriteRegBulk", [&] { return cold.bWriteRegBulk(sizeof(block), block); }},
        {"bWriteSonyI2CBulk", [&] { return cold.bWriteSonyI2CBulk(sizeof(block), block); }},
        {"bWriteHwBulk", [&] { return cold.bWriteHwBulk(6, block); }},
    };
    for (const auto &[name, call] : calls)
        EXPECT_EQ(call(), E_UNEXPECTED) << name;
    // This call returns the status itself and has no room for an error code, so an unopened device
    // reads as 0.
    EXPECT_EQ(cold.ReadLinkStatus(), 0);
    EXPECT_TRUE(usb.controlLog().empty());
}

// Describes the one request that a call has to produce. The call takes the device as an argument
// because each row runs on a new one.
struct ShapeCase {
    const char *name;
    std::function<int32_t(CUsb &)> call;
    bool in;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    bool masked; // value and index compared with the session mix undone
    uint16_t length;
};

TEST_F(CUsbTest, RequestShapes)
{
    // Several rows pin how arguments are packed or cut. SetLed(2, 1, 500) puts 2 and 1 into the
    // index as 0x0201 and 500 into the value; SetRealTime(0x1234) keeps only the low byte 0x34,
    // and SetReadoutMode(0x102) only 0x02.
    const std::vector<ShapeCase> cases = {
        {"SetLed", [](CUsb &d) { return d.SetLed(2, 1, 500); }, false, 0xED, 500, 0x0201, false, 0},
        {"ResetDevice", [](CUsb &d) { return d.ResetDevice(); }, false, 0x30, 0, 0, false, 0},
        {"SetHeartbeat", [](CUsb &d) { return d.SetHeartbeat(700); }, false, 0x92, 700, 0, false,
         0},
        {"SetHwEvent", [](CUsb &d) { return d.SetHwEvent(0xF002, 1); }, false, 0x94, 1, 0xF002,
         true, 0},
        {"SetTestPattern", [](CUsb &d) { return d.SetTestPattern(3); }, false, 0x0B, 3, 0x1C00,
         true, 0},
        {"SetRealTime", [](CUsb &d) { return d.SetRealTime(0x1234); }, false, 0x0B, 0x34, 0xB000,
         true, 0},
        {"SetReadoutMode", [](CUsb &d) { return d.SetReadoutMode(0x102); }, false, 0x0B, 0x02,
         0x2F03, true, 0},
        {"SetHdrThreshold", [](CUsb &d) { return d.SetHdrThreshold(900); }, false, 0x0B, 900,
         0x1F0E, true, 0},
        {"WriteRegister", [](CUsb &d) { return d.WriteRegister(0x0123, 0xBEEF); }, false, 0x0B,
         0xBEEF, 0x0123, true, 0},
        {"Pause", [](CUsb &d) { return d.Pause(1); }, false, 0x89, 1, 1, false, 0},
        {"bLegacyInit", [](CUsb &d) { return d.bLegacyInit(3); }, false, 0x01, 3, 0x000F, false, 0},
        {"SendFlushRequest", [](CUsb &d) { return d.SendFlushRequest(); }, false, 0x2A, 0, 0, false,
         0},
    };
    for (const auto &c : cases) {
        // Level 0x100 is the lowest at which Pause sends anything; at 255 its row would find an
        // empty log.
        CUsb &d = make(0, 0x100);
        EXPECT_EQ(c.call(d), S_OK) << c.name;
        const auto log = regs->log();
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0].in, c.in) << c.name;
        EXPECT_EQ(log[0].request, c.request) << c.name;
        EXPECT_EQ(c.masked ? log[0].plainValue : log[0].value, c.value) << c.name;
        EXPECT_EQ(c.masked ? log[0].plainIndex : log[0].index, c.index) << c.name;
        EXPECT_EQ(log[0].length, c.length) << c.name;
    }
}

TEST_F(CUsbTest, HeartbeatAndHwEventReplies)
{
    CUsb &d = make(0);
    // The reply is big-endian: 0x01 * 256 + 0x2C = 300.
    regs->queueInReply(0x93, {0x01, 0x2C});
    uint32_t period = 0;
    EXPECT_EQ(d.GetHeartbeat(&period), S_OK);
    EXPECT_EQ(period, 300u);
    regs->queueInReply(0x95, {1});
    // The reply byte is handed back as the return value, so 1 and 0 here are the state of the
    // event and not success codes.
    EXPECT_EQ(d.GetHwEvent(0xF001), 1);
    regs->queueInReply(0x95, {0});
    EXPECT_EQ(d.GetHwEvent(0xF001), 0);
    const auto log = regs->log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].in);
    EXPECT_EQ(log[0].length, 2);
    EXPECT_EQ(log[1].request, 0x95);
    EXPECT_EQ(log[1].plainIndex, 0xF001);
    EXPECT_NE(log[1].index, 0xF001); // the event number travels mixed
    EXPECT_EQ(log[1].length, 1);
}

TEST_F(CUsbTest, PauseBelowLevel256SendsNothing)
{
    CUsb &d = make(0, 255);
    // One below the limit of 256. The call is skipped without being an error, hence S_FALSE and
    // not a failure code.
    EXPECT_EQ(d.Pause(1), S_FALSE);
    EXPECT_TRUE(regs->log().empty());
}

TEST_F(CUsbTest, EnableLevelRangeIsOneBulkPair)
{
    CUsb &d = make(0);
    EXPECT_EQ(d.bEnableLevelRange(0x101), S_OK);
    const auto log = regs->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].request, 0xDA);
    // Register and value are both little-endian here: register 0x4000, value 1. The argument 0x101
    // goes out as plain 1.
    EXPECT_EQ(log[0].data, (std::vector<uint8_t>{0x00, 0x40, 0x01, 0x00}));
}

TEST_F(CUsbTest, FeatureFlags)
{
    struct Case {
        uint64_t flags;
        uint8_t version;
        uint32_t features;
    };
    // Two independent bits: a version above 55 adds 0x20000 and MODEL_FLAG_BREMTO adds 0x10000, so
    // both together give 0x30000. The last row sets all the other model flags to show that none of
    // them adds a bit.
    const Case cases[] = {
        {0, 55, 0},
        {0, 56, 0x20000},
        {MODEL_FLAG_BREMTO, 0, 0x10000},
        {MODEL_FLAG_BREMTO, 200, 0x30000},
        {~MODEL_FLAG_BREMTO, 55, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(make(c.flags, 0x100, c.version).InitFeatureFlags(), c.features)
            << std::hex << c.flags << " " << std::dec << int(c.version);
}

// A model whose window hook leaves a trace in the register file.
class WindowCam : public CUsb
{
public:
    using CUsb::CUsb;
    // Writes the left edge to a register, so the log shows both that the hook ran and at which
    // point of the sequence.
    int32_t WriteRoiRegs(const Rect &r) override { return WriteReg(0x0E00, uint16_t(r.left)); }
};

class WindowNCam : public CUsb
{
public:
    using CUsb::CUsb;
    // Records the number of windows, which shows that the whole list reached the hook.
    int32_t WriteRoiNRegs(const Rect *, uint32_t count, const Rect &) override
    {
        return WriteReg(0x0E02, uint16_t(count));
    }
};

TEST_F(CUsbTest, WriteRoiWithLevelRangeStage)
{
    trace(0x8200);
    auto &d = make<WindowCam>(MODEL_FLAG_HWSTATS | MODEL_FLAG_MONO);
    std::vector<uint64_t> event;
    d.eventFn_ = [&](uint32_t code, uint64_t a, uint64_t b) { event = {code, a, b}; };
    // The level range is switched off before the window changes and on again only after its own
    // registers are rewritten. The expected order is therefore disable, window, table, enable.
    EXPECT_EQ(d.bWriteRoi(Rect{6, 2, 100, 50}), 0);

    const auto log = regs->log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].request, 0xDA);
    EXPECT_EQ(log[0].data, (std::vector<uint8_t>{0x00, 0x40, 0x00, 0x00}));
    EXPECT_EQ(log[1].request, 0x0B);
    EXPECT_EQ(log[1].plainIndex, 0x0E00);
    EXPECT_EQ(log[1].plainValue, 6);
    EXPECT_EQ(log[2].request, 0xDA);
    // 17 register and value pairs of 4 bytes each, one for each entry that GetLevelRangeRegs
    // fills.
    ASSERT_EQ(log[2].data.size(), 68u);
    EXPECT_EQ(log[2].data[0], 0x00); // first pair: mode register 0x4E00 = 0xFFFF
    EXPECT_EQ(log[2].data[1], 0x4E);
    EXPECT_EQ(log[2].data[2], 0xFF);
    EXPECT_EQ(log[2].data[3], 0xFF);
    EXPECT_EQ(log[3].data, (std::vector<uint8_t>{0x00, 0x40, 0x01, 0x00}));
    // The callback gets code 11, the 0xb of the trace line, with both arguments 0.
    EXPECT_EQ(event, (std::vector<uint64_t>{11, 0, 0}));
    EXPECT_TRUE(sink.has("EvtCallback: evt = 0xb"));
}

TEST_F(CUsbTest, WriteRoiWithoutLevelRangeStageOnlyWritesTheWindow)
{
    auto &d = make<WindowCam>(0);
    int events = 0;
    d.eventFn_ = [&](uint32_t, uint64_t, uint64_t) { ++events; };
    // Without the level range flags the three bulk requests drop out, but the event is still
    // raised once.
    EXPECT_EQ(d.bWriteRoi(Rect{4, 0, 8, 8}), 0);
    ASSERT_EQ(regs->log().size(), 1u);
    EXPECT_EQ(regs->reg(0x0E00), 4);
    EXPECT_EQ(events, 1);
}

TEST_F(CUsbTest, WriteRoiNSkipsAMissingHook)
{
    const Rect list[2] = {{0, 0, 100, 50}, {100, 0, 200, 50}};
    int events = 0;
    {
        CUsb &d = make(0);
        d.eventFn_ = [&](uint32_t code, uint64_t, uint64_t) { events += code == 11; };
        // The plain class brings no window-list hook of its own. The call still succeeds and
        // raises its event, and only the register write is missing.
        EXPECT_EQ(d.bWriteRoiN(list, 2, Rect{0, 0, 200, 50}), 0);
        EXPECT_TRUE(regs->log().empty());
    }
    auto &withHook = make<WindowNCam>(0);
    withHook.eventFn_ = [&](uint32_t code, uint64_t, uint64_t) { events += code == 11; };
    EXPECT_EQ(withHook.bWriteRoiN(list, 2, Rect{0, 0, 200, 50}), 0);
    EXPECT_EQ(regs->reg(0x0E02), 2);
    EXPECT_EQ(events, 2);
}

TEST_F(CUsbTest, AlignRoi)
{
    struct Case {
        uint64_t flags;
        Rect in;
        Rect out;
    };
    // Left and top round down to even numbers, right and bottom round up, so the result covers the
    // requested area: {3, 5, 9, 11} becomes {2, 4, 10, 12}, and an even rectangle stays as it is.
    // Without the hardware ROI flag the result is empty, whatever other flags are set.
    const Case cases[] = {
        {MODEL_FLAG_ROI_HARDWARE, {3, 5, 9, 11}, {2, 4, 10, 12}},
        {MODEL_FLAG_ROI_HARDWARE, {2, 4, 10, 12}, {2, 4, 10, 12}},
        {MODEL_FLAG_ROI_HARDWARE, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {0, {3, 5, 9, 11}, {0, 0, 0, 0}},
        {~MODEL_FLAG_ROI_HARDWARE, {2, 4, 10, 12}, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        CUsb &d = make(c.flags);
        const Rect r = d.AlignRoi(c.in);
        EXPECT_TRUE(sameRect(r, c.out))
            << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom << " -> "
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    EXPECT_TRUE(regs->log().empty());
}

TEST_F(CUsbTest, SequencerNumberAndMode)
{
    CUsb &d = make(0);
    EXPECT_EQ(d.bSetSequencerNumber(1), S_OK);
    // A register that was never written could also read as 0, so the write itself is checked
    // first. The number 1 is stored as 0.
    EXPECT_TRUE(regs->hasReg(0xEC51));
    EXPECT_EQ(regs->reg(0xEC51), 0);

    struct Case {
        uint16_t reg;
        uint8_t mode;
    };
    // Only the lowest bit of the register counts: 3 and 0xFFFF give mode 1, and 2 gives 0. The
    // starting value 9 is neither, so a mode left unwritten would show.
    for (const Case c : {Case{3, 1}, Case{2, 0}, Case{0xFFFF, 1}}) {
        regs->setReg(0xEA50, c.reg);
        uint8_t mode = 9;
        EXPECT_EQ(d.GetSequencerMode(&mode), S_OK);
        EXPECT_EQ(mode, c.mode) << c.reg;
    }

    regs->setReg(0xEA50, 3);
    // The mode takes two reads. If either fails, the caller's variable must keep its old value,
    // here 9.
    for (uint32_t failing : {1u, 2u}) {
        regs->failRequest(failing, kUsbErrorPipe);
        uint8_t mode = 9;
        EXPECT_EQ(d.GetSequencerMode(&mode), E_FAIL);
        EXPECT_EQ(mode, 9) << "read " << failing;
    }
}

TEST_F(CUsbTest, HdrKbIsOneEightByteBulkRequest)
{
    struct Case {
        uint16_t k, b, scaledK;
    };
    // The factor is scaled by 1.28 and cut to a whole number: 100 gives 128, 3 gives 3 from 3.84,
    // and 32767 gives 41941 from 41941.76. In the last case k * 128 is 4194176, far beyond 16
    // bits, so the product needs a wider type.
    for (const Case c : {Case{100, 7, 128}, Case{3, 0, 3}, Case{0xFFFF / 2, 1, 41941}}) {
        CUsb &d = make(0);
        EXPECT_EQ(d.SetHdrKb(c.k, c.b), S_OK);
        const auto log = regs->log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].request, 0xDA);
        // Two little-endian pairs in one request: register 0x1F0C takes the scaled factor and
        // 0x1F0D takes b unchanged.
        const std::vector<uint8_t> expected = {
            0x0C, 0x1F, uint8_t(c.scaledK), uint8_t(c.scaledK >> 8),
            0x0D, 0x1F, uint8_t(c.b),       uint8_t(c.b >> 8)};
        EXPECT_EQ(log[0].data, expected) << c.k;
    }
}

TEST_F(CUsbTest, ReloadRearmsTwiceOnlyInTriggerMode)
{
    CUsb &d = make(0);
    EXPECT_EQ(d.Reload(), S_OK);
    auto log = regs->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].plainIndex, 0xB400);
    EXPECT_EQ(log[0].plainValue, 0);

    regs->clearLog();
    // In trigger mode a second write follows, so register 0xB400 gets 0 and then 1.
    d.triggerMode_ = 1;
    EXPECT_EQ(d.Reload(), S_OK);
    log = regs->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].plainValue, 0);
    EXPECT_EQ(log[1].plainValue, 1);
    EXPECT_EQ(log[1].plainIndex, 0xB400);

    regs->clearLog();
    // The device is still in trigger mode, so a single logged request proves that the second write
    // is dropped once the first has failed.
    regs->failRequest(1, kUsbErrorIo);
    EXPECT_EQ(d.Reload(), E_GEN_FAILURE);
    EXPECT_EQ(regs->log().size(), 1u);
}

TEST_F(CUsbTest, RevisionIsTheDescriptorReleaseNumber)
{
    usb.addDevice({kBus, 9, 0x0547, 0x1234, 0x0042}); // same ids, other address
    CUsb &d = make(0);
    // The answer has to come from the device at the opened address, 0x0100, and not from the one
    // with the same ids and release 0x0042. It is read from the descriptor, without a control
    // request.
    EXPECT_EQ(d.GetRevision(), 0x0100);
    EXPECT_TRUE(regs->log().empty());
}

TEST(CUsbTenths, SignedTenthsOfADegree)
{
    // The raw 16-bit value is signed: 0xFFF1 is -15 tenths, so -1.5, and 0x8000 is the lowest
    // value, -32768 tenths.
    EXPECT_FLOAT_EQ(CUsb::TenthsToFloat(253), 25.3f);
    EXPECT_FLOAT_EQ(CUsb::TenthsToFloat(0xFFF1), -1.5f);
    EXPECT_FLOAT_EQ(CUsb::TenthsToFloat(0), 0.0f);
    EXPECT_FLOAT_EQ(CUsb::TenthsToFloat(0x8000), -3276.8f);
}

TEST_F(CUsbTest, IspSetupWritesColourStateThenGammaBayerDebayer)
{
    struct Case {
        uint64_t flags;
        uint16_t ispOn;
    };
    // Only the first register depends on the model: 1 for colour, 0 for mono. The arguments 4 and
    // 2 differ so that a swap of the last two writes would be noticed.
    for (const Case c : {Case{0, 1}, Case{MODEL_FLAG_MONO, 0}}) {
        CUsb &d = make(c.flags);
        EXPECT_EQ(d.IspSetup(4, 2), S_OK);
        const auto log = regs->log();
        ASSERT_EQ(log.size(), 4u);
        const uint16_t expected[4][2] = {{0xF200, c.ispOn}, {0xFA00, 1}, {0xF400, 4}, {0xF600, 2}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(log[i].plainIndex, expected[i][0]) << i;
            EXPECT_EQ(log[i].plainValue, expected[i][1]) << i;
        }
    }
}

TEST_F(CUsbTest, IspSetupFollowsTheIspEnableSetting)
{
    struct Case {
        int32_t ispEnable;
        uint64_t flags;
        uint16_t ispOn;
    };
    // A positive setting turns the ISP on even for a mono model, a negative one turns it off even
    // for colour, and 0 leaves the choice to the model. The 5 shows that the sign matters and not
    // the exact value.
    const Case cases[] = {
        {1, MODEL_FLAG_MONO, 1}, {-1, 0, 0}, {0, MODEL_FLAG_MONO, 0}, {0, 0, 1}, {5, 0, 1},
    };
    for (const auto &c : cases) {
        CamCfg cfg;
        cfg.ispEnable = c.ispEnable;
        CUsb &d = make(c.flags);
        d.cfg_ = &cfg;
        EXPECT_EQ(d.IspSetup(0, 0), S_OK);
        const auto log = regs->log();
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[0].plainIndex, 0xF200);
        EXPECT_EQ(log[0].plainValue, c.ispOn) << c.ispEnable << " " << c.flags;
        // cfg ends with this pass while the device stays alive in the fixture, so the pointer is
        // taken back before it dangles.
        d.cfg_ = nullptr;
    }
}

TEST_F(CUsbTest, IspSetupStopsAtTheFirstFailure)
{
    for (uint32_t failing = 1; failing <= 4; ++failing) {
        CUsb &d = make(0);
        regs->failRequest(failing, kUsbErrorAccess);
        EXPECT_EQ(d.IspSetup(1, 1), E_ACCESSDENIED) << failing;
        // The failed request is logged as well, so a failure at step 3 leaves three entries and
        // the fourth write is not tried.
        EXPECT_EQ(regs->log().size(), failing);
    }
}

TEST_F(CUsbTest, LevelRangeRegistersOnlyForMono)
{
    // The order is part of the contract, with the mode register 0x4E00 first, as bWriteRoi sends
    // it. 0x4A00 and 0x4C00 each appear four times in a row.
    const uint16_t mono[17] = {0x4E00, 0x4A00, 0x4A00, 0x4A00, 0x4A00, 0x4C00,
                               0x4C00, 0x4C00, 0x4C00, 0x3C00, 0x3E00, 0x3800,
                               0x3A00, 0x4400, 0x4200, 0x4800, 0x4600};
    uint16_t regsOut[17] = {};
    make(MODEL_FLAG_MONO).GetLevelRangeRegs(regsOut);
    EXPECT_EQ(0, std::memcmp(regsOut, mono, sizeof(mono)));

    uint16_t colour[17] = {};
    // For a colour model the array keeps the zeros it was given.
    make(0).GetLevelRangeRegs(colour);
    for (uint16_t r : colour)
        EXPECT_EQ(r, 0);
}

TEST_F(CUsbTest, DestructorTracesDevicePartThenCamPart)
{
    // Never opened, so the close has nothing to do and the counters survive into the line.
    auto cold =
        std::make_unique<CUsb>(&resIndex, 1, &entry.model, nullptr, nullptr, 4, 0, usb, clock);
    cold->vendorId_ = 0x0547;
    cold->productId_ = 0x1234;
    cold->packetCount_ = 17;
    cold->noPacketTimeoutMs_ = 250;
    cold->multiRoi_.resize(3);
    trace(0x8200);
    cold.reset();
    std::vector<std::string> lines;
    // Lines starting with "~" are those of the destructors. C++ runs the derived destructor body
    // before the base one, so the CUsb line must come first.
    for (const auto &l : sink.lines)
        if (l.rfind("~", 0) == 0)
            lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "~CUsb: vid = 0x0547, pid = 0x1234, packet = 17, nopackettimeout = 250");
    EXPECT_EQ(lines[1], "~Cam");
    EXPECT_TRUE(usb.controlLog().empty());
}

// Records the cooler and fan switches the close asks for.
class CooledCam : public CUsb
{
public:
    using CUsb::CUsb;
    // Notes the call with its argument and reports success, so that the close goes on to its next
    // step.
    int32_t SetTecEnable(int32_t on) override
    {
        calls.push_back("tec" + std::to_string(on));
        return S_OK;
    }
    int32_t SetFanSpeed(uint16_t speed) override
    {
        calls.push_back("fan" + std::to_string(speed));
        return S_OK;
    }
    std::vector<std::string> calls;
};

TEST_F(CUsbTest, CloseEndsTheSessionOnce)
{
    struct Case {
        uint16_t level;
        uint8_t fanOffAtClose;
        std::vector<std::string> calls;
        std::vector<uint8_t> requests;
        std::vector<uint32_t> sleeps;
    };
    // At level 0x100 the close switches the cooler off, then the fan if the model entry asks for
    // it, sends 0x88 and sleeps for 50. One level below, it sends the legacy pair 0x01 and 0x17
    // instead and leaves cooler and fan alone, although the model has both.
    const Case cases[] = {
        {0x100, 1, {"tec0", "fan0"}, {0x88}, {50}},
        {0x100, 0, {"tec0"}, {0x88}, {50}},
        {0x0FF, 1, {}, {0x01, 0x17}, {}},
    };
    for (const auto &c : cases) {
        entry.fanOffAtClose = c.fanOffAtClose;
        auto &d = make<CooledCam>(MODEL_FLAG_TEC_ONOFF | MODEL_FLAG_FAN, c.level);
        d.packetCount_ = 5;
        d.CloseUSB();
        EXPECT_EQ(d.calls, c.calls) << c.level;
        std::vector<uint8_t> requests;
        for (const auto &r : regs->log())
            requests.push_back(r.request);
        EXPECT_EQ(requests, c.requests) << c.level;
        EXPECT_EQ(clock.sleeps, c.sleeps) << c.level;
        EXPECT_EQ(d.openResult_, E_UNEXPECTED);
        EXPECT_EQ(d.packetCount_.load(), 0u);
        EXPECT_FALSE(d.IsOpen());

        // A second close finds the device closed and sends nothing.
        regs->clearLog();
        d.CloseUSB();
        EXPECT_TRUE(regs->log().empty());
        EXPECT_EQ(d.calls, c.calls);
    }
}

TEST_F(CUsbTest, DestroyingAnOpenDeviceEndsTheSessionOnce)
{
    make(0, 0x100);
    // Nobody called CloseUSB, so the destructor has to end the session itself: exactly one 0x88,
    // and the handle given back. The register log belongs to the simulation and can still be read
    // afterwards.
    dev.reset();
    EXPECT_EQ(regs->log(0x88).size(), 1u);
    EXPECT_EQ(usb.counters(kBus, kAddress).openHandles, 0);
}

} // namespace
} // namespace calvex::test

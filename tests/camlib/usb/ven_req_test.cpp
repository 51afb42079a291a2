/*
 * Checks how CUsb turns register, FPGA, sensor and block calls into vendor control requests, and
 * how failures come back as result codes. The usual path is that make() attaches a device to the
 * simulated camera, the test arms a reply or a failure on regs, calls the device, then compares
 * the request log, the recorded sleeps and the trace lines. make() empties the log and the sleeps
 * but not the trace sink, and it destroys the device built before, so an older reference must not
 * be used after it. In the log, index and value are the words as sent, while plainIndex and
 * plainValue are the same words with the session mask removed.
 */
#include "camlib/usb/ven_req.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/usb/absent_rows.h"
#include "camlib/usb/c7415.h"
#include "camlib/usb/ccmos.h"
#include "camlib/usb/csony_ccd.h"
#include "camlib/usb/mask_field.h"
#include "tests/camlib/usb/usb_fixture.h"

namespace calvex::test
{
namespace
{

// Several statuses share one result, so the mapping cannot be reversed: -1, -4, -5 and -7 all give
// E_GEN_FAILURE. The values 5 and -13 are not libusb codes and show that an unknown status, even a
// positive one, falls back to E_FAIL.
TEST(UsbErrorToHresult, MapsEveryLibusbStatus)
{
    struct Case {
        int status;
        int32_t result;
    };
    const Case cases[] = {
        {-1, E_GEN_FAILURE}, {-2, E_INVALIDARG}, {-3, E_ACCESSDENIED}, {-4, E_GEN_FAILURE},
        {-5, E_GEN_FAILURE}, {-6, E_BUSY},       {-7, E_GEN_FAILURE},  {-8, E_FAIL},
        {-9, E_FAIL},        {-10, E_FAIL},      {-11, E_OUTOFMEMORY}, {-12, E_NOTIMPL},
        {-13, E_FAIL},       {5, E_FAIL},        {-99, E_FAIL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UsbErrorToHresult(c.status), c.result) << c.status;
}

TEST(MaskField, InverseUndoesTheMixForEverySession)
{
    // Both lists include 0 and 0xFFFF, so all-clear and all-set words are tried on either side,
    // giving 30 combinations. The loop variables are 32 bits wide, hence the casts back to 16.
    for (uint32_t session : {0u, 1u, 0x5A17u, 0x8000u, 0xFFFFu})
        for (uint32_t field : {0u, 1u, 0x00FFu, 0x1C00u, 0xB000u, 0xFFFFu})
            EXPECT_EQ(UnmaskField(MaskField(uint16_t(field), uint16_t(session)), uint16_t(session)),
                      field)
                << session << " " << field;
    // The mask of 0 is the session's mixed form, so it differs between sessions.
    EXPECT_NE(MaskField(0, 0x1234), MaskField(0, 0x1235));
}

// Forwards to the simulated bus and remembers the timeout of every control transfer.
class TimeoutSpy final : public UsbBackend
{
public:
    // The inner backend is held by reference, not owned, so it must outlive the spy.
    explicit TimeoutSpy(UsbBackend &inner) : in_(inner) {}
    // One entry per control transfer, in call order. The entry is added before the call is
    // forwarded, so a transfer that fails is counted too.
    std::vector<uint32_t> timeouts;

    int createContext(UsbContext **c) override { return in_.createContext(c); }
    void destroyContext(UsbContext *c) override { in_.destroyContext(c); }
    int listDevices(UsbContext *c, std::vector<UsbDeviceInfo> *d) override
    {
        return in_.listDevices(c, d);
    }
    int open(UsbContext *c, uint8_t b, uint8_t a, UsbDeviceHandle **h) override
    {
        return in_.open(c, b, a, h);
    }
    void close(UsbDeviceHandle *h) override { in_.close(h); }
    int setAutoDetachKernelDriver(UsbDeviceHandle *h, bool e) override
    {
        return in_.setAutoDetachKernelDriver(h, e);
    }
    int claimInterface(UsbDeviceHandle *h, int i) override { return in_.claimInterface(h, i); }
    int releaseInterface(UsbDeviceHandle *h, int i) override { return in_.releaseInterface(h, i); }
    int resetDevice(UsbDeviceHandle *h) override { return in_.resetDevice(h); }
    int clearHalt(UsbDeviceHandle *h, uint8_t e) override { return in_.clearHalt(h, e); }
    int controlTransfer(UsbDeviceHandle *h, uint8_t t, uint8_t r, uint16_t v, uint16_t i,
                        uint8_t *d, uint16_t l, uint32_t timeoutMs) override
    {
        timeouts.push_back(timeoutMs);
        return in_.controlTransfer(h, t, r, v, i, d, l, timeoutMs);
    }
    int bulkTransfer(UsbDeviceHandle *h, uint8_t e, uint8_t *d, uint32_t l, uint32_t *n,
                     uint32_t t) override
    {
        return in_.bulkTransfer(h, e, d, l, n, t);
    }
    UsbTransfer *allocTransfer() override { return in_.allocTransfer(); }
    void freeTransfer(UsbTransfer *t) override { in_.freeTransfer(t); }
    uint8_t *allocDeviceMemory(UsbDeviceHandle *h, size_t l) override
    {
        return in_.allocDeviceMemory(h, l);
    }
    void freeDeviceMemory(UsbDeviceHandle *h, uint8_t *b, size_t l) override
    {
        in_.freeDeviceMemory(h, b, l);
    }
    int submitTransfer(UsbTransfer *t) override { return in_.submitTransfer(t); }
    int cancelTransfer(UsbTransfer *t) override { return in_.cancelTransfer(t); }
    int handleEvents(UsbContext *c, uint32_t t, int *d) override
    {
        return in_.handleEvents(c, t, d);
    }
    bool hasHotplug() const override { return in_.hasHotplug(); }
    int hotplugRegister(UsbContext *c, unsigned e, int v, int p, UsbHotplugCallback cb, void *u,
                        int *r) override
    {
        return in_.hotplugRegister(c, e, v, p, cb, u, r);
    }
    void hotplugDeregister(UsbContext *c, int r) override { in_.hotplugDeregister(c, r); }

private:
    UsbBackend &in_;
};

// Adds nothing to the fixture; it gives these tests their own suite name, apart from TableTest,
// which shares the same base.
class VenReqTest : public UsbFixture
{
};

// Builds the device by hand because make() always passes the plain simulated bus, and the timeouts
// can only be seen through the spy. Declaring the spy before the device means it is destroyed
// after it.
TEST_F(VenReqTest, RequestTypeTimeoutAndCount)
{
    TimeoutSpy spy(usb);
    entry.model.flag = 0;
    CUsb d(&resIndex, 1, &entry.model, nullptr, nullptr, 4, 0, spy, clock);
    CUsbTestAccess::Attach(d, kBus, kAddress, kSession, 0x100, 0);
    // Attaching may leave its own entries, and the checks below count on exactly two.
    usb.clearControlLog();

    // Two bytes are queued for a four-byte buffer. The count starts at 99, so reading 2 afterwards
    // proves that it was written with the length really received.
    regs->queueInReply(0x77, {1, 2});
    uint8_t in[4] = {};
    uint32_t count = 99;
    EXPECT_EQ(d.VenReq({1, 0x77, 5, 6}, in, 4, &count), S_OK); // short reply is still S_OK
    EXPECT_EQ(count, 2u);
    uint8_t out[3] = {7, 8, 9};
    EXPECT_EQ(d.VenReq({0, 0x78, 0, 0}, out, 3), S_OK);

    const auto log = usb.controlLog();
    ASSERT_EQ(log.size(), 2u);
    // 0xC0 is a vendor request to the device with the IN bit 0x80 set; 0x40 is the same without
    // it. The first field of the request picks between them: 1 for IN, 0 for OUT.
    EXPECT_EQ(log[0].requestType, 0xC0);
    EXPECT_EQ(log[1].requestType, 0x40);
    EXPECT_EQ(log[1].data, (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(spy.timeouts, (std::vector<uint32_t>{2000, 2000}));
    d.CloseUSB();
}

TEST_F(VenReqTest, NoHandleAndBusy)
{
    // This device is never attached, so it has no handle and the request is refused with
    // E_UNEXPECTED.
    CUsb cold(&resIndex, 1, &entry.model, nullptr, nullptr, 4, 0, usb, clock);
    EXPECT_EQ(cold.VenReq({0, 0x30, 0, 0}, nullptr, 0), E_UNEXPECTED);

    CUsb &d = make(0);
    regs->setInsideEventHandling(true);
    // A refused request leaves the caller's count alone, so 99 must survive.
    uint32_t count = 99;
    EXPECT_EQ(d.VenReq({0, 0x30, 0, 0}, nullptr, 0, &count), E_BUSY);
    EXPECT_EQ(count, 99u);
    regs->setInsideEventHandling(false);
}

// Reaches the busy state through a real completion instead of the simulator's switch: the callback
// runs inside handleEvents and calls VenReq from there. The empty request log shows that the call
// is turned away before it reaches the simulated registers.
TEST_F(VenReqTest, RefusedFromInsideATransferCompletion)
{
    CUsb& d = make(0);
    // The callback captures nothing, so the device and the outcome travel through userData. Since
    // result starts at 0, which also reads as success, runs is needed to tell a callback that ran
    // from one that did not.
    struct Probe {
        CUsb* device;
        int32_t result = 0;
        int runs = 0;
    } probe{&d};

    // The transfer gets its own context and handle on the same camera, separate from those of the
    // device under test.
    UsbContext* context = nullptr;
    ASSERT_EQ(usb.createContext(&context), 0);
    UsbDeviceHandle* handle = nullptr;
    ASSERT_EQ(usb.open(context, kBus, kAddress, &handle), 0);
    UsbTransfer* transfer = usb.allocTransfer();
    uint8_t byte = 0;
    transfer->handle = handle;
    transfer->endpoint = 2; // OUT: completes at once
    transfer->buffer = &byte;
    transfer->length = 1;
    transfer->userData = &probe;
    transfer->callback = [](UsbTransfer* t) {
        auto* p = static_cast<Probe*>(t->userData);
        p->result = p->device->VenReq({0, 0x30, 0, 0}, nullptr, 0);
        ++p->runs;
    };
    ASSERT_EQ(usb.submitTransfer(transfer), 0);
    int completed = 0;
    // The rounds are bounded so that a completion that never arrives ends in a failed check on
    // runs and not in an endless loop.
    for (int i = 0; i < 10 && probe.runs == 0; ++i)
        usb.handleEvents(context, 10, &completed);
    EXPECT_EQ(probe.runs, 1);
    EXPECT_EQ(probe.result, E_BUSY);
    EXPECT_TRUE(regs->log().empty());
    // The transfer goes first, then the handle it points to, then the context that the handle was
    // opened on.
    usb.freeTransfer(transfer);
    usb.close(handle);
    usb.destroyContext(context);
}

// With 0x10000 added to the flags, a request traces its start and its status, and a failure shows
// only in that status. Without it, success is silent and a failure gives a single err line. The
// number traced is the raw bus status, -9, while the caller receives E_FAIL. The last two request
// fields are traced in reverse order: {0, 0x30, 1, 2} prints 0x0002 before 0x0001.
TEST_F(VenReqTest, TraceLines)
{
    struct Case {
        uint32_t flags;
        bool fail;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0x8200 | 0x10000,
         false,
         {"VenReq: OUT, 0x30, 0x0002, 0x0001, 0", "VenReq: 0x30, ret = 0"}},
        {0x8200 | 0x10000,
         true,
         {"VenReq: OUT, 0x30, 0x0002, 0x0001, 0", "VenReq: 0x30, ret = -9"}},
        {0x8200, false, {}},
        {0x8200, true, {"VenReq: err, ret = -9"}},
        {0x100, true, {"VenReq: err, ret = -9"}},
        {0, true, {}},
    };
    for (const auto &c : cases) {
        CUsb &d = make(0);
        trace(c.flags);
        // Tracing stays on from the previous case while make() replaces the device, and the sink
        // keeps old lines, so it is emptied just before the request under test.
        sink.lines.clear();
        if (c.fail)
            regs->failRequest(1, kUsbErrorPipe);
        EXPECT_EQ(d.VenReq({0, 0x30, 1, 2}, nullptr, 0), c.fail ? E_FAIL : S_OK);
        EXPECT_EQ(sink.lines, c.lines) << std::hex << c.flags << " " << c.fail;
    }
}

// Below firmware level 0x100 a register write goes out as an IN request that reads back one byte;
// from 0x100 on it is an OUT request without data. 0x00FF and 0x0100 pin the boundary. The
// register must end up with the same value either way.
TEST_F(VenReqTest, RegisterWriteDirectionFollowsFirmwareLevel)
{
    struct Case {
        uint16_t level;
        bool in;
        uint16_t length;
    };
    for (const Case c : {Case{0x00FF, true, 1}, Case{0x0100, false, 0}, Case{0, true, 1}}) {
        CUsb &d = make(0, c.level);
        EXPECT_EQ(d.WriteReg(0x1234, 0x5678), S_OK);
        const auto log = regs->log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].in, c.in) << c.level;
        EXPECT_EQ(log[0].length, c.length) << c.level;
        EXPECT_EQ(regs->reg(0x1234), 0x5678) << c.level;
    }
}

TEST_F(VenReqTest, RegisterFieldsTravelMixed)
{
    CUsb &d = make(0);
    EXPECT_EQ(d.WriteReg26(0x1234, 0x5678), S_OK);
    const auto log = regs->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].request, 0x26);
    // The index word carries the register and the value word the data, each masked on its own with
    // the session word.
    EXPECT_EQ(log[0].index, MaskField(0x1234, kSession));
    EXPECT_EQ(log[0].value, MaskField(0x5678, kSession));
}

// ReadReg asks twice and drops the first answer: 0x11, 0x22 is discarded, and 0xAB, 0xCD becomes
// 0xABCD with the high byte first. The call sleeps once, for 1 ms.
TEST_F(VenReqTest, ReadRegKeepsTheSecondBigEndianReply)
{
    CUsb &d = make(0);
    regs->queueInReply(0x0A, {0x11, 0x22});
    regs->queueInReply(0x0A, {0xAB, 0xCD});
    uint16_t v = 0;
    EXPECT_EQ(d.ReadReg(0x3000, &v), S_OK);
    EXPECT_EQ(v, 0xABCD);
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{1}));
    const auto log = regs->log();
    ASSERT_EQ(log.size(), 2u);
    for (const auto &r : log) {
        EXPECT_TRUE(r.in);
        EXPECT_EQ(r.length, 2);
        EXPECT_EQ(r.plainIndex, 0x3000);
        // The unused value word of a read is not sent as a plain 0 but as the masked form of 0.
        EXPECT_EQ(r.value, MaskField(0, kSession));
    }
}

// A failure in the first read stops the call after one request, and a failure in the second after
// two, so the log size equals the failing position. The output keeps its old 7 even when the first
// read had already succeeded.
TEST_F(VenReqTest, ReadRegReturnsAFailureOfEitherRead)
{
    for (uint32_t failing : {1u, 2u}) {
        CUsb &d = make(0);
        regs->setReg(0x3000, 0x4242);
        regs->failRequest(failing, kUsbErrorTimeout);
        uint16_t v = 7;
        EXPECT_EQ(d.ReadReg(0x3000, &v), E_GEN_FAILURE) << failing;
        EXPECT_EQ(v, 7);
        EXPECT_EQ(regs->log().size(), failing);
    }
}

// The first two reply bytes are the value, high byte first, and the third is a status. In the
// normal mode a status of 8 is accepted, while 7 gives E_FAIL and leaves the output at 0xFFFF.
// With the C7415 mode set, replies with status 7 and 0 are both accepted.
TEST_F(VenReqTest, ReadFpgaChecksTheStatusByte)
{
    struct Case {
        uint8_t c7415;
        std::vector<uint8_t> reply;
        int32_t result;
        uint16_t value;
    };
    const Case cases[] = {
        {0, {0x12, 0x34, 8, 0}, S_OK, 0x1234},
        {0, {0x12, 0x34, 7, 0}, E_FAIL, 0xFFFF},
        {1, {0x12, 0x34, 7, 0}, S_OK, 0x1234},
        {1, {0xFE, 0xFF, 0, 0}, S_OK, 0xFEFF},
    };
    for (const auto &c : cases) {
        CUsb &d = make(0, 0x100, 50, c.c7415);
        trace(0x8300);
        sink.lines.clear();
        regs->queueInReply(0x0C, c.reply);
        uint16_t v = 0xFFFF;
        EXPECT_EQ(d.bReadFPGA(0x2345, &v), c.result);
        EXPECT_EQ(v, c.value);
        const auto log = regs->log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].index, 0x2345); // FPGA reads are not mixed
        EXPECT_EQ(log[0].length, 4);
        EXPECT_EQ(sink.has("bReadFPGA: err, 0x12"), c.result == E_FAIL);
    }
}

// A 32-bit FPGA register is written as two requests, and a failure of the first keeps the second
// from being sent. In 0x1234FF9C the low half has its top bit set, so sign extension while joining
// the halves would spoil the upper 0x1234.
TEST_F(VenReqTest, Fpga32WritesBothHalvesOnlyAfterTheFirstSucceeded)
{
    CUsb &d = make(0);
    EXPECT_EQ(d.WriteFpgaReg32(0x2600, 0x1234FF9C), S_OK);
    EXPECT_EQ(regs->fpga(0x2600), 0x1234FF9Cu);
    uint32_t read = 0;
    EXPECT_EQ(d.ReadFpgaReg32(0x2600, &read), S_OK);
    EXPECT_EQ(read, 0x1234FF9Cu);

    regs->clearLog();
    regs->failRequest(1, kUsbErrorIo);
    EXPECT_EQ(d.WriteFpgaReg32(0x2600, 1), E_GEN_FAILURE);
    ASSERT_EQ(regs->log().size(), 1u);
    EXPECT_EQ(regs->log()[0].request, 0x0D);
}

// The register argument packs two 8-bit registers: 0x3412 gives 0x1000 + 0x12 = 0x1012 from the
// low byte, then 0x1100 + 0x34 = 0x1134 from the high byte. Both receive the same value.
TEST_F(VenReqTest, Reg8x2SecondWriteOnlyAfterTheFirst)
{
    CUsb &d = make(0);
    EXPECT_EQ(d.WriteReg8x2(0x3412, 0x0055), S_OK);
    auto log = regs->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].plainIndex, 0x1012);
    EXPECT_EQ(log[1].plainIndex, 0x1134);
    EXPECT_EQ(log[0].plainValue, 0x0055);
    EXPECT_EQ(log[1].plainValue, 0x0055);

    regs->clearLog();
    regs->failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(d.WriteReg8x2(0x3412, 1), E_FAIL);
    EXPECT_EQ(regs->log().size(), 1u);
}

// The 8-bit form splits its address over both words: for 0x3012 and data 0x5A the index is 0x1000
// + 0x30 = 0x1030, and the value is 0x12 followed by 0x5A, 0x125A. The 16-bit form sends address
// and data whole.
TEST_F(VenReqTest, SensorRegisterForms)
{
    CUsb &d = make(0);
    EXPECT_EQ(d.WriteSensorReg8(0x3012, 0x5A), S_OK);
    auto log = regs->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].request, 0x0B);
    EXPECT_EQ(log[0].plainIndex, 0x1030);
    EXPECT_EQ(log[0].plainValue, 0x125A);

    auto &cmos = make<CCmos>(0);
    regs->setSensorReg(0x300C, 0x0C4E);
    uint16_t v = 0;
    EXPECT_EQ(cmos.ReadSensorReg(0x300C, &v), S_OK);
    EXPECT_EQ(v, 0x0C4E);
    EXPECT_EQ(cmos.WriteSensorReg(0x301A, 0x10DC), S_OK);
    log = regs->log();
    // One read and one write: unlike ReadReg, the sensor read is sent a single time.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].request, 0x0A);
    EXPECT_EQ(log[0].index, 0x300C); // sensor reads are not mixed
    EXPECT_EQ(log[0].value, 0);
    EXPECT_EQ(log[0].length, 3);
    EXPECT_EQ(log[1].request, 0x0B);
    EXPECT_EQ(log[1].plainIndex, 0x301A);
    EXPECT_EQ(log[1].plainValue, 0x10DC);
}

TEST_F(VenReqTest, LinkStatusAndFormat)
{
    CUsb &d = make(0, 0x100);
    regs->queueInReply(0x10, {0x38});
    EXPECT_EQ(d.ReadLinkStatus(), 0x38);
    // The count starts from this call, so 1 means the next request. A failed read returns 0 and
    // not the 0x38 seen before, so a caller cannot tell a failure from a status of 0.
    regs->failRequest(1, kUsbErrorIo);
    EXPECT_EQ(d.ReadLinkStatus(), 0);

    struct Case {
        uint16_t level;
        std::vector<uint32_t> sleeps;
    };
    // The 20 ms wait after a format request is expected at firmware level 1 and must be gone at
    // level 2. Mode and format travel unmasked, the first argument as value and the second as
    // index.
    for (const Case &c : {Case{1, {20}}, Case{2, {}}, Case{0x100, {}}}) {
        CUsb &dev7415 = make(0, c.level, 0, 1);
        EXPECT_EQ(dev7415.Set7415Format(3, 4), S_OK);
        EXPECT_EQ(clock.sleeps, c.sleeps) << c.level;
        const auto log = regs->log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_FALSE(log[0].in);
        EXPECT_EQ(log[0].request, 0x11);
        EXPECT_EQ(log[0].value, 3);
        EXPECT_EQ(log[0].index, 4);
    }
    // A failed format request does not wait.
    CUsb &early = make(0, 1, 0, 1);
    // Level 1 is used again because a successful request would sleep there, which makes the empty
    // sleep list meaningful.
    regs->failRequest(1, kUsbErrorPipe);
    EXPECT_EQ(early.Set7415Format(3, 4), E_FAIL);
    EXPECT_TRUE(clock.sleeps.empty());
}

// --- Register tables, all six forms -------------------------------------------------------

class TableTest : public UsbFixture, public ::testing::WithParamInterface<int>
{
public:
    // Describes one table writer: how to build a device that has it, how to call it, and how many
    // requests one register and value pair costs. This lets the same two tests run over all the
    // forms.
    struct Form {
        const char *name;
        std::function<CUsb &(TableTest &)> build;
        std::function<int32_t(CUsb &, const uint16_t *, uint32_t)> write;
        uint32_t requestsPerPair;
    };

    // Public because the name generator below calls it from outside the class. The lambdas are
    // written inside the class since make() is protected. The index must be 0 to 5; a form added
    // here also needs the range in the instantiation widened.
    static Form form(int i)
    {
        const Form forms[] = {
            {"WriteRegTable", [](TableTest &t) -> CUsb & { return t.make(0); },
             [](CUsb &d, const uint16_t *t, uint32_t n) { return d.WriteRegTable(t, n); }, 1},
            {"WriteReg26Table", [](TableTest &t) -> CUsb & { return t.make(0); },
             [](CUsb &d, const uint16_t *t, uint32_t n) { return d.WriteReg26Table(t, n); }, 1},
            {"WriteReg8x2Table", [](TableTest &t) -> CUsb & { return t.make(0); },
             [](CUsb &d, const uint16_t *t, uint32_t n) { return d.WriteReg8x2Table(t, n); }, 2},
            {"WriteSensorRegTable", [](TableTest &t) -> CUsb & { return t.make<CCmos>(0); },
             [](CUsb &d, const uint16_t *t, uint32_t n) {
                 // The cast is unchecked and relies on the build function of the same form having
                 // made a CCmos, so the two lambdas must be changed together. The C7415 and
                 // CSonyCcd forms depend on the same pairing.
                 return static_cast<CCmos &>(d).WriteSensorRegTable(t, n);
             },
             1},
            {"C7415::WriteRegTable",
             [](TableTest &t) -> CUsb & { return t.make<C7415>(0, 0x100, 0, 1); },
             [](CUsb &d, const uint16_t *t, uint32_t n) {
                 return static_cast<C7415 &>(d).WriteRegTable(t, n);
             },
             1},
            {"WriteFpgaReg32Table", [](TableTest &t) -> CUsb & { return t.make<CSonyCcd>(0); },
             [](CUsb &d, const uint16_t *t, uint32_t n) {
                 // The 32-bit table marks its absent rows with its own marker.
                 std::vector<uint32_t> wide(t, t + n);
                 // Steps over the register column only, so a value that happens to equal the
                 // marker is kept. The pause marker 0xFFFF is left as it is, since the 32-bit
                 // table uses the same number.
                 for (uint32_t i = 0; i < n; i += 2)
                     if (t[i] == kAbsentRow)
                         wide[i] = kAbsentRow32;
                 return static_cast<CSonyCcd &>(d).WriteFpgaReg32Table(wide.data(), n);
             },
             2},
        };
        return forms[i];
    }
};

// The count passed in is in words, not pairs. A row whose register is 0xFFFF sends nothing and
// sleeps for its value in milliseconds, and this works in the first row too.
TEST_P(TableTest, PairsPausesEmptyAndFirstFailure)
{
    const Form f = form(GetParam());
    CUsb &d = f.build(*this);

    const uint16_t table[] = {0x3000, 1, 0xFFFF, 0, 0x3002, 2};
    EXPECT_EQ(f.write(d, table, 6), S_OK);
    EXPECT_EQ(regs->log().size(), 2 * f.requestsPerPair);
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{0})); // 0 ms: one yield

    regs->clearLog();
    clock.sleeps.clear();
    const uint16_t paused[] = {0xFFFF, 15, 0x3000, 1};
    EXPECT_EQ(f.write(d, paused, 4), S_OK);
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{15}));

    regs->clearLog();
    EXPECT_EQ(f.write(d, table, 0), S_OK);
    EXPECT_TRUE(regs->log().empty());

    // The second pair fails: the first stays written, the third is never sent.
    const uint16_t three[] = {0x3000, 1, 0x3002, 2, 0x3004, 3};
    // Aims at the first request of the second pair: request 2 for forms that send one per pair,
    // request 3 for forms that send two.
    regs->failRequest(f.requestsPerPair + 1, kUsbErrorAccess);
    EXPECT_EQ(f.write(d, three, 6), E_ACCESSDENIED);
    const auto log = regs->log();
    ASSERT_EQ(log.size(), f.requestsPerPair + 1);
    EXPECT_GE(log[0].result, 0);
    EXPECT_EQ(log.back().result, kUsbErrorAccess);
}

TEST_P(TableTest, AbsentRowsAreSkippedWithoutAPause)
{
    const Form f = form(GetParam());
    CUsb &d = f.build(*this);
    // Marker rows stand at the start and as a run of two in the middle, so skipping one row must
    // not disturb the pairing of those after it.
    const uint16_t table[] = {kAbsentRow, 0, 0x3000, 1, kAbsentRow, 0, kAbsentRow, 0, 0x3002, 2};
    EXPECT_EQ(f.write(d, table, 10), S_OK);
    // For the 8x2 form this count is the real check: a marker sent by mistake would be split into
    // 0x10FE and 0x11FF, which the index comparison below would not catch.
    EXPECT_EQ(regs->log().size(), 2 * f.requestsPerPair);
    EXPECT_TRUE(clock.sleeps.empty());
    for (const SimRegRequest &r : regs->log())
        EXPECT_NE(r.plainIndex, kAbsentRow);

    // A table with no known row sends nothing and succeeds.
    regs->clearLog();
    const uint16_t none[] = {kAbsentRow, 0, kAbsentRow, 0};
    EXPECT_EQ(f.write(d, none, 4), S_OK);
    EXPECT_TRUE(regs->log().empty());
}

INSTANTIATE_TEST_SUITE_P(Forms, TableTest, ::testing::Range(0, 6),
                         [](const ::testing::TestParamInfo<int> &info) {
                             std::string name = TableTest::form(info.param).name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so C7415::WriteRegTable becomes C7415WriteRegTable.
                             name.erase(std::remove(name.begin(), name.end(), ':'), name.end());
                             return name;
                         });

TEST_F(VenReqTest, BridgeTablesTravelUnmixedAsOut)
{
    // At level 0x10 the common register write would use an IN request, which makes this level the
    // telling one.
    auto &d = make<C7415>(0, 0x10, 0, 1); // even old firmware: always OUT
    const uint16_t table[] = {0x2710, 0x0102};
    EXPECT_EQ(d.WriteRegTable(table, 2), S_OK);
    const auto log = regs->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].in);
    EXPECT_EQ(log[0].request, 0x51);
    EXPECT_EQ(log[0].index, 0x2710);
    EXPECT_EQ(log[0].value, 0x0102);
}

TEST_F(VenReqTest, Fpga32TablesWriteRegister0xFFFEAndSkipOnlyTheirOwnMarker)
{
    // 0xFFFE is a real 32-bit FPGA register (a chip-id register); the 32-bit tables mark their
    // absent rows with kAbsentRow32.
    auto &d = make<CSonyCcd>(0);
    const uint32_t table[] = {0xFFFE, 0x674, kAbsentRow32, 0, 0x1500, 1};
    EXPECT_EQ(d.WriteFpgaReg32Table(table, 6), S_OK);
    std::vector<uint16_t> regsWritten;
    for (const SimRegRequest &r : regs->log())
        regsWritten.push_back(r.plainIndex);
    // Each written register appears twice, once per 16-bit half, and the marker row between them
    // leaves no trace.
    EXPECT_EQ(regsWritten, (std::vector<uint16_t>{0xFFFE, 0xFFFE, 0x1500, 0x1500}));
}

// --- Bulk register blocks -----------------------------------------------------------------

TEST_F(VenReqTest, BulkWritesSplitIntoChunks)
{
    struct Case {
        const char *name;
        uint8_t request;
        uint32_t length;
        std::vector<uint16_t> sizes;
    };
    // The limit is 4096 bytes for 0xDA and 0xDB, whose entries are 4 bytes, and 4092 for 0x22,
    // whose entries are 6. As 4092 = 682 * 6, a triple is never cut in two: 4098 bytes become 4092
    // and 6. A length of 0 succeeds without a request.
    const Case cases[] = {
        {"bWriteRegBulk", 0xDA, 4096, {4096}},
        {"bWriteRegBulk", 0xDA, 4100, {4096, 4}},
        {"bWriteRegBulk", 0xDA, 0, {}},
        {"bWriteSonyI2CBulk", 0xDB, 8192, {4096, 4096}},
        {"bWriteHwBulk", 0x22, 8184, {4092, 4092}},
        {"bWriteHwBulk", 0x22, 4098, {4092, 6}},
        {"bWriteHwBulk", 0x22, 6, {6}},
    };
    std::vector<uint8_t> block(8192);
    // Neighbouring bytes differ by 7, so no word can be 0xFFFE, whose bytes differ by 1. No entry
    // is taken for an absent one, and the block must arrive complete.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i * 7);
    for (const auto &c : cases) {
        CUsb &d = make(0);
        int32_t hr = E_FAIL;
        if (c.request == 0xDA)
            hr = d.bWriteRegBulk(c.length, block.data());
        else if (c.request == 0xDB)
            hr = d.bWriteSonyI2CBulk(c.length, block.data());
        else
            hr = d.bWriteHwBulk(c.length, block.data());
        EXPECT_EQ(hr, S_OK) << c.name << " " << c.length;
        const auto log = regs->log();
        ASSERT_EQ(log.size(), c.sizes.size()) << c.name << " " << c.length;
        size_t offset = 0;
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].request, c.request);
            EXPECT_EQ(log[i].value, 0);
            EXPECT_EQ(log[i].index, 0);
            EXPECT_EQ(log[i].length, c.sizes[i]);
            // Sent unchanged, chunk after chunk.
            EXPECT_TRUE(std::equal(log[i].data.begin(), log[i].data.end(), block.begin() + offset))
                << c.name << " chunk " << i;
            offset += c.sizes[i];
        }
    }
}

// Entries are two words long for 0xDA and 0xDB and three for 0x22. Absent ones are dropped whole
// and the rest closed up into one shorter request; if nothing remains, the call succeeds without
// sending.
TEST_F(VenReqTest, BulkBlocksLeaveOutTheirAbsentEntries)
{
    struct Case {
        const char *name;
        uint8_t request;
        std::vector<uint16_t> block;
        std::vector<uint16_t> sent; // empty: no request at all
    };
    const Case cases[] = {
        {"pairs",
         0xDA,
         {0x1000, 1, kAbsentRow, 0, 0x1002, 2, kAbsentRow, 0},
         {0x1000, 1, 0x1002, 2}},
        {"sensor pairs", 0xDB, {kAbsentRow, 0, 0x3020, 1}, {0x3020, 1}},
        {"triples",
         0x22,
         {0x02BA, 0x1000, 5, kAbsentRow, 0, 0, 0x02BA, 0x1002, 6},
         {0x02BA, 0x1000, 5, 0x02BA, 0x1002, 6}},
        {"no known entry", 0x22, {kAbsentRow, 0, 0, kAbsentRow, 0, 0}, {}},
        // Only the first word of an entry marks it: a value equal to the marker is sent.
        {"marker as a value", 0xDA, {0x1000, kAbsentRow}, {0x1000, kAbsentRow}},
    };
    for (const Case &c : cases) {
        CUsb &d = make(0);
        trace(0x8200 | 0x10000);
        // The block calls take their length in bytes, so the word count is doubled.
        const uint32_t bytes = static_cast<uint32_t>(2 * c.block.size());
        int32_t hr = E_FAIL;
        if (c.request == 0xDA)
            hr = d.bWriteRegBulk(bytes, c.block.data());
        else if (c.request == 0xDB)
            hr = d.bWriteSonyI2CBulk(bytes, c.block.data());
        else
            hr = d.bWriteHwBulk(bytes, c.block.data());
        EXPECT_EQ(hr, S_OK) << c.name;
        const auto log = regs->log();
        if (c.sent.empty()) {
            EXPECT_TRUE(log.empty()) << c.name;
        } else {
            ASSERT_EQ(log.size(), 1u) << c.name;
            std::vector<uint8_t> want;
            // Words are expected low byte first: 0x1002 is sent as 0x02, 0x10.
            for (uint16_t w : c.sent) {
                want.push_back(static_cast<uint8_t>(w & 0xFF));
                want.push_back(static_cast<uint8_t>(w >> 8));
            }
            EXPECT_EQ(log[0].data, want) << c.name;
        }
        // The trace lists what was sent, nothing of the absent entries.
        for (const std::string &line : sink.lines)
            EXPECT_EQ(line.find("0xfffe, 0x0000"), std::string::npos) << c.name << ": " << line;
    }
}

TEST_F(VenReqTest, BulkFailurePartwayIsReturned)
{
    // Exactly three full chunks of zeros. The second fails, so two requests are logged, the third
    // is never sent, and the first stays written.
    std::vector<uint8_t> block(3 * 4092);
    CUsb &d = make(0);
    regs->failRequest(2, kUsbErrorTimeout);
    EXPECT_EQ(d.bWriteHwBulk(uint32_t(block.size()), block.data()), E_GEN_FAILURE);
    EXPECT_EQ(regs->log().size(), 2u);
}

TEST_F(VenReqTest, BulkTraceListsEveryEntry)
{
    CUsb &d = make(0);
    trace(0x8200 | 0x10000);
    const uint16_t pairs[] = {0x1F0C, 0x0080, 0x1F0D, 0x0007};
    EXPECT_EQ(d.bWriteRegBulk(sizeof(pairs), pairs), S_OK);
    EXPECT_TRUE(sink.has("bWriteRegBulk: 0x1f0c, 0x0080"));
    EXPECT_TRUE(sink.has("bWriteRegBulk: 0x1f0d, 0x0007"));
    // 0xFFFF is ordinary data in a block and is traced like other words, not treated as a pause.
    const uint16_t triple[] = {0x0100, 0x00FF, 0xFFFF};
    EXPECT_EQ(d.bWriteHwBulk(sizeof(triple), triple), S_OK);
    EXPECT_TRUE(sink.has("bWriteHwBulk: 0x0100, 0x00ff, 0xffff"));
}

TEST_F(VenReqTest, ANewSessionWordChangesTheMask)
{
    CUsb &d = make(0);
    EXPECT_EQ(d.WriteReg(0x1C00, 3), S_OK);
    // Device and simulator each hold the session word, so both must change: with only one updated,
    // the simulator would unmask the second write to the wrong register. There is no make() in
    // between, which keeps both writes in one log.
    CUsbTestAccess::Attach(d, kBus, kAddress, 0x0BAD, 0x100, 0);
    regs->setSession(0x0BAD);
    EXPECT_EQ(d.WriteReg(0x1C00, 3), S_OK);
    const auto log = regs->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].index, log[1].index);
    EXPECT_NE(log[0].value, log[1].value);
    EXPECT_EQ(log[1].plainIndex, 0x1C00);
    EXPECT_EQ(log[1].plainValue, 3);
}

} // namespace
} // namespace calvex::test

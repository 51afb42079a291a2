// The lens autofocus controller against a simulated lens bridge: records, lens initialisation,
// manual focus and aperture, one-shot and continuous searches, the network form's motion
// wait, the history limit, and stopping while a wait never ends.
//
// The controller runs its own thread on an auto-advancing virtual clock; the test thread
// waits for outcomes with a bounded real-time poll.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/cam_interfaces.h"
#include "camlib/usb/cusb.h"
#include "camlib/usb/qarvo_auto_focus.h"
#include "tests/camlib/models/model_test_support.h"
#include "tests/camlib/usb/usb_fixture.h"
#include "tests/support/sim_lens.h"

namespace calvex::test
{
namespace
{

using Commands = std::vector<std::pair<uint16_t, uint16_t>>;
constexpr uint32_t kLogAll = PRIVFLAG_LOG_ERROR | PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_VERBOSE;

template <class Pred> bool eventually(Pred pred, int ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The controller's register access over a device's 16-bit register requests.
struct UsbIaf final : IAF {
    CUsb *dev = nullptr;
    HRESULT AfWriteReg(unsigned short reg, unsigned short value) override
    {
        return dev->WriteRegister(reg, value);
    }
    HRESULT AfReadReg(unsigned short reg, unsigned short *value) override
    {
        return dev->ReadRegister(reg, value);
    }
    HRESULT AfWriteEeprom(unsigned, const unsigned char *, unsigned) override { return E_NOTIMPL; }
    HRESULT AfReadEeprom(unsigned, unsigned char *, unsigned) override { return E_NOTIMPL; }
};

// The controller with its internals in reach.
class AfProbe : public QarvoAutoFocus
{
public:
    using QarvoAutoFocus::consumedFrame_;
    using QarvoAutoFocus::count_;
    using QarvoAutoFocus::curLevel_;
    using QarvoAutoFocus::curValue_;
    using QarvoAutoFocus::history_;
    using QarvoAutoFocus::latestFrame_;
    using QarvoAutoFocus::latestLevel_;
    using QarvoAutoFocus::latestValue_;
    using QarvoAutoFocus::motion_;
    using QarvoAutoFocus::phase_;
    using QarvoAutoFocus::QarvoAutoFocus;
    using QarvoAutoFocus::RecordSample;
    using QarvoAutoFocus::running_;
    using QarvoAutoFocus::WaitMotion;
};

std::function<double(int32_t)> peakAt(int32_t peak)
{
    return [peak](int32_t p) {
        const double x = (p - peak) / 300.0;
        return 200.0 + 3000.0 * std::exp(-x * x);
    };
}

class LensRig
{
public:
    static constexpr uint16_t kSession = 0x5A17;

    explicit LensRig(bool networked = false)
    {
        usb.addDevice({1, 5, 0x0547, 0x1234, 0x0100});
        regs = std::make_unique<SimUsbRegs>(usb, 1, 5, kSession);
        lens = std::make_unique<SimLens>(usb, *regs, 1, 5, clock, kSession);
        std::memset(&entry, 0, sizeof entry);
        entry.model.name = "Lens";
        entry.model.preview = 1;
        entry.model.res[0] = {1024, 768};
        dev = std::make_unique<CUsb>(&resIndex, 1, &entry.model, nullptr, "wx-1-5-0547-1234", 4, 0,
                                     usb, lens->clock());
        CUsbTestAccess::Attach(*dev, 1, 5, kSession, 0x100, 50);
        iaf.dev = dev.get();
        af = std::make_unique<AfProbe>(&iaf, networked, lens->clock());
        lens->setSink([this](const uint8_t *r, uint32_t n) { af->AfUpdateStatus(r, n); });
        lens->setTravel(3000);
        lens->setApertureRange(48, 85, 60);
        lens->setCurve(peakAt(1500));
    }
    ~LensRig()
    {
        af->fini();
        lens->setSink(nullptr);
        af.reset();
    }

    // Initialises the lens and waits for the manual loop that follows.
    void initLens()
    {
        af->init();
        af->AF_Set_Mode(0, false, 0, 0);
        ASSERT_TRUE(eventually([&] { return af->state().status == 1 && af->manualLoop(); }));
    }
    // A search in the given mode, until the controller is back in manual mode.
    void search(uint32_t mode, bool fixed = false, uint32_t nearPos = 0, uint32_t farPos = 0)
    {
        af->AF_Set_Mode(mode, fixed, nearPos, farPos);
        ASSERT_TRUE(eventually([&] {
            const uint32_t s = af->status();
            return af->mode().mode == 1 && af->manualLoop() && s != 0 && s != 8;
        }));
    }
    size_t countCommand(uint16_t reg) const
    {
        size_t n = 0;
        for (const auto &c : lens->commands())
            n += c.first == reg;
        return n;
    }

    VirtualClock virtualClock{1000, true};
    RecordingClock clock{virtualClock};
    SimUsb usb{virtualClock};
    std::unique_ptr<SimUsbRegs> regs;
    std::unique_ptr<SimLens> lens;
    ModelEntry entry;
    uint8_t resIndex = 0;
    std::unique_ptr<CUsb> dev;
    UsbIaf iaf;
    std::unique_ptr<AfProbe> af;
};

// --- Records -------------------------------------------------------------------------------

std::vector<uint8_t> focusRecord(uint64_t sum, uint32_t divisor, uint32_t frame, size_t length = 17)
{
    std::vector<uint8_t> r(17, 0);
    r[0] = 4;
    for (int i = 0; i < 8; ++i)
        r[1 + i] = static_cast<uint8_t>(sum >> (8 * i));
    for (int i = 0; i < 4; ++i) {
        r[9 + i] = static_cast<uint8_t>(divisor >> (8 * i));
        r[13 + i] = static_cast<uint8_t>(frame >> (8 * i));
    }
    r.resize(length);
    return r;
}

TEST(QarvoAutoFocusRecords, AppliedByTypeAndLength)
{
    AfProbe af(nullptr, false);
    auto apply = [&](const std::vector<uint8_t> &r) {
        af.AfUpdateStatus(r.data(), static_cast<uint32_t>(r.size()));
    };
    apply(focusRecord(5000, 2, 7));
    EXPECT_DOUBLE_EQ(af.latestValue_, 2500.0);
    EXPECT_DOUBLE_EQ(af.latestLevel_, 2.0);
    EXPECT_EQ(af.latestFrame_, 7u);
    apply(focusRecord(9000, 0, 8));     // divisor 0: nothing changes
    apply(focusRecord(9000, 3, 9, 16)); // one byte short: ignored
    EXPECT_DOUBLE_EQ(af.latestValue_, 2500.0);
    EXPECT_EQ(af.latestFrame_, 7u);

    apply({3, 0x01, 0x2C, 0, 0x14}); // five bytes: ignored
    EXPECT_EQ(af.motion_[0], 0);
    apply({3, 0x01, 0x2C, 0, 0x14, 0});
    EXPECT_EQ(af.motion_[0], 3);
    af.running_.store(true);
    af.WaitMotion();
    af.running_.store(false);
    EXPECT_EQ(af.motorPosition(), 300);
    EXPECT_EQ(af.motion_[0], 0) << "consumed";
    apply({3, 0xFF, 0x38, 0, 0, 0}); // big-endian signed
    af.running_.store(true);
    af.WaitMotion();
    af.running_.store(false);
    EXPECT_EQ(af.motorPosition(), -200);
}

TEST(QarvoAutoFocusRecords, FullHistoryEndsTheScanWithoutWriting)
{
    AfProbe af(nullptr, false);
    af.history_.reset(new double[500]);
    af.count_ = 500;
    af.latestFrame_ = 1; // a record is waiting
    af.RecordSample();
    EXPECT_EQ(af.phase_, 5u);
    EXPECT_EQ(af.count_, 500u);
}

// --- Initialisation ----------------------------------------------------------------------

TEST(QarvoAutoFocusInit, CommandsTraceAndTravel)
{
    // The log outlives the rig: the focus loop writes to it until the rig has stopped it.
    CapturedLog log(kLogAll);
    LensRig rig;
    rig.initLens();
    const Commands expected = {
        {0x3001, 0x0900}, {0x3002, 0x0B00}, {0x3004, 0x0D00}, {0x3005, 0x0E00}, {0x3006, 0x0F00},
        {0x3007, 0x800A}, {0x300F, 0x500F}, {0x3014, 0x0500}, {0x3013, 0x0600}, {0x3003, 0x0C00},
        {0x300C, 0xB000}, {0x3010, 0x1380}, {0x300B, 0xA000}, {0x300E, 0xC200}, {0x300A, 0x9000},
        {0x3016, 0xF000}, {0x300C, 0xB000}};
    const Commands sent = rig.lens->commands();
    ASSERT_GE(sent.size(), expected.size());
    EXPECT_EQ(Commands(sent.begin(), sent.begin() + expected.size()), expected);
    bool traced = false;
    for (const std::string &l : log.lines())
        traced = traced || l == "CL_Get_ID_Focal_Length_Min_Max: id = 241, min = 50, max = 50";
    EXPECT_TRUE(traced);
    const LensInfo info = rig.af->lensInfo();
    EXPECT_EQ(info.lensId, 241);
    EXPECT_EQ(info.focusMotorMin, 3000) << "far end - near end: the travel";
    EXPECT_EQ(rig.af->motorBase(), 0);
    EXPECT_EQ(rig.af->curveFocalLength(), 50);
    EXPECT_EQ(info.apertureBytes[0], 48) << "opened fully";
    EXPECT_STREQ(info.description[1], "Canon EF 50mm f/1.2L USM");
}

TEST(QarvoAutoFocusInit, UnknownLensHasNoCurve)
{
    LensRig rig;
    rig.lens->setLens(999, 18, 55, 35);
    rig.initLens();
    EXPECT_EQ(rig.af->lensInfo().lensId, 999);
    EXPECT_EQ(rig.af->curveFocalLength(), 0);
}

TEST(QarvoAutoFocusInit, ReadyWaitWithAndWithoutHandshake)
{
    for (bool handshake : {true, false}) {
        SCOPED_TRACE(handshake ? "handshake" : "no handshake");
        LensRig rig;
        rig.lens->setHandshake(handshake);
        rig.lens->setReadyAfter(8);
        rig.initLens();
        // Polls of the ready register between the first command and the second.
        const std::vector<SimRegRequest> log = rig.regs->log();
        size_t reads = 0;
        int commands = 0;
        for (const SimRegRequest &r : log) {
            if (r.request == 0x0B && r.plainIndex >= 0x3001 && r.plainIndex <= 0x3016)
                ++commands;
            else if (commands == 1 && r.request == 0x0A && r.in && r.plainIndex == 0x3100)
                ++reads;
            if (commands == 2)
                break;
        }
        EXPECT_EQ(reads, handshake ? 16u : 10u) << "two requests per poll";
    }
}

// --- Search ------------------------------------------------------------------------------

TEST(QarvoAutoFocusSearch, OneShot)
{
    struct Case {
        const char *name;
        std::function<double(int32_t)> curve;
        int32_t peak; // -1: no peak
    };
    const Case cases[] = {
        {"peak at 1234", peakAt(1234), 1234},
        {"peak at 2990", peakAt(2990), 2990},
        {"flat", [](int32_t) { return 1000.0; }, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LensRig rig;
        rig.lens->setCurve(c.curve);
        rig.initLens();
        rig.search(2);
        const uint32_t status = rig.af->status();
        const int32_t at = rig.lens->position();
        if (c.peak == 1234) {
            EXPECT_EQ(status, 1u);
            EXPECT_EQ(rig.af->monitorState(), 1);
            EXPECT_LE(std::abs(at - 1234), 20) << at;
        } else if (c.peak == 2990) {
            EXPECT_EQ(status, 4u);
            EXPECT_EQ(at, 2960);
        } else {
            EXPECT_TRUE(status == 2 || status == 3 || status == 4) << status;
        }
        // Manual mode holds the reached position.
        EXPECT_EQ(rig.af->motorTarget(), rig.af->motorPosition());
    }
}

TEST(QarvoAutoFocusSearch, ModeChangeEndsIt)
{
    LensRig rig;
    rig.lens->setCurve(peakAt(1234));
    rig.initLens();
    rig.lens->stopFrames(true);
    rig.af->AF_Set_Mode(2, false, 0, 0);
    ASSERT_TRUE(eventually([&] { return rig.af->status() == 8; }));
    rig.af->AF_Set_Mode(1, false, 0, 0);
    rig.lens->stopFrames(false);
    ASSERT_TRUE(eventually([&] { return rig.af->status() == 7 && rig.af->manualLoop(); }));
}

TEST(QarvoAutoFocusSearch, RegionChangeWaitsForTheNextRegion)
{
    LensRig rig;
    rig.lens->setCurve(peakAt(1234));
    rig.initLens();
    rig.lens->stopFrames(true);
    rig.af->AF_Set_Mode(2, false, 0, 0);
    ASSERT_TRUE(eventually([&] { return rig.af->status() == 8; }));
    rig.af->setAutoWindow(true); // the region is cleared
    rig.lens->stopFrames(false);
    ASSERT_TRUE(eventually([&] { return rig.af->status() == 5; }));
    // The status word and the monitor state are set one after the other by the controller.
    EXPECT_TRUE(eventually([&] { return rig.af->monitorState() == 5; })) << rig.af->monitorState();
    EXPECT_FALSE(rig.af->manualLoop());
    rig.af->setWindow({100, 100, 200, 200});
    rig.af->setAutoWindow(false); // a new region: the search runs again
    ASSERT_TRUE(eventually([&] { return rig.af->manualLoop(); }));
    EXPECT_EQ(rig.af->status(), 1u);
    EXPECT_LE(std::abs(rig.lens->position() - 1234), 20);
}

TEST(QarvoAutoFocusSearch, FixedWorkingDistanceStartsOnTheCurve)
{
    LensRig rig;
    rig.lens->setTravel(4500);
    rig.lens->setCurve(peakAt(3500));
    rig.initLens();
    const size_t before = rig.lens->commands().size();
    rig.search(2, true, 100, 200);
    const Commands sent = rig.lens->commands();
    uint16_t firstMove = 0;
    for (size_t i = before; i < sent.size() && !firstMove; ++i)
        if (sent[i].first == 0x3015)
            firstMove = sent[i].second;
    EXPECT_EQ(firstMove, 2954);
    EXPECT_EQ(rig.af->status(), 1u);
    EXPECT_LE(std::abs(rig.lens->position() - 3500), 20) << rig.lens->position();
}

TEST(QarvoAutoFocusSearch, Continuous)
{
    LensRig rig;
    rig.lens->setCurve(peakAt(1234));
    rig.initLens();
    rig.af->AF_Set_Mode(3, false, 0, 0);
    ASSERT_TRUE(eventually([&] { return rig.af->status() == 1 && rig.af->monitorState() == 1; }));
    // A scene change: the level jumps by 1000 and stays (the focus value does not move); once
    // steady, a second search runs and focuses again.
    const size_t moves = rig.countCommand(0x3015);
    rig.lens->setLevel(31000);
    // The search may come and go between two looks: its moves and outcome are waited for.
    ASSERT_TRUE(eventually([&] {
        return rig.countCommand(0x3015) > moves + 5 && rig.af->status() == 1 &&
               rig.af->monitorState() == 1;
    }));
    EXPECT_LE(std::abs(rig.lens->position() - 1234), 20) << rig.lens->position();
    EXPECT_EQ(rig.af->mode().mode, 3u) << "still monitoring";
    // A one-shot request ends the monitor and runs in the next cycle.
    rig.search(2);
    EXPECT_EQ(rig.af->status(), 1u);
}

// --- Motion waits -------------------------------------------------------------------------

TEST(QarvoAutoFocusMotion, LostRecordIsAnsweredByAPositionRead)
{
    // The time from a move to the position read that follows it: the manual loop reads the
    // position after every move, at once when the final record came.
    struct Case {
        const char *name;
        bool networked;
        uint32_t moving; // records with the moving indicator before the final one
        bool drop;       // no record at all
        uint64_t minMs, maxMs;
    };
    const Case cases[] = {
        {"USB, lost record", false, 0, true, 3000, 3100},
        {"network, lost record", true, 2, true, 100, 200},
        // About 150 ms of moving records: each restarts the 100 ms timer, the final one ends it.
        {"network, long move", true, 150, false, 150, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LensRig rig(c.networked);
        rig.lens->setMovingRecords(c.networked ? 2 : 0);
        rig.initLens();
        EXPECT_EQ(rig.af->lensInfo().focusMotorMin, 3000);
        rig.regs->clearLog();
        rig.lens->setMovingRecords(c.moving);
        if (c.drop)
            rig.lens->faultMotion(SimLens::MotionFault::Lost);
        rig.af->setMotorTarget(1500);
        ASSERT_TRUE(eventually([&] { return rig.af->motorPosition() == 1500; }));
        const std::vector<SimRegRequest> log = rig.regs->log();
        uint64_t movedAt = 0, readAt = 0;
        for (const SimRegRequest &r : log) {
            if (r.request != 0x0B)
                continue;
            if (r.plainIndex == 0x3015 && r.plainValue == 1500 && !movedAt)
                movedAt = r.atMs;
            else if (movedAt && r.plainIndex == 0x300D && r.plainValue == 0xC000 && !readAt)
                readAt = r.atMs;
        }
        ASSERT_NE(movedAt, 0u);
        ASSERT_NE(readAt, 0u);
        EXPECT_GE(readAt - movedAt, c.minMs);
        EXPECT_LT(readAt - movedAt, c.maxMs);
    }
}

TEST(QarvoAutoFocusMotion, AStrayRecordLeavesTheTravelAlone)
{
    // The search's first drive goes to the near end and reports an end hit. A record that goes
    // astray after it must neither turn a plain step into an end hit (the flags of the end
    // drive) nor, coming after its wait gave up, pass for the completion of the next drive
    // (drives take 20 ms here, so the next wait looks before the next record comes). Either
    // would move the near end into the travel and confine the search to the flat part of the
    // curve.
    using Fault = SimLens::MotionFault;
    struct Case {
        const char *name;
        Fault fault;
        uint32_t skip; // drives of the search before the faulty one
    };
    const Case cases[] = {
        {"first step's record lost", Fault::Lost, 1},
        {"end drive's record late", Fault::Late, 0},
        {"first step's record late", Fault::Late, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LensRig rig;
        rig.lens->setCurve(peakAt(1234));
        rig.initLens();
        ASSERT_EQ(rig.lens->position(), 0) << "the search starts with a drive to the near end";
        rig.lens->setDriveTime(20);
        rig.lens->faultMotion(c.fault, c.skip);
        rig.search(2);
        EXPECT_EQ(rig.af->status(), 1u);
        EXPECT_LE(std::abs(rig.lens->position() - 1234), 20) << rig.lens->position();
        EXPECT_EQ(rig.af->motorBase(), 0) << "the near end stays";
        EXPECT_EQ(rig.af->lensInfo().focusMotorMin, 3000) << "the travel stays";
    }
}

// --- Manual mode ---------------------------------------------------------------------------

TEST(QarvoAutoFocusManual, FocusAndAperture)
{
    struct Case {
        const char *name;
        bool switchOn;
    };
    for (const Case &c : {Case{"switch off", false}, Case{"switch on", true}}) {
        SCOPED_TRACE(c.name);
        LensRig rig;
        rig.lens->setManualSwitch(c.switchOn);
        rig.initLens();
        const size_t before = rig.lens->commands().size();
        rig.af->setMotorTarget(1500);
        rig.af->setAperture(3); // list 48, 51, 53, 56, ...: code 56
        const size_t reads = rig.countCommand(0x300A);
        // Enough cycles for both requests to be served.
        ASSERT_TRUE(eventually([&] { return rig.countCommand(0x300A) > reads + 5; }));
        const Commands sent = rig.lens->commands();
        Commands moves;
        for (size_t i = before; i < sent.size(); ++i)
            if (sent[i].first >= 0x3010 && sent[i].first <= 0x3015)
                moves.push_back(sent[i]);
        if (c.switchOn) {
            EXPECT_TRUE(moves.empty());
            continue;
        }
        std::sort(moves.begin(), moves.end()); // the two requests may be served in either cycle
        EXPECT_EQ(moves, (Commands{{0x3012, 8}, {0x3015, 1500}}));
        EXPECT_EQ(rig.lens->apertureCode(), 56);
        EXPECT_EQ(rig.lens->position(), 1500);
    }
}

// --- Stop and concurrency ------------------------------------------------------------------

TEST(QarvoAutoFocusStop, FiniEndsAWaitThatNeverEnds)
{
    LensRig rig;
    rig.initLens();
    rig.lens->stopFrames(true);
    rig.af->AF_Set_Mode(2, false, 0, 0);
    ASSERT_TRUE(eventually([&] { return rig.af->status() == 8; }));
    // The search's setup runs on after the status is set; only the wait for frames that never
    // come moves the virtual clock on for long. Reading it under the clock's lock also orders
    // the controller's earlier writes before the check of its history below.
    const uint64_t searching = rig.virtualClock.monotonicMs();
    ASSERT_TRUE(eventually([&] { return rig.virtualClock.monotonicMs() > searching + 500; }));
    ASSERT_NE(rig.af->history_, nullptr);
    CapturedLog log(kLogAll);
    const auto start = std::chrono::steady_clock::now();
    rig.af->fini();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    const std::vector<std::string> lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "fini: <--");
    EXPECT_EQ(lines.back(), "fini: -->");
    EXPECT_EQ(rig.af->history_, nullptr);
}

TEST(QarvoAutoFocusStop, RecordsAndAccessorsFromAnotherThreadDuringASearch)
{
    LensRig rig;
    rig.lens->setCurve(peakAt(1234));
    rig.initLens();
    std::atomic<bool> done{false};
    std::thread other([&] {
        uint32_t frame = 1u << 30;
        while (!done.load()) {
            const std::vector<uint8_t> motion = {3, 0, 0, 1, 0x04, 0};
            rig.af->AfUpdateStatus(motion.data(), 5); // short: ignored
            const std::vector<uint8_t> r = focusRecord(1000 * 30000ull, 30000, ++frame, 16);
            rig.af->AfUpdateStatus(r.data(), 16); // short: ignored
            (void)rig.af->state();
            (void)rig.af->lensInfo();
            (void)rig.af->window();
            rig.af->setWindow({1, 2, 3, 4});
            std::this_thread::yield();
        }
    });
    rig.search(2);
    done.store(true);
    other.join();
    EXPECT_EQ(rig.af->status(), 1u);
    EXPECT_LE(std::abs(rig.lens->position() - 1234), 20);
}

} // namespace
} // namespace calvex::test

// The bulk frame grab over scripted device blocks, and the auxiliary pipe.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/camlib/usb/usb_open_fixture.h"

namespace calvex::test
{
namespace
{

// Fill value for the buffer before a grab. Any byte past the frame that no longer holds it shows
// that the grab wrote too far.
constexpr uint8_t kCanary = 0xCD;
constexpr uint32_t kTail = 64;

// The defaults let a script say {1024} for a block that completes at once. Different delays make a
// later block overtake an earlier one.
struct Packet {
    uint32_t length;
    UsbTransferStatus status = UsbTransferStatus::Completed;
    uint32_t delayMs = 0;
};

// The index shifts the whole pattern: block 0 starts with 1, block 1 with 37 + 1 = 38. Blocks of
// equal length therefore differ, and a swapped or repeated block shows up in the comparison.
std::vector<uint8_t> patternOf(uint32_t length, uint32_t index)
{
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(index * 37 + i * 7 + 1);
    return bytes;
}

// A test calls open(), then script(), then grab(), and reads the outcome from frame and from the
// device's counters. Tests that loop over cases drop the device and the cameras at the end of each
// pass, so that open() starts from nothing.
class CUsbGrab : public UsbOpenFixture
{
protected:
    // An opened device (new start) with the given layout.
    CUsb &open(uint32_t blockSize, bool c7415, uint32_t transfers = 4, uint64_t flags = 0)
    {
        cam = &camera();
        entry.blockSize = blockSize;
        CUsb &d = c7415 ? static_cast<CUsb &>(build<C7415>(flags, transfers, 1))
                        : build(flags, transfers, 0);
        EXPECT_EQ(d.bOpenUSB(0), S_OK);
        // Opening may sleep too. Clearing the record here leaves only the sleeps of the calls
        // under test.
        clock.sleeps.clear();
        return d;
    }
    // A packet's position in the list is also its pattern index. This is what lets an expectation
    // name the blocks that make up a frame.
    void script(const std::vector<Packet> &packets, uint8_t endpoint = 0x81)
    {
        for (uint32_t i = 0; i < packets.size(); ++i)
            usb.queueBulk(kBus, kAddress, endpoint,
                          SimBulkPacket{patternOf(packets[i].length, i), packets[i].status,
                                        packets[i].delayMs});
    }
    // The grab into a buffer of frameSize bytes followed by canary bytes.
    int32_t grab(CUsb &d, uint32_t frameSize, uint32_t timeoutMs = 3000)
    {
        frame.assign(frameSize + kTail, kCanary);
        // The frame size is passed twice, as the capacity of the buffer and as the size wanted.
        // The capacity excludes the canary bytes, so the grab has no right to touch them.
        return d.UsbGrabFrame(frame.data(), frameSize, &run, frameSize, timeoutMs);
    }
    bool tailIntact(uint32_t frameSize) const
    {
        for (uint32_t i = frameSize; i < frame.size(); ++i)
            if (frame[i] != kCanary)
                return false;
        return true;
    }

    SimCamera *cam = nullptr;
    // Atomic because a test clears it from the bulk source while a grab is polling it. It starts
    // as 1, since a grab with 0 ends at once.
    std::atomic<uint8_t> run{1};
    std::vector<uint8_t> frame;
};

TEST_F(CUsbGrab, ScriptedFrames)
{
    using S = UsbTransferStatus;
    constexpr uint32_t B = 32768;
    struct Case {
        const char *what;
        bool c7415;
        uint32_t blockSize;
        uint32_t frameSize;
        std::vector<Packet> packets;
        // 1 is a whole frame, 0 a grab that gave up and -2 a device that is gone.
        int32_t result;
        std::vector<uint32_t> frameFrom; // packets whose bytes make up the frame, in order
        // Counts blocks with data, rejected ones included, but not the zero-length block that ends
        // a frame: {1024}, {1024}, {1024}, {0} gives 3.
        uint32_t packetCount;
        uint32_t retries;
        uint32_t bad;
    };
    // The C7415 cases pin down how short a last block may be. 16384 - 16364 = 20 and 100 - 68 = 32
    // bytes missing are accepted and filled by the next block; 16384 - 16351 = 33 is rejected and
    // the frame starts again with the block after it. One restart is allowed per grab: a second
    // rejected block ends it with 0.
    const Case cases[] = {
        {"three full blocks and a zero-length one",
         false,
         1024,
         3072,
         {{1024}, {1024}, {1024}, {0}},
         1,
         {0, 1, 2},
         3,
         0,
         0},
        {"remainder block", false, 1024, 2100, {{1024}, {1024}, {52}}, 1, {0, 1, 2}, 3, 0, 0},
        {"C7415 case a", true, B, 2 * B, {{B}, {B}, {0}}, 1, {0, 1}, 2, 0, 0},
        {"C7415 case b", true, B, 2 * B + 16384, {{B}, {B}, {16384}}, 1, {0, 1, 2}, 3, 0, 0},
        {"C7415 case c", true, B, 2 * B + 100, {{B}, {B}, {100}, {0}}, 1, {0, 1, 2}, 3, 0, 0},
        {"C7415 case b, last block 20 short",
         true,
         B,
         2 * B + 16384,
         {{B}, {B}, {16364}, {20}, {0}},
         1,
         {0, 1, 2, 3},
         4,
         0,
         0},
        {"C7415 case c, last block 32 short",
         true,
         B,
         2 * B + 100,
         {{B}, {B}, {68}, {32}, {0}},
         1,
         {0, 1, 2, 3},
         4,
         0,
         0},
        {"C7415 33 short restarts",
         true,
         B,
         2 * B + 16384,
         {{B}, {B}, {16351}, {B}, {B}, {16384}},
         1,
         {3, 4, 5},
         6,
         1,
         1},
        // The rest of a short block may not be longer than what was missing.
        {"C7415 over-long rest restarts",
         true,
         B,
         2 * B + 16384,
         {{B}, {B}, {16364}, {B}, {B}, {B}, {16384}},
         1,
         {4, 5, 6},
         7,
         1,
         1},
        // The rejected first block restarts; the three still in flight become blocks 0..2.
        {"restart from the transfers in flight",
         false,
         1024,
         3072,
         {{100}, {1024}, {1024}, {1024}, {0}},
         1,
         {1, 2, 3},
         4,
         1,
         1},
        {"second rejected block gives up",
         false,
         1024,
         3072,
         {{100}, {100}, {1024}, {1024}, {0}},
         0,
         {},
         2,
         1,
         2},
        {"out of order blocks in arrival order",
         false,
         1024,
         3072,
         {{1024, S::Completed, 10}, {1024}, {1024, S::Completed, 20}, {0, S::Completed, 30}},
         1,
         {1, 0, 2},
         3,
         0,
         0},
        {"device gone", false, 1024, 3072, {{1024}, {0, S::NoDevice}}, -2, {}, 1, 0, 0},
    };
    for (const Case &c : cases) {
        // The number of transfers matters to the restart case. With four submitted, rejecting the
        // first leaves three in flight, just enough for the frame of three blocks.
        CUsb &d = open(c.blockSize, c.c7415, c.c7415 ? 14 : 4);
        script(c.packets);
        trace(kLogInfoMask);
        sink.lines.clear();
        EXPECT_EQ(grab(d, c.frameSize), c.result) << c.what;
        // Holds for every result, including failures: a transfer still in flight after the return
        // could complete into a buffer the caller has already released.
        EXPECT_EQ(usb.inFlight(), 0u) << c.what;
        EXPECT_TRUE(tailIntact(c.frameSize)) << c.what;
        if (c.result == 1) {
            std::vector<uint8_t> expected;
            for (uint32_t i : c.frameFrom) {
                const auto bytes = patternOf(c.packets[i].length, i);
                expected.insert(expected.end(), bytes.begin(), bytes.end());
            }
            // Checks the table itself and has to come first. std::equal reads as many bytes from
            // frame as expected holds, so a wrong list of blocks could make it run past the end.
            ASSERT_EQ(expected.size(), c.frameSize) << c.what;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.begin())) << c.what;
        }
        EXPECT_EQ(d.packetCount_.load(), c.packetCount) << c.what;
        EXPECT_EQ(d.retryCount_.load(), c.retries) << c.what;
        EXPECT_EQ(d.badPacketCount_.load(), c.bad) << c.what;
        // Short blocks, restarts and even a lost device are handled without clearing a halt on the
        // endpoint.
        EXPECT_TRUE(usb.counters(kBus, kAddress).clearedHalts.empty()) << c.what;
        // The device goes before the cameras it was opened on.
        dev.reset();
        cameras.clear();
    }
}

TEST_F(CUsbGrab, OutOfOrderBlockIsLogged)
{
    CUsb &d = open(1024, false);
    // Block 0 is held back for 10 ms, so block 1 completes first. The grab still succeeds; the
    // wrong order is only reported.
    script(
        {{1024, UsbTransferStatus::Completed, 10}, {1024}, {0, UsbTransferStatus::Completed, 20}});
    trace(kLogInfoMask);
    EXPECT_EQ(grab(d, 2048), 1);
    EXPECT_TRUE(sink.has("GrabCallback: bad order, 0, 1"));
}

TEST_F(CUsbGrab, TimeOuts)
{
    struct Case {
        const char *what;
        uint8_t triggerMode;
        int32_t result;
        uint64_t elapsed;
    };
    // No block is ever queued, so only the limits can end the grab. Both cases set the no-packet
    // limit to 500 ms and pass 3000 ms to the grab; the trigger mode alone decides which one
    // applies, and the results -3 and 0 tell them apart.
    const Case cases[] = {
        {"video mode: the no-packet limit", 0, -3, 500},
        {"trigger mode: the grab's own limit", 1, 0, 3000},
    };
    for (const Case &c : cases) {
        CUsb &d = open(1024, false);
        d.noPacketTimeoutMs_ = 500;
        d.triggerMode_ = c.triggerMode;
        // Time is virtual, which is why the elapsed time can be compared exactly and the test does
        // not really wait for three seconds.
        const uint64_t start = virtualClock.monotonicMs();
        EXPECT_EQ(grab(d, 3072, 3000), c.result) << c.what;
        EXPECT_EQ(virtualClock.monotonicMs() - start, c.elapsed) << c.what;
        EXPECT_EQ(usb.inFlight(), 0u) << c.what;
        dev.reset();
        cameras.clear();
    }
}

TEST_F(CUsbGrab, ClearedRunFlagEndsWithNothingInFlight)
{
    CUsb &d = open(1024, false);
    // Cleared before the start: the grab ends with 0 and not with an error code.
    run = 0;
    EXPECT_EQ(grab(d, 3072), 0);
    EXPECT_EQ(usb.inFlight(), 0u);

    // Cleared by another thread while blocks arrive: here when the device hands out the
    // second block.
    run = 1;
    int handedOut = 0;
    // Hands out two of the three blocks the frame needs and then refuses, so the frame can never
    // become complete. The flag drops while the second block is being handed over, in the middle
    // of the grab.
    usb.setBulkSource(kBus, kAddress, 0x81, [&](uint32_t length, SimBulkPacket *packet) {
        if (++handedOut == 2)
            run = 0;
        packet->data.assign(length, 0x11);
        return handedOut <= 2;
    });
    EXPECT_EQ(grab(d, 3072), 0);
    EXPECT_EQ(usb.inFlight(), 0u);
}

// The event thread reads the auxiliary pipe and so pumps the same USB context as the grab:
// the grab's completions run on either thread, including the cancelled ones of a grab that
// ends early. Every frame must come out whole, and the grab must not return while a
// completion on the event thread still uses it (run under the sanitizers, that is what this
// checks).
TEST_F(CUsbGrab, CompletionsOnTheEventThreadLeaveEveryGrabWhole)
{
    constexpr uint32_t kBlock = 1024;
    constexpr uint32_t kFrame = 3 * kBlock; // three blocks and a zero-length one
    // The event flag is what gives the device its auxiliary transfer. Without it ReadPipe would
    // return E_NOTIMPL at once and the second thread would pump nothing.
    CUsb &d = open(kBlock, false, 4, MODEL_FLAG_EVENT_HARDWARE);
    struct Feed {
        std::mutex mutex; // protects the fields below; the source runs on pumping threads
        uint32_t frame = 0;
        uint32_t handedOut = 0;
        uint32_t limit = 4; // blocks this frame gets; fewer cut it short
    } feed;
    // std::min takes its arguments by reference, so the local constant has to be captured; the
    // init-capture gives the lambda its own copy.
    const auto source = [&feed, block = kBlock](uint32_t length, SimBulkPacket *packet) {
        std::lock_guard<std::mutex> lock(feed.mutex);
        // Refusing leaves the remaining transfers without data, so a frame limited to two blocks
        // can only end by its time-out, with transfers to cancel.
        if (feed.handedOut == feed.limit)
            return false;
        const uint32_t index = feed.handedOut++;
        // Index 3 leaves the data empty and so becomes the zero-length block. The others are
        // filled with frame + index: block 2 of frame 5 holds only 7.
        if (index < 3)
            packet->data.assign(std::min(length, block), static_cast<uint8_t>(feed.frame + index));
        packet->delayMs = 1;
        return true;
    };
    usb.setBulkSource(kBus, kAddress, 0x81, source);
    uint8_t running = 1;
    // Nothing is queued on the auxiliary pipe, so each ReadPipe call just waits and pumps events.
    // The flag is a plain byte shared by two threads, hence the atomic built-ins; relaxed order is
    // enough because no other data depends on it.
    std::thread events([&] {
        uint8_t record[64];
        while (__atomic_load_n(&running, __ATOMIC_RELAXED))
            d.ReadPipe(2, record, sizeof record, &running);
    });
    uint32_t whole = 0, cut = 0;
    for (uint32_t f = 1; f <= 120; ++f) {
        // Each third frame is cut short: of 120 frames 40 are cut and 80 are complete, the totals
        // checked at the end.
        const bool complete = f % 3 != 0;
        {
            // The lock must be released before the grab starts, since the source takes the same
            // mutex while the grab is running.
            std::lock_guard<std::mutex> lock(feed.mutex);
            feed.frame = f;
            feed.handedOut = 0;
            feed.limit = complete ? 4 : 2;
        }
        // The clock advances by itself: each idle quarter-second pump of the event thread
        // moves it at once, so between a grab's start and its first submission virtual time
        // can run far ahead. A whole frame must not depend on how far: it takes the longest
        // time-out there is.
        const int32_t r = grab(d, kFrame, complete ? UINT32_MAX : 50);
        ASSERT_TRUE(tailIntact(kFrame)) << "frame " << f;
        if (!complete) {
            cut += r == 0;
            continue;
        }
        // A grab that did not return 1 counts as not whole, and the comparison is skipped.
        // Otherwise byte i must come from block i / 1024 of this very frame, so data left over
        // from an earlier frame is noticed too.
        bool same = r == 1;
        for (uint32_t i = 0; same && i < kFrame; ++i)
            same = frame[i] == static_cast<uint8_t>(f + i / kBlock);
        whole += same;
    }
    // Must come before the join, as the event thread leaves its loop only when it sees the flag
    // cleared.
    __atomic_store_n(&running, 0, __ATOMIC_RELAXED);
    events.join();
    EXPECT_EQ(whole, 80u);
    EXPECT_EQ(cut, 40u);
    EXPECT_EQ(usb.inFlight(), 0u);
}

TEST_F(CUsbGrab, StallAndFailedSubmissionClearTheHalt)
{
    // Two ways to fail, one recovery: a transfer that completes with a stall, and a submission
    // that is refused once. Either way the grab returns 0 after clearing the halt of endpoint
    // 0x81.
    for (bool stall : {true, false}) {
        CUsb &d = open(1024, false);
        if (stall)
            script({{0, UsbTransferStatus::Stall}});
        else
            usb.setFailure(kBus, kAddress, SimUsbOp::Submit, kUsbErrorIo, 1);
        EXPECT_EQ(grab(d, 3072, 1000), 0) << stall;
        EXPECT_EQ(usb.counters(kBus, kAddress).clearedHalts, std::vector<uint8_t>{0x81}) << stall;
        // Needed before the next line, where size() - 2 would wrap around with fewer than two
        // entries.
        ASSERT_GE(clock.sleeps.size(), 2u);
        EXPECT_EQ(clock.sleeps[clock.sleeps.size() - 2], 10u);
        EXPECT_EQ(clock.sleeps.back(), 10u);
        EXPECT_EQ(usb.inFlight(), 0u);
        dev.reset();
        cameras.clear();
    }
}

TEST_F(CUsbGrab, FrameLargerThanTheBufferSubmitsNothing)
{
    CUsb &d = open(1024, false);
    trace(kLogErrorMask);
    std::vector<uint8_t> buffer(3072);
    // The buffer really has 3072 bytes; only the stated capacity is one too small. The check
    // therefore compares the two numbers, before any transfer is submitted.
    EXPECT_EQ(d.UsbGrabFrame(buffer.data(), 3071, &run, 3072, 3000), -1);
    EXPECT_EQ(usb.counters(kBus, kAddress).submitted, 0u);
    EXPECT_TRUE(sink.has("UsbGrabFrame: framesize = 3072 > capacity = 3071"));

    script({{1024}, {1024}, {1024}, {0}});
    EXPECT_EQ(d.UsbGrabFrame(buffer.data(), 3072, &run, 3072, 3000), 1);
}

// --- The auxiliary pipe ---------------------------------------------------------------------

TEST_F(CUsbGrab, FeedPipeSendsTheCount)
{
    CUsb &d = open(1024, false);
    // Drops the requests made while opening, so that the log holds only what FeedPipe sends.
    cam->regs.clearLog();
    EXPECT_EQ(d.FeedPipe(5), S_OK);
    const auto log = cam->regs.log(0x36);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].in);
    EXPECT_EQ(log[0].value, 5u);
}

TEST_F(CUsbGrab, ReadPipe)
{
    uint8_t running = 1;
    uint8_t buffer[64] = {};
    {
        CUsb &d = open(1024, false);
        EXPECT_EQ(d.ReadPipe(2, buffer, 64, &running), E_NOTIMPL) << "no auxiliary transfer";
        dev.reset();
        cameras.clear();
    }
    CUsb &d = open(1024, false, 4, MODEL_FLAG_EVENT_HARDWARE);
    // Pipe 2 is endpoint 0x82 when reading, the number with the IN bit 0x80 set.
    usb.queueBulk(kBus, kAddress, 0x82, SimBulkPacket{patternOf(10, 3), {}, 0});
    // The result is the number of bytes received, 10, and not the 64 asked for.
    EXPECT_EQ(d.ReadPipe(2, buffer, 64, &running), 10);
    EXPECT_EQ(buffer[0], patternOf(10, 3)[0]);

    trace(kLogInfoMask);
    running = 0;
    EXPECT_EQ(d.ReadPipe(2, buffer, 64, &running), E_UNEXPECTED);
    EXPECT_TRUE(sink.has("ReadPipe: cancel"));
    EXPECT_TRUE(usb.counters(kBus, kAddress).clearedHalts.empty());

    // The same stall is played twice, first with the flag cleared and then with it set. Both
    // return E_UNEXPECTED, so only the cleared halts show that recovery is left out once the
    // reader has been told to stop.
    usb.queueBulk(kBus, kAddress, 0x82, SimBulkPacket{{}, UsbTransferStatus::Stall, 0});
    EXPECT_EQ(d.ReadPipe(2, buffer, 64, &running), E_UNEXPECTED);
    EXPECT_TRUE(usb.counters(kBus, kAddress).clearedHalts.empty()) << "stopped: no clear-halt";

    running = 1;
    usb.queueBulk(kBus, kAddress, 0x82, SimBulkPacket{{}, UsbTransferStatus::Stall, 0});
    EXPECT_EQ(d.ReadPipe(2, buffer, 64, &running), E_UNEXPECTED);
    EXPECT_EQ(usb.counters(kBus, kAddress).clearedHalts, std::vector<uint8_t>{0x82});
    EXPECT_TRUE(sink.has("ReadPipe: clear halt = 2"));
}

TEST_F(CUsbGrab, WritePipeMapsEveryFailure)
{
    CUsb &d = open(1024, false);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // With nothing scripted the simulated pipe accepts the whole buffer, and the call returns the
    // byte count.
    EXPECT_EQ(d.WritePipe(2, data, 8), 8);

    struct Case {
        UsbTransferStatus status;
        int code;
    };
    // A cancelled transfer has no code of its own here: it is reported like a general I/O error.
    const Case statuses[] = {
        {UsbTransferStatus::Error, kUsbErrorIo},
        {UsbTransferStatus::TimedOut, kUsbErrorTimeout},
        {UsbTransferStatus::Stall, kUsbErrorPipe},
        {UsbTransferStatus::NoDevice, kUsbErrorNoDevice},
        {UsbTransferStatus::Cancelled, kUsbErrorIo},
    };
    for (const Case &c : statuses) {
        usb.queueBulk(kBus, kAddress, 0x02, SimBulkPacket{{}, c.status, 0});
        EXPECT_EQ(d.WritePipe(2, data, 8), UsbErrorToHresult(c.code)) << static_cast<int>(c.status);
    }
    // These codes come from the submission itself, before there is any transfer status. They must
    // reach the caller through the same conversion.
    for (int code : {kUsbErrorOverflow, kUsbErrorOther, kUsbErrorNoMem, kUsbErrorBusy}) {
        usb.setFailure(kBus, kAddress, SimUsbOp::Submit, code, 1);
        EXPECT_EQ(d.WritePipe(2, data, 8), UsbErrorToHresult(code)) << code;
    }
}

} // namespace
} // namespace calvex::test

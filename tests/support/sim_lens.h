#pragma once
// A lens behind a camera's lens bridge, on top of SimUsbRegs: the command registers
// 0x3001-0x3016 act on a focus motor of finite travel and on aperture codes, the result
// registers 0x3100-0x311A answer, the ready register shows 0x91 after a scriptable number of
// polls, and 0x311A can announce the ready handshake (0x6666).
//
// Status records are emitted as soon as the lens has answered a drive command, and whenever
// the controller's clock sleeps or waits (clock() wraps the test's clock): a motion record
// after each drive (optionally preceded by records with the moving indicator, lost or late),
// and a focus record for every 20 ms of virtual time from a curve v(p) over the lens's
// reported position with a level N. Reporting a drive at once keeps its record ahead of any
// motion wait however fast a pumped virtual clock runs. No thread of its own: what the
// records reach is the sink (the controller directly, or the camera's event pipe).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "camlib/core/clock.h"
#include "tests/support/sim_usb.h"
#include "tests/support/sim_usb_regs.h"

namespace calvex
{

class SimLens
{
public:
    using Sink = std::function<void(const uint8_t *record, uint32_t length)>;

    // Wraps the responder installed for (bus, address); inner is the clock time comes from.
    // session: the session word of a device attached without the ready request (a device
    // opened through it hands its word over in that request).
    SimLens(SimUsb &usb, SimUsbRegs &regs, uint8_t bus, uint8_t address, Clock &inner,
            uint16_t session = 0);
    ~SimLens();
    SimLens(const SimLens &) = delete;
    SimLens &operator=(const SimLens &) = delete;

    // The clock to hand to the controller (and the device): sleeps and waits emit records.
    Clock &clock() { return clock_; }
    void setSink(Sink sink);

    void setLens(uint16_t id, uint16_t minFocal, uint16_t maxFocal, uint16_t focal);
    // Travel in motor steps; the lens counts positions from origin until 0x3003 makes the
    // near end 0.
    void setTravel(int32_t travel, int32_t origin = -200);
    void setPosition(int32_t raw);
    void setApertureRange(uint8_t smallest, uint8_t largest, uint8_t current);
    void setManualSwitch(bool on);
    void setReadyAfter(uint32_t polls); // 0: never ready
    void setHandshake(bool on);
    // Focus value at a reported position, and the level (divisor) of the records.
    void setCurve(std::function<double(int32_t)> curve);
    void setLevel(uint32_t level);
    // The motion record of a later drive goes astray: after `skip` drives that report as usual,
    // the next one reports nothing (Lost), or reports only after the lens has answered the
    // position query that follows it (Late: the record comes after the wait gave up).
    enum class MotionFault { Lost, Late };
    void faultMotion(MotionFault fault, uint32_t skip = 0);
    // Every drive first reports this many records with the moving indicator.
    void setMovingRecords(uint32_t n);
    // A drive reports this long after it was commanded (0: at once).
    void setDriveTime(uint32_t ms);
    // No focus records from now on.
    void stopFrames(bool stopped);

    int32_t position() const; // as the lens reports it
    uint8_t apertureCode() const;
    // Plain (register, value) pairs of the lens commands written, in order.
    std::vector<std::pair<uint16_t, uint16_t>> commands() const;
    // ReadReg polls of the ready register since the last command.
    uint32_t readyPolls() const;

private:
    class LensClock final : public Clock
    {
    public:
        LensClock(SimLens &lens, Clock &inner) : lens_(lens), inner_(inner) {}
        uint64_t monotonicMs() const override { return inner_.monotonicMs(); }
        uint64_t monotonicNs() const override { return inner_.monotonicNs(); }
        uint64_t realtimeNs() const override { return inner_.realtimeNs(); }
        void SleepMs(uint32_t ms) override;
        std::cv_status waitUntilMs(std::condition_variable &cv,
                                   std::unique_lock<std::mutex> &lock,
                                   uint64_t deadlineMs) override;

    private:
        SimLens &lens_;
        Clock &inner_;
    };

    int respond(const SimControlRequest &request, uint8_t *data);
    void command(uint16_t reg, uint16_t value);
    void drive(int32_t rawTarget);
    void tick();
    int32_t reportedLocked() const { return raw_ - origin_; }

    SimUsb &usb_;
    SimUsbRegs &regs_;
    uint8_t bus_;
    uint8_t address_;
    SimControlResponder inner_;
    LensClock clock_;
    std::atomic<uint16_t> session_;
    // Held from a record's computation to its delivery: records reach the sink in the order
    // they describe the lens, whichever thread's wait emits them.
    std::mutex emitMutex_;
    mutable std::mutex mutex_; // protects everything below
    Sink sink_;
    uint16_t id_ = 241, minFocal_ = 50, maxFocal_ = 50, focal_ = 50;
    int32_t travel_ = 3000, origin_ = -200, raw_ = 1000;
    uint8_t smallest_ = 48, largest_ = 85, code_ = 60;
    bool switchOn_ = false;
    uint32_t readyAfter_ = 1;
    uint32_t readyRequests_ = 0;
    bool handshake_ = false;
    std::function<double(int32_t)> curve_;
    uint32_t level_ = 30000;
    bool faultArmed_ = false;
    MotionFault fault_ = MotionFault::Lost;
    uint32_t faultSkip_ = 0;
    bool lateHeld_ = false; // motion_ holds a late record until the next position query
    uint32_t movingRecords_ = 0;
    uint32_t movingLeft_ = 0;
    bool motionPending_ = false;
    uint32_t driveMs_ = 0;
    uint64_t motionDueMs_ = 0; // the pending motion record is reported from then on
    uint8_t motion_[6] = {};
    bool framesStopped_ = false;
    uint64_t lastFrameMs_ = 0;
    uint32_t frame_ = 0;
    std::vector<std::pair<uint16_t, uint16_t>> commands_;
};

} // namespace calvex

/*
 * Puts a lens model in front of a device's control responder. A register read passes through
 * respond(), which first refreshes the result register it is about to return; a register write
 * goes to the earlier responder first and is then applied by command(), which may call drive() to
 * move the motor and prepare a motion record. Records leave through tick(), which runs after a
 * drive command and after each sleep or wait on the wrapping clock. Lens state is shared under
 * mutex_, while emitMutex_ is taken before it and spans delivery to the sink.
 */
#include "tests/support/sim_lens.h"

#include <algorithm>

#include "camlib/core/locked_field.h"
#include "camlib/usb/mask_field.h"

namespace calvex
{

SimLens::SimLens(SimUsb &usb, SimUsbRegs &regs, uint8_t bus, uint8_t address, Clock &inner,
                 uint16_t session)
    : usb_(usb), regs_(regs), bus_(bus), address_(address), inner_(usb.responder(bus, address)),
      clock_(*this, inner), session_(session)
{
    lastFrameMs_ = inner.monotonicMs();
    usb_.setResponder(bus_, address_, [this](const SimControlRequest &request, uint8_t *data) {
        return respond(request, data);
    });
    regs_.setReg(0x3100, 0);
}

SimLens::~SimLens()
{
    // Puts back the responder saved at construction, so responders stacked on the same device have
    // to be taken down in reverse order: one installed after this lens would be dropped here.
    usb_.setResponder(bus_, address_, inner_);
}

void SimLens::setSink(Sink sink)
{
    writeLocked(mutex_, sink_, std::move(sink));
}

void SimLens::setLens(uint16_t id, uint16_t minFocal, uint16_t maxFocal, uint16_t focal)
{
    std::lock_guard<std::mutex> lock(mutex_);
    id_ = id;
    minFocal_ = minFocal;
    maxFocal_ = maxFocal;
    focal_ = focal;
}

void SimLens::setTravel(int32_t travel, int32_t origin)
{
    std::lock_guard<std::mutex> lock(mutex_);
    travel_ = travel;
    origin_ = origin;
}

void SimLens::setPosition(int32_t raw)
{
    writeLocked(mutex_, raw_, raw);
}

void SimLens::setApertureRange(uint8_t smallest, uint8_t largest, uint8_t current)
{
    std::lock_guard<std::mutex> lock(mutex_);
    smallest_ = smallest;
    largest_ = largest;
    code_ = current;
}

void SimLens::setManualSwitch(bool on)
{
    writeLocked(mutex_, switchOn_, on);
}

void SimLens::setReadyAfter(uint32_t polls)
{
    writeLocked(mutex_, readyAfter_, polls);
}

void SimLens::setHandshake(bool on)
{
    writeLocked(mutex_, handshake_, on);
}

void SimLens::setCurve(std::function<double(int32_t)> curve)
{
    writeLocked(mutex_, curve_, std::move(curve));
}

void SimLens::setLevel(uint32_t level)
{
    writeLocked(mutex_, level_, level);
}

void SimLens::faultMotion(MotionFault fault, uint32_t skip)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faultArmed_ = true;
    fault_ = fault;
    faultSkip_ = skip;
}

void SimLens::setMovingRecords(uint32_t n)
{
    writeLocked(mutex_, movingRecords_, n);
}

void SimLens::setDriveTime(uint32_t ms)
{
    writeLocked(mutex_, driveMs_, ms);
}

void SimLens::stopFrames(bool stopped)
{
    writeLocked(mutex_, framesStopped_, stopped);
}

int32_t SimLens::position() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reportedLocked();
}

uint8_t SimLens::apertureCode() const
{
    return readLocked(mutex_, code_);
}

std::vector<std::pair<uint16_t, uint16_t>> SimLens::commands() const
{
    return readLocked(mutex_, commands_);
}

uint32_t SimLens::readyPolls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return (readyRequests_ + 1) / 2;
}

int SimLens::respond(const SimControlRequest &request, uint8_t *data)
{
    // The word has to be stored before the fields are unmasked below, because the registers of
    // later requests are recognised only with the matching session word.
    if (request.in && request.request == 0x16)
        session_.store(request.value); // the ready request carries the word in clear
    const uint16_t session = session_.load();
    const uint16_t index = UnmaskField(request.index, session);
    const uint16_t value = UnmaskField(request.value, session);
    const bool read = request.in && request.request == 0x0A && request.value == MaskField(0, session);
    const bool write = request.request == 0x0B && (!request.in || request.length <= 1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The result register is set before the earlier responder runs, so this same read already
        // returns the new value.
        if (read && index == 0x3100) {
            // ReadReg reads twice and keeps the second answer: a poll is a pair.
            ++readyRequests_;
            // Requests 1 and 2 make poll 1, requests 3 and 4 make poll 2. With readyAfter_ at 2
            // the first pair reads 0 and the third request is the first to read 0x91.
            const uint32_t poll = (readyRequests_ + 1) / 2;
            regs_.setReg(0x3100, readyAfter_ != 0 && poll >= readyAfter_ ? 0x91 : 0);
        } else if (read && index == 0x311A) {
            regs_.setReg(0x311A, handshake_ ? 0x6666 : 0);
        }
    }
    const int rc = inner_ ? inner_(request, data) : request.length;
    // A command takes effect only if the earlier responder accepted the write; a failed transfer
    // leaves the lens as it was and is not listed in commands().
    if (rc >= 0 && write && index >= 0x3001 && index <= 0x3016) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            command(index, value);
        }
        // tick() takes emitMutex_ and then mutex_ itself, so it must be called after the block
        // above has released mutex_.
        if (index == 0x3013 || index == 0x3014 || index == 0x3015)
            tick(); // the drive reports before the command returns
    }
    return rc;
}

void SimLens::drive(int32_t rawTarget)
{
    // From 1000, a relative move of -1500 asks for -500: the motor stops at 0 and the end flag is
    // set. A move that lands exactly on 0 or travel_ leaves the flag clear.
    const int32_t target = std::clamp(rawTarget, 0, travel_);
    // The end stop reports only a drive it cut short.
    const bool end = rawTarget < 0 || rawTarget > travel_;
    raw_ = target;
    // The count goes down only while a fault is armed. With a skip of 1 the first drive sees 1 and
    // reports as usual, the second sees 0 and is the faulted one, and the fault then disarms
    // itself.
    const bool faulted = faultArmed_ && faultSkip_-- == 0;
    if (faulted)
        faultArmed_ = false;
    // There is one record buffer, so a new drive discards a held or still unreported record of the
    // drive before it.
    lateHeld_ = false;
    if (faulted && fault_ == MotionFault::Lost) {
        motionPending_ = false;
        return;
    }
    const int32_t reported = reportedLocked();
    motion_[0] = 3;
    // The position goes out high byte first: a motor at 1000 with origin -200 reports 1200, which
    // is 0x04 and then 0xB0.
    motion_[1] = static_cast<uint8_t>((reported >> 8) & 0xFF);
    motion_[2] = static_cast<uint8_t>(reported & 0xFF);
    motion_[3] = 0;
    motion_[4] = end ? 0x10 : 0;
    motion_[5] = 0;
    lateHeld_ = faulted; // Late
    motionPending_ = !lateHeld_;
    motionDueMs_ = clock_.monotonicMs() + driveMs_;
    movingLeft_ = movingRecords_;
}

void SimLens::command(uint16_t reg, uint16_t value)
{
    commands_.emplace_back(reg, value);
    const bool driveCommand = reg == 0x3013 || reg == 0x3014 || reg == 0x3015;
    // A command other than a drive restarts the ready polling. Drives leave both the count and the
    // ready register alone.
    if (!driveCommand) {
        readyRequests_ = 0;
        regs_.setReg(0x3100, 0);
    }
    switch (reg) {
    case 0x3003:
        // Only the origin moves, not the motor: the reported position becomes 0 wherever the motor
        // stands.
        origin_ = raw_;
        break;
    case 0x3007:
        regs_.setReg(0x3108, id_);
        regs_.setReg(0x3109, minFocal_);
        regs_.setReg(0x310A, maxFocal_);
        break;
    case 0x300A:
        regs_.setReg(0x310E, switchOn_ ? 0x80 : 0);
        break;
    case 0x300B:
        regs_.setReg(0x3110, focal_);
        break;
    case 0x300C:
        regs_.setReg(0x3113, smallest_);
        regs_.setReg(0x3114, largest_);
        break;
    case 0x300D:
        regs_.setReg(0x3116, static_cast<uint16_t>(reportedLocked()));
        // The query has its answer first; the held record becomes due at once and leaves with the
        // next tick().
        if (lateHeld_) {
            lateHeld_ = false;
            motionPending_ = true;
            motionDueMs_ = 0;
        }
        break;
    case 0x300E:
        regs_.setReg(0x3118, 0x1234);
        regs_.setReg(0x3119, 0x5678);
        break;
    case 0x3010:
        code_ = smallest_;
        break;
    case 0x3011:
        code_ = largest_;
        break;
    case 0x3012:
        // The value is a signed step: 0xFFFF is -1 and takes code 60 to 59.
        code_ = static_cast<uint8_t>(code_ + static_cast<int16_t>(value));
        break;
    case 0x3013:
        drive(-1);
        break;
    case 0x3014:
        drive(travel_ + 1);
        break;
    case 0x3015:
        drive(raw_ + static_cast<int16_t>(value));
        break;
    default:
        break;
    }
}

void SimLens::tick()
{
    // Held until the sink has returned, so the sink must not sleep or wait on clock(), nor write a
    // drive command: tick() would lock this mutex again on the same thread.
    std::lock_guard<std::mutex> emitting(emitMutex_);
    std::vector<std::vector<uint8_t>> records;
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sink = sink_;
        const uint64_t now = clock_.monotonicMs();
        if (motionPending_ && now >= motionDueMs_) {
            std::vector<uint8_t> record(motion_, motion_ + 6);
            // Each tick emits at most one motion record. With two moving records, two ticks give
            // the position with the moving marks and the third gives the final record.
            if (movingLeft_ > 0) {
                --movingLeft_;
                record[3] = 1;
                record[4] |= 0x04;
            } else {
                motionPending_ = false;
            }
            records.push_back(record);
        }
        if (now - lastFrameMs_ >= 20) {
            // After 65 ms this counts 3 frames and moves the mark by 60 ms, keeping 5 ms for the
            // next one. The frame number rises by 3, but a single record is made, carrying the
            // latest number. Numbers go on rising while frames are stopped.
            const uint64_t frames = (now - lastFrameMs_) / 20;
            lastFrameMs_ += frames * 20;
            frame_ += static_cast<uint32_t>(frames);
            if (!framesStopped_ && curve_) {
                const double v = curve_(reportedLocked());
                // The sum is the curve value times the level, low byte first: 0.5 at level 30000
                // gives 15000, stored as 0x98, 0x3A and zeros.
                const uint64_t sum = static_cast<uint64_t>(v * level_);
                std::vector<uint8_t> record(17, 0);
                record[0] = 4;
                for (int i = 0; i < 8; ++i)
                    record[1 + i] = static_cast<uint8_t>(sum >> (8 * i));
                for (int i = 0; i < 4; ++i) {
                    record[9 + i] = static_cast<uint8_t>(level_ >> (8 * i));
                    record[13 + i] = static_cast<uint8_t>(frame_ >> (8 * i));
                }
                records.push_back(record);
            }
        }
    }
    // Without a sink the records are lost, yet the motion and frame state above has already moved
    // on.
    if (!sink)
        return;
    for (const std::vector<uint8_t> &r : records)
        sink(r.data(), static_cast<uint32_t>(r.size()));
}

void SimLens::LensClock::SleepMs(uint32_t ms)
{
    inner_.SleepMs(ms);
    lens_.tick();
}

std::cv_status SimLens::LensClock::waitUntilMs(std::condition_variable &cv,
                                               std::unique_lock<std::mutex> &lock,
                                               uint64_t deadlineMs)
{
    // The status is that of the inner wait; a record emitted afterwards does not turn a timeout
    // into a wake-up.
    const std::cv_status status = inner_.waitUntilMs(cv, lock, deadlineMs);
    lens_.tick();
    return status;
}

} // namespace calvex

/*
 * Focuses a motorised lens by searching for the peak of a focus value, on a thread of its own.
 * Callers store a mode and a request under stateLock_; Run picks the request up and initialises
 * the lens, follows manual targets, or searches once or continuously. Lens commands go out through
 * AfWriteReg, while AfUpdateStatus receives the motion and focus-value records that WaitMotion and
 * WaitFocusValue wait for. A search scans coarsely, returns near the best position, scans finely
 * and then settles on reference values. The waits also end when stop clears running_, so the
 * thread can be joined.
 */
#include "camlib/usb/qarvo_auto_focus.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "camlib/core/cam_interfaces.h"
#include "camlib/core/lens_table.h"
#include "camlib/core/locked_field.h"
#include "camlib/core/trace_log.h"

using calvex::logInfo;
using calvex::readLocked;
using calvex::writeLocked;

namespace
{

constexpr uint32_t kHistorySize = 500;
constexpr uint16_t kReady = 0x91;
constexpr uint16_t kHandshake = 0x6666;
// An end of the travel is kept this far out of the search.
constexpr int32_t kMargin = 40;
// Without a final motion record the wait gives up: network cameras report a moving
// indicator and go quiet sooner; a lost USB record must not freeze focus control.
constexpr uint64_t kNetMotionMs = 100;
constexpr uint64_t kUsbMotionMs = 3000;

// Results reported by status() and state(). SearchBody tests kFocused to kUpperBound as one range,
// so those four must stay adjacent.
enum Status : uint32_t {
    kFocused = 1,
    kNoPeak = 2,
    kLowerBound = 3,
    kUpperBound = 4,
    kRegionChanged = 5,
    kModeChanged = 7,
    kSearching = 8,
};

// Decides whether the fine scan goes on or ends. WaitFocusValue sets kRegionPhase, RecordSample
// sets kHistoryFull, and SearchBody sets the rest.
enum Phase : uint32_t {
    kScanning = 0,
    kPeakFound = 1,
    kRegionPhase = 3,
    kReturnBest = 4,
    kHistoryFull = 5,
};

uint64_t le64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

// A networked device starts with the handshake on, so WaitReady waits for kReady from the first
// command. The device is not owned and must outlive the focus thread.
QarvoAutoFocus::QarvoAutoFocus(IAF *device, bool networked, calvex::Clock &clock)
    : handshake_(networked ? 1 : 0), device_(device), networked_(networked), clock_(clock)
{
}

QarvoAutoFocus::~QarvoAutoFocus()
{
    stop();
}

// Starts the thread, or reports success if it already runs. running_ is set first because Run
// would otherwise see false and return at once.
bool QarvoAutoFocus::init()
{
    if (thread_.joinable())
        return true;
    running_.store(true);
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error &e) {
        running_.store(false);
        calvex::logError("%s: thread start failed, %s", "init", e.what());
        return false;
    }
    return true;
}

void QarvoAutoFocus::fini()
{
    logInfo("%s: <--", "fini");
    stop();
    logInfo("%s: -->", "fini");
}

// running_ is cleared under sleepLock_ so that SleepMs cannot test it, miss the notification and
// sleep on until its deadline. The history is freed only after the join, since the search writes
// to it. The focus thread must not call this, as it cannot join itself.
void QarvoAutoFocus::stop()
{
    {
        std::lock_guard<std::mutex> lock(sleepLock_);
        running_.store(false);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    history_.reset();
}

// --- Records and accessors ------------------------------------------------------------------

void QarvoAutoFocus::AfUpdateStatus(const uint8_t *record, uint32_t length)
{
    if (!record || length == 0)
        return;
    std::lock_guard<std::mutex> lock(stateLock_);
    // Tag 3 is a motion record, of which only the newest is kept. Tag 4 is a focus value: bytes 1
    // to 8 hold a sum, 9 to 12 a divisor and 13 to 16 a frame number, all little-endian. A sum of
    // 1000 with divisor 4 gives the value 250 and the level 4. Other tags and short records are
    // ignored.
    if (record[0] == 3 && length >= 6) {
        std::memcpy(motion_, record, 6);
    } else if (record[0] == 4 && length >= 17) {
        const uint64_t sum = le64(record + 1);
        const uint32_t divisor = le32(record + 9);
        // Leaving before latestFrame_ changes keeps WaitFocusValue waiting, so a record without a
        // usable value does not count as a new one.
        if (divisor == 0)
            return;
        latestValue_ = static_cast<double>(sum) / divisor;
        latestLevel_ = divisor;
        latestFrame_ = le32(record + 13);
    }
}

void QarvoAutoFocus::AF_Set_Mode(uint32_t mode, bool fixedWd, uint32_t nearPos, uint32_t farPos)
{
    std::lock_guard<std::mutex> lock(stateLock_);
    mode_ = Mode{mode, fixedWd, nearPos, farPos};
    request_ = mode;
}

QarvoAutoFocus::Mode QarvoAutoFocus::mode() const
{
    return readLocked(stateLock_, mode_);
}

// Either value differs from the 2 that SearchBody sets, so a running search sees a region change
// at its next focus value. With 1, Run and ContinuousSearch then wait; 0 lets them search again.
void QarvoAutoFocus::setAutoWindow(bool on)
{
    writeLocked(stateLock_, regionState_, on ? 1 : 0);
}

bool QarvoAutoFocus::autoWindow() const
{
    return readLocked(stateLock_, regionState_) == 1;
}

void QarvoAutoFocus::setWindow(const Window &window)
{
    writeLocked(stateLock_, window_, window);
}

QarvoAutoFocus::Window QarvoAutoFocus::window() const
{
    return readLocked(stateLock_, window_);
}

void QarvoAutoFocus::setAperture(uint8_t aperture)
{
    writeLocked(stateLock_, apertureIndex_, aperture);
}

uint8_t QarvoAutoFocus::aperture() const
{
    return readLocked(stateLock_, apertureIndex_);
}

void QarvoAutoFocus::setMotorBase(int32_t base)
{
    writeLocked(stateLock_, nearEnd_, base);
}

int32_t QarvoAutoFocus::motorBase() const
{
    return readLocked(stateLock_, nearEnd_);
}

void QarvoAutoFocus::setMotorTarget(int32_t position)
{
    writeLocked(stateLock_, target_, position);
}

int32_t QarvoAutoFocus::motorTarget() const
{
    return readLocked(stateLock_, target_);
}

void QarvoAutoFocus::setState(int32_t mode, int32_t status, uint8_t lensReady)
{
    std::lock_guard<std::mutex> lock(stateLock_);
    mode_.mode = static_cast<uint32_t>(mode);
    status_ = static_cast<uint32_t>(status);
    lensReady_ = lensReady;
}

// By what is stored, AFState.state carries the mode, position the search status and status the
// lens-ready flag; setState takes the same three.
AFState QarvoAutoFocus::state() const
{
    std::lock_guard<std::mutex> lock(stateLock_);
    AFState s = {};
    s.state = static_cast<int32_t>(mode_.mode);
    s.position = static_cast<int32_t>(status_);
    s.status = lensReady_;
    return s;
}

uint32_t QarvoAutoFocus::status() const
{
    return readLocked(stateLock_, status_);
}

int32_t QarvoAutoFocus::monitorState() const
{
    return readLocked(stateLock_, monitor_);
}

bool QarvoAutoFocus::manualLoop() const
{
    return readLocked(stateLock_, manualLoop_) != 0;
}

int32_t QarvoAutoFocus::motorPosition() const
{
    return readLocked(stateLock_, motorPos_);
}

uint16_t QarvoAutoFocus::curveFocalLength() const
{
    return readLocked(stateLock_, curveFocal_);
}

// Motor fields are offsets from nearEnd_: with nearEnd_ at 100, a focusMotorMin of 1200 gives
// farEnd_ 1300 and a focusMotorMax of 400 gives motorPos_ 500. Despite their names they carry the
// travel length and the current position. description[0] is really the aperture name table and
// apertureValue its length; only pointers are kept, so the strings must stay alive.
void QarvoAutoFocus::setLensInfo(const LensInfo &info)
{
    std::lock_guard<std::mutex> lock(stateLock_);
    lensId_ = info.lensId;
    lensType_ = info.lensType;
    manualSwitch_ = info.statusAfmf;
    maxFocal_ = static_cast<uint16_t>(info.maxFocalLength);
    curFocal_ = static_cast<uint16_t>(info.curFocalLength);
    minFocal_ = static_cast<uint16_t>(info.minFocalLength);
    farEnd_ = nearEnd_ + info.focusMotorMin;
    motorPos_ = nearEnd_ + info.focusMotorMax;
    reg3118_ = static_cast<uint16_t>(info.posFocus);
    reg3119_ = static_cast<uint16_t>(info.maxFocus);
    curCode_ = info.apertureBytes[0];
    minCode_ = info.apertureBytes[1];
    maxCode_ = info.apertureBytes[2];
    apertureIndex_ = info.apertureBytes[3];
    target_ = info.focusMotorPos;
    apertures_.count = static_cast<uint32_t>(info.apertureValue);
    apertures_.names = reinterpret_cast<const char *const *>(info.description[0]);
    lensName_ = info.description[1];
}

LensInfo QarvoAutoFocus::lensInfo() const
{
    std::lock_guard<std::mutex> lock(stateLock_);
    LensInfo info = {};
    info.lensId = lensId_;
    info.lensType = lensType_;
    info.statusAfmf = manualSwitch_;
    info.maxFocalLength = static_cast<int16_t>(maxFocal_);
    info.curFocalLength = static_cast<int16_t>(curFocal_);
    info.minFocalLength = static_cast<int16_t>(minFocal_);
    info.focusMotorMin = static_cast<uint16_t>(farEnd_ - nearEnd_);
    info.focusMotorMax = static_cast<uint16_t>(motorPos_ - nearEnd_);
    info.reserved14 = 0;
    info.posFocus = static_cast<int16_t>(reg3118_);
    info.maxFocus = static_cast<int16_t>(reg3119_);
    info.apertureBytes[0] = curCode_;
    info.apertureBytes[1] = minCode_;
    info.apertureBytes[2] = maxCode_;
    info.apertureBytes[3] = apertureIndex_;
    info.focusMotorPos = target_;
    info.apertureValue = static_cast<int32_t>(apertures_.count);
    info.description[0] = reinterpret_cast<const char *>(apertures_.names);
    info.description[1] = lensName_;
    return info;
}

// --- Waits and lens access ------------------------------------------------------------------

bool QarvoAutoFocus::SleepMs(uint32_t ms)
{
    // Sleeps on wake_ so that stop can end the wait early; the loop absorbs spurious wake-ups.
    // Returns false once stop has been called.
    std::unique_lock<std::mutex> lock(sleepLock_);
    const uint64_t deadline = clock_.monotonicMs() + ms;
    while (running_.load() && clock_.monotonicMs() < deadline)
        clock_.waitUntilMs(wake_, lock, deadline);
    return running_.load();
}

void QarvoAutoFocus::Command(uint16_t reg, uint16_t value)
{
    device_->AfWriteReg(reg, value);
    WaitReady();
}

// The old record is discarded before the write. Clearing it afterwards could lose the new drive's
// record, and not clearing it would let WaitMotion take the previous drive's result.
void QarvoAutoFocus::Drive(uint16_t reg, uint16_t value)
{
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        motion_[0] = 0;
    }
    device_->AfWriteReg(reg, value);
}

uint16_t QarvoAutoFocus::Read(uint16_t reg)
{
    unsigned short value = 0;
    if (device_->AfReadReg(reg, &value) < 0)
        return 0;
    return value;
}

// Polls every 5 ms until kReady appears. Without the handshake five successful reads are enough,
// so a device that does not show kReady delays a command by about 25 ms.
void QarvoAutoFocus::WaitReady()
{
    uint32_t reads = 0;
    while (running()) {
        SleepMs(5);
        unsigned short value = 0;
        if (device_->AfReadReg(0x3100, &value) < 0)
            continue; // a failed read is retried and not counted
        ++reads;
        if (value == kReady || (!handshake_ && reads >= 5))
            return;
    }
}

// Waits for the record of the last Drive, then publishes position and flags. The position is
// big-endian and signed: bytes 0xFF 0x38 give -200. Bit 2 of byte 4 is the moving flag and bit 4
// the end flag, so 0x10 means stopped at an end. If stop interrupts the wait, the former values
// remain.
void QarvoAutoFocus::WaitMotion()
{
    uint64_t since = clock_.monotonicMs();
    const uint64_t limit = networked_ ? kNetMotionMs : kUsbMotionMs;
    while (running()) {
        uint8_t record[6] = {};
        {
            std::lock_guard<std::mutex> lock(stateLock_);
            if (motion_[0] == 3) {
                std::memcpy(record, motion_, 6);
                motion_[0] = 0;
            }
        }
        if (record[0] == 3) {
            if (networked_ && record[3] == 1) {
                since = clock_.monotonicMs(); // still moving: the timer starts again
                continue;
            }
            std::lock_guard<std::mutex> lock(stateLock_);
            motorPos_ = static_cast<int16_t>(record[1] << 8 | record[2]);
            moving_ = (record[4] >> 2) & 1;
            endReached_ = (record[4] >> 4) & 1;
            return;
        }
        // After 3000 ms over USB, or 100 ms after the last moving record on a network, the
        // position is asked for instead.
        if (clock_.monotonicMs() - since > limit) {
            {
                std::lock_guard<std::mutex> lock(stateLock_);
                motion_[0] = 0;
            }
            // Nothing is known of this drive but where the motor stands: the flags of an
            // earlier drive must not stand for it (an old end hit would move an end of the
            // travel to wherever the motor stopped).
            moving_ = 0;
            endReached_ = 0;
            CL_Get_Focus_Motor_Cur();
            return;
        }
        SleepMs(1);
    }
}

// Takes the newest focus value once its frame number differs from the last one used, so no frame
// counts twice. There is no time limit; only a new record or stop ends the wait. A region change
// is noticed here as well: any regionState_ but 2 sets kRegionPhase.
void QarvoAutoFocus::WaitFocusValue()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(stateLock_);
            if (!running_.load() || latestFrame_ != consumedFrame_) {
                consumedFrame_ = latestFrame_;
                prevLevel_ = curLevel_;
                curValue_ = latestValue_;
                curLevel_ = latestLevel_;
                if (regionState_ != 2)
                    phase_ = kRegionPhase;
                return;
            }
        }
        SleepMs(1);
    }
}

void QarvoAutoFocus::CL_Get_Focus_Motor_Cur()
{
    Command(0x300D, 0xC000);
    const uint16_t position = Read(0x3116);
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        motorPos_ = static_cast<int16_t>(position);
    }
    logInfo("%s: %hu", "CL_Get_Focus_Motor_Cur", position);
}

void QarvoAutoFocus::ReadApertureRange()
{
    Command(0x300C, 0xB000);
    const uint8_t smallest = static_cast<uint8_t>(Read(0x3113));
    const uint8_t largest = static_cast<uint8_t>(Read(0x3114));
    std::lock_guard<std::mutex> lock(stateLock_);
    minCode_ = smallest;
    maxCode_ = largest;
}

void QarvoAutoFocus::OpenAperture()
{
    Command(0x3010, 0x1380);
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        curCode_ = minCode_;
    }
    SleepMs(50);
}

void QarvoAutoFocus::ReadFocalLength()
{
    Command(0x300B, 0xA000);
    const uint16_t focal = Read(0x3110);
    std::lock_guard<std::mutex> lock(stateLock_);
    curFocal_ = focal;
}

void QarvoAutoFocus::ReadManualSwitch()
{
    Command(0x300A, 0x9000);
    const uint8_t on = static_cast<uint8_t>(Read(0x310E) & 0x80);
    std::lock_guard<std::mutex> lock(stateLock_);
    manualSwitch_ = on;
}

// --- Lens initialisation ----------------------------------------------------------------

void QarvoAutoFocus::InitLens()
{
    // Must come before the first Command, whose WaitReady depends on handshake_.
    if (!handshake_ && Read(0x311A) == kHandshake)
        handshake_ = 1;
    Command(0x3001, 0x0900);
    Command(0x3002, 0x0B00);
    Command(0x3004, 0x0D00);
    Command(0x3005, 0x0E00);
    Command(0x3006, 0x0F00);
    SleepMs(1);
    Command(0x3007, 0x800A);
    const uint16_t id = Read(0x3108);
    const uint16_t minFocal = Read(0x3109);
    const uint16_t maxFocal = Read(0x310A);
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        lensId_ = id;
        minFocal_ = minFocal;
        maxFocal_ = maxFocal;
    }
    logInfo("%s: id = %hu, min = %hu, max = %hu", "CL_Get_ID_Focal_Length_Min_Max", id, minFocal,
            maxFocal);
    SleepMs(1);
    Command(0x300F, 0x500F);
    SleepMs(500);

    // The travel: the far end as the lens counts, then the near end becomes position 0.
    auto findEnd = [this](uint16_t reg, uint16_t value) {
        // Drives one way and waits up to five times. A motor that stopped short of the end is
        // started again, while one still reported as moving is only waited for.
        Drive(reg, value);
        for (int tries = 0; tries < 5 && running(); ++tries) {
            WaitMotion();
            if (!moving_) {
                if (endReached_)
                    break;
                Drive(reg, value);
            }
        }
    };
    findEnd(0x3014, 0x0500);
    int32_t far = motorPosition();
    findEnd(0x3013, 0x0600);
    // With the far end read as 900 and the near end as -300, the travel is 1200, which becomes
    // farEnd_ with nearEnd_ at 0.
    far -= motorPosition();
    Command(0x3003, 0x0C00);
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        farEnd_ = far;
        nearEnd_ = 0;
    }
    SleepMs(1);

    ReadApertureRange();
    OpenAperture();
    SleepMs(1);
    ReadFocalLength();
    SleepMs(1);
    Command(0x300E, 0xC200);
    const uint16_t v3118 = Read(0x3118);
    const uint16_t v3119 = Read(0x3119);
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        reg3118_ = v3118;
        reg3119_ = v3119;
    }
    SleepMs(1);
    ReadManualSwitch();
    SleepMs(1);
    Command(0x3016, 0xF000);
    SleepMs(1);

    BuildApertureTable();
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        apertureIndex_ = 0;
        target_ = motorPos_;
    }
    position_ = motorPos_;
    lower_ = nearEnd_ + kMargin;
    upper_ = farEnd_ - kMargin;
    fNumber_ = calvex::afApertureFNumber(curCode_);

    // The lens's working-distance curve for the current focal length, when it has one.
    const LensEntry *entry = calvex::findLens(lensId_);
    std::lock_guard<std::mutex> lock(stateLock_);
    lens_ = entry;
    // Cleared before the early return: a curveFocal_ of 0 tells SearchBody that no curve exists
    // and that a fixed working distance cannot be applied.
    curveFocal_ = 0;
    std::fill(std::begin(curve_), std::end(curve_), 0.0);
    if (!entry)
        return;
    lensName_ = entry->name;
    for (uint32_t i = 0; entry->records && i < entry->recordCount; ++i) {
        // The first record at or above the current focal length wins, so the records must ascend
        // for it to be the nearest: with 24, 35 and 50 mm, a lens at 30 mm takes the 35 mm curve.
        // Beyond the last record no curve is set. curveFocal_ keeps the lens's focal length, not
        // the record's, so SearchBody can tell that the lens was zoomed since.
        if (entry->records[i].focalMm >= static_cast<int32_t>(curFocal_)) {
            std::copy(entry->records[i].coef, entry->records[i].coef + 7, curve_);
            curveFocal_ = curFocal_;
            break;
        }
    }
}

void QarvoAutoFocus::BuildApertureTable()
{
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        lensReady_ = 0;
    }
    ReadApertureRange();
    const calvex::ApertureList list = calvex::afApertureList(minCode_, maxCode_);
    uint8_t index = aperture();
    // Index 0 stays 0, fully open whatever the range. Any other index moves to the first entry at
    // or above the current code, or else to the last entry: codes 16, 24, 32 with curCode_ 20 give
    // index 1.
    if (index != 0) {
        // The request follows the aperture the lens is at.
        uint8_t moved = static_cast<uint8_t>(list.count - 1);
        for (uint32_t i = 0; i < list.count; ++i) {
            if (list.codes[i] >= curCode_) {
                moved = static_cast<uint8_t>(i);
                break;
            }
        }
        index = moved;
    }
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        apertures_ = list;
        apertureIndex_ = index;
    }
    if (curCode_ < minCode_) {
        OpenAperture();
        setAperture(0);
    } else if (curCode_ > maxCode_) {
        Command(0x3011, 0x137F);
        {
            std::lock_guard<std::mutex> lock(stateLock_);
            curCode_ = maxCode_;
        }
        SleepMs(50);
        setAperture(static_cast<uint8_t>(list.count - 1));
    }
    std::lock_guard<std::mutex> lock(stateLock_);
    lensReady_ = 1;
}

// --- Moves and samples ------------------------------------------------------------------

bool QarvoAutoFocus::Move(bool toEnd, int32_t steps)
{
    // steps counts only when toEnd is false, and goes out as 16-bit two's complement: 5 steps
    // toward the near end are 0xFFFB. Register 0x3013 runs to the near end, 0x3014 to the far end.
    // The result is true only if an end was hit.
    if (!toEnd) {
        const int32_t signedSteps = direction_ ? steps : -steps;
        Drive(0x3015, static_cast<uint16_t>(signedSteps & 0xFFFF));
    } else if (direction_ == 0) {
        Drive(0x3013, 0x0600);
    } else {
        Drive(0x3014, 0x0500);
    }
    SleepMs(5);
    WaitMotion();
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        // Frames that arrived up to the end of the motion are marked as used, so the next
        // WaitFocusValue takes one that arrives after it.
        consumedFrame_ = latestFrame_;
    }
    if (!endReached_) {
        position_ = motorPosition();
        return false;
    }
    // The hit corrects whichever end is closer. With a travel of 0 to 1200, stopping at 1180 moves
    // farEnd_ to 1180 and upper_ to 1140. Setting target_ to the same position keeps ManualLoop
    // from driving at the end again.
    CL_Get_Focus_Motor_Cur();
    const int32_t at = motorPosition();
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        target_ = at;
        if (at > nearEnd_ + (farEnd_ - nearEnd_) / 2)
            farEnd_ = at;
        else
            nearEnd_ = at;
    }
    lower_ = nearEnd_ + kMargin;
    upper_ = farEnd_ - kMargin;
    position_ = at;
    return true;
}

void QarvoAutoFocus::restartHistory()
{
    // bestPosition_ is kept; with bestValue_ at 0 the next positive sample replaces it.
    count_ = 0;
    bestIndex_ = 0;
    bestValue_ = 0;
}

void QarvoAutoFocus::RecordSample()
{
    WaitFocusValue();
    std::copy(window5_ + 1, window5_ + 5, window5_);
    window5_[4] = calvex::AfSample{direction_, position_, curValue_};
    // A full history ends the fine scan; nothing is written past it.
    if (count_ >= kHistorySize) {
        phase_ = kHistoryFull;
        step_ = std::abs(position_ - bestPosition_);
        return;
    }
    history_[count_++] = curValue_;
    if (curValue_ > bestValue_) {
        bestValue_ = curValue_;
        // Counted from 1, so 0 can mean that no sample has been best yet.
        bestIndex_ = count_;
        bestPosition_ = position_;
    }
    step_ = calvex::afFineStep(lensId_, position_, fNumber_, steps_);
    // The step is cut to the travel left: 10 steps from the end, a step of 25 becomes 10.
    const int32_t remaining = direction_ ? farEnd_ - position_ : position_ - nearEnd_;
    const bool atEnd = direction_ ? position_ >= farEnd_ : position_ <= nearEnd_;
    if (!atEnd && remaining < step_)
        step_ = remaining;
}

bool QarvoAutoFocus::FocusValueChanged() const
{
    return calvex::afFocusValueChanged(refValue_, curValue_);
}

int32_t QarvoAutoFocus::CurvePosition(double x) const
{
    return calvex::afCurvePosition(curve_, x);
}

// True unless the mode is still the search mode the caller started with, so switching between 2
// and 3 also ends a search.
bool QarvoAutoFocus::modeChanged(uint32_t searchMode) const
{
    const uint32_t m = mode().mode;
    return (m != 2 && m != 3) || m != searchMode;
}

// Turns true at the fifth repeated check of one position; a changed position starts the count
// again. This ends scans whose motor no longer moves.
bool QarvoAutoFocus::stalled()
{
    if (position_ != stallPosition_) {
        stallPosition_ = position_;
        stallCount_ = 0;
        return false;
    }
    return ++stallCount_ > 4;
}

// --- The search -------------------------------------------------------------------------

void QarvoAutoFocus::Search()
{
    const uint32_t searchMode = mode().mode;
    SearchBody(searchMode);
    // The history buffer stays; its bookkeeping starts afresh with the next search.
    restartHistory();
}

// Waits for the level to calm down, then stores the references ContinuousSearch compares with. Two
// successive changes of at most 200 are enough: levels 5000, 5500, 5600, 5550 finish on the third
// pass. After five passes the last values are taken anyway. A mode change leaves the old
// references in place.
void QarvoAutoFocus::Settle(uint32_t searchMode)
{
    int steady = 0;
    double last = curLevel_;
    for (int pass = 0; pass < 5; ++pass) {
        SleepMs(50);
        WaitFocusValue();
        if (modeChanged(searchMode)) {
            std::lock_guard<std::mutex> lock(stateLock_);
            status_ = kModeChanged;
            return;
        }
        steady = std::abs(curLevel_ - last) <= 200 ? steady + 1 : 0;
        last = curLevel_;
        if (steady >= 2)
            break;
    }
    std::lock_guard<std::mutex> lock(stateLock_);
    monitor_ = 1;
    refLevel_ = curLevel_;
    refValue_ = curValue_;
}

void QarvoAutoFocus::SearchBody(uint32_t searchMode)
{
    auto setStatus = [this](uint32_t s) {
        std::lock_guard<std::mutex> lock(stateLock_);
        status_ = s;
    };
    if (searchMode != 2 && searchMode != 3) {
        setStatus(kModeChanged);
        return;
    }
    // Setup.
    bool fixedWd = false;
    uint32_t nearLimit = 0, farLimit = 0;
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        regionState_ = 2;
        status_ = kSearching;
        monitor_ = 0;
        fixedWd = mode_.fixedWd;
        nearLimit = mode_.nearPos;
        farLimit = mode_.farPos;
    }
    steps_ = calvex::afStepSizes(nearEnd_, farEnd_, lensId_);
    step_ = steps_.small;
    phase_ = kScanning;
    // Zeroed samples cannot pass as a peak, because stepAndTest requires the oldest value to be
    // above 0.
    std::fill(std::begin(window5_), std::end(window5_), calvex::AfSample{0, 0, 0.0});
    if (!history_)
        history_.reset(new double[kHistorySize]);
    restartHistory();
    bestPosition_ = 0;
    reversals_ = 0;
    stallCount_ = 0;
    stallPosition_ = 0;
    prevLevel_ = 0;

    // A fixed working distance confines the search to the curve's positions.
    const bool fixed = fixedWd && curveFocal_ != 0;
    if (fixed) {
        if (curveFocal_ != curFocal_)
            InitLens();
        const double n = nearLimit, f = farLimit;
        const double dmin = lens_ ? lens_->param1 : 0, dmax = lens_ ? lens_->param2 : 0;
        int32_t start;
        // With lens limits 300 and 5000, a range of 500 to 2000 takes both ends from the curve. A
        // near limit below 300 starts at nearEnd_, and a far limit of 5000 or more, or one not
        // beyond the near limit, ends at farEnd_.
        if (n < dmin && n < dmax)
            start = nearEnd_;
        else if (n < dmax)
            start = CurvePosition(n);
        else
            start = CurvePosition(dmax);
        const int32_t end = (n < f && f < dmax) ? CurvePosition(f) : farEnd_;
        const int32_t at = motorPosition();
        direction_ = start > at ? 1 : 0;
        Move(false, std::abs(start - at));
        WaitFocusValue();
        // Set after the move, because Move overwrites both bounds when it hits an end.
        lower_ = start;
        upper_ = end;
        SleepMs(5);
    }

    CL_Get_Focus_Motor_Cur();
    ReadApertureRange();
    position_ = motorPosition();
    fNumber_ = calvex::afApertureFNumber(curCode_);
    // A fixed working distance scans outward from where the motor stands. Otherwise the motor runs
    // to the closer end and scans away from it, so that the whole travel can be covered: at 300 of
    // 1200 it goes to the near end first.
    if (fixedWd) {
        direction_ = 1;
    } else if (position_ < farEnd_ / 2) {
        direction_ = 0;
        Move(true, 0);
        direction_ = 1;
    } else {
        direction_ = 1;
        Move(true, 0);
        direction_ = 0;
    }

    WaitFocusValue();
    SleepMs(5);
    WaitFocusValue();
    bestValue_ = curValue_;
    bestPosition_ = position_;

    // Coarse scan.
    bool skipBack = false;
    // The scan ends on a stall, an end, the fixed upper bound or a passed peak. A mode or region
    // change also ends it and skips the return move; the fine loop below sees the change again and
    // finishes.
    while (running()) {
        if (stalled())
            break;
        if (modeChanged(searchMode)) {
            setStatus(kModeChanged);
            skipBack = true;
            break;
        }
        if (phase_ == kRegionPhase) {
            setStatus(kRegionChanged);
            skipBack = true;
            break;
        }
        position_ = motorPosition();
        const int32_t s = calvex::afCoarseStep(farEnd_, fNumber_, position_, steps_);
        if (Move(false, s))
            break;
        if (fixed && position_ >= upper_)
            break;
        WaitFocusValue();
        if (curValue_ > bestValue_) {
            bestValue_ = curValue_;
            bestPosition_ = position_;
            continue;
        }
        if (calvex::afPeakPassed(curValue_, bestValue_, curLevel_, bestPosition_, nearEnd_,
                                 farEnd_))
            break;
    }

    // Back toward the best position.
    if (!skipBack && running()) {
        int32_t target = bestPosition_;
        // Without a fixed range, a best position within kMargin of an end is replaced by the
        // margin: with nearEnd_ 0, a best of 15 gives target 40. kReturnBest then makes the fine
        // loop finish without scanning.
        if (!fixed && (bestPosition_ <= nearEnd_ + kMargin || bestPosition_ >= farEnd_ - kMargin)) {
            target = bestPosition_ <= nearEnd_ + kMargin ? nearEnd_ + kMargin : farEnd_ - kMargin;
            phase_ = kReturnBest;
            step_ = 0;
        }
        const int32_t distance = target - position_;
        if (distance != 0)
            direction_ = distance > 0 ? 1 : 0;
        if (phase_ == kReturnBest) {
            Move(false, std::abs(distance));
            WaitFocusValue();
            double w = curValue_;
            for (int i = 0; i < 4 && running(); ++i) {
                Move(false, steps_.small);
                WaitFocusValue();
                if (curValue_ < w) {
                    reverse();
                    Move(false, steps_.small);
                    break;
                }
                w = curValue_;
            }
        } else {
            // Stops two small steps short so that the fine scan can cross the peak: 300 away with
            // a small step of 10, it moves 280.
            Move(false, std::abs(std::abs(distance) - 2 * steps_.small));
        }
        WaitFocusValue();
    }

    // Fine-scan start.
    if (lower_ < position_ && position_ < upper_) {
        // Starts toward the closer end; if the first small step lowers the value, the scan turns
        // round. pass_ grants one more turn at a bound, and reversals_ above 1 switches off the
        // trend test in the fine loop.
        direction_ = farEnd_ - position_ <= position_ - nearEnd_ ? 1 : 0;
        RecordSample();
        const double b = curValue_;
        step_ = steps_.small;
        if (!Move(false, steps_.small)) {
            RecordSample();
            if (curValue_ < b)
                reverse();
            pass_ = true;
        } else {
            reverse();
            pass_ = false;
            reversals_ = 2;
            RecordSample();
            endReached_ = 0;
        }
    } else {
        direction_ = position_ >= upper_ ? 0 : 1;
        pass_ = false;
        reversals_ = 2;
        RecordSample();
    }
    // m is the mean of the newest two samples, renewed at even counts, and r is the m of the pass
    // before.
    double r = 0, m = 0;
    int flat = 0;

    auto boundStatus = [this]() -> uint32_t {
        if (position_ <= lower_)
            return kLowerBound;
        if (position_ >= upper_)
            return kUpperBound;
        return kFocused;
    };
    // Moves by the step, records, and turns back at a peak of the five-sample window.
    auto stepAndTest = [this]() {
        Move(false, step_);
        RecordSample();
        const calvex::AfSample *w = window5_;
        const bool oneDirection = w[0].direction == w[1].direction &&
                                  w[1].direction == w[2].direction &&
                                  w[2].direction == w[3].direction &&
                                  w[3].direction == w[4].direction;
        // The middle of five samples taken in one direction must be the highest: 10, 20, 30, 25,
        // 15 is a peak. If it is also the best of the scan the motor returns to it; otherwise it
        // goes to bestPosition_, and the status is then judged by the bounds.
        if (oneDirection && w[2].value >= w[0].value && w[2].value >= w[1].value &&
            w[2].value >= w[3].value && w[2].value >= w[4].value && w[0].value > 0) {
            if (w[2].value == bestValue_) {
                phase_ = kPeakFound;
                step_ = std::abs(w[4].position - w[2].position);
            } else {
                phase_ = kReturnBest;
                step_ = std::abs(w[4].position - bestPosition_);
            }
            reverse();
            Move(false, step_);
        }
    };

    // Fine loop: true when it ends with a settle.
    bool settle = false;
    stallCount_ = 0;
    stallPosition_ = position_ + 1;
    for (;;) {
        if (!running()) {
            const uint32_t s = status();
            if (s >= kFocused && s <= kUpperBound)
                settle = true;
            else if (s == kRegionChanged) {
                std::lock_guard<std::mutex> lock(stateLock_);
                monitor_ = 5;
            }
            break;
        }
        if (stalled()) {
            setStatus(kNoPeak);
            settle = true;
            break;
        }
        if (modeChanged(searchMode)) {
            setStatus(kModeChanged);
            break;
        }
        if (phase_ == kPeakFound) {
            setStatus(kFocused);
            settle = true;
            break;
        }
        if (phase_ == kRegionPhase) {
            setStatus(kRegionChanged);
            std::lock_guard<std::mutex> lock(stateLock_);
            monitor_ = 5;
            break;
        }
        if (phase_ == kReturnBest || phase_ == kHistoryFull) {
            setStatus(boundStatus());
            settle = true;
            break;
        }
        const bool atBound = fixed ? ((direction_ == 1 && position_ >= upper_) ||
                                      (direction_ == 0 && position_ <= lower_))
                                   : endReached_ != 0;
        if (!atBound) {
            if (count_ % 2 == 0 && count_ >= 2)
                m = (window5_[3].value + window5_[4].value) / 2;
            // With r at 100, an m of 105 is rising and goes on, 95 is flat and 80 is a fall. A
            // fall turns the scan at once, a flat trend on its second pass in a row. Fewer than
            // three samples, or two earlier turns, skip the test.
            if (count_ < 3 || m - r >= 0.1 || reversals_ > 1) {
                flat = 0;
            } else if (std::abs(r - m) <= 0.1 * r) {
                if (++flat >= 2) {
                    reverse();
                    restartHistory();
                    ++reversals_;
                    pass_ = true;
                    m = 0;
                    flat = 0;
                }
            } else {
                reverse();
                restartHistory();
                ++reversals_;
                pass_ = true;
                m = 0;
            }
            r = m;
            stepAndTest();
        } else if (pass_) {
            // A turn is still allowed, so the scan goes back across the range with a fresh
            // history. The trend test stays off, and the end flag is cleared because it belongs to
            // the end being left.
            reverse();
            pass_ = false;
            restartHistory();
            reversals_ = 2;
            endReached_ = 0;
            stepAndTest();
        } else {
            // No turn is left, so the history decides. bestIndex_ counts from 1: with the best at
            // 8 of 10 samples, from and to are 3 and 10, passed on as 2 and 9. A variance of 300
            // or more counts as a real peak and the motor returns to it; less gives kNoPeak.
            const int32_t from = std::max<int32_t>(static_cast<int32_t>(bestIndex_) - 5, 1);
            const int32_t to = std::min<int32_t>(static_cast<int32_t>(bestIndex_) + 5,
                                                 static_cast<int32_t>(count_));
            const double variance =
                bestIndex_ == 0 ? 0.0 : calvex::afVariance(history_.get(), from - 1, to - 1);
            if (variance >= 300) {
                reverse();
                Move(false, std::abs(position_ - bestPosition_));
                setStatus(boundStatus());
                if (modeChanged(searchMode)) {
                    setStatus(kModeChanged);
                    break;
                }
            } else {
                setStatus(kNoPeak);
            }
            settle = true;
            break;
        }
    }
    if (settle)
        Settle(searchMode);
}

// --- The thread ---------------------------------------------------------------------------

void QarvoAutoFocus::ManualLoop()
{
    CL_Get_Focus_Motor_Cur();
    ReadApertureRange();
    const uint8_t smallest = minCode_;
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        manualLoop_ = 1;
        // Starting from the motor's own position keeps an older target from moving the lens on
        // entry.
        target_ = motorPos_;
    }
    while (running() && mode().mode == 1) {
        // Aperture.
        const uint8_t k = aperture();
        const bool switchOn = manualSwitch_ != 0;
        if (k == 0) {
            if (apertures_.count > 1 && curCode_ >= apertures_.codes[1] && !switchOn)
                OpenAperture();
        } else if (k < apertures_.count && apertures_.codes[k] != curCode_ && !switchOn) {
            // The command takes a signed difference: from code 48 to 40 it sends -8, or 0xFFF8.
            const int8_t d = static_cast<int8_t>(apertures_.codes[k] - curCode_);
            Command(0x3012, static_cast<uint16_t>(static_cast<int16_t>(d)));
            {
                std::lock_guard<std::mutex> lock(stateLock_);
                curCode_ = static_cast<uint8_t>(
                    std::clamp<int32_t>(curCode_ + d, minCode_, maxCode_));
            }
            SleepMs(50);
        }
        // Focus.
        const int32_t target = motorTarget();
        const int32_t d = target - motorPosition();
        bool endDrive = false;
        // With the switch on or the target reached nothing is driven; these reads are how the loop
        // notices that the switch or the aperture range has changed.
        if (switchOn || d == 0) {
            ReadManualSwitch();
            ReadFocalLength();
            ReadApertureRange();
        } else if (d > 0 && target >= farEnd_) {
            // A target at or past an end becomes a run to that end, where Move measures the end
            // again and pulls target_ back to it.
            direction_ = 1;
            Move(true, 0);
            endDrive = true;
        } else if (d < 0 && target <= nearEnd_ + 1) {
            direction_ = 0;
            Move(true, 0);
            endDrive = true;
        } else {
            direction_ = d > 0 ? 1 : 0;
            Move(false, std::abs(d));
        }
        if (!endDrive)
            CL_Get_Focus_Motor_Cur();
        SleepMs(5);
        if (minCode_ != smallest)
            BuildApertureTable();
    }
    std::lock_guard<std::mutex> lock(stateLock_);
    manualLoop_ = 0;
}

// After one full search, checks the focus value after each 100 ms pause and searches again on
// need. monitor_ is 1 while watching, 2 while waiting for steady values, 4 while confirming a
// focus-value change, 5 after a region change and 6 during zoom. The k counters must reach their
// limits before a state changes, so a single odd frame does not start a search.
void QarvoAutoFocus::ContinuousSearch()
{
    Search();
    if (status() == kModeChanged)
        return;
    int k1 = 1, kl = 1, k2 = 0, k4 = 0, k6 = 0;
    uint16_t focal = curFocal_;
    auto setMonitor = [this](int32_t m) {
        std::lock_guard<std::mutex> lock(stateLock_);
        monitor_ = m;
    };
    auto zoomStep = [&]() {
        SleepMs(80);
        const uint16_t before = curFocal_;
        ReadFocalLength();
        k6 = curFocal_ == before ? k6 + 1 : 0;
        k2 = 2;
    };
    while (running() && mode().mode == 3 && status() != kSearching) {
        const double v = curValue_, level = curLevel_;
        SleepMs(100);
        WaitFocusValue();
        ReadFocalLength();
        ReadManualSwitch();
        int32_t region;
        {
            std::lock_guard<std::mutex> lock(stateLock_);
            region = regionState_;
        }
        const bool zoomed = curFocal_ != focal;
        if (region != 2) {
            setMonitor(5);
            if (zoomed) {
                setMonitor(6);
                k6 = 0;
                zoomStep();
            } else if (region == 0) {
                Search();
            }
        } else if (zoomed) {
            setMonitor(6);
            k6 = 0;
            zoomStep();
        } else {
            const bool steady = std::abs(level - curLevel_) < 200 && std::abs(v - curValue_) < 50;
            switch (monitorState()) {
            case 1:
                // A level shift above 800 leads to state 2 on its second sighting in a row;
                // otherwise a changed focus value leads to state 4 on its second.
                if (std::abs(refLevel_ - curLevel_) <= 800) {
                    if (FocusValueChanged()) {
                        if (k1 >= 2) {
                            setMonitor(4);
                            k4 = 0;
                        } else {
                            ++k1;
                        }
                    } else {
                        k1 = 1;
                    }
                    kl = 1;
                } else if (kl >= 2) {
                    setMonitor(2);
                    k2 = 0;
                    kl = 1;
                } else {
                    ++kl;
                }
                break;
            // Three steady passes are counted and the next one searches. After a zoom k2 starts at
            // 2, so the second steady pass searches.
            case 2:
                if (!steady)
                    k2 = 0;
                else if (k2 >= 3)
                    Search();
                else
                    ++k2;
                break;
            // Four passes with the value moving by less than 50 must go by, then the change is
            // tested again; one that has vanished returns to state 1.
            case 4:
                if (std::abs(v - curValue_) < 50 && ++k4 >= 4) {
                    k4 = 0;
                    if (FocusValueChanged())
                        Search();
                    else
                        setMonitor(1);
                }
                break;
            case 6:
                if (k6 == 3) {
                    setMonitor(2);
                    k6 = 0;
                    k2 = 2;
                } else {
                    zoomStep();
                }
                break;
            default:
                break;
            }
        }
        focal = curFocal_;
    }
}

void QarvoAutoFocus::Run()
{
    while (running()) {
        uint32_t request;
        {
            // Requests 0, 2 and 3 run once and leave 4 behind; a later pass turns 4 into 1, so
            // manual control follows a lens initialisation or a search. The swap is done under the
            // lock, so a request set afterwards is not lost: it replaces the 4.
            std::lock_guard<std::mutex> lock(stateLock_);
            request = request_;
            if (request == 0 || request == 2 || request == 3)
                request_ = 4;
            else if (request == 4) {
                request_ = 1;
                mode_.mode = 1;
            }
        }
        switch (request) {
        case 0:
            InitLens();
            break;
        case 1:
            ManualLoop();
            break;
        case 2:
            Search();
            // A region change waits for the next region, then searches again; a new request
            // ends the wait.
            while (running() && status() == kRegionChanged) {
                SleepMs(100);
                uint32_t pending;
                int32_t region;
                {
                    std::lock_guard<std::mutex> lock(stateLock_);
                    pending = request_;
                    region = regionState_;
                }
                if (pending != 4)
                    break;
                if (region == 0)
                    Search();
            }
            setMotorTarget(motorPosition());
            break;
        case 3:
            ContinuousSearch();
            break;
        default:
            break;
        }
        SleepMs(100);
    }
}

namespace calvex
{

namespace
{

QarvoAutoFocus *realFactory(IAF *device, bool networked, Clock &clock)
{
    return new QarvoAutoFocus(device, networked, clock);
}

// Null selects realFactory. Atomic, so it can be replaced while another thread creates an object.
std::atomic<AutoFocusFactory> g_factory{nullptr};

} // namespace

QarvoAutoFocus *createAutoFocus(IAF *device, bool networked, Clock &clock)
{
    const AutoFocusFactory factory = g_factory.load();
    return (factory ? factory : realFactory)(device, networked, clock);
}

void setAutoFocusFactory(AutoFocusFactory factory)
{
    g_factory.store(factory);
}

} // namespace calvex

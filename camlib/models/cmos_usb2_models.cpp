/*
 * Programs the start, stop, still switch, window and speed steps of the CMOS models below, from
 * register tables and the per-model Cmos routines. A window request is fitted to the frame of the
 * current ResolutionIndex and written, and the line timing that results is kept in members such as
 * lineLength, hblank or roiWidth. The exposure routines compute from those members, so the window
 * or mode has to be set before exposure is applied. ResolutionIndex in turn has to be right before
 * a window is built. Some models apply a speed or bin change at once, while others only set
 * roiPending_ and leave the change to the next window write.
 */
#include "camlib/models/cmos_usb2_models.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/sensor_helpers.h"
#include "camlib/usb/cmos2_init_table.h"
#include "camlib/usb/cmos2_sensor.h"

namespace
{

// Stands in the address half of a table pair to mark a wait, with the length in the value half, as
// in kPause, 20 at the end of kClocks.
constexpr uint16_t kPause = 0xFFFF;
// The ready loops sleep 30 ms after each failed try, so 30 tries give a device about 900 ms plus
// the time of the reads.
constexpr uint32_t kPolls = 30;

// Tables are flat address, value, address, value lists, and N counts 16-bit words, not pairs:
// kClocks below has 10 pairs and passes 20. Taking the array by reference lets the compiler find
// N, so a plain pointer does not compile here.
template <size_t N> int32_t writeTable(CCmos &device, const uint16_t (&table)[N])
{
    return device.WriteSensorRegTable(table, N);
}

// The limits come from the frame of the current ResolutionIndex, so a caller that changes
// resolution must store the new index before it asks for a window.
template <class M> calvex::RoiWindow windowOf(const M &m, const calvex::Rect &rect)
{
    const calvex::RoiWindow full = calvex::FullFrameOf(m, m.ResolutionIndex);
    return calvex::RoiWindowOf(rect, full.width, full.height);
}

} // namespace

// --- CCmosModel07 -----------------------------------------------------------------------------

int32_t CCmosModel07::SetExpoTime(uint32_t timeUs)
{
    // Uses the line length left by the last window write or still switch, so a stale lineLength
    // would give a wrong exposure.
    return calvex::Cmos07SetExpoTime(*this, lineLength, timeUs, ResolutionIndex, Skip != 0);
}

// Nothing is sent to the sensor here. Speed is an argument of the window write in WriteRoiRegs, so
// marking the window as pending is what carries the new level there. An unchanged level returns 1
// instead of S_OK, unless force is set.
int32_t CCmosModel07::SetSpeed(uint16_t speed, bool force)
{
    if (!force && speed == Speed)
        return 1;
    // The level takes effect when the sensor is next programmed.
    Speed = speed;
    roiPending_ = 1;
    return S_OK;
}

int32_t CCmosModel07::SetBinSkip()
{
    // Skip is read when the window is written, so the change only has to mark the window as
    // pending.
    roiPending_ = 1;
    return S_OK;
}

int32_t CCmosModel07::WriteRoiRegs(const calvex::Rect &rect)
{
    // The window routine returns the line length for this resolution, skip mode and speed. It is
    // stored before the exposure call because SetExpoTime works from the member.
    lineLength =
        calvex::Cmos07WriteWindow(*this, windowOf(*this, rect), ResolutionIndex, Skip != 0, Speed);
    return CallExpoProcTime();
}

int32_t CCmosModel07::InitSensorSequence(uint8_t)
{
    // The sensor answers 0x2Cxx in register 0 once it is up; without it nothing below would
    // reach a sensor, so the start fails instead of streaming nothing.
    uint16_t chip = 0;
    bool found = false;
    // Six tries with a 30 ms sleep before each but the first, so at most 150 ms of waiting. A
    // failed read counts as chip 0 and is tried again.
    for (uint32_t i = 0; i < 6 && !found; ++i) {
        if (i)
            clock().SleepMs(30);
        chip = 0;
        if (ReadSensorReg(0x0000, &chip) < 0)
            chip = 0;
        // Only the high byte is compared, so 0x2C08 and 0x2C01 both pass while 0x2D00 does not.
        // With PRIVFLAG_BYPASS set, the first try is accepted whatever was read.
        found = (chip & 0xFF00) == 0x2C00 || (calvex::privateFlags() & PRIVFLAG_BYPASS) != 0;
    }
    if (!found) {
        calvex::logError("%s: chipid timeout, chipid = 0x%04hx", "InitSensor", chip);
        return E_GEN_FAILURE;
    }
    // The clock registers sit between 0x0104 = 0x0100 and 0x0104 = 0, and the closing pause comes
    // before kSetup is written. Keep added clock rows inside that pair.
    static const uint16_t kClocks[] = {0x0100, 0,      0x0104, 0x0100, 0x0300, 4,      0x0302,
                                       1,      0x0308, 8,      0x030A, 1,      0x0304, 4,
                                       0x0306, 0x30,   0x0104, 0,      kPause, 20};
    int32_t hr = writeTable(*this, kClocks);
    if (hr < 0)
        return hr;
    static const uint16_t kSetup[] = {0x31AE, 0x0301, 0x3064, 0x0805,
                                      0x3170, 0x0071, 0x301A, 0x10DE};
    hr = writeTable(*this, kSetup);
    if (hr < 0)
        return hr;
    IsRoiSize(0, 0);
    return 0;
}

int32_t CCmosModel07::StillCaptureSteps(uint8_t resIndex, bool entering, bool)
{
    calvex::enterStillIndex(*this, resIndex);
    if (entering) {
        // Start and end addresses are inclusive: the first row spans 0x48 to 0xE47, which is 3655
        // - 72 + 1 = 3584 columns, its output width. The other rows cover nearly the same sensor
        // area with a half or quarter size output.
        struct Row {
            uint16_t xStart, xEnd, yStart, yEnd, skipMode, binMode, width, height, line, frame;
        };
        static const Row kRows[] = {{0x48, 0xE47, 8, 0xAC3, 0x41, 0x41, 3584, 2748, 10168, 2891},
                                    {0x50, 0xE4D, 16, 0xAC9, 0xC3, 0x4C3, 1792, 1374, 5584, 1600},
                                    {0x50, 0xE49, 12, 0xAB5, 0x1C7, 0x5C7, 896, 684, 2992, 900}};
        // An index above 2 uses the full size row, although ResolutionIndex keeps the value that
        // was passed in.
        const uint8_t index = resIndex > 2 ? 0 : resIndex;
        const Row &r = kRows[index];
        const bool skip = Skip != 0;
        const uint16_t window[] = {0x0104, 0x0100, 0x0344, r.xStart,
                                   0x0348, r.xEnd, 0x0346, r.yStart,
                                   0x034A, r.yEnd, 0x3040, skip ? r.skipMode : r.binMode};
        // This table opens with 0x0104 = 0x0100 and the output table below closes with 0x0104 = 0,
        // so the two belong together and 0x3016 has to stay between them.
        writeTable(*this, window);
        WriteSensorReg(0x3016, (index == 0 || skip) ? 0x121 : 0x222);
        const uint16_t output[] = {0x0400,   0,      0x0404, 16,     0x034C,  r.width, 0x034E,
                                   r.height, 0x300C, r.line, 0x300A, r.frame, 0x0104,  0};
        writeTable(*this, output);
        // Stored before CallExpoProcTime so that exposure is computed with the still line length,
        // for example 5584 at index 1, and not with that of the preview.
        lineLength = r.line;
        clock().SleepMs(5);
        CallExpoProcTime();
    } else {
        // Leaving writes no window here. The pending mark hands that to the next WriteRoiRegs,
        // which uses the index stored above.
        roiPending_ = 1;
    }
    clock().SleepMs(30);
    return WriteSensorReg(0x301A, 0x10DE);
}

// --- CCmosModel08 -----------------------------------------------------------------------------

int32_t CCmosModel08::SetSpeedInternal(uint16_t level)
{
    // The line length depends on both the level and ResolutionIndex, so the level has to be
    // applied again after a resolution change. The member is updated along with the register.
    lineLength = calvex::Cmos08LineLength(level, ResolutionIndex);
    return WriteReg(0x8000, static_cast<uint16_t>(lineLength));
}

// --- CCmosModel09 -----------------------------------------------------------------------------

int32_t CCmosModel09::SetExpoLines(uint32_t timeUs, uint16_t speed)
{
    return calvex::Cmos09SetExpoLines(*this, hblank, roiWidth, timeUs, speed, ResolutionIndex);
}

// Deferred like the speed of CCmosModel07, but an unchanged level returns S_OK here, so callers
// cannot tell it from a real change.
int32_t CCmosModel09::SetSpeed(uint16_t speed, bool force)
{
    if (!force && speed == Speed)
        return S_OK;
    Speed = speed;
    roiPending_ = 1;
    return S_OK;
}

calvex::Rect CCmosModel09::AlignRoi(const calvex::Rect &rect)
{
    // Alignment step for each resolution index; an index above 2 uses step 1, the same as full
    // size.
    static const int32_t kStep[] = {1, 2, 6};
    return calvex::AlignRoiStep(rect, kStep[ResolutionIndex > 2 ? 0 : ResolutionIndex]);
}

int32_t CCmosModel09::WriteRoiRegs(const calvex::Rect &rect)
{
    const calvex::RoiWindow w = windowOf(*this, rect);
    // SetExpoLines needs both hblank and roiWidth, so the two are refreshed from the same window
    // before exposure is applied again.
    hblank = calvex::Cmos09WriteWindow(*this, w, ResolutionIndex, Speed).hblank;
    roiWidth = w.width;
    return CallExpoProcTime();
}

int32_t CCmosModel09::InitSensorSequence(uint8_t)
{
    // 0x0D is set to 1 and back to 0, with a pause after each, before the other registers are
    // written. Rows added for other registers belong after that pulse.
    static const uint16_t kInit[] = {0x0A,   0x8000, 0x0D, 1,    kPause, 10,   0x0D, 0,
                                     kPause, 10,     0x01, 0x15, 0x02,   0x21, 0x20, 0,
                                     0x1E,   0x8040, 0x4E, 0x30, 0x49,   0};
    const int32_t hr = writeTable(*this, kInit);
    if (hr < 0)
        return hr;
    IsRoiSize(0, 0);
    return 0;
}

int32_t CCmosModel09::StillCaptureSteps(uint8_t resIndex, bool entering, bool)
{
    calvex::enterStillIndex(*this, resIndex);
    if (entering) {
        // The rows and columns fields hold the size minus one in sensor pixels, while width is the
        // output width. At index 2, 0x7F7 + 1 = 2040 columns give 2040 / 3 = 680 output pixels; at
        // index 1, 2048 / 2 = 1024.
        struct Row {
            uint16_t rowStart, columnStart, rows, columns, mode, hblank, vblank, width;
        };
        static const Row kRows[] = {{0x14, 0x20, 0x5FF, 0x7FF, 0x00, 899, 100, 2048},
                                    {0x14, 0x20, 0x5FF, 0x7FF, 0x11, 349, 150, 1024},
                                    {0x16, 0x24, 0x5F9, 0x7F7, 0x22, 349, 150, 680}};
        const Row &r = kRows[resIndex > 2 ? 0 : resIndex];
        const uint16_t window[] = {0x01,   r.rowStart, 0x02,      r.columnStart, 0x03,
                                   r.rows, 0x04,       r.columns, 0x22,          r.mode,
                                   0x23,   r.mode,     0x0A,      0x8002};
        writeTable(*this, window);
        WriteSensorReg(0x05, r.hblank);
        WriteSensorReg(0x06, r.vblank);
        // reapplyExposureLines goes through SetExpoLines, which passes hblank and roiWidth on, so
        // both must describe the still mode before it runs.
        hblank = r.hblank;
        roiWidth = r.width;
        clock().SleepMs(5);
        calvex::reapplyExposureLines(*this);
        WriteSensorReg(0x0B, 1);
    } else {
        roiPending_ = 1;
    }
    clock().SleepMs(20);
    return 0;
}

// --- CCmosModel10 -----------------------------------------------------------------------------

calvex::Rect CCmosModel10::AlignRoi(const calvex::Rect &rect)
{
    const calvex::RoiWindow frame = calvex::FullFrameOf(*this, ResolutionIndex);
    return calvex::AlignRoiBlocks(rect, frame.width, frame.height);
}

int32_t CCmosModel10::GetFpgaVersion(uint16_t *version)
{
    // Reports the stored version without reading the device. A null pointer is accepted and still
    // returns S_OK.
    if (version)
        *version = fpgaVersion_;
    return S_OK;
}

int32_t CCmosModel10::SetSpeedInternal(uint16_t level)
{
    // Eight words, that is four address and value pairs, built from the current window size.
    // roiWidth and roiHeight must therefore be set before the speed is applied.
    uint16_t pairs[8];
    calvex::FrameBufferPairs(pairs, realTime_, roiWidth, roiHeight);
    calvex::WriteRegTable(*this, pairs);
    lineLength = calvex::Cmos10LineLength(level, ResolutionIndex, fpgaVersion_);
    return WriteFpgaReg(0x8000, static_cast<uint16_t>(lineLength));
}

// Common end of the window request and the resolution change. The size is stored first because
// SetSpeedInternal builds the frame buffer registers from it. The speed is forced because the
// level itself is unchanged while the size may not be. The frame buffer is flushed last, after its
// new layout has been written.
int32_t CCmosModel10::ApplyRoiWindow(uint16_t width, uint16_t height, uint16_t left, uint16_t top)
{
    roiWidth = width;
    roiHeight = height;
    calvex::Cmos10WriteWindow(*this, {width, height, left, top}, ResolutionIndex, fpgaVersion_);
    SetSpeed(Speed, true);
    return DdrFlush();
}

int32_t CCmosModel10::WriteRoiRegs(const calvex::Rect &rect)
{
    const calvex::RoiWindow w = windowOf(*this, rect);
    return ApplyRoiWindow(w.width, w.height, w.left, w.top);
}

// Writes the resolution table, then opens the full frame at offset 0,0, so an earlier smaller
// window does not survive a resolution change. ResolutionIndex must already hold the new index.
int32_t CCmosModel10::ApplyResolutionMode()
{
    WriteSensorRegTable(calvex::kCmos10ResolutionTable.data(), calvex::kCmos10ResolutionTableWords);
    const calvex::RoiWindow full = calvex::FullFrameOf(*this, ResolutionIndex);
    ApplyRoiWindow(full.width, full.height, 0, 0);
    return WriteFpgaReg(0x2000, ResolutionIndex == 1 ? 2 : 0);
}

calvex::DataTables CCmosModel10::StartTables() const
{
    // These are the tables the start writes: the first directly in InitSensorSequence, the second
    // through ApplyResolutionMode. Keep the list in step with those two methods.
    static const calvex::DataTable kTables[] = {
        calvex::Data("Cmos10Init", calvex::kCmos10InitTable),
        calvex::Data("Cmos10Resolution", calvex::kCmos10ResolutionTable)};
    return calvex::TablesOf(kTables);
}

int32_t CCmosModel10::InitSensorSequence(uint8_t)
{
    // The sensor reports 0x0900 in 0x3016 once its clocks run; the start goes on after the last
    // try in any case.
    uint16_t state = 0;
    uint32_t tries = 0;
    for (; tries < kPolls; ++tries) {
        state = 0;
        if (ReadSensorReg(0x3016, &state) < 0)
            state = 0;
        if (state == 0x0900)
            break;
        clock().SleepMs(30);
    }
    // A success on the last try leaves tries at 29, so only a loop that ran out reaches kPolls and
    // logs.
    if (tries == kPolls)
        calvex::logError("%s: sensor not ready, 0x%04hx", "InitSensor", state);
    WriteSensorReg(0x3003, 1);
    clock().SleepMs(10);
    // Version 0x102 itself still counts as old. The flag picks both the clock table here and the
    // start table at the end, so the two always come from the same set.
    const bool newFpga = fpgaVersion_ > 0x102;
    static const uint16_t kNewClocks[] = {0x3061, 0xB1, 0x3062, 0,    0x316C, 0x2C,
                                          0x316D, 9,    0x3170, 0x60, 0x3171, 0x18,
                                          0x3516, 0,    0x3517, 0x1B, kPause, 10};
    static const uint16_t kOldClocks[] = {0x3061, 0x31, 0x3062, 0,    0x306C, 0x2C, 0x306D, 9,
                                          0x3170, 0x60, 0x3171, 0x1A, 0x3516, 0,    0x3517, 0x1B};
    int32_t hr = newFpga ? writeTable(*this, kNewClocks) : writeTable(*this, kOldClocks);
    if (hr < 0)
        return hr;
    hr = WriteSensorRegTable(calvex::kCmos10InitTable.data(), calvex::kCmos10InitTableWords);
    if (hr < 0)
        return hr;
    VenReq({0, 0x22, 1, 0}, nullptr, 0);
    // 0x3000 is set to 1 here and goes back to 0 only in the start tables below, so the flush and
    // the window setup happen in between.
    static const uint16_t kMode[] = {0x3000, 1,      0x3005, 2,      0x3006, 0,      0x3007,
                                     0x40,   0x3008, 1,      0x3009, 2,      0x3010, 1};
    hr = writeTable(*this, kMode);
    if (hr < 0)
        return hr;
    DdrFlush();
    ApplyResolutionMode();
    static const uint16_t kNewStart[] = {0x3000, 0,      kPause, 25,     0x3044,
                                         0xE5,   kPause, 20,     0x3044, 0xA5};
    static const uint16_t kOldStart[] = {0x3044, 2,      0x3504, 0x0C,   0x3505,
                                         0x0C,   0x350B, 1,      0x3000, 0};
    hr = newFpga ? writeTable(*this, kNewStart) : writeTable(*this, kOldStart);
    if (hr < 0)
        return hr;
    // Last step of the start: the readout gets 0xFFFF, while the stop and the still switch first
    // give it 0.
    return RestartReadoutNoWait(0xFFFF);
}

int32_t CCmosModel10::StopSensorSteps()
{
    RestartReadoutNoWait(0);
    WriteSensorReg(0x3003, 1);
    clock().SleepMs(10);
    return 0;
}

int32_t CCmosModel10::StillCaptureSteps(uint8_t resIndex, bool, bool)
{
    // Entering and leaving take the same path, as only the index differs. Readout is restarted
    // with 0 before the window and frame buffer change and with 0xFFFF afterwards. The index is
    // stored first because ApplyResolutionMode reads it.
    ResolutionIndex = resIndex;
    RestartReadoutNoWait(0);
    DdrFlush();
    clock().SleepMs(10);
    ApplyResolutionMode();
    RestartReadoutNoWait(0xFFFF);
    clock().SleepMs(200);
    return 0;
}

// --- CCmosModel11 -----------------------------------------------------------------------------

int32_t CCmosModel11::SetExpoLines(uint32_t timeUs, uint16_t speed)
{
    return calvex::Cmos11SetExpoLines(*this, hblank, roiWidth, timeUs, speed, ResolutionIndex);
}

calvex::Rect CCmosModel11::AlignRoi(const calvex::Rect &rect)
{
    // Each step is twice the factor k that ApplyResolutionMode uses for the same index (1, 2, 4).
    static const int32_t kStep[] = {2, 4, 8};
    return calvex::AlignRoiStep(rect, kStep[ResolutionIndex > 2 ? 0 : ResolutionIndex]);
}

int32_t CCmosModel11::WriteRoiRegs(const calvex::Rect &rect)
{
    const calvex::RoiWindow w = windowOf(*this, rect);
    calvex::Cmos11WriteWindow(*this, w, ResolutionIndex, Skip != 0);
    // Only the width changes here. hblank belongs to the resolution and skip mode, and keeps the
    // value it had before the window was written.
    roiWidth = w.width;
    return CallExpoProcTime();
}

int32_t CCmosModel11::SetBinSkip()
{
    calvex::Cmos11SetBinSkip(*this, hblank, ResolutionIndex, Skip != 0);
    return CallExpoProcTime();
}

void CCmosModel11::ApplyResolutionMode()
{
    // An index above 2 writes nothing and leaves hblank and roiWidth as they were.
    if (ResolutionIndex > 2)
        return;
    const calvex::RoiWindow full = calvex::FullFrameOf(*this, ResolutionIndex);
    // Sensor pixels per output pixel along each axis. The size registers take k times the output
    // size minus one, so an output width of 1024 at index 1 would be written as 2 * 1024 - 1 =
    // 2047.
    const uint32_t k = ResolutionIndex == 0 ? 1 : (ResolutionIndex == 1 ? 2 : 4);
    const bool skip = Skip != 0;
    // Index 0 keeps these values whatever Skip is. At the other two, skipping needs a shorter
    // blank than binning: 620 against 960 at index 1, and 600 against 1600 at index 2.
    uint16_t mode = 0, blank = 450;
    if (ResolutionIndex == 1)
        mode = skip ? 0x01 : 0x11, blank = skip ? 620 : 960;
    else if (ResolutionIndex == 2)
        mode = skip ? 0x03 : 0x33, blank = skip ? 600 : 1600;
    const bool fullFrame = ResolutionIndex == 0;
    const uint16_t table[] = {0x01, static_cast<uint16_t>(fullFrame ? 0x36 : 0x42),
                              0x02, static_cast<uint16_t>(fullFrame ? 0x10 : 0x20),
                              0x03, static_cast<uint16_t>(k * full.height - 1),
                              0x04, static_cast<uint16_t>(k * full.width - 1),
                              0x22, mode,
                              0x23, mode,
                              0x05, blank};
    writeTable(*this, table);
    // Kept for SetExpoLines, which must compute with the blank and width just written.
    hblank = blank;
    roiWidth = full.width;
}

int32_t CCmosModel11::InitSensorSequence(uint8_t)
{
    // 0x11 and 0x12 are written while 0x10 is 0x51, and a pause follows before 0x10 becomes 0x53.
    // Keep that order when changing either value.
    static const uint16_t kInit[] = {0x0D, 1,    kPause, 30,     0x0D, 0, kPause, 30,
                                     0x10, 0x51, 0x11,   0x1001, 0x12, 3, kPause, 30,
                                     0x10, 0x53, kPause, 10,     0x49, 0};
    const int32_t hr = writeTable(*this, kInit);
    if (hr < 0)
        return hr;
    ApplyResolutionMode();
    SetSpeed(Speed, true);
    return 0;
}

int32_t CCmosModel11::StopSensorSteps()
{
    static const uint16_t kStop[] = {0x0D, 1, kPause, 10, 0x0D, 0};
    return writeTable(*this, kStop);
}

int32_t CCmosModel11::StillCaptureSteps(uint8_t resIndex, bool entering, bool)
{
    calvex::enterStillIndex(*this, resIndex);
    ApplyResolutionMode();
    // Stills run at level 0, matching the speed index 0 that reapplyExposureLines passes to
    // SetExpoLines. Leaving applies the stored Speed again, with force because its value has not
    // changed.
    if (entering) {
        SetSpeedInternal(0);
        calvex::reapplyExposureLines(*this);
    } else {
        SetSpeed(Speed, true);
    }
    return WriteSensorReg(0x0B, 1);
}

// --- CCmosModel12 -----------------------------------------------------------------------------

int32_t CCmosModel12::SetExpoTime(uint32_t timeUs)
{
    return calvex::Cmos12SetExpoTime(*this, lineLength, timeUs);
}

int32_t CCmosModel12::SetExpoGain(uint16_t gain)
{
    return calvex::Cmos12SetGain(*this, gain);
}

int32_t CCmosModel12::SetBinSkip()
{
    roiPending_ = 1;
    return S_OK;
}

calvex::Rect CCmosModel12::AlignRoi(const calvex::Rect &rect)
{
    const calvex::RoiWindow frame = calvex::FullFrameOf(*this, ResolutionIndex);
    return calvex::AlignRoiBlocks(rect, frame.width, frame.height);
}

int32_t CCmosModel12::SetSpeedInternal(uint16_t level)
{
    // The frame buffer registers come from roiWidth and roiHeight, and the line length from
    // lineBase. ApplyRoiWindow sets all three before it applies the speed.
    uint16_t pairs[8];
    calvex::FrameBufferPairs(pairs, realTime_, roiWidth, roiHeight);
    calvex::WriteRegTable(*this, pairs);
    lineLength = calvex::Cmos12LineLength(lineBase, level);
    return WriteSensorReg(0x300C, lineLength);
}

int32_t CCmosModel12::ApplyRoiWindow(uint16_t width, uint16_t height, uint16_t left, uint16_t top)
{
    roiWidth = width;
    roiHeight = height;
    // The window routine returns the base line length for this resolution and skip mode.
    // SetSpeedInternal scales from it by level, so it must be stored before SetSpeed.
    lineBase =
        calvex::Cmos12WriteWindow(*this, {width, height, left, top}, ResolutionIndex, Skip != 0);
    SetSpeed(Speed, true);
    return DdrFlush();
}

int32_t CCmosModel12::WriteRoiRegs(const calvex::Rect &rect)
{
    const calvex::RoiWindow w = windowOf(*this, rect);
    return ApplyRoiWindow(w.width, w.height, w.left, w.top);
}

calvex::DataTables CCmosModel12::StartTables() const
{
    static const calvex::DataTable kTables[] = {
        calvex::Data("Cmos12Start", calvex::kCmos12StartTable)};
    return calvex::TablesOf(kTables);
}

// Does more than wait: once the poll ends it reads the FPGA version, resets and programs the
// sensor, opens the full frame of ResolutionIndex and starts the output. StillCaptureSteps uses it
// as a complete restart. A failed PLL or start table ends it early with that error.
int32_t CCmosModel12::WaitFpgaReady()
{
    // The FPGA reports 0x521A once loaded; after the last try the start goes on regardless.
    uint16_t id = 0;
    uint32_t tries = 0;
    for (; tries < kPolls; ++tries) {
        id = 0;
        if (bReadFPGA(0xFFFF, &id) >= 0 && id == 0x521A)
            break;
        clock().SleepMs(30);
    }
    if (tries == kPolls)
        calvex::logError("%s: fpga not ready, 0x%04hx", "WaitFpgaReady", id);
    uint16_t version = 0;
    // A failed read leaves the earlier version in place instead of replacing it with 0.
    if (bReadFPGA(0xFEFF, &version) >= 0)
        fpgaVersion_ = version;
    // Written before the tables, as the stop does too, with 100 ms to settle before the next
    // register access.
    WriteSensorReg(0x0103, 1);
    clock().SleepMs(100);
    static const uint16_t kPll[] = {0x0300, 5,      0x0302, 1,      0x0304, 0x0303, 0x0306,
                                    0x785D, 0x0308, 10,     0x030A, 1,      kPause, 10};
    int32_t hr = writeTable(*this, kPll);
    if (hr < 0)
        return hr;
    hr = WriteSensorRegTable(calvex::kCmos12StartTable.data(), calvex::kCmos12StartTableWords);
    if (hr < 0)
        return hr;
    VenReq({0, 0x22, 1, 0}, nullptr, 0);
    DdrFlush();
    const calvex::RoiWindow full = calvex::FullFrameOf(*this, ResolutionIndex);
    ApplyRoiWindow(full.width, full.height, 0, 0);
    // The value is not the index itself: index 0 gives 2, index 1 gives 0 and index 2 gives 1.
    WriteFpgaReg(0x2000, ResolutionIndex == 1 ? 0 : (ResolutionIndex == 2 ? 1 : 2));
    clock().SleepMs(30);
    WriteSensorReg(0x301A, 2);
    clock().SleepMs(10);
    return WriteSensorReg(0x301A, 0x0214);
}

int32_t CCmosModel12::StopSensorSteps()
{
    WriteSensorReg(0x0103, 1);
    clock().SleepMs(100);
    return 0;
}

int32_t CCmosModel12::StillCaptureSteps(uint8_t resIndex, bool, bool)
{
    // An unchanged index costs nothing; any other index goes through the full restart below, in
    // either direction.
    if (resIndex == ResolutionIndex)
        return 0;
    // WaitFpgaReady takes its window from ResolutionIndex, so the new index is stored first. It
    // also rewrites the sensor registers from its tables, which is why the gain is applied again
    // before the final bLegacyInit(3).
    ResolutionIndex = resIndex;
    bLegacyInit(4);
    WaitFpgaReady();
    CallExpoProcGain();
    return bLegacyInit(3);
}

// --- CCmosModel13 -----------------------------------------------------------------------------

int32_t CCmosModel13::SetExpoTime(uint32_t timeUs)
{
    return calvex::Cmos13SetExpoTime(*this, timeUs, Speed);
}

int32_t CCmosModel13::SetExpoGain(uint16_t gain)
{
    return calvex::Cmos13SetGain(*this, gain);
}

int32_t CCmosModel13::InitSensorSequence(uint8_t resIndex)
{
    static const uint16_t kInit[] = {0xF0, 0,    0x0D, 9,      kPause, 50,    0x0D,  0x29,   kPause,
                                     50,   0x0D, 8,    kPause, 100,    0x30,  0x400, 0x5F,   0,
                                     0xF0, 1,    0x06, 0x10,   0x3A,   0x600, 0x9B,  0x1602, 0x4C,
                                     1,    0x4D, 1,    0xF0,   0,      0xC8,  0x9F0B};
    int32_t hr = writeTable(*this, kInit);
    if (hr < 0)
        return hr;
    WriteSensorReg(0xF0, 0);
    WriteSensorReg(0x01, 8);
    // Row and column skipping per resolution (0x20) and the horizontal blank (0x05).
    static const uint16_t kMode[3][2] = {{0x00, 0x184}, {0x0C, 0x404}, {0x30, 0x544}};
    // 0x03 and 0x04 stay at 0x400 and 0x500 (1024 and 1280) at each index; only 0x20 and 0x05
    // vary, so index 1 writes 0x0C and 0x404. An index above 2 skips the table and keeps what the
    // init table left.
    if (resIndex <= 2) {
        const uint16_t table[] = {
            0x03, 0x400, 0x04, 0x500, 0x20, kMode[resIndex][0], 0x05, kMode[resIndex][1]};
        hr = writeTable(*this, table);
        if (hr < 0)
            return hr;
    }
    SetSpeed(Speed, true);
    clock().SleepMs(400);
    return bLegacyInit(3);
}

int32_t CCmosModel13::StopSensorSteps()
{
    // 0xF0 is put back to 0 before 0x0D is written, the same order the init table uses.
    WriteSensorReg(0xF0, 0);
    return WriteSensorReg(0x0D, 1);
}

// --- CCmosModel14 -----------------------------------------------------------------------------

int32_t CCmosModel14::SetExpoTime(uint32_t timeUs)
{
    return calvex::Cmos14SetExpoTime(*this, lineLength, lineLengthWritten, timeUs);
}

int32_t CCmosModel14::SetExpoGain(uint16_t gain)
{
    return calvex::Cmos14SetGain(*this, gain);
}

int32_t CCmosModel14::SetSpeedInternal(uint16_t level)
{
    // SetExpoTime is given the same two line length members, so speed and exposure work from
    // shared state.
    return calvex::Cmos14SetSpeed(*this, lineLength, lineLengthWritten, level);
}

calvex::DataTables CCmosModel14::StartTables() const
{
    static const calvex::DataTable kTables[] = {
        calvex::Data("Cmos14Init", calvex::kCmos14InitTable)};
    return calvex::TablesOf(kTables);
}

int32_t CCmosModel14::InitSensorSequence(uint8_t resIndex)
{
    WriteSensorReg(0x0103, 1);
    clock().SleepMs(10);
    int32_t hr =
        WriteSensorRegTable(calvex::kCmos14InitTable.data(), calvex::kCmos14InitTableWords);
    if (hr < 0)
        return hr;
    static const uint16_t kSetup[] = {
        0x3039, 0x45, 0x303A, 0x60, kPause, 10,   0x3D01, 1,    0x3D08, 3, 0x3640, 0, 0x3641, 0,
        0x3E03, 3,    0x3221, 0,    0x3900, 0xD5, 0x3902, 0x45, 0x3907, 0, 0x3908, 0};
    hr = writeTable(*this, kSetup);
    if (hr < 0)
        return hr;
    // The window follows the resIndex argument, not the ResolutionIndex member.
    const calvex::RoiWindow full = calvex::FullFrameOf(*this, resIndex);
    // Width and height are split over two registers each, high byte first: a width of 1920 (0x780)
    // would go out as 7 to 0x3208 and 0x80 to 0x3209.
    const uint16_t window[] = {0x3208, static_cast<uint16_t>(full.width >> 8),
                               0x3209, static_cast<uint16_t>(full.width & 0xFF),
                               0x320A, static_cast<uint16_t>(full.height >> 8),
                               0x320B, static_cast<uint16_t>(full.height & 0xFF),
                               0x3210, 0,
                               0x3211, 3,
                               0x3212, 0,
                               0x3213, 3};
    writeTable(*this, window);
    SetSpeed(Speed, true);
    return WriteSensorReg(0x3228, 0);
}

int32_t CCmosModel14::StopSensorSteps()
{
    // The same register write and 10 ms wait that open InitSensorSequence, so the next start has
    // to write the full tables again.
    WriteSensorReg(0x0103, 1);
    clock().SleepMs(10);
    return 0;
}

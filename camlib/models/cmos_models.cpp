/*
 * Holds the register sequences that start, stop and re-window the CMOS sensors of models 01 to 06,
 * plus their switch into and out of still capture. A start sends the sensor's setup, then the
 * resolution mode, then the speed, and gives up early when one of its examined writes fails. Still
 * capture switches the resolution index first, because the mode and line-length steps choose their
 * values by ResolutionIndex. On entering it applies speed 0 and the exposure again, on leaving the
 * speed held in Speed.
 */
#include "camlib/models/cmos_models.h"

#include <algorithm>
#include <iterator>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/models/cmos_curves.h"
#include "camlib/models/model_entry.h"
#include "camlib/models/sensor_helpers.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/usb/absent_rows.h"
#include "camlib/usb/cmos2_sensor.h"

namespace
{

// Stands in the register position of a table pair, as in {kPause, 30}, so a table keeps its
// two-word layout.
constexpr uint16_t kPause = 0xFFFF;

// N counts words, not pairs, and comes from the array type: the five pairs of kPll pass 10. A
// plain pointer does not match this template.
template <size_t N> int32_t writeTable(CCmos &device, const uint16_t (&table)[N])
{
    return device.WriteSensorRegTable(table, N);
}

// Sensor initialisation tables: register defaults the sensors need before the window. None of
// their rows is known yet: every row is marked absent and nothing of them is sent.
constexpr std::array<uint16_t, 40> kCmos01Init = calvex::TableOf<20>({calvex::Absent(20)});
constexpr std::array<uint16_t, 50> kCmos0304Init = calvex::TableOf<25>({calvex::Absent(25)});

bool highRevisionOf(CUsb &device)
{
    // True from revision 3 upwards.
    return device.GetRevision() > 2;
}

} // namespace

// --- Stop sequences ---------------------------------------------------------------------------

int32_t CCmosModel02::StopSensorSteps()
{
    // The result of this call is dropped; the caller gets that of the stop table.
    bLegacyInit(0);
    return WriteSensorRegTable(calvex::kCmos02Stop, calvex::kCmos02StopWords);
}

int32_t CCmosModel06::StopSensorSteps()
{
    // The order is the reverse of model 02: the sensor register is written first and given 20 ms,
    // and the result returned is that of bLegacyInit.
    WriteSensorReg(0x0100, 0);
    clock().SleepMs(20);
    const int32_t hr = bLegacyInit(0);
    clock().SleepMs(10);
    return hr;
}

int32_t calvex::CmosLegacyStop(CCmos &device, uint16_t address, uint16_t value, uint32_t settleMs)
{
    device.bLegacyInit(0);
    device.clock().SleepMs(10);
    // The result is kept and returned after the waits, so a failed write still gets the full
    // settling time. With settleMs 0 the waits add up to 30 ms, with 50 to 80 ms.
    const int32_t hr = device.WriteSensorReg(address, value);
    if (settleMs)
        device.clock().SleepMs(settleMs);
    device.clock().SleepMs(20);
    return hr;
}

// --- CCmosModel01 -----------------------------------------------------------------------------

int32_t CCmosModel01::SetLineLength()
{
    if (IsUsb2Only()) {
        // The member is twice the value sent to 0x300C: 6000 goes with 3000, 3000 with 1500, and
        // 2300 with 1150. Change both together. The index matters just on a USB 2 link.
        lineLength = ResolutionIndex == 0 ? 6000 : 3000;
        return WriteSensorReg(0x300C, ResolutionIndex == 0 ? 3000 : 1500);
    }
    lineLength = 2300;
    return WriteSensorReg(0x300C, 1150);
}

void CCmosModel01::ApplyResolutionMode()
{
    const bool full = ResolutionIndex == 0;
    // Index 0 uses 1 here and any other index 3. The casts in the table are needed because the
    // conditional yields an int, and a brace list refuses to narrow a run-time int to uint16_t.
    const uint16_t s = full ? 1 : 3;
    const uint16_t table[] = {0x30A2, s,
                              0x30A6, s,
                              0x3004, 134,
                              0x3008, static_cast<uint16_t>(full ? 2181 : 2179),
                              0x3002, 6,
                              0x3006, static_cast<uint16_t>(full ? 1539 : 1543),
                              0x300A, static_cast<uint16_t>(full ? 1560 : 800),
                              0x3040, 0,
                              0x301A, 0x10DE,
                              kPause, 10};
    writeTable(*this, table);
}

calvex::DataTables CCmosModel01::StartTables() const
{
    // Static because the returned DataTables refers to this array and does not hold a copy.
    static const calvex::DataTable kTables[] = {calvex::Data("Cmos01Init", kCmos01Init)};
    return calvex::TablesOf(kTables);
}

int32_t CCmosModel01::InitSensorSequence(uint8_t)
{
    // The one write whose failure stops this start; the results of the steps after it are not
    // looked at.
    const int32_t hr = WriteSensorRegTable(kCmos01Init.data(), kCmos01Init.size());
    if (hr < 0)
        return hr;
    ApplyResolutionMode();
    SetLineLength();
    SetSpeed(Speed, true);
    highRevision = highRevisionOf(*this);
    return S_OK;
}

int32_t CCmosModel01::StillCaptureSteps(uint8_t resIndex, bool entering, bool)
{
    calvex::enterStillIndex(*this, resIndex);
    // Runs after the index switch, since on USB 2 the line length depends on the index, and before
    // the speed and exposure are applied again.
    SetLineLength();
    if (entering) {
        SetSpeedInternal(0);
        clock().SleepMs(5);
        calvex::reapplyExposureLines(*this);
    } else {
        SetSpeed(Speed, true);
    }
    ApplyResolutionMode();
    clock().SleepMs(20);
    return S_OK;
}

// --- CCmosModel02 -----------------------------------------------------------------------------

int32_t CCmosModel02::SetBinSkip()
{
    ApplyResolutionMode();
    return CallExpoProcTime();
}

int32_t CCmosModel02::InitSensorSequence(uint8_t)
{
    // Register 0x0D is set to 1 and back to 0 with 30 ms after each write, before anything else is
    // configured.
    int32_t hr = WriteSensorReg(0x0D, 1);
    if (hr < 0)
        return hr;
    clock().SleepMs(30);
    WriteSensorReg(0x0D, 0);
    clock().SleepMs(30);
    // Register 0x10 appears twice on purpose: 0x51 first, then 0x11 and 0x12, a pause, and then
    // 0x53, which adds bit 1. Sorting or merging the pairs would lose that order.
    static const uint16_t kPll[] = {0x10, 0x51, 0x11, 0x4001, 0x12, 7, kPause, 30, 0x10, 0x53};
    hr = writeTable(*this, kPll);
    if (hr < 0)
        return hr;
    clock().SleepMs(10);
    WriteSensorReg(0x49, 0);
    // Two board revisions keep the sensor's own default there.
    if (productId_ != 0x3511 && productId_ != 0x4511)
        WriteSensorReg(0x0A, 0x8000);
    hr = WriteSensorReg(0x20, 0x4040);
    if (hr < 0)
        return hr;
    ApplyResolutionMode();
    SetSpeed(Speed, true);
    highRevision = highRevisionOf(*this);
    return S_OK;
}

int32_t CCmosModel02::StillCaptureSteps(uint8_t resIndex, bool entering, bool)
{
    calvex::enterStillIndex(*this, resIndex);
    if (entering) {
        SetSpeedInternal(0);
        calvex::reapplyExposureLines(*this);
    } else {
        SetSpeed(Speed, true);
    }
    ApplyResolutionMode();
    // The mode is already in place when 0x0B is written, and this write alone decides the result.
    return WriteSensorReg(0x0B, 1);
}

// --- CCmosModel03, CCmosModel04 ---------------------------------------------------------------

template <class Self, int kModel> int32_t calvex::Cmos0304Model<Self, kModel>::SetBinSkip()
{
    // The writes of 0x0100 and 0x0104 form a bracket around the mode change and are undone in
    // reverse order; an early return in between would leave both in their changed state. The
    // this-> is required because these members come from a base that depends on Self.
    this->WriteSensorReg(0x0100, 0);
    this->WriteSensorReg(0x0104, 0x100);
    ApplyResolutionMode();
    SetLineLength();
    this->WriteSensorReg(0x0104, 0);
    this->WriteSensorReg(0x0100, 0x100);
    return this->CallExpoProcTime();
}

template <class Self, int kModel>
calvex::DataTables calvex::Cmos0304Model<Self, kModel>::StartTables() const
{
    // Each instantiation has its own static array, but both refer to the same kCmos0304Init.
    static const DataTable kTables[] = {Data("Cmos0304Init", kCmos0304Init)};
    return TablesOf(kTables);
}

template <class Self, int kModel>
int32_t calvex::Cmos0304Model<Self, kModel>::InitSensorSequence(uint8_t)
{
    // Written with a 30 ms wait ahead of the register defaults, which must not move in front of
    // it.
    this->WriteSensorReg(0x0103, 0x0100);
    this->clock().SleepMs(30);
    int32_t hr = this->WriteSensorRegTable(kCmos0304Init.data(), kCmos0304Init.size());
    if (hr < 0)
        return hr;
    ApplyResolutionMode();
    SetLineLength();
    // The start uses 0x50DC here, while still capture ends with 0x10DE in the same register. A
    // failure returns before the speed is set.
    hr = this->WriteSensorReg(0x301A, 0x50DC);
    if (hr < 0)
        return hr;
    this->SetSpeed(this->Speed, true);
    highRevision = highRevisionOf(*this);
    return S_OK;
}

template <class Self, int kModel>
int32_t calvex::Cmos0304Model<Self, kModel>::StillCaptureSteps(uint8_t resIndex, bool entering,
                                                               bool)
{
    calvex::enterStillIndex(*this, resIndex);
    SetLineLength();
    if (entering) {
        SetSpeedInternal(0);
        calvex::reapplyExposureLines(*this);
    } else {
        this->SetSpeed(this->Speed, true);
    }
    ApplyResolutionMode();
    this->clock().SleepMs(30);
    return this->WriteSensorReg(0x301A, 0x10DE);
}

// The member definitions are in this .cpp, so other files can link just against the instantiations
// named here. A further model on this template needs its own line.
template class calvex::Cmos0304Model<CCmosModel03, 3>;
template class calvex::Cmos0304Model<CCmosModel04, 4>;

// --- CCmosModel05 -----------------------------------------------------------------------------

int32_t CCmosModel05::GetFpgaVersion(uint16_t *version)
{
    // An older FPGA gives E_NOTIMPL and leaves *version alone. A null pointer is allowed and turns
    // the call into a mere test for support.
    if (!calvex::Cmos05NewFpga(fpgaVersion_))
        return E_NOTIMPL;
    if (version)
        *version = fpgaVersion_;
    return S_OK;
}

int32_t CCmosModel05::SetBinSkip()
{
    // Register 0x2000 is touched just when both the board and the FPGA are new. It is set to 0
    // while the sensor is stopped and gets the index after the restart, so index 1 ends with 1,
    // index 2 with 2 and index 0 stays at 0.
    const bool fpgaWindow = newBoard() && calvex::Cmos05NewFpga(fpgaVersion_);
    WriteSensorReg(0x0100, 0);
    ApplyResolutionMode();
    if (fpgaWindow)
        WriteFpgaReg(0x2000, 0);
    SetSpeed(Speed, true);
    WriteSensorReg(0x0100, 0x100);
    if (fpgaWindow && (ResolutionIndex == 1 || ResolutionIndex == 2))
        WriteFpgaReg(0x2000, ResolutionIndex);
    return CallExpoProcTime();
}

int32_t CCmosModel05::InitSensorSequence(uint8_t)
{
    calvex::ChipIdWait w;
    w.limitMs = 3000;
    w.intervalMs = 50;
    w.preset = 0xFFFF;
    // The wait works on 32 bits and the register has 16, hence the local. It starts at 0, so a
    // read that leaves it alone yields 0, which accept refuses.
    w.read = [this](uint32_t *value) {
        uint16_t v = 0;
        const int32_t hr = ReadSensorReg(0x0000, &v);
        *value = v;
        return hr;
    };
    // The low byte is free: 0x2E01 passes, and the preset 0xFFFF does not.
    w.accept = [](uint32_t value) { return (value & 0xFF00) == 0x2E00; };
    int32_t hr = calvex::WaitChipId(clock(), w);
    if (hr < 0)
        return hr;
    WriteSensorReg(0x0103, 0x0100);
    clock().SleepMs(30);
    if (newBoard()) {
        static const uint16_t kBoard[] = {0x0100, 0,      0x31C6, 0x8006, 0x0112, 0x0C0C,
                                          0x31C0, 0x06DB, 0x3140, 0x2214, 0x304A, 0x10};
        // Written pair by pair with the results ignored, unlike the table in the other branch,
        // where a failure ends the start.
        for (size_t i = 0; i < std::size(kBoard); i += 2)
            WriteSensorReg(kBoard[i], kBoard[i + 1]);
        clock().SleepMs(30);
    } else {
        static const uint16_t kSetup[] = {0x0112, 0x0C0C, 0x301A, 0x10,
                                          0x3064, 0x805,  0x31AE, 0x301};
        hr = writeTable(*this, kSetup);
        if (hr < 0)
            return hr;
    }
    hr = WriteSensorReg(0x0100, 0);
    if (hr < 0)
        return hr;
    WriteSensorReg(0x0104, 0x0100);
    // PLL dividers and multipliers: 0x0300, 0x0302, 0x0308, 0x030A, 0x0304, 0x0306.
    uint16_t clocks[6] = {4, 1, 8, 1, 6, 0x73};
    if (newBoard()) {
        const uint16_t board[6] = {4, 1, 0x0C, 1, 8, 0x42};
        std::copy(board, board + 6, clocks);
    } else if (IsUsb2Only()) {
        const uint16_t usb2[6] = {8, 2, 8, 4, 4, 0x80};
        std::copy(usb2, usb2 + 6, clocks);
    }
    const uint16_t table[] = {0x0300, clocks[0], 0x0302, clocks[1], 0x0308, clocks[2],
                              0x030A, clocks[3], 0x0304, clocks[4], 0x0306, clocks[5]};
    hr = writeTable(*this, table);
    if (hr < 0)
        return hr;
    clock().SleepMs(5);
    // Closes what the 0x0104 = 0x0100 write opened before the clock values; the mode follows once
    // the 20 ms have passed.
    WriteSensorReg(0x0104, 0);
    clock().SleepMs(20);
    ApplyResolutionMode();
    WriteSensorReg(0x301A, newBoard() ? 0x001E : 0x10DE);
    clock().SleepMs(30);
    SetSpeed(Speed, true);
    // Stops and starts again through 0x0100 after the speed is set, with 10 ms after each write.
    WriteSensorReg(0x0100, 0);
    clock().SleepMs(10);
    WriteSensorReg(0x0100, 0x0100);
    clock().SleepMs(10);
    return S_OK;
}

int32_t CCmosModel05::StillCaptureSteps(uint8_t resIndex, bool entering, bool)
{
    calvex::enterStillIndex(*this, resIndex);
    if (entering) {
        SetSpeedInternal(0);
        calvex::reapplyExposureLines(*this);
    } else {
        SetSpeed(Speed, true);
    }
    ApplyResolutionMode();
    clock().SleepMs(100);
    // Must match the value the start writes to 0x301A, which also depends on the board.
    WriteSensorReg(0x301A, newBoard() ? 0x001E : 0x10DE);
    clock().SleepMs(100);
    return S_OK;
}

// --- CCmosModel06 -----------------------------------------------------------------------------

int32_t CCmosModel06::GetFpgaVersion(uint16_t *version)
{
    if (!newFpga())
        return E_NOTIMPL;
    if (version)
        *version = fpgaVersion_;
    return S_OK;
}

// Shared by the start and by still capture, which runs it again in full after writing 0x0103.
int32_t CCmosModel06::PrepareReadout()
{
    calvex::ChipIdWait w;
    w.limitMs = 3000;
    w.intervalMs = 50;
    w.preset = 0xFFFF;
    w.read = [this](uint32_t *value) {
        uint16_t v = 0;
        const int32_t hr = ReadSensorReg(0x0000, &v);
        *value = v;
        return hr;
    };
    // An exact match, while model 05 accepts a whole range of low bytes.
    w.accept = [](uint32_t value) { return value == 0x0050; };
    int32_t hr = calvex::WaitChipId(clock(), w);
    if (hr < 0)
        return hr;
    if (newFpga())
        WriteFpgaReg(0x4000, 1);
    uint16_t variant = 0;
    ReadSensorReg(0x3064, &variant);
    // Takes bit 13: 0x2000 gives 1 and 0x1FFF gives 0. The clock branch below reads it, so it has
    // to be set first.
    clockSelect = (variant >> 13) & 1;
    hr = WriteSensorReg(0x0100, 0);
    if (hr < 0)
        return hr;
    WriteSensorReg(0x0104, 0x0100);
    if (newFpga()) {
        WriteSensorReg(0x0304, 6);
        static const uint16_t kClocks[] = {0x0306, 0x64,   0x0302, 1,      0x0300, 6,      0x030A,
                                           1,      0x0308, 0x0C,   0x0104, 0,      kPause, 30};
        hr = writeTable(*this, kClocks);
        if (hr < 0)
            return hr;
    } else {
        WriteSensorReg(0x0304, 8);
        WriteSensorReg(0x0306, 0x46);
        // The value is 2 just when clockSelect is 0 and the link is USB 2, otherwise 1; 0x0302 and
        // 0x030A receive the same one.
        const uint16_t v = (clockSelect == 0 && IsUsb2Only()) ? 2 : 1;
        WriteSensorReg(0x0302, v);
        WriteSensorReg(0x030A, v);
        WriteSensorReg(0x0300, 4);
        WriteSensorReg(0x0308, 12);
    }
    WriteSensorReg(0x0104, 0);
    clock().SleepMs(30);
    // 0x30B4 is written twice in a row, 1 and then 0x11, so the pairs must keep their order.
    static const uint16_t kInit[] = {0x0100, 0,      0x31BE, 0x0B,   0x31AE, 0x0304, 0x31C6,
                                     0x8002, 0x31C0, 0x06DB, 0x0112, 0x0C0C, 0x3F3C, 1,
                                     0x3ED2, 0x449D, 0x31E0, 0x0741, 0x31E6, 0x1000, 0x3EDE,
                                     0x40E0, 0x30B4, 1,      0x30B4, 0x11};
    hr = writeTable(*this, kInit);
    if (hr < 0)
        return hr;
    // Placed between the two tables, so the window is set before 0x301A goes from 0x10 to 0x1E.
    ApplyResolutionTable();
    static const uint16_t kStart[] = {0x301A, 0x10, 0x301E, 0, 0x301A, 0x1E, kPause, 30};
    return writeTable(*this, kStart);
}

int32_t CCmosModel06::InitSensorSequence(uint8_t)
{
    const int32_t hr = PrepareReadout();
    if (hr < 0)
        return hr;
    SetSpeed(Speed, true);
    return S_OK;
}

int32_t CCmosModel06::StillCaptureSteps(uint8_t resIndex, bool entering, bool)
{
    calvex::enterStillIndex(*this, resIndex);
    // The whole readout setup follows this write, including a new chip-id wait with its 3000 ms
    // limit, so switching can take far longer than on the other models.
    WriteSensorReg(0x0103, 0x0100);
    clock().SleepMs(30);
    PrepareReadout();
    if (entering) {
        SetSpeedInternal(0);
        // Time and gain are applied one by one after speed 0; on leaving, a single call covers
        // both once Speed is back.
        CallExpoProcTime();
        CallExpoProcGain();
    } else {
        SetSpeed(Speed, true);
        CallExpoProcBoth();
    }
    clock().SleepMs(200);
    return S_OK;
}

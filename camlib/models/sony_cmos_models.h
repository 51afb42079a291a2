/*
 * Binds each Sony model to the templates that hold its shared behaviour, adding the constants,
 * initial values and methods that differ. The templates take the concrete class as Self, so shared
 * code can read that class's constants at compile time. A stream start runs InitSensorSequence,
 * which writes the start tables and then calls ApplyResolutionMode. On the models with a window
 * this goes through ApplyRoiWindow, which stores the size, to the forced speed setting, which
 * refreshes lineLength. Gain, black level and exposure calls go to shared helpers that receive the
 * model and its stored state.
 */
#pragma once
// The model classes of the CSonyCmos family. Each joins its sensor family, optional I/O mixin and
// processing part; constants and initial member values are the model's own.

#include <cstdint>
#include <type_traits>

#include "camlib/models/sensor_helpers.h"
#include "camlib/models/sony_cmos_board_models.h"
#include "camlib/models/sony_cmos_modes.h"
#include "camlib/models/sony_cmos_start.h"
#include "camlib/models/sony_cmos_timing.h"
#include "camlib/models/sony_cmos_window.h"
#include "camlib/models/usb_model.h"

// Declared ahead because SonyCmosReadoutStopModel compares Self with this type before the class
// itself is defined.
class CSonyCmosModel12;

namespace calvex
{

// A register write, 10 ms, and the write's result: the sensor stop of the CIoUsb models.
int32_t WriteRegAndSettle(CUsb &device, uint16_t address, uint16_t value);

// The models that stop by the shared standby table.
template <class Self> class SonyCmosStandbyModel : public UsbModel<Self, CSonyCmos>
{
public:
    static constexpr UsbTransport kTransport = {1, 4, 0};

    using UsbModel<Self, CSonyCmos>::UsbModel;

    int32_t StopSensorSteps() { return this->WriteReg26Table(kStandbyTable, kStandbyTableWords); }
    DataTables StartTables() const
    {
        // Must name the table that InitSensorSequence sends. It is static so that a result
        // pointing into the array outlives the call.
        static const DataTable kTables[] = {Data("Sony0809Init", kSony0809Init)};
        return TablesOf(kTables);
    }
    // The argument is unused; the mode follows the ResolutionIndex member. The init table and
    // pixel width come first, then the model's output registers, the mode with its window, and
    // last the run table and the ISP. A failed checked step ends the sequence with its error.
    int32_t InitSensorSequence(uint8_t)
    {
        this->clock().SleepMs(100);
        this->WriteReg26(0x3014, 0);
        int32_t hr = this->WriteReg26(0x3015, 3);
        // The || skips the bulk write once the 0x3015 write has failed. The bulk call takes its
        // size in bytes, unlike WriteReg26Table, which counts words; sizeof is right only while
        // kSony0809Init holds its data inline, not as a view or vector.
        if (hr < 0 || (hr = this->bWriteSonyI2CBulk(sizeof kSony0809Init, kSony0809Init.data())) < 0)
            return hr;
        this->WriteReg(0x0200, this->PlbIsWideFormat() ? 1 : 0);
        // 0x3020 is the one value here that differs between the two models: 1 on 08 and 0 on 09.
        // Self has to define kModel08 for this to compile.
        const uint16_t output[] = {0x3020, Self::kModel08 ? 1 : 0, 0x30DC, 0, 0x30DD, 0};
        if ((hr = this->bWriteSonyI2CBulk(sizeof output, output)) < 0)
            return hr;
        // Needs the 0x0200 write above to be done, because the line length set at the end of this
        // call depends on the pixel format.
        ApplyResolutionMode();
        static const uint16_t kRun[] = {0x3000, 0, 0xFFFF, 20, 0x3002, 0};
        if ((hr = this->WriteReg26Table(kRun, 6)) < 0 || (hr = this->IspSetup(4, 4)) < 0)
            return hr;
        return this->WriteReg(0xEE00, 1);
    }
    // Both flags are ignored. The new index is stored first, since the mode step reads it, and the
    // mode registers are written between the standby table and the release table.
    int32_t StillCaptureSteps(uint8_t index, bool, bool)
    {
        this->ResolutionIndex = index;
        this->WriteReg26Table(kStandbyTable, kStandbyTableWords);
        ApplyResolutionMode();
        return this->WriteReg26Table(kSonyRelease, 8);
    }

    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return SonySetExpoTime(*this, kSonyExpo0809, lineLength, roiHeight, this->ResolutionIndex,
                               timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override { return SonySetGain(*this, SonyShape::M0809, gain); }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        // On this family the line length also depends on roiWidth, so the window has to be stored
        // before the speed is set.
        lineLength = Sony0809LineLength(level, this->IsUsb2Only(), this->ResolutionIndex,
                                        this->PlbIsWideFormat(), roiWidth);
        // The length is split into two bytes between 0x3001 = 1 and 0x3001 = 0, and goes out as
        // one bulk write of 8 words, 16 bytes. 1000 (0x3E8) gives 0xE8 in 0x302C and 0x03 in
        // 0x302D.
        const uint16_t t[] = {0x3001, 1, 0x302C, static_cast<uint16_t>(lineLength & 0xFF), 0x302D,
                              static_cast<uint16_t>((lineLength >> 8) & 0xFF), 0x3001, 0};
        return this->bWriteSonyI2CBulk(sizeof t, t);
    }
    int32_t SetBitDepth(uint8_t deep) override
    {
        this->WriteReg(0x0200, deep ? 1 : 0);
        return this->SetSpeed(this->Speed, true);
    }
    int32_t SetConversionGain(uint8_t mode) override
    {
        // Any nonzero mode counts as 1. The gain is processed again afterwards, so that it is
        // applied under the new conversion gain; the status returned is that of this second step.
        this->WriteReg26(0x3030, mode ? 1 : 0);
        return this->CallExpoProcGain();
    }
    Rect AlignRoi(const Rect &rect) override
    {
        return SonyAlignRoi(kSonyAlign0809, rect, this->ResolutionIndex, 3840, 2160);
    }
    int32_t SetBlackLevel(uint16_t level) override
    {
        return SonySetBlackLevel(*this, SonyShape::M0809, level, this->PlbIsWideFormat());
    }
    int32_t GetSensorTemperature(int16_t *tenthsC) override
    {
        return SonySensorTemperature(this->ReadTempSensor(), tenthsC);
    }
    int32_t GetFpgaVersion(uint16_t *version) override
    {
        *version = this->fpgaVersion_;
        return 0;
    }
    // Index 0 reads mirrored: the start counts from the right edge.
    int32_t WriteRoiRegs(const Rect &rect) override
    {
        const Rect r = SonyAllZero(rect) ? SonyFullFrame(*this) : rect;
        // At index 0 a window from left 100 to right 1380 starts at 3840 - 1380 = 2460, with its
        // width of 1280 unchanged. At the other indexes it starts at left.
        const uint16_t x = static_cast<uint16_t>(this->ResolutionIndex == 0 ? 3840 - r.right : r.left);
        return ApplyRoiWindow(static_cast<uint16_t>(r.right - r.left),
                              static_cast<uint16_t>(r.bottom - r.top), x,
                              static_cast<uint16_t>(r.top));
    }
    // Takes a start that is already mirrored where needed. The size is stored before SetSpeed
    // because SetSpeedInternal reads roiWidth and the exposure reads roiHeight.
    int32_t ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
    {
        roiWidth = w;
        roiHeight = h;
        Sony0809Window(*this, this->ResolutionIndex, w, h, x, y);
        return this->SetSpeed(this->Speed, true);
    }
    // The mode word, the sensor mode block of the resolution and its full-frame window.
    int32_t ApplyResolutionMode()
    {
        const bool full = this->ResolutionIndex == 0;
        this->WriteReg(0x2000, full ? 0 : 1);
        if (full)
            this->bWriteSonyI2CBulk(sizeof kSony0809ModeFull, kSony0809ModeFull);
        else
            this->bWriteSonyI2CBulk(sizeof kSony0809ModeBinned, kSony0809ModeBinned);
        const Rect f = SonyFullFrame(*this);
        // Bypasses the mirroring in WriteRoiRegs: a full frame starts at 0 counted from either
        // edge.
        return ApplyRoiWindow(static_cast<uint16_t>(f.right), static_cast<uint16_t>(f.bottom), 0,
                              0);
    }

    // Start values only. SetSpeedInternal replaces the line length and ApplyRoiWindow the two
    // sizes; SetExpoTime reads the line length and height as they stand.
    uint32_t lineLength = 1000;
    uint32_t roiHeight = 2160;
    uint32_t roiWidth = 3840;
};

// The models that stop by ending readout (0x0A00 = 0) and then writing 0x1002 = 1.
template <class Self, const SonyExpoRow &kExpo, const SonyLevelTable &kLevels>
class SonyCmosReadoutStopModel : public UsbModel<Self, CSonyCmos>
{
    // By type, not by comparing the rows' addresses: that is no constant expression where the
    // sanitizers are on.
    static constexpr bool kModel12 = std::is_same_v<Self, CSonyCmosModel12>;
    // Used both as the limit in AlignRoi and as the base for mirroring in WriteRoiRegs, so aligned
    // windows and their mirrored starts refer to the same frame.
    static constexpr int32_t kFullHeight = kModel12 ? 3000 : 2160;

public:
    static constexpr UsbTransport kTransport = {1, 4, 0};

    using UsbModel<Self, CSonyCmos>::UsbModel;

    int32_t StopSensorSteps() { return SonyReadoutStandbyStop(*this); }
    DataTables StartTables() const
    {
        // The choice depends only on Self, and each instantiation has its own static array, so 10
        // and 12 do not share the entry.
        static const DataTable kTables[] = {kModel12 ? Data("Sony12Init", kSony12Init)
                                                     : Data("Sony10Init", kSony10Init)};
        return TablesOf(kTables);
    }
    // Common registers, the model's init table, pixel width, output table and mode are written
    // before 0x1002 is cleared and readout restarts. The argument is unused. An error in a table
    // write returns at once, before the restart.
    int32_t InitSensorSequence(uint8_t)
    {
        this->clock().SleepMs(30);
        // The same address appears again and again with different values, so these are sequences
        // and not a register map: pairs must not be merged or sorted. The counts passed below are
        // words, 8 for these 4 pairs.
        static const uint16_t kCommon[] = {0x1002, 0x8916, 0x1002, 0x8A00, 0x1002, 0x8B16,
                                           0x1002, 0x8C00};
        static const uint16_t kOutput10[] = {0x1002, 0x510,  0x1002, 0xE01,  0x1002, 0x1B00,
                                             0x1002, 0x1C10, 0x1002, 0x9E0A, 0x1002, 0xA008,
                                             0x1004, 0x1209, 0x1002, 0x36F0};
        static const uint16_t kOutput12[] = {0x1002, 0x510,  0x1002, 0xE01, 0x1002, 0x1C10,
                                             0x1004, 0x1209, 0x1002, 0x36F0};
        int32_t hr = this->WriteRegTable(kCommon, 8);
        if (hr < 0)
            return hr;
        hr = kModel12 ? this->WriteRegTable(kSony12Init.data(), kSony12Init.size())
                      : this->WriteRegTable(kSony10Init.data(), kSony10Init.size());
        if (hr < 0)
            return hr;
        this->WriteReg(0x0200, this->PlbIsWideFormat() ? 1 : 0);
        // 12 sends 5 pairs and 10 sends 8, hence 10 and 16 words. Each count belongs to its own
        // table.
        hr = kModel12 ? this->WriteRegTable(kOutput12, 10) : this->WriteRegTable(kOutput10, 16);
        if (hr < 0)
            return hr;
        ApplyResolutionMode();
        // Takes back the 0x1002 = 1 of the stop steps. The 25 ms pause has to lie between this
        // write and the readout restart.
        this->WriteReg(0x1002, 0);
        this->clock().SleepMs(25);
        RestartReadout(0xFFFF);
        if ((hr = this->IspSetup(kModel12 ? 1 : 4, 2)) < 0)
            return hr;
        // Inclusive at both ends: 0x202 and 0xFFF get the write, 0x201 and 0x1000 do not. The
        // lower bound is one above that of CSonyCmosModel07.
        if (this->fpgaVersion_ >= 0x202 && this->fpgaVersion_ <= 0xFFF)
            this->WriteReg(0xEE00, 1);
        return S_OK;
    }
    // Only the index is used; both flags are ignored.
    int32_t StillCaptureSteps(uint8_t index, bool, bool)
    {
        return SonyStandbyModeSwitch(*this, index);
    }

    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return SonySetExpoTime(*this, kExpo, lineLength, roiHeight, this->ResolutionIndex, timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override { return SonySetGain(*this, SonyShape::M1012, gain); }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        // Stored at full width for the exposure code, while the register below gets the low 16
        // bits.
        lineLength = SonyLevelLineLength(kLevels, level, this->IsUsb2Only(),
                                         this->ResolutionIndex, this->PlbIsWideFormat());
        return this->WriteReg(0x8000, static_cast<uint16_t>(lineLength));
    }
    int32_t SetBitDepth(uint8_t deep) override
    {
        this->WriteReg(0x0200, deep ? 1 : 0);
        return this->SetSpeed(this->Speed, true);
    }
    Rect AlignRoi(const Rect &rect) override
    {
        return SonyAlignRoi(kSonyAlign1012, rect, this->ResolutionIndex, 4096, kFullHeight);
    }
    int32_t SetBlackLevel(uint16_t level) override
    {
        return SonySetBlackLevel(*this, SonyShape::M1012, level, this->PlbIsWideFormat());
    }
    int32_t GetSensorTemperature(int16_t *tenthsC) override
    {
        // Reads a temperature register and decodes it by a layout constant, where the standby
        // models convert the value of ReadTempSensor().
        return this->ReadTemperatureReg(tenthsC, kSony1012TemperatureLayout);
    }
    int32_t GetFpgaVersion(uint16_t *version) override
    {
        *version = this->fpgaVersion_;
        return 0;
    }
    // Index 0 reads mirrored: the start counts from the bottom edge.
    int32_t WriteRoiRegs(const Rect &rect) override
    {
        const Rect r = SonyAllZero(rect) ? SonyFullFrame(*this) : rect;
        // At index 0 the result depends on the model's height: a bottom edge of 1180 gives 2160 -
        // 1180 = 980 on 10 and 3000 - 1180 = 1820 on 12.
        const uint16_t y =
            static_cast<uint16_t>(this->ResolutionIndex == 0 ? kFullHeight - r.bottom : r.top);
        return ApplyRoiWindow(static_cast<uint16_t>(r.right - r.left),
                              static_cast<uint16_t>(r.bottom - r.top),
                              static_cast<uint16_t>(r.left), y);
    }
    int32_t ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
    {
        // Windows at other indexes leave roiHeight alone, so exposure there is still worked out
        // with the height of the last index 0 window.
        if (this->ResolutionIndex == 0)
            roiHeight = h;
        Sony1012Window(*this, this->ResolutionIndex, this->fpgaVersion_, kModel12, w, h, x, y);
        return this->SetSpeed(this->Speed, true);
    }
    int32_t ApplyResolutionMode()
    {
        // The window step is handed over as a callback, so the helper decides where it falls among
        // its own mode writes. The lambda captures this and must not be kept beyond the call.
        return SonyGroup1Mode(*this, this->ResolutionIndex, this->fpgaVersion_, [this] {
            const Rect f = SonyFullFrame(*this);
            return ApplyRoiWindow(static_cast<uint16_t>(f.right), static_cast<uint16_t>(f.bottom),
                                  0, 0);
        });
    }
    // The calvex:: is needed: inside the class the member name hides the free function, and an
    // unqualified call would find only this member.
    int32_t RestartReadout(uint16_t value) { return calvex::RestartReadout(*this, value, true); }

    uint32_t lineLength = 736;
    // Stands until the first window at index 0 replaces it.
    uint32_t roiHeight = 4096;
};

// The models whose readout restarts through 0x0A00 with the 10 ms pause; unless the model has its
// own, the stop is that restart with 0.
template <class Self> class SonyCmosRestartModel : public UsbModel<Self, CSonyCmos>
{
public:
    static constexpr UsbTransport kTransport = {1, 4, 0};

    using UsbModel<Self, CSonyCmos>::UsbModel;

    // Inherited as it is by 06 and 13. 11 and 14 declare their own stop, which makes the same
    // restart call and then writes one more register.
    int32_t StopSensorSteps() { return RestartReadout(0); }
    int32_t RestartReadout(uint16_t value) { return calvex::RestartReadout(*this, value, true); }
};

} // namespace calvex

// Derives from UsbModel directly because its restart leaves out the pause built into
// SonyCmosRestartModel. It is also the one model here that keeps separate window sizes for index 0
// and for the other indexes.
class CSonyCmosModel05 : public calvex::UsbModel<CSonyCmosModel05, CSonyCmos>
{
public:
    // A reference, so the traits are not copied; the object it names must have static storage for
    // this to be a constant expression.
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel05;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    int32_t StopSensorSteps();
    int32_t RestartReadoutNoWait(uint16_t value);
    int32_t SetExpoTime(uint32_t timeUs) override;
    int32_t SetExpoGain(uint16_t gain) override;
    int32_t SetSpeedInternal(uint16_t level) override;
    int32_t SetBitDepth(uint8_t deep) override;
    uint32_t InitFeatureFlags() override;
    int32_t SetSharpen(uint16_t value) override;
    calvex::Rect AlignRoi(const calvex::Rect &rect) override;
    int32_t GetFpgaVersion(uint16_t *version) override;
    int32_t WriteRoiRegs(const calvex::Rect &rect) override;
    int32_t ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);
    // The sensor mode of the current resolution and its full-frame window (or speed setting).
    int32_t ApplyResolutionMode();
    int32_t SetBlackLevel(uint16_t level) override;
    int32_t InitSensorSequence(uint8_t resIndex);
    calvex::DataTables StartTables() const;
    int32_t StillCaptureSteps(uint8_t index, bool entering, bool raw);

    uint32_t lineLength = 1008;
    // Written only by windows at index 0 and read by SetExpoTime at every index.
    uint16_t roiHeight = 2048;
    uint16_t roiWidth = 3072;
    // Half of the full size in each direction: 3072 / 2 = 1536 and 2048 / 2 = 1024. Windows at a
    // nonzero index overwrite these two and leave the pair above alone.
    uint16_t binRoiWidth = 1536;
    uint16_t binRoiHeight = 1024;
};

// Takes stop and restart from the base. Only the window height is kept, since neither its line
// length nor its exposure takes a width.
class CSonyCmosModel06 : public calvex::SonyCmosRestartModel<CSonyCmosModel06>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel06;
    using SonyCmosRestartModel::SonyCmosRestartModel;

    int32_t SetExpoTime(uint32_t timeUs) override;
    int32_t SetExpoGain(uint16_t gain) override;
    int32_t SetSpeedInternal(uint16_t level) override;
    int32_t SetBitDepth(uint8_t deep) override;
    calvex::Rect AlignRoi(const calvex::Rect &rect) override;
    int32_t GetFpgaVersion(uint16_t *version) override;
    int32_t WriteRoiRegs(const calvex::Rect &rect) override;
    int32_t ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);
    // The sensor mode of the current resolution and its full-frame window (or speed setting).
    int32_t ApplyResolutionMode();
    int32_t InitSensorSequence(uint8_t resIndex);
    calvex::DataTables StartTables() const;
    int32_t StillCaptureSteps(uint8_t index, bool entering, bool raw);

    uint32_t lineLength = 1000;
    // A start value; ApplyRoiWindow replaces it at every index, also with the full-frame window of
    // a mode change.
    uint32_t roiHeight = 3840;
};

// Differs from its neighbours in where the line length goes: SetSpeedInternal writes it to sensor
// registers in two bytes instead of to 0x8000. It stops by the standby table, so it needs no
// readout restart of its own.
class CSonyCmosModel07 : public calvex::UsbModel<CSonyCmosModel07, CSonyCmos>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel07;
    static constexpr calvex::UsbTransport kTransport = {1, 4, 0};

    using UsbModel::UsbModel;

    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t resIndex);
    calvex::DataTables StartTables() const;
    int32_t StopSensorSteps();
    // Holds the whole body of InitSensorSequence, which only forwards to it.
    int32_t PrepareReadout();
    int32_t SetExpoTime(uint32_t timeUs) override;
    int32_t SetExpoGain(uint16_t gain) override;
    int32_t SetSpeedInternal(uint16_t level) override;
    int32_t SetBitDepth(uint8_t deep) override;
    calvex::Rect AlignRoi(const calvex::Rect &rect) override;
    int32_t GetFpgaVersion(uint16_t *version) override;
    int32_t WriteRoiRegs(const calvex::Rect &rect) override;
    int32_t ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);
    int32_t SetBlackLevel(uint16_t level) override;
    int32_t GetSensorTemperature(int16_t *tenthsC) override;
    // The sensor mode of the current resolution and its full-frame window (or speed setting).
    int32_t ApplyResolutionMode();
    int32_t StillCaptureSteps(uint8_t index, bool entering, bool raw);

    uint32_t lineLength = 1000;
    uint32_t roiHeight = 3840;
};

class CSonyCmosModel08 : public calvex::SonyCmosStandbyModel<CSonyCmosModel08>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel08;
    // Read by the base in InitSensorSequence, where it selects the value of 0x3020. 09 must define
    // it as well, with false.
    static constexpr bool kModel08 = true;
    using SonyCmosStandbyModel::SonyCmosStandbyModel;
};

class CSonyCmosModel09 : public calvex::SonyCmosStandbyModel<CSonyCmosModel09>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel09;
    static constexpr bool kModel08 = false;
    using SonyCmosStandbyModel::SonyCmosStandbyModel;

    int32_t ResetSensor() override
    {
        // The count is in words, so the table holds 5 address and value pairs.
        return WriteReg26Table(calvex::kSony09ResetTable, 10);
    }
};

// The exposure row and level table are reference template arguments, so they must be objects with
// static storage. They are fixed at compile time and take no space in the model.
class CSonyCmosModel10 : public calvex::SonyCmosReadoutStopModel<CSonyCmosModel10, calvex::kSonyExpo10,
                                                            calvex::kSonyLevels10>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel10;
    using SonyCmosReadoutStopModel::SonyCmosReadoutStopModel;
};

// Has no window methods of its own and keeps no size. A mode change therefore ends in the speed
// setting alone, and exposure is worked out with a height of 0.
class CSonyCmosModel11 : public calvex::SonyCmosRestartModel<CSonyCmosModel11>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel11;
    using SonyCmosRestartModel::SonyCmosRestartModel;

    // Hides the stop of SonyCmosRestartModel but still begins with the inherited
    // RestartReadout(0), pause included, before the sensor write.
    int32_t StopSensorSteps();
    int32_t SetExpoTime(uint32_t timeUs) override;
    int32_t SetExpoGain(uint16_t gain) override;
    int32_t SetSpeedInternal(uint16_t level) override;
    int32_t SetBitDepth(uint8_t deep) override;

    int32_t SetBlackLevel(uint16_t level) override;
    int32_t GetFpgaVersion(uint16_t *version) override;
    // The sensor mode of the current resolution and its full-frame window (or speed setting).
    int32_t ApplyResolutionMode();
    int32_t WriteSensorReg8Table(const uint16_t *table, uint16_t words)
    {
        return calvex::SonyWriteSensorReg8Table(*this, table, words);
    }
    int32_t InitSensorSequence(uint8_t resIndex);
    calvex::DataTables StartTables() const;
    int32_t StillCaptureSteps(uint8_t index, bool entering, bool raw);

    uint32_t lineLength = 530;
};

// The base recognises this type by name and then switches to the 3000-line height, the kSony12Init
// table, the shorter output table and a different first IspSetup argument.
class CSonyCmosModel12 : public calvex::SonyCmosReadoutStopModel<CSonyCmosModel12, calvex::kSonyExpo12,
                                                            calvex::kSonyLevels12>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel12;
    using SonyCmosReadoutStopModel::SonyCmosReadoutStopModel;
};

// Like 11 it keeps only a line length, with no window size. It adds the sharpening pair, whose
// feature bit is reported from FPGA version 0x600 on.
class CSonyCmosModel13 : public calvex::SonyCmosRestartModel<CSonyCmosModel13>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel13;
    using SonyCmosRestartModel::SonyCmosRestartModel;

    int32_t SetExpoTime(uint32_t timeUs) override;
    int32_t SetExpoGain(uint16_t gain) override;
    int32_t SetSpeedInternal(uint16_t level) override;
    int32_t SetBitDepth(uint8_t deep) override;
    uint32_t InitFeatureFlags() override;
    int32_t SetSharpen(uint16_t value) override;
    int32_t GetFpgaVersion(uint16_t *version) override;
    // The sensor mode of the current resolution and its full-frame window (or speed setting).
    int32_t ApplyResolutionMode();
    int32_t InitSensorSequence(uint8_t resIndex);
    calvex::DataTables StartTables() const;
    int32_t StillCaptureSteps(uint8_t index, bool entering, bool raw);

    uint32_t lineLength = 2320;
};

// Keeps both window sizes because its line timing write needs them, mirrors the horizontal start
// at every index, and reads the FPGA version from the device instead of the cached value.
class CSonyCmosModel14 : public calvex::SonyCmosRestartModel<CSonyCmosModel14>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel14;
    using SonyCmosRestartModel::SonyCmosRestartModel;

    int32_t StopSensorSteps();
    int32_t SetExpoTime(uint32_t timeUs) override;
    int32_t SetExpoGain(uint16_t gain) override;
    int32_t SetSpeedInternal(uint16_t level) override;
    int32_t SetBitDepth(uint8_t deep) override;

    int32_t SetBlackLevel(uint16_t level) override;
    calvex::Rect AlignRoi(const calvex::Rect &rect) override;
    int32_t GetFpgaVersion(uint16_t *version) override;
    int32_t WriteRoiRegs(const calvex::Rect &rect) override;
    int32_t ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);
    int32_t InitSensorSequence(uint8_t resIndex);
    calvex::DataTables StartTables() const;
    int32_t StillCaptureSteps(uint8_t index, bool entering, bool raw);
    // The readout mode of the resolution, then its full-frame window.
    int32_t ApplyResolutionMode();

    uint32_t lineLength = 1000;
    // ApplyRoiWindow replaces both sizes at every index. They are 16 bits wide, like its
    // arguments, so storing them loses nothing.
    uint16_t roiHeight = 4928;
    uint16_t roiWidth = 4928;
};

// Shares SonyCmosTriggerModel with 17; the two differ in the flag, false here and true there, and
// in their USB traits.
class CSonyCmosModel15 : public calvex::SonyCmosTriggerModel<CSonyCmosModel15, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel15;
    using SonyCmosTriggerModel::SonyCmosTriggerModel;
};

class CSonyCmosModel16 : public calvex::SonyCmosIoUsbModel<CSonyCmosModel16, calvex::kSonyIoUsb16>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel16;
    // 16 and 18 use 50.0, while 20 and 22 use 49.005. It belongs to the concrete class and not to
    // the kSonyIoUsb row, so a new model on this base has to choose its own.
    static constexpr double kClockFactor = 50.0;
    using SonyCmosIoUsbModel::SonyCmosIoUsbModel;
};

class CSonyCmosModel17 : public calvex::SonyCmosTriggerModel<CSonyCmosModel17, true>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel17;
    using SonyCmosTriggerModel::SonyCmosTriggerModel;
};

class CSonyCmosModel18 : public calvex::SonyCmosIoUsbModel<CSonyCmosModel18, calvex::kSonyIoUsb18>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel18;
    static constexpr double kClockFactor = 50.0;
    using SonyCmosIoUsbModel::SonyCmosIoUsbModel;
};

// Shares its base with 21, which passes true for the flag. All other behaviour comes from the
// template.
class CSonyCmosModel19 : public calvex::SonyCmosLongExposureModel<CSonyCmosModel19, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel19;
    using SonyCmosLongExposureModel::SonyCmosLongExposureModel;
};

class CSonyCmosModel20 : public calvex::SonyCmosIoUsbModel<CSonyCmosModel20, calvex::kSonyIoUsb20>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel20;
    static constexpr double kClockFactor = 49.005;
    using SonyCmosIoUsbModel::SonyCmosIoUsbModel;
};

class CSonyCmosModel21 : public calvex::SonyCmosLongExposureModel<CSonyCmosModel21, true>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel21;
    using SonyCmosLongExposureModel::SonyCmosLongExposureModel;
};

class CSonyCmosModel22 : public calvex::SonyCmosIoUsbModel<CSonyCmosModel22, calvex::kSonyIoUsb22>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel22;
    static constexpr double kClockFactor = 49.005;
    using SonyCmosIoUsbModel::SonyCmosIoUsbModel;
};

// Uses the same base as 24 with the flag false. It brings only a stop, which ends readout by
// writing 0x0A00 directly.
class CSonyCmosModel23 : public calvex::SonyCmos16mpModel<CSonyCmosModel23, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel23;
    using SonyCmos16mpModel::SonyCmos16mpModel;

    int32_t StopSensorSteps();
};

class CSonyCmosModel24 : public calvex::SonyCmos16mpModel<CSonyCmosModel24, true>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel24;
    using SonyCmos16mpModel::SonyCmos16mpModel;

    int32_t StopSensorSteps();
    // Declared here because the stop of this model calls it with 0. The true selects the form with
    // the pause, so the register write that follows in the stop comes after that wait.
    int32_t RestartReadout(uint16_t value) { return calvex::RestartReadout(*this, value, true); }
};

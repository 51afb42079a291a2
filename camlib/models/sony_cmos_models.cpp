/*
 * Supplies the register sequences of Sony sensor models 05 to 14 that need their own code, and the
 * stop steps of 23 and 24. A resolution change writes the sensor mode and, on the models with a
 * window, passes the full frame to ApplyRoiWindow. That stores the size in the model, writes the
 * window registers and ends in a forced SetSpeed. The speed step derives lineLength, which the
 * exposure code then reads along with the stored height. The order therefore matters: pixel format
 * and window first, line length next, exposure last.
 */
#include "camlib/models/sony_cmos_models.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/models/cmos_curves.h"
#include "camlib/models/sensor_helpers.h"

int32_t CSonyCmosModel05::StopSensorSteps()
{
    // The result of the restart is dropped; the caller gets the status of the 0x3009 write, held
    // in hr across the 20 ms sleep, so the pause also follows a failed write.
    RestartReadoutNoWait(0);
    const int32_t hr = WriteReg26(0x3009, 1);
    clock().SleepMs(20);
    return hr;
}

int32_t CSonyCmosModel05::RestartReadoutNoWait(uint16_t value)
{
    // The false drops the pause that the models passing true get; StopSensorSteps brings its own
    // 20 ms sleep after its last write.
    return calvex::RestartReadout(*this, value, false);
}

calvex::DataTables CSonyCmosModel07::StartTables() const
{
    // Static storage keeps the array alive after the return, so a result that points into it stays
    // valid. It names the same settings that PrepareReadout writes, so the two must stay in step.
    static const calvex::DataTable kTables[] = {
        calvex::Data("Sony07StartSettings", calvex::kSony07StartSettings)};
    return calvex::TablesOf(kTables);
}

// The index argument is ignored. The mode comes from the ResolutionIndex member, which must hold
// the wanted value before this call.
int32_t CSonyCmosModel07::InitSensorSequence(uint8_t)
{
    return PrepareReadout();
}

int32_t CSonyCmosModel07::StopSensorSteps()
{
    return WriteReg26Table(calvex::kStandbyTable, calvex::kStandbyTableWords);
}

// Runs the whole start in a fixed order: 0x2000, wake table, start settings, pixel width, output
// table, mode with window, run table, then the ISP. The checked steps return their first error at
// once, which leaves the later registers untouched.
int32_t CSonyCmosModel07::PrepareReadout()
{
    clock().SleepMs(100);
    // Versions below 0x500 get a single 0 in 0x2000 and stop on an error. From 0x500 on the
    // register is pulsed 1, 10 ms, 0, and the results are not looked at.
    if (fpgaVersion_ < 0x500) {
        const int32_t hr = WriteReg(0x2000, 0);
        if (hr < 0)
            return hr;
        clock().SleepMs(10);
    } else {
        WriteReg(0x2000, 1);
        clock().SleepMs(10);
        WriteReg(0x2000, 0);
    }
    static const uint16_t kWake[] = {0x300C, 0x5B, 0x300D, 0x40, 0x314C, 0xC0, 0x314D, 0x00,
                                     0x315A, 0x02, 0x3168, 0x68, 0x316A, 0x7E, 0x319E, 0x00,
                                     0xFFFF, 10};
    // The count is in words, not in address and value pairs: the 9 pairs of kWake make 18. Change
    // it along with the table.
    int32_t hr = WriteReg26Table(kWake, 18);
    if (hr < 0)
        return hr;
    hr = WriteReg26Table(calvex::kSony07StartSettings.data(), calvex::kSony07StartSettings.size());
    if (hr < 0)
        return hr;
    WriteReg26(0x3280, 0);
    // The pixel width goes out before ApplyResolutionMode, because the SetSpeed at the end of that
    // call picks the line length for the same format.
    WriteReg(0x0200, this->PlbIsWideFormat() ? 1 : 0);
    static const uint16_t kOutput[] = {0x319D, 1, 0x3A01, 3, 0x304E, 0, 0x304F, 0, 0x3302, 0,
                                       0x3303, 0, 0x31A0, 0x2A, 0x31A1, 0, 0x31D4, 0, 0x31D5, 0};
    hr = WriteReg26Table(kOutput, 20);
    if (hr < 0)
        return hr;
    ApplyResolutionMode();
    // These pairs come after the mode, window and line length are written, so the sensor does not
    // start on the settings of an earlier mode.
    static const uint16_t kStart[] = {0x3000, 0, 0xFFFF, 20, 0x3002, 0};
    hr = WriteReg26Table(kStart, 6);
    if (hr < 0)
        return hr;
    hr = IspSetup(2, 2);
    if (hr < 0)
        return hr;
    // Both ends are inclusive: 0x201 and 0xFFF get the write, 0x200 and 0x1000 do not.
    if (fpgaVersion_ >= 0x201 && fpgaVersion_ <= 0xFFF)
        WriteReg(0xEE00, 1);
    return S_OK;
}

int32_t CSonyCmosModel11::StopSensorSteps()
{
    RestartReadout(0);
    return WriteSensorReg8(0x00, 3);
}

int32_t CSonyCmosModel14::StopSensorSteps()
{
    RestartReadout(0);
    return WriteReg(0x1000, 1);
}

// 23 writes 0 to 0x0A00 itself, while 24 goes through its RestartReadout(0). Both then finish with
// the same WriteReg8x2 call and return only that call's status.
int32_t CSonyCmosModel23::StopSensorSteps()
{
    WriteReg(0x0A00, 0);
    return WriteReg8x2(0x00, 0);
}

int32_t CSonyCmosModel24::StopSensorSteps()
{
    RestartReadout(0);
    return WriteReg8x2(0x00, 0);
}

int32_t calvex::WriteRegAndSettle(CUsb &device, uint16_t address, uint16_t value)
{
    // The status is kept before the pause, so the 10 ms pass after a failed write too and the
    // caller still sees the error.
    const int32_t hr = device.WriteReg(address, value);
    device.clock().SleepMs(10);
    return hr;
}

// --- Exposure, gain and line timing of 05 to 14 ----------------------------------------------

namespace
{

// 0x0200 carries the pixel width; the forced speed setting then recomputes the line length for
// it and re-applies the exposure.
template <class M> int32_t applyBitDepth(M &m, bool deep)
{
    m.WriteReg(0x0200, deep ? 1 : 0);
    // Speed itself has not changed; the true forces the setting to run again so that the line
    // length follows the new pixel width.
    return m.SetSpeed(m.Speed, true);
}

// The full 32-bit line length is stored in the model before the write, so later exposure
// calculations use it even if the write fails. The register receives only its low 16 bits.
template <class M> int32_t applyLevel(M &m, const calvex::SonyLevelTable &table, uint16_t level)
{
    m.lineLength = calvex::SonyLevelLineLength(table, level, m.IsUsb2Only(), m.ResolutionIndex,
                                               m.PlbIsWideFormat());
    return m.WriteReg(0x8000, static_cast<uint16_t>(m.lineLength));
}

// Sharpening in the camera: strength / 3 to both sharpening registers.
template <class M> int32_t applySharpen(M &m, uint16_t value)
{
    // Integer division drops the remainder: 100 gives 33. 765 gives 255, the top of the 8-bit
    // range, and 768 gives 256, which the mask turns into 0.
    const uint16_t v = static_cast<uint16_t>((value / 3) & 0xFF);
    m.WriteReg(0xBC00, v);
    return m.WriteReg(0xBD00, v);
}

// Added to the base feature flags by 05 and 13 from FPGA version 0x600 on; these are also the two
// models here that override SetSharpen.
constexpr uint32_t kSharpenFeature = 0x8;

} // namespace

int32_t CSonyCmosModel05::SetExpoTime(uint32_t timeUs)
{
    return calvex::SonySetExpoTime(*this, calvex::kSonyExpo05, lineLength, roiHeight,
                                   ResolutionIndex, timeUs);
}
int32_t CSonyCmosModel05::SetExpoGain(uint16_t gain)
{
    return calvex::SonySetGain(*this, calvex::SonyShape::M05, gain);
}
int32_t CSonyCmosModel05::SetSpeedInternal(uint16_t level)
{
    return applyLevel(*this, calvex::kSonyLevels05, level);
}
// The argument is ignored on this model: the pixel width follows the format that PlbIsWideFormat()
// reports.
int32_t CSonyCmosModel05::SetBitDepth(uint8_t)
{
    return applyBitDepth(*this, this->PlbIsWideFormat());
}
uint32_t CSonyCmosModel05::InitFeatureFlags()
{
    return CUsb::InitFeatureFlags() | (fpgaVersion_ >= 0x600 ? kSharpenFeature : 0);
}
int32_t CSonyCmosModel05::SetSharpen(uint16_t value)
{
    return applySharpen(*this, value);
}

int32_t CSonyCmosModel06::SetExpoTime(uint32_t timeUs)
{
    return calvex::SonySetExpoTime(*this, calvex::kSonyExpo06, lineLength, roiHeight,
                                   ResolutionIndex, timeUs);
}
int32_t CSonyCmosModel06::SetExpoGain(uint16_t gain)
{
    return calvex::SonySetGain(*this, calvex::SonyShape::M06, gain);
}
int32_t CSonyCmosModel06::SetSpeedInternal(uint16_t level)
{
    return applyLevel(*this, calvex::kSonyLevels06, level);
}
int32_t CSonyCmosModel06::SetBitDepth(uint8_t deep)
{
    return applyBitDepth(*this, deep != 0);
}

int32_t CSonyCmosModel07::SetExpoTime(uint32_t timeUs)
{
    return calvex::SonySetExpoTime(*this, calvex::kSonyExpo07, lineLength, roiHeight,
                                   ResolutionIndex, timeUs);
}
int32_t CSonyCmosModel07::SetExpoGain(uint16_t gain)
{
    return calvex::SonySetGain(*this, calvex::SonyShape::M07, gain);
}
int32_t CSonyCmosModel07::SetSpeedInternal(uint16_t level)
{
    // The line length lives in the sensor; newer FPGAs need the gain written again after it.
    lineLength = calvex::SonyLevelLineLength(calvex::kSonyLevels07, level, IsUsb2Only(),
                                             ResolutionIndex, this->PlbIsWideFormat());
    // The two length bytes are written between 0x3001 = 1 and 0x3001 = 0, and must stay inside
    // that pair. A length of 1000 (0x3E8) sends 0xE8 to 0x3034 and 0x03 to 0x3035.
    WriteReg26(0x3001, 1);
    WriteReg26(0x3034, static_cast<uint16_t>(lineLength & 0xFF));
    WriteReg26(0x3035, static_cast<uint16_t>((lineLength >> 8) & 0xFF));
    WriteReg26(0x3001, 0);
    if (fpgaVersion_ >= 0x500)
        this->CallExpoProcGain();
    return S_OK;
}
int32_t CSonyCmosModel07::SetBitDepth(uint8_t deep)
{
    return applyBitDepth(*this, deep != 0);
}

int32_t CSonyCmosModel11::SetExpoTime(uint32_t timeUs)
{
    // The height argument is 0 because this model keeps no roiHeight; 13 does the same.
    return calvex::SonySetExpoTime(*this, calvex::kSonyExpo11, lineLength, 0, ResolutionIndex,
                                   timeUs);
}
int32_t CSonyCmosModel11::SetExpoGain(uint16_t gain)
{
    return calvex::SonySetGain(*this, calvex::SonyShape::M11, gain);
}
int32_t CSonyCmosModel11::SetSpeedInternal(uint16_t level)
{
    return applyLevel(*this, calvex::kSonyLevels11, level);
}
int32_t CSonyCmosModel11::SetBitDepth(uint8_t deep)
{
    return applyBitDepth(*this, deep != 0);
}

int32_t CSonyCmosModel13::SetExpoTime(uint32_t timeUs)
{
    return calvex::SonySetExpoTime(*this, calvex::kSonyExpo13, lineLength, 0, ResolutionIndex,
                                   timeUs);
}
int32_t CSonyCmosModel13::SetExpoGain(uint16_t gain)
{
    return calvex::SonySetGain(*this, calvex::SonyShape::M13, gain);
}
int32_t CSonyCmosModel13::SetSpeedInternal(uint16_t level)
{
    return applyLevel(*this, calvex::kSonyLevels13, level);
}
int32_t CSonyCmosModel13::SetBitDepth(uint8_t deep)
{
    return applyBitDepth(*this, deep != 0);
}
uint32_t CSonyCmosModel13::InitFeatureFlags()
{
    return CUsb::InitFeatureFlags() | (fpgaVersion_ >= 0x600 ? kSharpenFeature : 0);
}
int32_t CSonyCmosModel13::SetSharpen(uint16_t value)
{
    return applySharpen(*this, value);
}

int32_t CSonyCmosModel14::SetExpoTime(uint32_t timeUs)
{
    return calvex::SonySetExpoTime(*this, calvex::kSonyExpo14, lineLength, roiHeight,
                                   ResolutionIndex, timeUs);
}
int32_t CSonyCmosModel14::SetExpoGain(uint16_t gain)
{
    return calvex::SonySetGain(*this, calvex::SonyShape::M14, gain);
}
// The line registers depend on the window as well as on the level, so roiWidth and roiHeight must
// be current before this runs. The format is read once, so the timing and the register write
// cannot disagree about it.
int32_t CSonyCmosModel14::SetSpeedInternal(uint16_t level)
{
    const bool wide = this->PlbIsWideFormat();
    const calvex::Sony14Line line =
        calvex::Sony14LineTiming(level, IsUsb2Only(), ResolutionIndex, wide);
    lineLength = line.lineLength;
    return calvex::Sony14WriteLine(*this, roiWidth, roiHeight, wide, line);
}
int32_t CSonyCmosModel14::SetBitDepth(uint8_t deep)
{
    return applyBitDepth(*this, deep != 0);
}

// --- Windows, black level, temperature and FPGA version of 05 to 14 --------------------------

namespace
{

// Keeps the low 16 bits, so a negative difference wraps: -1 becomes 65535. Callers need rectangles
// with right >= left and bottom >= top.
uint16_t u16(int32_t v)
{
    return static_cast<uint16_t>(v);
}

// Answers from the cached fpgaVersion_ without any device access, so it always reports S_OK. The
// version pointer must not be null.
template <class M> int32_t storedFpgaVersion(const M &m, uint16_t *version)
{
    *version = m.fpgaVersion_;
    return S_OK;
}

} // namespace

calvex::Rect CSonyCmosModel05::AlignRoi(const calvex::Rect &rect)
{
    return calvex::SonyAlignRoi(calvex::kSonyAlign05, rect, ResolutionIndex, 3072, 2048);
}
int32_t CSonyCmosModel05::GetFpgaVersion(uint16_t *version)
{
    return storedFpgaVersion(*this, version);
}
int32_t CSonyCmosModel05::WriteRoiRegs(const calvex::Rect &rect)
{
    // An all-zero rectangle stands for the full frame. Any other one is turned from edges into
    // size and start: left 100 and right 1124 give a width of 1024 at x = 100.
    const calvex::Rect r = calvex::SonyAllZero(rect) ? calvex::SonyFullFrame(*this) : rect;
    return ApplyRoiWindow(u16(r.right - r.left), u16(r.bottom - r.top), u16(r.left), u16(r.top));
}
int32_t CSonyCmosModel05::ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
{
    // Only index 0 updates roiWidth and roiHeight; the other indexes have their own pair.
    // SetExpoTime passes roiHeight at every index, so in a binned mode it hands over the height of
    // the last index 0 window.
    if (ResolutionIndex == 0)
        roiWidth = w, roiHeight = h;
    else
        binRoiWidth = w, binRoiHeight = h;
    calvex::Sony05Window(*this, ResolutionIndex, deviceVersion_, w, h, x, y);
    return SetSpeed(Speed, true);
}
int32_t CSonyCmosModel05::SetBlackLevel(uint16_t level)
{
    return calvex::SonySetBlackLevel(*this, calvex::SonyShape::M05, level,
                                     this->PlbIsWideFormat());
}

calvex::Rect CSonyCmosModel06::AlignRoi(const calvex::Rect &rect)
{
    return calvex::SonyAlignRoi(calvex::kSonyAlign06, rect, ResolutionIndex, 3840, 2160);
}
int32_t CSonyCmosModel06::GetFpgaVersion(uint16_t *version)
{
    return storedFpgaVersion(*this, version);
}
int32_t CSonyCmosModel06::WriteRoiRegs(const calvex::Rect &rect)
{
    // Index 0 reads mirrored: the start counts from the bottom edge.
    const calvex::Rect r = calvex::SonyAllZero(rect) ? calvex::SonyFullFrame(*this) : rect;
    // At index 0 a window from top 100 to bottom 1180 starts at 2160 - 1180 = 980. At the other
    // indexes the top is used as it is.
    const uint16_t y = u16(ResolutionIndex == 0 ? 2160 - r.bottom : r.top);
    return ApplyRoiWindow(u16(r.right - r.left), u16(r.bottom - r.top), u16(r.left), y);
}
int32_t CSonyCmosModel06::ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
{
    // The height is stored before SetSpeed, because the exposure that follows the new line length
    // is worked out from it.
    roiHeight = h;
    calvex::Sony06Window(*this, ResolutionIndex, fpgaVersion_, w, h, x, y);
    return SetSpeed(Speed, true);
}

calvex::Rect CSonyCmosModel07::AlignRoi(const calvex::Rect &rect)
{
    return calvex::SonyAlignRoi(calvex::kSonyAlign07, rect, ResolutionIndex, 3840, 2160);
}
int32_t CSonyCmosModel07::GetFpgaVersion(uint16_t *version)
{
    return storedFpgaVersion(*this, version);
}
int32_t CSonyCmosModel07::WriteRoiRegs(const calvex::Rect &rect)
{
    const calvex::Rect r = calvex::SonyAllZero(rect) ? calvex::SonyFullFrame(*this) : rect;
    return ApplyRoiWindow(u16(r.right - r.left), u16(r.bottom - r.top), u16(r.left), u16(r.top));
}
int32_t CSonyCmosModel07::ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
{
    roiHeight = h;
    calvex::Sony07Window(*this, ResolutionIndex, fpgaVersion_, w, h, x, y);
    return SetSpeed(Speed, true);
}
int32_t CSonyCmosModel07::SetBlackLevel(uint16_t level)
{
    return calvex::SonySetBlackLevel(*this, calvex::SonyShape::M07, level,
                                     this->PlbIsWideFormat());
}
int32_t CSonyCmosModel07::GetSensorTemperature(int16_t *tenthsC)
{
    return calvex::SonySensorTemperature(ReadTempSensor(), tenthsC);
}

int32_t CSonyCmosModel11::SetBlackLevel(uint16_t level)
{
    return calvex::SonySetBlackLevel(*this, calvex::SonyShape::M11, level,
                                     this->PlbIsWideFormat());
}
int32_t CSonyCmosModel11::GetFpgaVersion(uint16_t *version)
{
    return storedFpgaVersion(*this, version);
}

int32_t CSonyCmosModel13::GetFpgaVersion(uint16_t *version)
{
    return storedFpgaVersion(*this, version);
}

int32_t CSonyCmosModel14::SetBlackLevel(uint16_t level)
{
    return calvex::SonySetBlackLevel(*this, calvex::SonyShape::M14, level,
                                     this->PlbIsWideFormat());
}
calvex::Rect CSonyCmosModel14::AlignRoi(const calvex::Rect &rect)
{
    // The limits come from SonyFullFrame instead of fixed numbers as on 05, 06 and 07, so right
    // and bottom serve as width and height.
    const calvex::Rect full = calvex::SonyFullFrame(*this);
    return calvex::SonyAlignRoi(calvex::kSonyAlign14, rect, ResolutionIndex, full.right,
                                full.bottom);
}
int32_t CSonyCmosModel14::GetFpgaVersion(uint16_t *version)
{
    // Unlike the other models here, this one reads the version from the device on request, so the
    // call can fail and costs a transfer.
    return ReadReg(0xFEFF, version);
}
int32_t CSonyCmosModel14::WriteRoiRegs(const calvex::Rect &rect)
{
    // Every index reads mirrored: the start counts from the right edge.
    const calvex::Rect full = calvex::SonyFullFrame(*this);
    const calvex::Rect r = calvex::SonyAllZero(rect) ? full : rect;
    // With a full width of 4928, a window from left 0 to right 1000 starts at 4928 - 1000 = 3928.
    return ApplyRoiWindow(u16(r.right - r.left), u16(r.bottom - r.top), u16(full.right - r.right),
                          u16(r.top));
}
int32_t CSonyCmosModel14::ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
{
    // Both sizes must be stored before SetSpeed, since SetSpeedInternal hands them to
    // Sony14WriteLine.
    roiWidth = w;
    roiHeight = h;
    calvex::Sony14Window(*this, ResolutionIndex, w, h, x, y);
    return SetSpeed(Speed, true);
}

// --- Readout modes ---------------------------------------------------------------------------

int32_t CSonyCmosModel05::ApplyResolutionMode()
{
    const uint8_t r = ResolutionIndex;
    // Also guards the kSony05Mode lookup below. A higher index changes nothing, neither mode nor
    // window, and still reports success.
    if (r > 1)
        return S_OK;
    // The place of the 0x2000 write depends on the version: up to 0x500 it comes before the mode
    // table, from 0x501 to 0xFFF after the window. Above 0xFFF it is not written here.
    if (fpgaVersion_ <= 0x500)
        WriteReg(0x2000, r);
    WriteReg26Table(calvex::kSony05Mode[r], 12);
    const calvex::Rect f = calvex::SonyFullFrame(*this);
    ApplyRoiWindow(u16(f.right), u16(f.bottom), 0, 0);
    if (fpgaVersion_ >= 0x501 && fpgaVersion_ <= 0xFFF)
        return WriteReg(0x2000, r);
    return S_OK;
}

int32_t CSonyCmosModel06::ApplyResolutionMode()
{
    // An index above 1 has no mode table and skips this write, but it still gets the full-frame
    // window below.
    if (ResolutionIndex <= 1)
        WriteRegTable(calvex::kSony06Mode[ResolutionIndex], 18);
    const calvex::Rect f = calvex::SonyFullFrame(*this);
    return ApplyRoiWindow(u16(f.right), u16(f.bottom), 0, 0);
}

int32_t CSonyCmosModel07::ApplyResolutionMode()
{
    // Every index other than 0 shares the binned table. The counts are words and must follow the
    // table sizes.
    if (ResolutionIndex == 0)
        WriteReg26Table(calvex::kSony07ModeFull, 86);
    else
        WriteReg26Table(calvex::kSony07ModeBinned, 90);
    const calvex::Rect f = calvex::SonyFullFrame(*this);
    return ApplyRoiWindow(u16(f.right), u16(f.bottom), 0, 0);
}

int32_t CSonyCmosModel11::ApplyResolutionMode()
{
    // Any nonzero index maps to entry 1, which keeps the lookup within two entries. There is no
    // window step here: after the 10 ms pause the forced speed setting alone renews the line
    // length.
    WriteRegTable(calvex::kSony11Mode[ResolutionIndex == 0 ? 0 : 1], 10);
    clock().SleepMs(10);
    return SetSpeed(Speed, true);
}

int32_t CSonyCmosModel13::ApplyResolutionMode()
{
    calvex::Sony13ModeRegs(*this, ResolutionIndex, fpgaVersion_);
    return SetSpeed(Speed, true);
}

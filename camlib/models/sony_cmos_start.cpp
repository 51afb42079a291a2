// Stream starts and still-resolution switches of the Sony CMOS models 05, 06, 07, 11, 13 and 14.
// A start step whose result is examined ends the start with it when it failed; the switches run
// every step and answer the last one's result.

#include "camlib/algo/is_color_mode.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/clock.h"
#include "camlib/models/sony_cmos_models.h"
#include "camlib/models/sony_cmos_start.h"

namespace
{

// Both bounds are included: for 0x501 to 0xFFF, version 0x501 passes, while 0x500 and 0x1000 do
// not.
bool inRange(uint16_t v, uint16_t lo, uint16_t hi)
{
    return v >= lo && v <= hi;
}
uint16_t wideFlag(const PlBase &pl)
{
    return pl.PlbIsWideFormat() ? 1 : 0;
}
// N counts words, two per pair, so the 16 pairs of kSony06InitA are passed as 32. Absent rows are
// part of that count, because a table keeps its full length.
template <size_t N> int32_t table(CUsb &d, const std::array<uint16_t, N> &t)
{
    return d.WriteRegTable(t.data(), N);
}

// The calls pass the length of this table and of kSony05Run as a literal 10 words, five pairs
// each. A pair added here needs that number changed in both the start and the still switch.
const uint16_t kSony05Output[] = {0x3007, 1, 0x3004, 1, 0x3059, 0x12, 0x3066, 6, 0x301B, 0x1E};
// Puts 0x3007 back to 0 after kSony05Output has set it to 1, so it must be sent after that table.
// The 0xFFFF rows pause for 3 and 25 ms.
const uint16_t kSony05Run[] = {0x3007, 0, 0x3000, 6, 0xFFFF, 3, 0x3000, 0, 0xFFFF, 25};

} // namespace

// Without a configuration, ispEnable counts as 0. The answers of all four calls are dropped, so
// the caller cannot learn that a step failed.
void calvex::ispAllSteps(CUsb &d, const CamCfg *cfg, bool mono, uint8_t bayer, uint8_t debayer)
{
    d.IspEn(IsColorMode(cfg ? cfg->ispEnable : 0, mono) ? 1 : 0);
    d.IspEnGamma();
    d.IspSetBayer(bayer);
    d.IspSetDebayer(debayer);
}

using calvex::ispAllSteps;

// --- 05 --------------------------------------------------------------------------------------

calvex::DataTables CSonyCmosModel05::StartTables() const
{
    static const calvex::DataTable kTables[] = {calvex::Data("Sony05Init", calvex::kSony05Init)};
    return calvex::TablesOf(kTables);
}

// A failed init, output or run table ends the start at once. The answers of the single register
// writes, the resolution mode and the readout restart are dropped, so S_OK does not prove that
// those worked.
int32_t CSonyCmosModel05::InitSensorSequence(uint8_t)
{
    clock().SleepMs(30);
    WriteReg26(0x3009, 1);
    clock().SleepMs(20);
    int32_t hr = WriteReg26Table(calvex::kSony05Init.data(), calvex::kSony05Init.size());
    if (hr < 0)
        return hr;
    WriteReg(0x0200, wideFlag(*this));
    if ((hr = WriteReg26Table(kSony05Output, 10)) < 0)
        return hr;
    if (inRange(fpgaVersion_, 0x501, 0xFFF))
        WriteReg(0x2000, 2);
    if ((hr = WriteReg26Table(kSony05Run, 10)) < 0)
        return hr;
    ApplyResolutionMode();
    RestartReadoutNoWait(0xFFFF);
    // ISP on by the colour state, gamma, and the Bayer order and demosaic of the resolution.
    const bool binned = ResolutionIndex != 0;
    ispAllSteps(*this, cfg_, (Model->flag & MODEL_FLAG_MONO) != 0, binned ? 2 : 4,
                binned ? 4 : 2);
    // For these versions 4 and 2 replace what ispAllSteps has just set, whatever the resolution:
    // at index 1, version 0x300 goes from 2 and 4 to 4 and 2, while 0x1FF keeps 2 and 4. The block
    // must therefore stay after that call.
    if (inRange(fpgaVersion_, 0x200, 0xFFF)) {
        IspSetBayer(4);
        IspSetDebayer(2);
        WriteReg(0xEE00, 1);
    }
    if (inRange(fpgaVersion_, 0x600, 0xFFF))
        WriteReg(0xBE00, 14);
    return S_OK;
}

// Repeats the start's sensor writes from 0x3009 on, but in another order: mode, exposure and gain
// come before the run table here, while the start applies the mode after it. Neither flag is used.
int32_t CSonyCmosModel05::StillCaptureSteps(uint8_t index, bool, bool)
{
    // ApplyResolutionMode takes no index, so the new one has to be stored before that call.
    ResolutionIndex = index;
    IspSetBayer(index != 0 ? 2 : 4);
    IspSetDebayer(index != 0 ? 4 : 2);
    if (inRange(fpgaVersion_, 0x200, 0xFFF)) {
        IspSetBayer(4);
        IspSetDebayer(2);
    }
    WriteReg26(0x3009, 1);
    clock().SleepMs(20);
    WriteReg26Table(calvex::kSony05Init.data(), calvex::kSony05Init.size());
    WriteReg(0x0200, wideFlag(*this));
    WriteReg26Table(kSony05Output, 10);
    ApplyResolutionMode();
    CallExpoProcGain();
    WriteReg26Table(kSony05Run, 10);
    return RestartReadoutNoWait(0xFFFF);
}

// --- 06 --------------------------------------------------------------------------------------

calvex::DataTables CSonyCmosModel06::StartTables() const
{
    static const calvex::DataTable kTables[] = {calvex::Data("Sony06InitA", calvex::kSony06InitA),
                                                calvex::Data("Sony06InitB", calvex::kSony06InitB)};
    return calvex::TablesOf(kTables);
}

int32_t CSonyCmosModel06::InitSensorSequence(uint8_t)
{
    clock().SleepMs(100);
    WriteReg(0x0200, wideFlag(*this));
    ApplyResolutionMode();
    int32_t hr = table(*this, calvex::kSony06InitA);
    if (hr < 0)
        return hr;
    // Data bytes that depend on the resolution: index 1 has its own pair, and every other index
    // uses 0x3C and 0x11.
    const uint16_t a = ResolutionIndex == 1 ? 0x80 : 0x3C;
    const uint16_t b = ResolutionIndex == 1 ? 0x08 : 0x11;
    // Registers 0x1003 and 0x1005 address pages 3 and 5; the value carries the address in its high
    // byte and the data in its low byte. At index 1, 0x2C00 + 0x80 = 0x2C80 puts 0x80 into
    // register 0x2C. The casts are needed because each sum is an int, which a braced uint16_t list
    // rejects when it is not constant.
    const uint16_t clocks[] = {0x1003, static_cast<uint16_t>(0x2C00 + a),
                               0x1003, static_cast<uint16_t>(0x2D00 + b),
                               0x1003, static_cast<uint16_t>(0x4A00 + a),
                               0x1003, static_cast<uint16_t>(0x4B00 + b),
                               0x1005, static_cast<uint16_t>(0xB600 + a),
                               0x1005, static_cast<uint16_t>(0xB700 + b),
                               0x1005, static_cast<uint16_t>(0xB800 + a),
                               0x1005, static_cast<uint16_t>(0xB900 + b)};
    // The chain stops at the first failure with that step's code in hr, so the readout restarts
    // only after both tables were accepted.
    if ((hr = WriteRegTable(clocks, 16)) < 0 || (hr = table(*this, calvex::kSony06InitB)) < 0 ||
        (hr = RestartReadout(0xFFFF)) < 0)
        return hr;
    // One value serves as both Bayer order and demosaic: version 0x300 gives 4 at index 0 and 2 at
    // index 1, and version 0x100 gives 2 at both.
    const uint8_t c = (inRange(fpgaVersion_, 0x200, 0xFFF) && ResolutionIndex == 0) ? 4 : 2;
    ispAllSteps(*this, cfg_, (Model->flag & MODEL_FLAG_MONO) != 0, c, c);
    if (inRange(fpgaVersion_, 0x200, 0xFFF))
        WriteReg(0xEE00, 1);
    return S_OK;
}

int32_t CSonyCmosModel06::StillCaptureSteps(uint8_t index, bool, bool)
{
    ResolutionIndex = index;
    // The mode change and its 25 ms wait sit between a readout restart with 0 and one with 0xFFFF;
    // keep them inside that pair.
    RestartReadout(0);
    ApplyResolutionMode();
    clock().SleepMs(25);
    const uint8_t c = (inRange(fpgaVersion_, 0x200, 0xFFF) && index == 0) ? 4 : 2;
    IspSetBayer(c);
    IspSetDebayer(c);
    return RestartReadout(0xFFFF);
}

// --- 07 --------------------------------------------------------------------------------------

int32_t CSonyCmosModel07::StillCaptureSteps(uint8_t index, bool, bool)
{
    ResolutionIndex = index;
    // From version 0x500 up, with no upper limit, PrepareReadout and the exposure and gain update
    // do the whole switch. Older versions go through sensor standby instead.
    if (fpgaVersion_ >= 0x500) {
        PrepareReadout();
        return CallExpoProcGain();
    }
    WriteReg26Table(calvex::kStandbyTable, calvex::kStandbyTableWords);
    ApplyResolutionMode();
    // The 8 is the word count of kSonyRelease, which waits 25 ms, clears 0x3000, waits 20 ms and
    // clears 0x3002. It has to come last, as it ends the standby in which the mode was written.
    return WriteReg26Table(calvex::kSonyRelease, 8);
}

// --- 11 --------------------------------------------------------------------------------------

namespace
{

// The 8-bit sensor registers 0x03, 0x04, 0x05 and 0xB6 of a resolution.
const uint16_t kSony11Timing[2][4] = {{0, 0, 7, 71}, {51, 137, 77, 103}};

} // namespace

calvex::DataTables CSonyCmosModel11::StartTables() const
{
    // Listed in the order in which InitSensorSequence sends them.
    static const calvex::DataTable kTables[] = {calvex::Data("Sony11InitA", calvex::kSony11InitA),
                                                calvex::Data("Sony11InitB", calvex::kSony11InitB),
                                                calvex::Data("Sony11InitC", calvex::kSony11InitC)};
    return calvex::TablesOf(kTables);
}

int32_t CSonyCmosModel11::InitSensorSequence(uint8_t)
{
    clock().SleepMs(50);
    // Version 0x500 is included here, unlike in model 05, whose test for the same write begins at
    // 0x501.
    if (fpgaVersion_ >= 0x500)
        WriteReg(0x2000, 2);
    clock().SleepMs(10);
    int32_t hr = WriteReg(0x0200, wideFlag(*this));
    if (hr < 0)
        return hr;
    // Any index other than 0 takes the second row, so a larger index cannot read past the table.
    const uint16_t *v = kSony11Timing[ResolutionIndex != 0 ? 1 : 0];
    // Nine pairs, sent as 18 words. The v entries are the data of 0x03, 0x04, 0x05 and 0xB6: index
    // 0 sends 0, 0, 7 and 71.
    const uint16_t timing[] = {0x12, 0,     0x03,  v[0], 0x04,  v[1], 0x05, v[2], 0xB6,
                               v[3], 0x352, 0x3C,  0x353, 0,    0x356, 0x3B, 0x357, 0};
    if ((hr = WriteSensorReg8Table(timing, 18)) < 0 ||
        (hr = WriteSensorReg8Table(calvex::kSony11InitA.data(), calvex::kSony11InitA.size())) < 0 ||
        (hr = WriteSensorReg8Table(calvex::kSony11InitB.data(), calvex::kSony11InitB.size())) < 0 ||
        (hr = WriteSensorReg8Table(calvex::kSony11InitC.data(), calvex::kSony11InitC.size())) < 0)
        return hr;
    if (fpgaVersion_ >= 0x500)
        WriteReg(0x2000, 2);
    ApplyResolutionMode();
    RestartReadout(0xFFFF);
    if ((hr = IspSetup(4, 4)) < 0)
        return hr;
    if (inRange(fpgaVersion_, 0x200, 0xFFF))
        WriteReg(0xEE00, 1);
    return S_OK;
}

// Rewrites only the four registers that differ between resolutions and leaves the three init
// tables alone. It answers S_OK whatever the single steps returned.
int32_t CSonyCmosModel11::StillCaptureSteps(uint8_t index, bool, bool)
{
    ResolutionIndex = index;
    RestartReadout(0);
    ApplyResolutionMode();
    clock().SleepMs(10);
    WriteReg(0x0200, wideFlag(*this));
    const uint16_t *v = kSony11Timing[index != 0 ? 1 : 0];
    // The cast loses nothing, as the largest entry of kSony11Timing is 137.
    WriteSensorReg8(0x03, static_cast<uint8_t>(v[0]));
    WriteSensorReg8(0x04, static_cast<uint8_t>(v[1]));
    WriteSensorReg8(0x05, static_cast<uint8_t>(v[2]));
    WriteSensorReg8(0xB6, static_cast<uint8_t>(v[3]));
    RestartReadout(0xFFFF);
    clock().SleepMs(100);
    return S_OK;
}

// --- 13 --------------------------------------------------------------------------------------

calvex::DataTables CSonyCmosModel13::StartTables() const
{
    static const calvex::DataTable kTables[] = {calvex::Data("Sony13Init", calvex::kSony13Init)};
    return calvex::TablesOf(kTables);
}

int32_t CSonyCmosModel13::InitSensorSequence(uint8_t)
{
    int32_t hr = table(*this, calvex::kSony13Init);
    if (hr < 0)
        return hr;
    WriteReg(0x0200, wideFlag(*this));
    WriteReg(0x1000, 0x200);
    ApplyResolutionMode();
    // 17 pairs in 34 words. The last five equal kSonyStartSequence, so the twelve settings before
    // them are written ahead of the sensor start.
    static const uint16_t kSettings[] = {0x1000, 0x800,  0x1000, 0xD00,  0x1000, 0xE00,
                                         0x1000, 0xF00,  0x1000, 0x1000, 0x1000, 0x1100,
                                         0x1000, 0x1A00, 0x1000, 0x4501, 0x1000, 0x6F00,
                                         0x1000, 0x7000, 0x1000, 0x7100, 0x1000, 0x7200,
                                         0x1000, 2,      0xFFFF, 10,     0x1000, 0,
                                         0xFFFF, 30,     0x1000, 0x111};
    if ((hr = WriteRegTable(kSettings, 34)) < 0 || (hr = RestartReadout(0xFFFF)) < 0 ||
        (hr = IspSetup(8, 2)) < 0)
        return hr;
    // Begins at 0x201, so version 0x200 skips this write, although models 05, 06 and 11 do it from
    // 0x200.
    if (inRange(fpgaVersion_, 0x201, 0xFFF))
        WriteReg(0xEE00, 1);
    if (inRange(fpgaVersion_, 0x600, 0xFFF))
        WriteReg(0xBE00, 14);
    return S_OK;
}

int32_t CSonyCmosModel13::StillCaptureSteps(uint8_t index, bool, bool)
{
    ResolutionIndex = index;
    RestartReadout(0);
    // Page 0 register 0 gets 3 before the mode change; kSonyStartSequence later takes the same
    // register through 2 to 0, so it must follow the mode, exposure and gain.
    WriteReg(0x1000, 3);
    ApplyResolutionMode();
    CallExpoProcGain();
    WriteRegTable(calvex::kSonyStartSequence, 10);
    return RestartReadout(0xFFFF);
}

// --- 14 --------------------------------------------------------------------------------------

calvex::DataTables CSonyCmosModel14::StartTables() const
{
    // The init block and the readout mode of the resolution.
    static const calvex::DataTable kTables[3][2] = {
        {calvex::Data("Sony14Init", calvex::kSony14Init),
         calvex::Data("Sony14Mode0", calvex::kSony14Mode[0])},
        {calvex::Data("Sony14Init", calvex::kSony14Init),
         calvex::Data("Sony14Mode1", calvex::kSony14Mode[1])},
        {calvex::Data("Sony14Init", calvex::kSony14Init),
         calvex::Data("Sony14Mode2", calvex::kSony14Mode[2])}};
    // An index above 2 falls back to 0, the same choice as in ApplyResolutionMode, so the reported
    // mode table is the one sent.
    return calvex::TablesOf(kTables[ResolutionIndex <= 2 ? ResolutionIndex : 0]);
}

int32_t CSonyCmosModel14::InitSensorSequence(uint8_t)
{
    clock().SleepMs(10);
    // The bulk write takes its length in bytes, not words: 38 pairs are 76 words or 152 bytes.
    int32_t hr = bWriteRegBulk(sizeof calvex::kSony14Init, calvex::kSony14Init.data());
    if (hr < 0)
        return hr;
    clock().SleepMs(3);
    WriteReg(0x101F, 1);
    clock().SleepMs(3);
    static const uint16_t kStart[] = {0x1000, 0x201, 0x1019, 1,      0x101F, 0x602, 0x101F, 0xA00,
                                      0x1000, 0x600, 0x1000, 0x100,  0x1000, 0x1200, 0x1000, 0x1300,
                                      0x1000, 0x1400, 0x1000, 0x1500};
    if ((hr = bWriteRegBulk(sizeof kStart, kStart)) < 0)
        return hr;
    ApplyResolutionMode();
    WriteReg(0x0200, wideFlag(*this));
    if ((hr = IspSetup(4, 4)) < 0)
        return hr;
    clock().SleepMs(10);
    if ((hr = RestartReadout(0xFFFF)) < 0)
        return hr;
    // Written for every FPGA version, and its answer is the result of the start.
    return WriteReg(0xEE00, 1);
}

int32_t CSonyCmosModel14::ApplyResolutionMode()
{
    const uint8_t i = ResolutionIndex <= 2 ? ResolutionIndex : 0;
    WriteReg(0x2000, i);
    // The mode block goes out before the window is set to the full frame. Only the answer of the
    // window call is returned.
    bWriteRegBulk(sizeof calvex::kSony14Mode[i], calvex::kSony14Mode[i].data());
    const calvex::Rect f = calvex::SonyFullFrame(*this);
    return ApplyRoiWindow(static_cast<uint16_t>(f.right), static_cast<uint16_t>(f.bottom), 0, 0);
}

int32_t CSonyCmosModel14::StillCaptureSteps(uint8_t index, bool, bool)
{
    // Index 1 takes half the exposure time of indexes 0 and 2 for the same image.
    auto factor = [](uint8_t i) { return (i & ~2u) == 0 ? 1.0 : 2.0; };
    const uint32_t t = PlbGetExpoTime();
    // From index 0 to 1 a time of 10000 becomes 10000 * 1 / 2 = 5000, and the way back gives 10000
    // again. The conversion drops fractions, so 5001 becomes 2500.
    const uint32_t scaled =
        static_cast<uint32_t>(t * factor(ResolutionIndex) / factor(index));
    // Must stay below the scaling, which still needs the old index.
    ResolutionIndex = index;
    RestartReadout(0);
    WriteReg(0x1000, 1);
    ApplyResolutionMode();
    // The scaled time is set once the new mode is in place and before page 0 register 0 returns
    // from 1 to 0.
    SetExpoTime(scaled);
    CallExpoProcGain();
    WriteReg(0x1000, 0);
    clock().SleepMs(50);
    return RestartReadout(0xFFFF);
}

/*
 * Class templates that turn the shared Sony register helpers into complete camera models. A stream
 * start runs InitSensorSequence, which sends the init tables, sets the sensor mode and full-frame
 * window, derives the line length and starts readout. Afterwards the virtual setters change one
 * aspect each and redo whatever depends on it. The link between them is the stored state: window,
 * line length and frame height feed the exposure calculation, so they have to be updated before it
 * runs. The bool or row template arguments choose the board's constants and branches at compile
 * time.
 */
#pragma once
// The shapes of the Sony CMOS models 15 to 24, one per board: the 1600 x 1100 sensor on the
// first board generation (15/17) and on the second with its I/O block (16/18), the 5440 x 3648
// sensor on the first generation (19/21) and on the second (20/22), and the 16 MP sensor
// (23/24). The model classes (sony_cmos_models.h) pick a shape and its constants.

#include <cstdint>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/models/bridged_16mp.h"
#include "camlib/models/sensor_helpers.h"
#include "camlib/models/sony_cmos_late.h"
#include "camlib/models/sony_cmos_start.h"
#include "camlib/models/usb_model.h"

namespace calvex
{

// Size of the model's resolution index (index 0 past the list).
template <class M> Rect SonyFullFrame(const M &m)
{
    // The resolution list has 16 places, so any index from 16 up is read as resolution 0.
    const uint8_t i = m.ResolutionIndex < 16 ? m.ResolutionIndex : 0;
    return {0, 0, static_cast<int32_t>(m.Model->res[i].width),
            static_cast<int32_t>(m.Model->res[i].height)};
}
// WriteRoiRegs takes an all-zero rectangle as the request for the whole frame.
inline bool SonyAllZero(const Rect &r)
{
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

// The 1600 x 1100 sensor on the first board generation: the frame release is the readout
// register (0x0A00 = 0, then = count). kModel17 has the slower USB3 line lengths.
template <class Self, bool kModel17> class SonyCmosTriggerModel : public UsbModel<Self, CSonyCmos>
{
public:
    static constexpr UsbTransport kTransport = {1, 4, 0};

    using UsbModel<Self, CSonyCmos>::UsbModel;

    int32_t StopSensorSteps()
    {
        // The result is dropped so that the fan is switched off even when this write fails.
        this->WriteReg(0x0A00, 0);
        return this->SetFanSpeed(0);
    }
    // Lists the tables that InitSensorSequence sends, so a table added there belongs here too. The
    // array is static because the returned DataTables only points at it.
    DataTables StartTables() const
    {
        static const DataTable kTables[] = {Data("Sony1517Init", kSony1517Init),
                                            Data("Sony1517Output", kSony1517Output)};
        return TablesOf(kTables);
    }
    // The order matters: init table, output format, output table, conversion gain, then window and
    // speed, and only at the end the start of readout. Writes whose result is not taken into hr do
    // not stop the sequence.
    int32_t InitSensorSequence(uint8_t)
    {
        int32_t hr = this->WriteRegTable(kSony1517Init.data(), kSony1517Init.size());
        if (hr < 0)
            return hr;
        static const uint16_t kAdc[] = {0x1004, 0x2050, 0x1004, 0x2116, 0x1004, 0x2450,
                                        0x1004, 0x2516, 0xFFFF, 10};
        // Model 17 stops before the pause at the end of the table and sleeps the 10 ms itself just
        // below, so the wait is 10 ms either way.
        if ((hr = this->WriteRegTable(kAdc, kModel17 ? 8 : 10)) < 0)
            return hr;
        if (kModel17)
            this->clock().SleepMs(10);
        this->WriteReg(0x0200, this->PlbIsWideFormat() ? 1 : 0);
        if ((hr = this->WriteRegTable(kSony1517Output.data(), kSony1517Output.size())) < 0)
            return hr;
        // Only the low byte of the setting is added: 1 gives 0x1001, the same value
        // SetConversionGain writes.
        this->WriteReg(0x1007, static_cast<uint16_t>(0x1000 + (this->PlbGetCG() & 0xFF)));
        static const uint16_t kClamp[] = {0x1002, 0x3401, 0x1002, 0x3C00, 0x1002, 0xE20C,
                                          0x1002, 0xE30C, 0x1002, 0x3400};
        this->WriteRegTable(kClamp, 10);
        const Rect f = SonyFullFrame(*this);
        // Records the full frame as the current window, which SetBitDepth later writes again.
        ApplyRoiWindow(static_cast<uint16_t>(f.right), static_cast<uint16_t>(f.bottom), 0, 0);
        this->SetSpeed(this->Speed, true);
        static const uint16_t kRun[] = {0x1007, 0x201F, 0x1007, 0x4000, 0x1007, 0x983F,
                                        0x1002, 0,      0xFFFF, 10,     0x2000, 0};
        if ((hr = this->WriteRegTable(kRun, 12)) < 0)
            return hr;
        // A fixed 1 ms exposure to start with.
        SetExpoTime(1000);
        // Model 17 has no settling run: it starts continuous readout in video mode only and writes
        // nothing to the readout register here in a trigger mode.
        if (!kModel17) {
            // Continuous readout for a while settles the sensor, also before a trigger mode.
            if ((hr = TriggerSoft(0xFFFF)) < 0)
                return hr;
            this->clock().SleepMs(200);
            // The settling run is ended again when the camera is to wait for triggers.
            if (this->triggerMode_ != 0 && (hr = TriggerSoft(0)) < 0)
                return hr;
        } else if (this->triggerMode_ == 0 && (hr = TriggerSoft(0xFFFF)) < 0) {
            return hr;
        }
        this->clock().SleepMs(10);
        return this->WriteReg(0xEE00, 1);
    }
    uint32_t InitFeatureFlags() override
    {
        // Boards past FPGA 0x101 can reload their configuration.
        return CUsb::InitFeatureFlags() | (this->fpgaVersion_ > 0x101 ? 1u : 0u);
    }
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        // Works from the stored line length and frame height, so both must be current before an
        // exposure is set.
        return SonyGen1SetExpoTime(*this, lineLength, frameHeight, timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override { return SonyGen1SetGain(*this, gain); }
    // The exposure is set again at the end because its register values depend on the line length
    // that has just changed.
    int32_t SetSpeedInternal(uint16_t level) override
    {
        lineLength = SonyGen1LineLength(kModel17, level, this->IsUsb2Only(), this->PlbIsWideFormat());
        this->WriteReg(0x8000, static_cast<uint16_t>(lineLength));
        return SetExpoTime(this->PlbGetExpoTime());
    }
    int32_t SetBitDepth(uint8_t deep) override
    {
        // Stops readout and sets 0xB200 to 1, so the format changes while no frame is being read.
        // 0xB200 goes back to 0 only after the window has been written again.
        static const uint16_t kHold[] = {0x0A00, 0, 0xB200, 1, 0xFFFF, 1};
        this->WriteRegTable(kHold, 6);
        this->SendFlushRequest();
        this->clock().SleepMs(1);
        this->WriteReg(0x0200, deep);
        // The window itself stays the same, but line length and transfer blocks depend on the
        // sample width and have to be worked out again.
        ApplyRoiWindow(roiWidth, roiHeight, roiX, roiY);
        this->WriteReg(0xB200, 0);
        this->clock().SleepMs(1);
        // ApplyRoiWindow of this class does not touch the readout register, so video mode has to
        // be restarted here. In a trigger mode readout stays at 0 until the next trigger.
        return this->triggerMode_ == 0 ? this->WriteReg(0x0A00, 0xFFFF) : S_OK;
    }
    int32_t SetTriggerMode(uint8_t) override
    {
        // Goes by triggerMode_ and ignores the parameter, so the member must already hold the new
        // mode when this is called.
        TriggerSoft(this->triggerMode_ == 0 ? 0xFFFF : 0);
        this->clock().SleepMs(20);
        this->SendFlushRequest();
        this->clock().SleepMs(30);
        return S_OK;
    }
    int32_t TriggerSoft(uint16_t count) override
    {
        // The register is cleared before every new count. 0xFFFF then runs continuously, 0 leaves
        // readout stopped and n asks for n frames.
        const int32_t hr = this->WriteReg(0x0A00, 0);
        if (hr < 0)
            return hr;
        return this->WriteReg(0x0A00, count);
    }
    Rect AlignRoi(const Rect &rect) override
    {
        // The rectangle is fitted to the fixed sensor size of 1600 x 1100, not to an entry of the
        // resolution list.
        return SonyAlignRoi(kSonyAlignGen1, rect, this->ResolutionIndex, 1600, 1100);
    }
    int32_t WriteRoiRegs(const Rect &rect) override
    {
        // The right and bottom edges are exclusive: left 100 and right 900 give a width of 800.
        const Rect r = SonyAllZero(rect) ? Rect{0, 0, 1600, 1100} : rect;
        return ApplyRoiWindow(static_cast<uint16_t>(r.right - r.left),
                              static_cast<uint16_t>(r.bottom - r.top),
                              static_cast<uint16_t>(r.left), static_cast<uint16_t>(r.top));
    }
    // The window, then the forced speed setting for its height, then its transfer blocks.
    int32_t ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
    {
        // Stored for SetBitDepth, which writes the same window again.
        roiY = y;
        roiWidth = w;
        roiX = x;
        roiHeight = h;
        SonyGen1Window(*this, w, h, x, y);
        // Must be set before the speed setting, since SetSpeedInternal goes on to SetExpoTime,
        // which reads frameHeight.
        frameHeight = h;
        this->SetSpeed(this->Speed, true);
        return SonyGen1Blocks(*this, w, h, this->PlbIsWideFormat());
    }
    int32_t SetTecEnable(int32_t on) override { return SonyGen1TecEnable(*this, on != 0); }
    int32_t SetTecTarget(int32_t target) override
    {
        return this->WriteRegDelayed(0x2600, static_cast<uint16_t>(target));
    }
    int32_t GetSensorTemperature(int16_t *tenthsC) override
    {
        return SonyGen1Temperature(*this, false, tenthsC);
    }
    int32_t SetRealTime(int32_t value) override
    {
        return this->WriteReg(0xB600, static_cast<uint16_t>(value & 0xFF));
    }
    int32_t SetConversionGain(uint8_t mode) override
    {
        this->WriteReg(0x1007, mode ? 0x1001 : 0x1000);
        // The gain is applied again after the switch of the conversion gain.
        return this->CallExpoProcGain();
    }
    int32_t GetFpgaVersion(uint16_t *version) override
    {
        *version = this->fpgaVersion_;
        return S_OK;
    }

    // Starting values for the full frame. lineLength is replaced by SetSpeedInternal, and the
    // window members and frameHeight by the first ApplyRoiWindow.
    uint32_t lineLength = 2000;
    uint16_t roiHeight = 1100;
    uint16_t roiWidth = 1600;
    uint16_t roiX = 0;
    uint16_t roiY = 0;
    uint16_t frameHeight = 1100;
};

// The 5440 x 3648 sensor on the first board generation, with its long-exposure frame release.
// kModel21 has the colour model's USB3 line lengths.
template <class Self, bool kModel21>
class SonyCmosLongExposureModel : public UsbModel<Self, CSonyCmos>
{
public:
    static constexpr UsbTransport kTransport = {1, 4, 0};
    // In microseconds. The comparison is strict, so exactly 5 s still counts as a normal exposure.
    static constexpr uint32_t kLongExposureUs = 5000000;

    using UsbModel<Self, CSonyCmos>::UsbModel;

    int32_t StopSensorSteps()
    {
        // Goes through the complete stop path of Trigger, which also clears longExposureArmed. A
        // failure does not keep the fan running.
        TriggerSoft(0);
        return this->SetFanSpeed(0);
    }
    DataTables StartTables() const
    {
        // Chosen by the same constant as the table in InitSensorSequence, so a report names the
        // table that is really sent.
        static const DataTable kTables[] = {kModel21 ? Data("Sony21Init", kSony21Init)
                                                     : Data("Sony19Init", kSony19Init)};
        return TablesOf(kTables);
    }
    int32_t InitSensorSequence(uint8_t)
    {
        int32_t hr = kModel21 ? this->WriteRegTable(kSony21Init.data(), kSony21Init.size())
                              : this->WriteRegTable(kSony19Init.data(), kSony19Init.size());
        if (hr < 0)
            return hr;
        const uint16_t wide = this->PlbIsWideFormat() ? 1 : 0;
        if (!kModel21) {
            this->WriteReg(0x0200, wide);
        } else {
            // Not static, because the second word depends on the current sample width.
            const uint16_t t[] = {0x0200, wide,   0x1000, 0x200,  0x1000,
                                  0x800,  0x1000, 0x1A00, 0x1000, 0x4500};
            if ((hr = this->WriteRegTable(t, 10)) < 0)
                return hr;
        }
        // Needs the format set above. It also stops readout, writes the window and in video mode
        // starts readout again, all before the start sequence is sent.
        ApplyResolutionMode();
        if ((hr = this->WriteRegTable(kSonyStartSequence, 10)) < 0)
            return hr;
        // In a trigger mode nothing is released here; frames come with later calls of Trigger.
        if (this->triggerMode_ != 0)
            return S_OK;
        hr = Trigger(0xFFFF);
        // A positive transfer result is turned into S_OK.
        return hr < 0 ? hr : S_OK;
    }
    int32_t StillCaptureSteps(uint8_t index, bool, bool)
    {
        // Set first, because the mode, window and line length below are all looked up by this
        // index. The two unnamed flags play no part: entering and leaving a still take the same
        // steps.
        this->ResolutionIndex = index;
        this->WriteReg(0x0A00, 0);
        DdrFlush();
        ApplyResolutionMode();
        // Continuous readout is requested here whatever the trigger mode is.
        return this->WriteReg(0x0A00, 0xFFFF);
    }
    // The sensor's readout mode and the camera mode word of the resolution, its full-frame
    // window, and the forced speed setting, whose result is returned.
    int32_t ApplyResolutionMode()
    {
        // One row per resolution index, each value going to register 0x1000. The two zeros in row
        // 0 are placeholders for values that depend on the sample width.
        static const uint16_t kMode[4][5] = {{0x0300, 0x0400, 0, 0, 0x0750},
                                             {0x0300, 0x0454, 0x0541, 0x0600, 0x0700},
                                             {0x0322, 0x0419, 0x0511, 0x0650, 0x0700},
                                             {0x0333, 0x042E, 0x0518, 0x0610, 0x0700}};
        const uint8_t i = this->ResolutionIndex;
        const uint16_t wide = this->PlbIsWideFormat() ? 1 : 0;
        // An index above 3 writes no mode and no format, but the window and the speed below are
        // still applied.
        if (i <= 3) {
            // Words 0 to 9 hold the five mode pairs, words 10 and 11 the camera mode, and words 12
            // and 13 the sample width.
            uint16_t t[16] = {};
            for (int k = 0; k < 5; ++k) {
                t[2 * k] = 0x1000;
                t[2 * k + 1] = kMode[i][k];
            }
            if (i == 0) {
                // Word 5 is the value of the third pair and word 7 that of the fourth, the two
                // places left 0 in row 0.
                t[5] = wide ? 0x0503 : 0x0501;
                t[7] = wide ? 0x0630 : 0x0620;
            }
            t[10] = 0x2000;
            t[11] = i;
            t[12] = 0x0200;
            t[13] = wide;
            // Resolution 0 sends the sample width as the last pair of the table. The others leave
            // that pair out and write it separately just after.
            this->WriteRegTable(t, i == 0 ? 14 : 12);
            if (i != 0)
                this->WriteReg(0x0200, wide);
        }
        const Rect f = SonyFullFrame(*this);
        ApplyRoiWindow(static_cast<uint16_t>(f.right), static_cast<uint16_t>(f.bottom), 0, 0);
        // ApplyRoiWindow has already forced the speed once; this second call supplies the result
        // to return.
        return this->SetSpeed(this->Speed, true);
    }
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return Sony1921SetExpoTime(*this, lineLength, frameHeight, this->ResolutionIndex, timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override { return Sony1921SetGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        // Takes the resolution and roiWidth into account, so both must be stored before the speed
        // is set. The exposure is not recomputed in this method.
        lineLength = Sony1921LineLength(kModel21, level, this->IsUsb2Only(), this->ResolutionIndex,
                                        this->PlbIsWideFormat(), roiWidth);
        return this->WriteReg(0x8000, static_cast<uint16_t>(lineLength));
    }
    int32_t SetBitDepth(uint8_t deep) override
    {
        // Only resolution 0 has sensor settings that depend on the sample width. The values match
        // those ApplyResolutionMode puts in its table.
        if (this->ResolutionIndex == 0) {
            const bool wide = this->PlbIsWideFormat();
            this->WriteReg(0x1000, wide ? 0x0503 : 0x0501);
            this->WriteReg(0x1000, wide ? 0x0630 : 0x0620);
            this->WriteReg(0x1000, 0x0750);
        }
        this->WriteReg(0x0200, deep);
        // Writing the window again updates line length and transfer blocks for the new width, and
        // it also stops and restarts readout.
        return ApplyRoiWindow(roiWidth, roiHeight, roiX, roiY);
    }
    int32_t SetTriggerMode(uint8_t) override
    {
        // Reads triggerMode_ rather than the parameter, so the member has to be up to date. The
        // flush after the 20 ms pause follows the stop or restart of readout.
        Trigger(this->triggerMode_ == 0 ? 0xFFFF : 0);
        this->clock().SleepMs(20);
        this->SendFlushRequest();
        this->clock().SleepMs(30);
        return S_OK;
    }
    int32_t TriggerSoft(uint16_t count) override { return Trigger(count); }
    // The frame release. With an exposure above 5 s a single frame is taken in the sensor's
    // long-exposure mode: armed by the first trigger, released by the next stop or start.
    int32_t Trigger(uint16_t n)
    {
        // Read anew at each call, so a trigger follows the exposure set at that moment.
        const uint32_t e = this->PlbGetExpoTime();
        int32_t hr = 0;
        // Stop and free run both begin with the full stop sequence, whatever the exposure is.
        if (n == 0 || n == 0xFFFF) {
            if ((hr = this->WriteRegTable(kSony1921Stop, 10)) < 0 ||
                (hr = this->SendFlushRequest()) < 0 ||
                (hr = this->WriteRegTable(kSony1921Flush, 10)) < 0)
                return hr;
            if (n == 0xFFFF && (hr = this->WriteReg(0x0A00, 0xFFFF)) < 0)
                return hr;
            longExposureArmed = 0;
            // With a short exposure control goes on to the common steps at the end, which write 0,
            // flush and write n once more.
            if (e > kLongExposureUs)
                return S_OK;
        } else if (e > kLongExposureUs) {
            // Further counts while the exposure is long are taken without a write.
            if (n != 1)
                return S_OK;
            // For example, with 6 s set a count of 1 arms the sensor and returns. If the exposure
            // is then cut to 10 ms, the next count of 1 sends the release table first and takes
            // the normal path.
            if ((hr = this->WriteRegTable(kSony1921Arm1, 16)) < 0 ||
                (hr = this->SendFlushRequest()) < 0 ||
                (hr = this->WriteRegTable(kSony1921Arm2, 22)) < 0)
                return hr;
            // Set only when all arming writes have succeeded.
            longExposureArmed = 1;
            return S_OK;
        } else if (longExposureArmed && (hr = this->WriteRegTable(kSony1921Release, 6)) < 0) {
            return hr;
        }
        // Common end for short exposures: stop, 1 ms, flush, then the new count. A failing step
        // returns before the count is written.
        if ((hr = this->WriteReg(0x0A00, 0)) < 0)
            return hr;
        this->clock().SleepMs(1);
        if ((hr = this->SendFlushRequest()) < 0 ||
            (hr = this->WriteRegTable(kSony1921Flush, 10)) < 0 ||
            (hr = this->WriteReg(0x0A00, n)) < 0)
            return hr;
        longExposureArmed = 0;
        return S_OK;
    }
    Rect AlignRoi(const Rect &rect) override
    {
        // The limits are those of the full sensor; the resolution index is passed along for the
        // reduced modes.
        return SonyAlignRoi(kSonyAlign1921, rect, this->ResolutionIndex, 5440, 3648);
    }
    int32_t WriteRoiRegs(const Rect &rect) override
    {
        // The whole frame here means that of the current resolution, not of the sensor.
        const Rect r = SonyAllZero(rect) ? SonyFullFrame(*this) : rect;
        return ApplyRoiWindow(static_cast<uint16_t>(r.right - r.left),
                              static_cast<uint16_t>(r.bottom - r.top),
                              static_cast<uint16_t>(r.left), static_cast<uint16_t>(r.top));
    }
    // Readout stopped, the window, the forced speed setting, the transfer blocks, and in video
    // mode continuous readout again.
    int32_t ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
    {
        roiWidth = w;
        roiHeight = h;
        roiX = x;
        roiY = y;
        // Readout must stand still while the window changes. The stop also ends an armed long
        // exposure.
        Trigger(0);
        this->clock().SleepMs(1);
        this->SendFlushRequest();
        this->clock().SleepMs(1);
        Sony1921Window(*this, this->ResolutionIndex, w, h, x, y);
        // Reduced resolutions leave frameHeight as it was; only in resolution 0 does it follow the
        // window.
        if (this->ResolutionIndex == 0)
            frameHeight = h;
        this->SetSpeed(this->Speed, true);
        const int32_t hr = Sony1921Blocks(*this, w, h, this->PlbIsWideFormat());
        // In video mode the result is that of the restart, in a trigger mode that of the transfer
        // blocks.
        return this->triggerMode_ == 0 ? Trigger(0xFFFF) : hr;
    }
    int32_t SetTecEnable(int32_t on) override { return SonyGen1TecEnable(*this, on != 0); }
    int32_t SetTecTarget(int32_t target) override
    {
        return this->WriteRegDelayed(0x2600, static_cast<uint16_t>(target));
    }
    int32_t GetSensorTemperature(int16_t *tenthsC) override
    {
        return SonyGen1Temperature(*this, true, tenthsC);
    }
    int32_t DdrFlush() override
    {
        // 0xE800 is held at 0 around the flush request and goes back to 1 only after 30 ms. Each
        // step is taken only if the one before succeeded.
        int32_t hr = this->WriteReg(0xE800, 0);
        if (hr < 0)
            return hr;
        this->clock().SleepMs(1);
        if ((hr = this->SendFlushRequest()) < 0)
            return hr;
        this->clock().SleepMs(30);
        if ((hr = this->WriteReg(0xE800, 1)) < 0)
            return hr;
        this->clock().SleepMs(1);
        return S_OK;
    }
    int32_t SetRealTime(int32_t value) override
    {
        return this->WriteReg(0xEA00, static_cast<uint16_t>(value & 0xFF));
    }
    // Asks the camera each time instead of returning the stored version.
    int32_t GetFpgaVersion(uint16_t *version) override { return this->ReadReg(0xFEFF, version); }

    // Starting values, used until the first window and speed setting replace them.
    uint32_t lineLength = 2320;
    uint16_t roiHeight = 3728;
    uint16_t roiWidth = 5440;
    uint16_t roiX = 0;
    uint16_t roiY = 0;
    uint16_t frameHeight = 3648;
    // 1 between a long exposure that was armed and the next stop, free run or short trigger.
    uint8_t longExposureArmed = 0;
};

// Constants of a second-generation board: initial members, the 5440-wide sensor's layouts
// (large), the stop write and the vertical window offsets of that sensor.
struct SonyIoUsbRow {
    // Line length until SetBandwidth computes one from the percentage.
    uint32_t initlength;
    uint32_t roiWidth;
    uint32_t roiHeight;
    // Shortest frame in lines, likewise replaced by SetBandwidth.
    uint32_t minFrameLines;
    // Decides at compile time between the two sets of helpers and sequences throughout
    // SonyCmosIoUsbModel.
    bool large;
    // StopSensorSteps writes this one register and value and lets the sensor settle.
    uint16_t stopRegister;
    uint16_t stopValue;
    // Both offsets go to Sony2022Window only, so the rows that are not large leave them at 0.
    uint16_t yOffset0;
    uint16_t yOffset;
    bool ispSetup; // the start configures the camera ISP (colour models)
};
// The rows are namespace-scope constants because the class takes one by reference as a template
// argument, which needs an object with static storage.
inline constexpr SonyIoUsbRow kSonyIoUsb16 = {640, 3200, 2200, 2256, false, 0x1002, 1, 0, 0, false};
inline constexpr SonyIoUsbRow kSonyIoUsb18 = {640, 3200, 2200, 2256, false, 0x1002, 1, 0, 0, true};
inline constexpr SonyIoUsbRow kSonyIoUsb20 = {690, 5440, 3648, 3728, true, 0x0100, 0, 41, 15, false};
inline constexpr SonyIoUsbRow kSonyIoUsb22 = {690, 5440, 3648, 3728, true, 0x0100, 0, 40, 14, true};

// The second board generation with its I/O block (CIoUsb): speed as a bandwidth percentage,
// the frame paced by the precise frame rate, trigger lines, heater and fan.
template <class Self, const SonyIoUsbRow &kRow>
class SonyCmosIoUsbModel : public UsbModelIoUsb<Self, CSonyCmos>
{
    static constexpr bool kLarge = kRow.large;

public:
    static constexpr UsbTransport kTransport = {1, 4, 0};

    using UsbModelIoUsb<Self, CSonyCmos>::UsbModelIoUsb;

    DataTables StartTables() const
    {
        // The 3 is the row length: these tables hold triples, and with pairs the absent marks
        // would be looked for at the wrong words.
        static const DataTable kLargeTables[] = {Data("Sony2022Init", kSony2022Init, 3)};
        static const DataTable kTables[] = {
            Data("Sony1618InitA", kSony1618InitA, 3), Data("Sony1618InitB", kSony1618InitB, 3),
            Data("Sony1618InitC", kSony1618InitC, 3), Data("Sony1618InitD", kSony1618InitD, 3),
            Data("Sony1618InitE", kSony1618InitE, 3)};
        return kLarge ? TablesOf(kLargeTables) : TablesOf(kTables);
    }
    // The sensor sequence of a stream start (after the pipeline step) and the stop steps.
    int32_t InitSensorSequence(uint8_t)
    {
        // The large sensor has its own start with a single table.
        if (kLarge)
            return PrepareReadout();
        int32_t hr = 0;
        // Short-circuiting keeps the order and stops at the first failure. The sample width has to
        // go between tables B and C.
        if ((hr = triples(kSony1618InitA)) < 0 || (hr = triples(kSony1618InitB)) < 0 ||
            (hr = this->WriteReg(0x0200, this->PlbIsWideFormat() ? 1 : 0)) < 0 ||
            (hr = triples(kSony1618InitC)) < 0)
            return hr;
        this->WriteReg(0x1007, static_cast<uint16_t>(0x1000 + (this->PlbGetCG() & 0xFF)));
        triples(kSony1618InitD);
        const Rect f = SonyFullFrame(*this);
        // The window is written between tables D and E and is recorded as the current one.
        ApplyRoiWindow(static_cast<uint16_t>(f.right), static_cast<uint16_t>(f.bottom), 0, 0);
        if ((hr = triples(kSony1618InitE)) < 0)
            return hr;
        this->WriteReg(0x1002, 0);
        this->WriteReg(0x0400, this->ResolutionIndex);
        // Only rows with ispSetup configure the ISP; the others go straight to the last write.
        if (kRow.ispSetup && (hr = this->IspSetup(4, 2)) < 0)
            return hr;
        return this->WriteReg(0xEE00, 1);
    }
    int32_t StopSensorSteps() { return WriteRegAndSettle(*this, kRow.stopRegister, kRow.stopValue); }
    // The stream start of the 5440-wide sensor: its start block, the readout mode, continuous
    // readout, and in a trigger mode the wait for triggers.
    int32_t PrepareReadout()
    {
        // The whole table goes out as one bulk transfer, so the length is given in bytes.
        int32_t hr = this->bWriteHwBulk(sizeof kSony2022Init, kSony2022Init.data());
        if (hr < 0)
            return hr;
        // Its result is not looked at; the start goes on with the write that begins readout.
        ApplyResolutionMode();
        if ((hr = this->WriteReg(0x0100, 0xFFFF)) < 0)
            return hr;
        if (kRow.ispSetup && (hr = this->IspSetup(4, 2)) < 0)
            return hr;
        if ((hr = this->WriteReg(0xEE00, 1)) < 0)
            return hr;
        // Video mode is complete here, since continuous readout is already running.
        if (this->triggerMode_ == 0)
            return S_OK;
        // Readout was started first even for a trigger mode. The switch, the choice of the trigger
        // source and a flush of the DDR then follow.
        SonySwitchTriggerMode(*this, true);
        this->IoCtrlSet14(0, this->triggerSource);
        this->clock().SleepMs(5);
        this->DdrFlush();
        return S_OK;
    }
    // The readout mode of the resolution, its full-frame window and line length, then exposure
    // and gain again; CallExpoProcBoth's result.
    int32_t ApplyResolutionMode()
    {
        static const uint16_t kMode[3][5] = {{0x0300, 0x0400, 0x0503, 0x0610, 0x0700},
                                             {0x0322, 0x0419, 0x0511, 0x0650, 0x0700},
                                             {0x0333, 0x042E, 0x0518, 0x0610, 0x0700}};
        // An index above 2 uses mode row 0, while SonyFullFrame below still looks up the original
        // index.
        const uint8_t i = this->ResolutionIndex <= 2 ? this->ResolutionIndex : 0;
        HwTriples b;
        // The mode writes are collected and sent together, with the resolution number as the last
        // entry.
        for (uint16_t v : kMode[i])
            b.add(0x1000, v);
        b.add(0x0400, i).send(*this);
        const Rect f = SonyFullFrame(*this);
        ApplyRoiWindow(static_cast<uint16_t>(f.right), static_cast<uint16_t>(f.bottom), 0, 0);
        // Comes after the window, whose size enters the timing. The 0 leaves out the recomputation
        // of exposure and frame rate, because CallExpoProcBoth follows directly.
        SetBandwidth(this->Bandwidth, 0);
        return this->CallExpoProcBoth();
    }
    int32_t StillCaptureSteps(uint8_t index, bool, bool)
    {
        // The smaller sensor has no still switch: nothing is written and ResolutionIndex stays as
        // it is.
        if (!kLarge)
            return S_OK;
        // Must be stored before ApplyResolutionMode, which takes everything from it.
        this->ResolutionIndex = index;
        this->WriteReg(0x0100, 0);
        this->WriteReg(0x1000, 3);
        ApplyResolutionMode();
        this->CallExpoProcGain();
        // Six pairs, of which the ones starting with 0xFFFF are pauses of 10 and 30 ms. Continuous
        // readout through 0x0100 comes last, after the other steps have had their time.
        static const uint16_t kRun[] = {0x1000, 2, 0xFFFF, 10,     0x1000, 0, 0xFFFF,
                                        30,     0x1000, 0x111, 0x0100, 0xFFFF};
        return this->WriteRegTable(kRun, 12);
    }
    template <size_t W> int32_t triples(const std::array<uint16_t, W> &t)
    {
        // sizeof gives the bytes of the whole array because the parameter is a reference to it;
        // with a pointer it would give the pointer's size.
        return this->bWriteHwBulk(sizeof t, t.data());
    }

    // Bit 0 is set without a version test, unlike on the first board generation.
    uint32_t InitFeatureFlags() override { return CUsb::InitFeatureFlags() | 1u; }
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        // The exposure depends on line length, shortest frame and frame rate, so a change to one
        // of them has to be followed by a new exposure setting.
        if constexpr (kLarge)
            return Sony2022SetExpoTime(*this, initlength, minFrameLines, this->PreciseFrameRate,
                                       this->clockFactor, this->ResolutionIndex, timeUs);
        else
            return SonyGen2SetExpoTime(*this, initlength, minFrameLines, this->PreciseFrameRate,
                                       this->clockFactor, timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override
    {
        return kLarge ? Sony2022SetGain(*this, gain) : SonyGen2SetGain(*this, gain);
    }
    int32_t EnablePreciseFrameRate(uint8_t percent, uint8_t apply) override
    {
        // The percentage is handed on as the bandwidth; there is no separate state for it.
        return SetBandwidth(percent, apply);
    }
    // The line length of a bandwidth percentage, with the shortest frame and the pacing of the
    // current window; apply recomputes exposure and frame rate through the precise setting.
    int32_t SetBandwidth(uint8_t percent, uint8_t apply)
    {
        // Refused before any member or register is changed.
        if (percent == 0)
            return E_INVALIDARG;
        const bool wide = this->PlbIsWideFormat();
        // On the smaller sensor the shortest frame follows the window: 1100 lines give 1176. On
        // the large one it depends on the resolution alone.
        minFrameLines = kLarge ? Sony2022MinVmax(this->ResolutionIndex) : roiHeight + 76;
        ApplyLineTiming(roiWidth, roiHeight);
        lineBase = kLarge ? Sony2022BaseLine(this->ResolutionIndex, this->IsUsb2Only(), wide)
                          : SonyGen2BaseLine(this->IsUsb2Only(), wide);
        // lineBase is the line length before the percentage is applied. It is kept because
        // GetMinFrameRate needs it.
        initlength = SonyInitLength(lineBase, percent);
        this->WriteReg(0x0700, static_cast<uint16_t>(initlength));
        // Must come last, since exposure and frame rate are computed from the line length and
        // shortest frame set above.
        if (apply)
            this->SetPrecise(this->PreciseFrameRate);
        return S_OK;
    }
    void ApplyLineTiming(uint32_t w, uint32_t h)
    {
        // The result is kept so that SetRealTime can write it back when real-time mode is switched
        // off.
        pacingValue = SonyGen2LineTiming(*this, w, h, this->PlbIsWideFormat(),
                                         this->realTime_ != 0, kLarge);
    }
    int32_t FirstPush() override
    {
        if constexpr (kLarge) {
            // The large sensor has already switched its trigger mode and written 0xEE00 in
            // PrepareReadout.
            return CUsb::FirstPush();
        } else {
            int32_t hr = 0;
            if (this->triggerMode_ != 0) {
                if ((hr = SonySwitchTriggerMode(*this, true)) < 0)
                    return hr;
                // Source 5 is the one for which TriggerSoft sends its own pulse.
                this->IoCtrlSet14(0, 5);
                this->clock().SleepMs(5);
            } else if ((hr = SonySwitchTriggerMode(*this, false)) < 0) {
                return hr;
            }
            if ((hr = this->WriteReg(0xEE00, 1)) < 0)
                return hr;
            // The last step, after trigger mode and 0xEE00 are set, so streaming begins with a
            // flushed DDR.
            return this->DdrFlush();
        }
    }
    int32_t SetBitDepth(uint8_t) override
    {
        // 0xB200 stays at 1 while sample width and timing disagree, and returns to 0 at the end.
        this->WriteReg(0xB200, 1);
        this->clock().SleepMs(1);
        this->SendFlushRequest();
        this->clock().SleepMs(1);
        // Takes the width from the pipeline and ignores the parameter, so the pipeline must
        // already hold the new format.
        this->WriteReg(0x0200, this->PlbIsWideFormat() ? 1 : 0);
        // The line length depends on the sample width. The 1 makes exposure and frame rate follow
        // at once.
        SetBandwidth(this->Bandwidth, 1);
        return this->WriteReg(0xB200, 0);
    }
    int32_t SetTriggerMode(uint8_t) override
    {
        // The stream is paused over the whole switch and resumed only after the DDR flush, so the
        // change of mode happens between frames.
        this->Pause(1);
        this->clock().SleepMs(10);
        if (this->triggerMode_ == 0) {
            SonySwitchTriggerMode(*this, false);
            // Resets 0xEC29, which the last branch below sets for other trigger modes; exposure
            // and gain are then applied again for video.
            this->WriteReg(0xEC29, 0);
            this->WriteReg(0xEC50, 0);
            this->CallExpoProcBoth();
        } else if (this->triggerMode_ == 1) {
            SonySwitchTriggerMode(*this, true);
            this->IoCtrlSet14(0, 5);
        } else {
            SonySwitchTriggerMode(*this, true);
            // Any mode other than 0 and 1 lands here and passes on whether mixed triggering is on.
            // The trigger source is left as set.
            this->WriteReg(0xEC29, this->mixedTrigger_);
        }
        this->DdrFlush();
        this->Pause(0);
        this->clock().SleepMs(10);
        return S_OK;
    }
    // 0xFFFF leaves trigger mode, 0 cancels the frames asked for, n asks for n frames (and
    // releases them at once where no hardware line does).
    int32_t TriggerSoft(uint16_t n) override
    {
        int32_t hr = 0;
        if (n == 0xFFFF) {
            hr = SonySwitchTriggerMode(*this, false);
            // A positive result becomes S_OK, a failure is passed on.
            return hr > 0 ? S_OK : hr;
        }
        if (n == 0) {
            // Frames still asked for are dropped by leaving trigger mode and entering it again
            // while the stream is paused. An early return on failure skips the steps that follow.
            if ((hr = this->Pause(1)) < 0)
                return hr;
            this->clock().SleepMs(10);
            if ((hr = SonySwitchTriggerMode(*this, false)) < 0)
                return hr;
            this->clock().SleepMs(1);
            if ((hr = SonySwitchTriggerMode(*this, true)) < 0)
                return hr;
            this->clock().SleepMs(1);
            if ((hr = this->DdrFlush()) < 0 || (hr = this->Pause(0)) < 0)
                return hr;
            this->clock().SleepMs(10);
            return S_OK;
        }
        // The number of frames is set before the pulse that releases them.
        if ((hr = this->IoCtrlSet18(0, n)) < 0)
            return hr;
        if (this->triggerSource == 5 || this->mixedTrigger_) {
            HwTriples pulse;
            // A complete 0, 1, 0 pulse, so that the line starts and ends low whatever it was
            // before.
            pulse.add(0xEC0A, 0).add(0xEC0A, 1).add(0xEC0A, 0);
            hr = pulse.send(*this);
            // Only the large sensor reports a failed pulse; the other returns S_OK in that case.
            if (kLarge && hr < 0)
                return hr;
        }
        return S_OK;
    }
    Rect AlignRoi(const Rect &rect) override
    {
        const Rect f = SonyFullFrame(*this);
        // The limits are the width and height of the current resolution, so a reduced mode accepts
        // a smaller area.
        return SonyAlignRoi(kSonyAlignGen2, rect, this->ResolutionIndex, f.right, f.bottom);
    }
    int32_t WriteRoiRegs(const Rect &rect) override
    {
        const Rect r = SonyAllZero(rect) ? SonyFullFrame(*this) : rect;
        ApplyRoiWindow(static_cast<uint16_t>(r.right - r.left),
                       static_cast<uint16_t>(r.bottom - r.top), static_cast<uint16_t>(r.left),
                       static_cast<uint16_t>(r.top));
        // The new height can change the shortest frame and with it exposure and frame rate, hence
        // the 1.
        return SetBandwidth(this->Bandwidth, 1);
    }
    int32_t ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
    {
        roiWidth = w;
        roiHeight = h;
        if constexpr (kLarge)
            Sony2022Window(*this, this->ResolutionIndex, w, h, x, y, kRow.yOffset0, kRow.yOffset);
        else
            SonyGen2Window(*this, w, h, x, y);
        // Must follow the stores above, because the pacing value is computed from the window size.
        ApplyLineTiming(roiWidth, roiHeight);
        this->DdrFlush();
        return S_OK;
    }
    int32_t SetHeat(uint16_t level) override { return SonyGen2SetHeat(*this, level); }
    int32_t SetTecEnable(int32_t on) override { return SonyGen2TecEnable(*this, on != 0); }
    int32_t SetTecTarget(int32_t target) override
    {
        // The smaller sensor needs a pause of 20 ms before the target is written.
        if (!kLarge)
            this->clock().SleepMs(20);
        return this->WriteRegDelayed(0x4300, static_cast<uint16_t>(target));
    }
    int32_t SetFanSpeed(uint16_t level) override { return SonyGen2SetFan(*this, level); }
    int32_t GetSensorTemperature(int16_t *tenthsC) override
    {
        return SonyGen2Temperature(*this, kLarge, tenthsC);
    }
    int32_t SetRealTime(int32_t value) override
    {
        // Real-time mode writes 0 in place of the pacing value; switching it off restores the
        // value ApplyLineTiming stored last.
        return this->WriteReg(0xB600, value ? 0 : pacingValue);
    }
    uint32_t GetMaxFrameRate() override
    {
        // 64 bits keep the product from wrapping, and the test for 0 guards the division below.
        const uint64_t frame = uint64_t{initlength} * minFrameLines;
        if (frame == 0)
            return 0;
        // With the starting values this gives 190 for the large sensor (690 x 3728) and 346 for
        // the other (640 x 2256).
        return static_cast<uint32_t>((kLarge ? 490050000ull : 500000000ull) / frame);
    }
    uint32_t GetMinFrameRate() override
    {
        // A rate of 1 is the answer for the smaller sensor, and it also avoids a division by zero.
        if (!kLarge || lineBase == 0)
            return 1;
        // The 1 rounds up, so that the frame stays below 65520 lines. A lineBase of 690 gives 10
        // from the division and 11 as the result.
        return 490050000u / (lineBase * 65520u) + 1;
    }
    int32_t GetTecVoltage() override
    {
        // The smaller sensor's board has the value in an ADC register; the large one uses the
        // common Sony method.
        return kLarge ? CSonyCmos::GetTecVoltage() : static_cast<int32_t>(this->ReadAdcReg(0x4600));
    }
    int32_t GetFpgaVersion(uint16_t *version) override
    {
        // Only the large sensor asks the camera each time; the other returns the version already
        // stored.
        if (kLarge)
            return this->ReadReg(0xFEFF, version);
        *version = this->fpgaVersion_;
        return S_OK;
    }
    int32_t SetConversionGain(uint8_t mode) override
    {
        if (kLarge)
            return CSonyCmos::SetConversionGain(mode);
        this->WriteReg(0x1007, mode ? 0x1001 : 0x1000);
        return this->CallExpoProcGain();
    }

    // Starting values from the board's row. SetBandwidth replaces the line and frame figures,
    // ApplyRoiWindow the window and the pacing value.
    uint32_t initlength = kRow.initlength;
    uint32_t roiWidth = kRow.roiWidth;
    uint32_t roiHeight = kRow.roiHeight;
    uint32_t minFrameLines = kRow.minFrameLines;
    uint32_t lineBase = kRow.initlength;
    uint16_t pacingValue = 0;
};

// The 16 MP sensor: sensor registers by 16-bit address (WriteReg8x2), frame length in camera
// registers. kModel24 has the integer exposure clock and its own line lengths.
template <class Self, bool kModel24> class SonyCmos16mpModel : public UsbModel<Self, CSonyCmos>
{
public:
    static constexpr UsbTransport kTransport = {1, 4, 0};

    using UsbModel<Self, CSonyCmos>::UsbModel;

    // Both ends belong to the range: 0x0500 and 0x0FFF count as windowed, 0x04FF and 0x1000 do
    // not.
    static bool WindowedFpga(uint16_t fpga) { return fpga >= 0x0500 && fpga <= 0x0FFF; }

    // The sensor mode of the resolution through the bridge; a failing first table ends it.
    int32_t WriteSensorMode()
    {
        return Bridged16mpSensorMode(*this, this->ResolutionIndex, true);
    }
    // The FPGA's mode and window of the resolution and the forced speed setting (23: only on
    // the FPGA versions that window). Nothing is checked.
    int32_t ApplyResolutionMode()
    {
        const uint8_t i = this->ResolutionIndex;
        // For an index above 2 neither the mode nor the window is written; only the pauses and,
        // where it applies, the speed setting remain.
        if (i <= 2) {
            this->WriteReg(0x2000, i);
            this->WriteReg(0x1200, static_cast<uint16_t>(i + 2));
        }
        const bool windowed = WindowedFpga(this->fpgaVersion_);
        // Model 23 on other FPGA versions has no window and no speed setting here, so its start
        // sequence has to set the speed itself.
        if (!kModel24 && !windowed) {
            this->clock().SleepMs(10);
            return S_OK;
        }
        this->clock().SleepMs(10);
        if (i <= 2) {
            static const uint16_t kX[] = {8, 8, 6};
            static const uint16_t kY[] = {0x56, 0x32, 0x24};
            const Rect f = SonyFullFrame(*this);
            // Model 24 at full resolution on an FPGA that does not window counts the width in
            // units of 8 instead of 4: a width of 4000 is written as 500, not 1000.
            const bool eighth = kModel24 && i == 0 && !windowed;
            this->WriteReg(0xA200, static_cast<uint16_t>(f.right / (eighth ? 8 : 4)));
            this->WriteReg(0xA400, static_cast<uint16_t>(f.bottom));
            // The full resolution starts at 16 on windowing FPGA versions and at 8 on the others.
            this->WriteReg(0xA600, (i == 0 && windowed) ? 16 : kX[i]);
            this->WriteReg(0xA800, kY[i]);
        }
        // Forces the line length to be computed again, since it depends on the resolution.
        this->SetSpeed(this->Speed, true);
        this->clock().SleepMs(10);
        return S_OK;
    }
    // The first sequence's bridge table.
    DataTables StartTables() const
    {
        static const DataTable kTables[] = {Data("Sony23Init", kSony23Init)};
        // The same condition as in InitSensorSequence: these boards do not send the init table, so
        // there is nothing to report as absent.
        if (kModel24 || WindowedFpga(this->fpgaVersion_))
            return {};
        return TablesOf(kTables);
    }
    int32_t InitSensorSequence(uint8_t)
    {
        const uint16_t wide = this->PlbIsWideFormat() ? 1 : 0;
        int32_t hr = 0;
        // Only this combination loads the sensor registers from the init table. The other boards
        // wait 100 ms and go straight to the sensor mode.
        if (!kModel24 && !WindowedFpga(this->fpgaVersion_)) {
            if ((hr = this->WriteReg8x2Table(kSony23Init.data(), kSony23Init.size())) < 0)
                return hr;
            // Sets up mode and sample width, then switches readout on and off once with pauses of
            // 20 ms, before the sensor mode is written.
            const uint16_t t[] = {0x1200, 1,      0xFFFF, 20, 0x2000, 0,  0x1200, 2,
                                  0xFFFF, 20,     0x0200, wide, 0x0A00, 1, 0xFFFF, 20,
                                  0x0A00, 0,      0xFFFF, 20};
            if ((hr = this->WriteRegTable(t, 20)) < 0 || (hr = WriteSensorMode()) < 0)
                return hr;
            this->WriteReg8x2(0x3B, 0);
            ApplyResolutionMode();
            // Needed because ApplyResolutionMode returns on this board before it sets the speed.
            this->SetSpeed(this->Speed, true);
            // This FPGA runs continuously with 1, the windowing versions with 0xFFFF. RunReadout
            // makes the same distinction.
            return this->WriteReg(0x0A00, 1);
        }
        this->clock().SleepMs(100);
        if ((hr = WriteSensorMode()) < 0)
            return hr;
        this->WriteReg(0x1200, 1);
        this->clock().SleepMs(20);
        this->WriteReg(0x0200, wide);
        this->WriteReg8x2(0x3B, 0);
        ApplyResolutionMode();
        if (!kModel24)
            return this->WriteReg(0x0A00, 0xFFFF);
        // Model 24 restarts by writing 0, waiting 10 ms and then writing 0xFFFF; the ISP is
        // configured only after that has succeeded.
        if ((hr = calvex::RestartReadout(*this, 0xFFFF, true)) < 0)
            return hr;
        return this->IspSetup(1, 1);
    }
    // The switch to a still resolution and back. Entering scales the exposure by the lines the
    // resolutions read per frame; leaving applies the stored speed and exposure again.
    int32_t StillCaptureSteps(uint8_t index, bool entering, bool)
    {
        return Bridged16mpStillSwitch(*this, index, entering, this->Speed);
    }
    void StopReadout()
    {
        // Model 24 uses the same helper for stop and run: 0, 10 ms, then the value, which is 0
        // again here.
        if (kModel24)
            calvex::RestartReadout(*this, 0, true);
        else
            this->WriteReg(0x0A00, 0);
    }
    void RunReadout()
    {
        // Must use the same run values as InitSensorSequence, or readout would come back in a
        // different state than after a start.
        if (kModel24)
            calvex::RestartReadout(*this, 0xFFFF, true);
        else
            this->WriteReg(0x0A00, WindowedFpga(this->fpgaVersion_) ? 0xFFFF : 1);
    }

    int32_t SetExpoTime(uint32_t timeUs) override
    {
        // Uses the stored line length, so the speed must be set before the exposure.
        return Sony16mpSetExpoTime(*this, kModel24, this->fpgaVersion_, lineLength,
                                   this->ResolutionIndex, timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override
    {
        return this->WriteReg8x2(0x61, Sony16mpGainValue(gain));
    }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        // Depends on the resolution and the sample width too, so a change of either needs a forced
        // speed setting.
        lineLength = Sony16mpLineLength(kModel24, level, this->IsUsb2Only(), this->ResolutionIndex,
                                        this->PlbIsWideFormat());
        return this->WriteReg(0x8000, static_cast<uint16_t>(lineLength));
    }
    int32_t SetBitDepth(uint8_t deep) override
    {
        this->WriteReg(0x0200, deep);
        // Without this the line length would still be the one for the previous sample width.
        return this->SetSpeed(this->Speed, true);
    }
    int32_t GetFpgaVersion(uint16_t *version) override
    {
        *version = this->fpgaVersion_;
        return S_OK;
    }

    // Starting line length of each model, used until SetSpeedInternal computes one.
    uint32_t lineLength = kModel24 ? 930 : 7440;
};

} // namespace calvex

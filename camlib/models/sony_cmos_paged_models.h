/*
 * Builds the classes of four Sony CMOS models on two templates: one holds what all four share, the
 * other adds sensor access through the FPGA's pages for three of them. A rectangle passes from
 * WriteRoiRegs through self() to the final class's ApplyRoiWindow. In the paged models a window or
 * mode change ends in SetSpeed, because the line length depends on index, link and format.
 * lineLength and windowHeight are the shared state: the speed and window steps set them and
 * SetExpoTime reads them, so they have to match what the hardware was last given.
 */
#pragma once
// The model classes of the paged Sony CMOS models 01, 03, 04 and of the direct-addressed 02:
// members, hooks (start, stop, still switch) and Cam slots over the routines of
// sony_cmos_paged.h.

#include <cstdint>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/models/sensor_helpers.h"
#include "camlib/models/sony_cmos_board_models.h"
#include "camlib/models/sony_cmos_modes.h"
#include "camlib/models/sony_cmos_paged.h"
#include "camlib/models/sony_cmos_start.h"
#include "camlib/models/sony_cmos_window.h"
#include "camlib/models/usb_model.h"

namespace calvex
{

// The parts the paged and the direct-addressed models share: transport, readout control, the
// rectangle to window conversion (index 0 reads its rows the other way up), temperature and
// the sensor's line length and window height members.
template <class Self> class SonyCmosFpgaWindowModel : public UsbModel<Self, CSonyCmos>
{
public:
    static constexpr UsbTransport kTransport = {1, 4, 0};

    using UsbModel<Self, CSonyCmos>::UsbModel;

    int32_t RestartReadout(uint16_t value) { return calvex::RestartReadout(*this, value, true); }
    int32_t GetFpgaVersion(uint16_t *version) override
    {
        *version = this->fpgaVersion_;
        return S_OK;
    }
    int32_t SetBitDepth(uint8_t wide) override
    {
        // The format goes first; the speed is then set again because the paged models' line length
        // depends on the format.
        this->WriteReg(0x0200, wide);
        return this->SetSpeed(this->Speed, true);
    }
    int32_t WriteRoiRegs(const Rect &rect) override
    {
        const Rect r = SonyAllZero(rect) ? SonyFullFrame(*this) : rect;
        // At index 0 the start row is counted from the bottom: with a full height of 2048, rows
        // 100 to 600 start at 2048 - 600 = 1448.
        const int32_t y = this->ResolutionIndex == 0 ? self().kFullHeight - r.bottom : r.top;
        return self().ApplyRoiWindow(static_cast<uint16_t>(r.right - r.left),
                                     static_cast<uint16_t>(r.bottom - r.top),
                                     static_cast<uint16_t>(r.left), static_cast<uint16_t>(y));
    }

    int32_t lineLength = 0;
    int32_t windowHeight = 0;

protected:
    Self &self() { return static_cast<Self &>(*this); }
    bool inIspWindow() const { return this->fpgaVersion_ >= 0x200 && this->fpgaVersion_ <= 0xFFF; }
    void ispSteps(uint8_t bayer, uint8_t debayer)
    {
        ispAllSteps(*this, this->cfg_, (this->Model->flag & MODEL_FLAG_MONO) != 0, bayer, debayer);
    }
};

// Models 01, 03 and 04: the sensor through the FPGA's register pages.
template <class Self, uint8_t kModel>
class SonyCmosPagedModel : public SonyCmosFpgaWindowModel<Self>
{
    using Base = SonyCmosFpgaWindowModel<Self>;

public:
    static constexpr bool k03 = kModel == 3;
    // WriteRoiRegs flips rows with this value, which has to agree with fullHeight in the model's
    // row().
    static constexpr int32_t kFullHeight = kModel == 1 ? 1536 : 2048;

    template <class... A> explicit SonyCmosPagedModel(A &&...a) : Base(static_cast<A &&>(a)...)
    {
        // The start value must not be 0: PagedExposureLines answers 0 lines for a line length of
        // 0, whatever the time. SetSpeedInternal replaces it.
        this->lineLength = 736;
        this->windowHeight = row().windowHeight;
    }

    static const SonyPagedRow &row()
    {
        return kModel == 1 ? kSonyPaged01 : kModel == 3 ? kSonyPaged03 : kSonyPaged04;
    }

    DataTables StartTables() const
    {
        // Names the same table B that InitSensorSequence sends, so giving a model another table
        // takes a change in both places.
        static const DataTable kTables[] = {kModel == 1 ? Data("Sony01TableB", kSony01TableB)
                                            : k03       ? Data("Sony03TableB", kSony03TableB)
                                                        : Data("Sony04TableB", kSony04TableB)};
        return TablesOf(kTables);
    }

    // Sends table A, table B, the format and table C, then the resolution mode, and only then
    // takes the sensor out of standby and restarts the readout. A failing table or restart ends
    // the sequence with its result; the single writes and the mode are not checked. The index
    // argument is ignored, so ResolutionIndex has to be set beforehand.
    int32_t InitSensorSequence(uint8_t)
    {
        static const uint16_t kTableA[] = {0xFFFF, 30,     0x1002, 0x8916, 0x1002,
                                           0x8A00, 0x1002, 0x8B16, 0x1002, 0x8C00};
        int32_t hr;
        // Both branches pause 30 ms and send the same four pairs. Model 03 sleeps on the clock
        // itself and skips the pause pair, which leaves 8 of the 10 words.
        if (k03) {
            this->clock().SleepMs(30);
            hr = this->WriteRegTable(kTableA + 2, 8);
        } else {
            hr = this->WriteRegTable(kTableA, 10);
        }
        if (hr < 0)
            return hr;
        if (kModel == 1)
            hr = this->WriteRegTable(kSony01TableB.data(), kSony01TableB.size());
        else if (k03)
            hr = this->WriteRegTable(kSony03TableB.data(), kSony03TableB.size());
        else
            hr = this->WriteRegTable(kSony04TableB.data(), kSony04TableB.size());
        if (hr < 0)
            return hr;
        this->WriteReg(0x0200, this->PlbIsWideFormat() ? 1 : 0);
        hr = k03 ? this->WriteRegTable(kSony03TableC.data(), kSony03TableC.size())
                 : this->WriteRegTable(kSony0104TableC.data(), kSony0104TableC.size());
        if (hr < 0)
            return hr;
        ApplyResolutionMode();
        this->WriteReg(0x1002, 0);
        this->clock().SleepMs(25);
        if ((hr = this->RestartReadout(0xFFFF)) < 0)
            return hr;
        if (k03)
            return this->IspSetup(4, 2);
        // FPGA versions 0x200 to 0xFFF get the two step arguments swapped, and 0xEE00 set in
        // addition.
        if (this->inIspWindow()) {
            this->ispSteps(2, 4);
            this->WriteReg(0xEE00, 1);
        } else {
            this->ispSteps(4, 2);
        }
        return S_OK;
    }
    int32_t StopSensorSteps() { return SonyReadoutStandbyStop(*this); }
    // The still resolution and back: readout stopped, sensor in standby around the mode.
    int32_t StillCaptureSteps(uint8_t index, bool, bool)
    {
        // The new index stays in ResolutionIndex, so going back takes a second call with the
        // earlier index.
        return SonyStandbyModeSwitch(*this, index);
    }
    // The mode registers of the resolution (model 03 has no mode word), then its full window.
    int32_t ApplyResolutionMode()
    {
        // An index past 1 is not folded into 1 here: neither mode nor window registers are written
        // for it, and only the speed is set again.
        return SonyGroup1Mode(
            *this, this->ResolutionIndex, this->fpgaVersion_,
            [this] {
                const Rect f = SonyFullFrame(*this);
                return ApplyRoiWindow(static_cast<uint16_t>(f.right),
                                      static_cast<uint16_t>(f.bottom), 0, 0);
            },
            false, k03);
    }
    int32_t ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
    {
        // At index 1 the exposure uses the fixed binnedFrame and does not read windowHeight, so
        // the height of the last index 0 window is kept.
        if (this->ResolutionIndex == 0)
            this->windowHeight = h;
        PagedWindow(*this, row(), this->ResolutionIndex, w, h, x, y);
        return this->SetSpeed(this->Speed, true);
    }

    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return PagedSetExpoTime(*this, row(), static_cast<uint32_t>(this->lineLength),
                                static_cast<uint32_t>(this->windowHeight), this->ResolutionIndex,
                                timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override { return PagedSetGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        // Exposure is counted in lines of this length, so a count computed earlier stands for
        // another time once it changes: on model 04, 10000 us is 744 lines of 660 but 533 lines of
        // 920.
        this->lineLength =
            static_cast<int32_t>(PagedLineLength(*row().lines, level, this->IsUsb2Only(),
                                                 this->ResolutionIndex, this->PlbIsWideFormat()));
        return this->WriteReg(0x8000, static_cast<uint16_t>(this->lineLength));
    }
    Rect AlignRoi(const Rect &rect) override
    {
        return SonyAlignRoi(*row().align, rect, this->ResolutionIndex, row().alignWidth,
                            row().alignHeight);
    }
    int32_t GetSensorTemperature(int16_t *tenthsC) override
    {
        return this->ReadTemperatureReg(tenthsC, kSony1012TemperatureLayout);
    }
    // Model 03 asks the FPGA at every call; the others answer the version stored at open.
    int32_t GetFpgaVersion(uint16_t *version) override
    {
        if (k03)
            return this->ReadReg(0xFEFF, version);
        return Base::GetFpgaVersion(version);
    }
};

} // namespace calvex

// The number 1 selects table B, line lengths, alignment and the full height of 1536; the class
// itself adds only the USB traits.
class CSonyCmosModel01 : public calvex::SonyCmosPagedModel<CSonyCmosModel01, 1>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel01;
    using SonyCmosPagedModel::SonyCmosPagedModel;
};

// The number 3 sets k03, which leaves out the mode word and makes GetFpgaVersion read the
// register; its row takes the width in units of 8.
class CSonyCmosModel03 : public calvex::SonyCmosPagedModel<CSonyCmosModel03, 3>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel03;
    using SonyCmosPagedModel::SonyCmosPagedModel;
};

// Model 04 is the last branch of row() and of the table choices, so a new number given to the
// template without a branch of its own would get model 04's data.
class CSonyCmosModel04 : public calvex::SonyCmosPagedModel<CSonyCmosModel04, 4>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel04;
    using SonyCmosPagedModel::SonyCmosPagedModel;
};

// Model 02: the sensor by 16-bit addresses (request 0x26); index 1 is a 1920 x 1080 crop read
// without binning. The still is read in the streaming mode: no switch.
class CSonyCmosModel02 : public calvex::SonyCmosFpgaWindowModel<CSonyCmosModel02>
{
    using Base = calvex::SonyCmosFpgaWindowModel<CSonyCmosModel02>;

public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbSonyCmosModel02;
    static constexpr int32_t kFullHeight = 1536;

    template <class... A> explicit CSonyCmosModel02(A &&...a) : Base(static_cast<A &&>(a)...)
    {
        // 330 is the USB 3.0 length at speed 3 in kDirectLines02; with a height of 1536,
        // DirectSetExpoTime starts from a frame of 1636 lines.
        lineLength = 330;
        windowHeight = 1536;
    }

    int32_t InitSensorSequence(uint8_t resIndex);
    calvex::DataTables StartTables() const
    {
        static const calvex::DataTable kTables[] = {
            calvex::Data("Sony02Settings", calvex::kSony02Settings)};
        return calvex::TablesOf(kTables);
    }
    int32_t StopSensorSteps();
    int32_t ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);

    int32_t SetExpoTime(uint32_t timeUs) override
    {
        // Unlike in the paged models, windowHeight also sets the frame length at index 1, so it
        // has to follow the window there too.
        return calvex::DirectSetExpoTime(*this, static_cast<uint32_t>(lineLength),
                                         static_cast<uint32_t>(windowHeight), ResolutionIndex,
                                         timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override { return calvex::DirectSetGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override;
    calvex::Rect AlignRoi(const calvex::Rect &rect) override
    {
        return calvex::SonyAlignRoi(calvex::kSonyAlign02, rect, ResolutionIndex, 2048, 1536);
    }
};

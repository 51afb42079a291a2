/*
 * Binds the per-sensor routine sets to concrete USB models through two layers of templates that
 * take the final class as Self. The bridge layer supplies the start, stop and still hooks; one
 * template per sensor turns each override into a call of its routines, adding the Kind constant
 * and the model's timing members. The final classes supply the traits row and the starting values,
 * and replace a constant by declaring one of the same name. Those members are public and keep
 * fixed names because the templates reach them through self().
 */
#pragma once
// The model classes on the C7415 bridge. The sensor code lives in one set of routines per sensor
// (c7415_sensor.h); a class names its sensor's row set, its constants and its initial members.
//
// Every model starts with its own start routine (InitSensor): format request, bridge stage 2,
// bridge table, chip-id wait, sensor tables, window, streaming. A window change and a switch to a
// still resolution repeat it behind a stopped bridge (stage 4 ... stage 3); a stop has nothing
// to do.

#include <cstdint>

#include "camlib/api/calvexcam_types.h"
#include "camlib/models/c7415_sensor.h"
#include "camlib/models/cmos_curves.h"
#include "camlib/models/usb_model.h"
#include "camlib/usb/cmos2_overrides.h"

namespace calvex
{

// Self must be the class that derives from this template and must offer InitSensor() without
// arguments. Constants and InitSensor are looked up in Self at compile time, so a declaration
// there hides the default here without a virtual call.
template <class Self> class C7415BridgeModel : public UsbModel<Self, C7415>
{
public:
    // 14 transfers unless a derived class hides the constant: the 0x2C01 models use 24 and
    // C7415Model11 uses 10.
    static constexpr UsbTransport kTransport = {1, 14, 1};
    // Null means the constructor sets no model hook at all; the 0x0577, 0x0457 and 0xCB17 models
    // keep it that way.
    static constexpr const uint8_t *kCurve = nullptr;
    // The still switch: 50 ms after the stop on early firmware; the gain again after the start
    // routine; sensor register 0x0B = 1 last.
    static constexpr bool kStillPause = false;
    // The gain is on by default and the other two steps are off, so a new model gets a gain write
    // after each switch unless it says otherwise.
    static constexpr bool kStillGain = true;
    static constexpr bool kStillReg0B = false;

    // The index argument is dropped here, so a start does not change ResolutionIndex.
    int32_t InitSensorSequence(uint8_t) { return self().InitSensor(); }
    int32_t StopSensorSteps() { return S_OK; }

    // The same steps entering and leaving: the start routine for the given resolution behind a
    // stopped bridge, whose restart comes even after a failed start.
    int32_t StillCaptureSteps(uint8_t resIndex, bool, bool)
    {
        // Stored before the start routine because InitSensor takes no argument: the new index can
        // reach it only through this member.
        this->ResolutionIndex = resIndex;
        this->bLegacyInit(4);
        if (Self::kStillPause && this->firmwareLevel_ <= 1)
            this->clock().SleepMs(50);
        // The result is dropped on purpose of the restart below: a caller sees only what
        // bLegacyInit(3) returns, not whether the sensor start failed.
        self().InitSensor();
        if (Self::kStillGain)
            this->CallExpoProcGain();
        // Comes after the start routine and the gain, but still before the bridge restarts.
        if (Self::kStillReg0B)
            this->WriteSensorReg(0x0B, 1);
        return this->bLegacyInit(3);
    }

protected:
    C7415BridgeModel(const char *id, CamCfg *cfg, const WexocamModelV2 *model, UsbBackend &backend,
                     Clock &clock)
        : UsbModel<Self, C7415>(id, cfg, model, backend, clock)
    {
        // The curve goes to the processing part only for the models that have one.
        const uint8_t *curve = Self::kCurve;
        if (curve != nullptr)
            this->PlbSetModelHook(curve, nullptr);
    }

    // Both members are initialised from this same object; the value is built anew for each routine
    // call.
    C7415Parts parts() { return {*this, *this}; }
    Self &self() { return static_cast<Self &>(*this); }
    Rect alignTo(const Rect &rect, uint32_t minWidth)
    {
        // The frame size is asked for on each call instead of being kept, so the alignment follows
        // the device's present state. Callers differ only in minWidth: 320, 192, 80 or 0.
        uint16_t w = 0;
        uint16_t h = 0;
        C7415FrameSize(*this, &w, &h);
        return C7415AlignRoi(rect, w, h, minWidth);
    }
    // The bin/skip flag is read by the window programming: the stored window again.
    int32_t rewindow() { return this->WriteRoiRegs(this->roi_); }
    // The close, then 50 ms on early firmware.
    void closeWithPause()
    {
        // The qualified name is needed: CloseUSB overrides call this helper, so a virtual call
        // here would come back to them and recurse without end.
        CUsb::CloseUSB();
        if (this->firmwareLevel_ <= 1)
            this->clock().SleepMs(50);
    }
};

// The 0x0577 sensor: Self has lineLength, roiWidth and roiHeight.
template <class Self, S0577Kind K> class C7415Sensor0577 : public C7415BridgeModel<Self>
{
public:
    // K is a compile-time constant that selects the model's variant inside the shared routines; a
    // change to such a routine reaches all models of the sensor.
    int32_t InitSensor() { return S0577InitSensor(this->parts(), K, state()); }
    DataTables StartTables() const { return S0577StartTables(K); }
    void ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
    {
        S0577ApplyRoiWindow(this->parts(), K, state(), w, h, x, y);
    }
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return S0577SetExpoTime(this->parts(), K, state(), timeUs);
    }
    // Takes neither K nor the timing members, so the gain is programmed the same way for every
    // model of this sensor.
    int32_t SetExpoGain(uint16_t gain) override { return S0577SetExpoGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        return S0577SetSpeed(this->parts(), K, state(), level);
    }
    int32_t WriteRoiRegs(const Rect &rect) override
    {
        return S0577WriteRoiRegs(this->parts(), K, state(), rect);
    }
    Rect AlignRoi(const Rect &rect) override { return this->alignTo(rect, 320); }

protected:
    using C7415BridgeModel<Self>::C7415BridgeModel;
    S0577State state()
    {
        Self &s = this->self();
        // The order must match the fields of S0577State. All three members are uint16_t, so
        // swapping two of them would compile without complaint.
        return {s.lineLength, s.roiWidth, s.roiHeight};
    }
};

// The 0x0457 sensor: Self has lineLength and lineBase, and kBinSkipWindow.
template <class Self, S0457Kind K> class C7415Sensor0457 : public C7415BridgeModel<Self>
{
public:
    // Off, SetBinSkip falls back to the C7415 version; on, it writes the stored window again.
    // C7415Model13 and C7415Model02 turn it on.
    static constexpr bool kBinSkipWindow = false;

    int32_t InitSensor() { return S0457InitSensor(this->parts(), K, state()); }
    DataTables StartTables() const { return S0457StartTables(K); }
    void ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
    {
        S0457ApplyRoiWindow(this->parts(), K, state(), w, h, x, y);
    }
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        // Exposure gets the state but no K, so the two variants of a timing change must be told
        // apart by lineLength and lineBase alone.
        return S0457SetExpoTime(*this, state(), timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override { return S0457SetExpoGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        return S0457SetSpeed(this->parts(), K, state(), level);
    }
    int32_t WriteRoiRegs(const Rect &rect) override
    {
        return S0457WriteRoiRegs(this->parts(), K, state(), rect);
    }
    int32_t SetBinSkip() override
    {
        // The constant is read through Self; the plain name would always give this template's
        // false.
        return Self::kBinSkipWindow ? this->rewindow() : C7415::SetBinSkip();
    }
    Rect AlignRoi(const Rect &rect) override { return this->alignTo(rect, 320); }

protected:
    using C7415BridgeModel<Self>::C7415BridgeModel;
    S0457State state()
    {
        Self &s = this->self();
        // Same-typed members again: lineLength first, lineBase second, in the order of S0457State.
        return {s.lineLength, s.lineBase};
    }
};

// The 0x2C01 sensor; 24 transfers, the legacy start, the output curve C3, a pause after close.
template <class Self, S2C01Kind K> class C7415Sensor2C01 : public C7415BridgeModel<Self>
{
public:
    static constexpr UsbTransport kTransport = {1, 24, 1};
    static constexpr const uint8_t *kCurve = kCurveC3;

    // lineLength is passed directly, without a state struct, since it is the only timing member
    // these models have.
    int32_t InitSensor() { return S2C01InitSensor(this->parts(), K, this->self().lineLength); }
    // The same list serves the 0x18xx models and C7415Model11, so an edit to it affects three
    // sensors.
    DataTables StartTables() const { return C7415TableAStartTables(); }
    void ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
    {
        S2C01ApplyRoiWindow(this->parts(), K, this->self().lineLength, w, h, x, y);
    }
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return S2C01SetExpoTime(this->parts(), K, this->self().lineLength, timeUs);
    }
    // The gain comes from Cmos07SetGain and not from an S2C01 routine; a change made there also
    // changes these models.
    int32_t SetExpoGain(uint16_t gain) override { return Cmos07SetGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override { return S2C01SetSpeed(*this, level); }
    int32_t WriteRoiRegs(const Rect &rect) override
    {
        return S2C01WriteRoiRegs(this->parts(), K, this->self().lineLength, rect);
    }
    // Unconditional here, unlike the 0x0457 models: every bin/skip change goes through
    // WriteRoiRegs with the stored roi_.
    int32_t SetBinSkip() override { return this->rewindow(); }
    Rect AlignRoi(const Rect &rect) override { return this->alignTo(rect, 192); }
    void CloseUSB() override { this->closeWithPause(); }

protected:
    using C7415BridgeModel<Self>::C7415BridgeModel;
};

// The 0x18xx sensor (8-bit addresses); the output curve B; register 0x0B = 1 after a switch.
template <class Self, S18Kind K> class C7415Sensor18 : public C7415BridgeModel<Self>
{
public:
    static constexpr const uint8_t *kCurve = kCurveB;
    // Makes StillCaptureSteps write sensor register 0x0B once more, between the gain and the
    // bridge restart.
    static constexpr bool kStillReg0B = true;

    int32_t InitSensor() { return S18InitSensor(this->parts(), K, this->self().lineLength); }
    DataTables StartTables() const { return C7415TableAStartTables(); }
    void ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
    {
        // The window routine gets no K, whereas WriteRoiRegs below does; a difference between the
        // two models can be made there but not here.
        S18ApplyRoiWindow(this->parts(), this->self().lineLength, w, h, x, y);
    }
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return S18SetExpoTime(this->parts(), K, this->self().lineLength, timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override { return S18SetExpoGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        // No lineLength is handed over, so the speed routine cannot take the model's line length
        // from this call.
        return S18SetSpeed(this->parts(), K, level);
    }
    int32_t WriteRoiRegs(const Rect &rect) override
    {
        return S18WriteRoiRegs(this->parts(), K, this->self().lineLength, rect);
    }
    int32_t SetBinSkip() override { return this->rewindow(); }
    Rect AlignRoi(const Rect &rect) override { return this->alignTo(rect, 80); }

protected:
    using C7415BridgeModel<Self>::C7415BridgeModel;
};

// The 0xCB17 sensor (1920 x 1080): the gain is left to the start routine on a switch.
template <class Self, SCB17Kind K> class C7415SensorCB17 : public C7415BridgeModel<Self>
{
public:
    // Skips CallExpoProcGain in StillCaptureSteps. This template also overrides no window,
    // alignment or bin/skip method, so those keep the behaviour of the base classes.
    static constexpr bool kStillGain = false;

    int32_t InitSensor() { return SCB17InitSensor(this->parts(), K); }
    // The list depends on the current ResolutionIndex, so it has to be asked for again after a
    // resolution change.
    DataTables StartTables() const { return SCB17StartTables(K, this->ResolutionIndex); }
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return SCB17SetExpoTime(this->parts(), K, this->self().lineLength, timeUs);
    }
    int32_t SetExpoGain(uint16_t gain) override { return SCB17SetExpoGain(*this, gain); }
    int32_t SetSpeedInternal(uint16_t level) override
    {
        // Speed gets lineLength here, as exposure does, so both work with the same member.
        return SCB17SetSpeed(this->parts(), K, this->self().lineLength, level);
    }

protected:
    using C7415BridgeModel<Self>::C7415BridgeModel;
};

} // namespace calvex

// --- 0x0577 -------------------------------------------------------------------------------------

class C7415Model07 : public calvex::C7415Sensor0577<C7415Model07, calvex::S0577Kind::M07>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model07;
    using C7415Sensor0577::C7415Sensor0577;

    // Starting values only, which state() hands to the S0577 routines; roiWidth and roiHeight
    // start at 3328 x 2548, about 8.5 million pixels.
    uint16_t lineLength = 5880;
    uint16_t roiWidth = 3328;
    uint16_t roiHeight = 2548;
};

// Starts with the same three values as C7415Model04; the Kind and the traits row are what set the
// two apart.
class C7415Model08 : public calvex::C7415Sensor0577<C7415Model08, calvex::S0577Kind::M08>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model08;
    using C7415Sensor0577::C7415Sensor0577;

    uint16_t lineLength = 5880;
    uint16_t roiWidth = 3664;
    uint16_t roiHeight = 2748;
};

// As high as C7415Model08 but 80 columns narrower at the start: 3584 against 3664.
class C7415Model10 : public calvex::C7415Sensor0577<C7415Model10, calvex::S0577Kind::M10>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model10;
    using C7415Sensor0577::C7415Sensor0577;

    uint16_t lineLength = 5880;
    uint16_t roiWidth = 3584;
    uint16_t roiHeight = 2748;
};

// Has its own Kind, so a change to the M08 variant does not carry over to this model.
class C7415Model04 : public calvex::C7415Sensor0577<C7415Model04, calvex::S0577Kind::M04>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model04;
    using C7415Sensor0577::C7415Sensor0577;

    uint16_t lineLength = 5880;
    uint16_t roiWidth = 3664;
    uint16_t roiHeight = 2748;
};

// --- 0x0457 -------------------------------------------------------------------------------------

class C7415Model05 : public calvex::C7415Sensor0457<C7415Model05, calvex::S0457Kind::M06>
{
public:
    // Built with S0457Kind::M06, the Kind of C7415Model06, so both run the same sensor variant and
    // differ only in this traits row. A change to that variant alters both models.
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model05;
    using C7415Sensor0457::C7415Sensor0457;

    uint16_t lineLength = 5880;
    // Equal to lineLength at the start; the two are separate members because the S0457 routines
    // receive both.
    uint16_t lineBase = 5880;
};

class C7415Model06 : public calvex::C7415Sensor0457<C7415Model06, calvex::S0457Kind::M06>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model06;
    using C7415Sensor0457::C7415Sensor0457;

    uint16_t lineLength = 5880;
    uint16_t lineBase = 5880;
};

class C7415Model13 : public calvex::C7415Sensor0457<C7415Model13, calvex::S0457Kind::M13>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model13;
    // Sends bin/skip changes through the window programming instead of C7415::SetBinSkip.
    static constexpr bool kBinSkipWindow = true;
    using C7415Sensor0457::C7415Sensor0457;

    uint16_t lineLength = 5880;
    uint16_t lineBase = 5880;
};

// Same constants and starting values as C7415Model13, but its own Kind and traits row.
class C7415Model02 : public calvex::C7415Sensor0457<C7415Model02, calvex::S0457Kind::M02>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model02;
    static constexpr bool kBinSkipWindow = true;
    using C7415Sensor0457::C7415Sensor0457;

    uint16_t lineLength = 5880;
    uint16_t lineBase = 5880;
};

// --- 0x2C01 -------------------------------------------------------------------------------------

class C7415Model09 : public calvex::C7415Sensor2C01<C7415Model09, calvex::S2C01Kind::M09>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model09;
    using C7415Sensor2C01::C7415Sensor2C01;

    // An int32_t, where the models of the other sensors keep a uint16_t; the S2C01 routines are
    // given this member itself, so its type has to suit them.
    int32_t lineLength = 14880;
};

// Differs from C7415Model09 only in Kind and traits row.
class C7415Model03 : public calvex::C7415Sensor2C01<C7415Model03, calvex::S2C01Kind::M03>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model03;
    using C7415Sensor2C01::C7415Sensor2C01;

    int32_t lineLength = 14880;
};

// --- 0x18xx -------------------------------------------------------------------------------------

class C7415Model12 : public calvex::C7415Sensor18<C7415Model12, calvex::S18Kind::M12>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model12;
    using C7415Sensor18::C7415Sensor18;

    // The one timing member the S18 routines take; both 0x18xx models start it at 3492.
    uint16_t lineLength = 3492;
};

class C7415Model01 : public calvex::C7415Sensor18<C7415Model01, calvex::S18Kind::M01>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model01;
    using C7415Sensor18::C7415Sensor18;

    uint16_t lineLength = 3492;
};

// --- 0x16xx -------------------------------------------------------------------------------------

// The 3.1 MP model: 10 transfers, the output curve A; a speed change only records the level and
// asks for the window again, whose re-initialisation programs the new blanking.
class C7415Model11 : public calvex::C7415BridgeModel<C7415Model11>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model11;
    static constexpr calvex::UsbTransport kTransport = {1, 10, 1};
    static constexpr const uint8_t *kCurve = calvex::kCurveA;
    // The only model here that pauses in the still switch, and only at firmware level 0 or 1.
    static constexpr bool kStillPause = true;
    using C7415BridgeModel::C7415BridgeModel;

    // One model, one variant: the S16 routines take no Kind.
    int32_t InitSensor() { return calvex::S16InitSensor(parts(), state()); }
    calvex::DataTables StartTables() const { return calvex::C7415TableAStartTables(); }
    void ApplyRoiWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y)
    {
        calvex::S16ApplyRoiWindow(parts(), state(), w, h, x, y);
    }
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return calvex::S16SetExpoTime(parts(), lineLength, timeUs);
    }
    // Shared gain routine, as with the 0x2C01 models: an edit to Cmos09SetGain reaches this model.
    int32_t SetExpoGain(uint16_t gain) override { return calvex::Cmos09SetGain(*this, gain); }
    // The level argument is ignored; the routine works from parts() and state() alone.
    int32_t SetSpeedInternal(uint16_t) override { return calvex::S16SetSpeed(parts(), state()); }
    int32_t WriteRoiRegs(const calvex::Rect &rect) override
    {
        return calvex::S16WriteRoiRegs(parts(), state(), rect);
    }
    // A minimum width of 0 sets no lower limit of its own, unlike the 320, 192 and 80 of the other
    // sensors.
    calvex::Rect AlignRoi(const calvex::Rect &rect) override { return alignTo(rect, 0); }
    void CloseUSB() override { closeWithPause(); }
    // The pipeline's speed setting: 1 for an unchanged level without force; otherwise the level
    // is stored and the window marked for the frame road to apply again.
    int32_t SetSpeed(uint16_t level, bool force) override { return SetSpeedLevel(level, force); }
    int32_t SetSpeedLevel(uint16_t level, bool force)
    {
        // With Speed at 1, a call (1, false) returns 1 and changes nothing, while (1, true) stores
        // 1 again, marks the window and returns 0. The 1 is not negative, so a check for hr < 0
        // does not take it for an error.
        if (!force && level == Speed)
            return 1;
        // Stored without a range check; nothing is written to the device in this call, so a 0 does
        // not mean the new speed is already in force.
        Speed = level;
        roiPending_ = 1;
        return 0;
    }

    // These start at zero, unlike the timing members of the other models, so there is no preset
    // line length to compute an exposure from before the start routine has run.
    uint16_t lineLength = 0;
    uint16_t vblank = 0;
    uint16_t columnCount = 0;

private:
    // Three uint16_t members in the field order of S16State; a swap would go unnoticed by the
    // compiler.
    calvex::S16State state() { return {lineLength, vblank, columnCount}; }
};

// --- 0xCB17 -------------------------------------------------------------------------------------

class C7415Model14 : public calvex::C7415SensorCB17<C7415Model14, calvex::SCB17Kind::M14>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model14;
    using C7415SensorCB17::C7415SensorCB17;

    // Used by both the exposure and the speed routine of this sensor.
    uint16_t lineLength = 2000;
};

// Same starting line length as C7415Model14; the Kind and the traits row separate them.
class C7415Model15 : public calvex::C7415SensorCB17<C7415Model15, calvex::SCB17Kind::M15>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsb7415Model15;
    using C7415SensorCB17::C7415SensorCB17;

    uint16_t lineLength = 2000;
};

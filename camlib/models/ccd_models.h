/*
 * Builds the camera classes from one template that turns the camera's virtual calls into calls of
 * shared CCD routines, passing the object itself, the constant rows of the concrete class and the
 * timing members. The start and the speed change work on the line offset and line length, and the
 * exposure call then takes the resulting line length together with the frame lines and FPGA
 * version. So a speed change has to come before the exposure that relies on it. The concrete
 * classes add little beyond their rows; only the first has outputs of its own to control.
 */
#pragma once
// The model classes of the CSonyCcd family. Each joins its sensor family, optional I/O mixin and
// processing part; they differ only in the constants of their CcdModel row and a few members.

#include <cstdint>

#include "camlib/models/ccd_start.h"
#include "camlib/models/sensor_helpers.h"
#include "camlib/models/usb_model.h"
#include "camlib/usb/ccd_sensor.h"

namespace calvex
{

// The stop steps before the final frame release: the FPGA stop write where the model has one
// (register 0x0000 = 3), then 10 ms.
void CcdStopPause(CUsb &device, bool resetFpga);

// The PWM outputs of the first CCD model: IoControl types 25/27 read the frequency and duty of
// line 0 or 1, types 26/28 set them and program the output.
int32_t CcdPwmIoControl(CUsb &device, uint32_t frequency[2], uint32_t duty[2], uint32_t line,
                        uint32_t type, int32_t value, int32_t *out);
// The first model line's temperature read, in tenths of a degree.
int32_t CcdReadTemperature(CUsb &device, int16_t *tenthsC);

// One CSonyCcd model: Shape is UsbModel or UsbModelIo; kResetFpga is the FPGA stop write of the
// stop steps. Self supplies its sensor row kCcd and start row kCcdStart.
template <class Self, template <class, class> class Shape, uint32_t kLineLength, bool kResetFpga>
class CcdModel : public Shape<Self, CSonyCcd>
{
public:
    static constexpr UsbTransport kTransport = {1, 4, 0};

    using Shape<Self, CSonyCcd>::Shape;

    // The argument is ignored; the resolution and other settings have to be in the object already.
    // Self is still incomplete while this base is being instantiated, so its rows are named only
    // inside member bodies, which are compiled later.
    int32_t InitSensorSequence(uint8_t)
    {
        return CcdStartSensor(*this, *this, Self::kCcdStart,
                              CcdTimingMembers{ccdLineOffset, ccdLineLength, ccdVStart,
                                               ccdFrameLines, ccdFpgaVersion});
    }
    // The answer follows the current ResolutionIndex, so a result obtained before a resolution
    // change does not describe the tables of the next start.
    DataTables StartTables() const
    {
        return CcdStartTables(Self::kCcdStart, this->ResolutionIndex);
    }
    // The order matters: the optional FPGA write and the 10 ms wait are over before the trigger
    // call goes out with count 0. Only the result of that call is returned; a failed FPGA write
    // goes unreported.
    int32_t StopSensorSteps()
    {
        CcdStopPause(*this, kResetFpga);
        return TriggerSoft(0);
    }
    // A count of 0 is also what the stop steps send, so the zero case has to keep working when
    // this is changed.
    int32_t TriggerSoft(uint16_t count) override
    {
        return CcdTrigger(*this, count, Self::kCcd.releasePause);
    }
    // Uses the line length left by the last speed change, or kLineLength if there was none. After
    // a speed change the same timeUs has to be applied again to be worked out with the new line
    // length.
    int32_t SetExpoTime(uint32_t timeUs) override
    {
        return CcdSetExpoTime(*this, Self::kCcd, timeUs, lineLength, ccdFrameLines, ccdFpgaVersion);
    }
    int32_t SetExpoGain(uint16_t gain) override { return CcdSetExpoGain(*this, Self::kCcd, gain); }
    // The level does not reach CcdSetSpeed directly. It first becomes a line extension that also
    // depends on the USB 2 state and the wide pixel format, so one level can give different line
    // timings. The call gets the address of lineLength, through which the new value reaches later
    // exposure calls.
    int32_t SetSpeedInternal(uint16_t level) override
    {
        const uint32_t e =
            CcdLineExtension(Self::kCcd, level, this->IsUsb2Only(), this->PlbIsWideFormat());
        return CcdSetSpeed(*this, Self::kCcd, this->ResolutionIndex, e, ccdLineOffset,
                           ccdLineLength, &lineLength);
    }
    // Any nonzero deep writes 1, so 1 and 2 have the same effect. The current speed level is then
    // applied again, with true as the second argument, because the line extension depends on the
    // pixel format. The result is that of the speed call; the register write's own result is
    // dropped.
    int32_t SetBitDepth(uint8_t deep) override
    {
        this->WriteFpgaReg32(0x5000, deep ? 1 : 0);
        return this->SetSpeed(this->Speed, true);
    }
    // The mode comes from the trigger mode byte the camera object stored.
    int32_t SetTriggerMode(uint8_t) override
    {
        // The caller must store triggerMode_ before calling, otherwise the previous mode is
        // programmed again.
        return CcdSetTriggerMode(*this, Self::kCcd, this->triggerMode_);
    }
    int32_t GetSensorTemperature(int16_t *tenthsC) override
    {
        // The qualified call reaches the family's own read directly; an unqualified one would come
        // back to this override and recurse without end. First-line models take the checked read
        // instead, which returns E_FAIL for an impossible value.
        if (!Self::kCcd.firstModelLine)
            return CSonyCcd::GetSensorTemperature(tenthsC);
        return CcdReadTemperature(*this, tenthsC);
    }
    int32_t GetFpgaVersion(uint16_t *version) override
    {
        // Same split as the temperature: the sensor row picks the source. This read does not touch
        // ccdFpgaVersion, which the exposure call uses.
        if (!Self::kCcd.firstModelLine)
            return CSonyCcd::GetFpgaVersion(version);
        return CcdReadFpgaVersion(*this, version);
    }

    // Starts at the model's constant, 2000 or 3184, so an exposure set before any speed change
    // still has a nonzero line length. It is separate from the 16-bit ccdLineLength, which is an
    // input of the speed change.
    int32_t lineLength = kLineLength;
    // This and the next four fields are handed to the start as one group. The speed change then
    // takes the offset and line length, the exposure takes the frame lines and FPGA version, and
    // ccdVStart is used by the start alone. All are zero until a start has run.
    uint16_t ccdLineOffset = 0;
    uint16_t ccdLineLength = 0;
    uint32_t ccdVStart = 0;
    uint32_t ccdFrameLines = 0;
    uint32_t ccdFpgaVersion = 0; // read by the start of the 6 MP first-line models only
};

} // namespace calvex

// The only model here built on UsbModelIo, which is why it alone overrides IoCtrl.
class CCcdModel01 : public calvex::CcdModel<CCcdModel01, calvex::UsbModelIo, 2000, false>
{
public:
    // The rows are bound as references, not copied, so they must be objects with static storage.
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel01;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor01;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart01;
    using CcdModel::CcdModel;

    int32_t IoCtrl(uint32_t line, uint32_t type, int32_t value, int32_t *out) override
    {
        return IoControl(line, type, value, out);
    }
    int32_t IoControl(uint32_t line, uint32_t type, int32_t value, int32_t *out)
    {
        return calvex::CcdPwmIoControl(*this, pulseFrequency, pulseDuty, line, type, value, out);
    }

    // Reads return these stored values, not the state of the hardware: before any set, type 25
    // gives 2 and type 27 gives 500.
    uint32_t pulseFrequency[2] = {2, 2};
    uint32_t pulseDuty[2] = {500, 500};
};

// Starts with the same line length as the first model but has no I/O mixin, so no PWM state.
class CCcdModel02 : public calvex::CcdModel<CCcdModel02, calvex::UsbModel, 2000, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel02;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor02;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart02;
    using CcdModel::CcdModel;
};

// From here the initial line length is 3184, except for models 10 and 11, which go back to 2000.
class CCcdModel03 : public calvex::CcdModel<CCcdModel03, calvex::UsbModel, 3184, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel03;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor03;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart03;
    using CcdModel::CcdModel;
};

class CCcdModel04 : public calvex::CcdModel<CCcdModel04, calvex::UsbModel, 3184, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel04;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor04;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart04;
    using CcdModel::CcdModel;
};

class CCcdModel05 : public calvex::CcdModel<CCcdModel05, calvex::UsbModel, 3184, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel05;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor05;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart05;
    using CcdModel::CcdModel;
};

class CCcdModel06 : public calvex::CcdModel<CCcdModel06, calvex::UsbModel, 3184, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel06;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor06;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart06;
    using CcdModel::CcdModel;
};

class CCcdModel07 : public calvex::CcdModel<CCcdModel07, calvex::UsbModel, 3184, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel07;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor07;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart07;
    using CcdModel::CcdModel;
};

class CCcdModel08 : public calvex::CcdModel<CCcdModel08, calvex::UsbModel, 3184, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel08;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor08;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart08;
    using CcdModel::CcdModel;
};

class CCcdModel09 : public calvex::CcdModel<CCcdModel09, calvex::UsbModel, 3184, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel09;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor09;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart09;
    using CcdModel::CcdModel;
};

// With the last argument true, the stop steps write FPGA register 0x0000 before the 10 ms pause;
// only this model and the next do so.
class CCcdModel10 : public calvex::CcdModel<CCcdModel10, calvex::UsbModel, 2000, true>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel10;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor10;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart10;
    using CcdModel::CcdModel;
};

class CCcdModel11 : public calvex::CcdModel<CCcdModel11, calvex::UsbModel, 2000, true>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel11;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor11;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart11;
    using CcdModel::CcdModel;
};

// Back to 3184 and a stop that only pauses before the trigger call.
class CCcdModel12 : public calvex::CcdModel<CCcdModel12, calvex::UsbModel, 3184, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel12;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor12;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart12;
    using CcdModel::CcdModel;
};

class CCcdModel13 : public calvex::CcdModel<CCcdModel13, calvex::UsbModel, 3184, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel13;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor13;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart13;
    using CcdModel::CcdModel;
};

class CCcdModel14 : public calvex::CcdModel<CCcdModel14, calvex::UsbModel, 3184, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel14;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor14;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart14;
    using CcdModel::CcdModel;
};

class CCcdModel15 : public calvex::CcdModel<CCcdModel15, calvex::UsbModel, 3184, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel15;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor15;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart15;
    using CcdModel::CcdModel;
};

class CCcdModel16 : public calvex::CcdModel<CCcdModel16, calvex::UsbModel, 3184, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel16;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor16;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart16;
    using CcdModel::CcdModel;
};

// When adding a class in this pattern, the first template argument must be the class itself.
// Naming another model there would still compile, but the template would then use that model's
// sensor and start rows.
class CCcdModel17 : public calvex::CcdModel<CCcdModel17, calvex::UsbModel, 3184, false>
{
public:
    static constexpr const calvex::PlUsbTraits &kPlUsb = calvex::kPlUsbCcdModel17;
    static constexpr const calvex::CcdSensorRow &kCcd = calvex::kCcdSensor17;
    static constexpr const calvex::CcdStartRow &kCcdStart = calvex::kCcdStart17;
    using CcdModel::CcdModel;
};

/*
 * Answers the device operations that a derived class does not override. Most defaults return
 * E_NOTIMPL and touch neither their arguments nor the object's fields, while a few report success
 * without doing anything and list queries come back empty. The remaining code keeps the pointers
 * given at construction, reads the model's flag word and passes events on through the shared event
 * function.
 */
#include "camlib/usb/cam.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"

using calvex::Rect;

// The three pointers are stored, not copied, so what they point to has to outlive this object.
// Only the model pointer is checked for null here, in modelFlags.
Cam::Cam(uint8_t *resIndex, const WexocamModelV2 *model, CamCfg *cfg)
    : openResult_(E_UNEXPECTED), resIndex_(resIndex), model_(model), cfg_(cfg)
{
}

Cam::~Cam()
{
    calvex::logInfo("%s", "~Cam");
    // Drops the installed function, and with it whatever it captured, before the other members are
    // destroyed.
    eventFn_ = nullptr;
}

// Without a model record every flag test sees 0, so flag-dependent features read as absent instead
// of dereferencing null.
uint64_t Cam::modelFlags() const
{
    return model_ ? model_->flag : 0;
}

void Cam::RaiseEvent(uint32_t code)
{
    calvex::logInfo("%s: evt = 0x%x", "EvtCallback", code);
    // Runs on the calling thread, so the installed function executes in the context of whoever
    // raised the event.
    eventFn_(code, 0, 0);
}

// Translates a model flag into a different bit of the returned word: 0x10000 is bit 16, not the
// flag's own position. An override that wants to keep this bit has to combine its own flags with
// this result.
uint32_t Cam::InitFeatureFlags()
{
    // Bit 56 of the model flags: the device corrects defects itself.
    return (modelFlags() & MODEL_FLAG_BREMTO) ? 0x10000u : 0u;
}

int32_t Cam::OpenCam(calvex::FrontBufferGetFn, calvex::FrontBufferPutFn)
{
    return E_NOTIMPL;
}
void Cam::CloseCam() {}
// USB devices grab by bulk reads; there is no stream engine to start.
int32_t Cam::StartCam(FrontBuffer **, uint32_t)
{
    // S_FALSE is positive, so a caller testing for hr < 0 goes on, while one comparing with S_OK
    // can tell that no engine was started.
    return S_FALSE;
}
int32_t Cam::CycleBuffer(FrontBuffer **, uint32_t)
{
    return E_NOTIMPL;
}
bool Cam::interrupt_grab(bool)
{
    // With no receive loop to park or resume, both directions count as done.
    return true;
}
bool Cam::OnTransportThread()
{
    // False tells callers that closing from the current thread cannot make a transport thread wait
    // for itself. A transport that calls back on threads of its own has to override this.
    return false;
}
bool Cam::OnRequestThread()
{
    return false;
}
int32_t Cam::SetExpoTime(uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetExpoGain(uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetExpoBoth(uint32_t, uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetSpeedInternal(uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::FirstPush()
{
    // A positive value, so it passes a sign test but is not S_OK.
    return 1;
}
int32_t Cam::SetBitDepth(uint8_t)
{
    // Success without a device write: the change of depth is accepted even when the device needs
    // no command for it. The next two defaults work the same way.
    return S_OK;
}
int32_t Cam::OnPixelFormatChanged(uint8_t)
{
    return S_OK;
}
int32_t Cam::SetTriggerMode(uint8_t)
{
    return S_OK;
}
int32_t Cam::TriggerSoft(uint16_t)
{
    return E_NOTIMPL;
}
// The default neither stores the rectangle in roi_ nor raises the ROI event; an override has to do
// both itself.
int32_t Cam::bWriteRoi(const Rect &)
{
    return E_NOTIMPL;
}
int32_t Cam::bWriteRoiN(const Rect *, uint32_t, const Rect &)
{
    return E_NOTIMPL;
}
// merged is left unwritten, so it must not be used after this failure.
int32_t Cam::SetMultiRoi(Rect *, const Rect *, uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::RwcFlash(uint32_t, uint32_t, uint32_t, uint8_t *)
{
    return E_NOTIMPL;
}
int32_t Cam::SetBinSkip()
{
    return E_NOTIMPL;
}
int32_t Cam::SetHeat(uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetTecEnable(int32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetTecTarget(int32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetFanSpeed(uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetConversionGain(uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetBlackLevel(uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::GetSensorTemperature(int16_t *)
{
    return E_NOTIMPL;
}
int32_t Cam::SetLowNoise()
{
    return E_NOTIMPL;
}
int32_t Cam::SetHighFullwell(uint8_t)
{
    return E_NOTIMPL;
}
// The default maximum of 0 lies below the default minimum of 1, so the pair is no usable range and
// 0 has to be handled before clamping to it.
uint32_t Cam::GetMaxFrameRate()
{
    return 0;
}
uint32_t Cam::GetMinFrameRate()
{
    return 1;
}
int32_t Cam::SetFrameRate(uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::EnablePreciseFrameRate(uint8_t, uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetSharpen(uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetDenoise(uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::Reload()
{
    return E_NOTIMPL;
}
int32_t Cam::SetHwPercent(uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetAntiShutter(uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetExpoPostDelay(uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetExpoPreDelay(uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetLinePostDelay(uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetLinePreDelay(uint32_t)
{
    return E_NOTIMPL;
}
// Only the count is reset; old entries stay in the array, so readers must stop at count. The other
// list queries below follow the same rule.
void Cam::GetIspInfo(calvex::IspInfo &info)
{
    info.count = 0;
}
int32_t Cam::GetPower(int32_t *)
{
    return E_NOTIMPL;
}
int32_t Cam::SetGlobalReset(int32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::GetSequencerMode(uint8_t *)
{
    return E_NOTIMPL;
}
int32_t Cam::SetSequencerMode(uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::bSetSequencerExpotime(uint32_t, uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::bSetSequencerExpogain(uint32_t, uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::GetHeartbeat(uint32_t *)
{
    return E_NOTIMPL;
}
int32_t Cam::SetHeartbeat(uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::bEnableLevelRange(int32_t)
{
    return E_NOTIMPL;
}
// On false the two words are not written, so the caller must not use them.
bool Cam::GetLevelRangeAux(const Rect &, uint32_t *, uint32_t *)
{
    return false;
}
// The level-range window is aligned to the four Bayer channels.
uint32_t Cam::GetLevelRangeChannels()
{
    return 4;
}
int32_t Cam::bWriteLevelRange(uint16_t, const Rect *, const uint16_t *, const uint16_t *)
{
    return E_NOTIMPL;
}
int32_t Cam::GetChamberHT(int32_t *)
{
    return E_NOTIMPL;
}
int32_t Cam::GetEnvHT(int32_t *)
{
    return E_NOTIMPL;
}
// There is no output argument, so the failure arrives in the return value itself; check for a
// negative number before taking it as a reading.
int32_t Cam::GetTecVoltage()
{
    return E_NOTIMPL;
}
int32_t Cam::bSetTecVoltageMax(uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetLightSource(uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::FeedPipe(uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::ReadPipe(uint8_t, void *, uint32_t, const uint8_t *)
{
    return E_NOTIMPL;
}
int32_t Cam::WritePipe(uint8_t, const void *, uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::UARTWrite(const uint8_t *, uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::UARTRead(uint8_t *, uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::ST4PlusGuide(uint8_t, uint32_t)
{
    return E_NOTIMPL;
}
// Returns 0, not E_NOTIMPL, so a device without guiding cannot be told apart here from one that
// returns 0 itself. The focus check, the overclock maximum and option 119 below also answer 0.
int32_t Cam::ST4PlusGuideState()
{
    return 0;
}
int32_t Cam::SetFocusPos(uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::GetFocusPos(uint16_t *)
{
    return E_NOTIMPL;
}
uint16_t Cam::CheckFocusPos()
{
    return 0;
}
int32_t Cam::GetDigitalGain(uint16_t *)
{
    return E_NOTIMPL;
}
int32_t Cam::SetDigitalGain(uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetHdrKb(uint16_t, uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetHdrThreshold(uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetHdrGain(uint16_t, uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::ReservedA()
{
    return E_NOTIMPL;
}
int32_t Cam::WriteDefect(uint32_t, const uint8_t *)
{
    return E_NOTIMPL;
}
int32_t Cam::ReadCfgBlock(uint32_t, uint8_t *)
{
    return E_NOTIMPL;
}
int32_t Cam::SetOverClock(uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetBitRange(uint8_t)
{
    return E_NOTIMPL;
}
uint8_t Cam::GetOverClockMax()
{
    return 0;
}
int32_t Cam::ResetSensor()
{
    return E_NOTIMPL;
}
int32_t Cam::ResetSeqTimestamp(uint32_t)
{
    return E_NOTIMPL;
}
void Cam::GetPixelFormats(calvex::PixelFormatList &list)
{
    list.count = 0;
}
void Cam::GetResPixelFormats(uint8_t, calvex::ResPixelFormatList &list)
{
    list.count = 0;
}
int32_t Cam::SetMotorNumber(uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetMotorPos(uint8_t, uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetSelfTrigger(const SelfTriggerParams &)
{
    return E_NOTIMPL;
}
int32_t Cam::PutXY(int32_t, int32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::ResetDefect()
{
    return E_NOTIMPL;
}
int32_t Cam::SetLowPower(uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::WriteRegister(uint16_t, uint16_t)
{
    return E_NOTIMPL;
}
int32_t Cam::ReadRegister(uint16_t, uint16_t *)
{
    return E_NOTIMPL;
}
int32_t Cam::SetDefectHW(uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetReadoutMode(uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetTailLight(int32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::ReservedB()
{
    return E_NOTIMPL;
}
int32_t Cam::ReservedC()
{
    return E_NOTIMPL;
}
int32_t Cam::SetFpncHW(uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::ReadProp(const char *, char *, uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::WriteProp(const char *, const char *, uint32_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetCDS(uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetZeroOffset(uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetTriggerCancelMode(uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::SetMechanicalShutter(uint8_t)
{
    return E_NOTIMPL;
}
int32_t Cam::GetOption119()
{
    return 0;
}
int32_t Cam::GetUptime(uint32_t *)
{
    return E_NOTIMPL;
}
// Without an override the requested time counts as exact: 10000 in gives 10000 out. A device that
// rounds to whole lines has to override this to report the difference.
uint32_t Cam::GetActualExpoTime(uint32_t timeUs)
{
    return timeUs;
}
void Cam::GetBinningList(calvex::BinningList &list)
{
    list.count = 0;
}

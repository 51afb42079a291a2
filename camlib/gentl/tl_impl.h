/*
 * Puts one GenTL camera behind three interfaces at once, so that Cam, pipeline and I/O line
 * callers reach the same object. Slots with an inline body give a fixed answer without touching
 * the device, while the remaining slots are declared for definition elsewhere, next to typed
 * helpers that address a feature by its name. The camera description and the stream engine sit in
 * shared pointers that are accessed atomically, because they can be dropped while another thread
 * is still using them. Device and port handles start out null, so an object that has been
 * constructed but not opened holds no producer handle.
 */
#pragma once
// The device part of a GenTL camera: the Cam slots map onto GenICam features of the camera's
// node map, read and written through the producer's port; it opens and closes the device,
// owns the stream engine (TLEng) and reports which optional features the device offers.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "camlib/gentl/gentl_c.h"
#include "camlib/gentl/tl_xml.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/cam.h"
#include "camlib/usb/cio.h"

// Forward declarations are enough here, because the header holds these types by pointer or
// shared_ptr and needs none of their members.
class TLModule;
class TLCam;
class TLEng;

class TLImpl : public Cam, public PlBase, public CIo
{
public:
    // The camera comes in by value, so the object can keep its own share of it. The model and cfg
    // parameters are plain pointers, and passing them transfers no ownership by itself.
    TLImpl(std::shared_ptr<TLCam> camera, const WexocamModelV2 *model, CamCfg *cfg);
    ~TLImpl() override;

    // The camera's node map, held for the caller's use; null after CloseCam.
    std::shared_ptr<const calvex::gentl::TLXml> GetNodeMap() const;
    // Lets the stream engine go (it stops when this was the last reference).
    void StopCamera();

    // Typed feature writes and reads of the slots.
    HRESULT put_enum(const char *feature, const char *entry);
    // The feature is picked by its text name at run time, so a misspelt name compiles without
    // complaint.
    HRESULT put_bool(const char *feature, bool on);
    HRESULT put_command(const char *feature);
    // value already widened to 64 bits (sign-extended for signed types).
    HRESULT put_integral(const char *feature, uint64_t value, uint64_t offset = 0);
    HRESULT put_array(const char *feature, const void *values, uint32_t length);
    // The result is 32 bits wide although put_integral takes 64, so a value read here and written
    // back must be widened again by the caller.
    HRESULT get(const char *feature, uint32_t *out, uint64_t offset = 0);

    // --- Cam ---
    uint32_t InitFeatureFlags() override;
    // Constant answer: it does not look at device_, so it cannot be used to tell whether OpenCam
    // has succeeded or CloseCam has run.
    bool IsOpen() override { return true; }
    int32_t OpenCam(calvex::FrontBufferGetFn getFront, calvex::FrontBufferPutFn handBack) override;
    void CloseCam() override;
    bool OnTransportThread() override;
    int32_t StartCam(FrontBuffer **buffers, uint32_t count) override;
    int32_t CycleBuffer(FrontBuffer **buffers, uint32_t count) override;
    bool interrupt_grab(bool) override { return true; }
    int32_t ResetDevice() override;
    int32_t IspEn(uint8_t on) override;
    int32_t SetExpoTime(uint32_t timeUs) override;
    int32_t SetExpoGain(uint16_t gain) override;
    uint32_t ReadDefect(std::vector<uint8_t> &out) override;
    int32_t FirstPush() override { return 1; }
    // Reports 0 without a device write, as does OnPixelFormatChanged below, so callers can go
    // through these steps as for other cameras.
    int32_t SetBitDepth(uint8_t) override { return 0; }
    int32_t OnPixelFormatChanged(uint8_t) override { return 0; }
    int32_t SetTriggerMode(uint8_t mode) override;
    int32_t TriggerSoft(uint16_t count) override;
    calvex::Rect AlignRoi(const calvex::Rect &rect) override;
    int32_t bWriteRoi(const calvex::Rect &rect) override;
    int32_t SetMultiRoi(calvex::Rect *merged, const calvex::Rect *list, uint32_t count) override;
    int32_t SetLed(uint16_t led, uint16_t state, uint16_t periodMs) override;
    // The EEPROM slots refuse with E_NOTIMPL and leave the caller's buffer as it was.
    int32_t ReadEEPROM(uint32_t, uint8_t *, uint32_t) override { return E_NOTIMPL; }
    int32_t WriteEEPROM(uint32_t, const uint8_t *, uint32_t) override { return E_NOTIMPL; }
    // Returns 0 without writing through the pointer, so a caller that reads the variable
    // afterwards sees its own earlier value.
    int32_t GetEEPROMSize(uint32_t *) override { return 0; }
    // Refuses with E_INVALIDARG, unlike the E_NOTIMPL of the EEPROM slots, which matters to
    // callers that tell the two codes apart.
    int32_t RwcFlash(uint32_t, uint32_t, uint32_t, uint8_t *) override { return E_INVALIDARG; }
    int32_t SetHeat(uint16_t level) override;
    int32_t SetTecEnable(int32_t on) override;
    int32_t SetTecTarget(int32_t target) override;
    int32_t SetFanSpeed(uint16_t speed) override;
    int32_t SetConversionGain(uint8_t mode) override;
    int32_t SetBlackLevel(uint16_t level) override;
    int32_t GetSensorTemperature(int16_t *tenthsC) override;
    int32_t SetLowNoise() override;
    // The array sizes in these parameters document the contract but are not enforced: the compiler
    // passes a plain pointer, so the caller must supply 3 elements here and in IspSetBB, and 9 in
    // IspSetMatrix.
    int32_t IspSetWB(const int32_t gains[3]) override;
    int32_t IspSetBB(const uint16_t offsets[3]) override;
    int32_t IspSetMatrix(const double coefficients[9]) override;
    int32_t IspSetAWBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
    int32_t IspSetAERect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
    int32_t IspSetABBRect(uint16_t x, uint16_t width, uint16_t y, uint16_t height) override;
    int32_t IspSetGamma(const uint16_t *table, uint8_t bitDepth) override;
    int32_t Pause(int32_t pause) override;
    int32_t DdrFlush() override;
    int32_t SetRealTime(int32_t value) override;
    uint32_t GetMaxFrameRate() override;
    uint32_t GetMinFrameRate() override;
    int32_t SetFrameRate(uint32_t rate) override;
    int32_t SetSharpen(uint16_t value) override;
    int32_t SetDenoise(uint8_t level) override;
    int32_t SetHwPercent(uint8_t percent) override;
    int32_t SetAntiShutter(uint8_t on) override;
    int32_t SetExpoPostDelay(uint32_t value) override;
    int32_t SetExpoPreDelay(uint32_t value) override;
    int32_t SetLinePostDelay(uint32_t value) override;
    int32_t SetLinePreDelay(uint32_t value) override;
    // Overwrites the whole structure with value-initialised fields, so nothing from an earlier
    // camera remains in it.
    void GetIspInfo(calvex::IspInfo &info) override { info = calvex::IspInfo{}; }
    int32_t GetPower(int32_t *power) override;
    int32_t SetGlobalReset(int32_t on) override;
    int32_t GetSequencerMode(uint8_t *mode) override;
    int32_t SetSequencerMode(uint8_t mode) override;
    int32_t bSetSequencerNumber(uint32_t count) override;
    int32_t bSetSequencerExpotime(uint32_t index, uint32_t timeUs) override;
    int32_t bSetSequencerExpogain(uint32_t index, uint32_t gain) override;
    int32_t GetHwEvent(uint16_t event) override;
    int32_t SetHwEvent(uint16_t event, uint8_t state) override;
    int32_t SetTestPattern(int32_t pattern) override;
    uint32_t GetLevelRangeChannels() override { return 4; }
    int32_t GetChamberHT(int32_t *value) override;
    int32_t GetEnvHT(int32_t *value) override;
    int32_t GetTecVoltage() override;
    int32_t bSetTecVoltageMax(uint32_t volts) override;
    int32_t SetLightSource(uint16_t level) override;
    int32_t UARTWrite(const uint8_t *data, uint16_t length) override;
    int32_t UARTRead(uint8_t *data, uint16_t length) override;
    int32_t ST4PlusGuideState() override { return 0; }
    uint16_t CheckFocusPos() override { return 0; }
    int32_t SetHdrKb(uint16_t k, uint16_t b) override;
    int32_t SetHdrThreshold(uint16_t threshold) override;
    int32_t WriteDefect(uint32_t, const uint8_t *) override { return E_NOTIMPL; }
    int32_t ReadCfgBlock(uint32_t, uint8_t *) override { return E_NOTIMPL; }
    int32_t SetOverClock(uint8_t value) override;
    int32_t SetBitRange(uint8_t value) override;
    uint8_t GetOverClockMax() override;
    // Assigns an empty list instead of leaving the argument alone, so a list that the caller
    // reuses loses its old entries. GetResPixelFormats does the same.
    void GetPixelFormats(calvex::PixelFormatList &list) override { list = {}; }
    void GetResPixelFormats(uint8_t, calvex::ResPixelFormatList &list) override { list = {}; }
    int32_t ResetDefect() override;
    int32_t SetLowPower(uint8_t on) override;
    int32_t SetDefectHW(uint8_t on) override;
    int32_t SetReadoutMode(uint32_t mode) override;
    int32_t SetTailLight(int32_t on) override;
    int32_t ReadProp(const char *key, char *out, uint32_t length) override;
    int32_t WriteProp(const char *, const char *, uint32_t) override { return E_NOTIMPL; }
    int32_t SetCDS(uint8_t on) override;
    int32_t SetMechanicalShutter(uint8_t on) override;
    int32_t GetOption119() override { return 0; }
    int32_t GetUptime(uint32_t *seconds) override;
    uint32_t GetActualExpoTime(uint32_t timeUs) override;
    void GetBinningList(calvex::BinningList &list) override;

    // --- CIo ---
    int32_t IoCtrl(uint32_t line, uint32_t type, int32_t value, int32_t *out) override;
    int32_t IoCtrlType14(uint8_t source) override;

    // --- PlBase ---
    void PutExtraData(const void *, uint32_t) override {}

    // The camera id (empty after CloseCam).
    std::string cameraId() const;
    // The pointer is fixed at construction and does not own the module. Modules belong to the
    // manager's list, so this object must not use the pointer once the manager is gone.
    TLModule *const module;

private:
    friend class TLEng;
    friend struct TLImplTestAccess;

    // The writer and reader are callables of the same kind that the node map functions take, which
    // lets feature code run without knowing the producer's entry points.
    calvex::gentl::TLWriteFn writer() const;
    calvex::gentl::TLReadFn reader() const;
    // The caller passes the map in, so it can hold one reference across both the lookup and the
    // use of the node, even if camera_ is dropped meanwhile.
    const calvex::gentl::TLNode *node(const calvex::gentl::TLXml *xml, const char *feature,
                                      const char *tag) const;

    // A shared_ptr object is not protected against being read and replaced at the same time, so
    // take a local copy with an atomic load and work on that copy. A plain read or assignment
    // would be a data race.
    std::shared_ptr<TLCam> camera_; // atomic access
    // A local copy also keeps the engine alive while it is in use, so the last reference may go on
    // whichever thread releases its copy last.
    std::shared_ptr<TLEng> engine_; // atomic access
    calvex::FrontBufferGetFn getFront_;
    calvex::FrontBufferPutFn handBack_;
    // Both handles come from the producer library and mean something only to the module that
    // issued them.
    DEV_HANDLE device_ = nullptr;
    PORT_HANDLE port_ = nullptr;
    // This object's acquire took the interface lock (and release gives it back).
    bool acquired_ = false;
};

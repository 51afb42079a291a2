/*
 * Manages the lifetime of a USB camera object and gives many camera operations a default form
 * built on one or a few register writes or vendor requests. Shutdown has two steps: CloseUSB talks
 * to the device and frees the transfers, then DelHandle releases the handle those requests need.
 * openResult_ ties them together, since CloseUSB marks the device closed while the handle still
 * exists. firmwareLevel_ selects between newer and legacy requests, and the model flags decide
 * which hardware stages are touched.
 */
#include "camlib/usb/cusb.h"

#include <cstring>

#include "camlib/algo/is_color_mode.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/usb/mask_field.h"

using calvex::Rect;

// Only stores settings and sends nothing to the device. The transfer count is capped at
// kMaxTransfers because the transfer and buffer arrays have that many slots.
CUsb::CUsb(uint8_t *resIndex, uint8_t endpoint, const WexocamModelV2 *model, CamCfg *cfg,
           const char *deviceId, uint32_t transferCount, uint8_t c7415Mode,
           calvex::UsbBackend &backend, calvex::Clock &clock)
    : Cam(resIndex, model, cfg),
      transferCount_(transferCount < calvex::kMaxTransfers ? transferCount : calvex::kMaxTransfers),
      endpoint_(endpoint), c7415Mode_(c7415Mode), backend_(backend), clock_(clock)
{
    if (deviceId) {
        std::strncpy(deviceId_, deviceId, calvex::kDeviceIdMax);
        // strncpy writes no terminator when the id fills all kDeviceIdMax characters.
        deviceId_[calvex::kDeviceIdMax] = '\0';
    }
    blockSize_ = calvex::UsbBlockSize(model, cfg ? cfg->usbblocksize : 100);
    calvex::logInfo("%s: %s, usbblocksize = %u, %u", "ctor", deviceId_, blockSize_,
                    model ? EntryOf(model)->blockSize : 0u);
}

// Virtual calls made during destruction no longer reach a derived class, so a model's own cooler
// and fan shutdown needs CloseUSB to be called before this destructor runs.
CUsb::~CUsb()
{
    // The CUsb form on purpose: a model's override must not run on a half-destroyed object.
    CUsb::CloseUSB();
    DelHandle();
    calvex::logInfo("%s: vid = 0x%04hx, pid = 0x%04hx, packet = %u, nopackettimeout = %d", "~CUsb",
                    vendorId_, productId_, packetCount_.load(),
                    static_cast<int>(noPacketTimeoutMs_));
}

uint16_t CUsb::mask(uint16_t field) const
{
    return calvex::MaskField(field, session_);
}

void CUsb::DelHandle()
{
    calvex::logInfo("%s: <--", "DelHandle");
    // The interface goes before the handle and the handle before its context. The two checks are
    // separate because a failed open can leave a context without a handle.
    if (handle_) {
        backend_.releaseInterface(handle_, 0);
        backend_.close(handle_);
        handle_ = nullptr;
    }
    if (context_) {
        backend_.destroyContext(context_);
        context_ = nullptr;
    }
    calvex::logInfo("%s: -->", "DelHandle");
}

// --- Cam operations ---------------------------------------------------------------------

uint32_t CUsb::InitFeatureFlags()
{
    // deviceVersion_ stays 0 until the open reads it, so the black-balance bit depends on calling
    // this afterwards.
    uint32_t features = Cam::InitFeatureFlags();
    // From device version 56 the ISP takes a black-balance rectangle.
    if (deviceVersion_ >= 56)
        features |= 0x20000u;
    return features;
}

bool CUsb::IsOpen()
{
    // The handle alone is not enough: between CloseUSB and DelHandle it still exists, but
    // openResult_ is already negative.
    return handle_ != nullptr && openResult_ >= 0;
}

int32_t CUsb::ResetDevice()
{
    return VenReq({0, 0x30, 0, 0}, nullptr, 0);
}

Rect CUsb::AlignRoi(const Rect &rect)
{
    if (!(modelFlags() & MODEL_FLAG_ROI_HARDWARE))
        return Rect{0, 0, 0, 0};
    // The device crops on even boundaries: grow the window outwards to them.
    Rect out;
    // Clearing bit 0 rounds down, adding 1 first rounds up: edges 5 and 11 become 4 and 12, even
    // edges stay.
    out.left = rect.left & ~1;
    out.top = rect.top & ~1;
    out.right = (rect.right + 1) & ~1;
    out.bottom = (rect.bottom + 1) & ~1;
    return out;
}

int32_t CUsb::bWriteRoi(const Rect &rect)
{
    calvex::logInfo("%s: %d, %d, %d, %d", "bWriteRoi", rect.left, rect.top, rect.right,
                    rect.bottom);
    const bool levelRange = (modelFlags() & MODEL_FLAG_HWSTATS) != 0;
    // The level-range stage measures the window, so it is off while the window moves.
    if (levelRange)
        bEnableLevelRange(0);
    WriteRoiRegs(rect);
    if (levelRange) {
        // The range is written again after the window has moved and before the stage is switched
        // back on.
        bWriteLevelRange(0xFFFF, nullptr, nullptr, nullptr);
        bEnableLevelRange(1);
    }
    RaiseEvent(calvex::kEventRoiChanged);
    return 0;
}

int32_t CUsb::bWriteRoiN(const Rect *list, uint32_t count, const Rect &merged)
{
    calvex::logInfo("%s: real = [%d, %d, %d, %d]", "bWriteRoi", merged.left, merged.top,
                    merged.right, merged.bottom);
    for (uint32_t i = 0; list && i < count; ++i)
        calvex::logInfo("%s: %u = [%d, %d, %d, %d]", "bWriteRoi", i, list[i].left, list[i].top,
                        list[i].right, list[i].bottom);
    const bool levelRange = (modelFlags() & MODEL_FLAG_HWSTATS) != 0;
    if (levelRange)
        bEnableLevelRange(0);
    WriteRoiNRegs(list, count, merged);
    if (levelRange) {
        bWriteLevelRange(0xFFFF, nullptr, nullptr, nullptr);
        bEnableLevelRange(1);
    }
    RaiseEvent(calvex::kEventRoiChanged);
    return 0;
}

int32_t CUsb::SetLed(uint16_t led, uint16_t state, uint16_t periodMs)
{
    // The LED number fills the high byte and the state the low one: LED 2 with state 1 gives
    // 0x0201.
    const uint16_t index = static_cast<uint16_t>((led << 8) | (state & 0xFF));
    return VenReq({0, 0xED, periodMs, index}, nullptr, 0);
}

int32_t CUsb::Pause(int32_t pause)
{
    // S_FALSE is not negative, so a caller testing for hr < 0 does not take the missing pause
    // support for a failure.
    if (firmwareLevel_ < 256)
        return S_FALSE;
    calvex::logInfo("%s: %d", "Pause", pause);
    const uint16_t flag = static_cast<uint16_t>(pause);
    return VenReq({0, 0x89, flag, flag}, nullptr, 0);
}

int32_t CUsb::SetRealTime(int32_t value)
{
    return WriteReg(0xB000, static_cast<uint16_t>(value & 0xFF));
}

int32_t CUsb::Reload()
{
    // With a trigger mode set, 0xB400 goes to 0 and back to 1; otherwise it is only cleared.
    if (triggerMode_ != 0) {
        static const uint16_t kRearm[] = {0xB400, 0, 0xB400, 1};
        return WriteRegTable(kRearm, 4);
    }
    return WriteReg(0xB400, 0);
}

int32_t CUsb::GetSequencerMode(uint8_t *mode)
{
    uint16_t value = 0;
    const int32_t hr = ReadReg(0xEA50, &value);
    if (hr < 0)
        return hr;
    if (mode)
        *mode = static_cast<uint8_t>(value & 1);
    return S_OK;
}

int32_t CUsb::bSetSequencerNumber(uint32_t count)
{
    // The register holds the count minus one, so 5 is sent as 4. The count must be at least 1, as
    // 0 would wrap to 0xFFFF.
    return WriteReg(0xEC51, static_cast<uint16_t>(count - 1));
}

int32_t CUsb::GetHeartbeat(uint32_t *periodMs)
{
    uint8_t reply[2] = {};
    const int32_t hr = VenReq({1, 0x93, 0, 0}, reply, 2);
    if (hr < 0)
        return hr;
    // The reply is big-endian: bytes 0x03, 0xE8 give 1000 ms.
    if (periodMs)
        *periodMs = static_cast<uint32_t>((reply[0] << 8) | reply[1]);
    return hr;
}

int32_t CUsb::SetHeartbeat(uint32_t periodMs)
{
    // The request field has 16 bits, so periods above 65535 ms lose their upper bits.
    return VenReq({0, 0x92, static_cast<uint16_t>(periodMs), 0}, nullptr, 0);
}

// Returns 1 for a nonzero reply, 0 for a zero one and a negative code on failure, so test the sign
// before using it as a flag.
int32_t CUsb::GetHwEvent(uint16_t event)
{
    uint8_t reply = 0;
    const int32_t hr = VenReq({1, 0x95, 0, mask(event)}, &reply, 1);
    if (hr < 0)
        return hr;
    return reply ? 1 : 0;
}

int32_t CUsb::SetHwEvent(uint16_t event, uint8_t state)
{
    return VenReq({0, 0x94, mask(state), mask(event)}, nullptr, 0);
}

int32_t CUsb::SetTestPattern(int32_t pattern)
{
    return WriteReg(0x1C00, static_cast<uint16_t>(pattern));
}

int32_t CUsb::bEnableLevelRange(int32_t on)
{
    calvex::logInfo("%s: %d", "bEnableLevelRange", on);
    // Only the low byte of on is sent, so a value such as 256 would switch the stage off.
    const uint16_t pair[2] = {0x4000, static_cast<uint16_t>(on & 0xFF)};
    return bWriteRegBulk(sizeof(pair), pair);
}

int32_t CUsb::SetHdrKb(uint16_t k, uint16_t b)
{
    // The device takes k in 1/128 steps of the user's 1/100 scale.
    const uint16_t scaledK = static_cast<uint16_t>(static_cast<double>(k) * 1.28);
    // A k of 100 is sent as 128. k must stay below 51200 for the scaled value to fit 16 bits.
    const uint16_t pairs[4] = {0x1F0C, scaledK, 0x1F0D, b};
    return bWriteRegBulk(sizeof(pairs), pairs);
}

int32_t CUsb::SetHdrThreshold(uint16_t threshold)
{
    return WriteReg(0x1F0E, threshold);
}

int32_t CUsb::WriteRegister(uint16_t address, uint16_t value)
{
    return WriteReg(address, value);
}

int32_t CUsb::ReadRegister(uint16_t address, uint16_t *value)
{
    return ReadReg(address, value);
}

int32_t CUsb::SetReadoutMode(uint32_t mode)
{
    return WriteReg(0x2F03, static_cast<uint16_t>(mode & 0xFF));
}

// --- Operations CUsb adds ----------------------------------------------------------------

void CUsb::CloseUSB()
{
    if (!handle_)
        return;
    calvex::logInfo("%s: <--", "CloseUSB");
    // Guards the shutdown requests so that they go out once per open; a repeated call with the
    // handle still present only frees transfers and resets counters.
    if (openResult_ != E_UNEXPECTED) {
        openResult_ = E_UNEXPECTED;
        if (firmwareLevel_ >= 256) {
            const uint64_t flags = modelFlags();
            // The cooler goes off before the fan, and the 50 ms wait below precedes the close
            // request.
            if (flags & MODEL_FLAG_TEC_ONOFF)
                SetTecEnable(0);
            if (flags & MODEL_FLAG_FAN) {
                if (model_ && EntryOf(model_)->fanOffAtClose)
                    SetFanSpeed(0);
                else
                    calvex::logInfo("%s: fan remain", "CloseUSB");
            }
            if (flags & MODEL_FLAG_TEC_ONOFF)
                clock_.SleepMs(50);
            calvex::logInfo("%s", "bNewClose");
            VenReq({0, 0x88, 0, 0}, nullptr, 0);
        } else if (legacyClose_) {
            bLegacyInit(0);
            bLegacyFini();
        }
    }
    // Runs on both firmware paths and before DelHandle, while the handle is still there for
    // buffers allocated through it.
    FreeTransfers();
    retryCount_ = 0;
    packetCount_ = 0;
    badPacketCount_ = 0;
    expoPreDelay_ = expoPostDelay_ = linePreDelay_ = linePostDelay_ = 0;
    calvex::logInfo("%s: -->", "CloseUSB");
}

int32_t CUsb::bLegacyInit(uint8_t stage)
{
    calvex::logInfo("%s: %hhu", "bLegacyInit", stage);
    return VenReq({0, 0x01, stage, 0x000F}, nullptr, 0);
}

void CUsb::ReservedD() {}

uint8_t CUsb::GetBoardVariant()
{
    return boardVariant_;
}

int32_t CUsb::GetFpgaVersion(uint16_t *)
{
    return E_NOTIMPL;
}

int32_t CUsb::GetTecTarget(int32_t *)
{
    return E_NOTIMPL;
}

uint8_t CUsb::EepromWriteRequest()
{
    return 0xEE;
}

uint8_t CUsb::EepromReadRequest()
{
    return 0xEF;
}

void CUsb::bLegacyFini()
{
    calvex::logInfo("%s: <--", "bLegacyFini");
    // Above level 4 the stop is an OUT request without data; older firmware gets an IN request
    // whose two-byte reply is discarded.
    if (firmwareLevel_ > 4) {
        VenReq({0, 0x17, 0, 0}, nullptr, 0);
    } else {
        uint8_t reply[2] = {};
        VenReq({1, 0x17, 0, 0}, reply, 2);
    }
    calvex::logInfo("%s: -->", "bLegacyFini");
}

int32_t CUsb::WriteRoiRegs(const Rect &)
{
    return S_OK;
}

int32_t CUsb::WriteRoiNRegs(const Rect *, uint32_t, const Rect &)
{
    return S_OK;
}

void CUsb::GetLevelRangeRegs(uint16_t regs[17])
{
    // Other models leave regs untouched, so the caller must fill it beforehand.
    if (!(modelFlags() & MODEL_FLAG_MONO))
        return;
    static const uint16_t kMono[17] = {0x4E00, 0x4A00, 0x4A00, 0x4A00, 0x4A00, 0x4C00,
                                       0x4C00, 0x4C00, 0x4C00, 0x3C00, 0x3E00, 0x3800,
                                       0x3A00, 0x4400, 0x4200, 0x4800, 0x4600};
    // The size is taken from kMono because regs is only a pointer here, and its sizeof would be
    // the pointer's size.
    std::memcpy(regs, kMono, sizeof(kMono));
}

// --- Register-level services --------------------------------------------------------------

int32_t CUsb::IspSetup(uint8_t bayer, uint8_t debayer)
{
    // Without a configuration ispEnable counts as 0. The first failing step below ends the setup
    // and leaves the earlier ones applied.
    const bool color =
        IsColorMode(cfg_ ? cfg_->ispEnable : 0, (modelFlags() & MODEL_FLAG_MONO) != 0);
    int32_t hr = IspEn(color ? 1 : 0);
    if (hr < 0)
        return hr;
    hr = IspEnGamma();
    if (hr < 0)
        return hr;
    hr = IspSetBayer(bayer);
    if (hr < 0)
        return hr;
    return IspSetDebayer(debayer);
}

float CUsb::TenthsToFloat(uint16_t raw)
{
    // The inner cast restores the sign: 0xFF9C becomes -100 and then -10.0, where a direct
    // conversion would give 6543.6.
    return static_cast<float>(static_cast<int16_t>(raw)) * 0.1f;
}

bool CUsb::IsUsb2Only() const
{
    // A device without a model record counts as USB 2 only.
    return !model_ || !(model_->flag & MODEL_FLAG_USB30);
}

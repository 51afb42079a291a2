#include "tests/support/sim_cam.h"

#include <algorithm>
#include <cstring>

#include "camlib/api/calvexcam_types.h"

namespace calvex::test
{

SimCam::SimCam(const WexocamModelV2 *model, CamCfg *cfg) : Cam(&resIndex, model, cfg) {}

int32_t SimCam::note(const char *name)
{
    calls.emplace_back(name);
    return open ? S_OK : E_UNEXPECTED;
}

uint32_t SimCam::InitFeatureFlags()
{
    calls.emplace_back("InitFeatureFlags");
    return featureFlags;
}

bool SimCam::IsOpen()
{
    calls.emplace_back("IsOpen");
    return open;
}

int32_t SimCam::ResetDevice()
{
    return note("ResetDevice");
}
int32_t SimCam::IspEn(uint8_t)
{
    return note("IspEn");
}

uint32_t SimCam::ReadDefect(std::vector<uint8_t> &out)
{
    calls.emplace_back("ReadDefect");
    out = defectBlock;
    return defectReported >= 0 ? static_cast<uint32_t>(defectReported)
                               : static_cast<uint32_t>(defectBlock.size());
}

void SimCam::GetIspInfo(calvex::IspInfo &info)
{
    calls.emplace_back("GetIspInfo");
    info = ispInfo;
}

calvex::Rect SimCam::AlignRoi(const calvex::Rect &rect)
{
    calls.emplace_back("AlignRoi");
    return rect;
}

int32_t SimCam::SetLed(uint16_t, uint16_t, uint16_t)
{
    return note("SetLed");
}

int32_t SimCam::ReadEEPROM(uint32_t address, uint8_t *buffer, uint32_t length)
{
    const int32_t hr = note("ReadEEPROM");
    if (hr < 0)
        return hr;
    if (!buffer || address >= eeprom.size())
        return E_INVALIDARG;
    uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(eeprom.size() - address));
    if (readLimit >= 0)
        n = std::min<uint32_t>(n, static_cast<uint32_t>(readLimit));
    std::memcpy(buffer, eeprom.data() + address, n);
    return static_cast<int32_t>(n);
}

int32_t SimCam::WriteEEPROM(uint32_t address, const uint8_t *buffer, uint32_t length)
{
    const int32_t hr = note("WriteEEPROM");
    if (hr < 0)
        return hr;
    if (!buffer || address >= eeprom.size())
        return E_INVALIDARG;
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(eeprom.size() - address));
    std::memcpy(eeprom.data() + address, buffer, n);
    return static_cast<int32_t>(n);
}

int32_t SimCam::GetEEPROMSize(uint32_t *size)
{
    const int32_t hr = note("GetEEPROMSize");
    if (hr < 0)
        return hr;
    if (size)
        *size = static_cast<uint32_t>(eeprom.size());
    return S_OK;
}

int32_t SimCam::IspSetWB(const int32_t *)
{
    return note("IspSetWB");
}
int32_t SimCam::IspSetBB(const uint16_t *)
{
    return note("IspSetBB");
}
int32_t SimCam::IspSetMatrix(const double *)
{
    return note("IspSetMatrix");
}
int32_t SimCam::IspSetAWBRect(uint16_t, uint16_t, uint16_t, uint16_t)
{
    return note("IspSetAWBRect");
}
int32_t SimCam::IspSetAERect(uint16_t, uint16_t, uint16_t, uint16_t)
{
    return note("IspSetAERect");
}
int32_t SimCam::IspSetABBRect(uint16_t, uint16_t, uint16_t, uint16_t)
{
    return note("IspSetABBRect");
}
int32_t SimCam::IspSetGamma(const uint16_t *, uint8_t)
{
    return note("IspSetGamma");
}
int32_t SimCam::Pause(int32_t)
{
    return note("Pause");
}
int32_t SimCam::DdrFlush()
{
    return note("DdrFlush");
}
int32_t SimCam::SetRealTime(int32_t)
{
    return note("SetRealTime");
}
int32_t SimCam::bSetSequencerNumber(uint32_t)
{
    return note("bSetSequencerNumber");
}

int32_t SimCam::GetHwEvent(uint16_t)
{
    const int32_t hr = note("GetHwEvent");
    return hr < 0 ? hr : 0;
}

int32_t SimCam::SetHwEvent(uint16_t, uint8_t)
{
    return note("SetHwEvent");
}
int32_t SimCam::SetTestPattern(int32_t)
{
    return note("SetTestPattern");
}

void SimCam::GetPixelFormats(PixelFormatList &list)
{
    calls.emplace_back("GetPixelFormats");
    list = pixelFormats;
}

void SimCam::GetResPixelFormats(uint8_t index, ResPixelFormatList &list)
{
    calls.emplace_back("GetResPixelFormats");
    list = index < resExclusions.size() ? resExclusions[index] : ResPixelFormatList{};
}

} // namespace calvex::test

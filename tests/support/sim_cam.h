#pragma once
// A simulated device for camera-object tests: a real `Cam` that records every call, answers
// E_UNEXPECTED while closed, reports a settable feature word and pixel-format lists, and keeps
// its EEPROM in a byte array.

#include <cstdint>
#include <string>
#include <vector>

#include "camlib/usb/cam.h"

namespace calvex::test
{

// The resolution index the Cam part points at; a base so that it exists before Cam.
struct SimCamResIndex {
    uint8_t resIndex = 0;
};

class SimCam : private SimCamResIndex, public Cam
{
public:
    SimCam(const WexocamModelV2 *model, CamCfg *cfg);

    // Operation names in call order.
    std::vector<std::string> calls;
    bool open = false;
    uint32_t featureFlags = 0;
    PixelFormatList pixelFormats;
    // Excluded formats per resolution index (index beyond the vector: none).
    std::vector<ResPixelFormatList> resExclusions;
    std::vector<uint8_t> eeprom = std::vector<uint8_t>(4096, 0xFF);
    // When set, reads deliver at most this many bytes (a short transfer).
    int32_t readLimit = -1;
    // The defect block ReadDefect delivers, and the length it reports (-1: the block's size).
    std::vector<uint8_t> defectBlock;
    int64_t defectReported = -1;
    // What GetIspInfo reports.
    IspInfo ispInfo;

    uint32_t InitFeatureFlags() override;
    bool IsOpen() override;
    int32_t ResetDevice() override;
    int32_t IspEn(uint8_t on) override;
    uint32_t ReadDefect(std::vector<uint8_t> &out) override;
    void GetIspInfo(calvex::IspInfo &info) override;
    calvex::Rect AlignRoi(const calvex::Rect &rect) override;
    int32_t SetLed(uint16_t led, uint16_t state, uint16_t periodMs) override;
    int32_t ReadEEPROM(uint32_t address, uint8_t *buffer, uint32_t length) override;
    int32_t WriteEEPROM(uint32_t address, const uint8_t *buffer, uint32_t length) override;
    int32_t GetEEPROMSize(uint32_t *size) override;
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
    int32_t bSetSequencerNumber(uint32_t count) override;
    int32_t GetHwEvent(uint16_t event) override;
    int32_t SetHwEvent(uint16_t event, uint8_t state) override;
    int32_t SetTestPattern(int32_t pattern) override;
    void GetPixelFormats(PixelFormatList &list) override;
    void GetResPixelFormats(uint8_t resIndex, ResPixelFormatList &list) override;

private:
    // Records the call; E_UNEXPECTED while closed, else S_OK.
    int32_t note(const char *name);
};

} // namespace calvex::test

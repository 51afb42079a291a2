#pragma once
// The construction record of a pipeline object and the thirteen upcalls a pipeline makes into
// its processing object.

#include <cstdint>
#include <functional>

struct CamCfg;
struct WexocamModelV2;

// Upcalls from a pipeline into its PlBase, in their fixed order. PlbNew fills all thirteen;
// each closure holds the PlBase pointer, so a pipeline never outlives its PlBase.
struct PLUpcalls {
    // Auto exposure ended with status 13 or 14 (grab or stream thread).
    std::function<void(uint32_t code)> EventProc;
    // Auto exposure has a new exposure time or gain for the device.
    std::function<int32_t(uint16_t gain)> ExpoProcBoth;
    // White-balance results (pipeline thread).
    std::function<void(uint32_t temperature, uint32_t tint)> AwbTempTintDone;
    std::function<void(const int32_t gains[3])> AwbGainDone;
    std::function<void(const uint16_t offsets[3])> AbbDone;
    // Calibration state changes.
    std::function<void()> FfcChanged;
    std::function<void()> DfcChanged;
    std::function<void()> FpncChanged;
    // Values for the camera-side ISP.
    std::function<int32_t(const double matrix[9])> SetIspMatrix;
    std::function<int32_t(const int32_t gains[3])> SetIspWB;
    std::function<int32_t(const uint16_t offsets[3])> SetIspBB;
    std::function<int32_t(const uint16_t *curve)> SetIspGamma;
    // The exposure time the sensor really uses for a requested one.
    std::function<uint32_t(uint32_t timeUs)> ActualExpoTime;
};

// Built on the stack of PlbNew and consumed by PL_New (the upcalls are moved out).
struct PLConfigTV7 {
    PLUpcalls upcalls;
    uint8_t pixelFormat = 0;
    uint8_t bayerPhase = 0;
    uint32_t rgbMode = 0;
    uint8_t bandWorkersAllowed = 0;
    uint8_t colorBGR = 0;
    uint8_t upsideDown = 0;
    uint32_t resolutionIndex = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t modelFlag40 = 0;
    // ISP models only: balance sums from the camera, tone curve in software, camera curve.
    uint8_t ispFeatures[3] = {};
    // Device feature bits 7, 8 (anti-shutter) and 25 (dark-field on flagged frames only).
    uint8_t deviceFeatures[3] = {};
    int32_t initWbGain[3] = {256, 256, 256};
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const uint32_t *expoRange = nullptr;       // minimum, maximum, default (microseconds)
    const uint8_t *supportedFormats = nullptr; // 19 flags
    const uint8_t *modelTable8 = nullptr;
    const uint16_t *modelTable16 = nullptr;
    const WexocamModelV2 *model = nullptr;
    CamCfg *cfg = nullptr;
};

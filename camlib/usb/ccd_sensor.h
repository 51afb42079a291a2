#pragma once
// Sensor programming of the CCD cameras: exposure as line counts and two shutter registers, the
// gain code, the line extension of a speed level and the horizontal timing set it shifts, the
// frame release and trigger modes, and the FPGA version of the first model line. Every model
// is one CcdSensorRow of constants; the routines take the model's timing state as arguments.

#include <cstdint>

class CSonyCcd;

namespace calvex
{

// The four register-set shapes of the horizontal timing.
enum class CcdLayout : uint8_t { A, B, C, D };

struct CcdSensorRow {
    double clockUsb3; // pixel clock in MHz on a USB 3 link
    double clockUsb2;
    bool integerClock; // 50 MHz in integer arithmetic when the FPGA version is 0x500
    double gainFactor;
    uint16_t gainRegister;
    // Line extension by speed level 0..2: USB 3, USB 2 with 8-bit, USB 2 with a wider format.
    uint16_t extension[3][3];
    CcdLayout layout;
    // Base values of 0x1800/0x1900 (before E) and 0x2100/0x2200 of layouts A and B.
    uint32_t offsetBase, lengthBase, firstLine, frameLines;
    // Layout B: the three packed timing constants.
    uint32_t p, q, r;
    // Layouts C and D: 0x2100/0x2200 per resolution (C uses row 0 for resolution 0, row 1 for
    // every other one; D writes them only at resolutions 0..2).
    uint32_t windows[3][2];
    bool releasePause;   // 10 ms between the two frame release writes
    bool firstModelLine; // own mode-2 trigger and the 0x2500 switch
};

// Lines = time x clock / line length, rounded; 0 or above 32 bits becomes 1. Short exposures
// keep the frame (0x75 = (frameLines - lines) << 14, 0x4000 = frameLines), long ones stretch
// it (0x75 = 1 << 14, 0x4000 = lines + 1); the second write's result.
int32_t CcdSetExpoTime(CSonyCcd &device, const CcdSensorRow &row, uint32_t timeUs,
                       int32_t lineLength, uint32_t frameLines, uint32_t fpgaVersion);
// The 16-bit gain code of gain x k: 0 where the logarithm is not finite or the code is
// negative.
uint16_t CcdGainCode(double gainFactor, uint16_t gain);
int32_t CcdSetExpoGain(CSonyCcd &device, const CcdSensorRow &row, uint16_t gain);
// The line extension of a speed level (levels above 2 use 0).
uint32_t CcdLineExtension(const CcdSensorRow &row, uint16_t speed, bool usb2, bool wide);
// Writes the timing set shifted by E; *lineLength becomes lengthBase + E. The table writer's
// result.
int32_t CcdSetSpeed(CSonyCcd &device, const CcdSensorRow &row, uint8_t resIndex, uint32_t e,
                    uint16_t lineOffsetBase, uint16_t lineLengthBase, int32_t *lineLength);
// Trigger mode 0 video, 1 software, 2 external; then the frame buffer flush and 30 ms. 0.
int32_t CcdSetTriggerMode(CSonyCcd &device, const CcdSensorRow &row, uint8_t mode);
// FPGA register 0xFFF0, its low 16 bits.
int32_t CcdReadFpgaVersion(CSonyCcd &device, uint16_t *version);

// The model rows.
extern const CcdSensorRow kCcdSensor01;
extern const CcdSensorRow kCcdSensor02;
extern const CcdSensorRow kCcdSensor03;
extern const CcdSensorRow kCcdSensor04;
extern const CcdSensorRow kCcdSensor05;
extern const CcdSensorRow kCcdSensor06;
extern const CcdSensorRow kCcdSensor07;
extern const CcdSensorRow kCcdSensor08;
extern const CcdSensorRow kCcdSensor09;
extern const CcdSensorRow kCcdSensor10;
extern const CcdSensorRow kCcdSensor11;
extern const CcdSensorRow kCcdSensor12;
extern const CcdSensorRow kCcdSensor13;
extern const CcdSensorRow kCcdSensor14;
extern const CcdSensorRow kCcdSensor15;
extern const CcdSensorRow kCcdSensor16;
extern const CcdSensorRow kCcdSensor17;

} // namespace calvex

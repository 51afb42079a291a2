#pragma once
// Sensor programming of the USB 3 CMOS models 01 to 06: exposure as lines (with the line length
// doubled for long exposures), speed as a PLL or line-length setting, gain codes, reads, the
// readout windows of each resolution and the bin/skip switch. The routines take the model's
// line-length state and the pipeline values they need as arguments.

#include <cstdint>

class CCmos;
class PlBase;

namespace calvex
{

// The line length the exposure is computed on, and the one the sensor register holds.
struct CmosLineState {
    uint32_t &lineLength;
    uint32_t &lineLengthWritten;
};

// The readout the window depends on.
struct CmosReadout {
    uint8_t resIndex;
    bool skip; // nonzero bin/skip selection of the pipeline
    bool usb2;
};

// The gain code of the 12-bit sensors shared with the C7415 models.
uint16_t GainToRegister(uint16_t gain);

// Board revision 0x3B14/0x4B14 of the 14 MP model (product id 0x3B14 or 0x4B14).
bool Cmos05NewBoard(uint16_t productId);
// FPGA generations: 0x500..0xFFF for the 14 MP model, 0x501..0xFFF for the 18 MP model.
bool Cmos05NewFpga(uint16_t fpgaVersion);
bool Cmos06NewFpga(uint16_t fpgaVersion);

// --- Exposure (each returns the result of its exposure register write) ------------------------
int32_t Cmos01SetExpoLines(CCmos &device, CmosLineState s, uint32_t timeUs, uint16_t speed);
int32_t Cmos02SetExpoLines(CCmos &device, uint32_t timeUs, uint16_t speed, CmosReadout r);
// model 3 keeps the base line length, model 4 keeps the doubled one.
int32_t Cmos0304SetExpoLines(CCmos &device, int model, CmosLineState s, uint32_t timeUs,
                             uint16_t speed);
int32_t Cmos05SetExpoLines(CCmos &device, CmosLineState s, uint32_t timeUs, bool newBoard);
int32_t Cmos06SetExpoTime(CCmos &device, CmosLineState s, uint32_t timeUs, bool newFpga,
                          uint32_t clockSelect, uint16_t frameLines);

// --- Speed ------------------------------------------------------------------------------------
int32_t Cmos01SetSpeed(CCmos &device, uint16_t speed);
int32_t Cmos02SetSpeed(CCmos &device, uint16_t speed);
// Always 0.
int32_t Cmos0304SetSpeed(CCmos &device, uint16_t speed);
int32_t Cmos05SetSpeed(CCmos &device, CmosLineState s, uint16_t speed, CmosReadout r,
                       bool newBoard);
int32_t Cmos06SetSpeed(CCmos &device, CmosLineState s, uint16_t speed, CmosReadout r,
                       uint32_t clockSelect, bool newFpga);
uint32_t Cmos05LineLength(uint16_t speed, CmosReadout r, bool newBoard);
uint32_t Cmos06LineLength(uint16_t speed, CmosReadout r, uint32_t clockSelect, bool newFpga);

// --- Gain -------------------------------------------------------------------------------------
int32_t Cmos01SetGain(CCmos &device, uint16_t gain);
int32_t Cmos02SetGain(CCmos &device, uint16_t gain);
int32_t Cmos0304SetGain(CCmos &device, uint16_t gain);
int32_t Cmos05SetGain(CCmos &device, uint16_t gain);
int32_t Cmos06SetGain(CCmos &device, uint16_t gain, uint8_t resIndex);

// --- Reads ------------------------------------------------------------------------------------
int32_t Cmos06ReadTemperature(CCmos &device, int16_t *value);

// --- Windows ----------------------------------------------------------------------------------
int32_t Cmos02ApplyResolutionMode(CCmos &device, CmosReadout r);
void Cmos0304ApplyResolutionMode(CCmos &device, int model, CmosReadout r);
void Cmos05ApplyResolutionMode(CCmos &device, CmosReadout r, bool newBoard, bool newFpga);
// The line length of the window: 0x300C and lineLength (model 3 also lineLengthWritten).
int32_t Cmos0304SetLineLength(CCmos &device, int model, CmosLineState s, CmosReadout r);
// The 18 MP window of the resolution (the pipeline's list gives W and H); the newer FPGA sets
// frameLines and re-applies the speed through the pipeline.
void Cmos06ApplyResolutionTable(CCmos &device, PlBase &pl, CmosReadout r, bool newFpga,
                                uint16_t &frameLines);

} // namespace calvex

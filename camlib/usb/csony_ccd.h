#pragma once
// The CSonyCcd family (CCD cameras): cooler, fan and FPGA version through the 32-bit FPGA
// registers.

#include "camlib/usb/csony.h"

class CSonyCcd : public CSony
{
public:
    using CSony::CSony;

    int32_t SetTecEnable(int32_t on) override;
    // target in 0.1 degC, sent as a 16-bit two's-complement value.
    int32_t SetTecTarget(int32_t target) override;
    int32_t SetFanSpeed(uint16_t speed) override;
    // The sampled TEC voltage word, -1 when any step fails.
    int32_t GetTecVoltage() override;
    int32_t GetFpgaVersion(uint16_t *version) override;

    // u32 (register, value) pairs through WriteFpgaReg32, length in 32-bit words; register
    // 0xFFFF is a pause of value ms, a row marked absent (kAbsentRow32) is skipped.
    int32_t WriteFpgaReg32Table(const uint32_t *table, uint32_t length);
};

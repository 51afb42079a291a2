#include "camlib/models/ccd_models.h"

#include "camlib/core/clock.h"

void calvex::CcdStopPause(CUsb &device, bool resetFpga)
{
    if (resetFpga)
        device.WriteFpgaReg32(0x0000, 3);
    device.clock().SleepMs(10);
}

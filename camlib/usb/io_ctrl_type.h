#pragma once
// Facts about the I/O-control types of IoControl.

#include <cstdint>

// Types that act on the camera as a whole, not on one I/O line: 9, 10, 17-22, 29, 30, 47, 48
// and 51-56.
bool IsLineFreeIoCtrlType(uint32_t type);

#pragma once
// Whether a camera's own image processor should run in colour.

#include <cstdint>

// ispEnable is the camera's "isp enable" setting: 1 forces colour, -1 forces monochrome; any
// other value follows the sensor, colour unless it is monochrome.
bool IsColorMode(int32_t ispEnable, bool monoSensor);

#pragma once
// The device-level settings of a camera in its settings tree: read back at the first open
// (and the ROI after a resolution change), written back before the tree goes to storage.

#include <cstdint>
#include <functional>

class Cam;
class CIo;
class PlBase;

namespace calvex
{

// The camera object's ROI setter (x offset, y offset, width, height).
using PutRoiFn = std::function<int32_t(uint32_t x, uint32_t y, uint32_t w, uint32_t h)>;
// The camera object's IoControl write (line, type, value).
using IoControlFn = std::function<int32_t(uint32_t line, uint32_t type, int32_t value)>;

// Highest "BlackLevel" a model stores: the value is kept in units of its deepest format.
uint16_t BlackLevelMaximum(uint64_t modelFlags);

// The restore of the first open: keys into the processing object and the device, the defect
// map, the pixel format, then the pipeline object, precise value, bandwidth and black
// balance. stillIndex is the camera object's still resolution.
void RestoreDeviceSettings(PlBase &pl, uint32_t &stillIndex);

// The stored ROI of the current resolution, applied through putRoi.
void RestoreRoi(const PlBase &pl, const PutRoiFn &putRoi);

// The stored I/O-control values of every line of the model (needs a tree and an io part).
void RestoreIo(const PlBase &pl, CIo *io, const IoControlFn &ioControl);

// Writes the device-level keys, then the pipeline settings and the black balance, into the
// tree in memory.
void FlushCfg(PlBase &pl, uint32_t stillIndex);

} // namespace calvex

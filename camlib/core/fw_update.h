#pragma once
// Firmware update from an update file: the file is checked (size, MD5 digest), restored and
// parsed, the camera opened in update mode, the file matched against the camera's model and
// firmware version, and the sensor, firmware and FPGA images written with one full retry.

#include <cstdint>

#include "camlib/api/calvexcam.h"

class BaseImpl;
struct FwUpdateInfo;

namespace calvex
{
class Clock;

// Reads, checks, restores and parses an update file; E_INVALIDARG for any problem.
HRESULT FwLoadUpdateFile(const char *path, FwUpdateInfo &info);
// Steps after the open on an open camera: model and version checks, then the passes. The
// LED is off on return; the caller closes the camera.
HRESULT FwUpdateCamera(BaseImpl &camera, const FwUpdateInfo &info,
                       CalvexcamProgressCallback progress, void *ctx, Clock &clock);
// The whole update of the camera with this (normalised) id.
HRESULT UpdateFromFile(const char *id, const char *path, CalvexcamProgressCallback progress,
                       void *ctx);

} // namespace calvex

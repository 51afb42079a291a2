#pragma once
// What turns a freshly built camera object into a usable camera, and how it ends: the first
// open every model factory runs, the device open that device-touching operations repeat, the
// first-open body (device report, stored settings, pipeline), and the close sequence.

#include <cstdint>

class BaseImpl;

namespace calvex
{

// Opens the device once (later calls return at once; a failed open is not retried), then,
// unless "disableaf" was given or the open failed, creates the lens autofocus controller of
// a lens-mount model (flag bit 23) that has none yet. Returns the device's open result, or
// E_OUTOFMEMORY when the system gave no thread for the controller (none is kept then).
int32_t OpenCamera(BaseImpl &camera);
// True when the camera should have a lens autofocus controller but has none: OpenCamera
// could not start its thread. Such a camera is not handed out.
bool AutoFocusMissing(const BaseImpl &camera);
// OpenCamera for an operation that touches the device: E_UNEXPECTED when the object has no
// device part to open, OpenCamera's failure, else S_OK.
int32_t OpenDevice(BaseImpl &camera);
// OpenCamera, the trace of the device's open result, and the first-open body unless
// OpenCamera failed or the bypass flag (PRIVFLAG_BYPASS) is set. Returns the device's open
// result, or OpenCamera's failure.
int32_t FirstOpen(BaseImpl &camera);
// The first-open body: supported pixel formats and the ISP table from the device, the
// device report, then (not for accessories) the stored device settings, the pipeline object,
// the stored ROI of the current resolution and the stored I/O-line settings.
void PlbOpen(BaseImpl &camera);
// Everything Close does before the object is destroyed: accessories close their transport
// at once, other cameras stop; then the autofocus controller ends and the device closes.
// On one of the camera's own streaming threads it logs "wrong thread", does nothing and
// returns false: the object must then not be destroyed.
bool CloseCamera(BaseImpl &camera);

} // namespace calvex

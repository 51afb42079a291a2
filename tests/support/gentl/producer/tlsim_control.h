#pragma once
// Controls of the test GenTL producer, reached by dlopen of the producer's own path (the
// same loaded instance the library under test uses). All return 0 on success.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Back to the initial scenario: all devices present, nothing open, no faults, empty log.
typedef void (*PtlsimReset)(void);
// The number of interfaces TLGetNumInterfaces reports (devices live on the first).
typedef void (*PtlsimSetInterfaces)(uint32_t count);
// The nth call (1 = the next) of the named entry point answers code instead.
typedef void (*PtlsimFail)(const char *entry, uint32_t nth, int32_t code);
// Plugs a device in (present 1) or out (0).
typedef int (*PtlsimPlug)(const char *id, int present);
// The device is lost: its streams' EventGetData fails from now on.
typedef int (*PtlsimLose)(const char *id);
// Replaces a device's URL text (the description stays where it is).
typedef int (*PtlsimSetUrl)(const char *id, const char *url);
// The device's user-defined and display names ("" = the query fails).
typedef int (*PtlsimSetNames)(const char *id, const char *user, const char *display);
// Frames per second of the streaming thread; 0 = as fast as buffers come back.
typedef void (*PtlsimSetRate)(uint32_t fps);
// Frames carry the pixel pattern (1, the default) or only their counter (0).
typedef void (*PtlsimSetPattern)(int on);
// Copies the call log (one call a line) into buf; returns its full length.
typedef size_t (*PtlsimLog)(char *buf, size_t size);
// Reads size bytes of a device's register space.
typedef int (*PtlsimPeek)(const char *id, uint32_t address, void *buf, uint32_t size);
// Writes size bytes into a device's register space (not logged).
typedef int (*PtlsimPoke)(const char *id, uint32_t address, const void *buf, uint32_t size);
// Frames written so far by the device's streams.
typedef uint32_t (*PtlsimFrames)(const char *id);

#ifdef __cplusplus
}
#endif

// Register addresses of the simulated devices.
namespace tlsim
{
constexpr uint32_t kClsName = 0x000, kModelName = 0x020, kFpga = 0x040, kHardware = 0x060,
                   kDeviceId = 0x080, kDate = 0x0A0;
constexpr uint32_t kSensorWidth = 0x100, kSensorHeight = 0x104, kWidth = 0x108, kHeight = 0x10C,
                   kOffsetX = 0x110, kOffsetY = 0x114, kExposure = 0x118, kGain = 0x11C,
                   kTemperature = 0x120, kPixelFormat = 0x124, kBinning = 0x128,
                   kBinningMode = 0x12C, kTriggerMode = 0x130, kSoftAlways = 0x134,
                   kTriggerSource = 0x138, kRoiEnable = 0x13C, kSensorType = 0x140, kIoLine = 0x144,
                   kSoftTrigger = 0x148, kBurst = 0x14C, kSoftDelay = 0x150, kTriggerDelay = 0x154;
} // namespace tlsim

#pragma once
/*
 * Interface of the network-camera library libcalvexnam.so: network cameras (enumeration,
 * open and close, pull-mode streaming, parameters, camera-side recording) and the video
 * writer with which the application records every other camera kind.
 *
 * Every operation is exported as DllPrefix() + "_" + operation; this build's prefix is
 * "Calvexnam". The three MJPEG decoder entries carry fixed names. The prototypes below are
 * the ones this library defines; the application binds them at run time and takes its
 * member types from them, so the two cannot drift apart.
 *
 * This build serves no network cameras: enumeration finds none, and every camera call
 * answers "not available" (results listed per call). The video writer is complete.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define WEXONAM_NOEXCEPT noexcept
extern "C" {
#else
#define WEXONAM_NOEXCEPT
#endif

/* One setting range of a network camera: disabled flag, minimum, maximum, default. */
typedef struct WexonamRange {
    int32_t disabled;
    int32_t min;
    int32_t max;
    int32_t def;
} WexonamRange;

#define WEXONAM_RANGE_COUNT 22

/* Device record, 1672 bytes. Neither text is guaranteed to be NUL-terminated: read them with
 * wexonamDeviceId() and wexonamDeviceName(). */
typedef struct WexonamDevice {
    char id[128];   /* device id text */
    char name[516]; /* display name text */
    uint32_t flags; /* feature bits 0x20, 0x40, 0x800, 0x4000 */
    uint8_t reserved0[16];
    WexonamRange range[WEXONAM_RANGE_COUNT];
    uint8_t reserved1[208];
    int32_t vflipAlt;
    uint8_t reserved2[12];
    int32_t hflipAlt;
    uint8_t reserved3[428];
} WexonamDevice;

/* Resolution list, 520 bytes; the number of valid entries is the result of _get_Resolution. */
typedef struct WexonamResolution {
    uint32_t reserved0;
    int32_t width[64];
    int32_t height[64];
    uint32_t reserved1;
} WexonamResolution;

/* Extra data of an event; opaque, passed by pointer only. */
typedef struct WexonamEventExtra WexonamEventExtra;

/* Event callback: event (1 device list changed, 3 setting changed with value = parameter id,
 * 4 frame ready, 128 error or disconnection), value, the context given to _Init, extra data.
 * May run on a library thread. */
typedef void (*WexonamCallback)(unsigned event, unsigned value, void *ctx,
                                WexonamEventExtra *extra);

/* The library also exports "const char* DllPrefix(void)": the export prefix, NUL-terminated,
 * owned by the library. It is not declared here because the camera library's header declares
 * the same name for its own prefix. */

/* Registers the event callback and its context. Returns 0. */
int Calvexnam_Init(WexonamCallback cb, void *ctx) WEXONAM_NOEXCEPT;
/* Forgets the callback. */
void Calvexnam_Fini(void) WEXONAM_NOEXCEPT;
/* Sets the bits of mask in the private flag word to those of value. Returns 0. */
int Calvexnam_PriFlag(unsigned value, unsigned mask) WEXONAM_NOEXCEPT;
/* Fills up to n records; returns the number filled. */
int Calvexnam_Enum(WexonamDevice *devices, int n) WEXONAM_NOEXCEPT;
/* Opens a camera; returns its handle, null on failure. */
void *Calvexnam_Open(WexonamDevice *device) WEXONAM_NOEXCEPT;
/* The camera calls below return 0 on success and -1 on failure. */
int Calvexnam_Close(void *h) WEXONAM_NOEXCEPT;
int Calvexnam_Stop(void *h) WEXONAM_NOEXCEPT;
int Calvexnam_StartPullModeWithCallback(void *h, void *ctx) WEXONAM_NOEXCEPT;
int Calvexnam_get_Para(void *h, unsigned id, int *value) WEXONAM_NOEXCEPT;
int Calvexnam_put_Para(void *h, unsigned id, int value) WEXONAM_NOEXCEPT;
int Calvexnam_get_Device(void *h, WexonamDevice *device) WEXONAM_NOEXCEPT;
/* Stores the frame size in pixels through the non-null pointers. */
int Calvexnam_get_Size(void *h, int *width, int *height) WEXONAM_NOEXCEPT;
/* Returns the number of valid entries of the resolution list. */
int Calvexnam_get_Resolution(const WexonamDevice *device, WexonamResolution *res) WEXONAM_NOEXCEPT;
/* Copies one frame as bits-per-pixel rows padded to 4 bytes; stores its size. */
int Calvexnam_PullImage(void *h, void *buf, int bits, int *width, int *height) WEXONAM_NOEXCEPT;
/* Starts camera-side recording to the UTF-8 path, or stops it when the path is null. */
int Calvexnam_Record(void *h, const char *utf8OrNull) WEXONAM_NOEXCEPT;

/*
 * Video writer. The container follows the path's suffix, case-insensitive: ".ser" (8-bit RGB
 * SER) or ".mp4" (H.264, or MPEG-4 Visual when no H.264 encoder is present).
 *   width, height  frame size in pixels (at least 1; at least 2 for MP4, odd sizes are
 *                  cropped to the even size below)
 *   fps            nominal frame rate, below 1 means 25; timing comes from the stamps
 *   bitRate        MP4 bit rate in bit/s, 0 or less means 10,000,000
 *   gop            MP4 key-frame interval in frames, outside 1..1000 means 100
 *   utf8Path       file to create
 *   flags          reserved, ignored
 * Returns the writer handle, or null (and no file) when the arguments are refused or the
 * file or encoder cannot be made.
 */
void *Calvexnam_OpenVideo(int width, int height, int fps, int bitRate, int gop,
                          const char *utf8Path, int flags) WEXONAM_NOEXCEPT;
/* Appends one frame of width x height RGB888 pixels, rows padded to ((24 * width + 31) / 32)
 * * 4 bytes, stamped ms milliseconds; no byte past the frame's last row is read. Returns 0, or
 * -1 for null arguments or a write or encode error; after an error every later call fails.
 * After -1, errno on the calling thread holds the cause: the OS's error of the failed write
 * (ENOSPC, EFBIG, EIO, EROFS, ...), EIO for an encode failure without an OS cause, EINVAL for
 * null arguments; every later call fails with the first error's cause. What was written
 * before the error stays readable: a SER file holds every whole frame, counted in its header;
 * an MP4 file is written in fragments of half a second and holds the fragments finished
 * before the error (so also when the process is killed): all but about the last second of
 * frames. */
int Calvexnam_WriteVideo(void *writer, const void *frame, int64_t ms) WEXONAM_NOEXCEPT;
/* The number of frames in the file as it stands: those a reader finds in it now. Valid until
 * _CloseVideo, also after a failed _WriteVideo, and then the count of what the failure left
 * (SER: every whole frame; MP4: the frames of its whole fragments, fewer than _WriteVideo
 * accepted, since the encoder holds frames back and the fragment being made is not in the
 * file yet). Returns the count, or -1 for null (errno EINVAL) or a file that cannot be read
 * (errno the cause). */
int Calvexnam_VideoFrames(void *writer) WEXONAM_NOEXCEPT;
/* Finishes the file and frees the handle. Returns 0, or -1 for null, after a failed write or
 * when finishing fails; after -1, errno holds the cause as for _WriteVideo (the failed
 * write's, when there was one). A finished MP4 file is a plain MP4 with one index; a finished
 * SER file ends with the time stamp of every frame. A close after a failed write still adds
 * what fits in the room the cut gave back (below a file-size limit, on a disk that filled):
 * for MP4 one index for the frames of all its whole fragments, which makes it a plain MP4;
 * for SER the trailer of time stamps. What does not fit is left out, never written in part:
 * the MP4 then stays fragmented, each fragment readable by its own index, and the SER file
 * holds its counted frames without the trailer. */
int Calvexnam_CloseVideo(void *writer) WEXONAM_NOEXCEPT;

/* MJPEG decoder entries, kept for the interface; this build decodes nothing. */
void *MJPGDecoderOpen(int width, int height) WEXONAM_NOEXCEPT;
int MJPGDecoderDecode(void *decoder, const void *data, int size, void *out) WEXONAM_NOEXCEPT;
void MJPGDecoderClose(void *decoder) WEXONAM_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */

#include <cstring>
#include <string>

/* The id text of a record, read without trusting a terminator. */
inline std::string wexonamDeviceId(const WexonamDevice &d)
{
    return std::string(d.id, strnlen(d.id, sizeof d.id));
}

/* The display name of a record, read without trusting a terminator. */
inline std::string wexonamDeviceName(const WexonamDevice &d)
{
    return std::string(d.name, strnlen(d.name, sizeof d.name));
}

#endif

/* Layout checks, in C11 and C++. */
#ifdef __cplusplus
#define WEXONAM_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define WEXONAM_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
WEXONAM_STATIC_ASSERT(sizeof(WexonamRange) == 16, "WexonamRange layout");
WEXONAM_STATIC_ASSERT(sizeof(WexonamDevice) == 1672, "WexonamDevice layout");
WEXONAM_STATIC_ASSERT(offsetof(WexonamDevice, id) == 0, "WexonamDevice layout");
WEXONAM_STATIC_ASSERT(offsetof(WexonamDevice, name) == 128, "WexonamDevice layout");
WEXONAM_STATIC_ASSERT(offsetof(WexonamDevice, flags) == 644, "WexonamDevice layout");
WEXONAM_STATIC_ASSERT(offsetof(WexonamDevice, range) == 664, "WexonamDevice layout");
WEXONAM_STATIC_ASSERT(offsetof(WexonamDevice, reserved1) == 1016, "WexonamDevice layout");
WEXONAM_STATIC_ASSERT(offsetof(WexonamDevice, vflipAlt) == 1224, "WexonamDevice layout");
WEXONAM_STATIC_ASSERT(offsetof(WexonamDevice, hflipAlt) == 1240, "WexonamDevice layout");
WEXONAM_STATIC_ASSERT(sizeof(WexonamResolution) == 520, "WexonamResolution layout");
WEXONAM_STATIC_ASSERT(offsetof(WexonamResolution, width) == 4, "WexonamResolution layout");
WEXONAM_STATIC_ASSERT(offsetof(WexonamResolution, height) == 260, "WexonamResolution layout");
WEXONAM_STATIC_ASSERT(offsetof(WexonamResolution, reserved1) == 516, "WexonamResolution layout");

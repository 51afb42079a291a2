// The exports of libcalvexnam.so. This build finds no network cameras: the camera calls
// answer "not available" and never touch the caller's buffers, and no call starts a thread or
// calls back. The video writer is real. Every export is noexcept and accepts null arguments.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>

#include "calvexnam/video_writer.h"
#include "calvexnam/wexonam.h"

// Offers a C interface in which the camera and MJPG decoder calls return fixed answers, while the
// video calls drive a calvex::VideoWriter behind an opaque pointer. A writer travels from
// Calvexnam_OpenVideo through any number of writes and frame counts to Calvexnam_CloseVideo, which
// frees it. The only state shared between calls is the callback pair, guarded by a mutex, and one
// atomic flag word.
#define CALVEXNAM_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// Protects the registered callback and its context.
std::mutex g_cbMutex;
WexonamCallback g_cb = nullptr;
void *g_cbCtx = nullptr;
std::atomic<unsigned> g_priFlags{0};

} // namespace

// The result points to a string literal with static storage, so the caller must not free it.
CALVEXNAM_EXPORT const char *DllPrefix(void) noexcept
{
    return "Calvexnam";
}

CALVEXNAM_EXPORT int Calvexnam_Init(WexonamCallback cb, void *ctx) noexcept
{
    // One lock covers both assignments, so a callback is never paired with another registration's
    // context. A later call replaces the earlier pair.
    std::lock_guard<std::mutex> lock(g_cbMutex);
    g_cb = cb;
    g_cbCtx = ctx;
    return 0;
}

CALVEXNAM_EXPORT void Calvexnam_Fini(void) noexcept
{
    // Clears the callback pair only; the flag word and any open video writers keep their state.
    std::lock_guard<std::mutex> lock(g_cbMutex);
    g_cb = nullptr;
    g_cbCtx = nullptr;
}

CALVEXNAM_EXPORT int Calvexnam_PriFlag(unsigned value, unsigned mask) noexcept
{
    unsigned cur = g_priFlags.load(std::memory_order_relaxed);
    // Replaces only the bits in mask: with cur 0xF0, value 0x05 and mask 0x3C, 0xC0 | 0x04 gives
    // 0xC4. A failed exchange reloads cur, so the retry keeps another thread's update.
    while (!g_priFlags.compare_exchange_weak(cur, (cur & ~mask) | (value & mask),
                                             std::memory_order_relaxed))
        ;
    return 0;
}

CALVEXNAM_EXPORT int Calvexnam_Enum(WexonamDevice *, int) noexcept
{
    return 0;
}

CALVEXNAM_EXPORT void *Calvexnam_Open(WexonamDevice *) noexcept
{
    return nullptr;
}

CALVEXNAM_EXPORT int Calvexnam_Close(void *) noexcept
{
    return -1;
}

CALVEXNAM_EXPORT int Calvexnam_Stop(void *) noexcept
{
    return -1;
}

CALVEXNAM_EXPORT int Calvexnam_StartPullModeWithCallback(void *, void *) noexcept
{
    return -1;
}

CALVEXNAM_EXPORT int Calvexnam_get_Para(void *, unsigned, int *) noexcept
{
    return -1;
}

CALVEXNAM_EXPORT int Calvexnam_put_Para(void *, unsigned, int) noexcept
{
    return -1;
}

CALVEXNAM_EXPORT int Calvexnam_get_Device(void *, WexonamDevice *) noexcept
{
    return -1;
}

CALVEXNAM_EXPORT int Calvexnam_get_Size(void *, int *width, int *height) noexcept
{
    // Sizes become 0 even though the call fails, and either pointer may be null.
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    return -1;
}

CALVEXNAM_EXPORT int Calvexnam_get_Resolution(const WexonamDevice *, WexonamResolution *) noexcept
{
    return 0;
}

CALVEXNAM_EXPORT int Calvexnam_PullImage(void *, void *, int, int *, int *) noexcept
{
    return -1;
}

CALVEXNAM_EXPORT int Calvexnam_Record(void *, const char *) noexcept
{
    return -1;
}

CALVEXNAM_EXPORT void *Calvexnam_OpenVideo(int width, int height, int fps, int bitRate, int gop,
                                           const char *utf8Path, int /*flags*/) noexcept
{
    if (!utf8Path)
        return nullptr;
    // An exception leaving a noexcept function would end the process, so it becomes a null result
    // here.
    try {
        calvex::VideoWriterArgs args;
        args.width = width;
        args.height = height;
        args.fps = fps;
        args.bitRate = bitRate;
        args.gop = gop;
        args.path = utf8Path;
        // release() hands ownership to the caller, who must give the pointer to
        // Calvexnam_CloseVideo exactly once.
        return calvex::VideoWriter::open(args).release();
    } catch (...) {
        return nullptr;
    }
}

CALVEXNAM_EXPORT int Calvexnam_WriteVideo(void *writer, const void *frame, int64_t ms) noexcept
{
    if (!writer || !frame) {
        errno = EINVAL;
        return -1;
    }
    // The writer catches what its steps throw and leaves the cause in errno.
    return static_cast<calvex::VideoWriter *>(writer)->write(static_cast<const uint8_t *>(frame),
                                                             ms)
               ? 0
               : -1;
}

CALVEXNAM_EXPORT int Calvexnam_VideoFrames(void *writer) noexcept
{
    if (!writer) {
        errno = EINVAL;
        return -1;
    }
    const int64_t frames = static_cast<calvex::VideoWriter *>(writer)->framesInFile();
    // Clamped before narrowing: 3000000000 frames are reported as 2147483647 instead of wrapping.
    return frames < 0 ? -1 : int(std::min<int64_t>(frames, INT_MAX));
}

CALVEXNAM_EXPORT int Calvexnam_CloseVideo(void *writer) noexcept
{
    if (!writer) {
        errno = EINVAL;
        return -1;
    }
    auto *w = static_cast<calvex::VideoWriter *>(writer);
    const bool ok = w->close();
    const int cause = errno;
    // The writer is freed even when close() fails, so the handle is invalid after either result
    // and the close cannot be retried.
    delete w;
    if (!ok)
        errno = cause; // freeing may touch errno
    return ok ? 0 : -1;
}

CALVEXNAM_EXPORT void *MJPGDecoderOpen(int, int) noexcept
{
    return nullptr;
}

CALVEXNAM_EXPORT int MJPGDecoderDecode(void *, const void *, int, void *) noexcept
{
    return -1;
}

CALVEXNAM_EXPORT void MJPGDecoderClose(void *) noexcept {}

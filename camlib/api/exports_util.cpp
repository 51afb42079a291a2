// Utility exports: caller images, white-balance conversions, lens names,
// network transports and firmware update.

#include "camlib/api/calvexcam.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camlib/algo/balance_result.h"
#include "camlib/algo/clarity.h"
#include "camlib/algo/temp_tint.h"
#include "camlib/core/base_impl.h"
#include "camlib/core/camera_id.h"
#include "camlib/core/clock.h"
#include "camlib/core/fw_update.h"
#include "camlib/core/icam_export_frame.h"
#include "camlib/core/lens_table.h"
#include "camlib/core/trace_log.h"
#include "camlib/gentl/tl_registry.h"
#include "camlib/gige/gige_interface.h"
#include "camlib/usb/cusb.h"
#include "camlib/usb/flash_writer.h"

namespace
{

// Extra milliseconds per transmission of a network-identity write.
constexpr uint16_t kIdWriteExtraMs = 40;

// The checks the two network-identity exports share: the kind and length, then the buffer,
// then the camera. On success *what is the query (0 MAC, 1 network record).
HRESULT gigeIdTarget(const char *id, const char *kind, unsigned length, const void *buffer,
                     bool write, std::shared_ptr<GCam> *cam, uint32_t *what)
{
    if (!kind)
        return E_INVALIDARG;
    if (std::strcmp(kind, "ip") == 0) {
        // A write must give exactly 49 bytes, a read at least 49: length 64 passes when reading
        // and fails when writing. The 6 bytes of the mac branch follow the same rule.
        if (write ? length != 49 : length < 49)
            return E_INVALIDARG;
        *what = 1;
    } else if (std::strcmp(kind, "mac") == 0) {
        if (write ? length != 6 : length < 6)
            return E_INVALIDARG;
        *what = 0;
    } else {
        return E_INVALIDARG;
    }
    // The length is judged first, so a null buffer with a wrong length yields E_INVALIDARG;
    // E_POINTER comes back only when kind and length were right.
    if (!buffer)
        return E_POINTER;
    *cam = GigeFindCam(calvex::NormalizeCameraId(id).c_str());
    // By now *what is set even if no camera was found, so callers may rely on the outputs only
    // after S_OK.
    return *cam ? S_OK : E_INVALIDARG;
}

} // namespace

// For a width of 1000 the rectangle is 200 wide and starts at (1000 - 200) / 2 = 400, so it covers
// columns 400 to 599. The divisions are integral: a width or height below 5 gives a rectangle with
// no extent.
double Calvexcam_calc_ClarityFactor(const void *image, int bits, unsigned width,
                                    unsigned height) noexcept
{
    // The centred rectangle of a fifth of the image.
    return CalcClarityFactor(image, bits, width, height, (width - width / 5) / 2,
                             (height - height / 5) / 2, width / 5, height / 5);
}
double Calvexcam_calc_ClarityFactorV2(const void *image, int bits, unsigned width,
                                      unsigned height, unsigned xOffset, unsigned yOffset,
                                      unsigned xWidth, unsigned yHeight) noexcept
{
    return CalcClarityFactor(image, bits, width, height, xOffset, yOffset, xWidth, yHeight);
}
void Calvexcam_TempTint2Gain(int temp, int tint, int gain[3]) noexcept
{
    if (gain)
        TempTintToGain(temp, tint, gain);
}
HRESULT Calvexcam_Gain2TempTint(const int gain[3], int *temp, int *tint) noexcept
{
    // Zero and negative gains are refused before the conversion. A conversion that fails returns
    // the same code, so the caller cannot tell the two cases apart.
    if (!gain || !temp || !tint || gain[0] <= 0 || gain[1] <= 0 || gain[2] <= 0)
        return E_INVALIDARG;
    return GainToTempTint(gain, temp, tint) ? S_OK : E_INVALIDARG;
}
int DllAwbOnce(void *image, int width, int height, int left, int top, int right, int bottom,
               int bits) noexcept
{
    // 0: the image was balanced; 1: nothing to balance (no pixels in the rectangle, a zero or
    // non-finite average, already balanced), the image left as it was.
    return calvex::AwbOnceImage(image, width, height, left, top, right, bottom, bits);
}
const char *DllLensName(unsigned short lensId) noexcept
{
    const LensEntry *lens = calvex::findLens(lensId);
    // The name belongs to the table entry, so the caller must not free it. An unknown id gives
    // nullptr, which has to be tested before printing.
    return lens ? lens->name : nullptr;
}
HRESULT DllGigeEnable(CalvexcamNotifyCallback fn, void *ctx) noexcept
{
    return calvex::guarded<HRESULT>([&] {
        std::function<void()> notify;
        // Without fn, notify stays empty, which later code can test; a lambda around a null
        // pointer would look callable and crash when called.
        if (fn)
            notify = [fn, ctx] { fn(ctx); };
        return static_cast<HRESULT>(calvex::gige_init(std::move(notify)));
    });
}
HRESULT Calvexcam_GigeEnable(CalvexcamNotifyCallback fn, void *ctx) noexcept
{
    return DllGigeEnable(fn, ctx);
}
int DllInitGenTL(const char *const *producers, CalvexcamNotifyCallback fn, void *ctx) noexcept
{
    if (!producers)
        return 0;
    try {
        return calvex::gentlInitOnce([&] {
            calvex::logInfo("%s", "tlcam_init");
            std::vector<std::string> paths;
            // The list ends at a null pointer or at the first empty string: {"a", "", "b",
            // nullptr} gives one path, and "b" is not reached.
            for (const char *const *p = producers; *p && **p; ++p)
                paths.emplace_back(*p);
            if (paths.empty())
                return 0;
            std::function<void()> notify;
            if (fn)
                notify = [fn, ctx] { fn(ctx); };
            // The count is taken before paths is moved from, because the vector's contents cannot
            // be relied on afterwards.
            const int count = static_cast<int>(paths.size());
            // A manager without its thread is not kept: the host may call again later.
            if (!calvex::TLStart(std::move(paths), std::move(notify)))
                return static_cast<int>(E_OUTOFMEMORY);
            return count;
        });
    } catch (...) {
        return 0;
    }
}
HRESULT DllGigeReadId(const char *id, const char *kind, unsigned length, void *out) noexcept
{
    if (!id || !*id)
        return E_INVALIDARG;
    std::shared_ptr<GCam> cam;
    uint32_t what = 0;
    const HRESULT hr = gigeIdTarget(id, kind, length, out, false, &cam, &what);
    if (hr != S_OK)
        return hr;
    return calvex::gige::GigeQueryInfo(cam, what, out, length, 0);
}
HRESULT DllGigeWriteId(const char *id, const char *kind, unsigned length,
                       const void *data) noexcept
{
    if (!id || !*id)
        return E_INVALIDARG;
    // id is known to be non-null here but kind is not, so only kind needs a substitute for %s.
    if (calvex::logEnabled(calvex::kLogInfoMask))
        FormatApiTrace("DllGigeWriteId", "%s, %s, %u, %p", id, kind ? kind : "", length, data);
    std::shared_ptr<GCam> cam;
    uint32_t what = 0;
    const HRESULT hr = gigeIdTarget(id, kind, length, data, true, &cam, &what);
    if (hr != S_OK)
        return hr;
    // gigeIdTarget has let through only 49 or 6, so the cast to int cannot change the value.
    return calvex::gige::GigePutString(cam, what, static_cast<const char *>(data), int(length),
                                       kIdWriteExtraMs);
}
HRESULT DllWriteFlashBlock(HCalvexcam h, int noVerify, unsigned addr, const void *data,
                           unsigned length, unsigned flashArg, unsigned blockLength) noexcept
{
    ICam *cam = calvex::camOf(h);
    if (!cam)
        return E_INVALIDARG;
    try {
        void *itf = nullptr;
        if (cam->QueryInterface(calvex::kIidIUpdate, &itf) < 0 || !itf)
            return E_NOTIMPL;
        // The usb member is reached through BaseImpl, not ICam. static_cast makes no run-time
        // check, so this holds only while the ICam behind a handle is a BaseImpl.
        auto *camera = static_cast<BaseImpl *>(cam);
        calvex::Clock &clock = camera->usb ? camera->usb->clock() : calvex::systemClock();
        // WriteBlock wants another order than this export: flashArg comes ahead of data, and addr
        // after length. Several of these are unsigned, so a mix-up would compile without
        // complaint.
        return FlashWriter::WriteBlock(static_cast<IUpdate *>(itf), noVerify != 0, flashArg,
                                       data, length, addr, blockLength, clock);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
HRESULT Calvexcam_Update(const char *id, const char *path, CalvexcamProgressCallback progress,
                         void *ctx) noexcept
{
    // The trace comes before the argument checks, so rejected calls are logged too; that is why a
    // null id or path is replaced by an empty string.
    if (calvex::logEnabled(calvex::kLogInfoMask))
        FormatApiTrace("Wexocam_Update", "%s, %s, %p, %p", id ? id : "", path ? path : "",
                       reinterpret_cast<void *>(progress), ctx);
    if (!id || !path)
        return E_POINTER;
    if (!*id || !*path)
        return E_INVALIDARG;
    try {
        return calvex::UpdateFromFile(calvex::NormalizeCameraId(id).c_str(), path, progress,
                                      ctx);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

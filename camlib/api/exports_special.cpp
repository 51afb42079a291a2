// Exports that forward under another name, with fixed arguments or through a secondary
// interface, and the camera exports whose frame differs from the plain forwarders.

#include <cstdint>
#include <cstring>

#include "camlib/api/calvexcam.h"

#include "camlib/core/cam_interfaces.h"
#include "camlib/core/icam_export_frame.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"

using calvex::camOf;
using calvex::forward;
using calvex::guarded;

namespace
{

// Option codes that need no camera: the GigE packet-loss settings.
HRESULT putGlobalOption(unsigned option, int value)
{
    // Unknown codes are refused before the value is looked at. Past this test option is one of the
    // two codes, so the plain else below can only mean OPT_GVCPLOST.
    if (option != OPT_GVSPLOST && option != OPT_GVCPLOST)
        return E_INVALIDARG;
    // The range test has to precede the cast to uint16_t: 65541 would otherwise wrap to 5 and be
    // stored as a valid setting. Both bounds are inclusive, and 10000 fits easily in 16 bits.
    if (value < 0 || value > 10000)
        return E_INVALIDARG;
    const auto v = static_cast<uint16_t>(value);
    if (option == OPT_GVSPLOST) {
        calvex::g_gvspLost.store(v);
        calvex::logInfo("%s: GvspLost = %hu", "GlobalOpton", v);
    } else {
        calvex::g_gvcpLost.store(v);
        calvex::logInfo("%s: GvcpLost = %hu", "GlobalOpton", v);
    }
    return S_OK;
}

// Reads back what putGlobalOption stored. The code is tested before the pointer, so an unknown
// option with a null value gives E_INVALIDARG, not E_POINTER, and *value is written only on
// success.
HRESULT getGlobalOption(unsigned option, int *value)
{
    if (option != OPT_GVSPLOST && option != OPT_GVCPLOST)
        return E_INVALIDARG;
    if (!value)
        return E_POINTER;
    *value = option == OPT_GVSPLOST ? calvex::g_gvspLost.load() : calvex::g_gvcpLost.load();
    return S_OK;
}

// Asks the camera object for a secondary interface and runs fn on it; E_NOTIMPL when the
// object does not provide it. No reference is released: AddRef/Release do not count.
template <typename I, typename F> HRESULT viaInterface(HCalvexcam h, const calvex::Iid &iid, F fn)
{
    ICam *cam = camOf(h);
    if (!cam)
        return E_INVALIDARG;
    return guarded<HRESULT>([&]() -> HRESULT {
        void *itf = nullptr;
        // A failed query and one that succeeds with a null pointer are treated alike, which is why
        // itf starts as null. The query's own error code is dropped; the caller sees E_NOTIMPL
        // whatever the reason was.
        if (cam->QueryInterface(iid, &itf) < 0 || !itf)
            return E_NOTIMPL;
        return fn(static_cast<I *>(itf));
    });
}

} // namespace

// ---- camera exports with their own frame ----------------------------------------------------

HRESULT Calvexcam_Snap(HCalvexcam h, unsigned index) noexcept
{
    CALVEX_API_TRACE("Wexocam_Snap", "%p, %u", calvex::tp(h), index);
    // Same call as Calvexcam_SnapN with a count of 1. The cast keeps the last argument a void *
    // instead of std::nullptr_t.
    return forward(h, &ICam::Snap, index, 1u, 0, static_cast<void *>(nullptr));
}

HRESULT Calvexcam_SnapN(HCalvexcam h, unsigned index, unsigned count) noexcept
{
    CALVEX_API_TRACE("Wexocam_SnapN", "%p, %u, %u", calvex::tp(h), index, count);
    return forward(h, &ICam::Snap, index, count, 0, static_cast<void *>(nullptr));
}

// Differs from Calvexcam_SnapN only in the third argument of ICam::Snap, 1 here and 0 there. A
// change to the argument list of Snap has to be made in all three exports.
HRESULT Calvexcam_SnapR(HCalvexcam h, unsigned index, unsigned count) noexcept
{
    CALVEX_API_TRACE("Wexocam_SnapR", "%p, %u, %u", calvex::tp(h), index, count);
    return forward(h, &ICam::Snap, index, count, 1, static_cast<void *>(nullptr));
}

HRESULT Calvexcam_Pause(HCalvexcam h, int pause) noexcept
{
    CALVEX_API_TRACE("Wexocam_Pause", "%p, %d", calvex::tp(h), pause);
    // The camera object receives exactly 0 or 1: a pause of 5 or -1 becomes 1. The trace above
    // shows the caller's raw value.
    return forward(h, &ICam::Pause, pause != 0 ? 1 : 0);
}

// Stopping a camera that does not stream is not an error for the caller.
HRESULT Calvexcam_Stop(HCalvexcam h) noexcept
{
    CALVEX_API_TRACE("Wexocam_Stop", "%p", calvex::tp(h));
    // A null handle is the one error reported. The result of the forwarded call is discarded, so
    // the handle has to be tested here or a null one would return S_OK too.
    if (!h)
        return E_INVALIDARG;
    forward(h, &ICam::Stop);
    return S_OK;
}

// With no return value, nothing about the outcome reaches the caller, and a null handle is left to
// forward.
void Calvexcam_Close(HCalvexcam h) noexcept
{
    CALVEX_API_TRACE("Wexocam_Close", "%p", calvex::tp(h));
    forward(h, &ICam::Close);
}

// Uses the frame of Calvexcam_Stop: null handle gives E_INVALIDARG, and otherwise S_OK is returned
// whatever ICam::put_Process answers. A null fn is passed on unchanged.
HRESULT Calvexcam_put_Process(HCalvexcam h, CalvexcamProcessCallback fn, void *ctx) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Process", "%p, %p, %p", calvex::tp(h), calvex::tp(fn),
                     calvex::tp(ctx));
    if (!h)
        return E_INVALIDARG;
    forward(h, &ICam::put_Process, fn, ctx);
    return S_OK;
}

HRESULT Calvexcam_put_Demosaic(HCalvexcam h, CalvexcamDemosaicCallback fn, void *ctx) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Demosaic", "%p, %p, %p", calvex::tp(h), calvex::tp(fn),
                     calvex::tp(ctx));
    if (!h)
        return E_INVALIDARG;
    // The result is dropped on purpose of the same contract as put_Process, so S_OK does not prove
    // that the callback was accepted.
    forward(h, &ICam::put_Demosaic, fn, ctx);
    return S_OK;
}

HRESULT Calvexcam_put_Option(HCalvexcam h, unsigned option, int value) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Option", "%p, 0x%02x, %d", calvex::tp(h), option, value);
    // A null handle is a valid call here and selects the process-wide settings. With a handle,
    // even OPT_GVSPLOST and OPT_GVCPLOST go to the camera object and leave the globals alone.
    if (!h)
        return putGlobalOption(option, value);
    return forward(h, &ICam::put_Option, option, value);
}

HRESULT Calvexcam_get_Option(HCalvexcam h, unsigned option, int *value) noexcept
{
    // Same split as in Calvexcam_put_Option. Without a camera a null value gives E_POINTER for a
    // known code; with one, the pointer is passed on untested.
    if (!h)
        return getGlobalOption(option, value);
    return forward(h, &ICam::get_Option, option, value);
}

// ---- forwarders under another name or with fixed arguments --------------------------------

// The name and data are tested before the handle.
HRESULT DllWritePtr(HCalvexcam h, const char *name, unsigned size, const void *data) noexcept
{
    if (!name || !data)
        return E_POINTER;
    // The export takes size before data, ICam::set_Name takes it after, so the last two arguments
    // change places here.
    return forward(h, &ICam::set_Name, name, data, size);
}

HRESULT DllReadPtr(HCalvexcam h, const char *name, unsigned size, void *out) noexcept
{
    if (!name || !out)
        return E_POINTER;
    // With a camera every name goes to query_Name, including the two answered below, so the fixed
    // limits apply only to a null handle. Size and buffer change places as in DllWritePtr.
    if (h)
        return forward(h, &ICam::query_Name, name, out, size);
    // Limits of the defect map, known without a camera.
    uint32_t value;
    // The match is exact and case-sensitive. The two limits differ by one: 0x100000 is 1048576 and
    // 0xFFFFF is 1048575. Any other name returns before value is read, so it is never copied
    // uninitialised.
    if (std::strcmp(name, "maxdefectsize") == 0)
        value = 0x100000;
    else if (std::strcmp(name, "maxdefectpixel") == 0)
        value = 0xFFFFF;
    else
        return E_INVALIDARG;
    std::memcpy(out, &value, sizeof value);
    return S_OK;
}

HRESULT DllSetHwEvent(HCalvexcam h, unsigned short index, int enable, unsigned data) noexcept
{
    return forward(h, &ICam::SetHwEvent, index, enable, data);
}

HRESULT DllWrEEPROM(HCalvexcam h, unsigned addr, const unsigned char *buffer,
                    unsigned length) noexcept
{
    return forward(h, &ICam::WrEEPROM, addr, buffer, length);
}

HRESULT DllRdEEPROM(HCalvexcam h, unsigned addr, unsigned char *buffer, unsigned length) noexcept
{
    return forward(h, &ICam::RdEEPROM, addr, buffer, length);
}

// Shortcut for put_Option with OPT_ISP. Unlike Calvexcam_put_Option it has no branch for a null
// handle, so it cannot reach the global options.
HRESULT DllIspEnable(HCalvexcam h, int value) noexcept
{
    return forward(h, &ICam::put_Option, static_cast<unsigned>(OPT_ISP), value);
}

HRESULT DllResetDefect(HCalvexcam h) noexcept
{
    return forward(h, &ICam::ResetDefect);
}

HRESULT DllVenReq(HCalvexcam h, unsigned flag, unsigned char request, unsigned char requestType,
                  unsigned short index, unsigned short value, unsigned char *data, unsigned length,
                  unsigned *transferred) noexcept
{
    // The order is index, then value, and both are unsigned short, as request and requestType are
    // both unsigned char. Swapping either pair would compile without a word and send a different
    // request.
    return forward(h, &ICam::VenReq, flag, request, requestType, index, value, data, length,
                   transferred);
}

HRESULT DllRwcFlash(HCalvexcam h, unsigned action, unsigned addr, unsigned length,
                    void *buffer) noexcept
{
    CALVEX_API_TRACE("DllRwcFlash", "%p, 0x%08x, 0x%08x, %u, %p", calvex::tp(h), action, addr,
                     length, calvex::tp(buffer));
    return forward(h, &ICam::rwc_Flash, action, addr, length, buffer);
}

// Fixed-key form of DllReadPtr: the key is "name" and the size is passed as 0, so the caller's
// buffer length is not known to the camera object.
HRESULT Calvexcam_query_Name(HCalvexcam h, char *name) noexcept
{
    return forward(h, &ICam::query_Name, "name", static_cast<void *>(name), 0u);
}

HRESULT Calvexcam_set_Name(HCalvexcam h, const char *name) noexcept
{
    CALVEX_API_TRACE("Wexocam_set_Name", "%p, %s", calvex::tp(h), calvex::ts(name));
    // Writes under the same "name" key that Calvexcam_query_Name reads, again with size 0. The
    // cast matches the const void * that DllWritePtr hands to set_Name.
    return forward(h, &ICam::set_Name, "name", static_cast<const void *>(name), 0u);
}

// ---- secondary interfaces -------------------------------------------------------------------

HRESULT Calvexcam_get_SerialNumber(HCalvexcam h, char sn[32]) noexcept
{
    // The 32 in the signature documents the expected buffer; as a parameter, sn is a plain char *
    // and the compiler does not enforce its length.
    return viaInterface<ISerialNumber>(h, calvex::kIidISerialNumber,
                                       [&](ISerialNumber *i) { return i->get_SerialNumber(sn); });
}

// This and the next four exports depend on one interface, so an object that does not provide
// IVersion answers E_NOTIMPL to all five.
HRESULT Calvexcam_get_FwVersion(HCalvexcam h, char *version) noexcept
{
    return viaInterface<IVersion>(h, calvex::kIidIVersion,
                                  [&](IVersion *i) { return i->get_FwVersion(version); });
}

HRESULT Calvexcam_get_HwVersion(HCalvexcam h, char *version) noexcept
{
    return viaInterface<IVersion>(h, calvex::kIidIVersion,
                                  [&](IVersion *i) { return i->get_HwVersion(version); });
}

HRESULT Calvexcam_get_ProductionDate(HCalvexcam h, char *date) noexcept
{
    return viaInterface<IVersion>(h, calvex::kIidIVersion,
                                  [&](IVersion *i) { return i->get_ProductionDate(date); });
}

HRESULT Calvexcam_get_FpgaVersion(HCalvexcam h, char *version) noexcept
{
    return viaInterface<IVersion>(h, calvex::kIidIVersion,
                                  [&](IVersion *i) { return i->get_FpgaVersion(version); });
}

HRESULT Calvexcam_get_Revision(HCalvexcam h, unsigned short *revision) noexcept
{
    return viaInterface<IVersion>(h, calvex::kIidIVersion,
                                  [&](IVersion *i) { return i->get_Revision(revision); });
}

// There is no out parameter: whatever the interface returns comes back as the HRESULT itself,
// beside E_INVALIDARG for no camera and E_NOTIMPL for a missing interface.
HRESULT Calvexcam_get_StillResolutionNumber(HCalvexcam h) noexcept
{
    return viaInterface<IStillImage>(
        h, calvex::kIidIStillImage, [&](IStillImage *i) { return i->get_StillResolutionNumber(); });
}

HRESULT Calvexcam_get_StillResolution(HCalvexcam h, unsigned index, int *width,
                                      int *height) noexcept
{
    return viaInterface<IStillImage>(h, calvex::kIidIStillImage, [&](IStillImage *i) {
        return i->get_StillResolution(index, width, height);
    });
}

HRESULT Calvexcam_ST4PlusGuide(HCalvexcam h, unsigned direction, unsigned durationMs) noexcept
{
    CALVEX_API_TRACE("Wexocam_ST4PlusGuide", "%p, %u, %u", calvex::tp(h), direction, durationMs);
    return viaInterface<IST4>(h, calvex::kIidIST4,
                              [&](IST4 *i) { return i->ST4PlusGuide(direction, durationMs); });
}

// The interface's answer is the return value, so negative error codes from viaInterface share the
// channel with the state.
HRESULT Calvexcam_ST4PlusGuideState(HCalvexcam h) noexcept
{
    return viaInterface<IST4>(h, calvex::kIidIST4, [&](IST4 *i) { return i->ST4PlusGuideState(); });
}

// Camera ids, enumeration, open, names and replug. Each export takes the current USB
// environment and calls one C++ operation.

#include "camlib/api/calvexcam.h"
#include "camlib/core/base_impl.h"
#include "camlib/core/camera_id.h"
#include "camlib/core/camera_name.h"
#include "camlib/core/icam_export_frame.h"
#include "camlib/core/replug.h"
#include "camlib/models/model_table.h"
#include "camlib/usb/enum_usb.h"
#include "camlib/usb/usb_env.h"

namespace
{

// A null camera stays null, so a failed open reaches the application as a null handle and handle()
// is not called on a null pointer. Opening by id and opening by index both end here.
HCalvexcam handleOfCamera(BaseImpl *camera)
{
    return camera ? calvex::handleOf(camera->handle()) : nullptr;
}

// Common body of Calvexcam_Open and DllOpen, so the trace line is the same whichever was called.
// The id is not checked here: null goes through ts for the trace and on to OpenEntry as it came.
HCalvexcam openEntry(const char *id) noexcept
{
    CALVEX_API_TRACE("Wexocam_Open", "%s", calvex::ts(id));
    return calvex::guarded<HCalvexcam>(
        [&] { return handleOfCamera(OpenEntry(id, calvex::currentUsbEnv())); });
}

// One enumeration of the USB top half with the given bottom half.
template <typename BottomHalf>
unsigned enumWith(WexocamDeviceV2 *devices, bool withNames, BottomHalf bottom) noexcept
{
    // The environment lookup belongs inside the lambda: these functions are noexcept, so an
    // exception raised outside guarded would end the process.
    return calvex::guarded<unsigned>([&] {
        const calvex::UsbEnv &env = calvex::currentUsbEnv();
        calvex::DeviceList list;
        // EnumUsb must fill the list before the bottom half reads it. Both work from the same env,
        // and the list lives for this one call.
        EnumUsb(calvex::usbOf(env), list);
        return static_cast<unsigned>(bottom(devices, withNames, list, env));
    });
}

HRESULT putName(const char *id, const char *name) noexcept
{
    // Checked ahead of the trace, which prints id directly with %s; a null or empty id therefore
    // returns without a trace line. The name may still be null, hence ts around it.
    if (!id || !*id)
        return E_INVALIDARG;
    CALVEX_API_TRACE("Wexocam_put_Name", "%s, %s", id, calvex::ts(name));
    return calvex::guarded<HRESULT>(
        [&] { return calvex::PutCameraName(id, name, calvex::currentUsbEnv()); });
}

// Needs the USB part of the environment alone, unlike opening and naming, which take the whole of
// it.
HRESULT replug(const char *id) noexcept
{
    CALVEX_API_TRACE("Wexocam_Replug", "%s", calvex::ts(id));
    return calvex::guarded<HRESULT>(
        [&] { return calvex::Replug(id, calvex::usbOf(calvex::currentUsbEnv())); });
}

} // namespace

HCalvexcam Calvexcam_Open(const char *id) noexcept
{
    return openEntry(id);
}
HCalvexcam DllOpen(const char *id) noexcept
{
    return openEntry(id);
}
HCalvexcam Calvexcam_OpenByIndex(unsigned index) noexcept
{
    CALVEX_API_TRACE("Wexocam_OpenByIndex", "%u", index);
    return calvex::guarded<HCalvexcam>(
        [&] { return handleOfCamera(OpenByIndex(index, calvex::currentUsbEnv())); });
}
// Fills the WexocamDevice layout, not the V2 one, so it cannot share enumWith. The 128 is not
// enforced, as an array parameter is a pointer.
unsigned Calvexcam_Enum(WexocamDevice devices[128]) noexcept
{
    return calvex::guarded<unsigned>(
        [&] { return static_cast<unsigned>(EnumCameras(devices, calvex::currentUsbEnv())); });
}
unsigned Calvexcam_EnumV2(WexocamDeviceV2 devices[128]) noexcept
{
    return calvex::guarded<unsigned>(
        [&] { return static_cast<unsigned>(EnumUsbDevices(devices, calvex::currentUsbEnv())); });
}
unsigned Calvexcam_EnumWithName(WexocamDeviceV2 devices[128]) noexcept
{
    return enumWith(devices, true, EnumBottomHalf);
}
// Differs from Calvexcam_EnumWithName just in passing false for withNames.
unsigned DllEnumCamera(WexocamDeviceV2 devices[128]) noexcept
{
    return enumWith(devices, false, EnumBottomHalf);
}
// Same top half and flag as DllEnumCamera, but the entries are written by EnumBottomHalfV2.
unsigned DllEnumV2(WexocamDeviceV2 devices[128]) noexcept
{
    return enumWith(devices, false, EnumBottomHalfV2);
}
const WexocamModelV2 *Calvexcam_get_Model(unsigned short idVendor,
                                          unsigned short idProduct) noexcept
{
    return calvex::GetModelByPid(idVendor, idProduct);
}
const WexocamModelV2 *const *Calvexcam_all_Model() noexcept
{
    return calvex::AllModels();
}
HRESULT Calvexcam_get_Name(const char *id, char name[64]) noexcept
{
    return calvex::guarded<HRESULT>(
        [&] { return calvex::GetCameraName(id, name, calvex::currentUsbEnv()); });
}
// Not an alias of Calvexcam_get_Name: it calls GetUsbCameraName, whereas the two put exports share
// putName.
HRESULT DllgetName(const char *id, char name[64]) noexcept
{
    return calvex::guarded<HRESULT>(
        [&] { return calvex::GetUsbCameraName(id, name, calvex::currentUsbEnv()); });
}
HRESULT Calvexcam_put_Name(const char *id, const char *name) noexcept
{
    return putName(id, name);
}
HRESULT DllputName(const char *id, const char *name) noexcept
{
    return putName(id, name);
}
HRESULT Calvexcam_Replug(const char *id) noexcept
{
    return replug(id);
}
HRESULT DllReplug(const char *id) noexcept
{
    return replug(id);
}

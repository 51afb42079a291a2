// Hot plug: one process-wide registration of the application's notification callback.

#include "camlib/api/calvexcam.h"
#include "camlib/core/hot_plug.h"
#include "camlib/core/icam_export_frame.h"
#include "camlib/usb/usb_env.h"

void Calvexcam_HotPlug(CalvexcamNotifyCallback fn, void *ctx) noexcept
{
    CALVEX_API_TRACE("Wexocam_HotPlug", "%p, %p", calvex::tp(fn), ctx);
    calvex::guarded<void>([&] {
        const calvex::UsbEnv &env = calvex::currentUsbEnv();
        calvex::HotPlugSet(fn, ctx, calvex::usbOf(env), calvex::clockOf(env));
    });
}

#include "app/camera/wxcamera.h"

#include "app/app_globals.h"
#include "app/map_loader.h"

QString WxCamera::fpsInfo() const
{
    // Nothing counted yet: the rate shows as 0.0 and the count as 0.
    return QString("%1: %2, %3: %4")
        .arg(g_ml->value("ids_framerate"))
        .arg(0.0, 0, 'f', 1)
        .arg(g_ml->value("ids_frame"))
        .arg(0u);
}

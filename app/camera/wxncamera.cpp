#include "app/camera/wxncamera.h"

#include <cstring>

WxNCamera::WxNCamera(const WexonamDevice &device) : device_(device) {}

QString WxNCamera::displayName() const
{
    // The name field is not trusted to be terminated.
    return QString::fromUtf8(device_.name, int(strnlen(device_.name, sizeof(device_.name))));
}

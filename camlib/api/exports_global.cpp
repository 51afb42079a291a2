// Exports that need no camera: the library's names and version, the application name and the
// default auto-exposure values, and the pixel-format names.

#include <cstring>
#include <memory>
#include <mutex>

#include "camlib/api/calvexcam.h"

namespace
{

// Protects appName: DllAppName may be called from any thread.
std::mutex appNameLock;
std::unique_ptr<char[]> appName;

} // namespace

const char *DllPrefix() noexcept
{
    return "Calvexcam";
}
const char *DllCompany() noexcept
{
    return "Calvex";
}
const char *DllMmgrName() noexcept
{
    return "CalvexCam";
}
const char *DllCamName() noexcept
{
    return "CalvexCam";
}
const char *DllVersion() noexcept
{
    return "57.27501.20250112";
}
const char *Calvexcam_Version() noexcept
{
    return "57.27501.20250112";
}

// The library keeps the caller's name but does not use it otherwise.
void DllAppName(const char *name) noexcept
{
    std::unique_ptr<char[]> copy;
    if (name && *name) {
        const size_t len = std::strlen(name);
        copy.reset(new (std::nothrow) char[len + 1]);
        if (copy)
            std::memcpy(copy.get(), name, len + 1);
    }
    std::lock_guard<std::mutex> lock(appNameLock);
    appName = std::move(copy);
}

int DllAfStep() noexcept
{
    return 5;
}

HRESULT DllGetDefAE(unsigned *timeUs, unsigned short *gain) noexcept
{
    if (timeUs)
        *timeUs = 350000;
    if (gain)
        *gain = 500;
    return S_OK;
}

// Never null: callers hand the text straight to their display code.
const char *Calvexcam_get_PixelFormatName(int format) noexcept
{
    return calvexPixelFormatName(static_cast<unsigned>(format));
}

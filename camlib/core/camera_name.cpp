/*
 * Reads and writes camera names, choosing the route for a read by the first character of the
 * normalised id: '~' asks the GigE layer, '^' is refused, anything else goes to UsbEnv. Names read
 * on either route pass through copyName, which bounds them to the caller's buffer. Writing checks
 * its arguments, then goes straight to UsbEnv.
 */
#include "camlib/core/camera_name.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "camlib/core/camera_id.h"
#include "camlib/gige/gige_interface.h"
#include "camlib/usb/usb_env.h"

namespace calvex
{

namespace
{

// Copies at most kMaxCameraName characters and terminates: a stored record may fill all of
// its 64 bytes without a NUL.
void copyName(char *out, const char *text, size_t available)
{
    const size_t n = strnlen(text, std::min(available, kMaxCameraName));
    std::memcpy(out, text, n);
    out[n] = '\0';
}

} // namespace

HRESULT GetUsbCameraName(const char *id, char *name, const UsbEnv &env)
{
    if (!name)
        return E_POINTER;
    if (!env.getName)
        return E_NOTIMPL;
    char record[kMaxCameraName + 2] = {}; // 64 bytes of record and a guard NUL
    const HRESULT hr = env.getName(usbOf(env), id ? id : "", record);
    // A record filling all 64 bytes is cut to 63 characters, with the NUL at name[63]. On failure
    // name stays untouched.
    if (hr >= 0)
        copyName(name, record, sizeof record - 1);
    return hr;
}

HRESULT GetCameraName(const char *id, char *name, const UsbEnv &env)
{
    if (!name)
        return E_POINTER;
    const std::string camId = NormalizeCameraId(id);
    if (!camId.empty() && camId[0] == '~') {
        std::string text;
        const HRESULT hr = GigeGetCamName(camId.c_str(), &text);
        if (hr == S_OK)
            copyName(name, text.c_str(), text.size());
        return hr;
    }
    if (!camId.empty() && camId[0] == '^')
        return E_NOTIMPL;
    return GetUsbCameraName(camId.c_str(), name, env);
}

HRESULT PutCameraName(const char *id, const char *name, const UsbEnv &env)
{
    if (!id || !*id)
        return E_INVALIDARG;
    if (!name)
        return E_POINTER;
    // Looks at no more than 64 characters: 63 pass, 64 are refused rather than cut.
    if (strnlen(name, kMaxCameraName + 1) > kMaxCameraName)
        return E_INVALIDARG;
    if (!env.putName)
        return E_NOTIMPL;
    const std::string camId = NormalizeCameraId(id);
    return env.putName(usbOf(env), camId.c_str(), name);
}

} // namespace calvex

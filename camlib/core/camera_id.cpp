/*
 * Turns a camera id into a camera object. OpenEntry, OpenHelper and OpenByIndex settle which id is
 * meant, enumerating USB devices where needed, and hand it to OpenInternal. That splits off the
 * configuration text and picks the GigE, GenTL or USB route by the first character; the USB route
 * finds its factory in the model table. The results of all three routes pass through keepOpened
 * before they reach the caller.
 */
#include "camlib/core/camera_id.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/first_open.h"
#include "camlib/core/trace_log.h"
#include "camlib/gentl/impl_tl.h"
#include "camlib/gentl/tl_registry.h"
#include "camlib/gige/gige_interface.h"
#include "camlib/models/model_table.h"
#include "camlib/usb/enum_usb.h"

namespace calvex
{

namespace
{

constexpr const char kOpenTag[] = "OpenInternal";
// Longest GenTL module number accepted in an id.
constexpr size_t kMaxModuleDigits = 8;

bool isMark(char c)
{
    // strchr also finds the terminating zero of its string, so '\0' has to be excluded separately.
    return std::strchr("!@$%&*", c) != nullptr && c != '\0';
}

// A camera whose first open could not start the lens controller's thread is closed again
// rather than handed out without its autofocus: the open fails, and a later one starts afresh.
BaseImpl *keepOpened(BaseImpl *camera)
{
    // Null passes straight through, so the routes can hand over their result unchecked.
    if (camera && AutoFocusMissing(*camera)) {
        logError("%s: no autofocus thread, h = nullptr", kOpenTag);
        camera->Close();
        return nullptr;
    }
    return camera;
}

BaseImpl *openGige(const OpenRequest &req)
{
    // The id keeps its leading '~', and the parameters go on as text; no CamCfg is built on this
    // route.
    return NewGigeCamera(req.camId.c_str(), req.params.c_str());
}

// The module number of "^<digits>^...": at most kMaxModuleDigits decimal digits.
bool parseModule(const std::string &camId, size_t *module)
{
    // The search starts at 1 because the caller has already matched the '^' at index 0. For
    // "^12^abc" end is 3, which leaves two digits.
    const size_t end = camId.find('^', 1);
    if (end == std::string::npos)
        return false;
    const size_t digits = end - 1;
    if (digits == 0 || digits > kMaxModuleDigits)
        return false;
    // The digit check is needed because strtoul alone would accept a sign or leading blanks. Eight
    // digits give at most 99999999, which fits a 32-bit unsigned long.
    for (size_t i = 1; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(camId[i])))
            return false;
    }
    *module = std::strtoul(camId.c_str() + 1, nullptr, 10);
    return true;
}

BaseImpl *openGentl(const OpenRequest &req)
{
    const std::shared_ptr<TLMngr> mngr = gentlManager();
    if (!mngr)
        return nullptr;
    size_t module = 0;
    // Module numbers count from zero: with two modules, 0 and 1 pass and 2 is refused.
    if (!parseModule(req.camId, &module) || module >= TLModuleCount(*mngr))
        return nullptr;
    std::shared_ptr<TLCam> cam = TLFindCam(*mngr, module, req.camId);
    if (!cam)
        return nullptr;
    auto cfg = std::make_unique<CamCfg>();
    // This reads cam->model, so it has to run before cam is moved into the camera object.
    Implcfg(cfg.get(), cam->model ? cam->model->name : "", req.params.c_str());
    // The camera object owns the configuration from its construction on.
    return NewTLCamera(std::move(cam), cfg.release());
}

} // namespace

std::string NormalizeCameraId(const char *id)
{
    if (!id || !*id)
        return std::string();
    std::string text(id);
    // At most one mark is removed: "@$x;ae=0" becomes "$x".
    if (isMark(text[0]))
        text.erase(0, 1);
    const size_t semicolon = text.find(';');
    if (semicolon != std::string::npos)
        text.erase(semicolon);
    return text;
}

OpenRequest SplitOpenId(const char *id)
{
    // "$id;ae=true" gives camId "id" and params "wb=rgb;ae=false;ae=true"; as a later item wins,
    // the id's own setting overrides the mark's default. An unmarked id with parameters gets no
    // defaults, so "id;ae=false" gives ";ae=false".
    OpenRequest req;
    req.camId = id ? id : "";
    if (!req.camId.empty() && req.camId[0] == '$') {
        req.camId.erase(0, 1);
        req.params = "wb=rgb;ae=false";
    } else if (!req.camId.empty() && req.camId[0] == '@') {
        req.camId.erase(0, 1);
        req.params = "wb=rgb;ae=true";
    } else if (req.camId.find(';') == std::string::npos) {
        req.params = "wb=temptint;ae=true";
    }
    const size_t semicolon = req.camId.find(';');
    if (semicolon != std::string::npos) {
        // The copied part starts with the ';' itself, which separates it from the defaults.
        req.params += req.camId.substr(semicolon);
        req.camId.erase(semicolon);
    }
    return req;
}

bool ParseUsbCameraId(const char *id, UsbCameraId *out)
{
    if (!id || !out)
        return false;
    // Parsing goes into a local, so *out stays untouched on failure. "wx-1-5-1234-ab12" gives bus
    // 1, address 5, vendor 0x1234 and product 0xab12.
    UsbCameraId parsed{};
    if (std::sscanf(id, "wx-%hu-%hu-%04hx-%04hx", &parsed.bus, &parsed.address, &parsed.vendorId,
                    &parsed.productId) != 4)
        return false;
    *out = parsed;
    return true;
}

} // namespace calvex

BaseImpl *OpenInternal(const char *id)
{
    using namespace calvex;
    logInfo("%s: %s", kOpenTag, id ? id : "");
    if (!id || !*id) {
        logError("%s: h = nullptr", kOpenTag);
        return nullptr;
    }
    const OpenRequest req = SplitOpenId(id);
    logInfo("%s: camId = %s, param = %s", kOpenTag, req.camId.c_str(), req.params.c_str());
    // The '~' and '^' ids are taken out first, since the USB parser below accepts only the "wx-"
    // form.
    if (!req.camId.empty() && req.camId[0] == '~')
        return keepOpened(openGige(req));
    if (!req.camId.empty() && req.camId[0] == '^')
        return keepOpened(openGentl(req));

    UsbCameraId usbId{};
    if (!ParseUsbCameraId(req.camId.c_str(), &usbId)) {
        logError("%s: failed to parse id, %s", kOpenTag, req.camId.c_str());
        return nullptr;
    }
    const ModelEntry *entry = FindModelEntry(usbId.vendorId, usbId.productId);
    // A table entry without a factory is handled like an unknown model.
    if (!entry || !entry->factory) {
        logError("%s: h = nullptr", kOpenTag);
        return nullptr;
    }
    logInfo("%s: %s, %s", kOpenTag, entry->model.name, publishedModelCode(*entry));
    auto cfg = std::make_unique<CamCfg>();
    Implcfg(cfg.get(), entry->model.name, req.params.c_str());
    // The camera object owns the configuration from its construction on.
    BaseImpl *camera = keepOpened(entry->factory(req.camId.c_str(), cfg.release(), &entry->model));
    logInfo("%s: h = %p", kOpenTag, static_cast<void *>(camera));
    return camera;
}

BaseImpl *OpenHelper(char mark, const calvex::UsbEnv &env)
{
    WexocamDeviceV2 list[calvex::kMaxEnumRecords];
    const uint32_t count = EnumUsbDevices(list, env);
    if (count == 0) {
        calvex::logError("%s: no device found", "OpenHelper");
        return nullptr;
    }
    std::string id;
    if (mark)
        id.push_back(mark);
    // list[0] is filled only when count is above zero, hence the return above. With mark '@' the
    // id becomes "@wx-...", which SplitOpenId turns back into default parameters.
    id += list[0].id;
    return OpenInternal(id.c_str());
}

BaseImpl *OpenEntry(const char *id, const calvex::UsbEnv &env)
{
    if (!id || !*id)
        return OpenHelper(0, env);
    // Only a mark standing alone selects the first camera; "$wx-..." names its own and goes to
    // OpenInternal.
    if (std::strcmp(id, "$") == 0 || std::strcmp(id, "@") == 0)
        return OpenHelper(id[0], env);
    return OpenInternal(id);
}

BaseImpl *OpenByIndex(unsigned index, const calvex::UsbEnv &env)
{
    WexocamDeviceV2 list[calvex::kMaxEnumRecords];
    // The index refers to this fresh enumeration, so it can name another camera than in an earlier
    // list if devices came or went.
    const uint32_t count = EnumUsbDevices(list, env);
    if (index >= count)
        return nullptr;
    return OpenInternal(list[index].id);
}

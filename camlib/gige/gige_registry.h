#pragma once
// The GigE camera registry as enumeration, open and the name exports see it: one process-wide
// manager holding, under its lock, an ordered map from key text to shared camera records.
//
// The GigE transport creates the manager when it starts discovery and keeps the records up
// to date. Until then no manager exists: every lookup finds nothing and enumeration appends
// nothing. Tests install a populated manager.
//
// A GigE camera id is one marker character ('~') followed by the key.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camlib/api/calvexcam_types.h"

// One camera known to the GigE manager.
struct GCam {
    // The record enumeration lists: display name, id ("~" + key) and the public model
    // record of the camera's model.
    WexocamDeviceV2 device{};
    // The second identifying text; GMngrFindCam compares it when the key does not match.
    std::string sid;
    // The user-visible name, as discovery last reported it.
    std::string name;
    // The network address text, as discovery reports it.
    std::string address;
};

class GMngr
{
public:
    std::mutex lock; // protects cams
    std::map<std::string, std::shared_ptr<GCam>> cams;
};

// The camera of id in mngr: the id without its marker is looked up as a key, then compared
// with each camera's second identifying text in key order. Empty when none matches.
std::shared_ptr<GCam> GMngrFindCam(GMngr &mngr, const char *id);

// The camera of id in the process's manager; empty without a manager or a match.
std::shared_ptr<GCam> GigeFindCam(const char *id);
// Appends the device record of every camera of the process's manager, in key order.
void GigeEnumCams(std::vector<WexocamDeviceV2> &list);
// The address text of the camera of id: E_UNEXPECTED without a manager, E_INVALIDARG when
// no camera matches, else S_OK.
HRESULT GigeGetCamIp(const char *id, std::string *address);

namespace calvex
{

// The process's GigE manager, null while none exists.
std::shared_ptr<GMngr> gigeManager();
// Installs (or, with null, removes) the process's GigE manager.
void setGigeManager(std::shared_ptr<GMngr> manager);

// GMngrFindCam with mngr.lock already held by the caller.
std::shared_ptr<GCam> gigeFindLocked(GMngr &mngr, const char *id);
// The name text of the camera of id, with the result codes of GigeGetCamIp.
HRESULT GigeGetCamName(const char *id, std::string *name);

} // namespace calvex

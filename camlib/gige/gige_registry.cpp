/*
 * Holds the one shared camera manager and answers id lookups with a camera, a text or a device
 * list. Readers copy the manager pointer under g_managerMutex, release that mutex and only then
 * take the manager's own lock, so the two are not nested. The copy keeps the manager alive if
 * setGigeManager() swaps it meanwhile.
 */
#include "camlib/gige/gige_registry.h"

namespace calvex
{

namespace
{

std::mutex g_managerMutex; // protects g_manager (the pointer, not the manager)
std::shared_ptr<GMngr> g_manager;

} // namespace

// The caller must hold mngr.lock. The first character of id is skipped: "xAB1" looks up "AB1",
// first as the map key, then as a sid by linear scan.
std::shared_ptr<GCam> gigeFindLocked(GMngr &mngr, const char *id)
{
    if (!id || !*id)
        return {};
    const std::string key(id + 1);
    auto it = mngr.cams.find(key);
    if (it != mngr.cams.end())
        return it->second;
    for (const auto &entry : mngr.cams) {
        if (entry.second && entry.second->sid == key)
            return entry.second;
    }
    return {};
}

namespace
{

// Copies one text of the camera of id while the manager's lock is held, so that discovery
// cannot change it during the copy.
HRESULT copyCamText(const char *id, std::string GCam::*field, std::string *out)
{
    const std::shared_ptr<GMngr> mngr = gigeManager();
    if (!mngr)
        return E_UNEXPECTED;
    std::lock_guard<std::mutex> lock(mngr->lock);
    const std::shared_ptr<GCam> cam = gigeFindLocked(*mngr, id);
    if (!cam)
        return E_INVALIDARG;
    if (out)
        *out = (*cam).*field;
    return S_OK;
}

} // namespace

HRESULT GigeGetCamName(const char *id, std::string *name)
{
    return copyCamText(id, &GCam::name, name);
}

std::shared_ptr<GMngr> gigeManager()
{
    std::lock_guard<std::mutex> lock(g_managerMutex);
    return g_manager;
}

void setGigeManager(std::shared_ptr<GMngr> manager)
{
    std::lock_guard<std::mutex> lock(g_managerMutex);
    // If this drops the last reference, the old manager is destroyed with the mutex held.
    g_manager = std::move(manager);
}

} // namespace calvex

// Takes the non-recursive lock itself, so a caller must not already hold it.
std::shared_ptr<GCam> GMngrFindCam(GMngr &mngr, const char *id)
{
    std::lock_guard<std::mutex> lock(mngr.lock);
    return calvex::gigeFindLocked(mngr, id);
}

std::shared_ptr<GCam> GigeFindCam(const char *id)
{
    const std::shared_ptr<GMngr> mngr = calvex::gigeManager();
    return mngr ? GMngrFindCam(*mngr, id) : std::shared_ptr<GCam>();
}

void GigeEnumCams(std::vector<WexocamDeviceV2> &list)
{
    const std::shared_ptr<GMngr> mngr = calvex::gigeManager();
    if (!mngr)
        return;
    std::lock_guard<std::mutex> lock(mngr->lock);
    // Appends to list; entries already there stay.
    for (const auto &entry : mngr->cams) {
        if (entry.second)
            list.push_back(entry.second->device);
    }
}

HRESULT GigeGetCamIp(const char *id, std::string *address)
{
    return calvex::copyCamText(id, &GCam::address, address);
}

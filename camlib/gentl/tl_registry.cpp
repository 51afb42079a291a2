#include "camlib/gentl/tl_registry.h"

#include <atomic>

namespace calvex
{

namespace
{

std::mutex g_managerMutex; // protects g_manager (the pointer, not the manager)
std::shared_ptr<TLMngr> g_manager;
std::atomic<int> g_initCalls{0};

} // namespace

std::shared_ptr<TLMngr> gentlManager()
{
    std::lock_guard<std::mutex> lock(g_managerMutex);
    return g_manager;
}

void setGentlManager(std::shared_ptr<TLMngr> manager)
{
    std::lock_guard<std::mutex> lock(g_managerMutex);
    g_manager = std::move(manager);
}

bool gentlFirstInit()
{
    return g_initCalls.fetch_add(1) == 0;
}

void resetGentlInitForTests()
{
    g_initCalls.store(0);
    setGentlManager(nullptr);
}

std::shared_ptr<TLMngr> TLStart(std::vector<std::string> producers, std::function<void()> notify)
{
    auto mngr = std::make_shared<TLMngr>();
    mngr->producers = std::move(producers);
    mngr->notify = std::move(notify);
    setGentlManager(mngr);
    return mngr;
}

size_t TLModuleCount(const TLMngr &mngr)
{
    return mngr.modules.size();
}

std::shared_ptr<TLCamBase> TLFindCam(const TLMngr &mngr, size_t module, const std::string &id)
{
    if (module >= mngr.modules.size() || !mngr.modules[module])
        return {};
    TLModule &m = *mngr.modules[module];
    std::lock_guard<std::mutex> moduleLock(m.lock);
    for (const auto &itf : m.interfaces) {
        if (!itf)
            continue;
        std::lock_guard<std::mutex> lock(itf->lock);
        auto it = itf->cams.find(id);
        if (it != itf->cams.end())
            return it->second;
    }
    return {};
}

} // namespace calvex

void TLEnumCams(std::vector<WexocamDeviceV2> &list)
{
    const std::shared_ptr<TLMngr> mngr = calvex::gentlManager();
    if (!mngr)
        return;
    for (const auto &module : mngr->modules) {
        if (!module)
            continue;
        std::vector<std::shared_ptr<TLInterface>> interfaces;
        {
            std::lock_guard<std::mutex> lock(module->lock);
            interfaces = module->interfaces;
        }
        for (const auto &itf : interfaces) {
            if (!itf)
                continue;
            std::lock_guard<std::mutex> lock(itf->lock);
            for (const auto &entry : itf->cams) {
                // Held by a shared reference while its record is copied.
                const std::shared_ptr<TLCamBase> cam = entry.second;
                if (!cam || cam->seenPass < itf->discoveryPass)
                    continue;
                if (const auto *tl = dynamic_cast<const TLCam *>(cam.get()))
                    list.push_back(tl->device);
            }
        }
    }
}

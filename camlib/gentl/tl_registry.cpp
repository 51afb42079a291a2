/*
 * Keeps the process's one GenTL manager in a slot and hands it out as a shared pointer, so a
 * caller that fetched it keeps it alive while another thread empties the slot. TLStart builds the
 * manager, puts it in the slot and registers the unload hook; enumeration and lookup then read the
 * camera maps, one module at a time, under that module's lock. TLCam objects count themselves as
 * they come and go, and the unload hook uses the count to decide whether the model slots and their
 * texts may be freed.
 */
#include "camlib/gentl/tl_registry.h"

#include "camlib/core/clock.h"
#include "camlib/core/never_destroyed.h"
#include "camlib/core/shutdown_hooks.h"
#include "camlib/core/trace_log.h"
#include "camlib/gentl/tl_model.h"
#include "camlib/gentl/tl_xml.h"
#include "camlib/models/model_table.h"
#include "camlib/usb/lib_util.h"

namespace
{

std::mutex g_managerMutex; // protects managerSlot() (the pointer, not the manager)
std::mutex g_initMutex;    // serialises gentlInitOnce; protects g_initDone
bool g_initDone = false;
std::atomic<int> g_liveCameras{0};

// Never destroyed: the unload routine runs from an exit handler, possibly after the static
// objects of this file are gone, and still finds the manager here. Unload empties it.
std::shared_ptr<TLMngr> &managerSlot()
{
    static calvex::NeverDestroyed<std::shared_ptr<TLMngr>> slot;
    return slot.get();
}

// The slot is emptied under the mutex but the shutdown runs outside it, so callers of
// gentlManager() are not held up and get null meanwhile. A second run finds the slot empty and
// returns. The manager is released before the cameras are counted, since those in its maps would
// otherwise count as open.
void shutdownHook()
{
    std::shared_ptr<TLMngr> mngr;
    {
        std::lock_guard<std::mutex> lock(g_managerMutex);
        mngr = std::move(managerSlot());
    }
    if (!mngr)
        return;
    calvex::logInfo("%s", "tlcam_fini");
    mngr->shutdown();
    mngr.reset(); // the modules, and the cameras no handle holds, go with it
    // The run-time model slots and their texts would outlive the library otherwise. A camera
    // handle left open still points at them: then they stay, as the handle does.
    if (calvex::TLLiveCameras() != 0) {
        calvex::logError("%s: %d cameras still open, model slots kept", "tlcam_fini",
                         calvex::TLLiveCameras());
        return;
    }
    // Slots first, texts second: until a slot is emptied it still points at the interned copies.
    calvex::TLReleaseModels(calvex::modelTable());
    calvex::gentl::TLInternClear();
}

} // namespace

bool TLInterfaceLock::tryTake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ <= 0)
        return false;
    --count_;
    return true;
}

bool TLInterfaceLock::take(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!clock_.waitFor(cv_, lock, timeoutMs, [this] { return count_ > 0; }))
        return false;
    --count_;
    return true;
}

// The count has no owner, so another thread than the taker may give. Each successful take needs
// exactly one give: a second one would raise count_ to 2 and let two holders in.
void TLInterfaceLock::give()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
    }
    cv_.notify_one();
}

TLCam::TLCam(std::string camId, TLInterface *itf, uint32_t seen)
    : TLCamBase(std::move(camId), itf, seen)
{
    g_liveCameras.fetch_add(1);
}

TLCam::~TLCam()
{
    g_liveCameras.fetch_sub(1);
    calvex::logInfo("%s: id = %s", "~TLCam", id.c_str());
}

void TLEnumCams(std::vector<WexocamDeviceV2> &list)
{
    const std::shared_ptr<TLMngr> mngr = calvex::gentlManager();
    if (!mngr)
        return;
    for (const auto &module : mngr->modules()) {
        std::lock_guard<std::mutex> lock(module->lock);
        // Read once, so that one module's cameras are all measured against the same pass. With
        // pass 7, a camera stamped 7 or higher is listed and one stamped 6 is not.
        const uint32_t pass = module->pass.load();
        for (const auto &entry : module->cameras) {
            const auto *cam = dynamic_cast<const TLCam *>(entry.second.get());
            if (cam && cam->pass.load() >= pass)
                list.push_back(cam->device);
        }
    }
}

namespace calvex
{

std::shared_ptr<TLMngr> gentlManager()
{
    std::lock_guard<std::mutex> lock(g_managerMutex);
    return managerSlot();
}

void setGentlManager(std::shared_ptr<TLMngr> manager)
{
    std::lock_guard<std::mutex> lock(g_managerMutex);
    managerSlot() = std::move(manager);
}

// The mutex stays held while start runs, so start must not call gentlInitOnce itself.
int gentlInitOnce(const std::function<int()> &start)
{
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (g_initDone)
        return 1;
    const int result = start();
    g_initDone = result >= 0;
    return result;
}

void resetGentlInitForTests()
{
    {
        std::lock_guard<std::mutex> lock(g_initMutex);
        g_initDone = false;
    }
    std::shared_ptr<TLMngr> old;
    {
        std::lock_guard<std::mutex> lock(g_managerMutex);
        old = std::move(managerSlot());
    }
    if (old)
        old->shutdown();
}

std::shared_ptr<TLMngr> TLStart(std::vector<std::string> producers, std::function<void()> notify)
{
    TLMngrOptions options;
    options.clock = &systemClock();
    options.dumpDir = GetLibraryDir();
    options.models = &modelTable();
    auto mngr = std::make_shared<TLMngr>(std::move(producers), std::move(notify), options);
    if (!mngr->threadStarted())
        return nullptr;
    setGentlManager(mngr);
    setGentlShutdownHook(shutdownHook);
    return mngr;
}

int TLLiveCameras()
{
    return g_liveCameras.load();
}

size_t TLModuleCount(const TLMngr &mngr)
{
    return mngr.modules().size();
}

// The camera's pass is not compared here, so one that the latest scan missed is still found. The
// returned pointer keeps it alive after the lock is released.
std::shared_ptr<TLCam> TLFindCam(const TLMngr &mngr, size_t module, const std::string &id)
{
    const auto &modules = mngr.modules();
    if (module >= modules.size())
        return {};
    TLModule &m = *modules[module];
    std::lock_guard<std::mutex> lock(m.lock);
    const auto it = m.cameras.find(id);
    if (it == m.cameras.end())
        return {};
    return std::dynamic_pointer_cast<TLCam>(it->second);
}

} // namespace calvex

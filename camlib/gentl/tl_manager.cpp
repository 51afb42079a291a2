// The GenTL manager thread: loading the producers, the 100 ms interface scan and the
// description and model of each new camera.

#include <cstring>

#include <dlfcn.h>

#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/gentl/tl_fetch.h"
#include "camlib/gentl/tl_model.h"
#include "camlib/gentl/tl_registry.h"
#include "camlib/gentl/tl_xml.h"
#include "camlib/models/model_table.h"

using namespace calvex;
using namespace calvex::gentl;

namespace
{

// The wait starts after a pass has finished, so a slow pass stretches the cycle and passes cannot
// overlap.
constexpr uint32_t kScanPeriodMs = 100;
// A module's index is stored in eight bits, so 256 modules use up the values 0 to 255.
constexpr size_t kMaxModules = 256;
constexpr size_t kInterfaceIdSize = 1024;
constexpr size_t kDeviceIdSize = 256;
constexpr size_t kNameSize = 64;

// The order must match the order of the pointers in TLEntryPoints, because lookupEntryPoints fills
// that structure by position. The assertion below catches a wrong count but not two swapped names,
// which would call one function through the type of another.
const char *const kEntryNames[29] = {
    "GCInitLib",
    "GCCloseLib",
    "GCReadPort",
    "GCWritePort",
    "GCRegisterEvent",
    "GCUnregisterEvent",
    "EventGetData",
    "TLOpen",
    "TLClose",
    "TLGetNumInterfaces",
    "TLGetInterfaceID",
    "TLOpenInterface",
    "TLUpdateInterfaceList",
    "IFClose",
    "IFGetNumDevices",
    "IFGetDeviceID",
    "IFUpdateDeviceList",
    "IFGetDeviceInfo",
    "IFOpenDevice",
    "DevGetPort",
    "DevGetDataStreamID",
    "DevOpenDataStream",
    "DevClose",
    "DSAnnounceBuffer",
    "DSStartAcquisition",
    "DSStopAcquisition",
    "DSClose",
    "DSQueueBuffer",
    "GCGetPortURLInfo",
};
static_assert(sizeof(TLEntryPoints) == sizeof(void *) * 29, "one pointer per entry point");

// Treats the structure as an array of 29 pointers and stops at the first name that cannot be
// resolved. A null dl fails on the first slot, so the caller needs no separate test after dlopen.
bool lookupEntryPoints(void *dl, TLEntryPoints *fn)
{
    void **slots = reinterpret_cast<void **>(fn);
    for (size_t i = 0; i < 29; ++i) {
        slots[i] = dl ? dlsym(dl, kEntryNames[i]) : nullptr;
        if (!slots[i])
            return false;
    }
    return true;
}

// Closes in the reverse order of opening: interfaces, then the system, then the library. A null
// system is skipped, and initialised is false when GCInitLib itself failed, so a partly opened
// module can be passed in.
void closeModule(TLModule &m, bool initialised)
{
    if (!m.fn.GCCloseLib)
        return; // filled by hand, never loaded from a producer
    for (const auto &itf : m.interfaces)
        m.fn.IFClose(itf->handle);
    if (m.system)
        m.fn.TLClose(m.system);
    if (initialised)
        m.fn.GCCloseLib();
}

// The description text of a device port; empty when there is none the library can use.
std::string getxml(const TLModule &m, PORT_HANDLE port, const std::string &dumpDir)
{
    const char *tag = "getxml";
    std::string text;
    // The lambda lets each failure return early and still reach the length log below, with text
    // left empty as the sign of failure.
    [&] {
        int32_t type = INFO_DATATYPE_STRING;
        size_t size = 0;
        int32_t r = m.fn.GCGetPortURLInfo(port, 0, URL_INFO_URL, &type, nullptr, &size);
        if (r < 0) {
            logError("%s: GCGetPortURLInfo, err = %d", tag, r);
            return;
        }
        // The size comes from the producer and decides an allocation, so zero and anything above
        // the limit are turned down first.
        if (size == 0 || size > kMaxUrlSize) {
            logError("%s: GCGetPortURLInfo, err = %d", tag, GC_ERR_INVALID_VALUE);
            return;
        }
        // The extra zero byte ends the string even if the producer fills all size bytes without a
        // terminator.
        std::vector<char> url(size + 1, 0);
        size_t got = size;
        r = m.fn.GCGetPortURLInfo(port, 0, URL_INFO_URL, &type, url.data(), &got);
        if (r < 0) {
            logError("%s: GCGetPortURLInfo, err = %d", tag, r);
            return;
        }
        logInfo("%s: %s", tag, url.data());
        TLUrl u;
        if (!TLParseUrl(url.data(), size, &u))
            return;
        logInfo("%s: address = %0x, length = %0x", tag, u.address, u.length);
        std::vector<uint8_t> bytes(u.length);
        size_t read = u.length;
        r = m.fn.GCReadPort(port, u.address, bytes.data(), &read);
        // A short read counts as a failure too, since a truncated description could not be
        // unpacked or parsed as a whole.
        if (r < 0 || read != u.length) {
            logError("%s: GCReadPort, err = %d, size = %llu", tag, r,
                     static_cast<unsigned long long>(read));
            return;
        }
        // The dump takes the bytes as read from the port, before unzipping, and needs both the
        // private flag and a directory.
        if ((privateFlags() & PRIVFLAG_DUMP_GENTL) && !dumpDir.empty())
            TLDumpWrite(dumpDir, u.file, bytes.data(), bytes.size());
        if (u.zipped)
            TLUnzip(bytes.data(), bytes.size(), &text);
        else
            text.assign(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }();
    logInfo("%s: %u", tag, static_cast<unsigned>(text.size()));
    return text;
}

// A NUL-terminated name from IFGetDeviceInfo that fits the record; empty otherwise.
std::string deviceInfoName(const TLModule &m, IF_HANDLE itf, const char *devId, int32_t cmd)
{
    // One byte more than the size offered to the producer, and zeroed, so the text stays
    // terminated.
    char buf[kNameSize + 1] = {};
    int32_t type = INFO_DATATYPE_STRING;
    size_t size = kNameSize;
    if (m.fn.IFGetDeviceInfo(itf, devId, cmd, &type, buf, &size) < 0)
        return {};
    // A name of 63 characters is returned, but one that fills all 64 gives an empty string, and
    // the caller moves on to its next source instead of showing a cut name.
    const size_t n = strnlen(buf, kNameSize);
    return n < kNameSize ? std::string(buf, n) : std::string();
}

// Runs while the device is open, since the description and the feature values are both read
// through port. Each failure returns an empty pointer, which newcam turns into a placeholder.
std::shared_ptr<TLCam> describeCamera(TLModule &m, TLInterface &itf, const std::string &camId,
                                      const char *devId, PORT_HANDLE port, uint32_t pass,
                                      const TLMngrOptions &options)
{
    const std::string text = getxml(m, port, options.dumpDir);
    if (text.empty())
        return {};
    auto xml = std::make_shared<TLXml>(text.data(), text.size());
    if (xml->result != 0)
        return {};
    const PGCReadPort readPort = m.fn.GCReadPort;
    const TLReadFn read = [readPort, port](uint64_t address, void *buffer, size_t *size) {
        return TLReadPort(readPort, port, address, buffer, size);
    };
    if (TLInitModel(*xml, read) != 0)
        return {};
    // The id is copied with its terminator further down, so it must be shorter than the field, not
    // merely equal to it.
    if (camId.size() >= sizeof(WexocamDeviceV2::id)) {
        logError("%s: id too long, %s", "newcam", camId.c_str());
        return {};
    }
    // The copied entry still points at the resolution array inside xml. The table entry can
    // outlive that object, so it gets a heap array of its own, ended by an empty element.
    ModelEntry prepared = xml->model;
    // Owned by the slot from here on; TLReleaseModels frees it.
    auto *resList = new WexocamResEntry[2]{xml->resolutions[0], WexocamResEntry{}};
    prepared.resList = resList;
    bool deep16 = false;
    // One code from 14 to 18, both ends included, is enough to set deep16 for the whole model.
    for (uint8_t code : xml->rawFormats)
        deep16 = deep16 || (code >= 14 && code <= 18);
    const ModelEntry *slot = options.models->AddRuntimeModel(prepared, deep16, MODEL_FLAG_GENTL);
    // Comparing the pointers shows who owns the array: if the slot holds ours, the table has taken
    // it over; otherwise it is still ours to free.
    if (!slot || slot->resList != resList)
        delete[] resList; // an earlier camera of this model made the slot
    if (!slot) {
        logError("%s: no model slot, %s", "newcam", camId.c_str());
        return {};
    }
    logInfo("%s: id = %s", "TLCam", camId.c_str());
    auto cam = std::make_shared<TLCam>(camId, &itf, pass);
    // The camera keeps bare pointers to its module, interface and model, so all three must stay in
    // place while it is used. The node map is shared instead.
    cam->module = &m;
    cam->model = &slot->model;
    cam->xml = xml;
    std::memcpy(cam->device.id, camId.c_str(), camId.size() + 1);
    cam->device.model = cam->model;
    std::string name = deviceInfoName(m, itf.handle, devId, DEVICE_INFO_USER_DEFINED_NAME);
    if (name.empty())
        name = deviceInfoName(m, itf.handle, devId, DEVICE_INFO_DISPLAYNAME);
    // Last choice after the user-defined and display names. All three sources yield at most 63
    // characters, so the copy below writes at most 64 bytes with the terminator.
    if (name.empty() && cam->model->name)
        name.assign(cam->model->name, strnlen(cam->model->name, kNameSize - 1));
    std::memcpy(cam->device.displayname, name.c_str(), name.size() + 1);
    return cam;
}

// Opens and describes a new device; files a camera or a placeholder. True for a camera.
bool newcam(TLModule &m, TLInterface &itf, const std::string &camId, const char *devId,
            uint32_t pass, const TLMngrOptions &options)
{
    // The placeholder matters as much as the camera: with the id on file, later passes find it and
    // do not open the same unusable device every 100 ms.
    const char *tag = "newcam";
    std::shared_ptr<TLCam> cam;
    DEV_HANDLE dev = nullptr;
    int32_t r = m.fn.IFOpenDevice(itf.handle, devId, DEVICE_ACCESS_READONLY, &dev);
    if (r < 0) {
        logError("%s: IFOpenDevice, err = %d", tag, r);
    } else {
        PORT_HANDLE port = nullptr;
        r = m.fn.DevGetPort(dev, &port);
        if (r < 0)
            logError("%s: DevGetPort, err = %d", tag, r);
        else
            cam = describeCamera(m, itf, camId, devId, port, pass, options);
        // Closed again whatever describeCamera returned, because the scan needs the device just
        // long enough to read it.
        m.fn.DevClose(dev);
    }
    // Taken after the slow device work, so other users of the camera map wait just for the
    // insertion.
    std::lock_guard<std::mutex> lock(m.lock);
    if (cam)
        m.cameras.emplace(camId, cam);
    else
        m.cameras.emplace(camId, std::make_shared<TLCamBase>(camId, &itf, 0));
    return cam != nullptr;
}

// One pass over the module's interfaces; true when a camera appeared or disappeared.
bool scanModule(TLModule &m, const TLMngrOptions &options)
{
    const char *tag = "loopiface";
    const uint32_t last = m.pass.load();
    // Each pass has a number, and an entry stores the number of the pass that last saw it. With
    // last = 7 and newpass = 8, an entry at 8 is present, one at 7 has just vanished, and one at 6
    // or below was gone before.
    const uint32_t newpass = last + 1;
    bool changed = false;
    for (const auto &itfPtr : m.interfaces) {
        TLInterface &itf = *itfPtr;
        if (!itf.lock.tryTake()) {
            // A camera of this interface is open: its devices count as seen.
            std::lock_guard<std::mutex> lock(m.lock);
            for (auto &entry : m.cameras) {
                if (entry.second->interface == &itf)
                    entry.second->pass.store(newpass);
            }
            continue;
        }
        // Returning from the lambda on an error leaves this interface only, and the lock is still
        // given back below.
        [&] {
            int32_t r = m.fn.IFUpdateDeviceList(itf.handle, nullptr, GENTL_INFINITE);
            if (r < 0) {
                logError("%s: IFUpdateDeviceList, err = %d", tag, r);
                return;
            }
            uint32_t count = 0;
            r = m.fn.IFGetNumDevices(itf.handle, &count);
            if (r < 0) {
                logError("%s: IFGetNumDevices, err = %d", tag, r);
                return;
            }
            for (uint32_t k = 0; k < count; ++k) {
                char devId[kDeviceIdSize] = {};
                size_t size = sizeof devId;
                r = m.fn.IFGetDeviceID(itf.handle, k, devId, &size);
                if (r < 0) {
                    logError("%s: IFGetDeviceID, err = %d", tag, r);
                    continue;
                }
                // Ends the string even when the producer has filled the whole buffer.
                devId[kDeviceIdSize - 1] = 0;
                char camId[kDeviceIdSize];
                // The module index keeps equal device ids of two producers apart: device "abc" of
                // module 0 becomes "^0^abc".
                std::snprintf(camId, sizeof camId, "^%hhu^%s", m.index, devId);
                {
                    std::lock_guard<std::mutex> lock(m.lock);
                    const auto it = m.cameras.find(camId);
                    if (it != m.cameras.end()) {
                        TLCamBase &entry = *it->second;
                        // Back after missing the last completed pass: plugged in again.
                        if (entry.pass.load() < last && dynamic_cast<TLCam *>(&entry))
                            changed = true;
                        entry.pass.store(newpass);
                        continue;
                    }
                }
                // newcam stands on the left so that it runs even when changed is already true; the
                // other way round, || would skip the new device.
                changed = newcam(m, itf, camId, devId, newpass, options) || changed;
            }
        }();
        itf.lock.give();
    }
    // Advanced after the interfaces have been gone through, so that last in the next pass names a
    // completed one.
    m.pass.store(newpass);
    if (!changed) {
        std::lock_guard<std::mutex> lock(m.lock);
        // Looks for cameras that were seen in the previous pass but not in this one. Placeholders
        // are left out, as their coming and going is of no interest to the callback, and the
        // search is skipped when a change is already known.
        for (const auto &entry : m.cameras) {
            if (entry.second->pass.load() + 1 == newpass &&
                dynamic_cast<TLCam *>(entry.second.get()))
                changed = true;
        }
    }
    return changed;
}

} // namespace

TLMngr::TLMngr()
{
    // No thread and no producers here: the empty list is published at once, so modules() refers to
    // modules_ from the start.
    options_.clock = &systemClock();
    published_.store(true);
}

TLMngr::TLMngr(std::vector<std::string> producerPaths, std::function<void()> notify,
               TLMngrOptions options)
    : paths(std::move(producerPaths)), callback(std::move(notify)), options_(std::move(options))
{
    if (!options_.clock)
        options_.clock = &systemClock();
    if (!options_.models)
        options_.models = &modelTable();
    // Set before the thread starts, because run() leaves its loop as soon as it reads false.
    running_.store(true);
    if (const int err = thread_.start([this] { run(); })) {
        logError("%s: thread start failed, %s", "TLMngr", std::strerror(err));
        return;
    }
    threadStarted_ = true;
}

TLMngr::~TLMngr()
{
    shutdown();
}

void TLMngr::publish(std::vector<std::unique_ptr<TLModule>> list)
{
    // The list is stored first and the flag second, with release order, so a thread that sees the
    // flag in modules() also sees the finished list. Moving the vector moves just the unique_ptrs,
    // so module addresses stay valid.
    modules_ = std::move(list);
    published_.store(true, std::memory_order_release);
}

const std::vector<std::unique_ptr<TLModule>> &TLMngr::modules() const
{
    // Before publication callers get this shared empty list, so they can iterate without a special
    // case while producers are still loading.
    static const std::vector<std::unique_ptr<TLModule>> none;
    return published_.load(std::memory_order_acquire) ? modules_ : none;
}

void TLMngr::shutdown()
{
    {
        // closed_ makes a second call, such as the one from the destructor, do nothing. Clearing
        // running_ under the lock that run() holds while it tests the flag prevents the wake-up
        // from falling between its test and its wait.
        std::lock_guard<std::mutex> lock(lock_);
        if (closed_)
            return;
        closed_ = true;
        running_.store(false);
    }
    wake_.notify_all();
    if (thread_.running())
        thread_.stop("TLMngr", 2000);
    // The thread is stopped first, since a scan would still call into the modules. Cameras are
    // dropped before their interfaces are closed, because they point at them.
    for (const auto &m : modules()) {
        logInfo("%s", "~TLModule");
        {
            std::lock_guard<std::mutex> lock(m->lock);
            m->cameras.clear();
        }
        closeModule(*m, true);
    }
}

void TLMngr::run()
{
    // Filled locally, so other threads do not see a half-built list while the producers load,
    // which can take long.
    std::vector<std::unique_ptr<TLModule>> list;
    load(list);
    publish(std::move(list));
    if (modules_.empty())
        return;
    while (running_.load()) {
        {
            // The inner loop goes back to waiting after a wake-up that came too early. The lock
            // ends with this block, so shutdown() is not held up by a running scan.
            std::unique_lock<std::mutex> lock(lock_);
            const uint64_t deadline = options_.clock->monotonicMs() + kScanPeriodMs;
            while (running_.load() && options_.clock->monotonicMs() < deadline)
                options_.clock->waitUntilMs(wake_, lock, deadline);
        }
        if (!running_.load())
            break;
        scanPass();
    }
}

void TLMngr::scanPass()
{
    bool changed = false;
    // The scan is the left operand, so a change in one module does not keep the following ones
    // from being scanned.
    for (const auto &m : modules_)
        changed = scanModule(*m, options_) || changed;
    // Called at most once per pass, however many cameras changed, and with neither lock_ nor a
    // module lock held here.
    if (changed && callback)
        callback();
}

void TLMngr::load(std::vector<std::unique_ptr<TLModule>> &list)
{
    const char *tag = "init";
    for (const std::string &path : paths) {
        // RTLD_NOW resolves all symbols at once, so a producer with missing dependencies fails
        // here and not in the middle of a later call.
        void *dl = dlopen(path.c_str(), RTLD_NOW);
        logInfo("%s: load dll %s, %s", tag, dl ? "ok" : "failed", path.c_str());
        auto m = std::make_unique<TLModule>();
        if (!lookupEntryPoints(dl, &m->fn)) {
            logError("%s: load fun failed", tag);
            if (dl)
                dlclose(dl);
            continue;
        }
        bool initialised = false;
        // Collects the steps that share one clean-up: on false, closeModule undoes what was
        // reached, and the library is unloaded after its close functions have run.
        const bool ok = [&] {
            int32_t r = m->fn.GCInitLib();
            if (r < 0) {
                logError("%s: GCInitLib, err = %d", tag, r);
                return false;
            }
            initialised = true;
            if ((r = m->fn.TLOpen(&m->system)) < 0) {
                // Reset so that closeModule does not pass a handle from a failed open to TLClose.
                m->system = nullptr;
                logError("%s: TLOpen, err = %d", tag, r);
                return false;
            }
            if ((r = m->fn.TLUpdateInterfaceList(m->system, nullptr, GENTL_INFINITE)) < 0) {
                logError("%s: TLUpdateInterfaceList, err = %d", tag, r);
                return false;
            }
            uint32_t n = 0;
            if ((r = m->fn.TLGetNumInterfaces(m->system, &n)) < 0) {
                logError("%s: TLGetNumInterfaces, err = %d", tag, r);
                return false;
            }
            for (uint32_t i = 0; i < n; ++i) {
                char id[kInterfaceIdSize] = {};
                size_t size = sizeof id;
                if ((r = m->fn.TLGetInterfaceID(m->system, i, id, &size)) < 0) {
                    logError("%s: TLGetInterfaceID, err = %d", tag, r);
                    return false;
                }
                id[kInterfaceIdSize - 1] = 0;
                IF_HANDLE handle = nullptr;
                if ((r = m->fn.TLOpenInterface(m->system, id, &handle)) < 0) {
                    logError("%s: TLOpenInterface, err = %d", tag, r);
                    return false;
                }
                auto itf = std::make_shared<TLInterface>(*options_.clock);
                itf->handle = handle;
                itf->id = id;
                // Stored as soon as it is open, so that a failure at a later interface still
                // closes this one.
                m->interfaces.push_back(std::move(itf));
            }
            return true;
        }();
        if (!ok) {
            closeModule(*m, initialised);
            dlclose(dl);
            continue;
        }
        logInfo("%s: ok, %s, %u", tag, path.c_str(), static_cast<unsigned>(m->interfaces.size()));
        if (m->interfaces.empty())
            continue; // stays loaded and initialised, takes no index
        if (list.size() >= kMaxModules) {
            logError("%s: too many producers, %s", tag, path.c_str());
            closeModule(*m, true);
            continue;
        }
        // The index equals the position in the list, and the check above keeps it at 255 or less.
        // Producers that failed or have no interfaces leave no gap.
        m->index = static_cast<uint8_t>(list.size());
        logInfo("%s", "TLModule");
        list.push_back(std::move(m));
    }
}

void calvex::TLReleaseModels(ModelTable &table)
{
    // Touches just the published slots that carry the GenTL flag and have no factory, which are
    // the ones whose resolution array came from new[] in describeCamera. The array must be freed
    // before the entry is reset, or its pointer would be lost.
    for (size_t i = 0; i < kModelSlots; ++i) {
        ModelEntry &entry = table.slot(i);
        if (!publishedModelCode(entry) || entry.factory || !(entry.model.flag & MODEL_FLAG_GENTL))
            continue;
        publishModelCode(entry, nullptr); // scans skip the slot from here on
        delete[] entry.resList;
        entry = ModelEntry{};
    }
}

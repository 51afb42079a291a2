#pragma once
// The GenTL registry: one process-wide manager (TLMngr) with the loaded producer modules in
// load order. Each module keeps the producer's entry points, its opened interfaces and a map
// of every device met on them (camera id -> entry), guarded by the module's lock, and the
// number of its completed scan passes. The manager's thread loads the producers, then scans
// every interface each 100 ms (TLMngr, tl_manager.cpp).
//
// A GenTL camera id is "^<module index>^<device id>"; the whole id is the map key.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/bounded_thread.h"
#include "camlib/gentl/gentl_c.h"

namespace calvex
{
class Clock;
class ModelTable;
namespace gentl
{
class TLXml;
}
} // namespace calvex

// The producer's 29 entry points, in lookup order.
struct TLEntryPoints {
    PGCInitLib GCInitLib;
    PGCCloseLib GCCloseLib;
    PGCReadPort GCReadPort;
    PGCWritePort GCWritePort;
    PGCRegisterEvent GCRegisterEvent;
    PGCUnregisterEvent GCUnregisterEvent;
    PEventGetData EventGetData;
    PTLOpen TLOpen;
    PTLClose TLClose;
    PTLGetNumInterfaces TLGetNumInterfaces;
    PTLGetInterfaceID TLGetInterfaceID;
    PTLOpenInterface TLOpenInterface;
    PTLUpdateInterfaceList TLUpdateInterfaceList;
    PIFClose IFClose;
    PIFGetNumDevices IFGetNumDevices;
    PIFGetDeviceID IFGetDeviceID;
    PIFUpdateDeviceList IFUpdateDeviceList;
    PIFGetDeviceInfo IFGetDeviceInfo;
    PIFOpenDevice IFOpenDevice;
    PDevGetPort DevGetPort;
    PDevGetDataStreamID DevGetDataStreamID;
    PDevOpenDataStream DevOpenDataStream;
    PDevClose DevClose;
    PDSAnnounceBuffer DSAnnounceBuffer;
    PDSStartAcquisition DSStartAcquisition;
    PDSStopAcquisition DSStopAcquisition;
    PDSClose DSClose;
    PDSQueueBuffer DSQueueBuffer;
    PGCGetPortURLInfo GCGetPortURLInfo;
};

// Makes a scan of an interface and an open camera on it exclusive within the process. (A
// semaphore shared between processes would stay taken after its holder crashed; between
// processes the producer decides, through exclusive device access.)
class TLInterfaceLock
{
public:
    explicit TLInterfaceLock(calvex::Clock &clock) : clock_(clock) {}
    bool tryTake();
    // False when the lock was not obtained within timeoutMs on the clock.
    bool take(uint32_t timeoutMs);
    void give();

private:
    calvex::Clock &clock_;
    std::mutex mutex_; // protects count_
    std::condition_variable cv_;
    int count_ = 1;
};

class TLInterface
{
public:
    explicit TLInterface(calvex::Clock &clock) : lock(clock) {}
    IF_HANDLE handle = nullptr;
    std::string id;
    TLInterfaceLock lock;
};

// A device that cannot be opened or described: never listed, never opened.
class TLCamBase
{
public:
    TLCamBase(std::string camId, TLInterface *itf, uint32_t seen)
        : id(std::move(camId)), interface(itf), pass(seen)
    {
    }
    virtual ~TLCamBase() = default;
    const std::string id;
    TLInterface *const interface;
    // The scan pass in which the device was last seen.
    std::atomic<uint32_t> pass;
};

class TLModule;

// A usable camera.
class TLCam : public TLCamBase
{
public:
    TLCam(std::string camId, TLInterface *itf, uint32_t seen);
    ~TLCam() override;
    const WexocamModelV2 *model = nullptr;
    TLModule *module = nullptr;
    WexocamDeviceV2 device{};
    std::shared_ptr<const calvex::gentl::TLXml> xml;
};

class TLModule
{
public:
    uint8_t index = 0;
    TLEntryPoints fn{};
    TL_HANDLE system = nullptr;
    std::vector<std::shared_ptr<TLInterface>> interfaces;
    // Completed scan passes.
    std::atomic<uint32_t> pass{0};
    std::mutex lock; // protects cameras
    std::map<std::string, std::shared_ptr<TLCamBase>> cameras;
};

struct TLMngrOptions {
    calvex::Clock *clock = nullptr;       // the scan wait and the interface locks
    std::string dumpDir;                  // where DumpGenTL writes; empty = no dump
    calvex::ModelTable *models = nullptr; // where new camera models are registered
};

class TLMngr
{
public:
    // An empty manager without thread (tests fill it through publish).
    TLMngr();
    // Starts the manager thread: it loads the producers of paths, then scans. When the system
    // gives no thread (logged), threadStarted() is false and the manager loads nothing.
    TLMngr(std::vector<std::string> paths, std::function<void()> callback, TLMngrOptions options);
    TLMngr(const TLMngr &) = delete;
    TLMngr &operator=(const TLMngr &) = delete;
    ~TLMngr();

    // False when the construction could not start the manager thread.
    bool threadStarted() const { return threadStarted_; }
    // Stops the thread and closes every module (interfaces, system, library). Producer
    // libraries stay loaded. Idempotent.
    void shutdown();

    // Makes the complete module list visible to enumeration and open.
    void publish(std::vector<std::unique_ptr<TLModule>> list);
    // The published modules; empty before publication.
    const std::vector<std::unique_ptr<TLModule>> &modules() const;
    // True once the thread has finished loading (published, possibly nothing).
    bool loaded() const { return published_.load(std::memory_order_acquire); }

    calvex::Clock &clock() const { return *options_.clock; }

    const std::vector<std::string> paths;
    const std::function<void()> callback;

private:
    friend struct TLMngrTestAccess;
    void run();
    void load(std::vector<std::unique_ptr<TLModule>> &list);
    void scanPass();

    TLMngrOptions options_;
    std::vector<std::unique_ptr<TLModule>> modules_;
    std::atomic<bool> published_{false};
    std::atomic<bool> running_{false};
    bool closed_ = false;
    bool threadStarted_ = false;
    std::mutex lock_; // guards the periodic wait
    std::condition_variable wake_;
    calvex::BoundedThread thread_;
};

// Appends the record of every camera its module's latest pass saw: modules in order,
// cameras in id order. Nothing without a manager.
void TLEnumCams(std::vector<WexocamDeviceV2> &list);

namespace calvex
{

std::shared_ptr<TLMngr> gentlManager();
void setGentlManager(std::shared_ptr<TLMngr> manager);

// The GenTL transport is initialised once per process: the first call runs start and answers
// its result, later calls answer 1 without running it. A negative result (a manager whose
// thread could not be started) leaves the transport uninitialised, so the next call is a
// first call again. Calls are serialised.
int gentlInitOnce(const std::function<int()> &start);
// Tests only: lets the next gentlInitOnce run its start again and removes the manager.
void resetGentlInitForTests();
// Creates the process's manager for the producer paths on the system clock, the library's
// directory and model table, starts its thread and installs it and its unload hook. Null when
// the thread could not be started; then nothing is installed.
std::shared_ptr<TLMngr> TLStart(std::vector<std::string> producers, std::function<void()> notify);

// The TLCam objects alive now: after the manager has let its cameras go, the ones that open
// camera handles still hold, which point into the model slots.
int TLLiveCameras();
// Unload: empties the slots of table that GenTL discovery filled (freeing the resolution
// list each such slot owns). Nothing may use those slots any more.
void TLReleaseModels(ModelTable &table);

size_t TLModuleCount(const TLMngr &mngr);
// The usable camera of that id in module `module`; empty for a placeholder or no entry.
std::shared_ptr<TLCam> TLFindCam(const TLMngr &mngr, size_t module, const std::string &id);

} // namespace calvex

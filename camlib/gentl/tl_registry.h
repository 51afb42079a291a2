#pragma once
// The GenTL camera registry as enumeration and open see it: one process-wide manager with the
// loaded producer modules in load order; each module holds its interfaces, each interface
// its cameras by key under the interface's lock, and the number of the latest discovery
// pass.
//
// The manager exists only after the GenTL transport has been initialised; until then every
// lookup finds nothing and enumeration appends nothing. Tests install a populated manager.
//
// A GenTL camera id is "^<module number>^<device id>"; the whole id is the camera's key.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camlib/api/calvexcam_types.h"

// A camera object of a GenTL interface.
class TLCamBase
{
public:
    virtual ~TLCamBase() = default;
    // The discovery pass in which the camera was last seen.
    uint32_t seenPass = 0;
};

// A camera the library can open; it carries its enumeration record.
class TLCam : public TLCamBase
{
public:
    WexocamDeviceV2 device{};
};

class TLInterface
{
public:
    std::mutex lock; // protects cams and discoveryPass
    std::map<std::string, std::shared_ptr<TLCamBase>> cams;
    // Incremented at the end of each discovery pass; cameras not seen in the latest pass
    // have a smaller seenPass.
    uint32_t discoveryPass = 0;
};

// One loaded producer.
class TLModule
{
public:
    std::mutex lock; // protects interfaces (the list, not the interfaces)
    std::vector<std::shared_ptr<TLInterface>> interfaces;
};

class TLMngr
{
public:
    // In load order; fixed once the manager is installed.
    std::vector<std::shared_ptr<TLModule>> modules;
    // The producer paths the manager was started with, and its notification (may be empty).
    std::vector<std::string> producers;
    std::function<void()> notify;
};

// Appends the record of every camera seen in its interface's latest discovery pass: modules
// and interfaces in order, cameras in key order. Nothing without a manager.
void TLEnumCams(std::vector<WexocamDeviceV2> &list);

namespace calvex
{

// The process's GenTL manager, null while none exists.
std::shared_ptr<TLMngr> gentlManager();
// Installs (or, with null, removes) the process's GenTL manager.
void setGentlManager(std::shared_ptr<TLMngr> manager);

// True for the first call in the process (the GenTL transport is initialised once).
bool gentlFirstInit();
// Tests only: lets the next gentlFirstInit answer true again.
void resetGentlInitForTests();
// Creates the process's GenTL manager for the producer paths with its notification and
// installs it. Producer modules are not loaded on this platform: the manager starts empty
// and runs no thread.
std::shared_ptr<TLMngr> TLStart(std::vector<std::string> producers, std::function<void()> notify);

// The number of producer modules of mngr.
size_t TLModuleCount(const TLMngr &mngr);
// The camera whose key is id among the devices of module `module`, looked up under the
// module's lock; empty when the module does not exist or holds no such camera.
std::shared_ptr<TLCamBase> TLFindCam(const TLMngr &mngr, size_t module, const std::string &id);

} // namespace calvex

#pragma once
// The process-wide GigE manager: the usable network adapters, the map of known cameras, the
// manager thread that does every socket step (discovery, answers, events, time-outs,
// adapter changes), the notify thread that watches routing messages, the session counter
// shared between processes, and the lookups the rest of the library calls.
//
// A GigE camera id is one marker character ('~') followed by the map key.

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/bounded_thread.h"
#include "camlib/gige/gige_camera.h"
#include "camlib/gige/gige_device.h"
#include "camlib/gige/gige_net_env.h"

// One usable IPv4 Ethernet interface.
struct GAdapter {
    sockaddr_in address{};
    uint8_t mac[6] = {};
    int ifindex = 0;
    int mtu = 0;
    int mbps = 0;
    std::string ifname;
    std::string iptext;
    std::string recvHost; // where the receive socket binds
    sockaddr_in broadcast{};
    int discSock = -1;
    int recvSock = -1;
    std::atomic<int> sent{0};
    std::atomic<int> received{0};
};

class GMngr : public GQueue, public std::enable_shared_from_this<GMngr>
{
public:
    // Fills the manager and opens the session counter; starts no thread.
    GMngr(std::function<void()> callback, const calvex::GigeNetEnv &env,
          calvex::Clock *clock = nullptr);
    ~GMngr() override;

    // Starts the notify thread and the manager thread: S_OK, or E_OUTOFMEMORY when the system
    // gives no thread (then neither runs).
    HRESULT Start();
    // Ends both threads (bounded); safe to call more than once.
    void Stop();
    // Sets the hot-plug callback when none is set; false otherwise.
    bool InstallCallback(std::function<void()> callback);
    // The next session byte from the shared counter: 1..255, never 0.
    uint8_t NextSessionByte();

    std::mutex lock; // the manager lock: cams, adapters, callback
    std::map<std::string, std::shared_ptr<GCam>> cams;
    std::list<std::unique_ptr<GAdapter>> adapters;
    std::shared_ptr<GCtx> ctx;
    std::atomic<bool> running{false};
    std::atomic<bool> callbackSet{false};
    std::atomic<uint32_t> notifyCount{0};

private:
    friend struct GMngrTestAccess;

    void initloop();
    void notifyloop();
    void onePass(const std::vector<uint8_t> &discovery, uint32_t &lastDiscovery);
    void onDiscovery(GAdapter &a, const uint8_t *p, size_t len, const sockaddr_in &from);
    void newCamera(GAdapter &a, const uint8_t *blob, size_t len, const std::string &ip);
    void liveness();
    void refreshAdapters();
    void cleanadapter(bool notify);
    void mngrNextRequest();
    void mngrSendRequest();
    void mngrOnAnswer(const uint8_t *p, size_t len);
    void mngrTimeouts();
    void runCallback();
    std::vector<std::unique_ptr<GAdapter>> enumAdapters() const;
    bool openAdapterSockets(GAdapter &a) const;
    GCamLink linkFor(GAdapter &a);

    const calvex::GigeNetEnv &env_;
    std::function<void()> callback_; // guarded by lock
    uint32_t *counter_ = nullptr;
    uint32_t localCounter_ = 0;
    void *shmMap_ = nullptr;
    int shmFd_ = -1;
    int notifyWakeFd_ = -1;
    std::atomic<uint64_t> passes_{0}; // loop passes completed
    calvex::BoundedThread managerThread_;
    calvex::BoundedThread notifyThread_;
};

// Lookups (any thread).
std::shared_ptr<GCam> GMngrFindCam(GMngr &mngr, const char *id);
std::shared_ptr<GCam> GigeFindCam(const char *id);
void GigeEnumCams(std::vector<WexocamDeviceV2> &list);
HRESULT GigeGetCamIp(const char *id, std::string *address);

class BaseImpl;

namespace calvex
{

// The camera object of a "~" id over its camera record (camlib/gige/gige_impl.cpp); null when
// no GigE camera has the id.
BaseImpl *NewGigeCamera(const char *camId, const char *params);

std::shared_ptr<GMngr> gigeManager();
void setGigeManager(std::shared_ptr<GMngr> manager);
std::shared_ptr<GCam> gigeFindLocked(GMngr &mngr, const char *id);
HRESULT GigeGetCamName(const char *id, std::string *name);

// Starts the process's manager once: 0 on the first call; later 0 when it installs a
// callback where none was set, else 1. E_OUTOFMEMORY when the manager's threads could not be
// started: nothing is left running, and the next call is a first call again.
int gige_init(std::function<void()> callback);
// The unload step: stops and drops the process's manager ("gige_fini").
void gigeFini();
// Tests only: lets the next gige_init start a manager again (after gigeFini).
void resetGigeInitForTests();

namespace gige
{

// Codes 0 and 1 through the manager's queue.
HRESULT MngrPutNetCfg(GCam &cam, uint32_t code, const uint8_t *bytes, size_t count,
                      uint16_t extraMs, bool wait);
// The camera's MAC (what 0), network record (what 1) or a get of code what.
HRESULT GigeQueryInfo(const std::shared_ptr<GCam> &cam, uint32_t what, void *buffer,
                      uint32_t size, uint16_t extraMs);
HRESULT GigePutString(const std::shared_ptr<GCam> &cam, uint32_t code, const char *text, int len,
                      uint16_t extraMs);
HRESULT ReadNamedValue(GCam &cam, const char *key, uint32_t size, void *out);
HRESULT StopStream(GCam &cam);

} // namespace gige
} // namespace calvex

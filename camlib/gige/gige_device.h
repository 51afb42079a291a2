#pragma once
// The GigE command channel: requests (GCmd) queued on a camera record or on the manager
// (GQueue), their results (GRes), and the rules by which the manager thread alone sends,
// retransmits, receives and completes them. Callers on any thread queue a request, wake
// the manager thread and, when they asked for it, wait for the result.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "camlib/api/calvexcam_types.h"
#include "camlib/gige/gige_packet.h"

class GCam;
class GMngr;

namespace calvex
{
class Clock;
}

// One request's result, shared by the waiting caller and the request.
struct GRes {
    int32_t result = 0;
    bool done = false;
    std::mutex mutex; // protects result, done and the request's answer data
    std::condition_variable cv;
};

// One request.
struct GCmd {
    uint32_t para = 0;
    uint32_t val[4] = {0, 0, 0, 0};
    uint8_t type = 0;
    uint8_t session = 0;
    std::atomic<uint8_t> waiting{0}; // the caller clears it when its wait expires
    uint16_t timeout = 0;
    uint16_t retries = 0;
    uint16_t copies = 1;
    uint16_t maxanswer = 0xFFFF;
    uint32_t lastsend = 0;
    uint32_t firstsend = 0;
    uint32_t seq = 0;
    std::vector<uint8_t> data;
    std::shared_ptr<GRes> result;
};

std::shared_ptr<GCmd> NewCmd(uint32_t code);

// What the manager and its camera records share: the clock that gives ticks and deadlines,
// the manager's wake-up socket and the identity of the manager thread.
struct GCtx {
    calvex::Clock *clock = nullptr; // systemClock() when null
    int wakeFd = -1;
    std::atomic<std::thread::id> managerThread{};

    calvex::Clock &clk() const;
    // Monotonic milliseconds cut to 32 bits; compared by unsigned subtraction.
    uint32_t now() const;
    // One wake byte 't' to the manager thread.
    void wake() const;
    bool onManagerThread() const { return managerThread.load() == std::this_thread::get_id(); }
};

// A request queue with at most one request in flight.
class GQueue
{
public:
    GQueue() = default;
    GQueue(const GQueue &) = delete;
    GQueue &operator=(const GQueue &) = delete;
    virtual ~GQueue() = default;
    // Cached-value hook: the camera record keeps the value a packet reports.
    virtual void StoreReportedValue(uint32_t /*code*/, int32_t /*value*/) {}

    std::mutex qlock; // protects queue and counter
    std::deque<std::shared_ptr<GCmd>> queue;
    uint32_t counter = 0;
    std::shared_ptr<GCmd> inflight; // manager thread only
    std::atomic<uint16_t> timeout{15}; // per transmission, ms
    std::atomic<uint16_t> retry{4};    // retry limit
};

namespace calvex::gige
{

// The library-wide request timeout (15 when the configuration says 0) and retry count (4
// when below 2); code 0x20000003 changes the count for records made later.
uint16_t moduleTimeout();
uint16_t moduleRetry();
void setModuleRetry(uint16_t retry);
// Re-reads both from the configuration (manager start).
void loadModuleConfig();
// The slow-link bit doubles time-outs and retry limits.
bool slowLink();
// The resend count of software triggers (configuration, 0..10).
uint16_t resendCount();

// Caller side (any thread).
HRESULT PutRequest(GCam &cam, std::shared_ptr<GCmd> cmd, bool wait, uint16_t extraMs);
HRESULT PutBytes(GCam &cam, uint32_t code, const uint8_t *bytes, size_t count, uint16_t extraMs,
                 bool wait);
HRESULT GetRequest(GCam &cam, uint32_t code, const uint32_t val[4], std::vector<uint8_t> &answer,
                   uint16_t maxanswer, uint16_t extraMs);
// Waits for a queued request's result: E_TIMEOUT after waittime ms, a negative result as
// is, S_OK for any other.
HRESULT WaitResult(GCtx &ctx, GCmd &cmd, uint32_t waittimeMs);

// Manager thread.
void NextRequest(GCam &cam);
void SendRequest(GCam &cam);
// Completes or retires the in-flight request of q; pkt null means "no packet".
void OnAnswer(GQueue &q, const GPacket *pkt, size_t len, uint32_t now);
void SetResult(GRes &res, int32_t code);
void DeliverEvent(GCam &cam, uint32_t code, uint32_t len, const uint8_t *data);
void SendHeartbeat(GCam &cam);
// The camera receive rule for one datagram read from control socket A.
void OnCameraDatagram(GCam &cam, const uint8_t *p, size_t len);
// The request timeout rule (heartbeat when nothing timed out).
void CameraTimeouts(GCam &cam);

// Counts datagrams dropped as malformed (process-wide).
uint64_t malformedCount();
void countMalformed();

} // namespace calvex::gige

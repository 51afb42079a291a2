#pragma once
// A GigE camera emulator on loopback: one thread serves N cameras that speak the library's
// control protocol. It answers discovery (to the fixture adapter's receive address, one
// above the request's source address, at the request's source port), sessions ('O', 'C',
// with heartbeat silence ending a session), puts and gets (scripted per code), the EEPROM,
// flash and short-text forms and the two network-configuration broadcasts. It sends events
// and notifications on demand and logs every datagram it receives.
//
// It never sends outside 127.0.0.0/8 and stops within a second when destroyed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camlib/gige/gige_packet.h"

namespace calvex::test
{

class GigeEmu
{
public:
    struct Script {
        int32_t result = 0;   // 0: 'R'; else 'r' with this result
        uint32_t delayMs = 0; // answer this late
        bool silent = false;  // never answer
        // Raw answer data after the header (gets); empty: the emulator's own answer.
        std::vector<uint8_t> data;
    };

    struct Received {
        uint64_t timeMs = 0; // steady clock
        int socket = 0;      // 0 discovery, 1 + camera index: control
        uint16_t fromPort = 0;
        char type = 0;
        uint8_t session = 0;
        uint32_t seq = 0;
        uint32_t code = 0;
        uint32_t val[4] = {};
        std::vector<uint8_t> raw;
    };

    struct Camera {
        gige::GDesc desc;
        std::map<uint32_t, int32_t> params;
        std::vector<uint8_t> eeprom = std::vector<uint8_t>(4096, 0xFF);
        std::map<uint32_t, std::vector<uint8_t>> flash; // zone -> bytes
        std::map<uint32_t, std::string> texts;           // codes 2, 58, 59
        std::map<uint32_t, Script> scripts;
        bool busy = false;
        bool silent = false;            // answers nothing on its control socket
        bool discoverySilent = false;   // stops answering discovery
        uint32_t heartbeatTimeoutMs = 3000;
        // Session state.
        uint8_t session = 0;
        bool hasHost = false;
        uint64_t lastHeartbeatMs = 0;
    };

    // Binds the discovery socket on host:0.
    explicit GigeEmu(const std::string &host = "127.0.0.1");
    ~GigeEmu();
    GigeEmu(const GigeEmu &) = delete;
    GigeEmu &operator=(const GigeEmu &) = delete;

    // Adds a camera (its control socket on host:0; desc.ctrlport set to that port). Call
    // before start().
    int addCamera(const gige::GDesc &desc);
    void start();

    std::string host() const { return host_; }
    uint16_t discoveryPort() const { return discoveryPort_; }
    uint16_t controlPort(int cam) const;

    // Changes camera state under the emulator's lock.
    void edit(int cam, const std::function<void(Camera &)> &fn);
    Camera snapshot(int cam) const;
    // Sends an event or a notification to the camera's learned control address.
    void sendEvent(int cam, uint32_t seq, uint32_t code, const std::vector<uint8_t> &data);
    void sendNotify(int cam, uint32_t seq, uint32_t code, int32_t value);

    std::vector<Received> log() const;
    void clearLog();
    // Waits (bounded, real time) until pred holds over the log; returns pred's last value.
    bool waitFor(const std::function<bool(const std::vector<Received> &)> &pred,
                 uint32_t timeoutMs = 5000) const;
    // Datagrams received that were not 'X','W'.
    uint64_t foreign() const { return foreign_.load(); }

private:
    struct Pending {
        uint64_t dueMs;
        int fd;
        std::vector<uint8_t> bytes;
        uint32_t toAddr; // network order
        uint16_t toPort; // network order
    };

    void loop();
    void onDiscoverySocket(const uint8_t *p, size_t len, uint32_t fromAddr, uint16_t fromPort);
    void onControl(int cam, const uint8_t *p, size_t len, uint32_t fromAddr, uint16_t fromPort);
    void answer(int cam, uint32_t seq, uint32_t code, const Script &script,
                const std::vector<uint8_t> &data);
    void queueSend(int fd, std::vector<uint8_t> bytes, uint32_t toAddr, uint16_t toPort,
                   uint32_t delayMs = 0);
    void record(int socket, const uint8_t *p, size_t len, uint16_t fromPort);
    std::vector<uint8_t> blobFor(const Camera &c) const;

    std::string host_;
    int discoveryFd_ = -1;
    uint16_t discoveryPort_ = 0;
    int wakeFd_ = -1;
    std::vector<int> controlFds_;
    std::vector<uint16_t> controlPorts_;
    std::vector<uint32_t> hostAddr_; // learned control address per camera
    std::vector<uint16_t> hostPort_;

    mutable std::mutex mutex_; // protects cams_, log_, pending_ and the learned addresses
    mutable std::condition_variable logged_;
    std::vector<Camera> cams_;
    std::vector<Received> log_;
    std::vector<Pending> pending_;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> foreign_{0};
    std::thread thread_;
};

} // namespace calvex::test

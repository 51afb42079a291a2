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
        // Stream side: pacing, injections (seeded where random) and what was sent.
        struct Stream {
            uint32_t fps = 50;            // frames per second (0: paced by bytesPerSec)
            uint64_t bytesPerSec = 0;     // used when fps is 0
            uint32_t seed = 1;
            std::vector<std::pair<uint32_t, uint32_t>> dropOnce; // (fno, pno), first sending
            uint32_t dropPerMille = 0;    // first sendings only; resends are honoured
            uint32_t swapEvery = 0;       // every n-th packet goes after the next one
            uint32_t dupPerMille = 0;     // extra copies
            std::vector<uint32_t> neverResend; // frames answered with 'D' on 'L'
            bool freeze = false;          // no data, no 'A'
            bool restartNumbering = false; // the next frame is number 1 again
            uint32_t oversize = 0;        // extra bytes on every data datagram
            uint32_t maxFrames = 0;       // stop after this many (0: no limit)
            uint32_t history = 16;        // frames kept for resends
            // With n > 0, frame f is sent only once the host acknowledged frame f - n: a host
            // that falls behind holds the camera back instead of losing whole frames
            // (0: paced by the clock alone).
            uint32_t window = 0;
            // State and counters.
            bool running = false;
            uint8_t res = 0, wide = 0, payloadCode = 0, format = 0, roiCount = 0;
            uint16_t roi[4] = {};
            uint32_t nextFno = 1;
            uint32_t hostAck = 0; // the frame number of the host's last acknowledgement
            uint64_t frames = 0, packets = 0, resent = 0, dropped = 0, duplicates = 0;
            uint64_t dSent = 0, aSent = 0, lReceived = 0;
            uint64_t starts = 0, stops = 0; // 'S' that started, 'T' that stopped a stream
            uint64_t lastFrameMs = 0, lastAMs = 0, startMs = 0, sentBytes = 0;
        } stream;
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

    // The payload bytes of packet pno of frame fno of a camera (the image pattern then the
    // trailer), as the stream sends them; tests compare frames with it.
    static uint8_t PatternByte(uint32_t fno, uint32_t index) { return uint8_t(fno * 31 + index * 7 + (index >> 8)); }
    // The whole frame (image and trailer) camera cam sends as number fno with the current
    // stream settings.
    std::vector<uint8_t> frameBytes(int cam, uint32_t fno) const;
    uint16_t streamPort(int cam) const;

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
    void streamLoop();
    void onStream(int cam, const uint8_t *p, size_t len, uint32_t fromAddr, uint16_t fromPort);
    std::vector<uint8_t> frameLocked(const Camera &c, uint32_t fno) const;
    void sendPacket(int cam, uint32_t fno, uint32_t pno, const std::vector<uint8_t> &frame,
                    bool resend);
    void sendFrame(int cam);
    uint32_t payloadOf(const Camera &c) const;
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
    std::vector<int> streamFds_;
    std::vector<uint16_t> streamPorts_;
    std::vector<uint32_t> streamHostAddr_;
    std::vector<uint16_t> streamHostPort_;
    std::vector<uint32_t> rng_;

    mutable std::mutex mutex_; // protects cams_, log_, pending_ and the learned addresses
    mutable std::condition_variable logged_;
    std::vector<Camera> cams_;
    std::vector<Received> log_;
    std::vector<Pending> pending_;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> foreign_{0};
    std::thread thread_;
    std::thread streamThread_;
};

} // namespace calvex::test

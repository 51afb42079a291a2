#pragma once
// The stream engine of one GigE camera: its own UDP sockets towards the camera's stream port,
// a start packet that tells the camera what to send, and one receive thread that sorts the
// numbered packets of up to four frames into baskets, asks for lost ranges, acknowledges
// delivered frames and hands every complete frame to the camera record's packet hook.
//
// Threads: the receive thread alone touches the baskets, the free list, the packet memory
// and the sockets; the packet hook (the frame hand-over) runs on it. Other threads only set
// the settings words (wait percent, flush, pause, simulated loss), drive the park protocol
// through the loop state with compare-and-swap, and read the atomic counters. No lock is
// taken by the loop; the camera record's mutex is taken only to read the packet hook.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sys/types.h>
#include <thread>
#include <vector>

#include <netinet/in.h>

#include "camlib/core/front_buffer.h"
#include "camlib/gige/gige_camera.h"

namespace calvex
{
class Clock;
}

// One packet buffer: free-list links, the header and payload inside the received bytes.
struct GPkt {
    GPkt *prev = nullptr;
    GPkt *next = nullptr;
    const uint8_t *hdr = nullptr;
    const uint8_t *payload = nullptr;
    uint32_t len = 0;       // payload bytes
    uint8_t *data = nullptr; // the received datagram
};

// One datagram of a receive batch: the bytes in its packet buffer, and whether the socket cut
// it to the buffer's size.
struct GRecvd {
    uint32_t len = 0;
    bool truncated = false;
};

// What the camera object tells the engine at start.
struct GEngParams {
    uint8_t res = 0;
    uint8_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t waitPercent = 0;
    calvex::Rect roi{0, 0, 0, 0};
    std::vector<calvex::Rect> multiRoi;
    uint16_t gvspLost = 0; // 1/10000
};

// The counters of a stream; atomic because the manager and the stop read them.
struct GStatCounters {
    std::atomic<uint64_t> emsgsize{0};
    std::atomic<uint64_t> recv{0};
    std::atomic<uint64_t> lost{0};
    std::atomic<uint64_t> duplicated{0};
    std::atomic<uint32_t> totalframe{0};
    std::atomic<uint32_t> discard{0};
    std::atomic<uint32_t> drop{0};
};

namespace calvex::gige
{
// Loop states.
enum : int32_t { kLoopStop = 0, kLoopParkRequest = 1, kLoopParked = 2, kLoopRunning = 3 };
// Most lost-range requests one 'A' may cause per basket.
constexpr uint32_t kMaxForwardLost = 128;
constexpr uint32_t kResendPassMs = 5;
constexpr uint32_t kBaskets = 4;
// Most datagrams one receive call drains: large enough to spare a system call per datagram,
// small enough that flush, park and stop still take effect within a fraction of a millisecond.
constexpr uint32_t kRecvBatch = 64;
// After a receive that emptied the socket, the pause before the next (microseconds): a 1 Gbit/s
// stream gathers about 44 datagrams meanwhile. Taken only with a receive buffer of at least
// kGatherRcvbuf bytes, which holds such a pause even at 10 Gbit/s; a buffer the system kept
// small is read as soon as it is readable.
constexpr uint32_t kGatherUs = 500;
constexpr int kGatherRcvbuf = 4 << 20;
// The image bytes of a resolution in a pixel format.
uint32_t ImageBytes(uint32_t width, uint32_t height, uint8_t format);
// The start packet's payload size code.
uint8_t PayloadCode(int payload);
// 18 + 8n bytes: what the camera is asked to send.
std::vector<uint8_t> BuildStartPacket(uint8_t sid, const GEngParams &p, int payload);
} // namespace calvex::gige

class GEng
{
public:
    // A detached engine: counters only, no memory, sockets or thread.
    GEng();
    // Builds the engine of cam (packet memory, packets); Start() opens sockets and the thread.
    GEng(GCam &cam, const GEngParams &params);
    ~GEng();
    GEng(const GEng &) = delete;
    GEng &operator=(const GEng &) = delete;

    // Opens the sockets (when the camera has a stream address) and starts the receive thread
    // unless the start status is negative. The start status: E_OUTOFMEMORY also when the
    // system gives no thread or memory, E_FAIL when the start threw anything else.
    int32_t Start();
    // Ends the receive thread and waits for it (not on that thread itself): once it returns
    // no frame is written into the caller's buffers any more, whoever still holds the engine.
    void Stop();

    // Settings (any thread).
    void SetWaitPercent(uint32_t percent) { waitPercent_.store(percent); }
    void RequestFlush() { flush_.store(true); }
    void SetPause(bool on) { pause_.store(on); }
    void SetLoss(uint16_t loss);
    // The park protocol: enter asks the loop to park and waits until it did; leave resumes.
    bool interrupt_grab(bool enter);
    bool OnReceiveThread() const { return std::this_thread::get_id() == loopId_.load(); }
    // True on the receive thread of an engine of cam. Asked without holding the engine: a
    // caller's reference could otherwise be the last one, whose release joins the thread.
    static bool OnReceiveThreadOf(const GCam *cam);

    GStat Stat() const;

    int32_t startStatus = 0;
    std::atomic<uint32_t> ack{0};       // 'A' prompts of the camera
    std::atomic<bool> countLoss{false}; // raised by the manager's stall check
    std::atomic<uint16_t> gvspLost{0};  // simulated stream loss, 1/10000
    GStatCounters stat;
    // The effective receive buffer of the receive socket (bytes).
    int rcvbuf = 0;

private:
    friend struct GEngTestAccess;
    struct Basket {
        uint32_t fno = 0;
        uint32_t num = 0;
        uint32_t tot = 0;
        std::vector<GPkt *> slots;
    };

    void openSockets();
    void loop();
    // One pass of the receive loop (flush, park, one batch of datagrams or one wait).
    void step();
    // Up to n datagrams into the buffers (each hsize + payload bytes): the count, or -1 with
    // *err set when none came.
    int receive(uint8_t *const *buffers, uint32_t n, GRecvd *out, int *err);
    // Waits up to 5 ms for the receive socket; while nothing at all has come, the camera is
    // asked to start again.
    void waitReadable();
    // One datagram in buffer pkt of n bytes (MSG_TRUNC already handled).
    void onDatagram(GPkt *pkt, size_t n);
    // A receive failure (EMSGSIZE also for a cut datagram); false ends the loop.
    bool onRecvError(int code);
    void onData(GPkt *pkt, size_t n, uint32_t fno, uint32_t pno, uint32_t tot);
    void onControl(const uint8_t *p, size_t n);
    bool checkFrame(const Basket &b);
    void scanFrame(Basket &b);
    void scanInOrder();
    void dropBasket(Basket &b);
    void dropStale();
    void sendLost(uint32_t fno, uint32_t first, uint32_t last, const char *tag);
    void sendAck();
    void sendStart(const char *why);
    void sendStop();
    void fatal(uint32_t code);
    void freePkt(GPkt *p);
    GPkt *takePkt();
    int sendOn(bool request, const uint8_t *p, size_t n);
    uint32_t now() const;

    GCam *cam_ = nullptr;
    calvex::Clock *clock_ = nullptr;
    uint8_t res_ = 0;
    uint8_t format_ = 0;
    uint32_t stride_ = 0;
    uint32_t frameSize_ = 0;
    uint32_t hsize_ = 16;
    uint32_t payload_ = 1408;
    std::atomic<int32_t> eloop_{calvex::gige::kLoopStop};
    std::atomic<uint32_t> waitPercent_{0};
    std::atomic<bool> pause_{false};
    std::atomic<bool> flush_{false};
    std::atomic<bool> fatalReported_{false};
    uint32_t maxnum_ = 0;
    uint32_t lastFno_ = 0;
    int recvSock_ = -1;
    int reqSock_ = -1;
    sockaddr_in localAddr_{};
    std::atomic<uint32_t> lossThreshold_{0};
    std::thread thread_;
    // Set by the receive thread itself: reading thread_ while Start assigns it would race.
    std::atomic<std::thread::id> loopId_{};
    GPkt *freeHead_ = nullptr;
    Basket baskets_[calvex::gige::kBaskets];
    std::vector<GPkt> pkts_;
    std::vector<uint8_t> memory_;
    uint8_t ackPkt_[30] = {};
    uint8_t lostPkt_[16] = {};
    std::vector<uint8_t> startPkt_;
    uint32_t lastResendMs_ = 0;
    std::mt19937 rng_;
    std::function<uint16_t()> random16_;
    // Replaces the receive socket in tests: (buffers, buffer size, at most, datagrams out,
    // error out) -> count or -1, as receive().
    std::function<int(uint8_t *const *, size_t, uint32_t, GRecvd *, int *)> receive_;
    // Replaces both sockets in tests: (request socket?, bytes).
    std::function<int(bool, const uint8_t *, size_t)> capturedSend_;
    // Runs in tests just before the receive thread is made; a test throws from it.
    std::function<void()> startFault_;
    std::vector<GPkt *> scanList_; // reused per frame
};

// The GigE stream engine against the loopback ceiling: a plain sender and receiver of 1424-byte
// datagrams show what loopback carries on this machine; the emulator then streams 1920 x 1080
// RAW8 at 60 fps with payload 1408 (a 1 Gbit/s line: 0.995 Gbit/s of payload, 88,380 packets/s)
// into the camera object and its engine, which hand frames to a small pool of front buffers.

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "camlib/core/cam_cfg.h"
#include "camlib/core/front_buffer.h"
#include "camlib/gige/gige_impl.h"
#include "camlib/gige/gige_interface.h"
#include "camlib/gige/gige_socket.h"
#include "camlib/gige/gige_stream.h"
#include "tests/support/gige_emu/desc_builder.h"
#include "tests/support/gige_emu/gige_emu.h"
#include "tests/support/gige_emu/loopback_gige_net.h"

// Streams from an emulated camera into the engine and reports lost frames, resends and the receive
// thread's CPU share, next to the raw datagram rate of the machine. That rate is taken first, from
// a bare sender and receiver; then emulator, manager, camera and engine are brought up in turn.
// The engine borrows buffers from a locked pool through one callback and returns them through
// another, which counts the good frames. The loop only watches that count. Losses are worked out
// while the engine still runs, and only then are engine, camera and manager taken down.
struct GEngTestAccess {
    // CPU time of the engine's receive thread, in nanoseconds.
    static uint64_t threadCpuNs(GEng &e)
    {
        clockid_t id;
        // This clock covers the one thread, so the emulator's work in the same process is left
        // out. A failure gives 0, not an error.
        if (pthread_getcpuclockid(e.thread_.native_handle(), &id) != 0)
            return 0;
        timespec ts{};
        clock_gettime(id, &ts);
        return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
    }
};

namespace
{

using namespace calvex;
constexpr size_t kDatagram = 1424;
constexpr double kLineGbps = 1.0;

// Sends as fast as one thread can for the given time and counts what a second thread receives, so
// dropped datagrams do not raise the result. For example, 100,000 packets received in one second
// are 100,000 x 1424 x 8 bits, about 1.14 Gbit/s.
double loopbackCeilingGbps(double seconds, double *packetsPerSec)
{
    int rx = gige::SockNewBound(gige::MakeSockAddr("127.0.0.1", 0), false);
    int tx = gige::SockNewUdp(false);
    sockaddr_in to{};
    socklen_t len = sizeof to;
    getsockname(rx, reinterpret_cast<sockaddr *>(&to), &len);
    // Asks for 16 MiB so that a burst can wait while the receiver is not scheduled; the kernel may
    // grant less.
    const int big = 16 << 20;
    setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    std::atomic<bool> run{true};
    std::atomic<uint64_t> got{0};
    std::thread receiver([&] {
        uint8_t buf[2048];
        while (run.load()) {
            // Does not block, so the thread notices run going false without needing one more
            // packet to wake it.
            if (recv(rx, buf, sizeof buf, MSG_DONTWAIT) > 0)
                ++got;
        }
    });
    std::vector<uint8_t> d(kDatagram, 0x5A);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    const uint64_t first = got.load();
    while (std::chrono::steady_clock::now() < end)
        sendto(tx, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read before the receiver is told to stop, so packets drained from the socket buffer
    // afterwards are not credited to the measured time.
    const uint64_t n = got.load() - first;
    run = false;
    receiver.join();
    gige::SockClose(rx);
    gige::SockClose(tx);
    *packetsPerSec = double(n) / elapsed;
    return double(n) * kDatagram * 8 / elapsed / 1e9;
}

void BM_LoopbackCeiling(benchmark::State &state)
{
    double gbps = 0, pps = 0;
    for (auto _ : state)
        gbps = loopbackCeilingGbps(0.2, &pps);
    state.counters["Gbit/s"] = gbps;
    state.counters["packets/s"] = pps;
}
BENCHMARK(BM_LoopbackCeiling)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_StreamIntoEngine(benchmark::State &state)
{
    double pps = 0;
    const double ceiling = loopbackCeilingGbps(0.2, &pps);
    // The limit leaves a quarter above the 1 Gbit/s line. A slower machine still runs the
    // benchmark, but the label warns that losses may be its own.
    if (ceiling < 1.25)
        state.SetLabel("ceiling below line rate");
    test::GigeEmu emu;
    gige::GDesc d = test::ValidDesc("bench");
    emu.addCamera(d);
    emu.edit(0, [](test::GigeEmu::Camera &c) { c.stream.fps = 60; });
    emu.start();
    test::LoopbackGigeNet net(emu.host(), emu.discoveryPort());
    auto mngr = std::make_shared<GMngr>(std::function<void()>(), net);
    setGigeManager(mngr);
    mngr->Start();
    std::shared_ptr<GCam> cam;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!cam && std::chrono::steady_clock::now() < until) {
        cam = GMngrFindCam(*mngr, "~bench");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!cam) {
        state.SkipWithError("no camera");
        return;
    }
    cam->timeout = 2000;
    // The small front-buffer host: a pool and a recording hand-back.
    const uint32_t size = 1920 * 1080 + 8192;
    // One RAW8 frame takes 2,073,600 bytes, and the spare 8192 bring each buffer to 2,081,792. The
    // memory, buffers, lock and pool are declared before g, so they outlive it and the callbacks
    // it holds.
    std::vector<std::vector<uint8_t>> memory(8, std::vector<uint8_t>(size));
    std::vector<FrontBuffer> buffers(8);
    std::mutex poolLock; // protects pool
    std::vector<FrontBuffer *> pool;
    for (size_t i = 0; i < buffers.size(); ++i) {
        buffers[i].base = buffers[i].data = memory[i].data();
        buffers[i].size = size;
        buffers[i].pixelFormat = RAW8;
        pool.push_back(&buffers[i]);
    }
    std::atomic<uint64_t> delivered{0};
    CamCfg cfg;
    GImpl g(cam->model, &cfg, cam);
    // The first callback lends a buffer, or returns null when the pool is empty; the second takes
    // it back. The pool is shared between threads, so both hold poolLock while they touch it.
    g.OpenCam(
        [&](FrontBuffer *) -> FrontBuffer * {
            std::lock_guard<std::mutex> lock(poolLock);
            if (pool.empty())
                return nullptr;
            FrontBuffer *fb = pool.back();
            pool.pop_back();
            // The previous use may have moved data or set trailerBytes, so both are reset before
            // the buffer is lent again.
            fb->data = fb->base;
            fb->trailerBytes = 0;
            return fb;
        },
        [&](FrontBuffer *fb, int32_t ok) {
            // A frame handed back with ok at zero is not counted, but its buffer still returns to
            // the pool, which would otherwise shrink with every bad frame.
            delivered += ok ? 1 : 0;
            std::lock_guard<std::mutex> lock(poolLock);
            pool.push_back(fb);
        });
    FrontBuffer *table[1] = {&buffers[0]};
    Cam &device = g;
    const int32_t started = device.StartCam(table, 1);
    std::shared_ptr<GEng> eng;
    {
        // The engine pointer is read under the camera's mutex, and the shared copy keeps the
        // engine alive for the CPU and rcvbuf readings below.
        std::lock_guard<std::mutex> lock(cam->mutex);
        eng = cam->engine;
    }
    // Without a running engine every iteration would time the five-second wait below.
    if (started < 0 || !eng)
        state.SkipWithError("the stream did not start");
    uint64_t framesWanted = 0, cpuNs = 0;
    double wallNs = 0;
    for (auto _ : state) {
        // The target adds up over the iterations, 60, 120, then 180, so frames that arrive early
        // count towards the next one. At 60 fps an iteration lasts about a second.
        framesWanted += 60;
        const uint64_t cpu0 = eng ? GEngTestAccess::threadCpuNs(*eng) : 0;
        const auto t0 = std::chrono::steady_clock::now();
        const auto end = t0 + std::chrono::seconds(5);
        while (delivered.load() < framesWanted && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (delivered.load() < framesWanted) {
            state.SkipWithError("60 frames did not arrive within 5 s");
            break;
        }
        wallNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0)
                      .count();
        cpuNs += (eng ? GEngTestAccess::threadCpuNs(*eng) : 0) - cpu0;
    }
    // The camera stops after the frames it sent so far; frames still on their way then
    // arrive (or are resent) before the count, so only frames really lost remain.
    uint64_t sent = 0;
    emu.edit(0, [&](test::GigeEmu::Camera &c) {
        c.stream.maxFrames = uint32_t(c.stream.frames);
        sent = c.stream.frames;
    });
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (delivered.load() < sent && std::chrono::steady_clock::now() < settle)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const test::GigeEmu::Camera::Stream st = emu.snapshot(0).stream;
    // The comparison keeps the unsigned subtraction from wrapping when more frames were delivered
    // than sent was set to.
    state.counters["frames lost"] = double(sent > delivered ? sent - delivered : 0);
    state.counters["resend packets"] = double(st.resent);
    // Both sums cover the same stretches of the loop, so 0.3 s of thread time over 3 s of
    // streaming reads as 10 %.
    state.counters["rx thread CPU %"] = wallNs > 0 ? 100.0 * double(cpuNs) / wallNs : 0;
    state.counters["rcvbuf"] = eng ? double(eng->rcvbuf) : 0;
    // The nominal rate of the stream, 0.995 Gbit/s, not a measured one; with a ceiling of 4 Gbit/s
    // the ratio below is about 0.25.
    const double payloadGbps = 1920.0 * 1080 * 8 * 60 / 1e9;
    state.counters["delivered / ceiling"] = ceiling > 0 ? payloadGbps / ceiling : 0;
    state.counters["line Gbit/s"] = kLineGbps;
    // Gives up the local share first, so that it does not keep the engine alive past the stop that
    // follows.
    eng.reset();
    device.StartCam(nullptr, 0);
    g.CloseCam();
    setGigeManager(nullptr);
    mngr->Stop();
}
// The loop thread mostly sleeps, so a count chosen from its CPU time would grow very large; three
// iterations keep the run to a few seconds.
BENCHMARK(BM_StreamIntoEngine)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

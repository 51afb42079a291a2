// A waited put's round trip through the manager thread against the emulator, beside a
// plain UDP ping-pong of the same sizes between two threads: the manager is woken by its
// wake byte, so the round trip should stay within a small multiple of the ping-pong.

#include <atomic>
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "camlib/gige/gige_interface.h"
#include "camlib/gige/gige_socket.h"
#include "tests/support/gige_emu/desc_builder.h"
#include "tests/support/gige_emu/gige_emu.h"
#include "tests/support/gige_emu/loopback_gige_net.h"

namespace
{

using namespace calvex;

// Times a blocking request to an emulated camera and, as the yardstick, a raw datagram exchange on
// loopback. The first benchmark starts the emulator and a manager attached to it, waits for
// discovery, opens a session and then sends one waited put per iteration. The second keeps an echo
// thread that answers each 30-byte request with 16 bytes. Teardown order matters in both: the
// session ends before the manager stops, and the echo thread is joined before its socket is
// closed.
void BM_WaitedPutRoundTrip(benchmark::State &state)
{
    test::GigeEmu emu;
    emu.addCamera(test::ValidDesc("bench"));
    emu.start();
    test::LoopbackGigeNet net(emu.host(), emu.discoveryPort());
    auto mngr = std::make_shared<GMngr>(std::function<void()>(), net);
    mngr->Start();
    std::shared_ptr<GCam> cam;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Discovery goes on in the background, so the camera is looked up every 2 ms for up to five
    // seconds.
    while (!cam && std::chrono::steady_clock::now() < end) {
        cam = GMngrFindCam(*mngr, "~bench");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!cam) {
        state.SkipWithError("camera not discovered");
        mngr->Stop();
        return;
    }
    cam->BeginSession(mngr->NextSessionByte());
    // Sent once before timing starts, so the loop measures only the repeated put.
    gige::PutRequest(*cam, NewCmd(gige::kCodeOpen), true, 0);
    for (auto _ : state) {
        if (gige::PutRequest(*cam, NewCmd(20), true, 0) != S_OK)
            state.SkipWithError("put failed");
    }
    cam->EndSession();
    mngr->Stop();
}
BENCHMARK(BM_WaitedPutRoundTrip)->UseRealTime();

void BM_UdpPingPong(benchmark::State &state)
{
    const int server = gige::SockNewUdp(false), client = gige::SockNewUdp(false);
    // Port 0 lets the kernel choose a free port; getsockname then writes it into a for the client
    // to connect to.
    sockaddr_in a = gige::MakeSockAddr("127.0.0.1", 0);
    socklen_t len = sizeof a;
    ::bind(server, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(server, reinterpret_cast<sockaddr *>(&a), &len);
    gige::SockConnect(client, a);
    std::atomic<bool> running{true};
    std::thread echo([&] {
        uint8_t buf[64];
        while (running) {
            pollfd p{server, POLLIN, 0};
            // The 50 ms limit makes the thread check running even when no request comes, so the
            // join cannot hang.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = ::recvfrom(server, buf, sizeof buf, 0,
                                         reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (n > 0)
                ::sendto(server, buf, 16, 0, reinterpret_cast<sockaddr *>(&from), fromLen);
        }
    });
    uint8_t req[30] = {'X', 'W', 0, 'P'}, ans[64];
    for (auto _ : state) {
        ::send(client, req, sizeof req, 0);
        pollfd p{client, POLLIN, 0};
        // A failed receive is retried, while one second without an answer ends the wait.
        while (::poll(&p, 1, 1000) > 0 && ::recv(client, ans, sizeof ans, 0) < 0) {
        }
    }
    running = false;
    echo.join();
    ::close(server);
    ::close(client);
}
BENCHMARK(BM_UdpPingPong)->UseRealTime();

} // namespace

/*
 * Reports made-up loopback adapters through the GigE network interface, so that the code above it
 * enumerates them as if they were real. The constructor fills the list from makeAdapter,
 * setAdapters swaps it whole, and the queries read it under mutex_, matching by adapter name where
 * they need one entry. The host, port and shared-memory name are set at construction and need no
 * lock.
 */
#include "tests/support/gige_emu/loopback_gige_net.h"

#include <arpa/inet.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace calvex::test
{

// Process id plus object address keep the shared-memory name distinct between test processes and
// between instances alive at once.
LoopbackGigeNet::LoopbackGigeNet(const std::string &host, uint16_t port, int count)
    : host_(host), port_(port),
      shmName_("/calvex-test-session-" + std::to_string(::getpid()) + "-" +
               std::to_string(reinterpret_cast<uintptr_t>(this)))
{
    for (int i = 0; i < count; ++i)
        adapters_.push_back(makeAdapter(i));
}

LoopbackGigeNet::~LoopbackGigeNet()
{
    // Uninstalls only itself: if another environment has been installed since, that one stays
    // current.
    if (&currentGigeNetEnv() == this)
        setCurrentGigeNetEnv(nullptr);
    ::shm_unlink(shmName_.c_str());
}

LoopbackGigeNet::Adapter LoopbackGigeNet::makeAdapter(int n)
{
    Adapter a;
    a.name = "emu" + std::to_string(n);
    // Any n but 0 gets the second address pair, so only 0 and 1 yield adapters with distinct
    // addresses.
    a.address = n == 0 ? "127.0.0.1" : "127.0.0.3";
    a.receive = n == 0 ? "127.0.0.2" : "127.0.0.4";
    const uint8_t mac[6] = {0x02, 0xee, 0x00, 0x00, 0x00, uint8_t(0x10 + n)};
    std::copy(mac, mac + 6, a.mac);
    a.ifindex = 100 + n;
    return a;
}

std::vector<GigeIfFacts> LoopbackGigeNet::interfaces() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<GigeIfFacts> out;
    for (const Adapter &a : adapters_) {
        GigeIfFacts f;
        f.name = a.name;
        f.hasAddress = true;
        f.up = true;
        f.family = AF_INET;
        in_addr addr{};
        ::inet_pton(AF_INET, a.address.c_str(), &addr);
        f.address = ntohl(addr.s_addr);
        f.mtu = a.mtu;
        f.arpType = 1;
        std::copy(a.mac, a.mac + 6, f.mac);
        f.ifindex = a.ifindex;
        out.push_back(f);
    }
    return out;
}

std::string LoopbackGigeNet::speedText(const std::string &ifname) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Adapter &a : adapters_) {
        if (a.name == ifname)
            return a.speed;
    }
    return {};
}

std::string LoopbackGigeNet::receiveBindHost(const GigeIfFacts &adapter) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Adapter &a : adapters_) {
        if (a.name == adapter.name)
            return a.receive;
    }
    return "127.0.0.2";
}

void LoopbackGigeNet::setAdapters(std::vector<Adapter> adapters)
{
    std::lock_guard<std::mutex> lock(mutex_);
    adapters_ = std::move(adapters);
}

std::vector<LoopbackGigeNet::Adapter> LoopbackGigeNet::adapters() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return adapters_;
}

} // namespace calvex::test

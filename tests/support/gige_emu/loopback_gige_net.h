#pragma once
// The network seam of GigE tests: one or two synthetic adapters on loopback (127.0.0.1 and
// 127.0.0.3, receiving on 127.0.0.2 and 127.0.0.4), discovery sent to the emulator's own
// address and port, and a session counter of this process's own. install() makes it the
// environment the manager starts with; nothing a test runs can reach another host.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "camlib/gige/gige_net_env.h"

namespace calvex::test
{

class LoopbackGigeNet final : public GigeNetEnv
{
public:
    struct Adapter {
        std::string name;
        std::string address;  // 127.0.0.1 or 127.0.0.3
        std::string receive;  // 127.0.0.2 or 127.0.0.4
        uint8_t mac[6] = {};
        int ifindex = 0;
        int mtu = 1500;
        std::string speed = "1000";
    };

    // count adapters (1 or 2); discovery goes to host:port (the emulator).
    LoopbackGigeNet(const std::string &host, uint16_t port, int count = 1);
    ~LoopbackGigeNet() override;

    std::vector<GigeIfFacts> interfaces() const override;
    std::string speedText(const std::string &ifname) const override;
    std::string broadcastHost() const override { return host_; }
    uint16_t discoveryPort() const override { return port_; }
    std::string receiveBindHost(const GigeIfFacts &adapter) const override;
    std::string shmName() const override { return shmName_; }

    void install() { setCurrentGigeNetEnv(this); }
    // Replaces the adapters the next enumeration reports.
    void setAdapters(std::vector<Adapter> adapters);
    std::vector<Adapter> adapters() const;
    static Adapter makeAdapter(int n); // n = 0 or 1

private:
    mutable std::mutex mutex_; // protects adapters_
    std::vector<Adapter> adapters_;
    std::string host_;
    uint16_t port_;
    std::string shmName_;
};

} // namespace calvex::test

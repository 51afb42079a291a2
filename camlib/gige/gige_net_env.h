#pragma once
// The network as the GigE manager sees it: the interface facts it filters adapters from,
// where discovery goes, where each adapter's receive socket binds and the name of the shared
// session counter. The base class is the real system; tests install a loopback fixture
// (tests/support/gige_emu) so that nothing ever leaves the machine.

#include <cstdint>
#include <string>
#include <vector>

namespace calvex
{

class SysEnv;

// One interface address as the system reports it.
struct GigeIfFacts {
    std::string name;
    bool hasAddress = false;
    bool up = false;
    bool loopback = false;
    int family = 0;         // AF_INET, AF_INET6, ...
    uint32_t address = 0;   // IPv4, host order
    bool wireless = false;
    int mtu = 0;
    int arpType = 0;        // 1 = Ethernet
    uint8_t mac[6] = {};
    int ifindex = 0;
};

class GigeNetEnv
{
public:
    virtual ~GigeNetEnv() = default;

    // Every interface address (getifaddrs and the interface ioctls).
    virtual std::vector<GigeIfFacts> interfaces() const;
    // The text of /sys/class/net/<name>/speed through the current SysEnv; empty when absent.
    virtual std::string speedText(const std::string &ifname) const;
    // Target host of discovery, of the network-configuration broadcasts and of socket B.
    virtual std::string broadcastHost() const { return "255.255.255.255"; }
    virtual uint16_t discoveryPort() const { return 59018; }
    // Where an adapter's receive socket binds (on its discovery socket's port).
    virtual std::string receiveBindHost(const GigeIfFacts & /*adapter*/) const
    {
        return "255.255.255.255";
    }
    // The POSIX shared-memory name of the session counter; empty keeps the counter in the
    // process.
    virtual std::string shmName() const { return "/{7c494dbc-b9b8-4e42-89ed-157256c67516}"; }
};

// True when an interface address may carry GigE cameras: named, with an address, up, not
// loopback, IPv4 and not 0.0.0.0, not wireless, MTU at least 1460, Ethernet.
bool AdapterUsable(const GigeIfFacts &facts);
// Link speed of a speed-file text: its decimal number, 0 when empty.
int ParseLinkSpeed(const std::string &text);

const GigeNetEnv &realGigeNetEnv();
// The environment the GigE manager starts with (the real one unless a test set another).
const GigeNetEnv &currentGigeNetEnv();
// Tests only; the environment is not owned and must outlive the manager.
void setCurrentGigeNetEnv(const GigeNetEnv *env);

} // namespace calvex

/*
 * Collects one record of facts per interface address by joining what getifaddrs reports with
 * per-interface ioctls, and judges from such a record whether the address can carry cameras. Link
 * speed comes separately, as text from sysfs that is then parsed to a number. An atomic pointer
 * selects the environment in use, and null there stands for the real system.
 */
#include "camlib/gige/gige_net_env.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "camlib/core/sys_env.h"

namespace calvex
{

namespace
{

std::atomic<const GigeNetEnv *> g_env{nullptr};

// The wireless-name query; its request record begins like ifreq and is not longer.
constexpr unsigned long kWirelessNameQuery = 0x8B01;

// The per-interface facts the ioctls give (one query socket for all of them).
void queryInterface(int fd, GigeIfFacts &f)
{
    struct ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", f.name.c_str());
    f.wireless = ::ioctl(fd, kWirelessNameQuery, &ifr) == 0;
    // The fields after the name share one union, so each answer overwrites the one before while
    // the name stays. The wireless query uses another record layout, hence the full reset before
    // the three plain queries.
    ifr = ifreq{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", f.name.c_str());
    if (::ioctl(fd, SIOCGIFMTU, &ifr) == 0)
        f.mtu = ifr.ifr_mtu;
    if (::ioctl(fd, SIOCGIFHWADDR, &ifr) == 0) {
        f.arpType = ifr.ifr_hwaddr.sa_family;
        std::memcpy(f.mac, ifr.ifr_hwaddr.sa_data, 6);
    }
    if (::ioctl(fd, SIOCGIFINDEX, &ifr) == 0)
        f.ifindex = ifr.ifr_ifindex;
}

} // namespace

std::vector<GigeIfFacts> GigeNetEnv::interfaces() const
{
    std::vector<GigeIfFacts> out;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The list has one entry per address, so an interface with several addresses appears several
    // times.
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        GigeIfFacts f;
        f.name = a->ifa_name ? a->ifa_name : "";
        f.hasAddress = a->ifa_addr != nullptr;
        f.up = a->ifa_flags & IFF_UP;
        f.loopback = a->ifa_flags & IFF_LOOPBACK;
        f.family = a->ifa_addr ? a->ifa_addr->sa_family : 0;
        if (f.family == AF_INET)
            f.address = ntohl(reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr);
        // Without a query socket the entries are still returned, with MTU and hardware type left
        // at 0, which AdapterUsable rejects.
        if (fd >= 0 && !f.name.empty() && f.family == AF_INET)
            queryInterface(fd, f);
        out.push_back(f);
    }
    if (fd >= 0)
        ::close(fd);
    ::freeifaddrs(list);
    return out;
}

std::string GigeNetEnv::speedText(const std::string &ifname) const
{
    char path[128];
    std::snprintf(path, sizeof path, "/sys/class/net/%s/speed", ifname.c_str());
    FILE *f = currentSysEnv().openFile(path, "r");
    if (!f)
        return {};
    char buf[32] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    return std::string(buf, n);
}

bool AdapterUsable(const GigeIfFacts &f)
{
    return f.hasAddress && !f.name.empty() && f.up && !f.loopback && f.family == AF_INET &&
           f.address != 0 && !f.wireless && f.mtu >= 1460 && f.arpType == 1;
}

int ParseLinkSpeed(const std::string &text)
{
    // strtol stops at the first non-digit, so "1000\n" gives 1000; "-1" comes through as -1, and
    // text without digits gives 0.
    return text.empty() ? 0 : int(std::strtol(text.c_str(), nullptr, 10));
}

const GigeNetEnv &realGigeNetEnv()
{
    static const GigeNetEnv env;
    return env;
}

const GigeNetEnv &currentGigeNetEnv()
{
    const GigeNetEnv *env = g_env.load();
    return env ? *env : realGigeNetEnv();
}

void setCurrentGigeNetEnv(const GigeNetEnv *env)
{
    g_env.store(env);
}

} // namespace calvex

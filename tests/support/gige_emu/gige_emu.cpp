#include "tests/support/gige_emu/gige_emu.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "camlib/gige/gige_socket.h"
#include "tests/support/gige_emu/desc_builder.h"

namespace calvex::test
{

using gige::rd32;
using gige::wr32;

namespace
{

constexpr int kPollCapMs = 20;

uint64_t steadyMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

int bindUdp(const std::string &host, uint16_t *port)
{
    int fd = gige::SockNewUdp(false);
    sockaddr_in a = gige::MakeSockAddr(host, 0);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        gige::SockClose(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

std::vector<uint8_t> header(uint8_t session, char type, uint32_t seq, uint32_t code, size_t size)
{
    std::vector<uint8_t> p(std::max<size_t>(size, 12), 0);
    p[0] = 'X';
    p[1] = 'W';
    p[2] = session;
    p[3] = uint8_t(type);
    wr32(&p[4], seq);
    wr32(&p[8], code);
    return p;
}

void copyOut(const std::vector<uint8_t> &from, size_t at, uint8_t *to, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        to[i] = at + i < from.size() ? from[at + i] : 0xFF;
}

void copyIn(std::vector<uint8_t> &to, size_t at, const uint8_t *from, size_t n)
{
    if (at >= to.size())
        return;
    std::memcpy(&to[at], from, std::min(n, to.size() - at));
}

} // namespace

GigeEmu::GigeEmu(const std::string &host) : host_(host)
{
    discoveryFd_ = bindUdp(host_, &discoveryPort_);
    wakeFd_ = calvex::sockloop();
}

GigeEmu::~GigeEmu()
{
    running_ = false;
    if (wakeFd_ >= 0) {
        const char t = 't';
        [[maybe_unused]] ssize_t r = ::send(wakeFd_, &t, 1, 0);
    }
    if (thread_.joinable())
        thread_.join();
    gige::SockClose(discoveryFd_);
    gige::SockClose(wakeFd_);
    for (int &fd : controlFds_)
        gige::SockClose(fd);
}

int GigeEmu::addCamera(const gige::GDesc &desc)
{
    uint16_t port = 0;
    const int fd = bindUdp(host_, &port);
    std::lock_guard<std::mutex> lock(mutex_);
    Camera c;
    c.desc = desc;
    c.desc.ctrlport = port;
    cams_.push_back(c);
    controlFds_.push_back(fd);
    controlPorts_.push_back(port);
    hostAddr_.push_back(0);
    hostPort_.push_back(0);
    return int(cams_.size() - 1);
}

void GigeEmu::start()
{
    running_ = true;
    thread_ = std::thread([this] { loop(); });
}

uint16_t GigeEmu::controlPort(int cam) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return controlPorts_.at(size_t(cam));
}

void GigeEmu::edit(int cam, const std::function<void(Camera &)> &fn)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fn(cams_.at(size_t(cam)));
}

GigeEmu::Camera GigeEmu::snapshot(int cam) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cams_.at(size_t(cam));
}

void GigeEmu::sendEvent(int cam, uint32_t seq, uint32_t code, const std::vector<uint8_t> &data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Camera &c = cams_.at(size_t(cam));
    std::vector<uint8_t> p = header(c.session, 'E', seq, code, 12);
    p.insert(p.end(), data.begin(), data.end());
    queueSend(controlFds_[size_t(cam)], p, hostAddr_[size_t(cam)], hostPort_[size_t(cam)]);
}

void GigeEmu::sendNotify(int cam, uint32_t seq, uint32_t code, int32_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Camera &c = cams_.at(size_t(cam));
    std::vector<uint8_t> p = header(c.session, 'N', seq, code, 28);
    wr32(&p[12], uint32_t(value));
    queueSend(controlFds_[size_t(cam)], p, hostAddr_[size_t(cam)], hostPort_[size_t(cam)]);
}

std::vector<GigeEmu::Received> GigeEmu::log() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void GigeEmu::clearLog()
{
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

bool GigeEmu::waitFor(const std::function<bool(const std::vector<Received> &)> &pred,
                      uint32_t timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return logged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return pred(log_); });
}

void GigeEmu::queueSend(int fd, std::vector<uint8_t> bytes, uint32_t toAddr, uint16_t toPort,
                        uint32_t delayMs)
{
    // Loopback only, whatever the test asked for.
    if ((ntohl(toAddr) >> 24) != 127 || toPort == 0)
        return;
    pending_.push_back({steadyMs() + delayMs, fd, std::move(bytes), toAddr, toPort});
}

void GigeEmu::record(int socket, const uint8_t *p, size_t len, uint16_t fromPort)
{
    Received r;
    r.fromPort = ntohs(fromPort);
    r.timeMs = steadyMs();
    r.socket = socket;
    r.raw.assign(p, p + len);
    if (len >= 4) {
        r.session = p[2];
        r.type = char(p[3]);
    }
    if (len >= 12) {
        r.seq = rd32(p + 4);
        r.code = rd32(p + 8);
    }
    for (size_t i = 0; i < 4 && 16 + 4 * i <= len; ++i)
        r.val[i] = rd32(p + 12 + 4 * i);
    log_.push_back(std::move(r));
    logged_.notify_all();
}

std::vector<uint8_t> GigeEmu::blobFor(const Camera &c) const
{
    return BuildDescriptorBlob(c.desc);
}

void GigeEmu::loop()
{
    uint8_t buf[2048];
    while (running_) {
        std::vector<pollfd> fds;
        fds.push_back({discoveryFd_, POLLIN, 0});
        fds.push_back({wakeFd_, POLLIN, 0});
        for (int fd : controlFds_)
            fds.push_back({fd, POLLIN, 0});
        int timeout = kPollCapMs;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const uint64_t now = steadyMs();
            for (const Pending &p : pending_)
                timeout = std::min<int>(timeout, p.dueMs > now ? int(p.dueMs - now) : 0);
        }
        ::poll(fds.data(), fds.size(), timeout);
        if (!running_)
            break;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            for (;;) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                const ssize_t n = ::recvfrom(fds[i].fd, buf, sizeof buf, 0,
                                             reinterpret_cast<sockaddr *>(&from), &fromLen);
                if (n < 0)
                    break;
                if (i == 1)
                    continue; // wake byte
                if (n < 4 || buf[0] != 'X' || buf[1] != 'W') {
                    foreign_.fetch_add(1);
                    continue;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                if (i == 0)
                    onDiscoverySocket(buf, size_t(n), from.sin_addr.s_addr, from.sin_port);
                else
                    onControl(int(i - 2), buf, size_t(n), from.sin_addr.s_addr, from.sin_port);
            }
        }
        std::vector<Pending> due;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const uint64_t now = steadyMs();
            for (Camera &c : cams_) {
                if (c.session && now - c.lastHeartbeatMs > c.heartbeatTimeoutMs) {
                    c.session = 0;
                    c.hasHost = false;
                }
            }
            auto split = std::stable_partition(pending_.begin(), pending_.end(),
                                               [now](const Pending &p) { return p.dueMs > now; });
            due.assign(std::make_move_iterator(split), std::make_move_iterator(pending_.end()));
            pending_.erase(split, pending_.end());
        }
        for (const Pending &p : due) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = p.toAddr;
            to.sin_port = p.toPort;
            // Exact lengths: a camera need not pad its answers.
            ::sendto(p.fd, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr *>(&to), sizeof to);
        }
    }
}

void GigeEmu::onDiscoverySocket(const uint8_t *p, size_t len, uint32_t fromAddr, uint16_t fromPort)
{
    record(0, p, len, fromPort);
    // The fixture adapter receives one address above the one it sends from.
    const uint32_t replyAddr = htonl(ntohl(fromAddr) + 1);
    if (p[3] == 'B') {
        for (const Camera &c : cams_) {
            if (!c.discoverySilent)
                queueSend(discoveryFd_, BuildDiscoveryAnswer(blobFor(c)), replyAddr, fromPort);
        }
        return;
    }
    if (p[3] != 'P' || len < 12)
        return;
    const uint32_t code = rd32(p + 8);
    const uint8_t *body = p + 12;
    for (Camera &c : cams_) {
        const auto script = c.scripts.find(code);
        if (code == gige::kCodeWriteMac && len >= 24 && std::memcmp(body + 6, c.desc.mac, 6) == 0) {
            if (script != c.scripts.end() && script->second.silent)
                return;
            std::memcpy(c.desc.mac, body, 6);
        } else if (code == gige::kCodeWriteIp && len >= 27 &&
                   std::memcmp(body + 4, c.desc.mac, 6) == 0) {
            if (script != c.scripts.end() && script->second.silent)
                return;
            c.desc.addr3 = gige::DottedIp(body + 10);
            c.desc.ipmode = body[14];
        } else {
            continue;
        }
        queueSend(discoveryFd_, header(0, 'R', rd32(p + 4), code, 12), replyAddr, fromPort);
        return;
    }
}

void GigeEmu::onControl(int cam, const uint8_t *p, size_t len, uint32_t fromAddr, uint16_t fromPort)
{
    record(1 + cam, p, len, fromPort);
    Camera &c = cams_[size_t(cam)];
    const size_t k = size_t(cam);
    const uint64_t now = steadyMs();
    const char type = char(p[3]);
    const int fd = controlFds_[k];
    if (type == 'O') {
        const bool held = c.session && c.hasHost &&
                          (c.session != p[2] || hostAddr_[k] != fromAddr || hostPort_[k] != fromPort);
        std::vector<uint8_t> r = header(p[2], 'O', 0, 0, 30);
        wr32(&r[8], 0);
        if (c.busy || held) {
            r[4] = 'B';
        } else {
            c.session = p[2];
            c.hasHost = true;
            c.lastHeartbeatMs = now;
            hostAddr_[k] = fromAddr;
            hostPort_[k] = fromPort;
        }
        if (!c.silent)
            queueSend(fd, r, fromAddr, fromPort);
        return;
    }
    if (type == 'C') {
        c.session = 0;
        c.hasHost = false;
        if (!c.silent)
            queueSend(fd, header(p[2], 'C', 0, 0, 30), fromAddr, fromPort);
        return;
    }
    if ((type != 'P' && type != 'G') || len < 12)
        return;
    const uint32_t seq = rd32(p + 4);
    const uint32_t code = rd32(p + 8);
    const uint32_t v0 = len >= 16 ? rd32(p + 12) : 0;
    const uint32_t v1 = len >= 20 ? rd32(p + 16) : 0;
    if (code == gige::kCodeHeartbeat) {
        if (c.session && p[2] == c.session)
            c.lastHeartbeatMs = now;
        return;
    }
    std::vector<uint8_t> data;
    const uint32_t zone = (code >> 16) & 0xFF;
    if (type == 'P') {
        if (gige::isTextCode(code) && len >= 21) {
            c.texts[code].assign(reinterpret_cast<const char *>(p + 21),
                                 std::min<size_t>(p[20], len - 21));
        } else if (code == gige::kCodeEepromBlock && len >= 20) {
            copyIn(c.eeprom, v0, p + 20, std::min<size_t>(v1, len - 20));
        } else if (code == gige::kCodeEepromWrite && len >= 16) {
            copyIn(c.eeprom, v0, p + 16, len - 16);
        } else if (gige::isZoneWrite(code) && len >= 20) {
            auto &z = c.flash[zone];
            if (z.size() < v0 + 1024)
                z.resize(v0 + 1024, 0xFF);
            copyIn(z, v0, p + 20, len - 20);
        } else {
            c.params[code] = int32_t(v0);
        }
    } else if (gige::isTextCode(code)) {
        // The answer data: byte 8 the length, the text from byte 9.
        const std::string &t = c.texts[code];
        const size_t n = std::min<size_t>(t.size(), 127);
        data.assign(1288, 0);
        data[8] = uint8_t(n);
        std::memcpy(&data[9], t.data(), n);
    } else if (code == gige::kCodeEepromRead) {
        data.assign(1028, 0);
        wr32(&data[0], v0);
        copyOut(c.eeprom, v0, &data[4], 1024);
    } else if (gige::isZoneRead(code)) {
        data.assign(1032, 0);
        wr32(&data[0], v0);
        wr32(&data[4], v1);
        copyOut(c.flash[zone], v0, &data[8], 1024);
    } else if (code == gige::kCodeCountedRead) {
        data.assign(1288, 0);
        const uint32_t n = std::min<uint32_t>(v0, 1280);
        wr32(&data[0], n);
        copyOut(c.eeprom, v1, &data[8], n);
    } else if (code == gige::kCodeBlockRead) {
        data.assign(1288, 0);
        copyOut(c.eeprom, v0, &data[8], 1280);
    } else {
        data.assign(4, 0);
        wr32(&data[0], uint32_t(c.params[code]));
    }
    if (c.silent)
        return;
    Script script;
    if (auto it = c.scripts.find(code); it != c.scripts.end())
        script = it->second;
    if (script.silent)
        return;
    if (!script.data.empty())
        data = script.data;
    const uint8_t session = p[2];
    std::vector<uint8_t> r = header(session, script.result ? 'r' : 'R', seq, code, 12);
    if (script.result) {
        r.resize(16);
        wr32(&r[12], uint32_t(script.result));
    }
    if (type == 'G')
        r.insert(r.end(), data.begin(), data.end());
    const uint32_t toAddr = c.hasHost ? hostAddr_[k] : fromAddr;
    const uint16_t toPort = c.hasHost ? hostPort_[k] : fromPort;
    queueSend(fd, r, toAddr, toPort, script.delayMs);
}

} // namespace calvex::test

/*
 * Plays one or more cameras over loopback UDP, with a thread for discovery and control and another
 * for image streams. Requests change the Camera state under one mutex and are logged. Control
 * answers are queued with a due time and sent by the control thread, while stream packets go out
 * at once from the stream thread. Per-camera vectors run in parallel and share the camera's index.
 * Add all cameras before start(), because both threads walk the socket vectors without the lock.
 * Frames are computed from their number, so a resend needs no stored copy.
 */
#include "tests/support/gige_emu/gige_emu.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "camlib/gige/gige_socket.h"
#include "camlib/gige/gige_stream.h"
#include "tests/support/gige_emu/desc_builder.h"

namespace calvex::test
{

using gige::rd32;
using gige::wr32;

namespace
{

// Longest sleep of the control thread. queueSend doesn't wake it, so an event queued by a test
// thread may wait this long, and heartbeat expiry is checked at the same grain.
constexpr int kPollCapMs = 20;

// Monotonic, so a change of the wall clock can't expire a session or release a delayed answer
// early.
uint64_t steadyMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Binding to port 0 lets the system pick a free port, which getsockname then reads back; port
// receives it in host byte order. On failure the result is -1 and port is left untouched.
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

// Builds the common start of an answer. The size is raised to 12 if smaller, so the two words fit,
// and bytes beyond them stay zero.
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

// Reads past the end give 0xFF instead of failing. From a 4096-byte store, 1024 bytes at 4000 are
// 96 stored bytes and 928 of 0xFF.
void copyOut(const std::vector<uint8_t> &from, size_t at, uint8_t *to, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        to[i] = at + i < from.size() ? from[at + i] : 0xFF;
}

void copyIn(std::vector<uint8_t> &to, size_t at, const uint8_t *from, size_t n)
{
    // This must come before the subtraction below, which would wrap for an address past the end. A
    // write that starts inside is cut at the end of the store.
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
    // The flag has to be cleared before the wake byte is sent, or the control thread could wake,
    // see it still set and go back to sleep. The stream thread needs no wake, as its poll lasts at
    // most 1 ms.
    running_ = false;
    if (wakeFd_ >= 0) {
        const char t = 't';
        [[maybe_unused]] ssize_t r = ::send(wakeFd_, &t, 1, 0);
    }
    if (thread_.joinable())
        thread_.join();
    if (streamThread_.joinable())
        streamThread_.join();
    // Sockets are closed only after both joins, so neither thread can poll a descriptor that has
    // been closed or reused.
    for (int &fd : streamFds_)
        gige::SockClose(fd);
    gige::SockClose(discoveryFd_);
    gige::SockClose(wakeFd_);
    for (int &fd : controlFds_)
        gige::SockClose(fd);
}

int GigeEmu::addCamera(const gige::GDesc &desc)
{
    uint16_t port = 0;
    const int fd = bindUdp(host_, &port);
    uint16_t sport = 0;
    const int sfd = bindUdp(host_, &sport);
    if (sfd >= 0) {
        // Frames go out in bursts; the default send buffer would make sendto fail.
        const int big = 4 << 20;
        ::setsockopt(sfd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Camera c;
    c.desc = desc;
    // The ports really bound replace those of the caller's descriptor, so the discovery answer
    // leads the host to these sockets.
    c.desc.ctrlport = port;
    c.desc.streamport = sport;
    streamFds_.push_back(sfd);
    streamPorts_.push_back(sport);
    streamHostAddr_.push_back(0);
    streamHostPort_.push_back(0);
    // Must not be zero, because nextRandom would then return zero forever.
    rng_.push_back(1);
    cams_.push_back(c);
    controlFds_.push_back(fd);
    controlPorts_.push_back(port);
    hostAddr_.push_back(0);
    hostPort_.push_back(0);
    return int(cams_.size() - 1);
}

void GigeEmu::start()
{
    // Set before the threads exist, as each leaves its loop as soon as it reads false.
    running_ = true;
    thread_ = std::thread([this] { loop(); });
    streamThread_ = std::thread([this] { streamLoop(); });
}

uint16_t GigeEmu::controlPort(int cam) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return controlPorts_.at(size_t(cam));
}

// fn runs with the mutex held. It must not call back into methods that lock, such as snapshot() or
// log(), since that would deadlock; keep it short, as both threads wait meanwhile.
void GigeEmu::edit(int cam, const std::function<void(Camera &)> &fn)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fn(cams_.at(size_t(cam)));
}

uint16_t GigeEmu::streamPort(int cam) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return streamPorts_.at(size_t(cam));
}

GigeEmu::Camera GigeEmu::snapshot(int cam) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cams_.at(size_t(cam));
}

// The data follows the 12-byte header directly. The target is the host of the last granted open;
// before the first one the port is 0 and queueSend drops the event.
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
    // Sixteen bytes follow the header: the value in the first four, zeros in the rest.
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

// The predicate sees the whole log, so entries from before the call count too; use clearLog()
// first to wait for something new. It is checked at once and after each record(), with the mutex
// held, so it must not call locking methods. Returns false if it still fails at the timeout.
bool GigeEmu::waitFor(const std::function<bool(const std::vector<Received> &)> &pred,
                      uint32_t timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return logged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return pred(log_); });
}

// The caller holds mutex_. Address and port are in network byte order, hence the ntohl before the
// top byte is compared.
void GigeEmu::queueSend(int fd, std::vector<uint8_t> bytes, uint32_t toAddr, uint16_t toPort,
                        uint32_t delayMs)
{
    // Loopback only, whatever the test asked for.
    if ((ntohl(toAddr) >> 24) != 127 || toPort == 0)
        return;
    pending_.push_back({steadyMs() + delayMs, fd, std::move(bytes), toAddr, toPort});
}

// The caller holds mutex_. The socket number is 0 for discovery, 1 + camera for control and 1000 +
// camera for streams. Short datagrams are logged too, with only the fields they are long enough to
// hold.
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
    // Only complete words are read: a 20-byte datagram fills val[0] and val[1].
    for (size_t i = 0; i < 4 && 16 + 4 * i <= len; ++i)
        r.val[i] = rd32(p + 12 + 4 * i);
    log_.push_back(std::move(r));
    logged_.notify_all();
}

std::vector<uint8_t> GigeEmu::blobFor(const Camera &c) const
{
    // Built anew for each answer, so address changes and edits by a test show up in the next
    // discovery.
    return BuildDescriptorBlob(c.desc);
}

void GigeEmu::loop()
{
    uint8_t buf[2048];
    while (running_) {
        std::vector<pollfd> fds;
        // The order matters below: index 0 is discovery, 1 the wake socket, and camera k sits at 2
        // + k.
        fds.push_back({discoveryFd_, POLLIN, 0});
        fds.push_back({wakeFd_, POLLIN, 0});
        for (int fd : controlFds_)
            fds.push_back({fd, POLLIN, 0});
        int timeout = kPollCapMs;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const uint64_t now = steadyMs();
            // Sleeps no longer than until the earliest queued answer; one already due makes the
            // timeout 0.
            for (const Pending &p : pending_)
                timeout = std::min<int>(timeout, p.dueMs > now ? int(p.dueMs - now) : 0);
        }
        ::poll(fds.data(), fds.size(), timeout);
        if (!running_)
            break;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            // Drains the socket until recvfrom fails, so the sockets have to be non-blocking.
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
                // Session 0 means nobody holds the camera. A host silent for longer than the
                // timeout loses it, and another may then open it.
                if (c.session && now - c.lastHeartbeatMs > c.heartbeatTimeoutMs) {
                    c.session = 0;
                    c.hasHost = false;
                }
            }
            // Entries still waiting move to the front and due ones to the back, both in queue
            // order. The due ones are taken out so that sendto runs without the lock.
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
        // One answer per camera, all from the shared discovery socket, so the host tells them
        // apart by the blob.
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
        // The body holds the new MAC, then the current one, which selects the camera. The other
        // cameras are passed over.
        if (code == gige::kCodeWriteMac && len >= 24 && std::memcmp(body + 6, c.desc.mac, 6) == 0) {
            // Here a silent script also suppresses the write, unlike on the control socket, where
            // the change is made and only the answer is missing.
            if (script != c.scripts.end() && script->second.silent)
                return;
            // The MAC changes at once, so the next request has to address the camera by the new
            // one.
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
        // Another session number, address or port counts as a different host and is refused with
        // 'B'. The same host repeating its open is granted again, which also renews the heartbeat.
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
        // A silent camera still takes the session; only its answer is missing.
        if (!c.silent)
            queueSend(fd, r, fromAddr, fromPort);
        return;
    }
    // The target is picked before hasHost is cleared, otherwise the answer would go to the sender.
    if (type == 'C') {
        // Like every answer, to the session's host: the close itself may come from the
        // host's other socket, which nobody reads.
        const uint32_t toAddr = c.hasHost ? hostAddr_[k] : fromAddr;
        const uint16_t toPort = c.hasHost ? hostPort_[k] : fromPort;
        c.session = 0;
        c.hasHost = false;
        if (!c.silent)
            queueSend(fd, header(p[2], 'C', 0, 0, 30), toAddr, toPort);
        return;
    }
    if ((type != 'P' && type != 'G') || len < 12)
        return;
    const uint32_t seq = rd32(p + 4);
    const uint32_t code = rd32(p + 8);
    const uint32_t v0 = len >= 16 ? rd32(p + 12) : 0;
    const uint32_t v1 = len >= 20 ? rd32(p + 16) : 0;
    // Heartbeats get no answer, and one with the wrong session number doesn't extend the session.
    if (code == gige::kCodeHeartbeat) {
        if (c.session && p[2] == c.session)
            c.lastHeartbeatMs = now;
        return;
    }
    std::vector<uint8_t> data;
    // Bits 16 to 23 of the code number the flash zone.
    const uint32_t zone = (code >> 16) & 0xFF;
    if (type == 'P') {
        // Byte 20 gives the text length and the text starts at 21; a length beyond the datagram is
        // cut to what arrived.
        if (gige::isTextCode(code) && len >= 21) {
            c.texts[code].assign(reinterpret_cast<const char *>(p + 21),
                                 std::min<size_t>(p[20], len - 21));
        } else if (code == gige::kCodeEepromBlock && len >= 20) {
            // Block length, then address, as the counted read.
            copyIn(c.eeprom, v1, p + 20, std::min<size_t>(v0, len - 20));
        } else if (code == gige::kCodeEepromWrite && len >= 16) {
            copyIn(c.eeprom, v0, p + 16, len - 16);
        } else if (gige::isZoneWrite(code) && len >= 20) {
            auto &z = c.flash[zone];
            // A zone grows on demand, and bytes not yet written hold 0xFF. A first write at 65536
            // makes it 66560 bytes long.
            if (z.size() < v0 + 1024)
                z.resize(v0 + 1024, 0xFF);
            copyIn(z, v0, p + 20, len - 20);
        } else {
            // Kept under its code, so a later read of that code returns it; one that was never
            // written reads 0.
            c.params[code] = int32_t(v0);
        }
    } else if (gige::isTextCode(code)) {
        // The answer data: byte 8 the length, the text from byte 9.
        const std::string &t = c.texts[code];
        // At most 127 bytes are returned. An unknown code creates an empty text and answers with
        // length 0.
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
        // The count is limited to 1280, which with the 8 bytes in front fills the 1288-byte answer
        // exactly. The limited count is what the answer reports.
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
    // Checked after the request has taken effect, so a test can lose the answer to a write that
    // was in fact made. The same goes for script.silent.
    if (c.silent)
        return;
    Script script;
    if (auto it = c.scripts.find(code); it != c.scripts.end())
        script = it->second;
    if (script.silent)
        return;
    // Empty script data means the normal answer; it can't be used to ask for an empty one.
    if (!script.data.empty())
        data = script.data;
    const uint8_t session = p[2];
    // A nonzero result turns the type into 'r' and puts the result at byte 12. A read still
    // appends its data behind it.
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


// ---- stream side ----------------------------------------------------------------------------

namespace
{

// Zero would stay zero, so states start nonzero. From 1 the first value is 270369, which is 369
// modulo 1000: a drop rate of 100 per mille lets that packet through.
uint32_t nextRandom(uint32_t &state)
{
    // xorshift: seeded, the same injections in every run.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

} // namespace

// The code comes from the host's start request, and an unlisted one gives 8800. It fixes how a
// frame is cut up, so sendFrame and sendPacket must both use it.
uint32_t GigeEmu::payloadOf(const Camera &c) const
{
    switch (c.stream.payloadCode) {
    case 1:
        return 1408;
    case 2:
        return 4000;
    case 0:
        return 8000;
    default:
        return 8800;
    }
}

// Gives a test the bytes a frame was sent with, as long as the stream settings and descriptor
// haven't changed since.
std::vector<uint8_t> GigeEmu::frameBytes(int cam, uint32_t fno) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frameLocked(cams_.at(size_t(cam)), fno);
}

// The caller holds mutex_. The frame is the pixel pattern followed by extrabytes of trailer, and
// depends only on its arguments, so a resend yields the same bytes.
std::vector<uint8_t> GigeEmu::frameLocked(const Camera &c, uint32_t fno) const
{
    const auto &st = c.stream;
    uint32_t w = 0, h = 0;
    if (st.res < c.desc.res.size()) {
        w = c.desc.res[st.res].width;
        h = c.desc.res[st.res].height;
    }
    // A region with both a width and a height replaces the size of the resolution.
    if (st.roi[2] && st.roi[3]) {
        w = st.roi[2];
        h = st.roi[3];
    }
    const uint32_t image = gige::ImageBytes(w, h, st.format);
    const uint32_t trailer = uint32_t(std::max<int32_t>(c.desc.extrabytes, 0));
    std::vector<uint8_t> f(size_t(image) + trailer, 0);
    for (uint32_t i = 0; i < image; ++i)
        f[i] = PatternByte(fno, i);
    const size_t len = f.size();
    for (const gige::GFrameInfo &item : c.desc.frameinfo) {
        const uint32_t size = item.id == 13 ? 60 : item.id == 1 ? 8 : 4;
        const uint32_t off = uint32_t(std::max<int16_t>(item.offset, 0));
        // The offset counts back from the frame's end. An item is skipped if it would run past
        // that end or start inside the image.
        if (off < size || off > trailer)
            continue;
        uint8_t *q = &f[len - off];
        if (item.id == 0) {
            wr32(q, fno);
        } else if (item.id == 1) {
            // The product needs 64 bits: frame 5000 gives 5000015000, sent as low word 705047704
            // and high word 1.
            const uint64_t raw = uint64_t(fno) * 1000003u;
            wr32(q, uint32_t(raw));
            wr32(q + 4, uint32_t(raw >> 32));
        } else if (item.id == 13) {
            // 2024-01-01 00:00:00 start, one second later the end, no position.
            const uint8_t start[15] = {2, 4, 0, 1, 0, 1, 0, 0, 0};
            std::memcpy(q, start, 15);
            std::memcpy(q + 15, start, 15);
            q[15 + 8] = 1;
            q[30] = 0x15;
            q[31] = 0x15;
            q[53] = 1;
        }
    }
    return f;
}

void GigeEmu::sendPacket(int cam, uint32_t fno, uint32_t pno, const std::vector<uint8_t> &frame,
                         bool resend)
{
    Camera &c = cams_[size_t(cam)];
    const uint32_t payload = payloadOf(c);
    // Rounded up: 2073600 bytes at 8000 make 260 packets, the last carrying 1600.
    const uint32_t tot = uint32_t((frame.size() + payload - 1) / payload);
    if (pno >= tot)
        return;
    // With hdroffset set, two zero bytes come before the header and shift everything after it.
    const size_t pre = c.desc.hdroffset ? 2 : 0;
    const size_t at = size_t(pno) * payload;
    // The last packet carries just the remainder. Any oversize is added as zeros behind the real
    // data, to give the host a datagram longer than it expects.
    const size_t n = std::min<size_t>(payload, frame.size() - at) + c.stream.oversize;
    std::vector<uint8_t> d(pre + 16 + n, 0);
    uint8_t *h = d.data() + pre;
    h[0] = 'X';
    h[1] = 'W';
    wr32(h + 4, fno);
    wr32(h + 8, pno);
    wr32(h + 12, tot);
    std::memcpy(h + 16, frame.data() + at, std::min<size_t>(payload, frame.size() - at));
    const uint32_t to = streamHostAddr_[size_t(cam)];
    const uint16_t port = streamHostPort_[size_t(cam)];
    if ((ntohl(to) >> 24) != 127 || port == 0)
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = to;
    a.sin_port = port;
    ::sendto(streamFds_[size_t(cam)], d.data(), d.size(), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr *>(&a), sizeof a);
    ++c.stream.packets;
    // Headers aren't counted, but duplicates, resends and oversize are, and the byte-rate pacing
    // in streamLoop works from this sum.
    c.stream.sentBytes += n;
    if (resend)
        ++c.stream.resent;
}

namespace
{

// Sends the 8-byte stream messages: 'A' names the latest frame, 'D' says a requested frame won't
// be resent.
void sendControl(int fd, uint32_t to, uint16_t port, uint8_t sid, char type, uint32_t fno)
{
    if ((ntohl(to) >> 24) != 127 || port == 0)
        return;
    uint8_t p[8] = {'X', 'W', sid, uint8_t(type)};
    wr32(p + 4, fno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = to;
    a.sin_port = port;
    ::sendto(fd, p, sizeof p, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&a), sizeof a);
}

} // namespace

// Sends one frame and the 'A' that closes it; the caller holds mutex_. Drops, swaps and duplicates
// are applied here only, so a resend isn't subject to them.
void GigeEmu::sendFrame(int cam)
{
    Camera &c = cams_[size_t(cam)];
    auto &st = c.stream;
    if (st.restartNumbering) {
        st.restartNumbering = false;
        st.nextFno = 1;
    }
    const uint32_t fno = st.nextFno++;
    const std::vector<uint8_t> frame = frameLocked(c, fno);
    const uint32_t payload = payloadOf(c);
    const uint32_t tot = uint32_t((frame.size() + payload - 1) / payload);
    std::vector<uint32_t> order(tot);
    for (uint32_t i = 0; i < tot; ++i)
        order[i] = i;
    uint32_t &rng = rng_[size_t(cam)];
    for (uint32_t i = 0; i + 1 < tot; ++i) {
        // Exchanges neighbours within the frame. With swapEvery 4 and no packets sent before, the
        // order is 0 1 2 4 3 5 6 8 7; the extra step keeps a packet from being moved twice.
        if (st.swapEvery && (st.packets + i + 1) % st.swapEvery == 0) {
            std::swap(order[i], order[i + 1]);
            ++i;
        }
    }
    for (uint32_t pno : order) {
        // The entry is used up by its first match, so the packet is lost once and can then be
        // fetched with 'L'.
        auto once = std::find(st.dropOnce.begin(), st.dropOnce.end(), std::make_pair(fno, pno));
        if (once != st.dropOnce.end()) {
            st.dropOnce.erase(once);
            ++st.dropped;
            continue;
        }
        if (st.dropPerMille && nextRandom(rng) % 1000 < st.dropPerMille) {
            ++st.dropped;
            continue;
        }
        sendPacket(cam, fno, pno, frame, false);
        if (st.dupPerMille && nextRandom(rng) % 1000 < st.dupPerMille) {
            sendPacket(cam, fno, pno, frame, false);
            ++st.duplicates;
        }
    }
    ++st.frames;
    sendControl(streamFds_[size_t(cam)], streamHostAddr_[size_t(cam)],
                streamHostPort_[size_t(cam)], c.session, 'A', fno);
    ++st.aSent;
    st.lastAMs = steadyMs();
}

void GigeEmu::onStream(int cam, const uint8_t *p, size_t len, uint32_t fromAddr,
                       uint16_t fromPort)
{
    Camera &c = cams_[size_t(cam)];
    auto &st = c.stream;
    const char type = char(p[3]);
    // The host's 'A' messages are handled but left out of the log.
    if (type == 'S' || type == 'T' || type == 'L')
        record(1000 + cam, p, len, fromPort);
    if (type == 'S' && len >= 18) {
        // Taken from every start request, even while running, so a repeated one can redirect the
        // stream without restarting it.
        streamHostAddr_[size_t(cam)] = fromAddr;
        streamHostPort_[size_t(cam)] = fromPort;
        if (!st.running) {
            st.res = p[4];
            st.wide = p[5];
            st.payloadCode = p[6];
            st.format = p[7];
            for (int i = 0; i < 4; ++i)
                st.roi[i] = gige::rd16(p + 8 + 2 * i);
            st.roiCount = p[17];
            st.running = true;
            ++st.starts;
            st.nextFno = 1;
            st.hostAck = 0;
            st.startMs = steadyMs();
            st.lastAMs = st.startMs;
            st.sentBytes = 0;
            st.frames = 0;
            // Reseeding at each start repeats the same random sequence in every run; a seed of 0
            // is replaced by 1.
            rng_[size_t(cam)] = st.seed ? st.seed : 1;
        }
        return;
    }
    if (type == 'T') {
        // Only a stop that ends a running stream is counted, so repeated ones don't add up.
        st.stops += st.running ? 1 : 0;
        st.running = false;
        return;
    }
    if (type == 'A' && len >= 8) {
        st.hostAck = gige::rd32(p + 4);
        return;
    }
    if (type != 'L' || len < 16 || !st.running)
        return;
    ++st.lReceived;
    const uint32_t fno = gige::rd32(p + 4);
    const uint32_t first = gige::rd32(p + 8);
    const uint32_t last = gige::rd32(p + 12);
    const bool never = std::find(st.neverResend.begin(), st.neverResend.end(), fno) !=
                       st.neverResend.end();
    // Refused are listed frames, frames not sent yet and those too old. With history 4 and nextFno
    // 11, frames 7 to 10 can be resent, while 6 gets a 'D'.
    if (never || fno >= st.nextFno || fno + st.history < st.nextFno) {
        sendControl(streamFds_[size_t(cam)], streamHostAddr_[size_t(cam)],
                    streamHostPort_[size_t(cam)], c.session, 'D', fno);
        ++st.dSent;
        return;
    }
    const std::vector<uint8_t> frame = frameLocked(c, fno);
    // Both ends are included. The 64-bit counter can't wrap when last is 0xFFFFFFFF, the limit
    // bounds the loop, and sendPacket ignores numbers past the frame's end.
    for (uint64_t pno = first; pno <= last && pno < 1u << 20; ++pno)
        sendPacket(cam, fno, uint32_t(pno), frame, true);
}

void GigeEmu::streamLoop()
{
    uint8_t buf[16384];
    while (running_) {
        std::vector<pollfd> fds;
        for (int fd : streamFds_)
            fds.push_back({fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 1);
        if (!running_)
            break;
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < fds.size(); ++i) {
            // At most 256 datagrams per socket in a pass, so a busy host can't hold up the sending
            // of frames.
            for (int k = 0; k < 256 && (fds[i].revents & POLLIN); ++k) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                const ssize_t n = ::recvfrom(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr *>(&from), &fromLen);
                if (n < 0)
                    break;
                if (n >= 4 && buf[0] == 'X' && buf[1] == 'W')
                    onStream(int(i), buf, size_t(n), from.sin_addr.s_addr, from.sin_port);
            }
        }
        const uint64_t now = steadyMs();
        for (size_t i = 0; i < cams_.size(); ++i) {
            auto &st = cams_[i].stream;
            if (!st.running || st.freeze)
                continue;
            if (st.maxFrames && st.frames >= st.maxFrames) {
                // Idle: keep prompting so that the host sees a live camera.
            } else {
                // Reckoned from the start rather than from the previous frame, so delays don't add
                // up: at 60 fps the first frames are due at 0, 16, 33 and 50 ms. With neither rate
                // set, a frame is always due.
                uint64_t due = st.startMs;
                if (st.fps)
                    due += st.frames * 1000 / st.fps;
                else if (st.bytesPerSec)
                    due += st.sentBytes * 1000 / st.bytesPerSec;
                // Lets only window frames run ahead of the host's last 'A'. With window 2 and
                // nothing acknowledged, frames 1 and 2 go out and 3 waits for an acknowledgement
                // of 1.
                const bool open = st.window == 0 || st.nextFno <= st.hostAck + st.window;
                if (now >= due && open) {
                    sendFrame(int(i));
                    // One frame per camera and pass, so several cameras take turns and requests
                    // are read in between.
                    continue;
                }
            }
            // While no frame goes out, the last number is repeated every 100 ms, which lets the
            // host notice a lost tail. A frozen stream never gets here and falls silent.
            if (now - st.lastAMs >= 100) {
                sendControl(streamFds_[i], streamHostAddr_[i], streamHostPort_[i],
                            cams_[i].session, 'A', st.nextFno - 1);
                ++st.aSent;
                st.lastAMs = now;
            }
        }
    }
}

} // namespace calvex::test

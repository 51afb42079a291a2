/*
 * Finds cameras on the local network, keeps the map of those present, and answers lookups about
 * them. The manager thread owns the work: each pass of onePass polls the sockets, starts queued
 * requests, handles answers, checks liveness, broadcasts discovery and refreshes the adapters when
 * told to. A second thread listens for kernel network changes and only raises a counter and wakes
 * the first. Callers on other threads read the map and adapter list under the manager's lock, and
 * hand network-configuration requests over through a queue with its own lock. gige_init creates
 * and publishes the one shared manager; gigeFini withdraws and stops it.
 */
#include "camlib/gige/gige_interface.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "camlib/core/clock.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/never_destroyed.h"
#include "camlib/core/shutdown_hooks.h"
#include "camlib/core/trace_log.h"
#include "camlib/gige/gige_socket.h"
#include "camlib/gige/gige_stream.h"

using namespace calvex::gige;
using calvex::logError;
using calvex::logFrame;
using calvex::logInfo;

namespace
{

constexpr uint32_t kDiscoveryPeriodMs = 1000;
// A camera with neither session nor engine is dropped after this much silence, which is three
// discovery periods, so one or two lost answers do not remove it.
constexpr uint32_t kSilenceMs = 3000;
// How old an engine's last noted progress may get before liveness compares its ack counter again.
constexpr uint32_t kStallMs = 1500;
// Upper bound of the wait in a pass; timeouts and liveness are checked after the poll, so this
// also sets how finely they are timed.
constexpr int kPollMs = 5;
// Stop ends this wait early through the wake socket, so the long period does not delay shutdown.
constexpr int kNotifyPollMs = 3000;

// MSG_NOSIGNAL turns a broken socket into an ignored error instead of a SIGPIPE that would end the
// host process. A negative descriptor is skipped.
void wakeByte(int fd)
{
    if (fd >= 0) {
        const char t = 't';
        [[maybe_unused]] ssize_t r = ::send(fd, &t, 1, MSG_NOSIGNAL);
    }
}

bool sameMac(const uint8_t *a, const uint8_t *b)
{
    return std::memcmp(a, b, 6) == 0;
}

// Strict comparison: one difference makes refreshAdapters close the adapter's sockets. The mtu
// counts because newCamera derives the payload size from it; mbps is left out, so a new link speed
// alone closes nothing.
bool AdapterUnchanged(const GAdapter &a, const GAdapter &b)
{
    return a.ifindex == b.ifindex && a.mtu == b.mtu && sameMac(a.mac, b.mac) &&
           a.ifname == b.ifname && a.address.sin_addr.s_addr == b.address.sin_addr.s_addr;
}

// Loose comparison: one matching property is enough. A closed adapter that a camera still refers
// to therefore blocks a second entry for the same interface until cleanadapter has removed the old
// one.
bool SameInterface(const GAdapter &a, const GAdapter &b)
{
    if (a.ifindex == b.ifindex)
        return true;
    if (sameMac(a.mac, b.mac))
        return true;
    return a.ifname == b.ifname;
}

void logAdapter(const char *tag, const GAdapter &a)
{
    logInfo("%s: %s, mtu = %d, mbps = %d, ifindex = %d, ifname = %s", tag, a.iptext.c_str(), a.mtu,
            a.mbps, a.ifindex, a.ifname.c_str());
}

} // namespace

// --- Manager -------------------------------------------------------------------------------

GMngr::GMngr(std::function<void()> callback, const calvex::GigeNetEnv &env, calvex::Clock *clock)
    : ctx(std::make_shared<GCtx>()), env_(env), callback_(std::move(callback))
{
    // The clock must be in the context before the threads start, since their loops read the time
    // through it.
    ctx->clock = clock;
    loadModuleConfig();
    timeout = moduleTimeout();
    retry = moduleRetry();
    callbackSet = bool(callback_);
    running = true;
    ctx->wakeFd = calvex::sockloop();
    notifyWakeFd_ = calvex::sockloop();

    // The session counter is shared by every process that uses the library on this host.
    const std::string name = env_.shmName();
    const char *step = "open";
    // Creating exclusively tells the creator apart from later users. If the name exists but
    // vanishes before the plain open (ENOENT), the second round tries to create it again; other
    // errors end the loop.
    for (int attempt = 0; attempt < 2 && shmFd_ < 0 && !name.empty(); ++attempt) {
        shmFd_ = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        if (shmFd_ >= 0) {
            ::fchmod(shmFd_, 0644);
            break;
        }
        if (errno != EEXIST)
            break;
        shmFd_ = ::shm_open(name.c_str(), O_RDWR, 0644);
        if (shmFd_ < 0 && errno != ENOENT)
            break;
    }
    if (shmFd_ >= 0) {
        int r;
        // posix_fallocate returns its error instead of setting errno. Reserving the storage up
        // front matters because writing to a mapped page that cannot be backed raises SIGBUS.
        while ((r = ::posix_fallocate(shmFd_, 0, 4)) == EINTR) {
        }
        step = "size";
        // These results mean the file system or object cannot preallocate; ftruncate below still
        // gives the object its size.
        bool ok = r == 0 || r == EOPNOTSUPP || r == ENODEV || r == EINVAL;
        // The object needs its 4 bytes before it is mapped, as touching a page beyond the end
        // faults. On an object that already has 4 bytes this leaves the count of the other
        // processes unchanged.
        while (ok && (r = ::ftruncate(shmFd_, 4)) != 0 && errno == EINTR) {
        }
        ok = ok && r == 0;
        if (ok) {
            step = "map";
            void *map = ::mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, shmFd_, 0);
            if (map != MAP_FAILED) {
                shmMap_ = map;
                counter_ = static_cast<uint32_t *>(map);
            }
        }
    }
    // An empty name selects the private counter without a log entry. A named object that cannot be
    // used falls back to the same counter but is logged, and session bytes are then unique only
    // within this manager.
    if (!counter_ && name.empty()) {
        counter_ = &localCounter_;
    } else if (!counter_) {
        logInfo("%s: shm exception, %s", "GMngr", (std::string(step) + ": " + std::strerror(errno)).c_str());
        if (shmFd_ >= 0)
            ::close(shmFd_);
        shmFd_ = -1;
        counter_ = &localCounter_;
    }
    logInfo("%s: ok, sid = %u", "GMngr", __atomic_load_n(counter_, __ATOMIC_RELAXED));
}

// Stop comes first because both loops use the sockets and the adapter list released below. The
// wake sockets are closed last, as Stop writes to them.
GMngr::~GMngr()
{
    logInfo("%s: <--", "~GMngr");
    Stop();
    {
        std::lock_guard<std::mutex> guard(lock);
        cams.clear();
    }
    if (shmMap_)
        ::munmap(shmMap_, 4);
    if (shmFd_ >= 0)
        ::close(shmFd_);
    for (auto &a : adapters) {
        SockClose(a->discSock);
        SockClose(a->recvSock);
    }
    SockClose(ctx->wakeFd);
    SockClose(notifyWakeFd_);
    logInfo("%s: -->", "~GMngr");
}

// The manager must already be owned by a shared_ptr, or shared_from_this throws. Each thread
// function captures such a pointer, so dropping the outside references does not end the threads;
// Stop has to be called.
HRESULT GMngr::Start()
{
    std::shared_ptr<GMngr> self = shared_from_this();
    // Both threads start here, on the caller's thread, so that a thread the system refuses
    // fails the enabling call: started from the manager thread, the notify thread's refusal
    // would reach no caller and adapter changes would go unnoticed for good.
    if (const int err = notifyThread_.start([self] { self->notifyloop(); })) {
        logError("%s: notify thread, %s", "GMngr", std::strerror(err));
        return E_OUTOFMEMORY;
    }
    if (const int err = managerThread_.start([self] { self->initloop(); })) {
        logError("%s: manager thread, %s", "GMngr", std::strerror(err));
        // Ends the notify thread, which is already running at this point.
        Stop();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Clears running before sending the wake bytes, so that a woken loop sees the flag and leaves. May
// be called again, as the destructor does after gigeFini: threads no longer running are skipped.
void GMngr::Stop()
{
    running = false;
    wakeByte(ctx->wakeFd);
    if (managerThread_.running())
        managerThread_.stop("initloop", calvex::kShutdownJoinTimeoutMs);
    wakeByte(notifyWakeFd_);
    if (notifyThread_.running())
        notifyThread_.stop("notifyloop", calvex::kShutdownJoinTimeoutMs);
}

// The first non-empty callback stays for good. Returns false for an empty one or when one is
// already set, which gige_init reports as 1.
bool GMngr::InstallCallback(std::function<void()> callback)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!callback || callbackSet)
        return false;
    callback_ = std::move(callback);
    callbackSet = true;
    return true;
}

// Returns the low byte of the shared counter, skipping zero because liveness reads a zero Sid as
// no session. With the counter at 255 the next value is 256, whose low byte is 0, so the loop goes
// on to 257 and returns 1. The increment is atomic because other processes may count in the same
// mapping.
uint8_t GMngr::NextSessionByte()
{
    uint32_t v;
    do {
        v = __atomic_add_fetch(counter_, 1, __ATOMIC_SEQ_CST);
    } while ((v & 0xFF) == 0);
    return uint8_t(v);
}

void GMngr::runCallback()
{
    std::function<void()> cb;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Copied under the lock, since InstallCallback may set the member from another thread at
        // the same time.
        cb = callback_;
    }
    if (cb)
        cb(); // without the lock: the callback may enumerate
}

// Describes the usable interfaces without opening sockets, so refreshAdapters can compare the
// result with the current list at no cost to the open ones.
std::vector<std::unique_ptr<GAdapter>> GMngr::enumAdapters() const
{
    std::vector<std::unique_ptr<GAdapter>> out;
    for (const calvex::GigeIfFacts &f : env_.interfaces()) {
        if (!calvex::AdapterUsable(f))
            continue;
        auto a = std::make_unique<GAdapter>();
        a->address.sin_family = AF_INET;
        a->address.sin_addr.s_addr = htonl(f.address);
        std::memcpy(a->mac, f.mac, 6);
        a->ifindex = f.ifindex;
        a->mtu = f.mtu;
        a->ifname = f.name;
        a->iptext = SockAddrText(a->address);
        a->mbps = calvex::ParseLinkSpeed(env_.speedText(f.name));
        a->recvHost = env_.receiveBindHost(f);
        a->broadcast = MakeSockAddr(env_.broadcastHost(), env_.discoveryPort());
        out.push_back(std::move(a));
    }
    logInfo("%s: %u", "enum_adapter", unsigned(out.size()));
    return out;
}

// Opens two sockets on one port: discSock sends from the adapter's own address, and recvSock
// listens on the receive host, where onePass reads the answers. The kernel picks the port for the
// first, getsockname reads it back and the second binds to it. Unless both succeed, both are
// closed and the adapter is not to be listed.
bool GMngr::openAdapterSockets(GAdapter &a) const
{
    // SO_REUSEADDR only after the bind: set before a bind to port 0, it lets the kernel hand
    // the same port to two processes, and one would read the other's discovery answers.
    a.discSock = SockNewUdp(true);
    bool ok = a.discSock >= 0;
    if (ok && ::bind(a.discSock, reinterpret_cast<const sockaddr *>(&a.address),
                     sizeof a.address) != 0) {
        logError("%s: errno = %u", "socknew", unsigned(errno));
        ok = false;
    }
    // Has to be set before recvSock binds: where the two addresses overlap, Linux accepts the
    // second bind to the port only if both sockets carry the option.
    ok = ok && SockSetOpt(a.discSock, SO_REUSEADDR, 1) == 0;
    if (ok) {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        sockaddr_in bindTo = MakeSockAddr(a.recvHost, 0);
        ok = ::getsockname(a.discSock, reinterpret_cast<sockaddr *>(&local), &len) == 0 &&
             bindTo.sin_family == AF_INET;
        if (ok) {
            bindTo.sin_port = local.sin_port;
            a.recvSock = SockNewUdp(false);
            ok = a.recvSock >= 0 && SockSetOpt(a.recvSock, SO_REUSEADDR, 1) == 0 &&
                 ::bind(a.recvSock, reinterpret_cast<const sockaddr *>(&bindTo), sizeof bindTo) ==
                     0;
        }
        if (!ok)
            logError("%s: errno = %u", "sockpair", unsigned(errno));
    }
    if (!ok) {
        SockClose(a.discSock);
        SockClose(a.recvSock);
    }
    return ok;
}

// The adapter pointer is a plain one. It stays valid for cameras in the map because cleanadapter
// keeps an adapter while one of them points to it.
GCamLink GMngr::linkFor(GAdapter &a)
{
    GCamLink link;
    link.adapter = &a;
    link.local = a.address;
    link.local.sin_port = 0;
    link.broadcastHost = env_.broadcastHost();
    link.ctx = ctx;
    link.owner = shared_from_this();
    return link;
}

void GMngr::initloop()
{
    // Recorded before any work, because MngrPutNetCfg uses it to refuse a blocking wait on this
    // thread.
    ctx->managerThread = std::this_thread::get_id();
    logInfo("%s: <--", "loop");
    logInfo("%s", "initloop");
    for (auto &a : enumAdapters()) {
        // An adapter whose sockets fail is left out; the next refreshAdapters run finds it
        // unlisted and tries again.
        if (!openAdapterSockets(*a))
            continue;
        logAdapter("initloop", *a);
        std::lock_guard<std::mutex> guard(lock);
        adapters.push_back(std::move(a));
    }
    const std::vector<uint8_t> discovery = BuildDiscovery();
    // Starting from the current time puts the first broadcast one discovery period after the
    // start, not in the first pass.
    uint32_t lastDiscovery = ctx->now();
    while (running)
        onePass(discovery, lastDiscovery);
    logInfo("%s: -->", "loop");
}

// Does one round of the manager's work. The order matters at the end: liveness may raise
// notifyCount through cleanadapter, and the adapter refresh comes after it, so an interface freed
// by a lost camera can be reopened in the same pass.
void GMngr::onePass(const std::vector<uint8_t> &discovery, uint32_t &lastDiscovery)
{
    // The manager thread alone changes the adapter list and the map, so its own walks need
    // no lock; copies keep the records alive while the lock is not held.
    std::vector<std::shared_ptr<GCam>> camList;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto &entry : cams)
            camList.push_back(entry.second);
    }
    std::vector<GAdapter *> adapterList;
    for (auto &a : adapters)
        adapterList.push_back(a.get());
    // The descriptor order fixes the indexes used below: 0 is the wake socket, then the adapters,
    // then the cameras. With 2 adapters and 3 cameras, 1 and 2 are adapters, camBase is 3 and the
    // cameras take 3 to 5.
    std::vector<int> fds{ctx->wakeFd};
    for (GAdapter *a : adapterList)
        fds.push_back(a->recvSock);
    for (auto &cam : camList)
        fds.push_back(cam->sockA);
    std::unique_ptr<bool[]> ready(new bool[fds.size()]);
    SockPoll(fds.data(), fds.size(), ready.get(), kPollMs);
    if (!running)
        return;
    if (!inflight)
        mngrNextRequest();
    for (auto &cam : camList)
        NextRequest(*cam);
    // A byte that arrives after the queue checks above is drained here too; its request is then
    // picked up in the next pass, about one poll period later.
    if (ready[0])
        SockDrain(ctx->wakeFd);

    uint8_t buf[kMaxDatagram];
    for (size_t i = 0; i < adapterList.size(); ++i) {
        GAdapter &a = *adapterList[i];
        if (!ready[1 + i] || a.recvSock < 0)
            continue;
        // Reads until the socket has no more. A datagram under 4 bytes also ends the loop, and
        // what is queued behind it is read in the next pass.
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = ::recvfrom(a.recvSock, buf, sizeof buf, 0,
                                         reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (n < 4)
                break;
            // Datagrams without the two magic bytes are other traffic on the port and are not
            // counted as received.
            if (buf[0] != 'X' || buf[1] != 'W')
                continue;
            a.received.fetch_add(1);
            // Byte 3 is the packet type: B carries a camera's description after a 4-byte header, R
            // answers a network-configuration request and needs at least 12 bytes.
            if (buf[3] == 'B' && n > 4)
                onDiscovery(a, buf, size_t(n), from);
            else if (buf[3] == 'R' && n >= 12)
                mngrOnAnswer(buf, size_t(n));
        }
    }
    const size_t camBase = 1 + adapterList.size();
    for (size_t i = 0; i < camList.size(); ++i) {
        GCam &cam = *camList[i];
        if (!ready[camBase + i] || cam.sockA < 0)
            continue;
        for (;;) {
            const ssize_t n = ::recv(cam.sockA, buf, sizeof buf, 0);
            if (n < 4)
                break;
            OnCameraDatagram(cam, buf, size_t(n));
        }
    }
    liveness();
    const uint32_t now = ctx->now();
    // Unsigned subtraction stays right when the tick counter wraps: with lastDiscovery at
    // 0xFFFFFFFB and now at 5 the difference is 10.
    if (now - lastDiscovery >= kDiscoveryPeriodMs) {
        // Walks the live list, not adapterList, because liveness may just have erased adapters the
        // raw pointers refer to.
        for (auto &a : adapters) {
            logFrame("%s: %s, send = %d, recv = %d", "loop", a->iptext.c_str(), a->sent.load(),
                     a->received.load());
            if (a->discSock >= 0 &&
                SockSendTo(a->discSock, discovery.data(), discovery.size(), a->broadcast) >= 0)
                a->sent.fetch_add(1);
        }
        lastDiscovery = now;
    }
    mngrTimeouts();
    // Taking the count and clearing it in one step folds several notifications into one refresh
    // and loses none that arrives during it.
    if (notifyCount.exchange(0) != 0)
        refreshAdapters();
    passes_.fetch_add(1);
}

// Parses only the identity part first, which is enough for a camera already in the map; the full
// descriptor is parsed in newCamera for unknown ones. The lock covers the map and the name, and is
// released before the callback.
void GMngr::onDiscovery(GAdapter &a, const uint8_t *p, size_t len, const sockaddr_in &from)
{
    GDesc ident;
    if (!ParseIdentity(p + 4, len - 4, ident)) {
        countMalformed();
        return;
    }
    const std::string ip = SockAddrText(from);
    MakeCameraId(ident, ip, a.ifindex);
    bool known = false, renamed = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = cams.find(ident.id);
        if (it != cams.end()) {
            known = true;
            GCam &cam = *it->second;
            // The camera belongs to the adapter that saw it first. Answers through an adapter with
            // another MAC are dropped without renewing lastRecv, so they do not keep the record
            // alive.
            if (!cam.adapter || !sameMac(cam.adapter->mac, a.mac)) {
                logInfo("%s: conflict, sid = %s", "discovery", ident.id.c_str());
                return;
            }
            cam.lastRecv = ctx->now();
            if (ident.name != cam.desc.name) {
                cam.desc.name = ident.name;
                // Enumeration copies the device entry, so its display name has to follow the
                // descriptor's name.
                CopyDisplayName(cam.device.displayname, cam.desc);
                renamed = true;
            }
        }
    }
    if (known) {
        if (renamed) {
            logInfo("%s: update name", "discovery");
            runCallback();
        }
        return;
    }
    newCamera(a, p + 4, len - 4, ip);
}

// Takes a descriptor through parsing, the basic checks, fix_camera, the camera limit and the model
// table before the record enters the map. A refusal at one of these steps leaves the map as it
// was, and the camera's next discovery answer starts over.
void GMngr::newCamera(GAdapter &a, const uint8_t *blob, size_t len, const std::string &ip)
{
    const char *t = "gige_unpack";
    GDesc d;
    bool failed = ParseDescriptor(blob, len, d) <= 0;
    if (!failed && (d.magic[0] != 'X' || d.magic[1] != 'W')) {
        logInfo("%s: bad magic", t);
        failed = true;
    }
    // The header is 16 bytes for hdroffset 0 and 18 for 1; other values give 0, which fails the
    // check below.
    const int hsize = d.hdroffset == 0 ? 16 : d.hdroffset == 1 ? 18 : 0;
    if (!failed)
        logInfo("%s: pdate = %s, model = %s, hwver = %s, fwver = %s, fpgaver = %s, res = %u, "
                "hsize = %d",
                t, d.pdate.c_str(), d.model.c_str(), d.hwver.c_str(), d.fwver.c_str(),
                d.fpgaver.c_str(), unsigned(d.res.size()), hsize);
    const bool accepted = !failed && !d.model.empty() && !d.res.empty() && d.res.size() <= 16 &&
                          !d.para.empty() && hsize != 0;
    if (!accepted) {
        logError("%s: failed, ip = %s", t, ip.c_str());
        // The slow-link bit lets fix_camera judge a descriptor the basic checks refused,
        // but never one that did not parse: its fields are not there.
        if (failed || !slowLink())
            return;
    }
    if (!fix_camera(d, ip, a.ifindex))
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Checked before AddGigeModel, so a camera over the limit does not add a model. Releasing
        // the lock before the insertion is sound because only this thread adds cameras.
        if (cams.size() >= kMaxGigeCameras) {
            logError("%s: too many cameras, sid = %s", "discovery", d.id.c_str());
            return;
        }
    }
    const WexocamModelV2 *model = AddGigeModel(d);
    if (!model) {
        logError("%s: model table full", t);
        return;
    }
    const int payload = ChoosePayload(a.mtu, hsize, d.flags);
    auto cam = std::make_shared<GCam>(linkFor(a), hsize, payload, d, model);
    {
        std::lock_guard<std::mutex> guard(lock);
        // emplace keeps an existing record with the same id; the new one is then discarded.
        if (!cams.emplace(d.id, cam).second) {
            logInfo("%s: conflict, sid = %s", "discovery", d.id.c_str());
            return;
        }
    }
    logInfo("%s: ok, sid = %s", "discovery", d.id.c_str());
    // Runs after the insertion and outside the lock, so an enumeration from the callback already
    // contains the camera.
    runCallback();
}

// Applies two separate rules. A camera without session and engine is judged by its last discovery
// answer and removed from the map. A streaming one is judged by the engine's ack counter; when
// that stands still it is marked disconnected and an event is delivered, but the record stays.
void GMngr::liveness()
{
    std::vector<std::shared_ptr<GCam>> camList;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto &entry : cams)
            camList.push_back(entry.second);
    }
    bool removed = false;
    for (auto &camPtr : camList) {
        GCam &cam = *camPtr;
        const uint32_t now = ctx->now();
        std::shared_ptr<GEng> eng;
        {
            std::lock_guard<std::mutex> guard(cam.mutex);
            // The copy keeps the engine alive for this round even if StopStream takes it out of
            // the record meanwhile.
            eng = cam.engine;
        }
        if (!cam.Sid() && !eng && now - cam.lastRecv > kSilenceMs) {
            logError("%s: disconnect, sid = %s", "timeout", cam.desc.id.c_str());
            std::lock_guard<std::mutex> guard(lock);
            auto it = cams.find(cam.desc.id);
            if (it != cams.end() && it->second == camPtr)
                cams.erase(it);
            removed = true;
            continue;
        }
        const uint32_t tick = cam.ackTick.load();
        if (eng && now - tick > kStallMs) {
            eng->countLoss = true;
            const uint32_t ack = eng->ack.load();
            const uint32_t last = cam.lastAck.load();
            // A changed counter is progress and restarts the period. For example, ack 40 against
            // lastAck 0 stores 40 and the current tick; if ack is still 40 more than 1500 ms
            // later, the other branch reports the stall.
            if (ack != last) {
                cam.ackTick = now;
                cam.lastAck = ack;
            } else if (!cam.disconnected) {
                logError("%s: disconnect, newtick = %u, engtick = %u, delta = %u, newack = %u, "
                         "lastack = %u",
                         "timeout", now, tick, now - tick, ack, last);
                // Set before the event goes out, so later passes of the same stall do not deliver
                // it again.
                cam.disconnected = true;
                DeliverEvent(cam, 0x81, 0, nullptr);
            }
        }
        CameraTimeouts(cam);
    }
    if (removed) {
        runCallback();
        cleanadapter(true);
    }
}

// Frees adapters that are both closed and unused by a camera in the map. With notify set it also
// requests a refresh, since an interface held back by the removed entry can now be opened afresh.
void GMngr::cleanadapter(bool notify)
{
    logInfo("%s: retry = %d", "cleanadapter", int(notify));
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = adapters.begin(); it != adapters.end();) {
            GAdapter *a = it->get();
            const bool referred = std::any_of(cams.begin(), cams.end(), [a](const auto &e) {
                return e.second->adapter == a;
            });
            if (a->discSock < 0 && !referred) {
                logInfo("%s: %s, mtu = %d, ifindex = %d", "cleanadapter", a->iptext.c_str(), a->mtu,
                        a->ifindex);
                SockClose(a->recvSock);
                it = adapters.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (notify) {
        const uint32_t n = notifyCount.fetch_add(1) + 1;
        logInfo("%s: notify = %u", "cleanadapter", n);
    }
}

// Works in three steps: close adapters that vanished or changed, drop the closed ones no camera
// uses, then open interfaces not yet listed. After an mtu change, an unused adapter is thus
// replaced within one call; one with a camera stays closed in the list until liveness removes that
// camera.
void GMngr::refreshAdapters()
{
    logInfo("%s", "notifyproc");
    std::vector<std::unique_ptr<GAdapter>> fresh = enumAdapters();
    int closed = 0;
    for (auto &a : adapters) {
        if (a->discSock < 0)
            continue;
        const bool unchanged = std::any_of(fresh.begin(), fresh.end(),
                                           [&](const auto &f) { return AdapterUnchanged(*a, *f); });
        if (unchanged)
            continue;
        logInfo("%s: del, %s, mtu = %d, ifindex = %d", "notifyproc", a->iptext.c_str(), a->mtu,
                a->ifindex);
        // The manager thread reads the list without the lock, but changes need it because
        // MngrPutNetCfg looks through the list on other threads.
        std::lock_guard<std::mutex> guard(lock);
        SockClose(a->discSock);
        SockClose(a->recvSock);
        ++closed;
    }
    if (closed)
        cleanadapter(false);
    for (auto &f : fresh) {
        const bool listed = std::any_of(adapters.begin(), adapters.end(),
                                        [&](const auto &a) { return SameInterface(*a, *f); });
        if (listed || !openAdapterSockets(*f))
            continue;
        logAdapter("notifyproc", *f);
        std::lock_guard<std::mutex> guard(lock);
        adapters.push_back(std::move(f));
    }
}

// Subscribes to the kernel's link and IPv4 address messages. It does not touch the adapter list,
// which stays with the manager thread. If the netlink socket cannot be had the thread simply ends,
// and a refresh then comes only from cleanadapter.
void GMngr::notifyloop()
{
    logInfo("%s: <--", "notifyloop");
    int nl = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (nl < 0 || ::bind(nl, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        SockClose(nl);
        logInfo("%s: -->", "notifyloop");
        return;
    }
    uint8_t buf[8192];
    while (running) {
        const int fds[2] = {nl, notifyWakeFd_};
        bool ready[2] = {false, false};
        SockPoll(fds, 2, ready, kNotifyPollMs);
        if (ready[1] || !running)
            break;
        if (!ready[0])
            continue;
        NetlinkCount total;
        // Reads the whole burst before notifying, so one cable change with several messages raises
        // the counter once.
        for (;;) {
            const ssize_t n = ::recv(nl, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            const NetlinkCount c = WalkNetlink(buf, size_t(n));
            total.links += c.links;
            total.addrs += c.addrs;
        }
        if (total.links + total.addrs) {
            const uint32_t count = notifyCount.fetch_add(1) + 1;
            logInfo("%s: notify = %u", "notifyloop", count);
            wakeByte(ctx->wakeFd);
        }
    }
    SockClose(nl);
    logInfo("%s: -->", "notifyloop");
}

// --- Network-configuration queue -------------------------------------------------------------

void GMngr::mngrNextRequest()
{
    {
        // Only one request is in flight at a time. The queue needs qlock because callers push from
        // other threads; the sending happens after the lock is released.
        std::lock_guard<std::mutex> guard(qlock);
        if (inflight || queue.empty())
            return;
        inflight = queue.front();
        queue.pop_front();
    }
    inflight->firstsend = inflight->lastsend = ctx->now();
    mngrSendRequest();
}

// Finds the adapter by the MAC that MngrPutNetCfg stored in val, not by pointer, as the adapter
// may be gone by now. If no open one matches, nothing is sent and the request runs into
// mngrTimeouts like an unanswered one.
void GMngr::mngrSendRequest()
{
    const std::shared_ptr<GCmd> cmd = inflight;
    if (!cmd)
        return;
    const std::vector<uint8_t> pkt = BuildNetCfgRequest(cmd->seq, cmd->para, cmd->data);
    uint8_t mac[6];
    std::memcpy(mac, cmd->val, 6);
    for (auto &a : adapters) {
        if (!sameMac(a->mac, mac) || a->discSock < 0)
            continue;
        if (SockSendTo(a->discSock, pkt.data(), pkt.size(), a->broadcast) >= 0)
            a->sent.fetch_add(1);
        return;
    }
}

// Accepts an answer only if its sequence number is that of the request in flight, so a late answer
// to one already given up cannot complete its successor.
void GMngr::mngrOnAnswer(const uint8_t *p, size_t len)
{
    if (!inflight) {
        mngrNextRequest();
        return;
    }
    GPacket pk;
    if (ParsePacket(p, len, pk) != PacketCheck::Ok || pk.type != 'R' || pk.seq != inflight->seq)
        return;
    OnAnswer(*this, &pk, len, ctx->now());
    // Once the answer has cleared the slot, the next request goes out at once instead of in the
    // next pass.
    if (!inflight)
        mngrNextRequest();
}

// Resends a request somebody waits for and gives up at the limit. With retry 3 it is sent at the
// start and again after the first and second timeout; the third ends it, making three sends. On a
// slow link the limit doubles to 6. A request without a waiter is sent once and dropped after one
// timeout.
void GMngr::mngrTimeouts()
{
    const std::shared_ptr<GCmd> cmd = inflight;
    const uint32_t now = ctx->now();
    if (!cmd || now - cmd->lastsend < cmd->timeout)
        return;
    if (cmd->waiting) {
        ++cmd->retries;
        if (cmd->retries < uint16_t(slowLink() ? retry.load() * 2 : retry.load())) {
            logInfo("%s: retry = %u, para = 0x%08x, delta = %u", "timeout", unsigned(cmd->retries),
                    cmd->para, now - cmd->firstsend);
            cmd->lastsend = now;
            mngrSendRequest();
            return;
        }
    }
    logError("%s: give up, para = 0x%08x, delta = %u", "timeout", cmd->para, now - cmd->firstsend);
    // Frees the slot without posting a result; the waiting caller ends by its own time limit in
    // MngrPutNetCfg.
    inflight.reset();
    mngrNextRequest();
}

// --- Lookups ---------------------------------------------------------------------------------

namespace calvex
{

namespace
{

std::mutex g_managerMutex; // protects managerSlot() (the pointer, not the manager)

// Never destroyed: at process exit unload runs after the static objects made since load are
// gone, and must still find the manager here to stop it. Unload empties it.
std::shared_ptr<GMngr> &managerSlot()
{
    static NeverDestroyed<std::shared_ptr<GMngr>> slot;
    return slot.get();
}

// Serialises gige_init, so that concurrent first calls make one manager and a call never
// sees a manager that is still starting (or failing to); protects g_initStarted.
std::mutex g_initMutex;
// Stays true after gigeFini, so a later gige_init makes no new manager and returns 1.
bool g_initStarted = false;

} // namespace

// The caller must hold the manager's lock. The first character of id is skipped without a check,
// so "~abc" searches for "abc": first as a map key, then as a serial number, where the first match
// in map order wins.
std::shared_ptr<GCam> gigeFindLocked(GMngr &mngr, const char *id)
{
    if (!id || !*id)
        return {};
    const std::string key(id + 1);
    auto it = mngr.cams.find(key);
    if (it != mngr.cams.end())
        return it->second;
    for (const auto &entry : mngr.cams) {
        if (entry.second && entry.second->desc.sn == key)
            return entry.second;
    }
    return {};
}

std::shared_ptr<GMngr> gigeManager()
{
    std::lock_guard<std::mutex> guard(g_managerMutex);
    return managerSlot();
}

void setGigeManager(std::shared_ptr<GMngr> manager)
{
    std::lock_guard<std::mutex> guard(g_managerMutex);
    managerSlot() = std::move(manager);
}

// Copies the name under the lock because onDiscovery may change it. A null name just tests whether
// the camera is present.
HRESULT GigeGetCamName(const char *id, std::string *name)
{
    const std::shared_ptr<GMngr> mngr = gigeManager();
    if (!mngr)
        return E_UNEXPECTED;
    std::lock_guard<std::mutex> guard(mngr->lock);
    const std::shared_ptr<GCam> cam = gigeFindLocked(*mngr, id);
    if (!cam)
        return E_INVALIDARG;
    if (name)
        *name = cam->desc.name;
    return S_OK;
}

// Empties the slot first, so new lookups find no manager, and a second call returns at once. Stop
// runs without g_managerMutex, because a callback still running on the manager thread may call
// gigeManager, and joining that thread with the mutex held would block both.
void gigeFini()
{
    std::shared_ptr<GMngr> mngr;
    {
        std::lock_guard<std::mutex> guard(g_managerMutex);
        mngr.swap(managerSlot());
    }
    if (!mngr)
        return;
    logInfo("%s", "gige_fini");
    mngr->Stop();
}

void resetGigeInitForTests()
{
    gigeFini();
    std::lock_guard<std::mutex> guard(g_initMutex);
    g_initStarted = false;
}

// Returns 0 when it created the manager or installed the first callback, 1 when nothing changed,
// and a negative code when the threads could not start. In that last case g_initStarted is still
// false and the next call starts over.
int gige_init(std::function<void()> callback)
{
    std::lock_guard<std::mutex> guard(g_initMutex);
    if (!g_initStarted) {
        logInfo("%s", "gige_init");
        loadModuleConfig();
        logInfo("%s: resendTrigger = %hu, timeout = %hu, retry = %hu", "ginit", resendCount(),
                moduleTimeout(), moduleRetry());
        auto mngr = std::make_shared<GMngr>(std::move(callback), currentGigeNetEnv());
        // A manager whose threads could not all start is dropped whole (its sockets and the
        // session counter's mapping with it); the next call tries again.
        const HRESULT hr = mngr->Start();
        if (hr < 0)
            return hr;
        g_initStarted = true;
        setGigeShutdownHook(&gigeFini);
        setGigeManager(mngr);
        return 0;
    }
    const std::shared_ptr<GMngr> mngr = gigeManager();
    if (mngr && mngr->InstallCallback(std::move(callback)))
        return 0;
    return 1;
}

namespace gige
{

// Queues a network-configuration request that the manager thread broadcasts through the camera's
// adapter. Needs at least 6 bytes for the MAC code and kNetCfgSize for the others. Without wait,
// S_OK means queued, not carried out.
HRESULT MngrPutNetCfg(GCam &cam, uint32_t code, const uint8_t *bytes, size_t count,
                      uint16_t extraMs, bool wait)
{
    const std::shared_ptr<GMngr> mngr = cam.owner.lock();
    if (!mngr || !bytes || count < (code == kCodeWriteMac ? 6u : kNetCfgSize))
        return E_INVALIDARG;
    // The manager thread sends the request and reads its answer, so waiting on it could only end
    // in a timeout.
    if (wait && mngr->ctx->onManagerThread())
        return E_WRONG_THREAD;
    uint8_t adapterMac[6];
    {
        std::lock_guard<std::mutex> guard(mngr->lock);
        // The pointer is compared with the listed adapters before it is read: for a record no
        // longer in the map, cleanadapter may already have freed the adapter.
        const bool listed = std::any_of(mngr->adapters.begin(), mngr->adapters.end(),
                                        [&](const auto &a) { return a.get() == cam.adapter; });
        if (!listed)
            return E_INVALIDARG;
        std::memcpy(adapterMac, cam.adapter->mac, 6);
    }
    auto cmd = NewCmd(code);
    cmd->type = 'P';
    cmd->timeout = uint16_t((extraMs + cam.timeout.load()) * (slowLink() ? 2 : 1));
    std::memcpy(cmd->val, adapterMac, 6);
    cmd->data = code == kCodeWriteMac ? NetCfgMacPayload(bytes, cam.desc.mac)
                                      : NetCfgIpPayload(bytes, cam.desc.mac);
    {
        std::lock_guard<std::mutex> guard(mngr->qlock);
        // Numbering and queueing share one lock, so requests from several threads get distinct
        // numbers in queue order.
        cmd->seq = ++mngr->counter;
        if (wait) {
            cmd->waiting = 1;
            cmd->result = std::make_shared<GRes>();
        }
        mngr->queue.push_back(cmd);
    }
    const uint16_t limit = uint16_t(slowLink() ? mngr->retry.load() * 2 : mngr->retry.load());
    // Covers all the sends mngrTimeouts makes, plus 15 ms of slack: a limit of 3 with a timeout of
    // 100 ms gives 315 ms.
    const uint32_t waittime = uint32_t(limit) * cmd->timeout + 15;
    logFrame("%s: seq = 0x%08x, para = 0x%08x, val = [%d, %d], timeout = %hu, retry = %hu, "
             "resend = %hu, waittime = %hu",
             "put", cmd->seq, code, int(cmd->val[0]), int(cmd->val[1]), cmd->timeout, limit,
             cmd->copies, uint16_t(waittime));
    mngr->ctx->wake();
    if (!wait)
        return S_OK;
    return WaitResult(*mngr->ctx, *cmd, waittime);
}

// Returns a byte count on success. Values 0 and 1 of what are answered from the stored descriptor
// without network traffic; others become a request to the camera.
HRESULT GigeQueryInfo(const std::shared_ptr<GCam> &cam, uint32_t what, void *buffer,
                      uint32_t size, uint16_t extraMs)
{
    if (!buffer || size == 0)
        return E_INVALIDARG;
    if (!cam)
        return E_UNEXPECTED;
    auto *out = static_cast<uint8_t *>(buffer);
    if (what == 0) {
        if (size < 6)
            return E_INVALIDARG;
        std::memcpy(out, cam->desc.mac, 6);
        return 6;
    }
    if (what == 1) {
        if (size < kNetCfgSize)
            return E_INVALIDARG;
        uint8_t rec[kNetCfgSize] = {};
        rec[0] = cam->desc.ipmode;
        // Each address takes the first 4 bytes of its place in the record, at offset 1, 17 or 33.
        // An empty text leaves zeros there.
        auto put = [&](size_t at, const std::string &text) {
            if (text.empty())
                return;
            const uint32_t v = IpToHost(text);
            std::memcpy(rec + at, &v, 4);
        };
        put(1, cam->desc.ip);
        put(17, cam->desc.addr2);
        put(33, cam->desc.addr3);
        std::memcpy(out, rec, kNetCfgSize);
        return HRESULT(kNetCfgSize);
    }
    const uint32_t val[4] = {0, 0, 0, 0};
    std::vector<uint8_t> answer;
    const HRESULT hr = GetRequest(*cam, what, val, answer, 0xFFFF, extraMs);
    if (hr < 0)
        return hr;
    // Copies no more than fits but returns the full length: a 100-byte answer into a 64-byte
    // buffer copies 64 and returns 100, so the caller must compare the result with size.
    std::memcpy(out, answer.data(), std::min<size_t>(size, answer.size()));
    return HRESULT(answer.size());
}

HRESULT GigePutString(const std::shared_ptr<GCam> &cam, uint32_t code, const char *text, int len,
                      uint16_t extraMs)
{
    if (!text)
        return E_INVALIDARG;
    if (!cam)
        return E_UNEXPECTED;
    // A negative length means a terminated string; the terminator is not sent.
    const size_t n = len < 0 ? std::strlen(text) : size_t(len);
    return PutBytes(*cam, code, reinterpret_cast<const uint8_t *>(text), n, extraMs, true);
}

// Looks a value up by its text key. The size is checked before the pointer, so a buffer that is
// too small gives E_MORE_DATA even when out is null. Success is S_OK for numbers and "nic", but a
// byte count for "stat" and "hostip".
HRESULT ReadNamedValue(GCam &cam, const char *key, uint32_t size, void *out)
{
    if (!key)
        return E_INVALIDARG;
    std::shared_ptr<GEng> eng;
    {
        std::lock_guard<std::mutex> guard(cam.mutex);
        eng = cam.engine;
    }
    const std::string k(key);
    auto u32 = [&](uint32_t v) -> HRESULT {
        if (size < 4)
            return E_MORE_DATA;
        if (!out)
            return E_POINTER;
        std::memcpy(out, &v, 4);
        return S_OK;
    };
    if (k == "stat") {
        if (size < sizeof(GStat))
            return E_MORE_DATA;
        if (!out)
            return E_POINTER;
        GStat stat;
        // A running engine gives live counters; afterwards the ones StopStream saved are used.
        if (eng) {
            stat = eng->Stat();
        } else {
            std::lock_guard<std::mutex> guard(cam.mutex);
            stat = cam.lastStat;
        }
        std::memcpy(out, &stat, sizeof stat);
        return HRESULT(sizeof(GStat));
    }
    if (k == "gigepapi")
        return eng ? u32(0) : E_UNEXPECTED;
    if (k == "gigepdrv")
        return eng ? E_NOTIMPL : E_UNEXPECTED;
    if (k == "gvsplost")
        return eng ? u32(eng->gvspLost.load()) : E_UNEXPECTED;
    if (k == "packetsize")
        return u32(uint32_t(cam.payload));
    if (k == "hostip" || k == "nic") {
        if (!cam.adapter)
            return E_UNEXPECTED;
        const std::string &text = k == "hostip" ? cam.adapter->iptext : cam.adapter->ifname;
        if (size < text.size() + 1)
            return E_MORE_DATA;
        if (!out)
            return E_POINTER;
        std::memcpy(out, text.c_str(), text.size() + 1);
        return k == "hostip" ? HRESULT(text.size() + 1) : S_OK;
    }
    if (k == "mbps") {
        if (!cam.adapter)
            return E_UNEXPECTED;
        return cam.adapter->mbps > 0 ? u32(uint32_t(cam.adapter->mbps)) : E_NOTIMPL;
    }
    return E_INVALIDARG;
}

// Taking the engine out under the mutex lets just one of several concurrent callers stop it; the
// others get S_FALSE.
HRESULT StopStream(GCam &cam)
{
    std::shared_ptr<GEng> eng;
    {
        std::lock_guard<std::mutex> guard(cam.mutex);
        eng.swap(cam.engine);
    }
    if (!eng) {
        logInfo("%s: sfalse", "stop");
        return S_FALSE;
    }
    logInfo("%s: %p", "stop", static_cast<void *>(eng.get()));
    // Another thread may hold the engine a moment longer (a pause, the manager): the receive
    // thread must end here, before the caller frees the buffers it writes into.
    eng->Stop();
    // Read after Stop, when the receive thread has ended, so the saved numbers are final. Until
    // they are stored, ReadNamedValue still returns those of the previous stream.
    const GStat stat = eng->Stat();
    std::lock_guard<std::mutex> guard(cam.mutex);
    cam.lastStat = stat;
    return S_OK;
}

} // namespace gige
} // namespace calvex

std::shared_ptr<GCam> GMngrFindCam(GMngr &mngr, const char *id)
{
    std::lock_guard<std::mutex> guard(mngr.lock);
    return calvex::gigeFindLocked(mngr, id);
}

// Only ids that begin with a tilde belong to this transport; others return empty without touching
// the manager.
std::shared_ptr<GCam> GigeFindCam(const char *id)
{
    if (!id || id[0] != '~')
        return {};
    const std::shared_ptr<GMngr> mngr = calvex::gigeManager();
    return mngr ? GMngrFindCam(*mngr, id) : std::shared_ptr<GCam>();
}

// Appends to the list without clearing it, so entries already there are kept. Without a manager it
// adds nothing.
void GigeEnumCams(std::vector<WexocamDeviceV2> &list)
{
    const std::shared_ptr<GMngr> mngr = calvex::gigeManager();
    if (!mngr)
        return;
    std::lock_guard<std::mutex> guard(mngr->lock);
    for (const auto &entry : mngr->cams) {
        if (entry.second)
            list.push_back(entry.second->device);
    }
}

// A null address just tests whether the camera is present.
HRESULT GigeGetCamIp(const char *id, std::string *address)
{
    const std::shared_ptr<GMngr> mngr = calvex::gigeManager();
    if (!mngr)
        return E_UNEXPECTED;
    std::lock_guard<std::mutex> guard(mngr->lock);
    const std::shared_ptr<GCam> cam = calvex::gigeFindLocked(*mngr, id);
    if (!cam)
        return E_INVALIDARG;
    if (address)
        *address = cam->desc.ip;
    return S_OK;
}

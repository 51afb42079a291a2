/*
 * Receives one camera's image stream over UDP and puts its packets together into frames. Start
 * opens the sockets and runs loop on its own thread, where step takes free packet buffers,
 * receives a batch and passes the datagrams on to onData or onControl. onData collects packets in
 * one basket per frame number and asks again for gaps; scanFrame hands a finished frame to the
 * camera's packet hook and returns its buffers to the free list. Baskets and free list have no
 * lock, since after construction they belong to the receive thread; other threads act through
 * atomic flags such as eloop_.
 */
#include "camlib/gige/gige_stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include <sys/socket.h>
#include <unistd.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/caught_result.h"
#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/gige/gige_device.h"
#include "camlib/gige/gige_socket.h"

using calvex::logError;
using calvex::logFrame;
using calvex::logInfo;
using namespace calvex::gige;

namespace calvex::gige
{

// The product is taken in 64 bits so that it cannot wrap, and the result is capped at the 32-bit
// maximum. For 1920 x 1080, RAW12PACK gives 3110400 bytes and RGB888 6220800.
uint32_t ImageBytes(uint32_t width, uint32_t height, uint8_t format)
{
    const uint64_t pixels = uint64_t(width) * height;
    uint64_t bytes = pixels;
    if (format == YUV444 || format == RGB888)
        bytes = pixels * 3;
    else if (format == RAW12PACK)
        bytes = pixels * 3 / 2;
    else if (calvexPixelFormatDepth(format) > 8)
        bytes = pixels * 2;
    return uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
}

// The codes do not rise with the size: 1400 gives 1, 4000 gives 2, 8000 gives 0 and 8800 gives 3.
uint8_t PayloadCode(int payload)
{
    if (payload < 4000)
        return 1;
    if (payload < 8000)
        return 2;
    if (payload < 8800)
        return 0;
    return 3;
}

// Builds the datagram that starts the stream: an 18-byte head, then 8 bytes per extra region, so
// two regions make 34 bytes. Bytes not set here stay 0, and SockSend pads a packet without regions
// to 30 bytes.
std::vector<uint8_t> BuildStartPacket(uint8_t sid, const GEngParams &p, int payload)
{
    std::vector<uint8_t> s(18 + 8 * p.multiRoi.size(), 0);
    s[0] = 'X';
    s[1] = 'W';
    s[2] = sid;
    s[3] = 'S';
    s[4] = p.res;
    s[5] = calvexPixelFormatDepth(p.format) > 8 ? 1 : 0;
    s[6] = PayloadCode(payload);
    s[7] = p.format;
    // The main region is sent as left, top, width and height, the regions below as left, top,
    // right and bottom.
    wr16(&s[8], uint16_t(p.roi.left));
    wr16(&s[10], uint16_t(p.roi.top));
    wr16(&s[12], uint16_t(p.roi.right - p.roi.left));
    wr16(&s[14], uint16_t(p.roi.bottom - p.roi.top));
    s[17] = uint8_t(p.multiRoi.size());
    for (size_t i = 0; i < p.multiRoi.size(); ++i) {
        const calvex::Rect &r = p.multiRoi[i];
        uint8_t *q = &s[18 + 8 * i];
        wr16(q, uint16_t(r.left));
        wr16(q + 2, uint16_t(r.top));
        wr16(q + 4, uint16_t(r.right));
        wr16(q + 6, uint16_t(r.bottom));
    }
    return s;
}

} // namespace calvex::gige

// An engine without a camera: Start returns startStatus without creating a thread, and the
// destructor returns at once. The fixed seed makes the simulated loss repeatable.
GEng::GEng()
{
    rng_.seed(0);
}

// Prepares the start, ack and lost packets and cuts one memory block into packet buffers; sockets
// and thread come with Start. If memory runs out, the object merely carries startStatus, which
// Start returns. The camera is held by plain pointer and must outlive the engine.
GEng::GEng(GCam &cam, const GEngParams &p) : cam_(&cam), clock_(&cam.ctx->clk())
{
    res_ = p.res;
    format_ = p.format;
    hsize_ = uint32_t(cam.hsize);
    payload_ = uint32_t(std::max(1, cam.payload));
    stride_ = uint32_t(cam.maxpacket) + 64;
    const uint32_t extra = uint32_t(std::max<int32_t>(cam.desc.extrabytes, 8192));
    frameSize_ = ImageBytes(p.width, p.height, p.format) + extra;
    eloop_.store(kLoopRunning);
    waitPercent_.store(p.waitPercent);
    SetLoss(p.gvspLost);
    logInfo("%s: sid = %s, res = %hhu, format = %hhu, wait percent = %u", "GEng",
            cam.desc.id.c_str(), p.res, p.format, p.waitPercent);

    ackPkt_[0] = 'X';
    ackPkt_[1] = 'W';
    ackPkt_[2] = cam.Sid();
    ackPkt_[3] = 'A';
    std::memcpy(lostPkt_, ackPkt_, 4);
    lostPkt_[3] = 'L';
    startPkt_ = BuildStartPacket(cam.Sid(), p, cam.payload);
    logInfo("%s: mtu = %hhu, res = %hhu, bitdepth = %hhu", "startpkt", startPkt_[6], p.res,
            startPkt_[5]);
    logInfo("%s: roi, left = %hu, top = %hu, width = %hu, height = %hu", "startpkt",
            rd16(&startPkt_[8]), rd16(&startPkt_[10]), rd16(&startPkt_[12]),
            rd16(&startPkt_[14]));
    for (const calvex::Rect &r : p.multiRoi)
        logInfo("%s: roiN, left = %hu, top = %hu, right = %hu, bottom = %hu", "startpkt",
                uint16_t(r.left), uint16_t(r.top), uint16_t(r.right), uint16_t(r.bottom));

    // Largest packet count of a frame: a multiple of 32, at least 4 above the number of whole
    // payloads. A frameSize_ of 3118592 and a payload of 1400 give 2227 + 35 = 2262, rounded down
    // to 2240. onDatagram refuses larger counts, so packet numbers stay inside slots.
    maxnum_ = ((frameSize_ / payload_ + 35) / 32) * 32;
    const uint64_t mem = uint64_t(stride_) * kBaskets * maxnum_;
    logInfo("%s: gsize = %u, maxnum = %u, mem = %u", "startpkt", stride_, maxnum_,
            uint32_t(mem));
    try {
        memory_.resize(size_t(mem));
        pkts_.resize(size_t(kBaskets) * maxnum_);
        for (Basket &b : baskets_)
            b.slots.assign(maxnum_, nullptr);
        scanList_.reserve(maxnum_);
    } catch (const std::bad_alloc &) {
        logError("%s: out of memory, size = %u", "GEng", uint32_t(mem));
        memory_.clear();
        pkts_.clear();
        startStatus = E_OUTOFMEMORY;
        return;
    }
    const uint32_t hdrOffset = cam.desc.hdroffset ? 2 : 0;
    for (size_t i = 0; i < pkts_.size(); ++i) {
        GPkt &k = pkts_[i];
        k.data = memory_.data() + i * stride_;
        k.hdr = k.data + hdrOffset;
        k.payload = k.data + hsize_;
        freePkt(&k);
    }
    rng_.seed(uint32_t(clock_->monotonicNs()));
}

GEng::~GEng()
{
    if (!cam_)
        return;
    logInfo("%s: %s", "~GEng", cam_->desc.id.c_str());
    eloop_.store(kLoopStop);
    // The thread has to end before the sockets are closed, because loop still sends the stop
    // packet on its way out.
    if (thread_.joinable())
        thread_.join();
    logInfo("%s: %s, totalframe = %u, recv = %llu, lost = %llu, ack = %u, drop = %u, "
            "discard = %u, duplicated = %llu",
            "~GEng", cam_->desc.ip.c_str(), stat.totalframe.load(),
            static_cast<unsigned long long>(stat.recv.load()),
            static_cast<unsigned long long>(stat.lost.load()), ack.load(), stat.drop.load(),
            stat.discard.load(), static_cast<unsigned long long>(stat.duplicated.load()));
    SockClose(recvSock_);
    SockClose(reqSock_);
}

void GEng::Stop()
{
    eloop_.store(kLoopStop);
    // The receive thread cannot join itself. When it is the caller, the loop ends after the
    // current step and the join is left to a later call.
    if (thread_.joinable() && !OnReceiveThread())
        thread_.join();
}

void GEng::SetLoss(uint16_t loss)
{
    // loss counts in ten-thousandths. The factor 65535 lets onDatagram compare it with a 16-bit
    // random number without fractions: 100 gives 6553500, which is above r * 10000 for r up to
    // 655, about 1 % of the values.
    loss = std::min<uint16_t>(loss, 10000);
    gvspLost.store(loss);
    lossThreshold_.store(uint32_t(loss) * 65535u);
}

GStat GEng::Stat() const
{
    GStat s;
    s.recv = stat.recv.load();
    s.lost = stat.lost.load();
    s.totalframe = stat.totalframe.load();
    s.discard = stat.discard.load();
    s.ack = ack.load();
    s.drop = stat.drop.load();
    s.duplicated = stat.duplicated.load();
    return s;
}

uint32_t GEng::now() const
{
    return uint32_t(clock_->monotonicMs());
}

void GEng::openSockets()
{
    const sockaddr_in camAddr = MakeSockAddr(cam_->desc.ip, cam_->desc.streamport);
    // Failures in this function do not change startStatus. Start still runs the loop, whose first
    // receive fails with EBADF when recvSock_ is closed, and onRecvError reports that through
    // fatal(1).
    if (camAddr.sin_family != AF_INET || cam_->desc.streamport == 0 ||
        cam_->local.sin_family != AF_INET)
        return;
    recvSock_ = SockNewBound(cam_->local, false);
    if (recvSock_ < 0)
        return;
    socklen_t alen = sizeof localAddr_;
    bool ok = getsockname(recvSock_, reinterpret_cast<sockaddr *>(&localAddr_), &alen) == 0;
    constexpr int kWanted = 0x1000000;
    ok = ok && SockSetOpt(recvSock_, SO_RCVBUF, kWanted) >= 0;
    int have = 0;
    socklen_t hlen = sizeof have;
    getsockopt(recvSock_, SOL_SOCKET, SO_RCVBUF, &have, &hlen);
    // The limit of ordinary processes (net.core.rmem_max) may cut the size; the forced form
    // passes it where the process may.
    if (ok && have < kWanted) {
        const int v = kWanted;
        if (setsockopt(recvSock_, SOL_SOCKET, SO_RCVBUFFORCE, &v, sizeof v) == 0)
            getsockopt(recvSock_, SOL_SOCKET, SO_RCVBUF, &have, &hlen);
    }
    rcvbuf = have;
    // Connecting makes the kernel pass on only datagrams from the camera's address and port.
    ok = ok && SockConnect(recvSock_, camAddr) >= 0;
    if (!ok) {
        SockClose(recvSock_);
        return;
    }
    logInfo("%s: host = %s, camera = %s, rcvbuf = %d", "GEng", SockAddrText(localAddr_).c_str(),
            SockAddrText(camAddr).c_str(), rcvbuf);
    // Acks and loss requests use a second socket towards the broadcast host. Without it sendOn
    // returns -1 for them: frames are still received, but gaps are not asked for again.
    const sockaddr_in bcast = MakeSockAddr(cam_->broadcastHost, cam_->desc.streamport);
    if (bcast.sin_family == AF_INET) {
        reqSock_ = SockNewBound(cam_->local, true);
        if (reqSock_ >= 0 && SockConnect(reqSock_, bcast) < 0)
            SockClose(reqSock_);
    }
}

int32_t GEng::Start()
{
    if (startStatus < 0 || !cam_)
        return startStatus;
    // As for missing packet memory, a start that fails in any way keeps the engine attached
    // with its status until the stream is stopped, which lets it and its sockets go.
    try {
        openSockets();
        if (startFault_)
            startFault_();
        thread_ = std::thread(&GEng::loop, this);
    } catch (...) {
        startStatus = calvex::caughtResult("GEng", "thread start failed");
    }
    return startStatus;
}

int GEng::sendOn(bool request, const uint8_t *p, size_t n)
{
    if (capturedSend_)
        return capturedSend_(request, p, n);
    const int fd = request ? reqSock_ : recvSock_;
    return fd < 0 ? -1 : SockSend(fd, p, n);
}

void GEng::sendStart(const char *why)
{
    logInfo("%s: send start pkt", why);
    sendOn(false, startPkt_.data(), startPkt_.size());
}

void GEng::sendStop()
{
    const uint8_t stop[4] = {'X', 'W', cam_->Sid(), 'T'};
    logInfo("%s: send stop pkt", "loop");
    sendOn(false, stop, sizeof stop);
}

void GEng::sendAck()
{
    wr32(ackPkt_ + 4, lastFno_);
    sendOn(true, ackPkt_, sizeof ackPkt_);
}

void GEng::sendLost(uint32_t fno, uint32_t first, uint32_t last, const char *tag)
{
    wr32(lostPkt_ + 4, fno);
    wr32(lostPkt_ + 8, first);
    wr32(lostPkt_ + 12, last);
    sendOn(true, lostPkt_, sizeof lostPkt_);
    // Counted per request, so a packet asked for twice counts twice. Both ends belong to the
    // range: [6, 8] adds 3.
    if (countLoss.load())
        stat.lost += last - first + 1;
    logFrame("%s: fno = %u, lost = [%u, %u]", tag, fno, first, last);
}

void GEng::fatal(uint32_t code)
{
    eloop_.store(kLoopStop);
    // The exchange lets one event through, however many errors follow. Its code carries the top
    // bit: fatal(1) delivers 0x80000001.
    if (fatalReported_.exchange(true))
        return;
    logError("%s: %u", "fatal", code);
    DeliverEvent(*cam_, code | 0x80000000u, 0, nullptr);
}

void GEng::freePkt(GPkt *p)
{
    p->prev = nullptr;
    p->next = freeHead_;
    if (freeHead_)
        freeHead_->prev = p;
    freeHead_ = p;
}

GPkt *GEng::takePkt()
{
    GPkt *p = freeHead_;
    if (p) {
        freeHead_ = p->next;
        if (freeHead_)
            freeHead_->prev = nullptr;
        p->next = nullptr;
    }
    return p;
}

namespace
{
// The camera record whose stream this thread receives (set for the receive loop's life).
thread_local const GCam *t_receivingFor = nullptr;
} // namespace

bool GEng::OnReceiveThreadOf(const GCam *cam)
{
    return cam && t_receivingFor == cam;
}

void GEng::loop()
{
    // Set first, because interrupt_grab takes an unset id to mean that the loop has not begun.
    loopId_.store(std::this_thread::get_id());
    t_receivingFor = cam_;
    sendStart("loop");
    logInfo("%s: <--", "loopsock");
    while (eloop_.load() != kLoopStop)
        step();
    logInfo("%s: -->", "loopsock");
    sendStop();
}

int GEng::receive(uint8_t *const *buffers, uint32_t n, GRecvd *out, int *err)
{
    // A datagram longer than header plus payload is cut to this size and marked truncated, which
    // step passes to onRecvError as EMSGSIZE.
    const size_t want = hsize_ + payload_;
    if (receive_)
        return receive_(buffers, want, n, out, err);
    if (recvSock_ < 0) {
        *err = EBADF;
        return -1;
    }
    // recvmmsg, not recv: Linux cuts an oversized datagram silently and says so only in the
    // message flags; one call drains what the socket holds instead of one call per datagram.
    n = std::min(n, kRecvBatch);
    iovec iov[kRecvBatch];
    mmsghdr msgs[kRecvBatch];
    std::memset(msgs, 0, sizeof msgs[0] * n);
    for (uint32_t i = 0; i < n; ++i) {
        iov[i].iov_base = buffers[i];
        iov[i].iov_len = want;
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    const int got = recvmmsg(recvSock_, msgs, n, MSG_DONTWAIT, nullptr);
    if (got < 0) {
        *err = errno;
        return -1;
    }
    *err = 0;
    for (int i = 0; i < got; ++i) {
        out[i].len = msgs[i].msg_len;
        out[i].truncated = (msgs[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
    }
    return got;
}

void GEng::waitReadable()
{
    // Waits at most 5 ms. Until a first datagram has been counted, a wait without input sends the
    // start packet again, since UDP may have lost it.
    bool ready = false;
    if (!receive_)
        SockPoll(&recvSock_, 1, &ready, 5);
    if (!ready && stat.recv.load() == 0)
        sendStart("loop");
}

// One pass of the loop: flush and parking are served first, then one batch is received. These
// requests from other threads thus take effect between batches, when no datagram is half
// processed.
void GEng::step()
{
    if (flush_.exchange(false)) {
        logInfo("%s: flush", "loopsock");
        for (Basket &b : baskets_)
            if (b.fno)
                dropBasket(b);
        // A camera that numbers its frames from 1 again after the flush is accepted.
        lastFno_ = 0;
        sendAck();
    }
    int32_t state = kLoopParkRequest;
    // The exchange succeeds only from the request state, so a stop set by another thread at this
    // moment is not overwritten.
    eloop_.compare_exchange_strong(state, kLoopParked);
    if (eloop_.load() == kLoopParked) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return;
    }
    if (pause_.load()) {
        // onData discards packets during a pause, so frames begun before it could not be completed
        // and would keep their baskets occupied.
        for (Basket &b : baskets_)
            if (b.fno)
                dropBasket(b);
    }
    GPkt *batch[kRecvBatch];
    uint32_t n = 0;
    while (n < kRecvBatch && (batch[n] = takePkt()) != nullptr)
        ++n;
    if (n == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return;
    }
    uint8_t *buffers[kRecvBatch];
    for (uint32_t i = 0; i < n; ++i)
        buffers[i] = batch[i]->data;
    GRecvd got[kRecvBatch];
    int err = 0;
    const int count = receive(buffers, n, got, &err);
    // Buffers the batch did not fill go back first, in the order they were taken, so that
    // the free list looks as if only the filled ones had been taken.
    for (uint32_t i = n; i-- > uint32_t(std::max(count, 0));)
        freePkt(batch[i]);
    if (count < 0) {
        if (err == EAGAIN || err == EWOULDBLOCK)
            waitReadable();
        else if (!onRecvError(err))
            eloop_.store(kLoopStop);
        return;
    }
    for (uint32_t i = 0; i < uint32_t(count); ++i) {
        // A stop (or a fatal report earlier in the batch) drops the rest of the batch.
        if (eloop_.load() == kLoopStop) {
            freePkt(batch[i]);
            continue;
        }
        if (!got[i].truncated) {
            onDatagram(batch[i], got[i].len);
            continue;
        }
        freePkt(batch[i]);
        if (!onRecvError(EMSGSIZE))
            eloop_.store(kLoopStop);
    }
    // A batch that did not fill emptied the socket. A stream still flowing is left to gather
    // for a moment: waking for every datagram or two would cost a poll and a receive each.
    // The next receive that finds nothing waits for the socket as before.
    if (uint32_t(count) < n && rcvbuf >= kGatherRcvbuf && !receive_ &&
        eloop_.load() == kLoopRunning)
        std::this_thread::sleep_for(std::chrono::microseconds(kGatherUs));
}

// Tells whether the loop may go on. With a payload above 1408, oversized datagrams are tolerated
// until they reach 11 % of more than 100 datagrams: 12 oversized and 95 received give 1200 / 107 =
// 11 and end the stream with fatal(2). Other errors end it at once with fatal(1).
bool GEng::onRecvError(int code)
{
    if (code == EMSGSIZE && payload_ > 1408) {
        const uint64_t count = ++stat.emsgsize;
        const uint64_t recv = stat.recv.load();
        if (count % 100 == 1) {
            logInfo("%s: errcode = %u, maybe jumbo frame, emsgsize = %llu, packet = %llu",
                    "loopsock", unsigned(code), static_cast<unsigned long long>(count),
                    static_cast<unsigned long long>(recv));
        } else if (count + recv > 100 && count * 100 / (count + recv) > 10) {
            logError("%s: errcode = %u, maybe jumbo frame, emsgsize = %llu, packet = %llu",
                     "loopsock", unsigned(code), static_cast<unsigned long long>(count),
                     static_cast<unsigned long long>(recv));
            fatal(2);
            return false;
        }
        return true;
    }
    logError("%s: errno = %u", "loopsock", unsigned(code));
    fatal(1);
    return false;
}

void GEng::onDatagram(GPkt *pkt, size_t n)
{
    const uint32_t threshold = lossThreshold_.load();
    if (threshold != 0) {
        const uint16_t r = random16_ ? random16_() : uint16_t(rng_() & 0xFFFF);
        if (threshold > uint32_t(r) * 10000u) {
            ++stat.recv;
            ++stat.discard;
            freePkt(pkt);
            return;
        }
    }
    const uint8_t *h = pkt->hdr;
    if (n > hsize_ && h[0] == 'X' && h[1] == 'W') {
        const uint32_t fno = rd32(h + 4);
        const uint32_t pno = rd32(h + 8);
        const uint32_t tot = rd32(h + 12);
        // A frame number at or below lastFno_ is already delivered or passed over. Such a late
        // packet falls through to the control path, whose ack tells the camera the last finished
        // frame. The tests on tot and pno keep the slot index inside the basket.
        if (fno > lastFno_ && tot <= maxnum_ && pno < tot) {
            onData(pkt, n, fno, pno, tot);
            return;
        }
    }
    ++stat.recv;
    if (n <= 7) {
        ++stat.discard;
        freePkt(pkt);
        return;
    }
    onControl(pkt->data, n);
    freePkt(pkt);
    sendAck();
}

void GEng::onData(GPkt *pkt, size_t n, uint32_t fno, uint32_t pno, uint32_t tot)
{
    ++stat.recv;
    if (pause_.load()) {
        ++stat.discard;
        freePkt(pkt);
        return;
    }
    pkt->len = uint32_t(n - hsize_);
    Basket *b = nullptr;
    for (Basket &x : baskets_)
        if (x.fno == fno)
            b = &x;
    if (b) {
        // A packet that disagrees with its frame's packet count could fill slots the frame
        // does not have.
        if (tot != b->tot) {
            ++stat.discard;
            freePkt(pkt);
            return;
        }
        if (b->slots[pno]) {
            ++stat.duplicated;
            freePkt(pkt);
            return;
        }
        b->slots[pno] = pkt;
        ++b->num;
        if (b->num < b->tot) {
            // A missing neighbour means that packets were lost or overtaken. The search runs back
            // to the nearest packet present: when 9 arrives and 5 is the last one before it, [6,
            // 8] is requested. Packet 0 missing when 1 arrives is left to the ack handling in
            // onControl.
            if (pno >= 2 && !b->slots[pno - 1]) {
                uint32_t first = 0;
                for (uint32_t j = pno - 1; j-- > 0;) {
                    if (b->slots[j]) {
                        first = j + 1;
                        break;
                    }
                }
                sendLost(fno, first, pno - 1, "backward_lost");
            }
            return;
        }
    } else {
        for (Basket &x : baskets_) {
            if (x.fno == 0) {
                b = &x;
                break;
            }
        }
        // With no basket free the new packet is discarded; older frames are not pushed out for it.
        if (!b) {
            logFrame("%s: basket full, fno = %u, pno = %u", "loopsock", fno, pno);
            ++stat.discard;
            freePkt(pkt);
            return;
        }
        logFrame("%s: first packet, fno = %u, pno = %u", "loopsock", fno, pno);
        b->fno = fno;
        b->slots[pno] = pkt;
        b->num = 1;
        b->tot = tot;
        if (b->num < b->tot)
            return;
    }
    // The order matters: scanFrame raises lastFno_, dropStale clears the older frames against it,
    // and scanInOrder then delivers complete newer frames that had been waiting.
    if (checkFrame(*b)) {
        scanFrame(*b);
        dropStale();
        scanInOrder();
    }
}

void GEng::onControl(const uint8_t *p, size_t n)
{
    if (n < 8 || p[0] != 'X' || p[1] != 'W' || (p[3] != 'A' && p[3] != 'D')) {
        ++stat.discard;
        return;
    }
    const uint32_t fno = rd32(p + 4);
    if (p[3] == 'A') {
        ++ack;
        const uint32_t t = now();
        // Spacing the passes keeps a run of acks from repeating requests whose packets may be on
        // their way. The unsigned difference stays right when the 32-bit millisecond clock wraps.
        if (t - lastResendMs_ < kResendPassMs)
            return;
        bool sent = false;
        for (Basket &b : baskets_) {
            if (b.fno == 0 || b.fno > fno || b.num >= b.tot)
                continue;
            uint32_t requests = 0;
            // Neighbouring missing packets share one request: 3, 4 and 8 missing give [3, 4] and
            // [8, 8]. The limit on requests holds per frame; the remaining gaps wait for a later
            // pass.
            for (uint32_t i = 0; i < b.tot && requests < kMaxForwardLost; ++i) {
                if (b.slots[i])
                    continue;
                uint32_t j = i;
                while (j + 1 < b.tot && !b.slots[j + 1])
                    ++j;
                sendLost(b.fno, i, j, "forward_lost");
                ++requests;
                sent = true;
                i = j;
            }
        }
        if (sent)
            lastResendMs_ = t;
        return;
    }
    ++stat.drop;
    logInfo("%s: drop, fno = %u", "loopsock", fno);
    bool dropped = false;
    for (Basket &b : baskets_) {
        if (b.fno != 0 && b.fno <= fno) {
            dropBasket(b);
            dropped = true;
        }
    }
    // A complete newer frame may have been waiting for one of the dropped frames.
    if (dropped)
        scanInOrder();
}

bool GEng::checkFrame(const Basket &b)
{
    if (b.num < b.tot)
        return false;
    logFrame("%s: full, fno = %u, num = %u, tot = %u", "check_frame", b.fno, b.num, b.tot);
    const uint32_t wait = waitPercent_.load();
    if (wait == 0)
        return true;
    for (const Basket &o : baskets_) {
        if (o.fno == 0 || o.fno >= b.fno)
            continue;
        // An older frame holds this one back while its missing part is within the wait percentage:
        // with wait 10 and tot 200, from 180 packets on. With fewer it no longer blocks, and
        // dropStale clears it once the newer frame is delivered.
        if (uint64_t(o.tot) <= uint64_t(wait) * o.tot / 100 + o.num) {
            logFrame("%s: wait frame, fno = %u, wait = %u", "check_frame", o.fno, wait);
            return false;
        }
    }
    return true;
}

void GEng::scanFrame(Basket &b)
{
    lastFno_ = b.fno;
    const uint32_t total = ++stat.totalframe;
    logFrame("%s: fno = %u, num = %u, total = %u", "scan_frame", b.fno, b.num, total);
    std::function<void(GPkt *const *, uint32_t)> hook;
    {
        // The hook is copied under the lock and called without it, so that the lock is not held
        // while the frame is processed.
        std::lock_guard<std::mutex> lock(cam_->mutex);
        hook = cam_->packetHook;
    }
    if (hook)
        hook(b.slots.data(), b.num);
    // The buffers are reused from here on, so the hook must have copied what it wants to keep.
    // Emptied slots mark packets as missing for the basket's next frame.
    for (uint32_t i = 0; i < b.tot; ++i) {
        if (b.slots[i]) {
            freePkt(b.slots[i]);
            b.slots[i] = nullptr;
        }
    }
    sendAck();
    b.fno = b.num = b.tot = 0;
}

void GEng::dropBasket(Basket &b)
{
    // lastFno_ is left alone, so a later packet of the same frame can open a basket again.
    logFrame("%s: fno = %u, num = %u, tot = %u", "drop_basket", b.fno, b.num, b.tot);
    for (uint32_t i = 0; i < b.tot; ++i) {
        if (b.slots[i]) {
            freePkt(b.slots[i]);
            b.slots[i] = nullptr;
        }
    }
    b.fno = b.num = b.tot = 0;
}

void GEng::dropStale()
{
    for (Basket &b : baskets_)
        if (b.fno != 0 && b.fno < lastFno_)
            dropBasket(b);
}

// Delivers the oldest frame that checkFrame lets through, then looks again, because a delivery and
// the dropping of older frames can release the next one. Each round empties a basket, so the loop
// ends.
void GEng::scanInOrder()
{
    for (;;) {
        Basket *best = nullptr;
        for (Basket &b : baskets_) {
            if (b.fno == 0 || (best && best->fno <= b.fno))
                continue;
            if (checkFrame(b))
                best = &b;
        }
        if (!best)
            return;
        scanFrame(*best);
        dropStale();
    }
}

// Parks the receive loop, or with enter false lets it run again. Once parking has returned true
// the loop receives nothing until the second call. On the receive thread the wait would never end,
// since the loop could not reach its parking point.
bool GEng::interrupt_grab(bool enter)
{
    if (OnReceiveThread()) {
        logInfo("%s: ignore, wrong thread", "interrupt_grab");
        return false;
    }
    logInfo("%s: enter = %d, eloop = %d", "interrupt_grab", enter ? 1 : 0, eloop_.load());
    if (!enter) {
        int32_t expected = kLoopParked;
        eloop_.compare_exchange_strong(expected, kLoopRunning);
        return true;
    }
    int32_t expected = kLoopRunning;
    // Only a running loop can park; before its first pass there is nothing to wait for.
    if (loopId_.load() == std::thread::id() ||
        !eloop_.compare_exchange_strong(expected, kLoopParkRequest))
        return false;
    // A stop or a fatal error also ends this wait, because it replaces the request state; the
    // result is then false.
    while (eloop_.load() == kLoopParkRequest)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool parked = eloop_.load() == kLoopParked;
    logInfo("%s: <--, %s, eloop = %d", "interrupt_grab", parked ? "true" : "false",
            eloop_.load());
    return parked;
}

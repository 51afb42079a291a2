/*
 * Carries requests to a camera and brings their answers back. A caller's request gets a sequence
 * number in enqueue and the manager thread is woken; NextRequest moves one request into inflight
 * and SendRequest transmits it or handles it locally. OnCameraDatagram matches what comes back to
 * that request, while CameraTimeouts retransmits it or gives it up. A waiting caller sleeps on the
 * request's GRes until SetResult marks it done or its own deadline passes. inflight has no lock,
 * so the functions that touch it must stay on the manager thread.
 */
#include "camlib/gige/gige_device.h"

#include <algorithm>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

#include "camlib/core/clock.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "camlib/gige/gige_camera.h"
#include "camlib/gige/gige_interface.h"

using calvex::logError;
using calvex::logFrame;
using calvex::logInfo;

std::shared_ptr<GCmd> NewCmd(uint32_t code)
{
    auto cmd = std::make_shared<GCmd>();
    cmd->para = code;
    return cmd;
}

calvex::Clock &GCtx::clk() const
{
    return clock ? *clock : calvex::systemClock();
}

// The cut value wraps after about 49.7 days, so ticks must be subtracted, not compared by size:
// from 0xFFFFFF00 to 0x00000100 the unsigned difference is still 512 ms.
uint32_t GCtx::now() const
{
    return uint32_t(clk().monotonicMs());
}

void GCtx::wake() const
{
    if (wakeFd >= 0) {
        const char t = 't';
        // The send result is dropped on purpose: the request is already queued, and a caller that
        // waits is bounded by its own deadline. MSG_NOSIGNAL keeps a closed peer from raising
        // SIGPIPE.
        [[maybe_unused]] ssize_t r = ::send(wakeFd, &t, 1, MSG_NOSIGNAL);
    }
}

namespace calvex::gige
{

namespace
{

std::atomic<uint16_t> g_timeout{0};
std::atomic<uint16_t> g_retry{0};
std::atomic<uint64_t> g_malformed{0};

uint16_t doubled(uint16_t v)
{
    return uint16_t(slowLink() ? v * 2 : v);
}

// Read afresh at each use, so a change of the slow-link bit also affects requests already in
// flight.
uint16_t retryLimit(const GQueue &q)
{
    return doubled(q.retry.load());
}

void enqueue(GQueue &q, const std::shared_ptr<GCmd> &cmd, bool wait)
{
    std::lock_guard<std::mutex> lock(q.qlock);
    // A newer put of a coalescable code replaces older ones at the tail that nobody waits for. The
    // scan stops at the first different code or waited-for request, so order among the remaining
    // requests is kept.
    if (cmd->type == 'P' && isCoalescable(cmd->para)) {
        while (!q.queue.empty() && q.queue.back()->para == cmd->para && !q.queue.back()->waiting)
            q.queue.pop_back();
    }
    // Numbers start at 1 and are given under qlock, so queue order and sequence order agree.
    cmd->seq = ++q.counter;
    // The result must exist before the push, because the manager thread may take and complete the
    // request as soon as qlock is free.
    if (wait) {
        cmd->waiting = 1;
        cmd->result = std::make_shared<GRes>();
    }
    q.queue.push_back(cmd);
}

// The flush acts when queued: everything queued before it is dropped and its waiters get
// E_TIMEOUT; the flush itself is never queued, so a close queued next is still sent.
void flushQueue(GCam &cam)
{
    // The queue is swapped out under qlock and the waiters are completed after its release, so the
    // two locks are not held together. A request already in flight is not touched.
    std::deque<std::shared_ptr<GCmd>> dropped;
    {
        std::lock_guard<std::mutex> lock(cam.qlock);
        dropped.swap(cam.queue);
    }
    for (const auto &c : dropped) {
        if (c->result)
            SetResult(*c->result, E_TIMEOUT);
    }
}

void retire(GQueue &q)
{
    // Drops just the queue's reference; a caller still waiting holds its own and can read the
    // result.
    q.inflight.reset();
}

} // namespace

// Neither stored value can be 0, which moduleTimeout and moduleRetry take to mean "not loaded
// yet".
void loadModuleConfig()
{
    const uint16_t t = libConfig().gvcpTimeout;
    const uint16_t r = libConfig().gvcpRetry;
    g_timeout.store(t ? t : 15);
    g_retry.store(r < 2 ? 4 : r);
}

uint16_t moduleTimeout()
{
    if (!g_timeout.load())
        loadModuleConfig();
    return g_timeout.load();
}

uint16_t moduleRetry()
{
    if (!g_retry.load())
        loadModuleConfig();
    return g_retry.load();
}

void setModuleRetry(uint16_t retry)
{
    g_retry.store(retry < 2 ? 4 : retry);
}

bool slowLink()
{
    return (privateFlags() & PRIVFLAG_BYPASS) != 0;
}

uint16_t resendCount()
{
    return std::min<uint16_t>(libConfig().gvcpResendTrigger, 10);
}

uint64_t malformedCount()
{
    return g_malformed.load();
}

void countMalformed()
{
    g_malformed.fetch_add(1);
}

// Needs a request queued with wait set, since otherwise cmd.result is null. The loop absorbs
// spurious wake-ups against one fixed deadline, and done is checked again after a timeout so that
// a result arriving at the last moment still counts.
HRESULT WaitResult(GCtx &ctx, GCmd &cmd, uint32_t waittimeMs)
{
    GRes &res = *cmd.result;
    Clock &clk = ctx.clk();
    std::unique_lock<std::mutex> lock(res.mutex);
    const uint64_t deadline = clk.monotonicMs() + waittimeMs;
    while (!res.done) {
        if (clk.waitUntilMs(res.cv, lock, deadline) == std::cv_status::timeout && !res.done) {
            // With waiting cleared, CameraTimeouts stops retransmitting the request and the queue
            // may coalesce it.
            cmd.waiting = 0;
            return E_TIMEOUT;
        }
    }
    return res.result < 0 ? res.result : S_OK;
}

// Queues a put and, if asked, waits for its outcome. Without wait, S_OK means queued, not
// answered.
HRESULT PutRequest(GCam &cam, std::shared_ptr<GCmd> cmd, bool wait, uint16_t extraMs)
{
    GCtx &ctx = *cam.ctx;
    // The manager thread would wait for itself while every camera starves.
    if (wait && ctx.onManagerThread())
        return E_WRONG_THREAD;
    cmd->timeout = doubled(uint16_t(extraMs + cam.timeout.load()));
    const uint16_t resend = resendCount();
    // A software trigger may go out as several copies in one burst, all with the same sequence
    // number. With a resend count of 3 and cmdSeq set it is sent three times; a count of 0 or 1
    // gives a single copy.
    cmd->copies = (cmd->para == kCodeSoftTrigger && cam.cmdSeq && resend >= 2) ? resend : 1;
    cmd->type = 'P';
    // The session byte is taken when the request is queued, not when it is sent.
    cmd->session = cam.Sid();
    cmd->maxanswer = 0;
    if (cmd->para == kCodeFlush) {
        flushQueue(cam);
        return S_OK;
    }
    enqueue(cam, cmd, wait);
    const uint16_t limit = retryLimit(cam);
    // Covers all transmissions plus 15 ms of slack: 4 tries of 15 ms give 75 ms, and on a slow
    // link 8 tries of 30 ms give 255 ms. Time spent queued behind other requests counts against it
    // too.
    const uint32_t waittime = uint32_t(limit) * cmd->timeout + 15;
    logFrame("%s: seq = 0x%08x, para = 0x%08x, val = [%d, %d], timeout = %hu, retry = %hu, "
             "sendtime = %hu, waittime = %u",
             "put", cmd->seq, cmd->para, int(cmd->val[0]), int(cmd->val[1]), cmd->timeout, limit,
             cmd->copies, waittime);
    ctx.wake();
    if (!wait)
        return S_OK;
    return WaitResult(ctx, *cmd, waittime);
}

HRESULT PutBytes(GCam &cam, uint32_t code, const uint8_t *bytes, size_t count, uint16_t extraMs,
                 bool wait)
{
    // A null pointer is accepted with a count of 0, which sends a request without payload.
    if (!bytes && count)
        return E_INVALIDARG;
    if (code == kCodeWriteMac || code == kCodeWriteIp)
        return MngrPutNetCfg(cam, code, bytes, count, extraMs, wait);
    // Payloads the fixed forms would cut are refused before anything is sent.
    if (isTextCode(code) && count > 255)
        return E_INVALIDARG;
    if ((code == kCodeBlock1300 || code == kCodeEepromBlock) && count > 1280)
        return E_INVALIDARG;
    // kCodeBlock1300 goes out whole up to its 1280-byte limit; other payloads above 1024 bytes are
    // split.
    if (count <= 1024 || code == kCodeBlock1300) {
        auto cmd = NewCmd(code);
        cmd->data.assign(bytes, bytes + count);
        return PutRequest(cam, cmd, wait, extraMs);
    }
    // Chunks go in order; a waiting caller waits for each and learns the first failure,
    // and nothing after a failed chunk is queued.
    const uint32_t n = uint32_t((count + 1023) / 1024);
    // val[0] carries the chunk index and val[1] the chunk count. For 2500 bytes n is 3523 / 1024 =
    // 3, and the chunks hold 1024, 1024 and 452 bytes.
    for (uint32_t i = 0; i < n; ++i) {
        auto cmd = NewCmd(code);
        cmd->val[0] = i;
        cmd->val[1] = n;
        const size_t from = size_t(i) * 1024, to = std::min(count, from + 1024);
        cmd->data.assign(bytes + from, bytes + to);
        const HRESULT hr = PutRequest(cam, cmd, wait, extraMs);
        if (hr < 0)
            return hr;
    }
    return S_OK;
}

// Queues a get and blocks until it is answered or expires, so the manager thread is refused. The
// answer is cleared first and stays empty on failure.
HRESULT GetRequest(GCam &cam, uint32_t code, const uint32_t val[4], std::vector<uint8_t> &answer,
                   uint16_t maxanswer, uint16_t extraMs)
{
    answer.clear();
    GCtx &ctx = *cam.ctx;
    if (ctx.onManagerThread())
        return E_WRONG_THREAD;
    auto cmd = NewCmd(code);
    cmd->type = 'G';
    cmd->timeout = doubled(uint16_t(extraMs + cam.timeout.load()));
    cmd->maxanswer = maxanswer;
    cmd->session = cam.Sid();
    std::memcpy(cmd->val, val, sizeof cmd->val);
    enqueue(cam, cmd, true);
    const uint16_t limit = retryLimit(cam);
    const uint32_t waittime = uint32_t(limit) * cmd->timeout + 15;
    logFrame("%s: seq = 0x%08x, para = 0x%08x, val = [%d, %d], timeout = %hu, retry = %hu, "
             "resend = %hu, waittime = %u",
             "get", cmd->seq, code, int(val[0]), int(val[1]), cmd->timeout, limit, cmd->copies,
             waittime);
    ctx.wake();
    const HRESULT hr = WaitResult(ctx, *cmd, waittime);
    if (hr < 0)
        return hr;
    std::vector<uint8_t> data;
    {
        // OnAnswer fills cmd->data under this same mutex; the raw bytes are taken out here and
        // converted with the lock released.
        std::lock_guard<std::mutex> lock(cmd->result->mutex);
        data.swap(cmd->data);
    }
    ExtractGetAnswer(code, val[0], data, answer);
    return S_OK;
}

// The result is written before done within one lock, so a woken waiter cannot see done with a
// stale result. Callers must not hold res.mutex, which is not recursive.
void SetResult(GRes &res, int32_t code)
{
    if (code < 0)
        logInfo("%s: result = 0x%08x", "gres_res", unsigned(code));
    {
        std::lock_guard<std::mutex> lock(res.mutex);
        res.result = code;
        res.done = true;
    }
    res.cv.notify_all();
}

// Starts the next queued request if none is in flight. The heartbeat comes first, so a busy
// channel does not hold it back.
void NextRequest(GCam &cam)
{
    SendHeartbeat(cam);
    if (cam.inflight)
        return;
    std::shared_ptr<GCmd> cmd;
    {
        std::lock_guard<std::mutex> lock(cam.qlock);
        if (cam.queue.empty())
            return;
        cmd = cam.queue.front();
        cam.queue.pop_front();
        // Within a run of unwaited puts of the same code the last one wins; the skipped ones have
        // no waiter to inform.
        if (cmd->type == 'P' && isCoalescable(cmd->para) && !cmd->waiting) {
            while (!cam.queue.empty() && cam.queue.front()->para == cmd->para &&
                   !cam.queue.front()->waiting) {
                cmd = cam.queue.front();
                cam.queue.pop_front();
            }
        }
    }
    // firstsend stays fixed for the logged total delay, while lastsend moves on with each
    // retransmission.
    cmd->firstsend = cmd->lastsend = cam.ctx->now();
    cam.inflight = cmd;
    SendRequest(cam);
}

// Also used for retransmission: the packet is rebuilt with the same sequence number, so a late
// answer to an earlier try still matches.
void SendRequest(GCam &cam)
{
    const std::shared_ptr<GCmd> cmd = cam.inflight;
    if (!cmd)
        return;
    const uint32_t now = cam.ctx->now();
    // Codes from 0x20000000 up change local settings and send nothing; they complete at once with
    // result 0, unknown ones included.
    if (cmd->para >= 0x20000000) {
        switch (cmd->para) {
        case kCodeSetTimeout:
            cam.timeout = uint16_t(cmd->val[0]);
            logInfo("%s: gvcptimeout = %hu", "req", uint16_t(cmd->val[0]));
            break;
        case kCodeSetRetry:
            // Changes the library-wide count, not cam.retry, so this camera's own limit stays as
            // it is.
            setModuleRetry(uint16_t(cmd->val[0]));
            logInfo("%s: gvcpretry = %hu", "req", uint16_t(cmd->val[0]));
            break;
        case kCodeSetLoss:
            cam.loss = uint16_t(cmd->val[0]);
            // The loss is in units of 1/10000, scaled for the comparison in OnCameraDatagram. A
            // loss of 100 gives 6553500, which exceeds random * 10000 for random values 0 to 655,
            // about 1 % of the 16-bit range.
            cam.lossThreshold = uint32_t(cam.loss) * 65535u;
            logInfo("%s: gvcplost = %hu", "req", cam.loss);
            break;
        default:
            break;
        }
        OnAnswer(cam, nullptr, 0, now);
        return;
    }
    logFrame("%s: seq = 0x%08x, para = 0x%08x, retry = %hu", "req", cmd->seq, cmd->para,
             cmd->retries);
    std::vector<uint8_t> pkt;
    if (cmd->para == kCodeOpen || cmd->para == kCodeClose) {
        const bool open = cmd->para == kCodeOpen;
        logInfo("%s: %s, sid = %s", "req", open ? "open" : "close", cam.desc.id.c_str());
        pkt = BuildOpenClose(cmd->session, open);
    } else {
        pkt = BuildRequest(cmd->type, cmd->session, cmd->seq, cmd->para, cmd->val, cmd->data);
    }
    // The open request uses socket A; the other requests, close included, use socket B.
    const bool useA = cmd->para == kCodeOpen;
    for (uint16_t i = 0; i < std::max<uint16_t>(cmd->copies, 1); ++i) {
        if (i)
            std::this_thread::yield();
        // A failed send leaves the request in flight, so the timeout rule decides whether it is
        // tried again.
        if (cam.Send(useA, pkt.data(), pkt.size()) < 0)
            logError("%s: send failed", "req");
    }
}

// Completes the in-flight request without checking the sequence number; the caller must have
// matched the packet first. A null packet means success with no data.
void OnAnswer(GQueue &q, const GPacket *pkt, size_t len, uint32_t now)
{
    const std::shared_ptr<GCmd> cmd = q.inflight;
    if (!cmd)
        return;
    const bool answer = pkt && (pkt->type == 'R' || pkt->type == 'r');
    // Answers for cached codes go to StoreReportedValue instead of the waiter: an 'r' packet gives
    // its result field, an 'R' packet its first data word.
    if (answer && isCachedCode(pkt->code) && len >= 28) {
        const int32_t value = pkt->type == 'r' ? pkt->result : int32_t(rd32(pkt->data));
        q.StoreReportedValue(pkt->code, value);
        retire(q); // the waiter meets its own deadline
        return;
    }
    if (answer) {
        logInfo("%s: seq = 0x%08x, para = 0x%08x, delta = %u, length = %d", "res", cmd->seq,
                cmd->para, now - cmd->firstsend, int(len));
        if (cmd->result) {
            int32_t code = 0;
            {
                std::lock_guard<std::mutex> lock(cmd->result->mutex);
                // For 'R', a maxanswer of 0, as puts have, discards the data; for 'r' it means no
                // cap. The kept bytes replace the request's own payload in cmd->data. This scope
                // must end before SetResult, which locks the same mutex.
                size_t keep = pkt->dataLen;
                if (pkt->type == 'R') {
                    keep = cmd->maxanswer ? std::min<size_t>(keep, cmd->maxanswer) : 0;
                } else {
                    code = pkt->result;
                    if (cmd->maxanswer)
                        keep = std::min<size_t>(keep, cmd->maxanswer);
                }
                if (keep)
                    cmd->data.assign(pkt->data, pkt->data + keep);
            }
            SetResult(*cmd->result, code);
        }
    } else if (cmd->result) {
        SetResult(*cmd->result, 0);
    }
    retire(q);
}

// Events arriving without a session are dropped. The hook is copied under cam.mutex and called
// with it released, so the hook may take that mutex itself; hookCalls is above zero while it runs.
void DeliverEvent(GCam &cam, uint32_t code, uint32_t len, const uint8_t *data)
{
    if (!cam.Sid())
        return;
    std::function<void(uint32_t, uint32_t, const uint8_t *)> hook;
    {
        std::lock_guard<std::mutex> lock(cam.mutex);
        hook = cam.eventHook;
    }
    cam.hookCalls.fetch_add(1);
    if (hook)
        hook(code, len, data);
    cam.hookCalls.fetch_sub(1);
}

void SendHeartbeat(GCam &cam)
{
    std::vector<uint8_t> hb;
    {
        std::lock_guard<std::mutex> lock(cam.mutex);
        const uint32_t now = cam.ctx->now();
        // A heartbeat shorter than 3 bytes or with a zero third byte is not sent. The gap must
        // exceed 500 ms: at 500 nothing goes out, at 501 it does.
        if (cam.heartbeat.size() < 3 || cam.heartbeat[2] == 0 || now - cam.hbTick <= 500)
            return;
        cam.hbTick = now;
        // Copied so that the sends below run without cam.mutex.
        hb = cam.heartbeat;
    }
    if (!cam.Sid())
        return;
    cam.Send(true, hb.data(), hb.size());
    if (cam.sockB >= 0)
        cam.Send(false, hb.data(), hb.size());
}

void OnCameraDatagram(GCam &cam, const uint8_t *p, size_t len)
{
    if (len < 4)
        return;
    // Simulated loss comes before lastRecv is updated, so a dropped datagram leaves no trace. A
    // threshold of 0 turns it off.
    if (cam.lossThreshold && cam.lossThreshold > uint32_t(cam.random16()) * 10000u)
        return;
    const uint32_t now = cam.ctx->now();
    // Set before parsing, so even a malformed datagram counts as received.
    cam.lastRecv = now;
    GPacket pk;
    const PacketCheck check = ParsePacket(p, len, pk);
    if (check == PacketCheck::NotOurs)
        return;
    if (check == PacketCheck::Malformed) {
        countMalformed();
        return;
    }
    const char *id = cam.desc.id.c_str();
    switch (pk.type) {
    case 'O':
    case 'C': {
        logInfo("%s: %s res, sid = %s", "onread", pk.type == 'O' ? "open" : "close", id);
        const std::shared_ptr<GCmd> cmd = cam.inflight;
        // The request in flight, not the packet's type letter, decides what is completed here.
        if (cmd && cmd->para == kCodeClose) {
            OnAnswer(cam, nullptr, 0, now);
        } else if (cmd && cmd->para == kCodeOpen) {
            // A non-zero open status reaches the waiter as one data byte with result 0, so the
            // caller must look at the data to tell a refusal from a plain success.
            if (cmd->result && pk.openStatus != 0) {
                {
                    std::lock_guard<std::mutex> lock(cmd->result->mutex);
                    cmd->data.assign(1, pk.openStatus);
                }
                SetResult(*cmd->result, 0);
                retire(cam);
            } else {
                OnAnswer(cam, nullptr, 0, now);
            }
        }
        NextRequest(cam);
        return;
    }
    case 'E': {
        // Acknowledged before the sequence check, so repeats are acknowledged as well. With
        // lastEvtSeq at 7, another 7 is not delivered, 9 is, and a late 8 after that is not.
        const std::vector<uint8_t> ack = BuildAck(p, len);
        cam.Send(true, ack.data(), ack.size());
        if (pk.seq > cam.lastEvtSeq) {
            logInfo("%s: evt, sid = %s, seq = 0x%08x, evt = 0x%x", "onread", id, pk.seq, pk.code);
            cam.lastEvtSeq = pk.seq;
            DeliverEvent(cam, pk.code, uint32_t(pk.dataLen), pk.data);
        } else {
            logInfo("%s: evt seq lag, sid = %s, seq = 0x%08x (<= 0x%08x), evt = 0x%x", "onread", id,
                    pk.seq, cam.lastEvtSeq, pk.code);
        }
        return;
    }
    case 'N': {
        const std::vector<uint8_t> ack = BuildAck(p, len);
        cam.Send(true, ack.data(), ack.size());
        // Reported values need no sequence check: a repeat merely stores the value again.
        cam.StoreReportedValue(pk.code, pk.value);
        return;
    }
    case 'R':
    case 'r':
        // An answer to a request already given up no longer matches and is ignored, though the
        // queue still gets its chance to move on.
        if (cam.inflight && pk.seq == cam.inflight->seq)
            OnAnswer(cam, &pk, len, now);
        NextRequest(cam);
        return;
    default:
        return;
    }
}

// Only waited-for requests are retransmitted. With a limit of 4 and 15 ms they go out at about 0,
// 15, 30 and 45 ms and are given up at 60; an unwaited request is dropped after its first timeout.
void CameraTimeouts(GCam &cam)
{
    const std::shared_ptr<GCmd> cmd = cam.inflight;
    const uint32_t now = cam.ctx->now();
    if (cmd && now - cmd->lastsend >= cmd->timeout) {
        if (cmd->waiting) {
            ++cmd->retries;
            if (cmd->retries < retryLimit(cam)) {
                logInfo("%s: retry = %u, seq = 0x%08x, para = 0x%08x, delta = %u", "timeout",
                        unsigned(cmd->retries), cmd->seq, cmd->para, now - cmd->firstsend);
                cmd->lastsend = now;
                SendRequest(cam);
                return;
            }
        }
        logError("%s: give up, seq = 0x%08x, para = 0x%08x, delta = %u", "timeout", cmd->seq,
                 cmd->para, now - cmd->firstsend);
        // No result is set on giving up; a waiter still there runs into its own deadline and
        // returns E_TIMEOUT.
        retire(cam);
        NextRequest(cam);
        return;
    }
    SendHeartbeat(cam);
}

} // namespace calvex::gige

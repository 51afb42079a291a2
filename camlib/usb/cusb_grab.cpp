// The bulk frame grab: one frame read with up to 26 transfers in flight, block checks,
// restarts from the transfers still in flight, time-outs; and the auxiliary bulk pipe.

#include <algorithm>
#include <cstring>
#include <mutex>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/clock.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/usb/cusb.h"

using calvex::GrabBlock;
using calvex::GrabContext;
using calvex::logError;
using calvex::logFrame;
using calvex::logInfo;
using calvex::UsbTransfer;
using calvex::UsbTransferStatus;

namespace calvex
{

struct TransferContext {
    GrabContext *grab = nullptr;
    uint32_t slot = 0;
    uint32_t sequence = 0; // block of the frame this transfer reads
};

// One UsbGrabFrame call, on the grabbing thread's stack. Its completions run on whichever
// thread pumps the USB context: the grabbing thread, but also the event thread reading the
// auxiliary pipe or a caller whose synchronous transfer pumps it. So a completion holds
// `lock` for its whole run, and the grabbing thread takes it to submit, cancel and read the
// outcome. `pending` counts the transfers a completion has yet to finish with: a completion
// drops its count as its last touch of the context, and the grab returns only once it is
// zero, so no completion on another thread outlives the context.
struct GrabContext {
    CUsb *owner = nullptr;
    GrabBlock block;
    std::atomic<uint8_t> *run = nullptr;
    // The event handling's completion word: set by completions (under the events lock of the
    // USB stack, which tests it there) and read by the grabbing thread, so both use atomic
    // accesses.
    int done = 0;
    std::mutex lock; // protects what a completion and the grab share, listed below
    int32_t result = 1;
    uint8_t resetPipe = 0;
    uint32_t restarts = 0;
    uint32_t received[kMaxTransfers] = {};
    TransferContext transfers[kMaxTransfers];
    // Set when submitted, cleared when completed (under lock); read by the cancel.
    std::atomic<uint32_t> inFlight[kMaxTransfers] = {};
    std::atomic<uint32_t> submitted{0};
    std::atomic<uint32_t> pending{0};
    // Fixed before the first submission.
    uint32_t timeoutMs = 0;
    uint32_t restartLimit = 1;
    uint32_t transferLength = 0;
    uint32_t slots = 0;

    bool anyInFlight() const
    {
        for (uint32_t i = 0; i < slots; ++i)
            if (inFlight[i].load())
                return true;
        return false;
    }
    bool running() const { return run->load(std::memory_order_relaxed) != 0; }
    bool finished() const { return __atomic_load_n(&done, __ATOMIC_ACQUIRE) != 0; }
    void finish() { __atomic_store_n(&done, 1, __ATOMIC_RELEASE); }
};

void CalcPlainLayout(GrabBlock &b)
{
    b.blockCount = b.frameSize / b.blockSize + 1;
    b.lastLength = b.frameSize % b.blockSize;
}

} // namespace calvex

void Calc7415(GrabBlock &b)
{
    b.layout = 0;
    b.copied = 0;
    const uint32_t q = b.frameSize / b.blockSize;
    const uint32_t r = b.frameSize % b.blockSize;
    b.lastLength = r;
    b.blockCount = q + 1;
    if (r == 0) {
        b.layout = 1;
        logFrame("%s: a, blocknum = %u", "Calc7415", b.blockCount);
    } else if (r % 16384 == 0) {
        b.layout = 2;
        logFrame("%s: b, blocknum = %u", "Calc7415", b.blockCount);
    } else {
        // The bridge ends such a frame with a zero-length block after the remainder.
        b.layout = 4;
        b.blockCount = q + 2;
        logFrame("%s: c, blocknum = %u", "Calc7415", b.blockCount);
    }
}

namespace
{

const char *statusName(UsbTransferStatus status)
{
    switch (status) {
    case UsbTransferStatus::Completed:
        return "complete";
    case UsbTransferStatus::Error:
        return "error";
    case UsbTransferStatus::TimedOut:
        return "timeout";
    case UsbTransferStatus::Cancelled:
        return "cancel";
    case UsbTransferStatus::Stall:
        return "stall";
    case UsbTransferStatus::NoDevice:
        return "nodevice";
    case UsbTransferStatus::Overflow:
        return "overflow";
    }
    return "unknown";
}

void endIfIdle(GrabContext &ctx)
{
    if (!ctx.anyInFlight())
        ctx.finish();
}

void zeroIfPositive(GrabContext &ctx)
{
    if (ctx.result > 0)
        ctx.result = 0;
}

} // namespace

bool CUsb::OnGrabPacket(GrabBlock &b, uint32_t slot)
{
    const uint32_t n = b.accepted.load();
    const uint32_t expected = n + 1 == b.blockCount ? b.lastLength : b.blockSize;
    const uint32_t got = b.received[slot];
    if (got != expected) {
        logError("%s: bad, read = %u, length = %u, return = %u", "OnGrabPacket", n + 1, expected,
                 got);
        return false;
    }
    if (got)
        std::memcpy(b.destination + static_cast<size_t>(n) * b.blockSize, buffers_[slot], got);
    b.accepted.store(n + 1);
    logFrame("%s: ok, read = %u, length = %u, return = %u", "OnGrabPacket", n + 1, expected, got);
    return true;
}

// Called with ctx.lock held.
void CUsb::SubmitTransfer(GrabContext &ctx)
{
    std::lock_guard<std::mutex> lock(transferMutex_);
    for (uint32_t i = 0; i < ctx.slots; ++i) {
        if (ctx.submitted.load() >= ctx.block.blockCount || ctx.result <= 0)
            break;
        uint32_t idle = 0;
        if (!ctx.inFlight[i].compare_exchange_strong(idle, 1))
            continue;
        const uint32_t sequence = ctx.submitted.fetch_add(1);
        if (sequence >= ctx.block.blockCount) {
            ctx.inFlight[i].store(0);
            break;
        }
        ctx.pending.fetch_add(1);
        calvex::TransferContext &tc = ctx.transfers[i];
        tc.sequence = sequence;
        logFrame("%s: i = %u, pctx = %p, read = %u, fctx = %p", "SubmitTransfer", i,
                 static_cast<void *>(&tc), sequence, static_cast<void *>(&ctx));
        UsbTransfer *t = transfers_[i];
        t->handle = handle_;
        t->endpoint = static_cast<uint8_t>(endpoint_ | calvex::kUsbEndpointIn);
        t->type = calvex::UsbTransferType::Bulk;
        t->buffer = buffers_[i];
        t->length = ctx.transferLength;
        t->timeoutMs = ctx.timeoutMs;
        t->callback = &CUsb::GrabCallback;
        t->userData = &tc;
        const int ret = backend_.submitTransfer(t);
        if (ret < 0) {
            logError("%s: ret = %d, blocksize = %u, timeout = %u", "SubmitTransfer", ret,
                     ctx.transferLength, ctx.timeoutMs);
            ctx.inFlight[i].store(0);
            ctx.pending.fetch_sub(1);
            endIfIdle(ctx);
            if (ret == calvex::kUsbErrorNoDevice) {
                ctx.result = -2;
            } else {
                ctx.resetPipe = 1;
                zeroIfPositive(ctx);
            }
            break;
        }
    }
}

// Called with ctx.lock held.
void CUsb::CancelInFlight(GrabContext &ctx)
{
    for (uint32_t i = 0; i < ctx.slots; ++i)
        if (ctx.inFlight[i].load())
            backend_.cancelTransfer(transfers_[i]);
}

void CUsb::GrabCallback(UsbTransfer *t)
{
    GrabContext &ctx = *static_cast<calvex::TransferContext *>(t->userData)->grab;
    {
        std::lock_guard<std::mutex> lock(ctx.lock);
        ctx.owner->OnGrabCompletion(t);
    }
    // The last touch of the context: once the count is zero the grab may return.
    ctx.pending.fetch_sub(1, std::memory_order_acq_rel);
}

void CUsb::OnGrabCompletion(UsbTransfer *t)
{
    auto &tc = *static_cast<calvex::TransferContext *>(t->userData);
    GrabContext &ctx = *tc.grab;
    CUsb &self = *this;
    GrabBlock &b = ctx.block;
    const uint32_t slot = tc.slot;
    logFrame("%s: status = %u(%s), length = %d, i = %u, reading = %u,%u, readed = %u",
             "GrabCallback", static_cast<unsigned>(t->status), statusName(t->status),
             static_cast<int>(t->actualLength), slot, ctx.submitted.load(), tc.sequence,
             b.accepted.load());
    ctx.inFlight[slot].store(0);

    if (t->status == UsbTransferStatus::NoDevice) {
        ctx.result = -2;
    } else if (t->status == UsbTransferStatus::Stall) {
        ctx.resetPipe = 1;
    } else if (t->status == UsbTransferStatus::Completed && tc.sequence != b.accepted.load() &&
               ctx.result > 0) {
        // Processed in arrival order all the same; the length check catches what matters.
        logInfo("%s: bad order, %u, %u", "GrabCallback", b.accepted.load(), tc.sequence);
    }
    if (b.accepted.load() >= b.blockCount) {
        zeroIfPositive(ctx);
        logError("%s: bad, read = %u >= %u", "GrabCallback", b.accepted.load(), b.blockCount);
    }
    if (!ctx.running() || ctx.result <= 0) {
        zeroIfPositive(ctx);
        endIfIdle(ctx);
        logFrame("%s: -->, errcode = %d", "GrabCallback", ctx.result);
        return;
    }

    ctx.received[slot] = t->actualLength;
    if (t->actualLength != 0)
        ++self.packetCount_;
    if (self.OnGrabPacket(b, slot)) {
        if (b.accepted.load() == b.blockCount) {
            ctx.finish();
            logFrame("%s: -->, complete", "GrabCallback");
        } else {
            self.SubmitTransfer(ctx);
        }
        return;
    }

    ++self.badPacketCount_;
    if (ctx.restarts >= ctx.restartLimit) {
        logError("%s: retry give up: %d >= %d", "GrabCallback", static_cast<int>(ctx.restarts),
                 static_cast<int>(ctx.restartLimit));
        zeroIfPositive(ctx);
        endIfIdle(ctx);
        logFrame("%s: -->, errcode = %d", "GrabCallback", ctx.result);
        return;
    }
    logInfo("%s: retry = %d", "GrabCallback", static_cast<int>(ctx.restarts));
    ++ctx.restarts;
    ++self.retryCount_;
    {
        std::lock_guard<std::mutex> lock(self.transferMutex_);
        ctx.submitted.store(0);
        b.accepted.store(0);
        if (self.c7415Mode_)
            Calc7415(b);
        // The transfers still in flight become the first blocks of the new attempt.
        uint32_t pending = 0;
        uint32_t minread = UINT32_MAX;
        for (uint32_t i = 0; i < ctx.slots; ++i) {
            if (ctx.inFlight[i].load()) {
                ++pending;
                minread = std::min(minread, ctx.transfers[i].sequence);
            }
        }
        ctx.submitted.store(pending);
        logFrame("%s: read = %d, minread = %u", "GrabCallback", static_cast<int>(pending), minread);
        if (pending > b.blockCount) {
            zeroIfPositive(ctx);
            endIfIdle(ctx);
            logError("%s: -->, bad read = %u > %u", "GrabCallback", pending, b.blockCount);
            return;
        }
        for (uint32_t i = 0; i < ctx.slots; ++i) {
            if (ctx.inFlight[i].load()) {
                ctx.transfers[i].sequence -= minread;
                logFrame("%s: pend = %u, read = %d", "GrabCallback", i,
                         static_cast<int>(ctx.transfers[i].sequence));
            } else {
                logFrame("%s: not pend = %u", "GrabCallback", i);
            }
        }
    }
    self.SubmitTransfer(ctx);
}

int32_t CUsb::UsbGrabFrame(uint8_t *destination, uint32_t capacity, std::atomic<uint8_t> *run,
                           uint32_t frameSize, uint32_t timeoutMs)
{
    if (frameSize > capacity) {
        // The device would write past the caller's buffer.
        logError("%s: framesize = %u > capacity = %u", "UsbGrabFrame", frameSize, capacity);
        return -1;
    }
    if (!handle_ || !context_ || blockSize_ == 0 || transferCount_ == 0 || !transfers_[0] ||
        !destination || !run) {
        logError("%s: not open", "UsbGrabFrame");
        return -1;
    }
    const uint64_t start = clock_.monotonicMs();
    bool noPacketLimit = false;
    if (noPacketTimeoutMs_ != 0 && triggerMode_ == 0) {
        timeoutMs = std::min(timeoutMs, noPacketTimeoutMs_);
        noPacketLimit = true;
    }

    GrabContext ctx;
    ctx.owner = this;
    ctx.run = run;
    ctx.timeoutMs = timeoutMs;
    ctx.slots = std::min(transferCount_, calvex::kMaxTransfers);
    ctx.transferLength = blockSize_;
    const uint32_t fields = model_ ? EntryOf(model_)->fieldCount : 1;
    ctx.restartLimit = fields * (c7415Mode_ ? 3u : 1u);
    GrabBlock &b = ctx.block;
    b.destination = destination;
    b.frameSize = frameSize;
    b.blockSize = blockSize_;
    b.received = ctx.received;
    if (c7415Mode_)
        Calc7415(b);
    else
        calvex::CalcPlainLayout(b);
    for (uint32_t i = 0; i < ctx.slots; ++i) {
        ctx.transfers[i].grab = &ctx;
        ctx.transfers[i].slot = i;
    }
    logFrame("%s: blocksize = %u, framesize = %u, timeout = %u, blocknum = %u, lastbytes = %u",
             "UsbGrabFrame", blockSize_, frameSize, timeoutMs, b.blockCount, b.lastLength);

    {
        std::lock_guard<std::mutex> lock(ctx.lock);
        SubmitTransfer(ctx);
    }
    const auto outcome = [&ctx] {
        std::lock_guard<std::mutex> lock(ctx.lock);
        return ctx.result;
    };
    bool stopped = true;
    while (ctx.running()) {
        backend_.handleEvents(context_, 250, &ctx.done);
        if (outcome() > 0 && !ctx.finished()) {
            if (clock_.monotonicMs() - start < timeoutMs)
                continue;
            std::lock_guard<std::mutex> lock(ctx.lock);
            if (ctx.result > 0)
                ctx.result = noPacketLimit ? -3 : 0;
        }
        stopped = false;
        break;
    }

    // No transfer of this grab, and no completion running on another thread, may outlive it:
    // cancel and pump until every completion has finished with the context.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(ctx.lock);
            CancelInFlight(ctx);
        }
        if (ctx.pending.load(std::memory_order_acquire) == 0)
            break;
        int pumped = 0;
        backend_.handleEvents(context_, 250, &pumped);
    }
    int32_t result = outcome();
    if (stopped && result > 0)
        result = 0;
    bool resetPipe = false;
    {
        std::lock_guard<std::mutex> lock(ctx.lock);
        resetPipe = ctx.resetPipe != 0;
    }

    if (resetPipe && result >= 0) {
        clock_.SleepMs(10);
        logInfo("%s", "ResetPipe");
        backend_.clearHalt(handle_, static_cast<uint8_t>(endpoint_ | calvex::kUsbEndpointIn));
        clock_.SleepMs(10);
    }
    return result;
}

// --- The auxiliary pipe ---------------------------------------------------------------------

namespace
{

// The pipe's completion word. Whichever thread pumps the context runs the completion (the
// grab thread pumps it too), and ReadPipe tests the word between its own pumps, outside
// any lock of the USB stack: both sides use atomic accesses.
struct PipeState {
    int done = 0;

    bool finished() const { return __atomic_load_n(&done, __ATOMIC_ACQUIRE) != 0; }
};

void pipeDone(UsbTransfer *t)
{
    __atomic_store_n(&static_cast<PipeState *>(t->userData)->done, 1, __ATOMIC_RELEASE);
}

} // namespace

int32_t CUsb::FeedPipe(uint32_t count)
{
    logFrame("%s: %u", "FeedPipe", count);
    return VenReq({0, 0x36, static_cast<uint16_t>(count), 0}, nullptr, 0);
}

int32_t CUsb::ReadPipe(uint8_t endpoint, void *buffer, uint32_t length, const uint8_t *running)
{
    if (!handle_)
        return E_UNEXPECTED;
    // Only models with hardware events have the pipe's transfer.
    if (!auxTransfer_)
        return E_NOTIMPL;
    auto isRunning = [running] {
        return running && __atomic_load_n(running, __ATOMIC_RELAXED) != 0;
    };
    PipeState state;
    UsbTransfer *t = auxTransfer_;
    t->handle = handle_;
    t->endpoint = static_cast<uint8_t>(endpoint | calvex::kUsbEndpointIn);
    t->type = calvex::UsbTransferType::Bulk;
    t->buffer = static_cast<uint8_t *>(buffer);
    t->length = length;
    t->timeoutMs = 0;
    t->callback = &pipeDone;
    t->userData = &state;
    const int ret = backend_.submitTransfer(t);
    if (ret < 0)
        return UsbErrorToHresult(ret);
    while (!state.finished()) {
        backend_.handleEvents(context_, 250, &state.done);
        if (!state.finished() && !isRunning()) {
            backend_.cancelTransfer(t);
            logInfo("%s: cancel", "ReadPipe");
        }
    }
    if (t->status == UsbTransferStatus::Completed)
        return static_cast<int32_t>(t->actualLength);
    logError("%s: status = %u(%s)", "ReadPipe", static_cast<unsigned>(t->status),
             statusName(t->status));
    if (isRunning() && t->status == UsbTransferStatus::Stall) {
        logInfo("%s: clear halt = %u", "ReadPipe", static_cast<unsigned>(endpoint));
        backend_.clearHalt(handle_, static_cast<uint8_t>(endpoint | calvex::kUsbEndpointIn));
    }
    return E_UNEXPECTED;
}

int32_t CUsb::WritePipe(uint8_t endpoint, const void *buffer, uint32_t length)
{
    logFrame("%s: %u, %p, %u", "WritePipe", static_cast<unsigned>(endpoint), buffer, length);
    if (!handle_)
        return E_UNEXPECTED;
    uint32_t sent = 0;
    // An OUT transfer only reads the buffer; the stack's signature is not const.
    const int ret = backend_.bulkTransfer(
        handle_, endpoint, static_cast<uint8_t *>(const_cast<void *>(buffer)), length, &sent, 0);
    if (ret < 0)
        return UsbErrorToHresult(ret);
    return static_cast<int32_t>(sent);
}

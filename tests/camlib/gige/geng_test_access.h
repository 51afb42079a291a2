#pragma once
// Test access to the GigE stream engine: feed datagrams to its receive step, capture what it
// sends, read its counters. Shared by the engine tests and the parser harness.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "camlib/gige/gige_stream.h"

struct GEngTestAccess {
    static void capture(GEng &e, std::function<int(bool, const uint8_t *, size_t)> fn)
    {
        e.capturedSend_ = std::move(fn);
    }
    // One datagram through the receive step, as if read from the socket.
    static void feed(GEng &e, const std::vector<uint8_t> &d)
    {
        GPkt *p = e.takePkt();
        ASSERT_NE(p, nullptr);
        std::memcpy(p->data, d.data(), std::min<size_t>(d.size(), e.stride_));
        e.onDatagram(p, d.size());
    }
    // A socket that hands out one datagram per receive: (buffer, size, error out, cut out).
    static void receiver(GEng &e, std::function<ssize_t(uint8_t *, size_t, int *, bool *)> fn)
    {
        e.receive_ = [fn = std::move(fn)](uint8_t *const *bufs, size_t want, uint32_t,
                                          GRecvd *out, int *err) {
            bool cut = false;
            const ssize_t n = fn(bufs[0], want, err, &cut);
            if (n < 0)
                return -1;
            out[0].len = uint32_t(n);
            out[0].truncated = cut;
            return 1;
        };
    }
    // A socket as the engine sees it: (buffers, size, at most, datagrams out, error out).
    static void batchReceiver(
        GEng &e, std::function<int(uint8_t *const *, size_t, uint32_t, GRecvd *, int *)> fn)
    {
        e.receive_ = std::move(fn);
    }
    static void step(GEng &e) { e.step(); }
    static void startFault(GEng &e, std::function<void()> fn) { e.startFault_ = std::move(fn); }
    static bool recvError(GEng &e, int code) { return e.onRecvError(code); }
    static void random(GEng &e, std::function<uint16_t()> fn) { e.random16_ = std::move(fn); }
    static uint32_t maxnum(const GEng &e) { return e.maxnum_; }
    static uint32_t lastFno(const GEng &e) { return e.lastFno_; }
    static int32_t eloop(const GEng &e) { return e.eloop_.load(); }
    // Lets a loop that a fatal report ended run again (the report stays made).
    static void resume(GEng &e) { e.eloop_.store(calvex::gige::kLoopRunning); }
    static bool onThread(const GEng &e) { return e.OnReceiveThread(); }
    // Packet buffers held by the baskets.
    static size_t held(const GEng &e)
    {
        size_t n = 0;
        for (const auto &b : e.baskets_)
            n += b.num;
        return n;
    }
    static size_t freeCount(const GEng &e)
    {
        size_t n = 0;
        for (GPkt *p = e.freeHead_; p; p = p->next)
            ++n;
        return n;
    }
};


#pragma once
// Shared fixture of the USB device tests: one simulated camera at bus 1, address 5 with a
// register file, a model entry the test shapes, a clock that records every sleep, and a
// capture of trace lines.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/log_sink.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/usb/cusb.h"
#include "tests/support/sim_usb.h"
#include "tests/support/sim_usb_regs.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{

// Forwards to a virtual clock that advances by itself and remembers the sleeps asked for.
class RecordingClock final : public Clock
{
public:
    explicit RecordingClock(VirtualClock &inner) : inner_(inner) {}
    uint64_t monotonicMs() const override { return inner_.monotonicMs(); }
    uint64_t monotonicNs() const override { return inner_.monotonicNs(); }
    uint64_t realtimeNs() const override { return inner_.realtimeNs(); }
    void SleepMs(uint32_t ms) override
    {
        sleeps.push_back(ms);
        inner_.SleepMs(ms);
    }
    std::cv_status waitUntilMs(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                               uint64_t deadlineMs) override
    {
        return inner_.waitUntilMs(cv, lock, deadlineMs);
    }

    std::vector<uint32_t> sleeps;

private:
    VirtualClock &inner_;
};

// Collects trace lines without their stamps.
class CaptureSink final : public LogSink
{
public:
    void writeLine(const char *line, size_t len, size_t stampLen) override
    {
        std::string text(line + stampLen, len - stampLen);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(text);
    }
    bool has(const std::string &text) const
    {
        for (const auto &l : lines)
            if (l == text)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

inline bool sameRect(const Rect &a, const Rect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class UsbFixture : public ::testing::Test
{
protected:
    static constexpr uint8_t kBus = 1;
    static constexpr uint8_t kAddress = 5;
    static constexpr uint16_t kSession = 0x5A17;

    UsbFixture()
    {
        usb.addDevice({kBus, kAddress, 0x0547, 0x1234, 0x0100});
        regs = std::make_unique<SimUsbRegs>(usb, kBus, kAddress, kSession);
        std::memset(&entry, 0, sizeof(entry));
        entry.model.name = "TestCam";
        entry.model.preview = 2;
        entry.model.res[0] = {1024, 768};
        entry.model.res[1] = {512, 384};
    }
    ~UsbFixture() override
    {
        dev.reset();
        setLogSink(nullptr, 0);
        g_privateFlags.store(savedFlags_);
    }

    // Builds the device of class T over the entry with these flags, attached to the
    // simulated camera, and forgets the requests made so far.
    template <class T = CUsb>
    T &make(uint64_t flags, uint16_t firmwareLevel = 0x100, uint8_t deviceVersion = 50,
            uint8_t c7415Mode = 0)
    {
        entry.model.flag = flags;
        auto device = std::make_unique<T>(&resIndex, 1, &entry.model, nullptr, "wx-1-5-0547-1234",
                                          4, c7415Mode, usb, clock);
        CUsbTestAccess::Attach(*device, kBus, kAddress, kSession, firmwareLevel, deviceVersion);
        T &ref = *device;
        dev = std::move(device);
        regs->clearLog();
        clock.sleeps.clear();
        return ref;
    }

    // Turns tracing on at the given flag bits, lines going to `sink`.
    void trace(uint32_t flags)
    {
        g_privateFlags.store(flags);
        setLogSink(&sink, 0);
    }

    VirtualClock virtualClock{1000, true};
    RecordingClock clock{virtualClock};
    SimUsb usb{virtualClock};
    std::unique_ptr<SimUsbRegs> regs;
    ModelEntry entry;
    uint8_t resIndex = 0;
    CaptureSink sink;
    std::unique_ptr<CUsb> dev;

private:
    uint32_t savedFlags_ = g_privateFlags.load();
};

} // namespace calvex::test

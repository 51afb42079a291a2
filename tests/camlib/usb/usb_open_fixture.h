#pragma once
// Fixture of the open, grab and EEPROM tests: simulated cameras that the test places on the
// bus with their own descriptor, a model entry the test shapes, and a CUsb built on them
// without a shortcut, so that it opens through its own open path.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/log_sink.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/usb/c7415.h"
#include "camlib/usb/cusb.h"
#include "tests/camlib/usb/usb_fixture.h"
#include "tests/support/sim_usb_device.h"
#include "tests/support/usb_test_access.h"

namespace calvex::test
{

class UsbOpenFixture : public ::testing::Test
{
protected:
    static constexpr uint8_t kBus = 1;
    static constexpr uint8_t kAddress = 5;
    static constexpr const char *kId = "wx-1-5-0547-1234";

    UsbOpenFixture()
    {
        std::memset(&entry, 0, sizeof(entry));
        entry.model.name = "TestCam";
        entry.model.preview = 1;
        entry.model.res[0] = {1024, 768};
        entry.blockSize = 1024;
        entry.fieldCount = 1;
    }
    ~UsbOpenFixture() override
    {
        dev.reset();
        setLogSink(nullptr, 0);
        g_privateFlags.store(savedFlags_);
    }

    // Places a camera on the bus.
    SimCamera &camera(uint16_t bcdDevice = 0x0100, uint16_t productId = 0x1234,
                      uint8_t address = kAddress)
    {
        cameras.push_back(std::make_unique<SimCamera>(
            usb, UsbDeviceInfo{kBus, address, 0x0547, productId, bcdDevice}));
        return *cameras.back();
    }

    // A device of class T over the entry, not opened yet.
    template <class T = CUsb>
    T &build(uint64_t flags, uint32_t transfers = 4, uint8_t c7415Mode = 0, CamCfg *cfg = nullptr,
             const char *id = kId)
    {
        entry.model.flag = flags;
        auto device = std::make_unique<T>(&resIndex, 1, &entry.model, cfg, id, transfers, c7415Mode,
                                          usb, clock);
        T &ref = *device;
        dev = std::move(device);
        return ref;
    }

    void trace(uint32_t flags)
    {
        g_privateFlags.store(flags);
        setLogSink(&sink, 0);
    }
    bool logged(const std::string &prefix) const
    {
        for (const auto &l : sink.lines)
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    VirtualClock virtualClock{1000, true};
    RecordingClock clock{virtualClock};
    SimUsb usb{virtualClock};
    ModelEntry entry;
    uint8_t resIndex = 0;
    CaptureSink sink;
    std::vector<std::unique_ptr<SimCamera>> cameras;
    std::unique_ptr<CUsb> dev;

private:
    uint32_t savedFlags_ = g_privateFlags.load();
};

} // namespace calvex::test

#pragma once
// Fixture of the sensor tests: the library's model table, a simulated camera per case (product
// id and firmware level chosen by the test), model objects built by their factories over a copy
// of the model entry whose link flag the test picks, a clock that records the sleeps, and the
// requests turned into sensor writes.

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/log_sink.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/impl_usb.h"
#include "camlib/models/model_catalogue.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/usb_env.h"
#include "tests/camlib/models/model_test_support.h"
#include "tests/camlib/usb/usb_fixture.h"
#include "tests/support/sensor_writes.h"
#include "tests/support/sim_usb_device.h"

namespace calvex::test
{

enum class Link { Usb3, Usb2 };

class SensorFixture : public ::testing::Test
{
protected:
    static constexpr uint8_t kBus = 1;
    static constexpr uint8_t kAddress = 5;

    SensorFixture()
    {
        RegisterModelsInto(own.table);
        env.usb = &usb;
        env.clock = &clock;
        setCurrentUsbEnv(&env);
    }
    ~SensorFixture() override
    {
        for (BaseImpl *o : objects)
            delete o;
        objects.clear();
        camera_.reset();
        setCurrentUsbEnv(nullptr);
        setLogSink(nullptr, 0);
        g_privateFlags.store(savedFlags_);
    }

    const ModelEntry &entryOf(ModelFactory factory) const
    {
        for (size_t i = 0; i < kModelSlots; ++i)
            if (own.table.slot(i).factory == factory && own.table.slot(i).model.name)
                return own.table.slot(i);
        ADD_FAILURE() << "no entry";
        return own.table.slot(0);
    }

    // The model object of class T built by factory over a fresh simulated camera; the requests
    // and sleeps of the open are forgotten.
    template <class T>
    T &open(ModelFactory factory, Link link = Link::Usb3, uint16_t productId = 0x1234,
            uint16_t bcdDevice = 0x0100)
    {
        return build<T>(factory, link, productId, bcdDevice, [](const ModelEntry &e) {
            return e.factory("wx-1-5-0547-1234", new CamCfg, &e.model);
        });
    }
    template <class T, class Make>
    T &build(ModelFactory factory, Link link, uint16_t productId, uint16_t bcdDevice, Make make)
    {
        for (BaseImpl *o : objects)
            delete o;
        objects.clear();
        camera_.reset();
        camera_ = std::make_unique<SimCamera>(
            usb, UsbDeviceInfo{kBus, kAddress, 0x0547, productId, bcdDevice});
        entries_.push_back(entryOf(factory));
        ModelEntry &e = entries_.back();
        if (link == Link::Usb3)
            e.model.flag |= MODEL_FLAG_USB30;
        else
            e.model.flag &= ~MODEL_FLAG_USB30;
        g_privateFlags.store(PRIVFLAG_BYPASS);
        if (beforeOpen)
            beforeOpen(camera_->regs);
        BaseImpl *o = make(e);
        objects.push_back(o);
        impl = o;
        T *model = dynamic_cast<T *>(o);
        if (!model)
            throw std::runtime_error("the factory built another class");
        if (!keepOpenLog)
            forget();
        return *model;
    }

    SimUsbRegs &regs() { return camera_->regs; }
    // The entry copy of the last object built.
    ModelEntry &entry() { return entries_.back(); }
    void forget()
    {
        camera_->regs.clearLog();
        clock.sleeps.clear();
        sink.lines.clear();
    }
    std::vector<SensorWrite> writes() { return WritesOnly(camera_->regs.log()); }
    std::vector<SensorWrite> timed() { return SensorWrites(camera_->regs.log()); }
    std::vector<SensorWrite> timedWrites()
    {
        return SensorWrites(camera_->regs.log(), {true, false});
    }
    void trace(uint32_t flags)
    {
        g_privateFlags.store(flags | PRIVFLAG_BYPASS);
        setLogSink(&sink, 0);
    }
    // A 32-bit FPGA read answers value; a 16-bit sensor read answers value (3-byte reply).
    void answerFpga(uint32_t value)
    {
        regs().queueInReply(0x0C,
                            {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                             static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
    }
    void answerSensor(uint16_t value)
    {
        regs().queueInReply(
            0x0A, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF), 0});
    }

    OwnModelTable own;
    VirtualClock virtualClock{1000, true};
    RecordingClock clock{virtualClock};
    SimUsb usb{virtualClock};
    UsbEnv env;
    CaptureSink sink;
    BaseImpl *impl = nullptr;
    std::vector<BaseImpl *> objects;
    // Scripts the camera's registers before the object is built (and so before its open).
    std::function<void(SimUsbRegs &)> beforeOpen;
    // Keeps the requests and sleeps of the open in the log.
    bool keepOpenLog = false;

private:
    std::unique_ptr<SimCamera> camera_;
    std::deque<ModelEntry> entries_;
    uint32_t savedFlags_ = g_privateFlags.load();
};

} // namespace calvex::test

// The exported entry points that start a thread, under a per-user task limit that refuses
// every further thread (as a low `ulimit -u` does): each answers its failure instead of ending
// the program (a child ended by std::terminate fails the test), keeps nothing of the refused
// call, and the same call works once threads can be had again. Each row runs in a child of
// its own (tests/support/task_limit.h).

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/shutdown_hooks.h"
#include "camlib/gentl/tl_registry.h"
#include "camlib/gige/gige_interface.h"
#include "camlib/usb/qarvo_auto_focus.h"
#include "tests/camlib/gentl/tlsim_access.h"
#include "tests/support/clock_pump.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/gige_emu/desc_builder.h"
#include "tests/support/gige_emu/gige_emu.h"
#include "tests/support/gige_emu/loopback_gige_net.h"
#include "tests/support/poll.h"
#include "tests/support/rgb_test_camera.h"
#include "tests/support/sim_lens.h"
#include "tests/support/sim_usb_device.h"
#include "tests/support/task_limit.h"
#include "tests/support/usb_test_models.h"

namespace calvex::test
{
namespace
{
namespace thread_refusal_test
{

// Bound of every wait for something that must come.
constexpr int kBoundMs = 20000;

bool listed(const char *id)
{
    WexocamDeviceV2 list[128];
    const unsigned n = Calvexcam_EnumV2(list);
    for (unsigned i = 0; i < n; ++i)
        if (std::strcmp(list[i].id, id) == 0)
            return true;
    return false;
}

void countCall(void *ctx)
{
    static_cast<std::atomic<int> *>(ctx)->fetch_add(1);
}

void countImage(unsigned event, void *ctx)
{
    if (event == EVT_IMAGE)
        static_cast<std::atomic<int> *>(ctx)->fetch_add(1);
}

// A camera opened for a start row: its start refused (twice: it is not left half started),
// then a start that delivers a frame. Closes the camera when it goes.
struct CameraStart {
    void refused()
    {
        EXPECT_EQ(Calvexcam_StartPullModeWithCallback(h, &countImage, &images), E_OUTOFMEMORY);
        EXPECT_EQ(Calvexcam_StartPullModeWithCallback(h, &countImage, &images), E_OUTOFMEMORY)
            << "not left started";
    }
    void works(const std::function<void()> &afterStart = nullptr)
    {
        ASSERT_EQ(Calvexcam_StartPullModeWithCallback(h, &countImage, &images), S_OK);
        if (afterStart)
            afterStart();
        EXPECT_TRUE(eventually([&] { return images.load() >= 1; }, kBoundMs));
        EXPECT_EQ(Calvexcam_Stop(h), S_OK);
    }
    ~CameraStart()
    {
        if (h)
            Calvexcam_Close(h);
    }
    HCalvexcam h = nullptr;
    std::atomic<int> images{0};
};

// One entry point: what it needs besides its thread (made while threads can be had), the
// call refused and what it leaves, then the same call working.
class Entry
{
public:
    virtual ~Entry() = default;
    virtual void prepare() {}
    virtual void refused() = 0;
    virtual void works() = 0;
};

// The GigE emulator with one camera on the loopback fixture; the library's GigE support reset
// before and after.
class GigeNet : public Entry
{
protected:
    void prepare() override
    {
        resetGigeInitForTests();
        gige::GDesc d = ValidDesc("cam1");
        d.extrabytes = 64;
        d.frameinfo = {{0, 8}, {1, 16}};
        emu.addCamera(d);
        emu.start();
        net = std::make_unique<LoopbackGigeNet>(emu.host(), emu.discoveryPort());
        net->install();
    }
    ~GigeNet() override
    {
        resetGigeInitForTests();
        setGigeShutdownHook(nullptr);
    }

    EnumTestEnv t{PRIVFLAG_LOG_ERROR};
    GigeEmu emu;
    std::unique_ptr<LoopbackGigeNet> net;
};

class GigeEnable final : public GigeNet
{
    void refused() override
    {
        EXPECT_EQ(DllGigeEnable(&countCall, &notified), E_OUTOFMEMORY);
        EXPECT_EQ(gigeManager(), nullptr) << "no manager is kept";
        EXPECT_EQ(Calvexcam_GigeEnable(&countCall, &notified), E_OUTOFMEMORY)
            << "the next call starts afresh";
    }
    void works() override
    {
        EXPECT_EQ(DllGigeEnable(&countCall, &notified), 0);
        EXPECT_TRUE(eventually([&] { return notified.load() >= 1 && listed("~cam1"); }, kBoundMs));
        EXPECT_EQ(DllGigeEnable(&countCall, &notified), 1) << "started once";
    }
    std::atomic<int> notified{0};
};

class GigeStart final : public GigeNet
{
    void prepare() override
    {
        GigeNet::prepare();
        ASSERT_EQ(DllGigeEnable(nullptr, nullptr), 0);
        ASSERT_TRUE(eventually([] { return listed("~cam1"); }, kBoundMs));
        GigeFindCam("~cam1")->timeout = 2000; // exchanges that must succeed on a loaded machine
        cam.h = Calvexcam_Open("~cam1");
        ASSERT_NE(cam.h, nullptr);
        ASSERT_EQ(Calvexcam_put_eSize(cam.h, 1), S_OK);
    }
    void refused() override
    {
        cam.refused();
        EXPECT_EQ(emu.snapshot(0).stream.starts, 0u) << "the camera was told nothing";
    }
    void works() override { cam.works(); }
    CameraStart cam;
};

// The GenTL test producer; the library's GenTL support reset before and after.
class GentlProducer : public Entry
{
protected:
    void prepare() override
    {
        sim.fn<void (*)(uint32_t)>("tlsim_set_rate")(60);
        resetGentlInitForTests();
    }
    ~GentlProducer() override
    {
        resetGentlInitForTests();
        runShutdownHooks();
        setGentlShutdownHook(nullptr);
    }
    EnumTestEnv t{PRIVFLAG_LOG_ERROR};
    gentl::test::Sim sim{"tlsim"};
    const std::string path = gentl::test::simPath("tlsim");
};

class GentlInit final : public GentlProducer
{
    void refused() override
    {
        const char *const paths[] = {path.c_str(), nullptr};
        EXPECT_EQ(DllInitGenTL(paths, &countCall, &notified), static_cast<int>(E_OUTOFMEMORY));
        EXPECT_EQ(gentlManager(), nullptr) << "no manager is kept";
        EXPECT_EQ(DllInitGenTL(paths, &countCall, &notified), static_cast<int>(E_OUTOFMEMORY))
            << "the next call is a first call again";
    }
    void works() override
    {
        const char *const paths[] = {path.c_str(), nullptr};
        EXPECT_EQ(DllInitGenTL(paths, &countCall, &notified), 1) << "one producer";
        EXPECT_NE(gentlManager(), nullptr);
        EXPECT_TRUE(
            eventually([&] { return notified.load() >= 1 && listed("^0^camA"); }, kBoundMs));
    }
    std::atomic<int> notified{0};
};

class GentlStart final : public GentlProducer
{
    void prepare() override
    {
        GentlProducer::prepare();
        ASSERT_NE(TLStart({path}, {}), nullptr);
        ASSERT_TRUE(eventually([] { return listed("^0^camA"); }, kBoundMs));
        cam.h = Calvexcam_Open("^0^camA");
        ASSERT_NE(cam.h, nullptr);
    }
    void refused() override { cam.refused(); }
    void works() override { cam.works(); }
    CameraStart cam;
};

// The simulated RGB camera on USB.
class UsbStart final : public Entry
{
    void prepare() override
    {
        rgbTestModel();
        t.usb.addDevice(usbDevice(1, 7, kRgbTestPid));
        cam.h = Calvexcam_Open("wx-1-7-0547-1a31");
        ASSERT_NE(cam.h, nullptr);
        camera = lastRgbTestCamera();
        ASSERT_NE(camera, nullptr);
    }
    void refused() override
    {
        cam.refused();
        EXPECT_EQ(camera->produced.load(), 0u);
    }
    void works() override
    {
        cam.works([&] { camera->allow(3); });
    }
    EnumTestEnv t{PRIVFLAG_LOG_ERROR};
    RgbTestCamera *camera = nullptr;
    CameraStart cam;
};

// Counts the lens controllers made and ended.
class CountedAf : public QarvoAutoFocus
{
public:
    using QarvoAutoFocus::QarvoAutoFocus;
    ~CountedAf() override { ++ended; }
    static std::atomic<int> made;
    static std::atomic<int> ended;
};
std::atomic<int> CountedAf::made{0};
std::atomic<int> CountedAf::ended{0};

QarvoAutoFocus *countedAf(IAF *device, bool networked, Clock &clock)
{
    ++CountedAf::made;
    return new CountedAf(device, networked, clock);
}

// The open of the lens-mount model, which starts the lens controller's thread.
class AutofocusOpen final : public Entry
{
    void prepare() override
    {
        entry = &RegisterUsbLensTestModel();
        camera = std::make_unique<SimCamera>(t.usb, usbDevice(1, 9, entry->pid));
        camera->regs.setReg(0xFFFF, 0x511A); // the sensor's chip id
        lens = std::make_unique<SimLens>(t.usb, camera->regs, 1, 9, t.clock);
        lens->stopFrames(true);
        setAutoFocusFactory(countedAf);
        pump = std::make_unique<ClockPump>(t.clock);
    }
    void refused() override
    {
        EXPECT_EQ(Calvexcam_Open("wx-1-9-0547-ff52"), nullptr);
        EXPECT_EQ(CountedAf::made.load(), 1);
        EXPECT_EQ(CountedAf::ended.load(), 1) << "no controller is kept";
        EXPECT_EQ(t.usb.counters(1, 9).openHandles, 0) << "the device is closed again";
    }
    void works() override
    {
        HCalvexcam h = Calvexcam_Open("wx-1-9-0547-ff52");
        ASSERT_NE(h, nullptr);
        AFState state{};
        EXPECT_EQ(Calvexcam_get_AFState(h, &state), S_OK) << "the camera has its controller";
        Calvexcam_Close(h);
        EXPECT_EQ(CountedAf::ended.load(), 2);
    }
    ~AutofocusOpen() override
    {
        pump.reset();
        setAutoFocusFactory(nullptr);
    }
    EnumTestEnv t{PRIVFLAG_LOG_ERROR};
    const ModelEntry *entry = nullptr;
    std::unique_ptr<SimCamera> camera;
    std::unique_ptr<SimLens> lens;
    std::unique_ptr<ClockPump> pump;
};

// The hot-plug registration, which starts the hot-plug thread. It answers nothing; a refused
// one keeps no registration, so the next one is not ignored and is called.
class HotPlug final : public Entry
{
    void prepare() override
    {
        rgbTestModel();
        pump = std::make_unique<ClockPump>(t.clock);
    }
    void refused() override { Calvexcam_HotPlug(&countCall, &first); }
    void works() override
    {
        Calvexcam_HotPlug(&countCall, &second);
        t.usb.plugDevice(usbDevice(1, 7, kRgbTestPid));
        EXPECT_TRUE(eventually([&] { return second.load() == 1; }, kBoundMs));
        Calvexcam_HotPlug(nullptr, nullptr);
        EXPECT_EQ(first.load(), 0);
    }
    ~HotPlug() override
    {
        Calvexcam_HotPlug(nullptr, nullptr);
        pump.reset();
    }
    EnumTestEnv t{PRIVFLAG_LOG_ERROR};
    std::unique_ptr<ClockPump> pump;
    std::atomic<int> first{0};
    std::atomic<int> second{0};
};

struct Row {
    const char *name;
    std::function<std::unique_ptr<Entry>()> make;
};

void PrintTo(const Row &r, std::ostream *os)
{
    *os << r.name;
}

template <class E> Row row(const char *name)
{
    return {name, [] { return std::unique_ptr<Entry>(new E); }};
}

class ThreadRefused : public ::testing::TestWithParam<Row>
{
};

TEST_P(ThreadRefused, AnswersItsFailureAndWorksAfterwards)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    const std::unique_ptr<Entry> entry = GetParam().make();
    ASSERT_NO_FATAL_FAILURE(entry->prepare());
    {
        CALVEX_NO_NEW_TASKS(noTasks);
        entry->refused();
    }
    entry->works();
}

INSTANTIATE_TEST_SUITE_P(
    EntryPoints, ThreadRefused,
    ::testing::Values(row<GigeEnable>("DllGigeEnable"), row<GentlInit>("DllInitGenTL"),
                      row<UsbStart>("UsbStart"), row<GigeStart>("GigeStart"),
                      row<GentlStart>("GentlStart"), row<AutofocusOpen>("AutofocusOpen"),
                      row<HotPlug>("HotPlug")),
    [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

} // namespace thread_refusal_test
} // namespace
} // namespace calvex::test

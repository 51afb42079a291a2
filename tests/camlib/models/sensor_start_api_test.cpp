// A CCD and a CMOS model started in pull mode through the exported C API over a simulated
// camera: the model's own sensor start runs (no stand-in answers) and the start succeeds.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "tests/support/enum_test_models.h"
#include "tests/support/sensor_writes.h"
#include "tests/support/sim_usb_device.h"

namespace calvex::test
{
namespace
{

void ignoreEvent(unsigned, void *) {}

// Moves the virtual clock whenever a thread sleeps or waits on it, so that the start's pauses
// pass; stops when the test is done.
class ClockPump
{
public:
    explicit ClockPump(VirtualClock &clock)
        : clock_(clock), thread_([this] {
              while (!done_.load()) {
                  if (clock_.waiters() > 0)
                      clock_.Advance(10);
                  else
                      std::this_thread::yield();
              }
          })
    {
    }
    ~ClockPump()
    {
        done_.store(true);
        thread_.join();
    }

private:
    VirtualClock &clock_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct Case {
    const char *name;
    uint16_t pid;
    bool ccd;
};

TEST(SensorStartApi, CcdAndCmosModelsStartPullMode)
{
    const Case cases[] = {{"CCcdModel02", 0x101B, true}, {"CCmosModel05", 0x3014, false}};
    for (const Case &c : cases) {
        EnumTestEnv t(PRIVFLAG_LOG_ERROR | PRIVFLAG_BYPASS);
        SimCamera camera(t.usb, usbDevice(1, 9, c.pid));
        if (c.ccd) {
            // The CCD answers its identification on every read.
            for (int i = 0; i < 8; ++i)
                camera.regs.queueInReply(0x0C, {0x99, 0x28, 0x08, 0x25});
        } else {
            camera.regs.setSensorReg(0x0000, 0x2E01);
        }
        ClockPump pump(t.clock);
        char id[64];
        std::snprintf(id, sizeof id, "wx-1-9-0547-%04x", c.pid);
        HCalvexcam h = Calvexcam_Open(id);
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_EQ(Calvexcam_StartPullModeWithCallback(h, &ignoreEvent, nullptr), S_OK) << c.name;
        EXPECT_EQ(Calvexcam_Stop(h), S_OK) << c.name;
        Calvexcam_Close(h);
        // The model's own sequence ran: its identification request or its sensor reset.
        const auto writes = WritesOnly(camera.regs.log());
        const SensorWrite first = c.ccd ? Fpga32(0xFFF9, 0x825) : Reg(0x0103, 0x0100);
        EXPECT_NE(std::find(writes.begin(), writes.end(), first), writes.end()) << c.name;
        for (const std::string &line : t.log.lines())
            EXPECT_EQ(line.find("pending"), std::string::npos) << c.name << ": " << line;
        EXPECT_FALSE(t.log.contains("startcamera")) << c.name;
    }
}

} // namespace
} // namespace calvex::test

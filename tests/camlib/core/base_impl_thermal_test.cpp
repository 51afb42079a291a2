// The camera object's temperature, cooler, fan, real-time and lens-focus operations: feature
// checks, defaults, the "unchanged while started" shortcut, the stand-in for a glitched
// temperature reading, the shared TEC channel and the lens window arithmetic.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/base_impl.h"
#include "camlib/usb/cusb.h"
#include "camlib/usb/qarvo_auto_focus.h"
#include "tests/camlib/core/device_test_camera.h"
#include "tests/support/sim_usb.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{
namespace
{

// Turns a test model into one with cooler, fan, temperature readout and frame memory. Many numbers
// expected below come from here: fan speed at most 3 with default 2, and cooler target from -500
// to 400 with default -100. The flags are added to those the model already has.
void cooled(PlTestModel &m)
{
    m.entry.model.flag |= MODEL_FLAG_TEC | MODEL_FLAG_TEC_ONOFF | MODEL_FLAG_FAN |
                          MODEL_FLAG_GETTEMPERATURE | MODEL_FLAG_DDR;
    m.entry.model.maxfanspeed = 3;
    m.entry.defFanSpeed = 2;
    m.entry.defTecTarget = -100;
    m.entry.tecTargetMin = -500;
    m.entry.tecTargetMax = 400;
}

// A cooled camera whose temperature reads follow a virtual clock.
struct CooledCamera : DeviceCamera {
    // The base class builds the camera first and the clock member follows, so both exist when the
    // constructor body links them.
    CooledCamera() : DeviceCamera(cooled) { camera->streamClock = &clock; }
    // Runs before the clock member is destroyed and before the base class lets go of the camera.
    // Without it the camera would hold a pointer to a dead clock while it closes.
    ~CooledCamera() { camera->streamClock = nullptr; }
    VirtualClock clock{1000, false};
};

TEST(Temperature, ReadingsAndTheirStandIns)
{
    {
        DeviceCamera plain; // no temperature readout
        short t = 0;
        EXPECT_EQ(plain.h()->get_Temperature(&t), E_NOTIMPL);
    }
    CooledCamera c;
    ICam *h = c.h();
    short t = 0;
    EXPECT_EQ(h->get_Temperature(nullptr), E_POINTER);
    c.camera->failed = 1;
    EXPECT_EQ(h->get_Temperature(&t), E_UNEXPECTED);
    c.camera->failed = 0;

    struct Step {
        const char *name;
        uint64_t advanceMs;
        int16_t deviceValue;
        int32_t deviceResult;
        HRESULT expected;
        short value; // checked when expected is S_OK
    };
    const Step steps[] = {
        {"good reading", 0, 250, S_OK, S_OK, 250},
        {"implausible half a second later", 500, 1200, S_OK, S_OK, 250},
        {"implausible two seconds later", 2000, 1200, S_OK, E_FAIL, 0},
        {"good again", 0, -150, S_OK, S_OK, -150},
        {"failure within a second", 1000, 0, E_ACCESSDENIED, S_OK, -150},
        {"failure later", 1, 0, E_ACCESSDENIED, E_ACCESSDENIED, 0},
        {"cold limit is plausible", 0, -1000, S_OK, S_OK, -1000},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        c.clock.Advance(s.advanceMs);
        c.sim().temperature = s.deviceValue;
        c.sim().setterResult = s.deviceResult;
        // An unlikely starting value, so a call that reports success without writing the output is
        // noticed. After a failure the output is not compared.
        t = 12345;
        EXPECT_EQ(h->get_Temperature(&t), s.expected);
        if (s.expected == S_OK) {
            EXPECT_EQ(t, s.value);
        }
    }
}

TEST(Cooling, TargetDefaultRangeAndUnchanged)
{
    CooledCamera c;
    ICam *h = c.h();
    // The value -2730 asks for the model's default, so -100 is stored and sent to the device. The
    // next value up, -2729, is an ordinary target and fails the range check against -500.
    EXPECT_EQ(h->put_TECTarget(-2730), S_OK);
    EXPECT_EQ(c.camera->TECTarget, -100);
    EXPECT_TRUE(c.logged("put_TECTarget: default, -100"));
    EXPECT_EQ(h->put_TECTarget(-2729), E_INVALIDARG); // below the model's minimum
    EXPECT_EQ(h->put_TECTarget(300), S_OK);
    // Two entries for three calls: the refused target never reached the device.
    EXPECT_EQ(c.sim().detailOf("SetTecTarget"),
              (std::vector<std::string>{"SetTecTarget -100", "SetTecTarget 300"}));
    c.camera->started = 1;
    // While the camera is started, repeating the stored target answers S_FALSE and sends nothing,
    // so the device still has just the two calls from before.
    EXPECT_EQ(h->put_TECTarget(300), S_FALSE);
    EXPECT_EQ(c.sim().detailOf("SetTecTarget").size(), 2u);
    c.camera->started = 0;
    int target = 0;
    EXPECT_EQ(h->get_TECTarget(&target), S_OK);
    EXPECT_EQ(target, 300);
    EXPECT_EQ(h->get_TECTarget(nullptr), E_POINTER);
    EXPECT_EQ(h->put_Temperature(-50), S_OK); // the target, widened
    EXPECT_EQ(c.camera->TECTarget, -50);

    DeviceCamera plain;
    EXPECT_EQ(plain.h()->put_TECTarget(0), E_NOTIMPL);
    EXPECT_EQ(plain.h()->get_TECTarget(&target), E_NOTIMPL);
}

// A device that keeps the cooler's target itself.
class TargetUsb final : public CUsb
{
public:
    TargetUsb(SimUsb &bus, Clock &clock)
        : CUsb(&resIndex_, 1, nullptr, nullptr, "wx-1-1-0547-1234", 1, 0, bus, clock)
    {
    }
    // Writes the output even when it reports an error. That lets the test below tell whether the
    // camera ignores the value of a failed query.
    int32_t GetTecTarget(int32_t *target) override
    {
        *target = answer;
        return answerResult;
    }
    int32_t answer = -77;
    int32_t answerResult = S_OK;

private:
    uint8_t resIndex_ = 0;
};

TEST(Cooling, DeviceTargetQueryOverridesTheStoredOne)
{
    CooledCamera c;
    VirtualClock clock;
    SimUsb bus(clock);
    TargetUsb usb(bus, clock);
    c.camera->usb = &usb;
    c.camera->TECTarget = 120;
    int target = 0;
    EXPECT_EQ(c.h()->get_TECTarget(&target), S_OK);
    EXPECT_EQ(target, -77);
    // The device still writes -77 but now answers E_NOTIMPL, so the camera must drop that value
    // and return its stored 120.
    usb.answerResult = E_NOTIMPL;
    EXPECT_EQ(c.h()->get_TECTarget(&target), S_OK);
    EXPECT_EQ(target, 120);
    // The USB object and its bus are destroyed before the camera, in reverse order of declaration.
    // The pointer has to be cleared first, or the camera would close with a dangling one.
    c.camera->usb = nullptr;
}

TEST(Cooling, FanAndTecSwitch)
{
    CooledCamera c;
    ICam *h = c.h();
    // The value 0x8000 asks for the default speed, here 2, although it lies far above the maximum
    // of 3. It must therefore be recognised before the range check that refuses 4.
    EXPECT_EQ(h->put_Fan(0x8000), S_OK);
    EXPECT_EQ(c.camera->Fan, 2);
    EXPECT_TRUE(c.logged("put_Fan: default, 2"));
    EXPECT_EQ(h->put_Fan(4), E_INVALIDARG); // above the model's maximum
    EXPECT_EQ(h->get_FanMaxSpeed(), 3);
    unsigned short speed = 0;
    EXPECT_EQ(h->get_Fan(&speed), S_OK);
    EXPECT_EQ(speed, 2);

    c.camera->started = 1;
    // Empties the record, so the checks below see just the calls made while started: none for the
    // repeated speed 2, one for the change to 1.
    c.sim().detail.clear();
    EXPECT_EQ(h->put_Fan(2), S_FALSE);
    EXPECT_TRUE(c.sim().detail.empty());
    EXPECT_EQ(h->put_Fan(1), S_OK);
    EXPECT_EQ(c.sim().detailOf("SetFanSpeed"), std::vector<std::string>{"SetFanSpeed 1"});

    EXPECT_EQ(h->put_TEC(0), S_OK);
    EXPECT_EQ(h->put_TEC(0), S_FALSE);
    EXPECT_EQ(h->put_TEC(1), S_OK);
    EXPECT_EQ(c.sim().detailOf("SetTecEnable"),
              (std::vector<std::string>{"SetTecEnable 0", "SetTecEnable 1"}));
    int on = 0;
    EXPECT_EQ(h->get_TEC(&on), S_OK);
    EXPECT_EQ(on, 1);

    // Switchable but without a cooler: always off.
    DeviceCamera noTec([](PlTestModel &m) { m.entry.model.flag |= MODEL_FLAG_TEC_ONOFF; });
    // Starts from 5, so the 0 below must have been written by the call.
    on = 5;
    EXPECT_EQ(noTec.h()->get_TEC(&on), S_OK);
    EXPECT_EQ(on, 0);

    DeviceCamera plain;
    EXPECT_EQ(plain.h()->put_Fan(1), E_NOTIMPL);
    EXPECT_EQ(plain.h()->get_FanMaxSpeed(), static_cast<int>(E_NOTIMPL));
    EXPECT_EQ(plain.h()->put_TEC(1), E_NOTIMPL);
}

TEST(Cooling, TecSwitchAndTemperatureReadNeverOverlap)
{
    DeviceCamera c(cooled);
    c.camera->Fan = 1; // the switch then touches nothing outside the TEC channel
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    // Counts the threads inside a device call. fetch_add returns the previous value, so anything
    // but 0 means the other thread is already in. The yield gives that thread a chance to run into
    // an overlap if no lock keeps it out.
    auto enter = [&] {
        if (inside.fetch_add(1) != 0)
            overlaps.fetch_add(1);
        std::this_thread::yield();
        inside.fetch_sub(1);
    };
    c.sim().onTecEnable = enter;
    c.sim().onTemperature = enter;
    c.sim().temperature = 200;
    ICam *h = c.h();
    // The argument alternates 0, 1, 0, 1, so each call is a real change and cannot be answered by
    // the shortcut for unchanged values.
    std::thread switcher([&] {
        for (int i = 0; i < 50; ++i)
            h->put_TEC(i & 1);
    });
    std::thread reader([&] {
        short t = 0;
        for (int i = 0; i < 50; ++i)
            h->get_Temperature(&t);
    });
    switcher.join();
    reader.join();
    EXPECT_EQ(overlaps.load(), 0);
    // All 50 calls of each kind must have reached the device. Otherwise zero overlaps could simply
    // mean that the two threads had nothing to collide on.
    EXPECT_EQ(c.sim().detailOf("SetTecEnable").size(), 50u);
    EXPECT_EQ(c.sim().detailOf("GetSensorTemperature").size(), 50u);
}

TEST(RealTime, ValuesAndFrameMemory)
{
    CooledCamera c; // with frame memory
    ICam *h = c.h();
    // The accepted values run from -2 to 2: the first value beyond each end is refused, and -2
    // itself is taken below.
    EXPECT_EQ(h->put_RealTime(3), E_INVALIDARG);
    EXPECT_EQ(h->put_RealTime(-3), E_INVALIDARG);
    EXPECT_EQ(h->put_RealTime(-2), S_OK);
    int v = 0;
    EXPECT_EQ(h->get_RealTime(&v), S_OK);
    EXPECT_EQ(v, -2);
    EXPECT_EQ(h->put_RealTime(-2), S_FALSE);
    EXPECT_EQ(h->get_RealTime(nullptr), E_POINTER);
    // While stopped, the camera stores the value without telling the device, and a repeat answers
    // S_FALSE even then. Once started, the change to 1 produces exactly one device call.
    EXPECT_EQ(std::count(c.sim().calls.begin(), c.sim().calls.end(), "SetRealTime"), 0);
    c.camera->started = 1;
    EXPECT_EQ(h->put_RealTime(1), S_OK);
    EXPECT_EQ(std::count(c.sim().calls.begin(), c.sim().calls.end(), "SetRealTime"), 1);
    EXPECT_EQ(c.sim().realTime_, 1);
    c.camera->started = 0;
}

// The camera with a lens controller that runs no thread; tests fill its state.
struct LensCamera : DeviceCamera {
    // The base class has already built the camera, so the controller can be given its IAF part.
    // Setting af afterwards is what makes the lens operations available; with a null pointer they
    // answer E_NOTIMPL, as the next test shows.
    LensCamera() : af(static_cast<IAF *>(camera.get()), false) { camera->af = &af; }
    QarvoAutoFocus af;
};

TEST(LensFocus, NoControllerMeansNotImplemented)
{
    DeviceCamera c;
    ICam *h = c.h();
    LensInfo info;
    AFState state;
    unsigned x = 0;
    EXPECT_EQ(h->get_LensInfo(&info), E_NOTIMPL);
    EXPECT_EQ(h->get_AFState(&state), E_NOTIMPL);
    EXPECT_EQ(h->put_AFMode(1, 0, 0, 0), E_NOTIMPL);
    EXPECT_EQ(h->put_AFRoi(0, 0, 0, 0), E_NOTIMPL);
    EXPECT_EQ(h->get_AFRoi(&x, &x, &x, &x), E_NOTIMPL);
    EXPECT_EQ(h->put_AFAperture(3), E_NOTIMPL);
    EXPECT_EQ(h->put_AFFMPos(3), E_NOTIMPL);
}

TEST(LensFocus, WindowModeApertureAndMotor)
{
    LensCamera c;
    ICam *h = c.h();
    EXPECT_EQ(h->put_AFMode(5, 0, 0, 0), E_INVALIDARG);
    // Any non-zero second argument counts as true, here 7, and the last one becomes the far
    // position.
    EXPECT_EQ(h->put_AFMode(2, 7, 10, 900), S_OK);
    EXPECT_EQ(c.af.mode().mode, 2u);
    EXPECT_TRUE(c.af.mode().fixedWd);
    EXPECT_EQ(c.af.mode().farPos, 900u);

    struct Roi {
        unsigned x, y, w, h;
        HRESULT expected;
    };
    // Each row breaks one limit of a 640 by 480 frame with sides of at least 8. For example, 600 +
    // 41 = 641 passes the right edge, and 401 + 80 = 481 passes the bottom.
    const Roi refused[] = {{40, 100, 7, 80, E_INVALIDARG},   {40, 100, 200, 7, E_INVALIDARG},
                           {640, 0, 8, 8, E_INVALIDARG},     {0, 480, 8, 8, E_INVALIDARG},
                           {600, 100, 41, 80, E_INVALIDARG}, {40, 401, 200, 80, E_INVALIDARG},
                           {0, 0, 641, 8, E_INVALIDARG}};
    for (const Roi &r : refused)
        EXPECT_EQ(h->put_AFRoi(r.x, r.y, r.w, r.h), r.expected) << r.x << "," << r.y;
    EXPECT_TRUE(c.sim().registerWrites.empty());

    EXPECT_EQ(h->put_AFRoi(40, 100, 200, 80), S_OK);
    // The expected numbers follow from the window: x and width are divided by 4, 40 to 10 and 200
    // to 50, and y is counted from the bottom, 480 - 100 - 80 = 300. The height stays 80. The
    // order of the writes is checked too.
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {
        {0x3030, 1}, {0x3031, 10}, {0x3032, 300}, {0x3033, 50}, {0x3034, 80}};
    EXPECT_EQ(c.sim().registerWrites, expected);
    EXPECT_FALSE(c.af.autoWindow());
    unsigned x = 0, y = 0, w = 0, hh = 0;
    EXPECT_EQ(h->get_AFRoi(&x, &y, &w, &hh), S_OK);
    // The window comes back as it was set, not in the converted register values.
    EXPECT_EQ((std::vector<unsigned>{x, y, w, hh}), (std::vector<unsigned>{40, 100, 200, 80}));
    EXPECT_EQ(h->get_AFRoi(nullptr, &y, nullptr, nullptr), S_OK);

    // Four zeros bring back the automatic window. A width of 0 would fail the minimum of 8, so
    // this case must be caught before the size checks.
    EXPECT_EQ(h->put_AFRoi(0, 0, 0, 0), S_OK);
    EXPECT_TRUE(c.af.autoWindow());

    c.af.setMotorBase(1000);
    // The position is relative to the motor base: 1000 + 7 gives 1007. The aperture below keeps
    // the low byte alone, so 0x1234 becomes 0x34.
    EXPECT_EQ(h->put_AFFMPos(7), S_OK);
    EXPECT_EQ(c.af.motorTarget(), 1007);
    EXPECT_EQ(h->put_AFAperture(0x1234), S_OK);
    EXPECT_EQ(c.af.aperture(), 0x34);
}

TEST(LensFocus, LensRecordAndStateAreCopied)
{
    LensCamera c;
    ICam *h = c.h();
    LensInfo filled;
    // Clears the whole record, padding included, because the comparison below works on raw bytes.
    std::memset(&filled, 0, sizeof(filled));
    filled.lensId = 241;
    filled.focusMotorMin = 3;
    filled.focusMotorMax = 900;
    filled.apertureValue = -5;
    filled.description[0] = "first";
    filled.description[1] = "second";
    c.af.setLensInfo(filled);
    c.af.setMotorTarget(55);
    c.af.setState(2, 440, 0x81);

    LensInfo out;
    // A pattern unlike the expected contents, so bytes that the call leaves unwritten make the
    // comparison fail.
    std::memset(&out, 0xCC, sizeof(out));
    EXPECT_EQ(h->get_LensInfo(&out), S_OK);
    // The motor position in the answer comes from the motor target set above, not from the stored
    // record, so the expected copy is changed after it was handed over.
    filled.focusMotorPos = 55;
    EXPECT_EQ(std::memcmp(&out, &filled, sizeof(LensInfo)), 0);
    EXPECT_EQ(h->get_LensInfo(nullptr), E_POINTER);

    AFState state;
    EXPECT_EQ(h->get_AFState(&state), S_OK);
    EXPECT_EQ(state.state, 2);
    EXPECT_EQ(state.position, 440);
    EXPECT_EQ(state.status, 0x81);
    EXPECT_EQ(h->get_AFState(nullptr), E_POINTER);
}

} // namespace
} // namespace calvex::test

// The camera object's exposure and gain operations: their checks, what they store and what
// they leave untouched.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "camlib/core/base_impl.h"
#include "camlib/pipeline/pl_base.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{
namespace
{

// A camera on a test model (changed by edit first) with its pipeline built, its device open
// and ready.
struct ExpoCamera {
    // The edit must run before the camera is built, since the camera is constructed from the model
    // record. Passing false for the pipeline is how tests reach the paths for a camera without
    // one.
    explicit ExpoCamera(PlModelKind kind = PlModelKind::Colour12,
                        void (*edit)(PlTestModel &) = nullptr, bool withPipeline = true)
        : model(kind)
    {
        if (edit)
            edit(model);
        char tmpl[] = "/tmp/expo_api_XXXXXX";
        if (const char *made = mkdtemp(tmpl))
            dir = made;
        auto *cfg = new CamCfg;
        Implcfg(cfg, "Test", ("json=" + dir + "/s.json").c_str());
        camera.reset(new PlTestCamera(model.model(), cfg));
        if (withPipeline)
            camera->PlbNew(nullptr);
        // Set by hand because these tests never start a stream, yet the operations should act on a
        // device that is ready.
        camera->sim().open = true;
        camera->DeviceReady = 1;
    }
    ~ExpoCamera()
    {
        // The camera goes first, as its settings file lies in the directory that is removed next.
        camera.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ICam *h() { return camera->handle(); }
    // Must not be called on a camera built without a pipeline, since the pointer is followed
    // unchecked.
    PLPipeline &pipe() { return *camera->ActivePipeline(); }
    // Declared before the camera so that it is destroyed after it, because the camera was built
    // from this record.
    PlTestModel model;
    std::string dir;
    std::unique_ptr<PlTestCamera> camera;
};

// Equal limits are how a model says it has no gain control. Setting the gain then answers
// E_NOTIMPL, though the range can still be read.
void noGain(PlTestModel &m)
{
    m.entry.gainMin = m.entry.gainMax = 100;
}

void triggerModel(PlTestModel &m)
{
    m.entry.model.flag |= MODEL_FLAG_TRIGGER_SOFTWARE;
}

// A zero asks for the default, so four zeros give a time limit of 350000 and gains from 100 to
// 500. Other values are checked against fixed limits and against each other, and a refused call
// stores none of its four values.
TEST(ExposureApi, AutoExposureRangeChecks)
{
    ExpoCamera c;
    ICam *h = c.h();
    EXPECT_EQ(h->put_AutoExpoRange(0, 0, 0, 0), S_OK);
    // The start values differ from the expected ones, so an output that was never written would be
    // noticed.
    unsigned maxT = 0, minT = 1;
    unsigned short maxG = 0, minG = 0;
    EXPECT_EQ(h->get_AutoExpoRange(&maxT, &minT, &maxG, &minG), S_OK);
    EXPECT_EQ(maxT, 350000u);
    EXPECT_EQ(minT, 0u);
    EXPECT_EQ(maxG, 500);
    EXPECT_EQ(minG, 100);

    struct Case {
        unsigned maxTime, minTime;
        unsigned short maxGain, minGain;
        HRESULT expected;
    };
    // Gains must lie in 100 to 5000 and times may go up to 5000000. The fifth and sixth rows are
    // each within those limits but have a minimum above the maximum. Only the fourth row is
    // accepted, so its time is what the getter must show afterwards.
    const Case cases[] = {
        {0, 0, 99, 0, E_INVALIDARG},          {0, 0, 5001, 0, E_INVALIDARG},
        {5000001, 0, 0, 0, E_INVALIDARG},     {5000000, 0, 0, 0, S_OK},
        {100000, 200000, 0, 0, E_INVALIDARG}, {0, 0, 200, 300, E_INVALIDARG},
        {0, 0, 300, 99, E_INVALIDARG},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(h->put_AutoExpoRange(k.maxTime, k.minTime, k.maxGain, k.minGain), k.expected)
            << k.maxTime << " " << k.minTime << " " << k.maxGain << " " << k.minGain;
    }
    // The refused ones changed nothing.
    EXPECT_EQ(h->get_AutoExpoRange(&maxT, &minT, &maxG, &minG), S_OK);
    EXPECT_EQ(maxT, 5000000u);
    EXPECT_EQ(maxG, 500);
    EXPECT_EQ(c.pipe().aeMaxTime, c.pipe().ExpoTimeMax) << "clamped to the pipeline's limit";

    // A minimum above the maximum changes neither.
    EXPECT_EQ(h->put_MinAutoExpoTimeAGain(6000000, 100), E_INVALIDARG);
    unsigned t = 0;
    unsigned short g = 0;
    EXPECT_EQ(h->get_MinAutoExpoTimeAGain(&t, &g), S_OK);
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(h->get_MaxAutoExpoTimeAGain(&t, &g), S_OK);
    EXPECT_EQ(t, 5000000u);
}

TEST(ExposureApi, TargetHzAndRectangle)
{
    ExpoCamera c;
    ICam *h = c.h();
    struct Case {
        unsigned short target;
        HRESULT expected;
    };
    // The order matters, because S_FALSE for the second 220 means the value was already set. Only
    // the low byte counts: 0x100 + 120 is 376, which would be out of range as a whole, but is
    // taken as 120.
    for (const Case &k : {Case{16, S_OK}, Case{220, S_OK}, Case{220, S_FALSE},
                          Case{15, E_INVALIDARG}, Case{221, E_INVALIDARG},
                          Case{0x100 + 120, S_OK}}) {
        EXPECT_EQ(h->put_AutoExpoTarget(k.target), k.expected) << k.target;
    }
    unsigned short target = 0;
    EXPECT_EQ(h->get_AutoExpoTarget(&target), S_OK);
    EXPECT_EQ(target, 120);

    EXPECT_EQ(h->put_HZ(3), E_INVALIDARG);
    EXPECT_EQ(h->put_HZ(1), S_OK);
    // Only the low byte is used here too, so 256 becomes 0. Setting 1 just before makes sure that
    // the 0 read back was really stored by this call.
    EXPECT_EQ(h->put_HZ(256), S_OK);
    int hz = -1;
    EXPECT_EQ(h->get_HZ(&hz), S_OK);
    EXPECT_EQ(hz, 0);

    struct RectCase {
        RECT r;
        HRESULT expected;
    };
    // The right and bottom edges may equal the frame size of 1920 by 1080 but not exceed it.
    // Reversed edges and negative positions are refused, and the last row is the accepted one that
    // is read back.
    const RectCase rects[] = {
        {{10, 10, 100, 100}, S_OK},          {{100, 10, 10, 100}, E_INVALIDARG},
        {{10, 100, 100, 10}, E_INVALIDARG},  {{-1, 10, 100, 100}, E_INVALIDARG},
        {{0, 0, 1921, 100}, E_INVALIDARG},   {{0, 0, 1920, 1081}, E_INVALIDARG},
        {{0, 0, 1920, 1080}, S_OK},
    };
    for (const RectCase &k : rects)
        EXPECT_EQ(h->put_AEAuxRect(&k.r), k.expected) << k.r.left << " " << k.r.right;
    RECT out{};
    EXPECT_EQ(h->get_AEAuxRect(&out), S_OK);
    EXPECT_EQ(out.right, 1920);
}

// Covers three cameras: one with a fixed gain, one without a pipeline and one with normal gain
// control, because each takes a different early exit.
TEST(ExposureApi, GainControlAndMissingPipeline)
{
    ExpoCamera fixed(PlModelKind::Colour12, noGain);
    ICam *h = fixed.h();
    EXPECT_EQ(h->put_ExpoAGain(100), E_NOTIMPL);
    unsigned short lo = 0, hi = 0, def = 0;
    EXPECT_EQ(h->get_ExpoAGainRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 100);
    unsigned short maxG = 7, minG = 7;
    unsigned maxT = 0;
    EXPECT_EQ(h->get_AutoExpoRange(&maxT, nullptr, &maxG, &minG), S_OK);
    EXPECT_EQ(maxG, 7) << "left untouched without gain control";
    EXPECT_EQ(minG, 7);

    ExpoCamera bare(PlModelKind::Colour12, nullptr, false);
    unsigned short target = 0;
    // Without a pipeline the target getter fails with E_FAIL but the time setter with
    // E_UNEXPECTED. The exposure range is still answered, as it doesn't need a pipeline.
    EXPECT_EQ(bare.h()->get_AutoExpoTarget(&target), E_FAIL);
    EXPECT_EQ(bare.h()->put_ExpoTime(20000), E_UNEXPECTED);
    unsigned a = 0, b = 0, d = 0;
    EXPECT_EQ(bare.h()->get_ExpTimeRange(&a, &b, &d), S_OK);
    EXPECT_EQ(b, 2000000u);

    ExpoCamera gain;
    EXPECT_EQ(gain.h()->put_ExpoAGain(5001), E_INVALIDARG);
    EXPECT_EQ(gain.h()->put_ExpoAGain(300), S_OK);
    // The single entry shows that 5001 was stopped by the range check and didn't reach the device.
    EXPECT_EQ(gain.camera->sim().detailOf("SetExpoGain"), std::vector<std::string>{"SetExpoGain 300"});
}

// Two times are kept, index 0 for video and index 1 for trigger mode, and the device gets one only
// when its mode is active. Models without the trigger flag have neither.
TEST(ExposureApi, ModeExposureTimes)
{
    ExpoCamera plain;
    unsigned t = 0;
    EXPECT_EQ(plain.camera->put_ModeExpoTime(1, 30000), E_NOTIMPL);
    EXPECT_EQ(plain.camera->get_ModeExpoTime(1, &t), E_NOTIMPL);

    ExpoCamera c(PlModelKind::Colour12, triggerModel);
    SimCam &sim = c.camera->sim();
    EXPECT_EQ(c.camera->put_ModeExpoTime(1, 30000), S_OK);
    EXPECT_TRUE(sim.detailOf("SetExpoTime").empty()) << "video mode: only kept";
    EXPECT_EQ(c.camera->get_ModeExpoTime(1, &t), S_OK);
    EXPECT_EQ(t, 30000u);
    // Out of range: still kept.
    EXPECT_EQ(c.camera->put_ModeExpoTime(0, 9000000), S_OK);
    EXPECT_EQ(c.camera->get_ModeExpoTime(0, &t), S_OK);
    EXPECT_EQ(t, 9000000u);
    // Switching to trigger applies the kept trigger time.
    sim.triggerMode_ = 1;
    // The mode now reads as trigger, so index 1 is chosen and 30000 is sent. The 9000000 kept for
    // video must not appear.
    c.camera->PlbRestoreExpoTime();
    EXPECT_EQ(sim.detailOf("SetExpoTime"), std::vector<std::string>{"SetExpoTime 30000"});
    EXPECT_EQ(c.pipe().Settings.ExposureTime, 30000u);
}

TEST(ExposureApi, AutoExposureEnableStoresAndReportsTheDeviceResult)
{
    ExpoCamera c;
    ICam *h = c.h();
    EXPECT_EQ(h->put_AutoExpoEnable(2), S_OK);
    int mode = 0;
    EXPECT_EQ(h->get_AutoExpoEnable(&mode), S_OK);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(c.pipe().aeStatus, 0u);
    EXPECT_EQ(h->put_AutoExpoEnable(0), S_OK);
    EXPECT_EQ(h->get_AutoExpoEnable(&mode), S_OK);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(h->get_AutoExpoEnable(nullptr), E_POINTER);

    unsigned real = 0;
    // Integer division rounds down to a multiple of 100, so 12345 becomes 12300. The getter must
    // report what the device can really do, not the stored setting.
    c.camera->sim().quantiser = [](uint32_t t) { return t / 100 * 100; };
    c.pipe().Settings.HZ50 = 2;
    c.pipe().Settings.ExposureTime = 12345;
    EXPECT_EQ(h->get_RealExpoTime(&real), S_OK);
    EXPECT_EQ(real, 12300u);
}

} // namespace
} // namespace calvex::test

// The reset after a preset load and the camera object's small helpers.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "camlib/core/base_impl.h"
#include "camlib/pipeline/pl_base.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{
namespace
{

// A camera with trigger flags on a model of three resolutions (1920x1080, 960x540, 640x360),
// default resolution 1, pipeline built, device open and ready, settings tree in a temporary
// directory.
struct ResetCamera {
    ResetCamera()
    {
        // The model is completed before the camera is built from it. The pipeline comes next, and
        // the device is marked open and ready last.
        model.usePerResolutionExposure();
        model.entry.model.flag |= MODEL_FLAG_TRIGGER_SOFTWARE;
        model.entry.model.still = 1;
        model.entry.defRes = 1;
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/reset_XXXXXX";
        if (const char *made = mkdtemp(tmpl))
            dir = made;
        auto *cfg = new CamCfg;
        Implcfg(cfg, "Test", ("json=" + dir + "/s.json").c_str());
        camera.reset(new PlTestCamera(model.model(), cfg));
        camera->PlbNew(nullptr);
        camera->sim().open = true;
        camera->DeviceReady = 1;
    }
    ~ResetCamera()
    {
        // The camera goes first, so that nothing uses the settings file when its directory is
        // removed. The error_code overload reports a failed removal in ec instead of throwing out
        // of the destructor.
        camera.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    PLPipeline &pipe() { return *camera->ActivePipeline(); }
    PlTestModel model{PlModelKind::Colour12};
    std::string dir;
    std::unique_ptr<PlTestCamera> camera;
};

TEST(ResetAfterPreset, ReturnsToTheDefaults)
{
    ResetCamera c;
    PlTestCamera &cam = *c.camera;
    SimCam &sim = cam.sim();
    // Everything is moved away from its default first, so that a field the reset forgets shows up
    // below.
    cam.DdrDepth = 3;
    cam.stillIndex = 0;
    sim.roi_ = {0, 0, 800, 600};
    sim.roiPending_ = 1;
    sim.multiRoi_.push_back({0, 0, 10, 10});
    sim.binning_ = 0x83;
    c.pipe().FfcReady = 1;
    c.pipe().DfcReady = 1;
    sim.triggerMode_ = 1;
    // The two exposures differ so that the single SetExpoTime noted after the reset tells which
    // was restored: 30000 is the video one, which goes with the trigger mode returning to 0.
    cam.VideoExposure = 30000;
    cam.TriggerExposure = 90000;
    int discards = 0;
    cam.OnFfc = cam.OnDfc = cam.OnFpnc = [&discards] { ++discards; };

    cam.ResetAfterPreset();
    EXPECT_EQ(cam.DdrDepth, 0u);
    // This is the model's defRes, not simply the first resolution.
    EXPECT_EQ(cam.ResolutionIndex, 1);
    // A right edge of 0 stands for no ROI.
    EXPECT_EQ(sim.roi_.right, 0);
    EXPECT_EQ(sim.roiPending_, 0);
    EXPECT_TRUE(sim.multiRoi_.empty());
    EXPECT_EQ(sim.binning_, 1);
    EXPECT_EQ(c.pipe().FfcReady, 0) << "the pipeline of the new resolution has none";
    EXPECT_EQ(sim.triggerMode_, 0);
    EXPECT_EQ(sim.detailOf("SetExpoTime"), std::vector<std::string>{"SetExpoTime 30000"})
        << "the video exposure comes back";
}

TEST(CameraHelpers, SizesFlipTemperatureAndVignetting)
{
    ResetCamera c;
    PlTestCamera &cam = *c.camera;
    // FinalSize: the resolution (or the ROI asked for, which the frames are cropped to from the
    // device's window) divided by the software binning factor, even.
    c.model.entry.model.preview = 3;
    cam.ResolutionIndex = 0;
    c.model.res[0] = {2048, 1536, 30, 1, 1};
    // The low bits hold the factor, here 3. 2048 / 3 gives 682 and 1536 / 3 gives 512, both
    // already even.
    cam.sim().binning_ = 0x83;
    int w = 0, h = 0;
    EXPECT_EQ(cam.FinalSize(&w, &h), S_OK);
    EXPECT_EQ(w, 682);
    EXPECT_EQ(h, 512);
    // The requested rectangle is 600x400 and gives 200x133, made even as 200x132. The device's
    // window below is 608x416 and would give 202x138, so the expected numbers show which rectangle
    // is used.
    cam.sim().roiRequested_ = {100, 100, 700, 500};
    cam.sim().roi_ = {96, 96, 704, 512};
    EXPECT_EQ(cam.FinalSize(&w, &h), S_OK);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 132);

    EXPECT_EQ(cam.SetFlip(1), S_OK);
    // Setting the current value again is reported as S_FALSE, which is still a success code.
    EXPECT_EQ(cam.SetFlip(1), S_FALSE);
    uint8_t flip = 0;
    EXPECT_EQ(cam.GetFlip(&flip), S_OK);
    EXPECT_EQ(flip, 1);

    // Several resolutions share a width: the first one wins.
    c.model.res[1] = {2048, 1080, 30, 1, 1};
    // A zero width or height matches anything, but two zeros match nothing. A search for width
    // 2048 alone therefore finds entry 0, while adding height 1080 finds entry 1.
    EXPECT_EQ(cam.FindResolution(0, 0), -1);
    EXPECT_EQ(cam.FindResolution(2048, 0), 0);
    EXPECT_EQ(cam.FindResolution(2048, 1080), 1);
    EXPECT_EQ(cam.FindResolution(0, 360), 2);
    EXPECT_EQ(cam.FindResolution(1, 1), -1);

    int16_t t = 0;
    cam.sim().temperature = 215;
    EXPECT_EQ(cam.ReadSensorTemperature(&t), S_OK);
    EXPECT_EQ(t, 215);
    cam.sim().open = false;
    // A closed device gives S_FALSE, so a caller that only tests for failure would not notice that
    // there was no reading.
    EXPECT_EQ(cam.ReadSensorTemperature(&t), S_FALSE);

    EXPECT_EQ(cam.SetVignetAmount(50), S_OK);
    EXPECT_EQ(c.pipe().Settings.VignetAmount, 50);
    // Each setter must leave the other vignetting value as it was.
    EXPECT_EQ(cam.SetVignetMidPoint(0.1), S_OK);
    EXPECT_EQ(c.pipe().Settings.VignetAmount, 50);
    EXPECT_EQ(c.pipe().Settings.VignetMidPoint, 0.1);
}

TEST(CameraHelpers, WithoutPipeline)
{
    PlTestModel model{PlModelKind::Colour12};
    auto *cfg = new CamCfg;
    Implcfg(cfg, "Test", "");
    // PlbNew is not called here, so the camera has no pipeline and the calls that need one answer
    // E_UNEXPECTED.
    std::unique_ptr<PlTestCamera> cam(new PlTestCamera(model.model(), cfg));
    EXPECT_EQ(cam->SetVignetAmount(1), E_UNEXPECTED);
    EXPECT_EQ(cam->SetFlip(1), E_UNEXPECTED);
    uint8_t flip = 7;
    EXPECT_EQ(cam->GetFlip(&flip), E_UNEXPECTED);
    // The output is cleared although the call fails: it started as 7.
    EXPECT_EQ(flip, 0);
    // The pointer is checked before the pipeline, otherwise this would be E_UNEXPECTED as well.
    EXPECT_EQ(cam->GetFlip(nullptr), E_POINTER);
    RECT r{};
    EXPECT_EQ(cam->GetAwbRect(&r), E_UNEXPECTED);
}

} // namespace
} // namespace calvex::test

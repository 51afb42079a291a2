/*
 * Exercises how a simulated camera reports and changes its video and still resolutions. The
 * fixture prepares a three-resolution model and a log capture, and make() turns them into a ready
 * camera, with a settings tree if the text asks for one. Tests adjust the model before calling
 * make(), then drive the setters and check the result codes, the selected index, the recorded ROI
 * calls and the log. Clearing the log just before a call ties the lines found later to that call
 * and not to the camera's setup.
 */
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/stream_engine.h"
#include "camlib/core/trace_log.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{
namespace
{

// The test camera with its ROI setter recorded ("x y w h at <resolution index>").
class RoiCamera : public PlTestCamera
{
public:
    using PlTestCamera::PlTestCamera;

    HRESULT put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) override
    {
        // ResolutionIndex is read at the moment of the call, so the text also shows whether the
        // switch had already happened: "4 2 320 240 at 1" is offset 4,2 and size 320x240, set with
        // index 1 in force. The call is not forwarded to the base class, so roi_ stays untouched
        // by it.
        rois.push_back(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) +
                       " " + std::to_string(height) + " at " + std::to_string(ResolutionIndex));
        return S_OK;
    }

    std::vector<std::string> rois;
};

// A camera on a model of three resolutions (1920x1080, 960x540, 640x360) with a
// per-resolution exposure table, the first `still` of them also still resolutions.
class SizesTest : public ::testing::Test
{
protected:
    // g_privateFlags is global to the process, so its value is kept here and put back by the
    // destructor; otherwise the log flags set below would leak into later tests.
    SizesTest() : savedFlags_(g_privateFlags.load())
    {
        g_privateFlags.store(PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_ERROR);
        log.install();
        model.usePerResolutionExposure();
        model.entry.model.still = 2;
    }
    ~SizesTest() override { g_privateFlags.store(savedFlags_); }

    std::unique_ptr<RoiCamera> make(const char *text = "")
    {
        auto *cfg = new CamCfg;
        Implcfg(cfg, "Test", text);
        // The camera is built from the fixture's model, which outlives it: the tests hold their
        // cameras in local variables, destroyed before the fixture's members.
        std::unique_ptr<RoiCamera> camera(new RoiCamera(model.model(), cfg));
        camera->cam = &camera->sim();
        camera->PlbNew(nullptr);
        return camera;
    }

    PlTestModel model{PlModelKind::Colour12};
    CaptureLogSink log;

private:
    uint32_t savedFlags_;
};

TEST_F(SizesTest, ResolutionGettersCheckTheIndexAndSkipNullOutputs)
{
    auto camera = make();
    int w = 0;
    int h = 0;
    EXPECT_EQ(camera->get_ResolutionNumber(), 3);
    EXPECT_EQ(camera->get_Resolution(1, &w, &h), S_OK);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 540);
    // A null output is skipped while the other one is still filled: 360 is the height of index 2.
    EXPECT_EQ(camera->get_Resolution(2, nullptr, &h), S_OK);
    EXPECT_EQ(h, 360);
    // The ratio is relative to the largest size: 1920 / 960 = 2 for index 1.
    EXPECT_EQ(camera->get_ResolutionRatio(1, &w, nullptr), S_OK);
    EXPECT_EQ(w, 2);
    // Valid indexes are 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(camera->get_Resolution(3, &w, &h), E_INVALIDARG);
    EXPECT_EQ(camera->get_ResolutionRatio(3, &w, &h), E_INVALIDARG);
    EXPECT_EQ(camera->get_eSize(nullptr), E_POINTER);
    // Starts at a value that is no valid index, so reading 0 proves the getter wrote it.
    unsigned index = 9;
    EXPECT_EQ(camera->get_eSize(&index), S_OK);
    EXPECT_EQ(index, 0u);
}

TEST_F(SizesTest, PutSizeLooksUpByWidthHeightOrBoth)
{
    // A zero dimension matches on the other one alone, so 640x0 finds index 2. Two zeros are
    // refused, and so is 960x360, whose width and height both exist but in different entries.
    const struct {
        int width;
        int height;
        HRESULT hr;
        unsigned index;
    } cases[] = {
        {960, 540, S_OK, 1},     {640, 0, S_OK, 2},           {0, 540, S_OK, 1},
        {0, 0, E_INVALIDARG, 0}, {960, 360, E_INVALIDARG, 0}, {1920, 0, S_OK, 0},
    };
    for (const auto &c : cases) {
        // A new camera for each case starts at index 0, so a refused size must leave 0. For
        // 1920x0, which also ends at 0, only the result code tells success from refusal.
        auto camera = make();
        log.clear();
        EXPECT_EQ(camera->put_Size(c.width, c.height), c.hr) << c.width << "x" << c.height;
        unsigned index = 99;
        camera->get_eSize(&index);
        EXPECT_EQ(index, c.index) << c.width << "x" << c.height;
        if (c.hr == E_INVALIDARG) {
            EXPECT_TRUE(log.contains("put_Size: bad, " + std::to_string(c.width) + " x " +
                                     std::to_string(c.height)));
        }
    }
}

TEST_F(SizesTest, NewIndexReinitialisesCurrentIndexChangesNothing)
{
    auto camera = make();
    // A marker ROI: it survives selecting the current index and is zeroed by a real change.
    camera->roi_ = {10, 10, 100, 100};
    log.clear();
    EXPECT_EQ(camera->put_eSize(0), S_OK);
    EXPECT_EQ(camera->roi_.right, 100);
    EXPECT_TRUE(log.textsStartingWith("PlbInit").empty());

    EXPECT_EQ(camera->put_eSize(2), S_OK);
    EXPECT_EQ(camera->ResolutionIndex, 2);
    EXPECT_EQ(camera->roi_.right, 0);
    EXPECT_TRUE(log.contains("SetRes: res = 2"));
    EXPECT_FALSE(log.textsStartingWith("PlbInit").empty());
    // The exposure limits follow the resolution; these are the table's values for index 2.
    EXPECT_EQ(camera->ExpoRange[0], 300u);
    EXPECT_EQ(camera->ExpoRange[1], 3000000u);
    EXPECT_EQ(camera->ExpoRange[2], 30000u);
}

// 77 is a marker that put_eSize either clears or leaves. The JSON path need not exist: naming it
// is enough to give the configuration a tree.
TEST_F(SizesTest, PreciseValueIsResetOnlyWithATreeOnAPreciseModel)
{
    const struct {
        bool precise;
        const char *text;
        uint32_t after;
    } cases[] = {{true, "json=/nonexistent/x.json", 0},
                 {true, "", 77},
                 {false, "json=/nonexistent/x.json", 77}};
    for (const auto &c : cases) {
        // The model is shared by all cases, so the flag is set or cleared explicitly each time and
        // not inherited from the previous case.
        model.entry.model.flag = c.precise
                                     ? (model.entry.model.flag | MODEL_FLAG_PRECISE_FRAMERATE)
                                     : (model.entry.model.flag & ~MODEL_FLAG_PRECISE_FRAMERATE);
        auto camera = make(c.text);
        camera->PreciseFrameRate = 77;
        EXPECT_EQ(camera->put_eSize(1), S_OK);
        EXPECT_EQ(camera->PreciseFrameRate, c.after) << c.precise << c.text;
    }
}

// The ROI stored for the new resolution is applied after the pipeline is re-initialised; a
// ROI marked for another resolution, no tree, or no change of resolution apply nothing.
TEST_F(SizesTest, NewResolutionGetsItsStoredRoi)
{
    const struct {
        const char *text;
        unsigned index;
        const char *roi; // "" none
    } cases[] = {
        {"json=/nonexistent/x.json", 1, "4 2 320 240 at 1"},
        {"json=/nonexistent/x.json", 2, ""}, // "roi2" holds 1
        {"json=/nonexistent/x.json", 0, ""}, // the current one: not applied again
        {"", 1, ""},
    };
    for (const auto &c : cases) {
        auto camera = make(c.text);
        if (camera->cfg->tree) {
            boost::property_tree::ptree &tree = *camera->cfg->tree;
            // The digit in a key is the resolution's index, and the value of "roiN" must equal
            // that index for the ROI to count. Entry 0 is valid, so only the unchanged resolution
            // keeps it from being applied.
            tree.put("roi0", 0);
            tree.put("xWidth0", 50);
            tree.put("yHeight0", 50);
            tree.put("roi1", 1);
            tree.put("xOffset1", 4);
            tree.put("yOffset1", 2);
            tree.put("xWidth1", 320);
            tree.put("yHeight1", 240);
            tree.put("roi2", 1);
            tree.put("xWidth2", 100);
            tree.put("yHeight2", 100);
        }
        log.clear();
        EXPECT_EQ(camera->put_eSize(c.index), S_OK);
        const std::string what = std::string(c.text) + " " + std::to_string(c.index);
        if (*c.roi) {
            // Comparing the whole vector also proves that the ROI was set exactly once.
            EXPECT_EQ(camera->rois, std::vector<std::string>{c.roi}) << what;
            // Applied to the re-initialised pipeline of the new resolution.
            EXPECT_FALSE(log.textsStartingWith("PlbInit").empty()) << what;
        } else {
            EXPECT_TRUE(camera->rois.empty()) << what;
        }
    }
}

// Refused while the camera object says it streams, and while its engine does (the engine's
// flag is up from before its threads exist, e.g. for a callback during start).
TEST_F(SizesTest, ChangeIsRefusedOutOfRangeOrWhileStreaming)
{
    auto camera = make();
    EXPECT_EQ(camera->put_eSize(3), E_INVALIDARG);
    EXPECT_TRUE(log.contains("put_eSize: bad, 3"));
    const struct {
        bool object;
        bool engine;
    } cases[] = {{true, false}, {false, true}};
    for (const auto &c : cases) {
        log.clear();
        // Each case raises one flag and lowers the other, so either flag alone must be enough to
        // refuse. No stream is really started.
        camera->started = c.object ? 1 : 0;
        camera->stream().started = c.engine ? 1 : 0;
        EXPECT_EQ(camera->put_eSize(1), E_UNEXPECTED) << c.object;
        EXPECT_TRUE(log.contains("put_eSize: unexpected")) << c.object;
        EXPECT_EQ(camera->ResolutionIndex, 0) << c.object;
        EXPECT_TRUE(camera->rois.empty());
    }
    // With both flags down the same change succeeds, so a refusal leaves nothing behind that
    // blocks later calls.
    camera->started = 0;
    camera->stream().started = 0;
    EXPECT_EQ(camera->put_eSize(1), S_OK);
}

TEST_F(SizesTest, StillSelection)
{
    auto camera = make();
    int w = 0;
    int h = 0;
    EXPECT_EQ(camera->get_StillResolutionNumber(), 2);
    // Index 2 is a valid video resolution, but with two stills only 0 and 1 can be selected.
    EXPECT_EQ(camera->put_eStillSize(2), E_INVALIDARG);
    EXPECT_EQ(camera->put_eStillSize(1), S_OK);
    EXPECT_EQ(camera->get_StillSize(&w, &h), S_OK);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(camera->get_StillResolution(2, &w, &h), E_INVALIDARG);

    log.clear();
    // The two refusals differ in the log: a listed size beyond the stills is refused silently,
    // while an unlisted one such as 1x1 is logged as bad.
    EXPECT_EQ(camera->put_StillSize(640, 360), E_INVALIDARG); // listed, beyond the stills
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(camera->put_StillSize(1920, 1080), S_OK);
    unsigned index = 9;
    EXPECT_EQ(camera->get_eStillSize(&index), S_OK);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(camera->get_eStillSize(nullptr), E_POINTER);
    EXPECT_EQ(camera->put_StillSize(1, 1), E_INVALIDARG);
    EXPECT_TRUE(log.contains("put_StillSize: bad, 1 x 1"));
}

// With no stills even index 0 is out of range, so the getters fail as well as the setter.
TEST_F(SizesTest, ModelWithoutStillResolutions)
{
    model.entry.model.still = 0;
    auto camera = make();
    unsigned index = 0;
    int w = 0;
    int h = 0;
    EXPECT_EQ(camera->get_StillResolutionNumber(), 0);
    EXPECT_EQ(camera->get_eStillSize(&index), E_INVALIDARG);
    EXPECT_EQ(camera->get_StillSize(&w, &h), E_INVALIDARG);
    EXPECT_EQ(camera->put_eStillSize(0), E_INVALIDARG);
}

} // namespace
} // namespace calvex::test

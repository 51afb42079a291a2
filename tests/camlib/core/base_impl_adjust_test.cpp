// Image adjustment controls of the camera object: ranges, what reaches the pipeline, the
// level ranges of the software and the camera's own stage, curves, tables, colour matrix
// and vignetting.

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/lib_config.h"
#include "camlib/models/model_entry.h"
#include "tests/support/param_camera.h"

namespace calvex::test
{
namespace
{

// Drives the image adjustment setters through the camera's ICam interface and checks the returned
// HRESULT, the value read back and what landed in the pipeline settings. Each test builds its own
// ParamCamera; the model kind and an optional edit function decide which controls that camera
// offers. Some tests bypass the interface and write pipeline or library state directly, so that a
// setter or calculation has a known starting point. State carries over between calls on one
// camera, so the order of calls within a test matters. The streaming tests start the camera first,
// then wait for an event or a frame count.
TEST(AdjustApi, RangesOfTheColourSetters)
{
    ParamCamera c;
    ICam *h = c.h();
    using Put = HRESULT (ICam::*)(int);
    // The rows run in order on one camera and depend on each other. "contrast unchanged" needs the
    // 255 set just before it, and the last accepted value of each control is what the getters read
    // afterwards. A repeated hue returns S_OK, while a repeated contrast returns S_FALSE.
    struct Case {
        const char *name;
        Put put;
        int value;
        HRESULT expected;
    } cases[] = {
        {"hue 180", &ICam::put_Hue, 180, S_OK},
        {"hue 181", &ICam::put_Hue, 181, E_INVALIDARG},
        {"hue -181", &ICam::put_Hue, -181, E_INVALIDARG},
        {"hue unchanged", &ICam::put_Hue, 180, S_OK},
        {"saturation 0", &ICam::put_Saturation, 0, S_OK},
        {"saturation 255", &ICam::put_Saturation, 255, S_OK},
        {"saturation 256", &ICam::put_Saturation, 256, E_INVALIDARG},
        {"saturation -1", &ICam::put_Saturation, -1, E_INVALIDARG},
        {"brightness -255", &ICam::put_Brightness, -255, S_OK},
        {"brightness 256", &ICam::put_Brightness, 256, E_INVALIDARG},
        {"contrast 255", &ICam::put_Contrast, 255, S_OK},
        {"contrast unchanged", &ICam::put_Contrast, 255, S_FALSE},
        {"contrast -256", &ICam::put_Contrast, -256, E_INVALIDARG},
        {"gamma 19", &ICam::put_Gamma, 19, E_INVALIDARG},
        {"gamma 181", &ICam::put_Gamma, 181, E_INVALIDARG},
        {"gamma 20", &ICam::put_Gamma, 20, S_OK},
    };
    // A rejected value must leave the stored one alone. Saturation takes 255, then refuses 256 and
    // -1, and the getter below still has to report 255; brightness keeps -255 after 256 is
    // refused.
    for (const Case &k : cases)
        EXPECT_EQ((h->*k.put)(k.value), k.expected) << k.name;
    int v = 0;
    EXPECT_EQ(h->get_Hue(&v), S_OK);
    EXPECT_EQ(v, 180);
    EXPECT_EQ(h->get_Saturation(&v), S_OK);
    EXPECT_EQ(v, 255);
    EXPECT_EQ(h->get_Brightness(&v), S_OK);
    EXPECT_EQ(v, -255);
    EXPECT_EQ(h->get_Gamma(&v), S_OK);
    EXPECT_EQ(v, 20);
    EXPECT_EQ(h->get_Hue(nullptr), E_POINTER);

    // The arguments here are ones a colour camera would take, so E_NOTIMPL comes from the grey
    // model and not from a range check. The getter is refused in the same way as the setters.
    ParamCamera mono(PlModelKind::Mono8);
    ICam *m = mono.h();
    const double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(m->put_Hue(0), E_NOTIMPL);
    EXPECT_EQ(m->put_Saturation(128), E_NOTIMPL);
    EXPECT_EQ(m->put_Brightness(0), E_NOTIMPL);
    EXPECT_EQ(m->put_Chrome(1), E_NOTIMPL);
    EXPECT_EQ(m->put_ColorMatrix(matrix), E_NOTIMPL);
    EXPECT_EQ(m->get_Hue(&v), E_NOTIMPL);
    EXPECT_EQ(m->put_Contrast(10), S_OK) << "contrast applies to grey images too";
}

TEST(AdjustApi, ChromeFlipsAndNegative)
{
    ParamCamera mono(PlModelKind::Mono8);
    int out = 0;
    // A grey camera answers S_FALSE but still fills the output with 1, so a caller may read the
    // value despite the different result.
    EXPECT_EQ(mono.h()->get_Chrome(&out), S_FALSE);
    EXPECT_EQ(out, 1);

    ParamCamera c;
    int hooks = 0;
    // The hook is replaced by a counter, which shows that one setter call reports one change. No
    // stream is needed for that.
    c.plb().OnChrome = [&hooks] { ++hooks; };
    // Any nonzero argument counts as on: 5 is stored as 1 and read back as 1.
    EXPECT_EQ(c.h()->put_Chrome(5), S_OK);
    EXPECT_EQ(c.pipe().Settings.MonochromeEnable, 1);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(c.h()->get_Chrome(&out), S_OK);
    EXPECT_EQ(out, 1);

    // Bit 0x01 is the horizontal flip and 0x02 the vertical one. Starting from 0x02, HFlip on
    // gives 0x03, and VFlip off then leaves 0x01, so each setter may change no bit but its own.
    c.pipe().Settings.MirrorDirection = 0x02;
    EXPECT_EQ(c.h()->put_HFlip(1), S_OK);
    EXPECT_EQ(c.h()->put_HFlip(1), S_FALSE);
    EXPECT_EQ(c.pipe().Settings.MirrorDirection, 0x03) << "the vertical bit is untouched";
    EXPECT_EQ(c.h()->put_VFlip(0), S_OK);
    EXPECT_EQ(c.pipe().Settings.MirrorDirection, 0x01);
    EXPECT_EQ(c.h()->get_VFlip(&out), S_OK);
    EXPECT_EQ(out, 0);

    // Bit 0x10 stands in for an unrelated flag. Negative uses bit 0x01, so switching it on gives
    // 0x11 and switching it off must give back 0x10.
    c.pipe().Settings.PLFlags = 0x10;
    EXPECT_EQ(c.h()->put_Negative(7), S_OK);
    EXPECT_EQ(c.pipe().Settings.PLFlags, 0x11u);
    EXPECT_EQ(c.h()->get_Negative(&out), S_OK);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(c.h()->put_Negative(0), S_OK);
    EXPECT_EQ(c.pipe().Settings.PLFlags, 0x10u);
}

TEST(AdjustApi, ChromeRaisesItsEventWhileStreaming)
{
    // The log is declared before the camera and therefore destroyed after it, so a streaming
    // camera being torn down still has a log to report to.
    EventLog ev;
    ParamCamera c;
    ASSERT_EQ(c.startPull(ev), S_OK);
    EXPECT_EQ(c.h()->put_Chrome(1), S_OK);
    EXPECT_TRUE(ev.waitCount(EVT_CHROME, 1));
}

TEST(AdjustApi, LevelRangeTakesLowBytesAndResetsUnorderedChannels)
{
    ParamCamera c;
    // Channel 0 passes 300, whose low byte is 300 - 256 = 44; that is below 200, so the pair 44
    // and 200 is kept. Channel 2 has low equal to high, 50 and 50, which is not an ordered range
    // and becomes 0 and 255.
    const unsigned short low[4] = {300, 10, 50, 0};
    const unsigned short high[4] = {200, 240, 50, 255};
    EXPECT_EQ(c.h()->put_LevelRange(low, nullptr), E_POINTER);
    ASSERT_EQ(c.h()->put_LevelRange(low, high), S_OK);
    unsigned short l[4], hi[4];
    ASSERT_EQ(c.h()->get_LevelRange(l, hi), S_OK);
    EXPECT_EQ(std::vector<int>(l, l + 4), (std::vector<int>{44, 10, 0, 0}));
    EXPECT_EQ(std::vector<int>(hi, hi + 4), (std::vector<int>{200, 240, 255, 255}));
}

// Sets the model flag that makes level ranges go to the camera's own stage instead of the software
// pipeline.
void hwStats(PlTestModel &m)
{
    m.entry.model.flag |= MODEL_FLAG_HWSTATS;
}

TEST(AdjustApi, LevelRangeV2OnTheSoftwareStage)
{
    ParamCamera c;
    const RECT odd{2, 0, 102, 100};
    const unsigned short low[4] = {5, 5, 5, 5}, high[4] = {250, 250, 250, 250};
    // The same mode and levels succeed below with a null rectangle, so the rectangle alone causes
    // this refusal.
    EXPECT_EQ(c.h()->put_LevelRangeV2(0, &odd, low, high), E_INVALIDARG);
    EXPECT_EQ(c.h()->put_LevelRangeV2(0, nullptr, low, nullptr), E_POINTER);
    EXPECT_EQ(c.h()->put_LevelRangeV2(0, nullptr, low, high), S_OK);
    EXPECT_EQ(c.pipe().Settings.LevelRangeLow[2], 5);
    // Mode 2 is refused here although the camera's own stage accepts it, so the set of valid modes
    // depends on where the levels are applied.
    EXPECT_EQ(c.h()->put_LevelRangeV2(2, nullptr, low, high), E_INVALIDARG);
    // No frame is processed in this test, so the histogram is filled by hand. The call before left
    // the high level at 250, and a different value afterwards shows that mode 1 calculated a new
    // range. Mode 1 also accepts null level arrays.
    c.pipe().HistoFloat[0][0] = 1.0f; // everything dark: the automatic range moves
    EXPECT_EQ(c.h()->put_LevelRangeV2(1, nullptr, nullptr, nullptr), S_OK);
    EXPECT_NE(c.pipe().Settings.LevelRangeHigh[0], 250) << "mode 1 measured";
}

TEST(AdjustApi, LevelRangeV2OnTheCamerasOwnStage)
{
    const unsigned short low[4] = {1, 2, 3, 4}, high[4] = {200, 201, 202, 203};
    const RECT rect{4, 6, 68, 50};
    // Each row gives the mode, the exact device call and the saved text. Mode 0 sends the caller's
    // levels, -2 sends the full range 0 to 255, and the other modes send no levels, recorded as
    // dashes. The mode is unsigned, so -1 reaches the device as 65535, while -2 is sent as mode 0
    // but saved as "-2".
    struct Case {
        unsigned short mode;
        const char *device;    // the recorded device call
        const char *savedMode; // "LevelRange" afterwards, "" when not written
    } cases[] = {
        {0, "bWriteLevelRange 0 4 6 68 50 1 2 3 4 200 201 202 203", "0"},
        {static_cast<unsigned short>(-2), "bWriteLevelRange 0 4 6 68 50 0 0 0 0 255 255 255 255",
         "-2"},
        {1, "bWriteLevelRange 1 4 6 68 50 - -", ""},
        {2, "bWriteLevelRange 2 4 6 68 50 - -", "2"},
        {static_cast<unsigned short>(-1), "bWriteLevelRange 65535 4 6 68 50 - -", ""},
    };
    for (const Case &k : cases) {
        ParamCamera c(PlModelKind::Colour12, hwStats);
        // Starts at a nonzero value so that the reset to 0 in mode 1 can be seen.
        c.plb().LevelRangeSaveCount = 7;
        EXPECT_EQ(c.h()->put_LevelRangeV2(k.mode, &rect, low, high), S_OK) << k.mode;
        EXPECT_EQ(c.camera->sim().detailOf("bWriteLevelRange"), std::vector<std::string>{k.device})
            << k.mode;
        EXPECT_EQ(c.key("LevelRange"), k.savedMode) << k.mode;
        EXPECT_EQ(c.plb().LevelRangeRect[2], 68) << k.mode;
        if (k.mode == 1) {
            EXPECT_EQ(c.plb().LevelRangeSaveCount, 0);
        }
        // Starts at 99, which no row uses, so a getter that wrote nothing would not match. The
        // mode read back is left unchecked for -1.
        unsigned short mode = 99;
        RECT back{};
        ASSERT_EQ(c.h()->get_LevelRangeV2(&mode, &back, nullptr, nullptr), S_OK);
        if (k.mode != static_cast<unsigned short>(-1)) {
            EXPECT_EQ(mode, k.mode);
        }
        EXPECT_EQ(back.left, 4);

        // With the device not ready, the modes that set levels directly return S_FALSE. The
        // rectangle check still has to come first, because the call after this one expects
        // E_INVALIDARG in every mode.
        c.plb().DeviceReady = 0;
        if (k.mode != 1 && k.mode != 2) {
            EXPECT_EQ(c.h()->put_LevelRangeV2(k.mode, &rect, low, high), S_FALSE) << k.mode;
        }
        // The right edge 1924 lies beyond the 1920 pixel width of the default frame.
        const RECT beyond{0, 0, 1924, 100};
        EXPECT_EQ(c.h()->put_LevelRangeV2(k.mode, &beyond, low, high), E_INVALIDARG) << k.mode;
    }
    ParamCamera c(PlModelKind::Colour12, hwStats);
    EXPECT_EQ(c.h()->put_LevelRangeV2(3, nullptr, low, high), E_INVALIDARG);
}

TEST(AdjustApi, AutomaticLevelRangeFromTheHistograms)
{
    ParamCamera c;
    // A reference to the pipeline's own histograms, so whatever is written here is what the
    // calculation reads.
    float(&hist)[4][256] = c.pipe().HistoFloat;
    for (int ch = 0; ch < 4; ++ch) {
        // From the dark end the running sums are 0.004, 0.006 and 0.009, and from the bright end
        // 0.006 and 0.016. The expected range is 2 to 254 in all channels.
        hist[ch][0] = 0.004f;
        hist[ch][1] = 0.002f;
        hist[ch][2] = 0.003f;
        hist[ch][255] = 0.006f;
        hist[ch][254] = 0.010f;
    }
    c.plb().CalcLevelRangeAuto();
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(c.pipe().Settings.LevelRangeLow[ch], 2) << ch;
        EXPECT_EQ(c.pipe().Settings.LevelRangeHigh[ch], 254) << ch;
    }

    // Channels that differ: the widest pair wins for all four.
    std::memset(hist, 0, sizeof hist);
    // Each channel now has 0.006 at one dark and one bright bin, in different places: bins 2, 0, 4
    // and 1 below, 251, 241, 253 and 246 above. The histograms had to be cleared first, or the
    // bins of the first round would still count.
    const int lowBin[4] = {3, 1, 5, 2}, highBin[4] = {250, 240, 252, 245};
    for (int ch = 0; ch < 4; ++ch) {
        hist[ch][lowBin[ch] - 1] = 0.006f;
        hist[ch][highBin[ch] + 1] = 0.006f;
    }
    c.plb().CalcLevelRangeAuto();
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(c.pipe().Settings.LevelRangeLow[ch], 0) << ch;
        EXPECT_EQ(c.pipe().Settings.LevelRangeHigh[ch], 255) << ch;
    }
    // The public call needs a started camera, while the pipeline side calculation used above runs
    // without one.
    EXPECT_EQ(c.h()->LevelRangeAuto(), E_UNEXPECTED) << "before start";
}

void noCurve(PlTestModel &m)
{
    m.entry.curve = 0;
}
void withCurve(PlTestModel &m)
{
    m.entry.curve = 1;
}

TEST(AdjustApi, CurvesAndLinearTablesNeedBothOnDeepModels)
{
    // The pipeline keeps the callers' pointers, as the address comparisons below show, so the
    // tables must outlive the cameras. Static storage does that and also keeps 128 KB off the
    // stack.
    static uint8_t curve8[256];
    static uint16_t curve16[65536];
    ParamCamera none(PlModelKind::Colour12, noCurve);
    EXPECT_EQ(none.h()->put_Curve(curve8, curve16), E_NOTIMPL);

    ParamCamera c(PlModelKind::Colour12, withCurve);
    EXPECT_EQ(c.h()->put_Curve(curve8, nullptr), E_POINTER);
    EXPECT_EQ(c.h()->put_Linear(nullptr, curve16), E_POINTER);
    ASSERT_EQ(c.h()->put_Curve(curve8, curve16), S_OK);
    EXPECT_EQ(c.pipe().UserCurve8, curve8);
    // A pipeline built afterwards (another depth) takes them too.
    c.plb().PixelFormat = RAW12;
    // PlbNew picks the pipeline from PixelFormat, so the format is changed first. The old pointer
    // is cleared after the delete so that nothing refers to the freed pipeline.
    PL_Delete(c.plb().Pl8);
    c.plb().Pl8 = nullptr;
    c.plb().PlbNew(nullptr);
    ASSERT_NE(c.plb().Pl16, nullptr);
    EXPECT_EQ(c.plb().Pl16->UserCurve16, curve16);

    // The linear tables reach the pipeline that already exists; no rebuild is needed.
    EXPECT_EQ(c.h()->put_Linear(curve8, curve16), S_OK);
    EXPECT_EQ(c.plb().Pl16->ModelHookTable16, curve16);
}

TEST(AdjustApi, NullColourMatrixSelectsTheModelsOrTheIdentity)
{
    ParamCamera c;
    const double *modelMatrix = EntryOf(c.model.model())->colorMatrix;
    // The setting is shared by the whole process, so its value is kept here and put back at the
    // end for the tests that run later.
    const bool saved = libConfig().thisMatrix;
    for (bool thisMatrix : {true, false}) {
        mutableLibConfig().thisMatrix = thisMatrix;
        // Off-diagonal element 1 is 0 in the identity, so this 0.5 would show up if the null call
        // left the old matrix in place.
        c.plb().ColorMatrix[1] = 0.5;
        ASSERT_EQ(c.h()->put_ColorMatrix(nullptr), S_OK);
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const double *want = thisMatrix ? modelMatrix : identity;
        EXPECT_EQ(std::vector<double>(c.plb().ColorMatrix, c.plb().ColorMatrix + 9),
                  std::vector<double>(want, want + 9))
            << thisMatrix;
    }
    mutableLibConfig().thisMatrix = saved;
}

TEST(AdjustApi, VignettingIntegerForms)
{
    ParamCamera c;
    ICam *h = c.h();
    // The stored angle is amount * pi / 180 * 0.6, so 100 becomes pi / 3. Reading back drops the
    // fraction: 100 comes back as 99 and 1 as 0, while 45 survives the round trip.
    struct Case {
        int amount;
        double stored;
        int back;
    } cases[] = {{100, 1.0471975511965976, 99}, {45, 45 * M_PI / 180 * 0.6, 45}, {1, 0.0, 0}};
    for (const Case &k : cases) {
        ASSERT_EQ(h->put_VignetAmountInt(k.amount), S_OK);
        // A stored value of 0.0 marks a row whose angle is not compared.
        if (k.stored != 0.0) {
            EXPECT_DOUBLE_EQ(c.pipe().Settings.VignetAmount, k.stored) << k.amount;
        }
        int back = -1;
        EXPECT_EQ(h->get_VignetAmountInt(&back), S_OK);
        EXPECT_EQ(back, k.back) << k.amount;
    }
    ASSERT_EQ(h->put_VignetAmountInt(100), S_OK);
    // This comparison is exact, whereas EXPECT_DOUBLE_EQ above tolerates a few units in the last
    // place.
    EXPECT_EQ(c.pipe().Settings.VignetAmount, 1.0471975511965976);
    // A midpoint of 40 is stored as 0.1, which is 40 / 400.
    ASSERT_EQ(h->put_VignetMidPointInt(40), S_OK);
    EXPECT_EQ(c.pipe().Settings.VignetMidPoint, 0.1);
    int back = 0;
    EXPECT_EQ(h->get_VignetMidPointInt(&back), S_OK);
    EXPECT_EQ(back, 40);
    // Null is accepted by these two getters, unlike get_Hue, which returns E_POINTER.
    EXPECT_EQ(h->get_VignetMidPointInt(nullptr), S_OK);
    EXPECT_EQ(h->get_VignetAmountInt(nullptr), S_OK);
}

// Shrinks the model to 640 x 480 in each place that holds a size, so that the resolution list and
// the maximum dimensions agree.
void vga(PlTestModel &m)
{
    m.res[0] = {640, 480, 30, 1, 1};
    m.entry.model.res[0] = {640, 480};
    m.entry.maxWidth = 640;
    m.entry.maxHeight = 480;
}

TEST(AdjustApi, VignettingTablesCoverEveryRadiusWhileStreaming)
{
    ParamCamera c(PlModelKind::Colour12, vga);
    ASSERT_EQ(c.h()->put_VignetEnable(1), S_OK);
    ASSERT_NE(c.pipe().Vignette, nullptr);
    // One radius per pixel: 640 * 480 = 307200. The corner is 320 and 240 pixels from the centre,
    // a distance of 400, so the gains need indices 0 to 400.
    EXPECT_EQ(c.pipe().Vignette->radiusMap.size(), 307200u);
    EXPECT_EQ(c.pipe().Vignette->gains.size(), 401u) << "corner radius 400 has an entry";

    // Toggled while frames are processed (run under AddressSanitizer: no band reads a table
    // that is being replaced or freed).
    ParamCamera s;
    ASSERT_EQ(s.h()->put_VignetAmountInt(60), S_OK);
    ASSERT_EQ(s.h()->put_VignetEnable(1), S_OK);
    // Half of the frame is 960 x 540, whose diagonal is about 1101.45. Cut to 1101, that needs
    // 1102 entries counting radius 0.
    EXPECT_EQ(s.pipe().Vignette->gains.size(), 1102u) << "1920 x 1080: corner radius 1101";
    // A lambda converted to a plain function pointer cannot capture, so the counter is static. It
    // is set to 0 separately because a static keeps its value when the test is repeated in one
    // process.
    static std::atomic<int> frames;
    frames = 0;
    const CalvexcamDataCallbackV2 count = [](const void *, const WexocamFrameInfoV2 *, int,
                                             void *) { ++frames; };
    ASSERT_EQ(
        s.h()->start(nullptr, count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        S_OK);
    s.camera->push(2, 2);
    ASSERT_TRUE(waitUntil([] { return frames.load() >= 2; }));
    for (int i = 0; i < 4; ++i) {
        // The argument runs 0, 1, 0, 1, so the correction ends switched on, as the getter below
        // expects.
        EXPECT_EQ(s.h()->put_VignetEnable(i & 1), S_OK);
        s.camera->push(2);
        // Two frames have arrived before the loop and each round adds one, so the bound goes from
        // 3 to 6. Waiting makes sure that processing goes on between the toggles.
        ASSERT_TRUE(waitUntil([i] { return frames.load() >= 3 + i; }));
    }
    int on = -1;
    EXPECT_EQ(s.h()->get_VignetEnable(&on), S_OK);
    EXPECT_EQ(on, 1);
}

} // namespace
} // namespace calvex::test

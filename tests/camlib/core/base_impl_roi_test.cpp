// ROI, binning, speed and frame rates of the camera object: the checks, what is stored and
// written, the restart while streaming, the grid lists and the derived sizes.

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/trace_log.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/param_camera.h"

namespace calvex::test
{
namespace
{

// The sensor size of the default test model, which get_Roi reports when no ROI is set.
constexpr unsigned W = 1920, H = 1080;

size_t countOf(const std::vector<std::string> &calls, const std::string &name)
{
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), name));
}

TEST(RoiApi, SingleRoiChecksAndKeys)
{
    // The bounds are checked on the sum of offset and size: 1820 + 102 is 1922, past 1920, and
    // 1070 + 12 is 1082, past 1080. The row starting at 0xFFFFFFF0 would wrap to 0x10 if it were
    // added in 32 bits, and so look valid.
    struct Case {
        unsigned x, y, w, h;
        HRESULT expected;
    } cases[] = {
        {1, 0, 100, 100, E_INVALIDARG},
        {0, 0, 6, 6, E_INVALIDARG},
        {0, 0, 100, 0, E_INVALIDARG},
        {W, 0, 100, 100, E_INVALIDARG},
        {0, 0, W + 2, 100, E_INVALIDARG},
        {W - 100, 0, 102, 100, E_INVALIDARG},
        {0, H - 10, 100, 12, E_INVALIDARG},
        {0xFFFFFFF0u, 0, 0x20, 100, E_INVALIDARG},
        {0, 0, 0, 0, S_FALSE}, // already the whole sensor
    };
    for (const Case &k : cases) {
        ParamCamera c;
        EXPECT_EQ(c.h()->put_Roi(k.x, k.y, k.w, k.h), k.expected)
            << k.x << ", " << k.y << ", " << k.w << ", " << k.h;
        // Refused and unchanged rectangles are both answered before the device is asked to align
        // anything.
        EXPECT_EQ(countOf(c.camera->sim().calls, "AlignRoi"), 0u);
    }

    ParamCamera c;
    // The alignment widens the rectangle by 8 on the right, so the requested edge, 500, and the
    // aligned one, 508, can be told apart in what follows.
    c.camera->sim().align = [](const Rect &r) {
        return Rect{r.left, r.top, r.right + 8, r.bottom};
    };
    ASSERT_EQ(c.h()->put_Roi(100, 50, 400, 300), S_OK);
    EXPECT_EQ(c.dev().roiRequested_.right, 500);
    EXPECT_EQ(c.dev().roi_.right, 508) << "the aligned rectangle is stored";
    EXPECT_EQ(c.dev().roiPending_, 1);
    // The keys hold the request as offset and size, not the aligned window: the width is 400, not
    // 408. get_Roi below reports the request as well.
    EXPECT_EQ(c.key("roi0"), "0");
    EXPECT_EQ(c.key("xOffset0"), "100");
    EXPECT_EQ(c.key("xWidth0"), "400");
    EXPECT_EQ(c.key("yOffset0"), "50");
    EXPECT_EQ(c.key("yHeight0"), "300");
    EXPECT_EQ(c.h()->put_Roi(100, 50, 400, 300), S_FALSE) << "the current rectangle";
    unsigned x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(c.h()->get_Roi(&x, &y, &w, &h), S_OK);
    EXPECT_EQ(std::vector<unsigned>({x, y, w, h}), std::vector<unsigned>({100, 50, 400, 300}));

    // There are two ways to clear the ROI: all zeros, or exactly the whole sensor. A real ROI is
    // set before each, since clearing when none is set would only give S_FALSE.
    for (unsigned full : {0u, 1u}) {
        ASSERT_EQ(c.h()->put_Roi(8, 8, 64, 64), S_OK);
        EXPECT_EQ(c.h()->put_Roi(0, 0, full ? W : 0, full ? H : 0), S_OK) << full;
        // -1 records that there is no ROI, where a set one had 0.
        EXPECT_EQ(c.key("roi0"), "-1");
        EXPECT_EQ(c.dev().roi_.right, 0);
        ASSERT_EQ(c.h()->get_Roi(&x, &y, &w, &h), S_OK);
        EXPECT_EQ(std::vector<unsigned>({x, y, w, h}), std::vector<unsigned>({0, 0, W, H}));
    }
}

TEST(RoiApi, UpsideDownRectanglesAreStoredMirrored)
{
    ParamCamera c;
    // With this flag rows count from the opposite edge. A request for rows 0 to 50 is kept as 1030
    // to 1080, and get_Roi mirrors it back, so the caller sees its own numbers.
    c.plb().UpsideDown = 1;
    ASSERT_EQ(c.h()->put_Roi(0, 0, 100, 50), S_OK);
    EXPECT_EQ(c.dev().roiRequested_.top, static_cast<int32_t>(H - 50));
    EXPECT_EQ(c.dev().roiRequested_.bottom, static_cast<int32_t>(H));
    unsigned x = 1, y = 1, w = 0, h = 0;
    ASSERT_EQ(c.h()->get_Roi(&x, &y, &w, &h), S_OK);
    EXPECT_EQ(std::vector<unsigned>({x, y, w, h}), std::vector<unsigned>({0, 0, 100, 50}));
}

TEST(RoiApi, ChangingTheRoiWhileStreamingRestartsOnce)
{
    ParamCamera c;
    c.camera->sim().align = [](const Rect &r) {
        return Rect{r.left, r.top, r.right + 8, r.bottom};
    };
    // Static, because the callback is a plain function pointer and its lambda cannot capture. They
    // are set again on each run, as they would otherwise keep the values of an earlier one.
    static std::atomic<int> frames;
    static std::atomic<int> roiRight;
    frames = 0;
    roiRight = -1;
    const CalvexcamDataCallbackV2 count = [](const void *, const WexocamFrameInfoV2 *, int,
                                             void *) { ++frames; };
    ASSERT_EQ(
        c.h()->start(nullptr, count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        S_OK);
    c.camera->push(2);
    // A delivered frame proves that streaming is under way. Only then is the call log cleared, so
    // that the entries of the first start do not mix with those of the restart.
    ASSERT_TRUE(waitUntil([] { return frames.load() >= 1; }));
    c.camera->sim().detail.clear();

    ASSERT_EQ(c.h()->put_Roi(64, 32, 640, 480), S_OK);
    const std::vector<std::string> starts = c.camera->sim().detailOf("StartCam");
    ASSERT_FALSE(starts.empty());
    // The first entry after the change has to be the stop, and there must be exactly one. How many
    // start entries follow is left open.
    EXPECT_EQ(starts.front(), "StartCam 0") << "one stop";
    EXPECT_EQ(std::count(starts.begin(), starts.end(), "StartCam 0"), 1);
    c.camera->push(2);
    ASSERT_TRUE(waitUntil([] { return frames.load() >= 2; }));
    // The numbers are left, top, right and bottom: 64 + 640 + 8 gives 712, with the 8 from the
    // alignment, and 32 + 480 gives 512.
    EXPECT_EQ(c.camera->sim().detailOf("bWriteRoi"),
              std::vector<std::string>{"bWriteRoi 64 32 712 512"})
        << "the aligned rectangle reached the device once";
}

TEST(RoiApi, RoiFromADataCallbackIsRefused)
{
    ParamCamera c;
    static ParamCamera *current;
    static std::atomic<HRESULT> result;
    // The callback cannot capture, so it reaches the camera through this static pointer, which has
    // to be set before the stream starts.
    current = &c;
    // 1 means that no answer has arrived yet, and the callback tries only while it is there. It
    // equals S_FALSE, so an answer of S_FALSE would look like no answer and the wait would fail.
    result = 1;
    const CalvexcamDataCallbackV2 cb = [](const void *, const WexocamFrameInfoV2 *, int, void *) {
        if (result.load() == 1)
            result = current->h()->put_Roi(8, 8, 64, 64);
    };
    ASSERT_EQ(
        c.h()->start(nullptr, cb, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        S_OK);
    // Cleared after the start, so that a StartCam entry found later could only come from the
    // refused call.
    c.camera->sim().detail.clear();
    c.camera->push(2);
    ASSERT_TRUE(waitUntil([] { return result.load() != 1; }));
    EXPECT_EQ(result.load(), E_WRONG_THREAD);
    EXPECT_TRUE(c.camera->sim().detailOf("StartCam").empty()) << "nothing stopped";
}

// Allows up to four rectangles, without the flags that demand a grid.
void multi(PlTestModel &m)
{
    m.entry.maxRoiN = 4;
}
// Adds the flags under which the list must form columns and rows.
void grid(PlTestModel &m)
{
    m.entry.maxRoiN = 4;
    m.entry.model.flag |= MODEL_FLAG_NET51 | MODEL_FLAG_NET52;
}

TEST(RoiApi, RoiListChecks)
{
    // The first four form a 2x2 grid with a step of 200. The fifth repeats the first and is there
    // only to make a list longer than the maximum of four.
    const unsigned x[5] = {0, 200, 0, 200, 0}, y[5] = {0, 0, 200, 200, 0};
    const unsigned w[5] = {100, 100, 100, 100, 100}, h[5] = {100, 100, 100, 100, 100};
    ParamCamera none;
    // The default test model sets no maximum, so the whole function is not available, even for one
    // valid rectangle.
    EXPECT_EQ(none.h()->put_RoiN(x, y, w, h, 1), E_NOTIMPL);

    ParamCamera c(PlModelKind::Colour12, multi);
    c.camera->sim().multiRoi = true;
    EXPECT_EQ(c.h()->put_RoiN(x, y, w, h, 5), E_INVALIDARG) << "above the maximum";
    EXPECT_EQ(c.h()->put_RoiN(nullptr, y, w, h, 1), E_POINTER);
    // 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and seem to lie inside the sensor.
    const unsigned bigX[1] = {0xFFFFFFF0u}, bigW[1] = {0x20};
    EXPECT_EQ(c.h()->put_RoiN(bigX, y, bigW, h, 1), E_INVALIDARG) << "no 32-bit wrap";
    ASSERT_EQ(c.h()->put_RoiN(x, y, w, h, 2), S_OK);
    EXPECT_EQ(c.dev().multiRoi_.size(), 2u);
    // The rectangles span 0 to 100 and 200 to 300, so the enclosing one ends at 300 and includes
    // the gap between them.
    EXPECT_EQ(c.dev().roi_.right, 300) << "the enclosing rectangle";
    EXPECT_EQ(c.dev().roiPending_, 1);
    EXPECT_EQ(c.h()->put_RoiN(x, y, w, h, 2), S_FALSE) << "an equal list";
}

TEST(RoiApi, GridListsFormColumnsAndRows)
{
    const unsigned x[4] = {0, 200, 0, 200}, y[4] = {0, 0, 200, 200};
    const unsigned w[4] = {100, 100, 100, 100}, h[4] = {100, 100, 100, 100};
    ParamCamera c(PlModelKind::Colour12, grid);
    c.camera->sim().multiRoi = true;
    ASSERT_EQ(c.h()->put_RoiN(x, y, w, h, 4), S_OK);
    // Four rectangles share two column positions, 0 and 200, and two row positions, so each list
    // holds the distinct ones only.
    EXPECT_EQ(c.dev().coreList1_.size(), 2u) << "two columns";
    EXPECT_EQ(c.dev().coreList2_.size(), 2u) << "two rows";
    EXPECT_EQ(c.h()->put_RoiN(x, y, w, h, 4), S_FALSE);

    // The third rectangle shares column 0 with the first, but is 120 wide instead of 100, so no
    // single column fits both.
    const unsigned w2[4] = {100, 100, 120, 100};
    EXPECT_EQ(c.h()->put_RoiN(x, y, w2, h, 4), E_INVALIDARG) << "third off its column";
}

void binSkip(PlTestModel &m)
{
    m.entry.model.flag |= MODEL_FLAG_BINSKIP;
}

void onGentl(PlTestModel &m)
{
    m.entry.model.flag |= MODEL_FLAG_GENTL;
}

TEST(RoiApi, FinalSizeIsTheRoiBySoftwareBinningAndSwapsForQuarterTurns)
{
    ParamCamera c;
    ASSERT_EQ(c.h()->put_Roi(0, 0, 1000, 600), S_OK);
    // 1000 / 3 is 333, made even as 332, and 600 / 3 is 200.
    c.dev().binning_ = 3;
    int w = 0, h = 0;
    EXPECT_EQ(c.h()->get_FinalSize(&w, nullptr), E_POINTER);
    ASSERT_EQ(c.h()->get_FinalSize(&w, &h), S_OK);
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({332, 200}));

    // A quarter turn swaps the sides after the division, so 332x200 becomes 200x332.
    c.pipe().Settings.PLFlags |= kPlfRotate90;
    ASSERT_EQ(c.h()->get_FinalSize(&w, &h), S_OK);
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({200, 332}));
}

// A camera that bins on the device (GenTL) delivers the binned frame, and its ROI counts in
// those pixels: get_FinalSize is the ROI itself, a rectangle wider than the binned frame is
// refused, and a binning change, which resizes the frame, takes the ROI with it.
TEST(RoiApi, DeviceBinningCountsTheRoiInBinnedPixels)
{
    ParamCamera c(PlModelKind::Colour12, onGentl);
    c.camera->sim().binningNames = {"1x1", "2x2", "3x3"};
    ASSERT_EQ(c.h()->put_Roi(0, 0, 1000, 600), S_OK);
    // This halves the frame from 1920x1080 to 960x540. The ROI of 1000x600 was counted in the old
    // pixels and is dropped, not scaled.
    ASSERT_EQ(c.h()->put_Binning("2x2", nullptr), S_OK);
    int w = 0, h = 0;
    ASSERT_EQ(c.h()->get_FinalSize(&w, &h), S_OK);
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({960, 540})) << "no ROI: the frame";
    EXPECT_EQ(c.dev().roi_.right, 0);
    unsigned x = 1, y = 1, rw = 0, rh = 0;
    ASSERT_EQ(c.h()->get_Roi(&x, &y, &rw, &rh), S_OK);
    EXPECT_EQ(std::vector<unsigned>({x, y, rw, rh}), std::vector<unsigned>({0, 0, 960, 540}));

    // 1000 would fit the sensor's 1920 but not the binned 960. In the next call each number fits
    // by itself, but 900 + 100 is past 960.
    EXPECT_EQ(c.h()->put_Roi(0, 0, 1000, 600), E_INVALIDARG);
    EXPECT_EQ(c.h()->put_Roi(900, 0, 100, 100), E_INVALIDARG);
    ASSERT_EQ(c.h()->put_Roi(0, 0, 500, 300), S_OK);
    ASSERT_EQ(c.h()->get_FinalSize(&w, &h), S_OK);
    // The size is not divided by the binning again, as it would be for software binning.
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({500, 300}));
    c.pipe().Settings.PLFlags |= kPlfRotate90;
    ASSERT_EQ(c.h()->get_FinalSize(&w, &h), S_OK);
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({300, 500}));
    // Only the mode changes, which is enough for S_OK instead of S_FALSE but leaves the frame size
    // alone.
    EXPECT_EQ(c.h()->put_Binning("2x2", "Add"), S_OK);
    EXPECT_EQ(c.dev().roiRequested_.right, 500) << "the factors stayed: so does the ROI";
}

TEST(RoiApi, CameraSideBinning)
{
    ParamCamera c;
    // Without binning names from the device the function does not exist for the caller, whatever
    // is asked for.
    EXPECT_EQ(c.h()->put_Binning("2x2", nullptr), E_NOTIMPL) << "empty list";
    EXPECT_EQ(c.h()->get_Binning(nullptr, nullptr), E_NOTIMPL);
    c.camera->sim().binningNames = {"1x1", "2x2", "3x3"};
    // The rows share one camera, so their order matters: the second 3x3 gives S_FALSE only because
    // the first one was stored. A null name keeps the current binning, and a name outside the list
    // or an unknown mode is refused.
    struct Case {
        const char *name, *mode;
        HRESULT expected;
    } cases[] = {{nullptr, nullptr, S_FALSE},    {"2x2", "Sum", E_INVALIDARG},
                 {"4x4", nullptr, E_INVALIDARG}, {"", "Average", S_FALSE},
                 {"3x3", "Add", S_OK},           {"3x3", "Add", S_FALSE}};
    for (const Case &k : cases)
        EXPECT_EQ(c.h()->put_Binning(k.name, k.mode), k.expected)
            << (k.name ? k.name : "null") << ", " << (k.mode ? k.mode : "null");
    // The index is the place in the name list, while the two factors come from the name itself:
    // 3x3 is entry 2 and gives 3 and 3. Mode 1 is Add.
    EXPECT_EQ(c.dev().hwBinIndex_, 2);
    EXPECT_EQ(c.dev().hwBinX_, 3);
    EXPECT_EQ(c.dev().hwBinY_, 3);
    EXPECT_EQ(c.dev().binMode_, 1);
    const char *name = nullptr, *mode = nullptr;
    ASSERT_EQ(c.h()->get_Binning(&name, &mode), S_OK);
    EXPECT_STREQ(name, "3x3");
    EXPECT_STREQ(mode, "Add");
    EXPECT_EQ(c.h()->get_BinningNumber(), 3);
    EXPECT_EQ(c.h()->get_BinningValue(2, &name), S_OK);
    EXPECT_STREQ(name, "3x3");
    // Three names have the indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(c.h()->get_BinningValue(3, &name), E_INVALIDARG);

    static std::atomic<int> frames;
    frames = 0;
    const CalvexcamDataCallbackV2 count = [](const void *, const WexocamFrameInfoV2 *, int,
                                             void *) { ++frames; };
    ASSERT_EQ(
        c.h()->start(nullptr, count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        S_OK);
    // Binning is refused during streaming, unlike the ROI, for which the camera stops and starts
    // again by itself.
    EXPECT_EQ(c.h()->put_Binning("2x2", nullptr), E_UNEXPECTED) << "while streaming";
}

TEST(RoiApi, BinSkipSpeedAndFrameRates)
{
    ParamCamera plain;
    EXPECT_EQ(plain.h()->put_Mode(1), E_NOTIMPL);
    EXPECT_EQ(plain.h()->put_RoiMode(1, 0, 0), E_NOTIMPL);
    int mode = 0;
    unsigned xo = 0, yo = 0;
    EXPECT_EQ(plain.h()->get_RoiMode(&mode, &xo, &yo), E_NOTIMPL);
    // An arbitrary number that no check would produce, so getting it back shows that put_XY
    // returns the device's answer unchanged.
    plain.camera->sim().putXYResult = 0x1234;
    EXPECT_EQ(plain.h()->put_XY(3, 4), 0x1234);

    ParamCamera c(PlModelKind::Bandwidth, binSkip);
    // The test starts from the current value, so it holds whichever way the model's default is
    // set.
    const int current = static_cast<int>(c.plb().Skip);
    EXPECT_EQ(c.h()->put_Mode(current), S_FALSE);
    ASSERT_EQ(c.h()->put_Mode(!current), S_OK);
    EXPECT_EQ(c.key("Skip"), std::to_string(!current ? 1 : 0));

    // Set beforehand to show that choosing a speed ends an explicitly set bandwidth.
    c.plb().BandwidthExplicit = 1;
    EXPECT_EQ(c.h()->put_Speed(5), S_OK);
    // Too high a speed is lowered to the maximum, not refused, and the key stores the lowered
    // number, 3, not the requested 5.
    EXPECT_EQ(c.plb().Speed, 3);
    EXPECT_EQ(c.key("FrameRate"), "3");
    EXPECT_EQ(c.plb().BandwidthExplicit, 0);
    EXPECT_EQ(c.h()->put_Speed(3), S_OK) << "S_OK also when nothing changed";
    unsigned short speed = 0;
    EXPECT_EQ(c.h()->get_Speed(&speed), S_OK);
    EXPECT_EQ(speed, 3);
    EXPECT_EQ(c.h()->get_MaxSpeed(), 3);
    EXPECT_EQ(plain.h()->put_Speed(1), E_NOTIMPL) << "maximum speed 0";

    EXPECT_EQ(c.camera->get_MaxFrameRate(0), 30);
    EXPECT_EQ(c.camera->get_MaxFrameRate(7), 30) << "past the list: entry 0";
    // A resolution with no frame rate falls back to 25.
    c.model.res[0].fps = 0;
    EXPECT_EQ(c.camera->get_MaxFrameRate(0), 25);
    EXPECT_EQ(c.camera->get_CurMaxFrameRate(), 25);
}

// The lines a support engineer reads when a setter refused or adjusted a value.
TEST(RoiApi, RefusalsAndAdjustmentsAreTraced)
{
    // The flags are global to the process, so they are saved here and put back at the end for the
    // tests that follow.
    const uint32_t savedFlags = g_privateFlags.load();
    g_privateFlags.store(PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_ERROR);
    {
        // Declared before the camera, so the sink outlives it and still catches what the camera
        // logs while it is destroyed. The block ends before the flags are put back.
        CaptureLogSink log;
        log.install();
        ParamCamera c(PlModelKind::Bandwidth, multi);
        c.camera->sim().binningNames = {"1x1", "2x2"};
        c.camera->sim().multiRoi = true;
        ASSERT_EQ(c.h()->put_Speed(5), S_OK);
        EXPECT_TRUE(log.contains("put_Speed: 5, too large, force to 3"));
        EXPECT_EQ(c.h()->put_Binning("2x2", "Sum"), E_INVALIDARG);
        EXPECT_TRUE(log.contains("put_Binning: bad, Sum"));
        EXPECT_EQ(c.h()->put_Binning("1x1", "Average"), S_FALSE);
        EXPECT_TRUE(log.contains("put_Binning: sfalse, 0, 0"));
        // The values do not matter, since five entries already exceed the maximum of four that
        // multi sets.
        const unsigned v[5] = {0, 0, 0, 0, 0}, s8[5] = {8, 8, 8, 8, 8};
        EXPECT_EQ(c.h()->put_RoiN(v, v, s8, s8, 5), E_INVALIDARG);
        EXPECT_TRUE(log.contains("put_RoiN: num too big, 5 > 4"));
        // Called directly, before any frame has arrived, so there is nothing to measure and the
        // full range is kept.
        c.plb().CalcLevelRangeAuto();
        EXPECT_TRUE(log.contains("CalcLevelRangeAuto: 0, 255")) << "an empty histogram";
    }
    g_privateFlags.store(savedFlags);
}

} // namespace
} // namespace calvex::test

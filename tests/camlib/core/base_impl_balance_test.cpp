// White and black balance control of the camera object: the setters' checks and what they
// store, the rectangles, and the one-shot automatic balances on a streaming camera.

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/temp_tint.h"
#include "tests/support/param_camera.h"

namespace calvex::test
{
namespace
{

// Checks the white and black balance calls of the camera object: which values each accepts, what
// is stored in the pipeline and the saved settings, and how one-shot balances report. Small edit
// functions reshape the test model before a ParamCamera is built from it, mainly to choose the raw
// formats it offers. The setter tests run without a stream, while the one-shot tests start the
// camera, request a balance, push a frame and wait for the event. Results collects what the
// callbacks receive, and EventLog collects the events.
void rawFormats(PlTestModel &m, uint64_t deepFlags, uint8_t maxDepth)
{
    // All raw format bits are cleared first, so the model offers exactly the formats passed in and
    // none left from its default.
    m.entry.model.flag &= ~(MODEL_FLAG_RAW10 | MODEL_FLAG_RAW12 | MODEL_FLAG_RAW14 |
                            MODEL_FLAG_RAW16 | MODEL_FLAG_RAW8);
    m.entry.model.flag |= deepFlags;
    m.entry.maxBitDepth = maxDepth;
}

void raw10And12(PlTestModel &m)
{
    rawFormats(m, MODEL_FLAG_RAW8 | MODEL_FLAG_RAW10 | MODEL_FLAG_RAW12, 12);
}
// Offers no 8-bit format, so the model is deep in every mode.
void raw14(PlTestModel &m)
{
    rawFormats(m, MODEL_FLAG_RAW14, 14);
}
void raw16Only(PlTestModel &m)
{
    rawFormats(m, MODEL_FLAG_RAW16, 16);
}

TEST(BalanceApi, TemperatureTintAndGainSetters)
{
    ParamCamera c;
    ICam *h = c.h();
    // Already on a new camera, a pair equal to the current one counts as unchanged and returns
    // S_FALSE.
    EXPECT_EQ(h->put_TempTint(6503, 1000), S_FALSE) << "the defaults are 6503 / 1000";
    EXPECT_EQ(h->put_TempTint(5000, 900), S_OK);
    EXPECT_EQ(h->put_TempTint(5000, 900), S_FALSE);
    // The expected gains come from the library's own conversion, so this checks that the setter
    // applies and stores it, not whether the conversion is right.
    int32_t expect[3];
    TempTintToGain(5000, 900, expect);
    EXPECT_EQ(std::vector<int>(c.pipe().WbGain, c.pipe().WbGain + 3),
              std::vector<int>(expect, expect + 3));
    EXPECT_EQ(c.key("WhiteBalanceTemp"), "5000");
    EXPECT_EQ(c.key("WhiteBalanceTint"), "900");

    // Each pair breaks one limit and keeps the other value valid, so a refusal can be traced to
    // one check. The getters below still read 5000 and 900, so a refused pair stores nothing.
    struct Case {
        int temp, tint;
    } bad[] = {{1999, 1000}, {15001, 1000}, {6503, 199}, {6503, 2501}};
    for (const Case &k : bad)
        EXPECT_EQ(h->put_TempTint(k.temp, k.tint), E_INVALIDARG) << k.temp << ", " << k.tint;

    const int gains[3] = {0, 0, 0};
    // Zero gains are ordinary values; the refusal comes from the camera working in temperature and
    // tint.
    EXPECT_EQ(h->put_WhiteBalanceGain(gains), E_NOTIMPL) << "temperature/tint camera";

    int t = 0, tint = 0;
    // At least one output is required, and either one may be null on its own.
    EXPECT_EQ(h->get_TempTint(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(h->get_TempTint(&t, nullptr), S_OK);
    EXPECT_EQ(t, 5000);
    EXPECT_EQ(h->get_TempTint(nullptr, &tint), S_OK);
    EXPECT_EQ(tint, 900);
}

TEST(BalanceApi, GainsAreClampedStoredAndWritten)
{
    // The last argument, false, makes this a camera that works in RGB gains, where temperature and
    // tint are refused instead.
    ParamCamera c(PlModelKind::Colour12, nullptr, false);
    ICam *h = c.h();
    EXPECT_EQ(h->put_TempTint(6000, 1000), E_NOTIMPL) << "RGB-gain camera";
    EXPECT_EQ(h->put_WhiteBalanceGain(nullptr), E_POINTER);
    // Gains are clamped to -127 to 127, and the pipeline holds them with 128 added: 200 becomes
    // 127 and then 255, -200 becomes -127 and then 1, and 5 becomes 133. The saved settings and
    // the getter use the caller's scale, without the 128.
    const int gains[3] = {200, -200, 5};
    EXPECT_EQ(h->put_WhiteBalanceGain(gains), S_OK);
    EXPECT_EQ(std::vector<int>(c.pipe().WbGain, c.pipe().WbGain + 3),
              (std::vector<int>{255, 1, 133}));
    EXPECT_EQ(c.key("WBGainR"), "127");
    EXPECT_EQ(c.key("WBGainG"), "-127");
    EXPECT_EQ(c.key("WBGainB"), "5");
    EXPECT_EQ(h->put_WhiteBalanceGain(gains), S_OK) << "no S_FALSE for unchanged gains";
    int back[3] = {};
    EXPECT_EQ(h->get_WhiteBalanceGain(back), S_OK);
    EXPECT_EQ(std::vector<int>(back, back + 3), (std::vector<int>{127, -127, 5}));

    ParamCamera mono(PlModelKind::Mono8);
    EXPECT_EQ(mono.h()->put_TempTint(6000, 1000), E_NOTIMPL);
    EXPECT_EQ(mono.h()->put_WhiteBalanceGain(gains), E_NOTIMPL);
}

TEST(BalanceApi, BlackBalanceLimitFollowsTheCurrentFormat)
{
    // The largest offset is 2 to the power of the current bit depth, inclusive: 256 for 8 bits,
    // 4096 for 12 and 16384 for 14. For 16 bits that would be 65536, more than an unsigned short
    // can hold, so 65535 is the highest value to try. A grey camera also requires three equal
    // offsets.
    struct Case {
        const char *name;
        PlModelKind kind;
        ParamCamera::Edit edit;
        uint8_t format; // the current pixel format
        unsigned short offsets[3];
        HRESULT expected;
    } cases[] = {
        {"8-bit current, 256", PlModelKind::Colour12, raw10And12, RAW8, {256, 0, 0}, S_OK},
        {"8-bit current, 257", PlModelKind::Colour12, raw10And12, RAW8, {0, 257, 0}, E_INVALIDARG},
        // Offsets are in units of the streamed depth, not of the shallowest deep format.
        {"RAW12 current, 4096", PlModelKind::Colour12, raw10And12, RAW12, {4096, 4096, 0}, S_OK},
        {"RAW12 current, 4097",
         PlModelKind::Colour12,
         raw10And12,
         RAW12,
         {0, 0, 4097},
         E_INVALIDARG},
        {"RAW14, 16384", PlModelKind::Colour12, raw14, RAW14, {16384, 0, 0}, S_OK},
        {"RAW14, 16385", PlModelKind::Colour12, raw14, RAW14, {16385, 0, 0}, E_INVALIDARG},
        {"RAW16 only, 65535", PlModelKind::Colour12, raw16Only, RAW16, {65535, 65535, 65535}, S_OK},
        {"mono, unequal", PlModelKind::Mono8, nullptr, RAW8, {10, 10, 11}, E_INVALIDARG},
        {"mono, equal", PlModelKind::Mono8, nullptr, RAW8, {10, 10, 10}, S_OK},
    };
    for (const Case &k : cases) {
        // Each row gets a new camera, because a refused row expects zeros and offsets from an
        // earlier row would spoil that.
        ParamCamera c(k.kind, k.edit);
        // The format is set directly, since the limit is taken from it and no stream is needed.
        c.plb().PixelFormat = k.format;
        EXPECT_EQ(c.h()->put_BlackBalance(k.offsets), k.expected) << k.name;
        unsigned short back[3] = {};
        ASSERT_EQ(c.h()->get_BlackBalance(back), S_OK);
        if (k.expected == S_OK)
            EXPECT_TRUE(std::equal(back, back + 3, k.offsets)) << k.name;
        else
            EXPECT_EQ(back[0] + back[1] + back[2], 0) << k.name << ": nothing stored";
    }
    ParamCamera c;
    EXPECT_EQ(c.h()->put_BlackBalance(nullptr), E_POINTER);
}

TEST(BalanceApi, InitialGainsReachThePipelineOnlyWhenUsable)
{
    ParamCamera mono(PlModelKind::Mono8);
    const unsigned short g[3] = {300, 256, 200};
    EXPECT_EQ(mono.h()->put_InitWBGain(g), E_NOTIMPL);

    ParamCamera c;
    auto initial = [&] { return std::vector<int>(c.pipe().InitWbGain, c.pipe().InitWbGain + 3); };
    // Marker values: 111 shows whether the initial gains were overwritten, and 99 whether the
    // user's gains were touched.
    c.pipe().InitWbGain[0] = 111;
    c.pipe().WbGain[0] = 99;
    const unsigned short zeroR[3] = {0, 256, 200};
    // The call itself still succeeds; an R gain of 0 just leaves the pipeline as it was.
    EXPECT_EQ(c.h()->put_InitWBGain(zeroR), S_OK);
    EXPECT_EQ(c.pipe().InitWbGain[0], 111) << "an R gain of 0 is not handed on";

    EXPECT_EQ(c.h()->put_InitWBGain(g), S_OK);
    EXPECT_EQ(initial(), (std::vector<int>{300, 256, 200}));
    // With the initial gains switched off, the pipeline receives 256 in each channel instead of
    // the 300, 256 and 200 passed in.
    c.plb().UseInitGains = 0;
    EXPECT_EQ(c.h()->put_InitWBGain(g), S_OK);
    EXPECT_EQ(initial(), (std::vector<int>{256, 256, 256}));
    EXPECT_EQ(c.pipe().WbGain[0], 99) << "the user's gains are not the initial ones";
}

TEST(BalanceApi, RectangleChecksOfTheFourSetters)
{
    ParamCamera c;
    ICam *h = c.h();
    // The limits come from the pipeline's current size, so the edge cases follow the model instead
    // of fixed numbers.
    const int32_t w = c.pipe().Width, ht = c.pipe().Height;
    using Put = HRESULT (ICam::*)(const RECT *);
    // The four setters share one set of checks but differ on success: put_AwbRect answers S_FALSE
    // for a rectangle it accepts.
    struct Setter {
        const char *name;
        Put put;
        HRESULT ok;
    } setters[] = {{"AEAux", &ICam::put_AEAuxRect, S_OK},
                   {"AWBAux", &ICam::put_AWBAuxRect, S_OK},
                   {"ABBAux", &ICam::put_ABBAuxRect, S_OK},
                   {"Awb", &ICam::put_AwbRect, S_FALSE}};
    // Right and bottom may equal the width and height, and one more is refused. Empty rectangles,
    // where two opposite edges are equal, and negative edges are refused too.
    struct Case {
        RECT r;
        bool valid;
    } cases[] = {{{0, 0, w, ht}, true},      {{10, 20, 30, 40}, true},  {{10, 0, 10, 40}, false},
                 {{0, 20, 30, 20}, false},   {{-2, 0, 30, 40}, false},  {{0, -2, 30, 40}, false},
                 {{0, 0, w + 1, ht}, false}, {{0, 0, w, ht + 1}, false}};
    for (const Setter &s : setters)
        for (const Case &k : cases)
            EXPECT_EQ((h->*s.put)(&k.r), k.valid ? s.ok : E_INVALIDARG)
                << s.name << " " << k.r.left << "," << k.r.top << "," << k.r.right << ","
                << k.r.bottom;

    // put_AwbRect moves the exposure, white balance and black balance rectangles together, despite
    // its S_FALSE.
    const RECT all{2, 4, 60, 80};
    ASSERT_EQ(h->put_AwbRect(&all), S_FALSE);
    for (const PlRect &r : {c.pipe().AeRectPx, c.pipe().AwbRectPx, c.pipe().AbbRectPx})
        EXPECT_TRUE(r.left == 2 && r.top == 4 && r.right == 60 && r.bottom == 80);
}

void ispWithAbb(PlTestModel &m)
{
    m.entry.model.flag |= MODEL_FLAG_ISP;
}

TEST(BalanceApi, IspCamerasReceiveTheBalanceRectangles)
{
    ParamCamera c(PlModelKind::Colour12, ispWithAbb);
    // All feature bits are set and the ISP upcalls switched on before the calls, so that both
    // rectangles are passed to the device. Each setter then has to make one device call.
    c.camera->sim().featureFlags = 0xFFFFFFFFu;
    c.plb().IspUpcallsOn = 1;
    const RECT r{8, 8, 64, 48};
    EXPECT_EQ(c.h()->put_AWBAuxRect(&r), S_OK);
    EXPECT_EQ(c.h()->put_ABBAuxRect(&r), S_OK);
    EXPECT_EQ(c.camera->sim().detailOf("IspSetAWBRect").size(), 1u);
    EXPECT_EQ(c.camera->sim().detailOf("IspSetABBRect").size(), 1u);
}

// One-shot results seen by the caller's callbacks.
struct Results {
    std::atomic<int> calls{0};
    std::atomic<int> temp{0}, tint{0};
    // Starts outside the valid -127 to 127, so a callback that never ran would fail the range
    // check.
    std::atomic<int> gain0{1000};
    std::atomic<void *> ctx{nullptr};

    static void tempTint(int t, int ti, void *ctx)
    {
        auto *r = static_cast<Results *>(ctx);
        r->temp = t;
        r->tint = ti;
        r->ctx = ctx;
        // The counter goes up last, so whoever sees the new count also sees the values stored
        // before it.
        ++r->calls;
    }
    static void gains(const int g[3], void *ctx)
    {
        auto *r = static_cast<Results *>(ctx);
        r->gain0 = g[0];
        ++r->calls;
    }
    static void black(const unsigned short *, void *ctx) { ++static_cast<Results *>(ctx)->calls; }
};

TEST(BalanceApi, OneShotWhiteBalanceBeforeStartAndOnTheWrongRepresentation)
{
    Results earlier, later;
    ParamCamera c;
    // Registered directly on the camera object, so there is something for the refused AwbOnce to
    // overwrite.
    c.camera->tempTintCallback.set(&Results::tempTint, &earlier);
    EXPECT_EQ(c.h()->AwbOnce(&Results::tempTint, &later), E_UNEXPECTED);
    EXPECT_EQ(c.camera->tempTintCallback.get().second, &earlier) << "the earlier one is kept";

    EventLog ev;
    ParamCamera rgb(PlModelKind::Colour12, nullptr, false);
    // Started so that the call gets past the stream check and fails on the RGB representation. At
    // that point the new callback has already been stored, unlike in the case before start.
    ASSERT_EQ(rgb.startPull(ev), S_OK);
    EXPECT_EQ(rgb.h()->AwbOnce(&Results::tempTint, &later), E_NOTIMPL);
    EXPECT_EQ(rgb.camera->tempTintCallback.get().second, &later) << "stored before the check";
}

TEST(BalanceApi, OneShotWhiteBalanceCallsBackOnceOnTheNextFrame)
{
    Results r;
    EventLog ev;
    ParamCamera c;
    ASSERT_EQ(c.startPull(ev), S_OK);
    ASSERT_EQ(c.h()->AwbOnce(&Results::tempTint, &r), S_OK);
    c.camera->push(2);
    ASSERT_TRUE(ev.waitCount(EVT_TEMPTINT, 1));
    // Read straight after the event wait, so the callback has to run before the event becomes
    // visible.
    EXPECT_EQ(r.calls.load(), 1);
    EXPECT_EQ(r.ctx.load(), &r);
    EXPECT_GE(r.temp.load(), 2000);
    EXPECT_LE(r.temp.load(), 15000);
    c.camera->push(2, 2);
    // One frame came before and two are pushed here. Waiting for the third image makes sure that
    // the later frames had their chance to trigger a second report.
    ASSERT_TRUE(ev.waitCount(EVT_IMAGE, 3));
    EXPECT_EQ(r.calls.load(), 1) << "later frames call nothing";
    EXPECT_EQ(ev.count(EVT_TEMPTINT), 1u);
}

TEST(BalanceApi, GainOneShotReportsOnTheCallersScaleAndRaisesEventSixTwice)
{
    Results r;
    EventLog ev;
    ParamCamera c(PlModelKind::Colour12, nullptr, false);
    ASSERT_EQ(c.startPull(ev), S_OK);
    ASSERT_EQ(c.h()->AwbInit(&Results::gains, &r), S_OK);
    c.camera->push(2);
    // The event arrives twice for one request, while the callback runs once.
    ASSERT_TRUE(ev.waitCount(EVT_WBGAIN, 2));
    EXPECT_EQ(r.calls.load(), 1);
    EXPECT_GE(r.gain0.load(), -127);
    EXPECT_LE(r.gain0.load(), 127);
}

TEST(BalanceApi, BlackOneShotRaisesItsEventWithoutACallback)
{
    for (PlModelKind kind : {PlModelKind::Colour12, PlModelKind::Mono8}) {
        // Each camera kind has its own log, so the event counted belongs to that camera.
        EventLog ev;
        ParamCamera c(kind);
        EXPECT_EQ(c.h()->AbbOnce(nullptr, nullptr), E_UNEXPECTED) << "before start";
        ASSERT_EQ(c.startPull(ev), S_OK);
        // Null is allowed for the callback and its context; the event is then the caller's one
        // sign that the balance is finished.
        ASSERT_EQ(c.h()->AbbOnce(nullptr, nullptr), S_OK);
        c.camera->push(2);
        EXPECT_TRUE(ev.waitCount(EVT_BLACK, 1)) << static_cast<int>(kind);
    }
}

} // namespace
} // namespace calvex::test

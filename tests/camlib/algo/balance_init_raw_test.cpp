/*
 * Runs whole synthetic 12-bit mosaic frames through BalanceInitRaw and checks which stages the
 * rig's probe records, what lands in the output buffers and how the request flags change. The rig
 * fills a repeatable mosaic, a test sets fields on the pipeline, and frame() then makes one driver
 * call. Flags and sums live in the pipeline and carry over from frame to frame, so tests about
 * one-shot requests or calibration call frame() several times on one rig, while image comparisons
 * build a fresh rig per variant. In the band tests PL_Start comes after the settings, and PL_Stop
 * comes before the results are read.
 */
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/demosaic_bilinear.h"
#include "camlib/algo/frame_drivers.h"
#include "camlib/algo/raw_prep.h"
#include "camlib/core/frame_prep.h"
#include "camlib/pipeline/pl_bands.h"
#include "camlib/pipeline/pl_colour.h"
#include "camlib/pipeline/pl_raw_stages.h"
#include "tests/camlib/algo/frame_driver_rig.h"

namespace
{

using calvex::Rect;
using calvex::test::DriverRig;

// A 12-bit colour frame through BalanceInitRaw.
struct RawRig : DriverRig {
    // The output buffer has room for four 16-bit channels per pixel, 1024 bytes at 16 x 8, so it
    // can also serve as the 16-bit work buffer. Its 0xAB fill shows whether anything was written.
    explicit RawRig(uint64_t flags = 0, int32_t w = 16, int32_t h = 8)
        : DriverRig(RAW12, flags, w, h), raw(size_t(w) * h), out8(size_t(w) * 4 * h * 2, 0xAB)
    {
        // The fixed seed gives every rig of one size the same mosaic, which the tests comparing
        // images from separate rigs depend on.
        std::mt19937 rng(5);
        for (uint16_t &v : raw)
            v = static_cast<uint16_t>(rng() & 0xFFF);
    }
    std::vector<uint16_t> raw;
    std::vector<uint8_t> out8;
    void frame(uint8_t binning = 1, uint16_t *out16 = nullptr)
    {
        BalanceInitRaw(pl, raw.data(), out8.data(), out16, &roi, binning, 0, &record);
    }
    // Everything switched on that has a switch.
    void allOn()
    {
        const size_t full = fullPixels();
        // The unary plus turns the captureless lambda into a plain function pointer, which
        // reinterpret_cast needs to store it under the generic pointer type.
        pl->ProcessCallback.fn = reinterpret_cast<calvex::PlAnyFn>(
            +[](unsigned, int, unsigned, int, int, const void *, unsigned, void *) {});
        pl->FfcCollect = 1;
        // A target of 5 lies beyond the single frame run after allOn(), so collection stays in
        // progress and the correction data set here is not replaced. The other two calibrations
        // use the same target for the same reason.
        pl->FfcTarget = 5;
        // 4096 is unity gain, so the correction runs without altering samples.
        pl->FfcGains.assign(full, 4096);
        pl->FfcApply = pl->FfcReady = 1;
        pl->DfcCollect = 1;
        pl->DfcTarget = 5;
        // aligned_alloc wants a size that is a multiple of the alignment, so the byte count is
        // rounded up: 200 pixels need 400 bytes and get 1024. The memory has to be released with
        // free, hence the explicit deleter.
        pl->DarkFrame.data = {
            static_cast<uint8_t *>(std::aligned_alloc(1024, (2 * full + 1023) / 1024 * 1024)),
            std::free};
        std::memset(pl->DarkFrame.data.get(), 0, 2 * full);
        pl->DarkFrame.bytes = 2 * full;
        pl->DfcApply = pl->DfcReady = 1;
        pl->FpncCollect = 1;
        pl->FpncTarget = 5;
        pl->FpncOffsets.assign(full, 0);
        pl->FpncApply = pl->FpncReady = 1;
        pl->BbInitPending = 1;
        // One non-zero offset among the three is enough to make the black stage run.
        pl->Settings.BlackOffsets[1] = 1;
        pl->AwbOncePending = 1;
        lib->pipelineWB = true;
        pl->WbLutActive = 1;
        // The pipeline keeps only a raw pointer to this table, so it is static to outlive every
        // rig. Mapping each value to itself lets the stage run without changing the image.
        static std::vector<uint16_t> identity = [] {
            std::vector<uint16_t> t(65536);
            for (size_t i = 0; i < t.size(); ++i)
                t[i] = static_cast<uint16_t>(i);
            return t;
        }();
        pl->ModelHookTable16 = identity.data();
        // The model table stage needs both this bit and a table pointer; either one alone leaves
        // it out.
        pl->Settings.LutFlags |= 0x04;
        pl->HistogramFlags = 1;
        pl->RawHistogramCallback.fn =
            reinterpret_cast<calvex::PlAnyFn>(+[](const int *, unsigned, void *) {});
        pl->Settings.DefectT1 = 5;
        pl->AuxRectOn = 1;
    }
};

// Comparing the complete list catches a missing, repeated or extra stage as well as a wrong order.
TEST(BalanceInitRaw, RunsItsStagesInOrder)
{
    RawRig r;
    r.allOn();
    r.frame();
    const std::vector<std::string> expected = {
        "BalanceInitRaw",     "ProcessCallback70",  "FfcAccumulate",     "PL_ApplyFfc16",
        "DfcAccumulate",      "PL_ApplyDfc16",      "FpncAccumulate",    "SubtractDarkFrame16",
        "ProcessCallback66",  "BBInitRaw",          "PL_BayerBlack16",   "WBInitRaw",
        "PL_BayerLut16",      "ModelTable16",       "ProcessCallback68", "PL_Demosaic16",
        "ColourBands",        "PL_CalcHistogram16", "HistogramCallback", "PL_HistogramCallback16",
        "PL_Sharpen16",       "DynDefectRgb48",     "PL_DrawAuxRect16",  "Raw16To8",
        "PL_PostTransform16",
    };
    EXPECT_EQ(r.probe.stages, expected);
}

// Each case starts with everything on and changes one condition, so a stage that appears or
// vanishes can be traced to that condition.
TEST(BalanceInitRaw, SkipsEachStageExactlyWhenItsConditionIsFalse)
{
    struct Case {
        const char *what;
        // A plain function pointer suffices because the case lambdas capture nothing; they reach
        // the pipeline, library and frame record through the rig.
        void (*set)(RawRig &);
        const char *stage;
        bool runs;
    };
    const Case cases[] = {
        {"offsets 0, 0, 0", [](RawRig &r) { r.pl->Settings.BlackOffsets[1] = 0; },
         "PL_BayerBlack16", false},
        {"offsets 0, 1, 0", [](RawRig &) {}, "PL_BayerBlack16", true},
        {"camera balances black", [](RawRig &r) { r.pl->IspMode = 1; }, "PL_BayerBlack16", false},
        {"PipelineWB off", [](RawRig &r) { r.lib->pipelineWB = false; }, "PL_BayerLut16", false},
        {"ISP model", [](RawRig &r) { r.rig.model.entry.model.flag |= MODEL_FLAG_ISP; },
         "PL_BayerLut16", false},
        {"tables not active", [](RawRig &r) { r.pl->WbLutActive = 0; }, "PL_BayerLut16", false},
        {"LUT option without a model table", [](RawRig &r) { r.pl->ModelHookTable16 = nullptr; },
         "ModelTable16", false},
        {"model table without the LUT option", [](RawRig &r) { r.pl->Settings.LutFlags &= ~0x04; },
         "ModelTable16", false},
        {"unmarked frame on a dark-marking device", [](RawRig &r) { r.pl->DfcFlaggedOnly = 1; },
         "DfcAccumulate", false},
        {"marked frame on a dark-marking device",
         [](RawRig &r) {
             // With this field set, accumulation depends on the frame's own flag: the case above
             // leaves the record unmarked and expects no DfcAccumulate, this one marks it and
             // expects the stage.
             r.pl->DfcFlaggedOnly = 1;
             r.record.flag = FRAMEINFO_FLAG_DFC;
         },
         "DfcAccumulate", true},
        {"output mode 1", [](RawRig &r) { r.pl->OutFormat = 1; }, "Raw16To8", false},
        {"output mode 5", [](RawRig &r) { r.pl->OutFormat = 5; }, "Raw16To8", false},
        {"output mode 2",
         [](RawRig &r) {
             r.pl->OutFormat = 2;
             r.pl->OutChannels = 4;
         },
         "Raw16To8", true},
        {"no dynamic defects", [](RawRig &r) { r.pl->Settings.DefectT1 = 0; }, "DynDefectRgb48",
         false},
        {"four channels", [](RawRig &r) { r.pl->OutChannels = 4; }, "DynDefectRgb64", true},
        {"no ABB request", [](RawRig &r) { r.pl->BbInitPending = 0; }, "BBInitRaw", false},
        {"no histogram request", [](RawRig &r) { r.pl->HistogramFlags = 0; }, "HistogramCallback",
         false},
        {"no marking", [](RawRig &r) { r.pl->AuxRectOn = 0; }, "PL_DrawAuxRect16", false},
        {"no process callback", [](RawRig &r) { r.pl->ProcessCallback.fn = nullptr; },
         "ProcessCallback70", false},
        {"FFC data not ready", [](RawRig &r) { r.pl->FfcReady = 0; }, "PL_ApplyFfc16", false},
        {"FPNC correction off", [](RawRig &r) { r.pl->FpncApply = 0; }, "SubtractDarkFrame16",
         false},
    };
    for (const Case &c : cases) {
        // A new rig per case keeps consumed one-shot requests and altered settings from leaking
        // into the next case.
        RawRig r;
        r.allOn();
        c.set(r);
        const std::vector<uint8_t> before = r.out8;
        r.frame();
        EXPECT_EQ(r.probe.has(c.stage), c.runs) << c.what;
        // The text is wrapped in a string so that contents are compared, not pointers. Colour work
        // goes to the pipeline's own buffer here, so the 0xAB fill must survive when narrowing is
        // skipped.
        if (std::string(c.what) == "output mode 1") {
            EXPECT_EQ(r.out8, before) << "out8 untouched in a 16-bit output mode";
        }
    }
}

TEST(BalanceInitRaw, GeometryFromRoiAndBinning)
{
    RawRig r;
    const Rect roi{0, 0, 1001, 751};
    const calvex::DriverGeometry g = calvex::driverGeometry(*r.pl, &roi, 3);
    // Binned sizes are rounded down to even: 1001 / 3 is 333, which becomes 332, while 751 / 3 is
    // 250 and stays. The full width below keeps its unbinned 1001.
    EXPECT_EQ(g.w, 332);
    EXPECT_EQ(g.h, 250);
    EXPECT_EQ(g.fullW, 1001);
    // The four origins cover each even and odd combination, since moving the ROI by one column or
    // row changes which colour its first site holds.
    for (int x0 : {0, 1})
        for (int y0 : {0, 1}) {
            const Rect odd{x0, y0, x0 + 8, y0 + 8};
            EXPECT_EQ(calvex::driverGeometry(*r.pl, &odd, 1).phase,
                      BayerShiftForOffset(r.pl->BayerPhase, x0, y0));
        }
    // A null ROI means the whole frame with the pipeline's own phase.
    const calvex::DriverGeometry full = calvex::driverGeometry(*r.pl, nullptr, 1);
    EXPECT_EQ(full.w, r.pl->Width);
    EXPECT_EQ(full.phase, r.pl->BayerPhase);
}

// With neutral settings the 8-bit output is the bilinear demosaic narrowed to 8 bits.
std::vector<uint8_t> golden(const RawRig &r)
{
    const uint8_t c = 3;
    // Samples per row are rounded up to an even count: 21 pixels of 3 channels make 63, stored as
    // 64, while 16 pixels make 48 and need no padding.
    std::vector<uint16_t> rgb(((size_t(r.w) * c + 1) & ~size_t{1}) * r.h);
    const uint8_t phase = r.pl->BayerPhase;
    // The two byte orders go through different demosaic functions, so the reference has to follow
    // the pipeline's current order.
    if (r.pl->ColorBGR)
        DemosaicBilinear16(phase, r.pl->ChannelMap, r.w, r.h, r.raw.data(), rgb.data(), 12, c,
                           r.pl->UpsideDown);
    else
        calvex::DemosaicBilinearRgb16(phase, r.pl->ChannelMap, r.w, r.h, r.raw.data(), rgb.data(),
                                      12, c, r.pl->UpsideDown);
    std::vector<uint8_t> out(calvex::rowBytes(r.w, 24) * r.h);
    Raw16To8(rgb.data(), out.data(), r.w, r.h, c, 12, 0);
    return out;
}

TEST(BalanceInitRaw, NeutralSettingsGiveTheBilinearDemosaicNarrowed)
{
    for (bool bgr : {false, true}) {
        RawRig r;
        // The order must be set before golden() is called, because golden() picks its demosaic
        // from it.
        PL_SetByteOrder(r.pl, bgr);
        // The reference is computed before the frame runs, so it reads the mosaic as first filled,
        // whatever the driver does to its input.
        const std::vector<uint8_t> want = golden(r);
        r.frame();
        const size_t row = calvex::rowBytes(r.w, 24);
        // Only the 48 pixel bytes of each row are compared; padding up to the row stride carries
        // no image data.
        for (int y = 0; y < r.h; ++y)
            EXPECT_TRUE(std::equal(want.begin() + y * row, want.begin() + y * row + r.w * 3,
                                   r.out8.begin() + y * row))
                << "row " << y << " bgr " << bgr;
    }
}

TEST(BalanceInitRaw, WorkBufferIsOut16ElseThePipelinesElseOut8)
{
    std::vector<uint8_t> results[3];
    {
        RawRig r;
        // The marker is 4660, above the 4095 a 12-bit sample can reach, so an overwritten first
        // sample cannot match it by chance.
        std::vector<uint16_t> out16(size_t(r.w) * 3 * r.h, 0x1234);
        r.frame(1, out16.data());
        EXPECT_NE(out16[0], 0x1234) << "the colour image is built in out16";
        results[0] = r.out8;
    }
    {
        RawRig r;
        ASSERT_TRUE(r.pl->WorkBuffer);
        std::fill_n(r.pl->WorkBuffer.get(), 16, uint16_t{0x4321});
        r.frame();
        EXPECT_NE(r.pl->WorkBuffer[0], 0x4321) << "the pipeline's buffer is used";
        results[1] = r.out8;
    }
    {
        RawRig r;
        // The pointer and its sample count are cleared together so that they stay consistent. The
        // 16-bit colour image then needs 16 * 3 * 8 * 2 = 768 of the 1024 bytes in out8.
        r.pl->WorkBuffer.reset();
        r.pl->WorkBufferSamples = 0;
        r.frame(); // works in out8 itself, sized for 16-bit samples
        results[2] = r.out8;
    }
    // Only the narrowed image is compared, because the run that works in out8 leaves 16-bit
    // remains behind it.
    const size_t bytes = calvex::rowBytes(16, 24) * 8;
    for (int k = 1; k < 3; ++k)
        EXPECT_TRUE(std::equal(results[0].begin(), results[0].begin() + bytes, results[k].begin()))
            << k;
}

TEST(BalanceInitRaw, HistogramRequestsOneShotAndContinuous)
{
    // Bit 0 asks for one histogram and is cleared once served; bit 1 asks for one on every frame.
    // Over three frames, request 1 gives one callback and ends at 0, while request 3 gives three
    // and ends at 2.
    for (uint32_t request : {1u, 3u}) {
        RawRig r;
        r.pl->HistogramFlags = request;
        for (int i = 0; i < 3; ++i)
            r.frame();
        EXPECT_EQ(r.probe.count("HistogramCallback"), request == 1 ? 1u : 3u) << request;
        EXPECT_EQ(r.pl->HistogramFlags, request & ~1u);
    }
}

TEST(BalanceInitRaw, FlatFieldSumsAreKeptAndFinishedAtTheTarget)
{
    for (bool bgr : {false, true}) {
        RawRig r;
        PL_SetByteOrder(r.pl, bgr);
        int upcalls = 0;
        r.pl->Upcalls.FfcChanged = [&] { ++upcalls; };
        r.pl->FfcTarget = 2;
        r.pl->FfcCollect = 1;
        std::fill(r.raw.begin(), r.raw.end(), uint16_t{100});
        r.frame();
        const uint32_t *sums = r.pl->FfcSums.data();
        ASSERT_EQ(r.pl->FfcSums.size(), r.fullPixels());
        EXPECT_EQ(sums[0], 100u);
        // The sums cover the full sensor, and its last pixel lies outside the ROI, so nothing is
        // added there.
        EXPECT_EQ(r.pl->FfcSums[r.fullPixels() - 1], 0u);
        EXPECT_EQ(upcalls, 1);
        EXPECT_EQ(r.pl->FfcReady, 0);
        // Refilled so that the second frame accumulates the same flat input, whatever the first
        // one left in the buffer.
        std::fill(r.raw.begin(), r.raw.end(), uint16_t{100});
        r.frame();
        EXPECT_EQ(r.pl->FfcSums.data(), sums) << "allocated once";
        EXPECT_EQ(upcalls, 2);
        // The second frame reaches the target of 2, which makes the gains ready and switches
        // collection off in the same call.
        EXPECT_EQ(r.pl->FfcReady, 1);
        EXPECT_EQ(r.pl->FfcCollect, 0);
        EXPECT_EQ(r.pl->FfcGains[0], 4096u); // a flat frame gives unity gains
        r.frame();
        EXPECT_EQ(upcalls, 2) << "nothing accumulated after the target";
    }
}

TEST(BalanceInitRaw, SumsThatCannotBeAllocatedEndTheCalibration)
{
    RawRig r;
    calvex::test::LogCapture capture;
    int upcalls = 0;
    r.pl->Upcalls.FpncChanged = [&] { ++upcalls; };
    r.pl->FpncCollect = 1;
    r.pl->FpncTarget = 3;
    // The gate is global and refuses every sums allocation, so it is removed right after the frame
    // to keep later tests unaffected.
    calvex::setSumsAllocGate([](size_t) { return false; });
    r.frame();
    calvex::setSumsAllocGate(nullptr);
    // A failed allocation ends collection at once, without marking any data ready, instead of
    // retrying on each frame.
    EXPECT_EQ(r.pl->FpncCollect, 0);
    EXPECT_EQ(r.pl->FpncReady, 0);
    EXPECT_EQ(upcalls, 1) << "the waiting caller is told";
    EXPECT_EQ(capture.sink.textsStartingWith("accumulateCalibration: no memory").size(), 1u);
    EXPECT_TRUE(r.probe.has("PL_PostTransform16")) << "the frame goes on";
}

} // namespace

namespace
{

// The colour stages split over 0, 1 and 3 band workers give the same image; the band
// routine's histogram counting, requested for every frame, runs once per band.
TEST(BalanceInitRaw, BandWorkersGiveTheSameImage)
{
    struct Case {
        int32_t cpus;
        uint32_t workers;
    };
    std::vector<uint8_t> first;
    for (const Case c : {Case{1, 0}, Case{4, 1}, Case{8, 3}}) {
        // The CPU count is overridden before the rig is built and PL_Start runs, since the number
        // of workers follows from it.
        calvex::test::ScopedCpus cpus(c.cpus);
        RawRig r(0, 20, 30);
        r.pl->Settings.Saturation = 200; // the colour matrix does real work in every band
        r.pl->Settings.Hue = 20;
        // Built after saturation and hue are set, so that the matrix reflects the new values.
        PL_BuildHsMatrix16(r.pl);
        r.pl->HistogramFlags = 2; // every frame
        PL_Start(r.pl);
        ASSERT_EQ(r.pl->Bands.workerCount, c.workers);
        for (int i = 0; i < 3; ++i)
            r.frame();
        PL_Stop(r.pl);
        // There is one band more than there are workers, so three frames give 3, 6 and 12 calls
        // for 0, 1 and 3 workers.
        EXPECT_EQ(r.probe.count("PL_CalcHistogram16"), 3u * (c.workers + 1)) << c.cpus;
        // The run without workers comes first and serves as the reference for the others.
        if (first.empty())
            first = r.out8;
        else
            EXPECT_EQ(r.out8, first) << c.workers << " workers";
    }
}

} // namespace

namespace
{

// The mosaic tables and the narrowing run over the band workers too: with bands starting on
// odd rows, tables that differ by colour and odd frame sizes, 0, 1 and 3 workers give the same
// image.
TEST(BalanceInitRaw, MosaicTablesAndNarrowingOverBandsGiveTheSameImage)
{
    std::vector<uint16_t> wb[3], model(65536);
    for (int k = 0; k < 3; ++k) {
        wb[k].resize(65536);
        // Each colour gets its own curve, so a band that mistakes its row parity picks the wrong
        // table and changes the image. An input of 3000 becomes 2000, 3007 or 4014, and the cap
        // keeps results within 12 bits.
        for (size_t v = 0; v < wb[k].size(); ++v)
            wb[k][v] = static_cast<uint16_t>(std::min<size_t>(v * (k + 2) / 3 + 7 * k, 4095));
    }
    // The table inverts the 12-bit range, so 100 becomes 3995. A row mapped twice would return to
    // its input, which makes double processing at a band edge visible.
    for (size_t v = 0; v < model.size(); ++v)
        model[v] = static_cast<uint16_t>(v < 4096 ? 4095 - v : v);
    for (const auto &size : {std::pair<int32_t, int32_t>{21, 31}, {18, 27}, {33, 13}}) {
        std::vector<uint8_t> first;
        for (const int32_t cpus : {1, 4, 8}) {
            calvex::test::ScopedCpus scoped(cpus);
            RawRig r(0, size.first, size.second);
            r.lib->pipelineWB = true;
            r.pl->WbLutActive = 1;
            for (int k = 0; k < 3; ++k)
                r.pl->WbLut16[k] = wb[k];
            r.pl->ModelHookTable16 = model.data();
            r.pl->Settings.LutFlags |= 0x04;
            PL_Start(r.pl);
            ASSERT_EQ(r.pl->Bands.workerCount, cpus == 1 ? 0u : cpus == 4 ? 1u : 3u);
            r.frame();
            PL_Stop(r.pl);
            // Equal images would prove nothing about these stages if they had been skipped, so
            // their presence is required first.
            ASSERT_TRUE(r.probe.has("PL_BayerLut16"));
            ASSERT_TRUE(r.probe.has("ModelTable16"));
            if (first.empty()) {
                first = r.out8;
            } else {
                EXPECT_EQ(r.out8, first) << cpus << " cpus, " << size.first << " x " << size.second;
            }
        }
    }
}

} // namespace

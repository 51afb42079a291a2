// The processing chain of a still on the stage recorder: which stages run, in which order,
// under which conditions; and what reaches the output buffer.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/models/still_pipeline.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/algo/frame_driver_rig.h"

namespace calvex::test
{
namespace
{

// Tests the still chain from two sides: the stage names that r.probe records and the bytes left in
// the output buffer. Each case builds a fresh DriverRig, so no setting carries over to the next,
// adjusts the pipeline, library or model fields it needs, and calls StillProcess once on a raw
// frame of one repeated sample value. The first test compares the recorded names with a complete
// list, so a stage that is extra, absent or out of order fails the case. The second checks the
// samples written and a guard area behind them.
constexpr int32_t kW = 16, kH = 8;

// Does nothing: having a callback set is enough to put the two ProcessCallback stages into the
// record.
void onProcess(unsigned, int, unsigned, int, int, void *, unsigned char, void *) {}

// One configuration and the complete record it must give, "StillProcess" itself included.
struct ChainCase {
    const char *what;
    uint8_t format;
    // Goes to the DriverRig constructor, so the model flags are in place before setup touches the
    // pipeline.
    uint64_t addFlags;
    uint8_t bits;
    // May be null, for a case that runs the rig as built.
    std::function<void(DriverRig &)> setup;
    std::vector<std::string> stages;
};

// The stages a still runs, from its first to its last, recorded by name.
std::vector<std::string> run(const ChainCase &c)
{
    DriverRig r(c.format, c.addFlags);
    // Calling an empty std::function throws, so the cases that pass nullptr are skipped here.
    if (c.setup)
        c.setup(r);
    std::vector<uint16_t> raw(size_t(kW) * kH, 0x100);
    // Eight bytes per pixel plus 64 is more than the widest output here needs: 48-bit pixels take
    // 6 x 16 x 8 = 768 of the 1088 bytes.
    std::vector<uint8_t> rgb(size_t(kW) * kH * 8 + 64, 0);
    // Drops whatever building the rig and the setup recorded, so that the list starts with the
    // still.
    r.probe.stages.clear();
    StillProcess(*r.base, c.format, raw.data(), rgb.data(), c.bits, kW, kH);
    return r.probe.stages;
}

TEST(StillChain, RunsItsStagesInOrderEachOnlyWhenItsConditionHolds)
{
    // The end shared by the 16-bit cases with 8-bit output and no dynamic defects. Cases that put
    // DynDefectRgb48 in between, or leave out Raw16To8, spell out their whole list.
    const std::vector<std::string> tail16 = {"PL_Sharpen16", "Raw16To8", "PL_PostTransform16"};
    // Takes head by value and appends to that copy, so tail16 stays intact for the next case.
    auto with = [](std::vector<std::string> head, const std::vector<std::string> &tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const ChainCase cases[] = {
        {"neutral colour, 24-bit output from the 16-bit pipeline", RAW12, 0, 24, nullptr,
         with({"StillProcess", "PL_Demosaic16", "PL_ColorMatrixRgb16"}, tail16)},
        {"process callback first", RAW12, 0, 24,
         [](DriverRig &r) {
             r.pl->ProcessCallback.set(reinterpret_cast<PlAnyFn>(&onProcess), nullptr);
         },
         with({"StillProcess", "ProcessCallback70", "ProcessCallback68", "PL_Demosaic16",
               "PL_ColorMatrixRgb16"},
              tail16)},
        {"black offsets, BGR order", RAW12, 0, 24,
         [](DriverRig &r) {
             // One non-zero offset out of the array is enough to bring in PL_BayerBlack16.
             r.pl->Settings.BlackOffsets[2] = 3;
             r.pl->ColorBGR = 1;
         },
         with({"StillProcess", "PL_BayerBlack16", "PL_Demosaic16", "PL_ColorMatrixBgr16"}, tail16)},
        {"no black level while the camera's ISP takes it", RAW12, 0, 24,
         [](DriverRig &r) {
             r.pl->Settings.BlackOffsets[0] = 3;
             // The offset alone would add PL_BayerBlack16, as in the case before; this setting is
             // what keeps it out.
             r.pl->IspMode = 1;
         },
         with({"StillProcess", "PL_Demosaic16", "PL_ColorMatrixRgb16"}, tail16)},
        {"white-balance tables and the model table on the mosaic", RAW12, 0, 24,
         [](DriverRig &r) {
             r.lib->pipelineWB = true;
             r.pl->WbLutActive = 1;
             // Static because the pipeline keeps only the pointer, and StillProcess reads the
             // table after this lambda has returned. It has one entry for each 16-bit value.
             static std::vector<uint16_t> hook(65536, 7);
             r.pl->ModelHookTable16 = hook.data();
             r.pl->Settings.LutFlags |= 0x04;
         },
         with({"StillProcess", "PL_BayerLut16", "ModelTable16", "PL_Demosaic16",
               "PL_ColorMatrixRgb16"},
              tail16)},
        {"no white-balance tables on an ISP model", RAW12, MODEL_FLAG_ISP, 24,
         [](DriverRig &r) {
             r.lib->pipelineWB = true;
             // The same two settings give PL_BayerLut16 in the case before; only the model flag
             // differs here.
             r.pl->WbLutActive = 1;
         },
         with({"StillProcess", "PL_Demosaic16", "PL_ColorMatrixRgb16"}, tail16)},
        {"vignetting, level range and tone curve", RAW12, 0, 24,
         [](DriverRig &r) {
             r.pl->Settings.VignetEnable = 1;
             r.pl->Settings.LevelRangeLow[1] = 4;
             r.rig.model.entry.curve = 1;
             r.pl->Settings.PLFlags |= kPlfComputedCurve;
             // Sized for the full 16-bit range, so no sample can index past its end.
             r.pl->CurveLut.w.assign(65536, 9);
         },
         with({"StillProcess", "PL_Demosaic16", "PL_BuildVignette16", "PL_VignetteRgb16",
               "PL_ColorMatrixRgb16", "PL_ApplyLut3Rgb16", "PL_ApplyLut16"},
              tail16)},
        {"grey output takes the luma level table; the camera's own level range none", RAW12, 0, 24,
         [](DriverRig &r) {
             r.pl->Settings.MonochromeEnable = 1;
             // With monochrome on, this entry brings in PL_ApplyLutGray16, where entry 1 in the
             // colour case above brought in PL_ApplyLut3Rgb16.
             r.pl->Settings.LevelRangeLow[3] = 4;
         },
         with({"StillProcess", "PL_Demosaic16", "PL_ColorMatrixRgb16", "PL_ApplyLutGray16"},
              tail16)},
        {"no level range with the camera's statistics", RAW12, MODEL_FLAG_HWSTATS, 24,
         [](DriverRig &r) { r.pl->Settings.LevelRangeLow[0] = 4; },
         with({"StillProcess", "PL_Demosaic16", "PL_ColorMatrixRgb16"}, tail16)},
        {"no tone curve on an ISP model whose ISP keeps the curve", RAW12, MODEL_FLAG_ISP, 24,
         [](DriverRig &r) {
             r.rig.model.entry.curve = 1;
             r.pl->Settings.PLFlags |= kPlfComputedCurve;
             r.pl->CurveLut.w.assign(65536, 9);
             // The only difference from the next case: 0 leaves PL_ApplyLut16 out, 1 brings it in,
             // with the curve set up alike in both.
             r.pl->IspLut = 0;
         },
         with({"StillProcess", "PL_Demosaic16", "PL_ColorMatrixRgb16"}, tail16)},
        {"the tone curve on an ISP model that leaves it to the library", RAW12, MODEL_FLAG_ISP, 24,
         [](DriverRig &r) {
             r.rig.model.entry.curve = 1;
             r.pl->Settings.PLFlags |= kPlfComputedCurve;
             r.pl->CurveLut.w.assign(65536, 9);
             r.pl->IspLut = 1;
         },
         with({"StillProcess", "PL_Demosaic16", "PL_ColorMatrixRgb16", "PL_ApplyLut16"}, tail16)},
        {"dynamic defects of the output",
         RAW12,
         0,
         24,
         [](DriverRig &r) { r.pl->Settings.DefectT1 = 20; },
         {"StillProcess", "PL_Demosaic16", "PL_ColorMatrixRgb16", "PL_Sharpen16", "DynDefectRgb48",
          "Raw16To8", "PL_PostTransform16"}},
        {"48-bit output needs no 8-bit conversion",
         RAW12,
         0,
         48,
         nullptr,
         {"StillProcess", "PL_Demosaic16", "PL_ColorMatrixRgb16", "PL_Sharpen16",
          "PL_PostTransform16"}},
        {"a 16-bit output format neither",
         RAW12,
         0,
         24,
         [](DriverRig &r) { r.pl->OutFormat = 1; },
         {"StillProcess", "PL_Demosaic16", "PL_ColorMatrixRgb16", "PL_Sharpen16",
          "PL_PostTransform16"}},
        {"monochrome: dynamic defects on the samples before the output pixels", RAW12,
         MODEL_FLAG_MONO, 24,
         [](DriverRig &r) {
             // On a mono model this gives DynDefect16 ahead of PL_DemosaicMono16; on the colour
             // model above, the same threshold gave DynDefectRgb48 after sharpening.
             r.pl->Settings.DefectT1 = 20;
             r.pl->Settings.Gamma = 80;
             r.pl->Settings.BlackOffsets[0] = 2;
         },
         with({"StillProcess", "SubtractBlack16", "DynDefect16", "PL_DemosaicMono16",
               "PL_ApplyLutMono16"},
              tail16)},
        {"8-bit colour",
         RAW8,
         0,
         24,
         [](DriverRig &r) {
             // The 8-bit chain also corrects defects after sharpening, and has no Raw16To8 because
             // its samples are 8-bit already.
             r.pl->Settings.DefectT2 = 20;
             r.pl->Settings.BlackOffsets[1] = 1;
         },
         {"StillProcess", "PL_BayerBlack8", "PL_Demosaic8", "PL_ColorMatrixRgb8", "PL_Sharpen8",
          "PL_DynamicDefect8", "PL_PostTransform8"}},
    };
    // EXPECT rather than ASSERT, so one failing case does not hide the results of the others.
    for (const ChainCase &c : cases)
        EXPECT_EQ(run(c), c.stages) << c.what;

    // A 12-bit frame on a camera that only has the 8-bit pipeline: nothing runs, the output
    // keeps what it held.
    DriverRig r(RAW8);
    // The precondition of this part: with a 16-bit pipeline present, an empty record would not be
    // the right answer.
    ASSERT_EQ(r.base->Pl16, nullptr);
    std::vector<uint16_t> raw(size_t(kW) * kH, 0x100);
    // A non-zero fill, so that clearing the buffer would show up as well as writing an image.
    std::vector<uint8_t> rgb(size_t(kW) * kH * 8, 0x5C);
    r.probe.stages.clear();
    StillProcess(*r.base, RAW12, raw.data(), rgb.data(), 24, kW, kH);
    // Even the "StillProcess" entry that heads every list above must be absent.
    EXPECT_TRUE(r.probe.stages.empty());
    EXPECT_EQ(rgb, std::vector<uint8_t>(size_t(kW) * kH * 8, 0x5C));
}

// What lands in the output: the whole still, in the output's row layout, and nothing past it.
TEST(StillChain, WritesTheStillIntoTheOutputLayout)
{
    struct Case {
        const char *what;
        uint8_t format;
        uint64_t addFlags;
        uint8_t bits;
        uint32_t outFormat;
        uint16_t sample;   // every raw sample
        // Bytes per pixel times the frame: RGB24 gives 16 x 3 x 8 = 384, RGB48 gives 768.
        size_t bytes;      // bytes the still fills
        // For 8-bit output of 12-bit samples this is sample >> 4: 0x800 becomes 0x80 and 0x400
        // becomes 0x40.
        uint16_t expected; // every output sample (8- or 16-bit)
    };
    // Neutral pipelines: a flat mosaic stays flat; 12-bit samples lose 4 bits in 8-bit output.
    const Case cases[] = {
        {"12-bit colour into RGB24", RAW12, 0, 24, 0, 0x800, size_t(kW) * 3 * kH, 0x80},
        {"12-bit colour into RGB48", RAW12, 0, 48, 1, 0x800, size_t(kW) * 6 * kH, 0x800},
        {"12-bit colour into RGB32", RAW12, 0, 32, 2, 0x800, size_t(kW) * 4 * kH, 0x80},
        {"8-bit colour into RGB24", RAW8, 0, 24, 0, 0x42, size_t(kW) * 3 * kH, 0x42},
        {"12-bit mono into GREY8", RAW12, MODEL_FLAG_MONO, 8, 3, 0x400, size_t(kW) * kH, 0x40},
        {"12-bit mono into GREY16", RAW12, MODEL_FLAG_MONO, 16, 4, 0x400, size_t(kW) * 2 * kH,
         0x400},
    };
    for (const Case &c : cases) {
        DriverRig r(c.format, c.addFlags);
        // The format is set on both the camera base and the pipeline, and has to match c.bits: 0
        // goes with 24, 1 with 48, 2 with 32, 3 with 8 and 4 with 16.
        r.base->RgbMode = c.outFormat;
        r.pl->OutFormat = c.outFormat;
        // Four channels for format 2, one for the grey formats 3 and 4, three for the rest.
        r.pl->OutChannels = c.outFormat == 2 ? 4 : c.outFormat == 3 || c.outFormat == 4 ? 1 : 3;
        // Sized for 16-bit samples; a RAW8 frame fills only the first half.
        std::vector<uint8_t> raw(size_t(kW) * kH * 2);
        for (size_t i = 0; i < size_t(kW) * kH; ++i) {
            if (c.format == RAW8)
                raw[i] = static_cast<uint8_t>(c.sample);
            else
                std::memcpy(&raw[2 * i], &c.sample, 2);
        }
        // The 64 extra bytes are the guard. 0xEE matches no expected 8-bit value, so a byte the
        // still failed to write is caught too.
        std::vector<uint8_t> rgb(c.bytes + 64, 0xEE);
        StillProcess(*r.base, c.format, raw.data(), rgb.data(), c.bits, kW, kH);
        const bool wide = c.bits == 16 || c.bits == 48;
        const uint8_t channels = r.pl->OutChannels;
        // Steps by whole samples, so i stays on a sample boundary and the two-byte copy below
        // never straddles two samples.
        for (size_t i = 0; i < c.bytes; i += wide ? 2 : 1) {
            uint16_t v = rgb[i];
            if (wide)
                std::memcpy(&v, &rgb[i], 2);
            // The fourth channel of RGB32 is not a colour.
            if (channels == 4 && (i % 4) == 3)
                continue;
            // Stops the test at the first wrong sample, since a shifted layout would otherwise
            // report nearly every byte.
            ASSERT_EQ(v, c.expected) << c.what << " at byte " << i;
        }
        for (size_t i = c.bytes; i < rgb.size(); ++i)
            ASSERT_EQ(rgb[i], 0xEE) << c.what << " wrote past the still at " << i;
    }
}

} // namespace
} // namespace calvex::test

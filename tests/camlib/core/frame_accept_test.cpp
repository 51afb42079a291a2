/*
 * Pushes hand-made frame buffers through pipeline_accept and checks the three ways a frame can
 * end: processed into 24-bit rows, described as raw data, or refused. The fixture builds one
 * pipeline, one accept context and one frame buffer, and a test adjusts these before calling
 * accept(). The outcome is read from the result record, from the counters kept in the context and
 * from the list of pipeline stages that ran. Because the context lives through a whole test, its
 * counters and log timing carry over from one accept() call to the next.
 */
#include "camlib/core/frame_accept.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/frame_info.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_stage_standins.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/pl_test_camera.h"

namespace
{

using calvex::AcceptedFrame;
using calvex::FrameAccept;
using calvex::Rect;
using calvex::test::PlModelKind;
using calvex::test::PlRig;

// Collects the names of the pipeline stages in the order they run. The recorder is a plain
// function pointer plus a context pointer, so the static note() gets back to the object through
// ctx. The registered address is `this`, so the object must stay where it was built until the
// destructor clears the recorder.
class StageLog
{
public:
    StageLog() { calvex::setStageRecorder(&StageLog::note, this); }
    ~StageLog() { calvex::setStageRecorder(nullptr, nullptr); }
    std::vector<std::string> stages;

private:
    static void note(const char *stage, void *ctx)
    {
        static_cast<StageLog *>(ctx)->stages.emplace_back(stage);
    }
};

// A colour 12-bit model at 1920 x 1080 with an 8-bit pipeline, and one frame buffer of a
// full RAW12 frame.
class AcceptTest : public testing::Test
{
protected:
    PlRig rig{PlModelKind::Colour12};
    FrameAccept ctx;
    // Declared after rig and ctx, so it is destroyed before them and the recorder is cleared while
    // the pipeline still exists.
    StageLog log;
    // Sized for the widest case, a 1922-pixel ROI at two bytes a sample (4,151,520 bytes), with
    // 4096 bytes to spare.
    std::vector<uint8_t> mem = std::vector<uint8_t>(1922 * 1080 * 2 + 4096, 0);
    // The 0xAB fill lets a test tell untouched output from black output.
    std::vector<uint8_t> out = std::vector<uint8_t>(1920 * 1080 * 3, 0xAB);
    FrontBuffer fb{};
    AcceptedFrame result;

    void SetUp() override
    {
        PlBase &pl = rig.build();
        pl.PixelFormat = RAW8;
        pl.BayerPhase = 1;
        pl.PlbNew(nullptr);
        ctx.plb = &pl;
        ctx.resWidth = 1920;
        ctx.resHeight = 1080;
        ctx.route.maxBitDepth = 12;
        ctx.prep.modelFlags = rig.model.entry.model.flag;
        fb.base = fb.data = mem.data();
        fb.size = static_cast<uint32_t>(mem.size());
        fb.pixelFormat = RAW8;
        fb.binFactor = 1;
        fb.frame.flag = FRAMEINFO_FLAG_SEQ;
        fb.frame.seq = 41;
        fb.frame.item5 = 0xC0FFEE;
    }
    // Window and ROI are the same rectangle, so the buffer holds just the ROI rows, packed from
    // mem[0], and nothing has to be cropped.
    void setRoi(Rect roi)
    {
        fb.roiFlag = 1;
        fb.windowFlag = 1;
        fb.roi = roi;
        fb.window = roi;
    }
    bool accept(uint8_t *rawCopy = nullptr, uint64_t nowMs = 1000)
    {
        return calvex::pipeline_accept(ctx, &fb, out.data(), out.size(), nullptr, rawCopy, false,
                                       nowMs, &result);
    }
};

TEST_F(AcceptTest, ProcessedRoiFrame)
{
    setRoi(Rect{10, 20, 60, 80});
    for (size_t i = 0; i < 50 * 60; ++i)
        mem[i] = static_cast<uint8_t>(i);
    // One byte more than the 3000 of the ROI, as a guard against a copy that runs too far.
    std::vector<uint8_t> rawCopy(50 * 60 + 1, 0xCD);
    ASSERT_TRUE(accept(rawCopy.data()));
    EXPECT_EQ(result.record.width, 50u);
    EXPECT_EQ(result.record.height, 60u);
    EXPECT_EQ(result.record.seq, 41u);
    EXPECT_EQ(result.record.item5, 0xC0FFEEu); // transport bytes pass through
    EXPECT_EQ(result.header.biBitCount, 24);
    EXPECT_EQ(result.header.biCompression, 0u);
    // 50 pixels take 150 bytes, padded to 152 so that rows start on a multiple of 4.
    EXPECT_EQ(result.header.biSizeImage, 152u * 60);
    EXPECT_TRUE(result.hasRoi);
    EXPECT_EQ(std::memcmp(rawCopy.data(), mem.data(), 50 * 60), 0);
    EXPECT_EQ(rawCopy[50 * 60], 0xCD);
    EXPECT_EQ(log.stages.back(), "PL_PostTransform8"); // the 8-bit Bayer route ran to its end
    EXPECT_EQ(ctx.route.processed, 1u);
}

TEST_F(AcceptTest, UpsideDownMirrorsTheRoiWithinTheResolution)
{
    rig.pl->UpsideDown = 1;
    setRoi(Rect{10, 20, 60, 80});
    ASSERT_TRUE(accept());
    // The distance to the bottom edge becomes the new top: 1080 - 80 = 1000 and 1080 - 20 = 1060.
    EXPECT_EQ(result.roi.top, 1000);
    EXPECT_EQ(result.roi.bottom, 1060);
    EXPECT_EQ(result.roi.left, 10);
}

TEST_F(AcceptTest, RawModeDescribesTheRawData)
{
    ctx.rawMode = true;
    struct Case {
        uint8_t format;
        uint8_t binning;
        Rect roi;
        uint32_t w, h;
        uint16_t bits;
        uint32_t fourCC;
    };
    // The second case halves 1922 to 961 and still reports 960, so an odd binned width is rounded
    // down.
    const Case cases[] = {
        {RAW8, 2, {0, 0, 1920, 1080}, 960, 540, 8, calvex::fourCC("RGGB")},
        {RAW12, 2, {0, 0, 1922, 1080}, 960, 540, 12, calvex::fourCC("RGGB")},
        {RAW10, 1, {1, 0, 65, 48}, 64, 48, 10, calvex::fourCC("GBRG")},
        {RAW8, 1, {0, 1, 64, 49}, 64, 48, 8, calvex::fourCC("GRBG")},
    };
    for (const auto &c : cases) {
        log.stages.clear();
        fb.pixelFormat = c.format;
        fb.binFactor = c.binning;
        ctx.resWidth = 1922; // the 1922-wide ROI needs a wider sensor
        setRoi(c.roi);
        ASSERT_TRUE(accept()) << int(c.format);
        EXPECT_EQ(result.record.width, c.w);
        EXPECT_EQ(result.record.height, c.h);
        EXPECT_EQ(result.header.biBitCount, c.bits);
        EXPECT_EQ(result.header.biCompression, c.fourCC);
        // Raw rows carry no padding: 960 x 540 RAW12 samples give 1,036,800 bytes.
        EXPECT_EQ(result.header.biSizeImage, c.w * c.h * calvexPixelFormatBytes(c.format));
        // Raw mode hands out the frame buffer itself, so the pointer is good only as long as that
        // buffer is.
        EXPECT_EQ(result.rawData, fb.data);
        EXPECT_TRUE(log.stages.empty()); // nothing processed in raw mode
    }
    // The last case is still loaded; the mono flag overrides its Bayer code.
    ctx.prep.modelFlags |= MODEL_FLAG_MONO;
    ASSERT_TRUE(accept());
    EXPECT_EQ(result.header.biCompression, 0x59595959u);
}

TEST_F(AcceptTest, RotationSwapsTheDeliveredSize)
{
    setRoi(Rect{0, 0, 64, 48});
    rig.pl->PL_SetRotate(90);
    ASSERT_TRUE(accept());
    EXPECT_EQ(result.record.width, 48u);
    EXPECT_EQ(result.record.height, 64u);
    // Half a turn keeps width and height, and the new angle applies from the next accepted frame.
    rig.pl->PL_SetRotate(180);
    ASSERT_TRUE(accept());
    EXPECT_EQ(result.record.width, 64u);
}

TEST_F(AcceptTest, RefusedFramesAreCountedAndLoggedOncePerSecond)
{
    calvex::test::LogCapture capture;
    setRoi(Rect{0, 0, 64, 48});
    fb.window = Rect{0, 0, 4000, 48}; // wider than the sensor
    EXPECT_FALSE(accept(nullptr, 1000));
    EXPECT_FALSE(accept(nullptr, 1500));
    // Exactly 1000 ms after the first logged drop is enough to log again; the call at 1500 is
    // counted but silent, which gives three drops and two lines.
    EXPECT_FALSE(accept(nullptr, 2000));
    EXPECT_EQ(ctx.dropped, 3u);
    EXPECT_EQ(capture.sink.textsStartingWith("pipeline_accept: dropped").size(), 2u);
    EXPECT_TRUE(log.stages.empty());
    EXPECT_EQ(out[0], 0xAB);
}

TEST_F(AcceptTest, UnconvertibleGmcyFrameIsDeliveredBlack)
{
    ctx.prep.modelFlags |= MODEL_FLAG_GMCY8;
    fb.pixelFormat = GMCY8;
    setRoi(Rect{0, 0, 64, 48});
    // A failed conversion is not a refusal: the caller still gets a frame of the right size, with
    // its 64 * 3 * 48 = 9216 bytes cleared and no stage run.
    ASSERT_TRUE(accept()); // no conversion buffer
    EXPECT_EQ(result.record.width, 64u);
    for (size_t i = 0; i < result.header.biSizeImage; ++i)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_TRUE(log.stages.empty());
}

} // namespace

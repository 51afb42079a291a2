// The frame record before a read and the grab thread's read of one frame.

#include <cstring>

#include <gtest/gtest.h>

#include "camlib/core/front_buffer.h"
#include "tests/camlib/pipeline/pl_test_util.h"
#include "tests/support/stream_test_pl.h"

namespace calvex::test
{
namespace
{

TEST(PlFrame, RectIsPartial)
{
    struct Case {
        Rect rect;
        bool partial;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, false},      {{0, 0, 1920, 1080}, false}, {{0, 0, 1919, 1080}, true},
        {{0, 0, 1920, 1079}, true}, {{8, 8, 1928, 1088}, false}, {{100, 100, 900, 700}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RectIsPartial(c.rect, 1920, 1080), c.partial)
            << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
}

// The record's ROI is the rectangle asked for, its window the aligned one the device is
// programmed with (all zero on a sensor without ROI hardware: the whole frame comes); the ROI
// flag follows the ROI, the window flag the window, and only on a ROI frame.
TEST(PlFrame, InitFrameInfoPreparesTheRecordAndWritesAPendingRoi)
{
    struct Case {
        const char *what;
        uint64_t extraFlags;
        Rect requested;
        Rect aligned;
        bool pending;
        bool written;
        uint8_t roiFlag;
        uint8_t windowFlag;
    };
    const Case cases[] = {
        {"pending ROI of a USB camera is written",
         0,
         {8, 4, 808, 604},
         {0, 0, 816, 608},
         true,
         true,
         1,
         1},
        {"nothing pending", 0, {0, 0, 800, 600}, {0, 0, 800, 600}, false, false, 1, 1},
        {"no ROI hardware: the whole frame comes", 0, {64, 32, 576, 288}, {}, true, true, 1, 0},
        {"a window grown to the whole frame",
         0,
         {10, 10, 20, 20},
         {0, 0, 1920, 1080},
         false,
         false,
         1,
         0},
        {"network camera writes its own",
         MODEL_FLAG_GIGE2,
         {0, 0, 800, 600},
         {0, 0, 800, 600},
         true,
         false,
         1,
         1},
        {"ROI grid camera writes its own",
         MODEL_FLAG_NET51,
         {0, 0, 800, 600},
         {0, 0, 800, 600},
         true,
         false,
         1,
         1},
        {"whole frame", 0, {0, 0, 0, 0}, {0, 0, 0, 0}, true, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamPlRig rig(PlModelKind::Colour12);
        rig.model.entry.model.flag |= c.extraFlags;
        RecordingPlBase &b = rig.build();
        b.PixelFormat = RAW12;
        rig.dev().roiRequested_ = c.requested;
        rig.dev().roi_ = c.aligned;
        rig.dev().roiPending_ = c.pending ? 1 : 0;

        FrontBuffer fb;
        std::memset(&fb, 0xAB, sizeof(fb));
        b.PlbInitFrameInfo(&fb);
        const auto *record = reinterpret_cast<const uint8_t *>(&fb.frame);
        EXPECT_EQ(record[0], 0xAB) << "width and height are the transport's";
        for (size_t i = 8; i < sizeof(fb.frame); ++i)
            ASSERT_EQ(record[i], 0) << "byte " << i;
        EXPECT_EQ(fb.pixelFormat, RAW12);
        EXPECT_EQ(fb.status, 0);
        EXPECT_EQ(fb.roiFlag, c.roiFlag);
        EXPECT_EQ(fb.windowFlag, c.windowFlag);
        EXPECT_EQ(std::memcmp(&fb.roi, &c.requested, sizeof(Rect)), 0);
        EXPECT_EQ(std::memcmp(&fb.window, &c.aligned, sizeof(Rect)), 0);
        const size_t writes = rig.dev().count("bWriteRoi");
        EXPECT_EQ(writes, c.written ? 1u : 0u);
        if (c.written) {
            EXPECT_EQ(std::memcmp(&rig.dev().lastRoi, &c.aligned, sizeof(Rect)), 0)
                << "the device is programmed with the aligned window";
            EXPECT_EQ(rig.dev().roiPending_, 0);
        }
    }
}

// A processing object whose frame read answers a scripted result.
class ScriptedRead : public RecordingPlBase
{
public:
    using RecordingPlBase::RecordingPlBase;
    int32_t result = 0;
    uint32_t width = 0, height = 0;
    int32_t ReadFrame(FrontBuffer *, uint32_t w, uint32_t h, std::atomic<uint8_t> *) override
    {
        width = w, height = h;
        return result;
    }
};

TEST(PlFrame, GrabFrameReturnsTheReadsResult)
{
    ScopedFlags verbose(PRIVFLAG_LOG_VERBOSE | PRIVFLAG_LOG_DEBUG);
    CaptureLogSink sink;
    sink.install();
    StreamPlRig rig(PlModelKind::Colour12);
    rig.build();
    ScriptedRead pl(rig.model.model(), rig.cfg.get(), rig.dev());
    std::atomic<uint8_t> run{1};
    FrontBuffer fb{};
    for (int32_t r : {2, 1, 0, -1, -2, -3}) {
        pl.result = r;
        sink.clear();
        EXPECT_EQ(pl.GrabFrame(&fb, 640, 480, &run), r);
        // A frame is logged by its record's flags (none here), a failure with its result.
        const std::string end = r > 0 ? "GrabFrame: -->" : "GrabFrame: -->, " + std::to_string(r);
        EXPECT_EQ(sink.texts(), (std::vector<std::string>{"GrabFrame: <--", end}));
    }
    EXPECT_EQ(pl.width, 640u);
    EXPECT_EQ(pl.height, 480u);
}

} // namespace
} // namespace calvex::test

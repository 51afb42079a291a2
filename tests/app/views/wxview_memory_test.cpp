// The views on the frame road when memory runs out, under a real limit of the address space as
// `ulimit -v` sets it: a stitch report whose read-out of the panorama gets no memory, and live
// frames and results handed to each view, are skipped; the view shows the next one that gets
// memory, and nothing is thrown out of the frame road.

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "app/views/wxadditionwidget.h"
#include "app/views/wxedfview.h"
#include "app/views/wxstitchview.h"
#include "app/views/wxstitchwidget.h"
#include "app/views/wxvideoview.h"
#include "imagepro/livestitch/wxprocessor.h"
#include "tests/support/app/edf_view_test_access.h"
#include "tests/support/app/stitch_view_access.h"
#include "tests/support/poll.h"
#include "tests/support/task_limit.h"

namespace calvex::test
{
namespace
{
namespace wxview_memory_test
{

// The grey a view shows where it has no pixels of its own.
const QColor kGrey(171, 171, 171);

void noReport(void *, void *, int, int, int, int, int, int, int, int, eImageproStitchQuality, float,
              int, int)
{
}

// Whether every pixel of the image is that colour.
bool allOf(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != colour)
                return false;
    return true;
}

// A stitch report whose read-out of the panorama gets no memory: cv::resize's own buffers are
// refused (std::bad_alloc, from the calling thread or from a worker of the parallel loop). The
// report is skipped (the view region shows the neutral grey, as while the canvas grows) instead
// of an exception out of the camera's slot, and the next report reads the panorama out again.
//
// The sizes make the read-out, not the view image, meet the limit: a view region half the
// canvas wide and one row high, shown at twice its size, is a view image of 94 KiB, while the
// resize to it takes buffers of about 1 MiB.
TEST(LittleMemoryViews, AStitchReadOutThatGetsNoMemoryIsSkippedAndTheNextOneShows)
{
    CALVEX_RUN_IN_MEMORY_LIMITED_CHILD();
    constexpr int kFrameW = 8000, kFrameH = 16;
    CWxProcessor engine(kFrameW, kFrameH, 2L * kFrameW, 2L * kFrameH, 0, &noReport, nullptr,
                        nullptr, IMAGEPRO_FORMAT_RGB24);
    ASSERT_TRUE(eventually([&] { return engine.blender.canvasReady(); }, 60000));
    WxStitchWidget widget;
    widget.resize(2 * kFrameW, 2);
    widget.setTrack(false);
    widget.setScale(2);
    widget.installProcessor(&engine);
    char canvas[4];
    // A frame reported inside the canvas, the view region rebuilt.
    const auto report = [&] {
        widget.present(canvas, 2 * kFrameW, 2 * kFrameH, kFrameW, kFrameH, 1, 1, 1, 0.5f, 1, 0);
    };
    {
        CALVEX_LITTLE_MEMORY(little, size_t(512) << 10);
        report();
        const QImage &view = WxStitchWidgetTestAccess::viewImage(widget);
        ASSERT_EQ(QSize(2 * kFrameW, 2), view.size()) << "the view image itself got no memory";
        EXPECT_TRUE(allOf(view, kGrey)) << "a refused read-out shows the neutral grey";
    }
    report();
    EXPECT_FALSE(allOf(WxStitchWidgetTestAccess::viewImage(widget), kGrey))
        << "the next report shows the panorama";
}

} // namespace wxview_memory_test
} // namespace
} // namespace calvex::test

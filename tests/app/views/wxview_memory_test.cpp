// The views on the frame road when memory runs out, under a real limit of the address space as
// `ulimit -v` sets it: a stitch report whose read-out of the panorama gets no memory, and live
// frames and results handed to each view, are skipped; the view shows the next one that gets
// memory, and nothing is thrown out of the frame road. A still saved from its tab without
// memory fails with that cause and leaves the tab as it was.

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include "app/views/wxadditionwidget.h"
#include "app/views/wxedfview.h"
#include "app/views/wximageview.h"
#include "app/views/wxstitchview.h"
#include "app/views/wxstitchwidget.h"
#include "app/views/wxvideoview.h"
#include "imagepro/livestitch/wxprocessor.h"
#include "tests/app/temp_dir.h"
#include "tests/support/app/edf_view_test_access.h"
#include "tests/support/app/noise_image.h"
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
// of an exception out of the camera's slot, and counted for the run's end; the next report
// reads the panorama out again.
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
    EXPECT_EQ(1, widget.skippedPreviews()) << "the refused read-out is counted";
    report();
    EXPECT_FALSE(allOf(WxStitchWidgetTestAccess::viewImage(widget), kGrey))
        << "the next report shows the panorama";
    EXPECT_EQ(1, widget.skippedPreviews());
    // A new run counts its own.
    widget.installProcessor(&engine);
    EXPECT_EQ(0, widget.skippedPreviews());
}

// A frame or result handed to a view while memory runs out: the image the view would copy it
// into gets no memory (a new one, or the copy of one that a save holds), and the frame is not
// shown; the next one, with memory, is.
TEST(LittleMemoryViews, AFrameThatGetsNoImageIsSkippedAndTheNextOneShows)
{
    CALVEX_RUN_IN_MEMORY_LIMITED_CHILD();
    // The simulated camera's frame: 9.4 MB to each copy, and the limit leaves 4 MB.
    constexpr int kW = 2048, kH = 1534;
    constexpr size_t kRoom = size_t(4) << 20;
    const int stride = ((24 * kW + 31) / 32) * 4;
    std::vector<uchar> pixels(size_t(stride) * kH);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uchar(i * 7 + i / 4099);
    const QImage frame(pixels.data(), kW, kH, stride, QImage::Format_RGB888);
    std::unique_ptr<CWxProcessor> engine;
    std::unique_ptr<QWidget> view;
    // What the view holds for the frame: a shallow copy, as a save of the view would take.
    QImage held;
    struct Case {
        const char *what;
        std::function<void()> setUp;
        std::function<void()> present;
        std::function<QImage()> shown;
    } cases[] = {
        {"live view, its image held by a save",
         [&] {
             auto *live = new WxVideoView;
             view.reset(live);
             live->setInitSize(kW, kH);
             held = live->presented();
         },
         [&] { static_cast<WxVideoView *>(view.get())->present(pixels.data(), kW, kH); },
         [&] { return static_cast<WxVideoView *>(view.get())->presented(); }},
        {"depth-of-field result, its image held by a save",
         [&] {
             auto *edf = new WxEdfView(nullptr, ePosBottomLeft);
             view.reset(edf);
             edf->setInitSize(kW, kH);
             held = WxEdfViewTestAccess::canvas(*edf)->image();
         },
         [&] { static_cast<WxEdfView *>(view.get())->presentResult(pixels.data(), kW, kH); },
         [&] { return WxEdfViewTestAccess::canvas(*static_cast<WxEdfView *>(view.get()))->image(); }},
        {"depth-of-field live inset, a frame of a new size",
         [&] { view.reset(new WxEdfView(nullptr, ePosBottomLeft)); },
         [&] { static_cast<WxEdfView *>(view.get())->present(pixels.data(), kW, kH); },
         [&] {
             auto *edf = static_cast<WxEdfView *>(view.get());
             return WxAdditionWidgetTestAccess::image(
                 *WxEdfWidgetTestAccess::inset(WxEdfViewTestAccess::canvas(*edf)));
         }},
        {"stitch live frame, a frame of a new size",
         [&] {
             engine = std::make_unique<CWxProcessor>(64, 48, 128L, 96L, 0, &noReport, nullptr,
                                                     nullptr, IMAGEPRO_FORMAT_RGB24);
             ASSERT_TRUE(eventually([&] { return engine->blender.canvasReady(); }, 60000));
             auto *stitch = new WxStitchWidget;
             view.reset(stitch);
             stitch->resize(400, 300);
             stitch->installProcessor(engine.get());
             char canvas[4];
             stitch->present(canvas, 128, 96, 64, 48, 1, 1, 1, 0.5f, 1, 0);
         },
         [&] { static_cast<WxStitchWidget *>(view.get())->present(pixels.data(), kW, kH); },
         [&] {
             return WxStitchWidgetTestAccess::liveImage(*static_cast<WxStitchWidget *>(view.get()));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        if (HasFatalFailure())
            return;
        {
            CALVEX_LITTLE_MEMORY(little, kRoom);
            c.present();
        }
        EXPECT_FALSE(c.shown() == frame) << "a frame with no image to go into was shown";
        held = QImage();
        c.present();
        EXPECT_TRUE(c.shown() == frame) << "the next frame, with memory, is not shown";
        view.reset();
        engine.reset();
    }
}

// A still saved from its tab while memory runs out, in each type, with the step that gets no
// memory: the save fails with that cause (as a full disk names its own), leaves no file, and
// the tab keeps its image; nothing is thrown out of the save. With room for one copy of the
// 9.4 MB still and 1.6 MB more, the copies the save itself makes get memory and the writer's
// own buffers do not.
TEST(LittleMemoryViews, AStillSavedWithoutMemoryFailsWithThatCauseAndKeepsItsImage)
{
    CALVEX_RUN_IN_MEMORY_LIMITED_CHILD();
    constexpr size_t kNoCopy = size_t(4) << 20, kOneCopy = size_t(11) << 20;
    const QString noMemory = QString::fromLocal8Bit(std::strerror(ENOMEM));
    AppTempDir dir;
    WxImageView view(true);
    view.setWatermark("watermark");
    // The image types' writers and the font are loaded, and the save worker's stack is kept
    // for reuse, before the limit: the limit meets the save of the large still alone.
    view.present(noiseImage(16, 12, 7));
    for (const char *name : {"warm.png", "warm.jpg", "warm.tif", "warm.bmp", "warm.fits"})
        ASSERT_TRUE(view.saveWithFilePath(dir.file(name), false)) << name;
    for (const char *name : {"warm.png", "warm.jpg", "warm.tif", "warm.bmp", "warm.fits"})
        ASSERT_TRUE(QFile::remove(dir.file(name)));
    const QImage still = noiseImage(2048, 1534, 11);
    view.present(still);
    struct Case {
        const char *file;
        size_t room;
        const char *what; // the step that gets no memory
    } cases[] = {
        {"a.png", kNoCopy, "the copy the tab keeps"},
        {"a.png", kOneCopy, "the encoded file"},
        {"a.jpg", kOneCopy, "the encoded file"},
        {"a.tif", kOneCopy, "a strip of the encoded file"},
        {"a.bmp", kOneCopy, "the 32-bit copy its writer encodes"},
        {"a.fits", kNoCopy, "the packed rows"},
        {"a.fits", kOneCopy, "a plane of samples"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.what);
        bool saved = true;
        QString why;
        {
            CALVEX_LITTLE_MEMORY(little, c.room);
            EXPECT_NO_THROW(saved = view.saveWithFilePath(dir.file(c.file), false, &why));
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(noMemory.toStdString(), why.toStdString());
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << "a file was left: " << QDir(dir.path()).entryList().join(" ").toStdString();
        EXPECT_TRUE(view.presented() == still) << "the tab lost its image";
    }
}

} // namespace wxview_memory_test
} // namespace
} // namespace calvex::test

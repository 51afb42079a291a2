// A depth-of-field run on the camera-library camera over the simulated library: the tab and
// the engine, live frames in the inset, composites on the canvas, the end of the run and
// saving the result.

#include <cstring>

#include <QImage>

#include "app/views/wxadditionwidget.h"
#include "app/views/wxedfview.h"
#include "app/views/wxedfwidget.h"
#include "app/wxtabwidget.h"
#include "imagepro/liveedf/edfpro.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/edf_view_test_access.h"

namespace calvex::test
{
namespace
{
namespace wxucamera_edf_test
{

using Access = WxCameraTestAccess;

// Pixels of img that are not the canvas's grey fill.
int nonGrey(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) != qRgb(171, 171, 171);
    return n;
}

class EdfRun : public CameraFixture
{
protected:
    void SetUp() override
    {
        CameraFixture::SetUp();
        identityStrings({"ids_edf"});
    }
};

TEST_F(EdfRun, LiveFramesFuseIntoTheCanvas)
{
    WxUCamera cam(fake.device());
    ASSERT_EQ(0, cam.openDevice());
    const int w = cam.header().biWidth, h = cam.header().biHeight;
    ASSERT_GT(w, 0);

    cam.doProcess(eAdvEdf);
    CEdfPro *engine = Access::edf(cam);
    ASSERT_NE(nullptr, engine);
    auto *view = qobject_cast<WxEdfView *>(window->curView);
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(view, window->processingView());
    EXPECT_EQ("ids_edf1*",
              window->tabWidget->tabText(window->tabWidget->currentIndex()).toStdString());
    WxEdfWidget *canvas = WxEdfViewTestAccess::canvas(*view);
    WxAdditionWidget *inset = WxEdfWidgetTestAccess::inset(canvas);
    EXPECT_EQ(QSize(w, h), canvas->image().size());
    EXPECT_EQ(0, nonGrey(canvas->image()));

    // Counted on the GUI thread, after the camera's own handler of the same result.
    int presented = 0;
    QObject::connect(&cam, &WxCamera::showEdfImage, &cam, [&] { ++presented; });
    for (int i = 0; i < 30; ++i)
        WxUCameraTestAccess::event(cam, EVT_IMAGE);
    // The inset shows the last live frame, the bar pattern.
    const QImage &live = WxAdditionWidgetTestAccess::image(*inset);
    ASSERT_EQ(QSize(w, h), live.size());
    const uchar *frame = Access::frame(cam);
    const int stride = ((24 * w + 31) / 32) * 4;
    for (int y : {0, h / 2, h - 1})
        EXPECT_EQ(0, std::memcmp(live.constScanLine(y), frame + size_t(y) * stride, 3 * w)) << y;
    bool bars = false;
    for (int i = 0; i < 8; ++i) {
        const uchar *c = FakeCamLib::barColour(i);
        bars = bars || live.pixel(0, 0) == qRgb(c[0], c[1], c[2]);
    }
    EXPECT_TRUE(bars);
    // Composites arrive through the engine's queued signal: the first frame, then fused ones.
    ASSERT_TRUE(waitFor([&] { return presented >= 2; }));
    EXPECT_GT(nonGrey(canvas->image()), w * h * 9 / 10);

    // The second request ends the run: the inset goes, the result stays and saves.
    cam.doProcess(eAdvEdf);
    EXPECT_EQ(nullptr, Access::edf(cam));
    EXPECT_FALSE(view->m_bProcessing);
    EXPECT_TRUE(inset->isHidden());
    const QImage result = canvas->image().copy();
    EXPECT_GT(nonGrey(result), w * h * 9 / 10);
    EXPECT_TRUE(view->saveEnabled());
    const QString path = dir.file("edf.png");
    ASSERT_TRUE(view->saveWithFilePath(path, false));
    EXPECT_EQ(result.convertToFormat(QImage::Format_RGB32),
              QImage(path).convertToFormat(QImage::Format_RGB32));
    EXPECT_FALSE(view->saveEnabled());
    cam.closeDevice();
}

}  // namespace wxucamera_edf_test
} // namespace
} // namespace calvex::test

// Live stitching from end to end: a library camera panning over a textured scene, the tool
// bar starting and stopping the run, and the cropped panorama left in the result tab.

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include <QAction>
#include <QCoreApplication>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "app/camera/wxucamera.h"
#include "app/panels/wxadvbar.h"
#include "app/views/wxstitchview.h"
#include "app/views/wxstitchwidget.h"
#include "app/wxtabwidget.h"
#include "imagepro/livestitch/wxprocessor.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/counting_view.h"
#include "tests/support/imagepro/synthetic_scene.h"

namespace calvex::test
{
namespace
{

using Access = WxCameraTestAccess;

// The result against the scene over the painted pixels (those that are not the canvas's
// checkerboard), at the best placement within a pixel of the expected one.
double meanDifference(const QImage &result, const cv::Mat &scene, cv::Point origin)
{
    const cv::Mat img(result.height(), result.width(), CV_8UC3,
                      const_cast<uchar *>(result.constBits()), size_t(result.bytesPerLine()));
    cv::Mat painted(img.size(), CV_8UC1);
    for (int y = 0; y < img.rows; ++y) {
        for (int x = 0; x < img.cols; ++x) {
            const cv::Vec3b p = img.at<cv::Vec3b>(y, x);
            const bool background = p[0] == p[1] && p[1] == p[2] && (p[0] == 255 || p[0] == 204);
            painted.at<uchar>(y, x) = background ? 0 : 255;
        }
    }
    EXPECT_GT(cv::countNonZero(painted), img.rows * img.cols / 3);
    double best = std::numeric_limits<double>::max();
    for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            const cv::Rect r(origin.x + ox, origin.y + oy, img.cols, img.rows);
            if ((r & cv::Rect(0, 0, scene.cols, scene.rows)) != r)
                continue;
            cv::Mat diff, gray;
            cv::absdiff(img, scene(r), diff);
            cv::cvtColor(diff, gray, cv::COLOR_RGB2GRAY);
            best = std::min(best, cv::mean(gray, painted)[0]);
        }
    }
    return best;
}

class StitchFromCamera : public CameraFixture
{
protected:
    void SetUp() override
    {
        CameraFixture::SetUp();
        identityStrings({"ids_stitch", "ids_edf"});
        live = new CountingView(eVideoView);
        window->curView = live;
    }
    void TearDown() override
    {
        if (cam) {
            cam->stopProcess();
            cam->closeDevice();
            cam.reset();
        }
        fake.setFrameSource(nullptr);
        window->curView = nullptr;
        delete live;
        CameraFixture::TearDown();
    }

    std::unique_ptr<WxUCamera> cam;
    CountingView *live = nullptr;
};

TEST_F(StitchFromCamera, PanoramaOfAPanMatchesTheScene)
{
    SyntheticScene scene(1100, 700, 314);
    const std::vector<cv::Point> path = serpentinePath({40, 40}, 10, 30, 60, 60);
    fake.setFrameSource([&](unsigned char *dst, unsigned w, unsigned h, unsigned n) {
        const cv::Point p = path[std::min(size_t(n), path.size() - 1)];
        const std::vector<uint8_t> crop = scene.crop(p.x, p.y, int(w), int(h));
        std::copy(crop.begin(), crop.end(), dst);
    });
    fake.esize = 1; // 640 x 480
    cam = std::make_unique<WxUCamera>(fake.device());
    ASSERT_EQ(0, cam->openDevice());
    QObject::connect(window->advBar, &WxAdvBar::process, cam.get(), &WxCamera::doProcess);
    window->advBar->enableAdv(true);
    int reports = 0;
    QObject::connect(cam.get(), &WxCamera::showStitchImage, cam.get(), [&] { ++reports; });

    window->advBar->stitchAction()->trigger();
    CWxProcessor *engine = Access::stitcher(*cam);
    ASSERT_NE(nullptr, engine);
    auto *view = qobject_cast<WxStitchView *>(window->processingView());
    ASSERT_NE(nullptr, view);
    EXPECT_TRUE(window->tabWidget->tabText(window->tabWidget->currentIndex())
                    .startsWith("ids_stitch1"));

    // One frame per stitch report, through the camera's frame road.
    for (int i = 0; i < int(path.size()); ++i) {
        fake.fire(EVT_IMAGE);
        ASSERT_TRUE(waitFor([&] { return reports > i || !engine->running(); })) << i;
        ASSERT_TRUE(engine->running()) << i;
    }
    EXPECT_EQ(int(path.size()), engine->pushed());

    window->advBar->stitchAction()->trigger();
    EXPECT_FALSE(cam->isProcessing());
    EXPECT_FALSE(view->m_bProcessing);
    const QImage &result = view->canvas()->image();
    ASSERT_FALSE(result.isNull());
    int minX = path[0].x, maxX = minX, minY = path[0].y, maxY = minY;
    for (const cv::Point &p : path) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    EXPECT_NEAR(maxX - minX + 640, result.width(), 1);
    EXPECT_NEAR(maxY - minY + 480, result.height(), 1);
    EXPECT_LE(meanDifference(result, scene.image(), {minX, minY}), 6.0);
}

} // namespace
} // namespace calvex::test

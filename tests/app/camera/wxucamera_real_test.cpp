// The camera-library camera over the real library objects: the test-only RGB888 model on the
// simulated USB device opens, streams into a live view and closes.

#include <set>

// The library's own headers come before Qt's, whose keywords are macros.
#include "tests/support/enum_test_models.h"
#include "tests/support/rgb_test_camera.h"

#include <QPixmap>

#include "app/views/wxvideoview.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/fakecamlib/real_cam_lib.h"

namespace calvex::test
{
namespace
{

using RealLibraryCamera = CameraFixture;

TEST_F(RealLibraryCamera, StreamsTwentyFramesIntoTheLiveView)
{
    EnumTestEnv env(PRIVFLAG_LOG_ERROR);
    rgbTestModel();
    env.usb.addDevice(usbDevice(1, 7, kRgbTestPid));
    installRealCamLib(loader);

    WexocamDeviceV2 records[128] = {};
    const unsigned count = loader.DllEnumCamera(records);
    int found = -1;
    for (unsigned i = 0; i < count; ++i)
        if (std::string(records[i].id) == "wx-1-7-0547-1a31")
            found = int(i);
    ASSERT_GE(found, 0);

    WxVideoView view;
    view.resize(200, 150);
    window->curView = &view;
    WxUCamera cam(records[found]);
    ASSERT_EQ(0, cam.openDevice());
    RgbTestCamera *device = lastRgbTestCamera();
    ASSERT_NE(nullptr, device);
    const int w = cam.header().biWidth, h = cam.header().biHeight;
    ASSERT_GT(w, 0);
    view.setInitSize(w, h);
    // The camera limits the live view to 50 frames per second and the library drops frames
    // beyond the limit: frames are let through one at a time until twenty have been shown.
    uint32_t allowed = 0;
    ASSERT_TRUE(waitFor([&] {
        if (device->produced.load() == allowed) {
            device->allow(1);
            ++allowed;
        }
        return WxUCameraTestAccess::framesSinceStart(cam) >= 20;
    }));

    // The view holds a frame of the model's numbered pattern.
    const QImage &shown = view.presented();
    ASSERT_EQ(QSize(w, h), shown.size());
    int seq = -1;
    for (uint32_t n = 1; n <= device->produced.load() && seq < 0; ++n) {
        bool same = true;
        for (int y = 0; y < h && same; ++y)
            for (int i = 0; i < 3 * w && same; ++i)
                same = shown.constScanLine(y)[i] == rgbTestByte(n, size_t(y) * 3 * w + i);
        if (same)
            seq = int(n);
    }
    EXPECT_GT(seq, 0) << "the shown frame is one of the streamed frames";
    // And the canvas draws it.
    const QImage grabbed = view.grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < grabbed.height(); y += 3)
        for (int x = 0; x < grabbed.width(); x += 3)
            colours.insert(grabbed.pixel(x, y));
    EXPECT_GT(colours.size(), 50u);

    cam.closeDevice();
    EXPECT_FALSE(cam.isOpen());
    window->curView = nullptr;
}

} // namespace
} // namespace calvex::test

// The library camera's frame road when memory runs out, under a real limit of the address space
// as `ulimit -v` sets it: live processing that can copy no frame ends and says so while the
// recording goes on and ends whole; a snap, a quick save and a time-lapse shot that get no
// memory for their image say so, with the cause.

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStatusBar>

#include <gtest/gtest.h>

#include "app/camera/wxdfc.h"
#include "app/camera/wxucamera.h"
#include "app/map_loader.h"
#include "app/panels/wxadvbar.h"
#include "app/panels/wxsavepanel.h"
#include "app/wxautocapturedlg.h"
#include "app/wxsetdlg.h"
#include "app/wxtabwidget.h"
#include "camlib/api/calvexcam.h"
#include "imagepro/liveedf/edfpro.h"
#include "imagepro/livestitch/cwxblend.h"
#include "imagepro/livestitch/wxprocessor.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/app/support/message_box_script.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/task_limit.h"

namespace calvex::test
{
namespace
{
namespace wxucamera_memory_test
{

// The simulated camera's 2048 x 1534 frames: each copy takes 9.4 MB, and the limit leaves
// 4 MB, enough for the program's small allocations (events, texts, a message box).
constexpr unsigned kW = 2048, kH = 1534;
constexpr size_t kRoom = size_t(4) << 20;

class LittleMemoryCamera : public ContainerFixture
{
protected:
    void SetUp() override
    {
        ContainerFixture::SetUp();
        identityStrings(
            {"ids_stitch", "ids_edf", "ids_stitchfail", "ids_errgeneric", "ids_captureerror"});
        g_ml->insert("ids_timelapsedone", "Time-lapse ended, files written: %d", false);
        g_ml->insert("ids_savefilefail2", "not saved %s", false);
        FakeProfile profile = colourProfile();
        profile.model.res[0] = {kW, kH};
        // Twice the frame: more than the buffer it replaces gives back and the limit leaves.
        profile.model.res[1] = {2 * kW, kH};
        fake.setProfile(profile);
        fake.esize = 0;
        fake.setFrameSource([](unsigned char *dst, unsigned w, unsigned h, unsigned n) {
            std::memset(dst, int(n * 7 + 1), size_t((24 * w + 31) / 32 * 4) * h);
        });
        SSParam p;
        p.videoPath = dir.file("movies");
        p.videoPrefix = "v";
        p.videoType = 1; // SER: the header counts the frames at the close
        p.imagePath = dir.file("pictures");
        p.imagePrefix = "q";
        p.imageType = 1;
        window->setDlg->savePanel()->setParams(p);
        window->autoCaptureDlg->savePanel()->setParams(p);
        panel->enumCamList(true);
        clickFirst();
        cam = qobject_cast<WxUCamera *>(panel->curCamera());
        ASSERT_NE(nullptr, cam);
        ASSERT_EQ(int(kW), cam->header().biWidth);
    }
    void TearDown() override
    {
        CWxBlend::setMemoryBudget(0);
        fake.setFrameSource(nullptr);
        ContainerFixture::TearDown();
    }
    // One frame through the camera's frame road, on this thread (a fired event would need a
    // thread of its own, which the limit refuses).
    void frame() { WxUCameraTestAccess::event(*cam, EVT_IMAGE); }

    WxUCamera *cam = nullptr;
};

// Stitching and depth of field started under the limit get no copy of any frame: each run
// ends after a few frames with its failure message and leaves no empty tab, the tool bar is
// idle again and the program goes on. The recording on the same stream goes on meanwhile,
// and its stop under the limit closes a file whose header counts every frame in it.
TEST_F(LittleMemoryCamera, LiveProcessingThatGetsNoFrameEndsAndSaysSoWhileTheRecordingGoesOn)
{
    CALVEX_RUN_IN_MEMORY_LIMITED_CHILD();
    // A canvas of 2 x 2 frames: built before the limit, out of the way of what is tested.
    CWxBlend::setMemoryBudget(size_t(96) << 20);
    WxUCameraTestAccess::record(*cam);
    ASSERT_TRUE(WxCameraTestAccess::recording(*cam));
    frame();
    struct Case {
        const char *what;
        QAction *action;
        const char *message;
        int frames; // uncopied frames in a row that end the run
    } cases[] = {{"stitching", window->advBar->stitchAction(), "ids_stitchfail",
                  CWxProcessor::kFailedCopiesToEnd},
                 {"depth of field", window->advBar->edfAction(), "ids_errgeneric",
                  CEdfPro::kFailedCopiesToEnd}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int tabs = window->tabWidget->count();
        c.action->trigger();
        ASSERT_TRUE(cam->isProcessing());
        if (CWxProcessor *stitcher = WxCameraTestAccess::stitcher(*cam)) {
            ASSERT_TRUE(waitUntil([&] { return stitcher->blender.canvasReady(); }, 120000));
        }
        MessageBoxScript script({128});
        {
            CALVEX_LITTLE_MEMORY(little, kRoom);
            for (int i = 0; i < c.frames; ++i)
                frame();
            EXPECT_TRUE(waitUntil([&] { return !cam->isProcessing(); }))
                << "the run went on without a frame";
            ASSERT_TRUE(script.settle());
        }
        ASSERT_EQ(1u, script.seen.size());
        EXPECT_EQ(c.message, script.seen[0].text.toStdString());
        EXPECT_EQ(tabs, window->tabWidget->count()) << "the run's empty tab stayed";
        EXPECT_FALSE(window->advBar->isStitching());
        EXPECT_FALSE(window->advBar->isEdf());
        EXPECT_TRUE(WxCameraTestAccess::recording(*cam));
    }
    {
        CALVEX_LITTLE_MEMORY(little, kRoom);
        frame();
        WxUCameraTestAccess::record(*cam); // stops it
    }
    ASSERT_FALSE(WxCameraTestAccess::recording(*cam));
    const QStringList files = QDir(dir.file("movies")).entryList({"*.ser"}, QDir::Files);
    ASSERT_EQ(1, files.size());
    QFile f(dir.file("movies") + "/" + files[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray header = f.read(178);
    ASSERT_EQ(178, header.size());
    quint32 count = 0;
    for (int i = 3; i >= 0; --i)
        count = count << 8 | quint8(header[38 + i]);
    EXPECT_GE(count, 1u);
    EXPECT_EQ(178 + qint64(kW) * kH * 3 * count + 8 * qint64(count), f.size());
}

// A snap, a quick save and a time-lapse shot whose copy of the frame gets no memory: each
// says so in a box, with the system's cause where a file was meant to be written. So does a
// quick save whose copy got memory and whose file's rows (a FITS still packs them) get none.
TEST_F(LittleMemoryCamera, StillsThatGetNoMemorySayWhy)
{
    CALVEX_RUN_IN_MEMORY_LIMITED_CHILD();
    const QString noMemory = QString::fromLocal8Bit(std::strerror(ENOMEM));
    const QString firstPicture = QDir::toNativeSeparators(dir.file("pictures") + "/q0001.png");
    const auto saveAs = [&](int type) {
        SSParam p = window->setDlg->savePanel()->getParams();
        p.imageType = type;
        window->setDlg->savePanel()->setParams(p);
    };
    struct Case {
        const char *what;
        std::function<void()> ask; // arms the still; the next frame takes it
        QString text;
        size_t room = kRoom;
    } cases[] = {
        {"snap", [&] { WxUCameraTestAccess::capture(*cam); }, "ids_captureerror\n" + noMemory},
        {"quick save", [&] { cam->enableQuickSave(true); },
         "not saved " + firstPicture + "\n" + noMemory},
        {"triggered image of a sequence",
         [&] {
             WxUCameraTestAccess::triggerMode(*cam) = 1;
             WxUCameraTestAccess::triggerAction(*cam) = 2;
         },
         "ids_captureerror\n" + noMemory},
        {"time-lapse",
         [&] {
             cam->enableAutoCapture(true);
             ASSERT_TRUE(cam->isAutoCapturing());
             cam->doImageAutoCap();
         },
         "Time-lapse ended, files written: 0\nnot saved " + firstPicture + "\n" + noMemory},
        {"quick save as FITS, room for the frame's copy alone",
         [&] {
             saveAs(3);
             cam->enableQuickSave(true);
         },
         "not saved " + QDir::toNativeSeparators(dir.file("pictures") + "/q0001.fits") + "\n" +
             noMemory,
         kRoom + size_t(kW) * kH * 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int tabs = window->tabWidget->count();
        MessageBoxScript script({128});
        {
            CALVEX_LITTLE_MEMORY(little, c.room);
            c.ask();
            frame();
            ASSERT_TRUE(script.settle());
        }
        WxUCameraTestAccess::triggerMode(*cam) = 0;
        saveAs(1);
        ASSERT_EQ(1u, script.seen.size());
        EXPECT_EQ(c.text.toStdString(), script.seen[0].text.toStdString());
        EXPECT_EQ(tabs, window->tabWidget->count()) << "no tab for a still that is not there";
        EXPECT_FALSE(cam->isAutoCapturing());
        EXPECT_TRUE(QDir(dir.file("pictures")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    // The camera works on: the next snap, with memory, is a still in a tab of its own.
    const int tabs = window->tabWidget->count();
    WxUCameraTestAccess::capture(*cam);
    frame();
    EXPECT_EQ(tabs + 1, window->tabWidget->count());
}

// A frame of another size than the stream's is pulled into a buffer of its own and dropped;
// with no memory for that buffer the library is left to drop it, and the stream goes on.
TEST_F(LittleMemoryCamera, AFrameOfAnotherSizeWithNoMemoryToPullItIntoIsDropped)
{
    CALVEX_RUN_IN_MEMORY_LIMITED_CHILD();
    const unsigned pulled = fake.frameNumber;
    {
        CALVEX_LITTLE_MEMORY(little, kRoom);
        fake.forceFrameSize(kW, kH + 2);
        frame();
    }
    fake.forceFrameSize(0, 0);
    frame();
    EXPECT_GT(fake.frameNumber, pulled) << "the camera takes frames again";
    EXPECT_NE(nullptr, panel->curCamera());
}

// A new preview resolution whose frame buffer gets no memory: the camera, which can take no
// frame, is closed and the preview's failure told, instead of an exception out of the slot.
TEST_F(LittleMemoryCamera, APreviewSizeWithNoMemoryForItsFramesClosesTheCameraAndSaysSo)
{
    CALVEX_RUN_IN_MEMORY_LIMITED_CHILD();
    MessageBoxScript script({128});
    {
        CALVEX_LITTLE_MEMORY(little, kRoom);
        WxUCameraTestAccess::previewChanged(*cam, 1);
        ASSERT_TRUE(script.settle());
    }
    ASSERT_EQ(1u, script.seen.size());
    EXPECT_EQ("ids_previewfail", script.seen[0].text.toStdString());
    EXPECT_EQ(nullptr, panel->curCamera());
}

// A dark frame handed to the camera when its copy gets no memory (the callback runs on the frame
// road): the dark-frame engine keeps the frame it summed and the capture ends as done, instead of
// an exception out of the frame road.
TEST_F(LittleMemoryCamera, ADarkFrameWhoseCopyGetsNoMemoryIsKeptAndTheCaptureEnds)
{
    CALVEX_RUN_IN_MEMORY_LIMITED_CHILD();
    ASSERT_TRUE(cam->initDfc(1));
    frame();
    ASSERT_NE(nullptr, cam->dfcObject());
    ASSERT_TRUE(cam->dfcObject()->isDfcReady());
    const uchar summed = cam->dfcObject()->darkFrame()[0];
    const std::vector<uchar> dark(size_t(kW) * kH * 3, uchar(summed + 1));
    std::vector<std::pair<int, int>> progress;
    QObject::connect(cam, QOverload<int, int>::of(&WxCamera::dfcCaptureCallback), cam,
                     [&](int a, int b) {
                         progress.push_back({a, b});
                     });
    {
        CALVEX_LITTLE_MEMORY(little, kRoom);
        WxCamera::dfcCaptureCallback(cam, int(kW), int(kH), const_cast<uchar *>(dark.data()));
    }
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}}), progress);
    ASSERT_TRUE(cam->dfcObject()->isDfcReady());
    EXPECT_EQ(summed, cam->dfcObject()->darkFrame()[0]);
    EXPECT_NE(nullptr, panel->curCamera());
}

} // namespace wxucamera_memory_test
} // namespace
} // namespace calvex::test

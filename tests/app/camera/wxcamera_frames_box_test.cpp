// A failure message met on the frame road while the camera streams, as a user meets it: a
// Quick Save onto a full folder, during a recording, with the box read for three seconds. One
// box opens, once; the stream, the live view and the recording go on while it is up, and the
// frames after it raise no other. Each camera kind that records in the program: the camera
// library's (its USB, GigE and GenTL cameras share the kind) and Video4Linux2.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "app/camera/wxcamera.h"
#include "app/panels/wxsavepanel.h"
#include "app/wxmessagebox.h"
#include "app/wxsetdlg.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/gated_video_writer.h"
#include "tests/support/app/sim_v4l2.h"
#include "tests/support/app/small_disk.h"

namespace calvex::test
{
namespace
{
namespace wxcamera_frames_box_test
{

using Access = WxCameraTestAccess;

class BoxOnTheFrameRoad : public ContainerFixture
{
protected:
    void SetUp() override
    {
        ContainerFixture::SetUp();
        g_ml->insert("ids_savefilefail2", "not saved %s", false);
        // The recording's frames and the moments they came, without an encoder: what the
        // recording would hold.
        loader.Nam_OpenVideo = [](int, int, int, int, int, const char *, int) noexcept -> void * {
            return reinterpret_cast<void *>(1);
        };
        GatedVideoWriter::get().reset();
        loader.Nam_WriteVideo = &GatedVideoWriter::write;
        loader.Nam_CloseVideo = &GatedVideoWriter::close;
        loader.Nam_VideoFrames = &GatedVideoWriter::frames;
    }
    void TearDown() override
    {
        fake.stopStream();
        fake.setFrameSource(nullptr);
        ContainerFixture::TearDown();
    }

    // Quick Save (F4) onto a full folder while recording from the open camera at about fps:
    // the failure's box is read for three seconds, then OK; the stream runs on a second more.
    void quickSaveFailsWhileRecording(double fps, bool numbered)
    {
        std::string whyNot;
        auto disk = QtSmallDisk::make(1 << 20, whyNot);
        if (!disk)
            GTEST_SKIP() << "no small file system to fill: " << whyNot;
        ASSERT_TRUE(disk->fillTo(0));
        SSParam p = window->setDlg->savePanel()->getParams();
        p.imagePath = disk->path();
        p.imagePrefix = "q";
        p.imageRule = 4;
        p.imageType = 0;
        p.videoPath = dir.file("movies");
        p.videoPrefix = "v";
        window->setDlg->savePanel()->setParams(p);
        window->setDlg->savePanel()->resetNameCounter();

        WxCamera *cam = panel->curCamera();
        ASSERT_NE(nullptr, cam);
        GatedVideoWriter &recorded = GatedVideoWriter::get();
        ASSERT_TRUE(QMetaObject::invokeMethod(cam, "onRecordVideoClicked", Q_ARG(bool, true)));
        ASSERT_TRUE(Access::recording(*cam));
        ASSERT_TRUE(waitUntil([&] { return recorded.stamps().size() >= 5; }))
            << "no frame reaches the recording";

        MessageBoxScript boxes({0x80});
        QElapsedTimer read;
        boxes.holdUntil([&] {
            if (!read.isValid())
                read.start();
            return read.elapsed() >= 3000;
        });
        const size_t before = recorded.stamps().size();
        window->updateQuickSave();
        ASSERT_TRUE(window->quickSaveAction->isEnabled());
        window->quickSaveAction->trigger();
        ASSERT_TRUE(waitUntil([&] { return !boxes.seen.empty(); }, 30000)) << "no box";
        const size_t afterBox = recorded.stamps().size();
        ASSERT_TRUE(waitUntil([&] { return recorded.stamps().size() >= afterBox + size_t(fps); }))
            << "the stream did not go on after the box";
        ASSERT_TRUE(boxes.settle());
        ASSERT_TRUE(QMetaObject::invokeMethod(cam, "onRecordVideoClicked", Q_ARG(bool, false)));
        ASSERT_FALSE(Access::recording(*cam));

        // One failure, one box, and only one up at a time; the request was settled with it.
        EXPECT_TRUE(boxes.faults.isEmpty()) << boxes.faults.join("; ").toStdString();
        ASSERT_EQ(1u, boxes.seen.size()) << "a box per frame";
        EXPECT_EQ(1, boxes.mostShown);
        EXPECT_TRUE(
            boxes.seen[0].text.startsWith("not saved " + QDir::toNativeSeparators(disk->file("q"))))
            << boxes.seen[0].text.toStdString();
        EXPECT_FALSE(Access::quickSaveArmed(*cam));
        EXPECT_TRUE(disk->files().isEmpty()) << disk->files().join(", ").toStdString();

        // The recording kept coming while the box was up: no hole in it.
        const std::vector<int64_t> stamps = recorded.stamps();
        int64_t longest = 0;
        for (size_t i = before + 1; i < stamps.size(); ++i)
            longest = std::max(longest, stamps[i] - stamps[i - 1]);
        EXPECT_LE(longest, 400) << "ms without a frame in the recording";
        EXPECT_GE(stamps.size() - before, size_t(3 * fps / 2))
            << "the three seconds of the box hold too few frames";
        EXPECT_EQ(0u, cam->droppedFrames());
        if (numbered) {
            // Every frame the camera delivered is in the recording, in order.
            const std::vector<int> numbers = recorded.numbers();
            for (size_t i = 1; i < numbers.size(); ++i)
                ASSERT_EQ(numbers[i - 1] + 1, numbers[i]) << "a frame lost after " << i;
        }
        panel->closeDevice();
    }
};

class CameraLibraryKind : public BoxOnTheFrameRoad
{
protected:
    void SetUp() override
    {
        BoxOnTheFrameRoad::SetUp();
        FakeProfile profile = colourProfile();
        profile.model.res[0] = {640, 480};
        fake.setProfile(profile);
        fake.esize = 0;
        // Each frame numbered in its first two bytes, as the recording's writer logs them.
        fake.setFrameSource([](unsigned char *dst, unsigned w, unsigned h, unsigned n) {
            std::fill(dst, dst + size_t((24 * w + 31) / 32) * 4 * h, uchar(n * 7));
            dst[0] = uchar(n & 0xff);
            dst[1] = uchar(n >> 8);
        });
        panel->enumCamList(true);
    }
};

TEST_F(CameraLibraryKind, QuickSaveFailureBoxHeldWhileRecordingKeepsEveryFrame)
{
    clickFirst();
    fake.startStream(28, 3);
    quickSaveFailsWhileRecording(28, true);
}

class Video4Linux2Kind : public BoxOnTheFrameRoad
{
protected:
    void SetUp() override
    {
        sim.addNode(SimV4l2Node{});
        BoxOnTheFrameRoad::SetUp();
        fake.profile().count = 0;
        fake.profile().name.clear();
        panel->enumCamList(true);
    }
    void TearDown() override
    {
        BoxOnTheFrameRoad::TearDown();
        EXPECT_EQ(0, sim.openFds());
    }
    SimV4l2 sim;
};

TEST_F(Video4Linux2Kind, QuickSaveFailureBoxHeldWhileRecordingLeavesNoHole)
{
    clickFirst();
    ASSERT_NE(nullptr, panel->curCamera());
    quickSaveFailsWhileRecording(30, false);
}

} // namespace wxcamera_frames_box_test
} // namespace
} // namespace calvex::test

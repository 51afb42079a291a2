// A recording of the camera-library camera onto a disk that really fills, through the real
// video writer: the first failed write ends the recording by itself within about a second, as
// a Stop would (the record button says Record again, the status bar's recording time goes),
// one message names the file, the system's text of the cause and the frames the file holds
// (the count its reader finds), and the file reads back with what was written before the
// failure.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QStatusBar>

#include <gtest/gtest.h>

#include "app/camera/wxlibloader.h"
#include "app/camera/wxucamera.h"
#include "app/format_id_text.h"
#include "app/panels/wxsavepanel.h"
#include "app/wxsetdlg.h"
#include "app/wxstatusbaritem.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/app/support/capture_panel_test_access.h"
#include "tests/calvexnam/ffprobe_stream.h"
#include "tests/calvexnam/mp4_probe.h"
#include "tests/calvexnam/ser_file.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/failing_disk.h"

namespace calvex::test
{
namespace
{
namespace wxucamera_disk_test
{

using Clock = std::chrono::steady_clock;

// What the real writer did, seen from the recording's writer thread.
struct DiskWrites {
    decltype(WXLibLoader::Nam_WriteVideo) real = nullptr;
    std::atomic<int> good{0};
    std::atomic<bool> failed{false};
    std::atomic<int64_t> failedAtUs{0}; // steady clock
};
DiskWrites &writes()
{
    static DiskWrites w;
    return w;
}

int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// A frame's number, stamped into its first pixel by the frame source.
int stampOf(const uint8_t *px)
{
    return px[2] == 0xA5 ? px[0] | px[1] << 8 : -1;
}

// ffprobe, where it is installed, counts the frames the project's reader found.
void expectFfprobeCounts(const std::string &path, int frames)
{
    const std::string ff = ffprobeStream(path);
    if (!ff.empty()) {
        EXPECT_NE(std::string::npos, ff.find("nb_read_frames=" + std::to_string(frames) + "\n"))
            << ff;
    }
}

class RecordOnAFullDisk : public ContainerFixture
{
protected:
    static constexpr unsigned kW = 640, kH = 480;

    void SetUp() override
    {
        ContainerFixture::SetUp();
        identityStrings({"ids_reco", "ids_stop", "ids_record"})
            .insert("ids_recordfail2", "stopped: %s (%s) in the file %d", false);
        writes().real = loader.Nam_WriteVideo; // the real writer of the output directory
        loader.Nam_WriteVideo = [](void *writer, const void *frame, int64_t ms) noexcept {
            DiskWrites &w = writes();
            const int r = w.real(writer, frame, ms);
            const int cause = errno; // the recorder reads it right after this returns
            if (r == 0) {
                ++w.good;
            } else if (!w.failed.exchange(true)) {
                w.failedAtUs = nowUs();
            }
            errno = cause;
            return r;
        };
        FakeProfile profile = colourProfile();
        profile.model.res[0] = {kW, kH};
        fake.setProfile(profile);
        fake.esize = 0;
        // Noise, so that the encoder cannot make the frames small; numbered in the first pixel.
        fake.setFrameSource([](unsigned char *dst, unsigned w, unsigned h, unsigned n) {
            uint32_t x = 2463534242u ^ (n * 2654435761u);
            const size_t bytes = size_t((24 * w + 31) / 32) * 4 * h;
            for (size_t i = 0; i < bytes; ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                dst[i] = uint8_t(x);
            }
            dst[0] = uchar(n & 0xff);
            dst[1] = uchar(n >> 8);
            dst[2] = 0xA5;
        });
        panel->enumCamList(true);
    }
    void TearDown() override
    {
        fake.stopStream();
        fake.setFrameSource(nullptr);
        ContainerFixture::TearDown();
    }

    // Records from the camera streaming at fps into folder (type 0 MP4, 1 SER) until the disk
    // fails with cause, then checks what the user sees and what the file holds.
    void recordUntilTheDiskFails(const QString &folder, int type, int cause, double fps)
    {
        writes().good = 0;
        writes().failed = false;
        SSParam p = window->setDlg->savePanel()->getParams();
        p.videoPath = folder;
        p.videoPrefix = "v";
        p.videoType = type;
        window->setDlg->savePanel()->setParams(p);
        clickFirst();
        auto *cam = qobject_cast<WxUCamera *>(panel->curCamera());
        ASSERT_NE(nullptr, cam);
        QPushButton *button = WxCapturePanelTestAccess::record(*panel->curCapturePanel());

        int64_t endedAtUs = 0;
        QObject::connect(cam, &WxCamera::stopedRecVideo, cam, [&] { endedAtUs = nowUs(); });
        MessageBoxScript boxes({0x80});
        fake.startStream(fps, 3);
        ASSERT_TRUE(QMetaObject::invokeMethod(cam, "onRecordVideoClicked", Q_ARG(bool, true)));
        ASSERT_TRUE(WxCameraTestAccess::recording(*cam));
        EXPECT_EQ("ids_stop", button->text().toStdString());
        WxCtrlPanelTestAccess::showInfo(*panel);
        EXPECT_FALSE(window->recordItem->text().isEmpty()) << "the recording time shows";

        // The stream goes on until the disk is full; nobody clicks Stop.
        ASSERT_TRUE(waitUntil([] { return writes().failed.load(); }, 60000))
            << writes().good << " frames written and no failure";
        // Within about a second of the failure, with frames still coming.
        const bool ended = waitUntil([&] { return endedAtUs != 0; }, 1000);
        ASSERT_TRUE(ended) << "the recording goes on after the failed write";
        std::cout << "the recording ended " << (endedAtUs - writes().failedAtUs) / 1000.0
                  << " ms after the failed write; " << writes().good << " frames written\n";
        fake.stopStream();

        // What the user sees: one message (its frame count is checked against the file below);
        // Record on the button; no recording time; no "saved" message; the camera still
        // streams.
        const int good = writes().good;
        const QStringList files = QDir(folder).entryList(QDir::Files);
        ASSERT_EQ(1, files.size()) << files.join(", ").toStdString();
        const QString file = QDir(folder).filePath(files[0]);
        ASSERT_TRUE(boxes.settle());
        ASSERT_EQ(1u, boxes.seen.size());
        const auto told = [&](int frames) {
            return formatIdText("stopped: %s (%s) in the file %d",
                                {QDir::toNativeSeparators(file),
                                 QString::fromLocal8Bit(std::strerror(cause)), frames})
                .toStdString();
        };
        EXPECT_FALSE(WxCameraTestAccess::recording(*cam));
        EXPECT_EQ("ids_reco", button->text().toStdString());
        WxCtrlPanelTestAccess::showInfo(*panel);
        EXPECT_TRUE(window->recordItem->text().isEmpty())
            << window->recordItem->text().toStdString();
        EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty())
            << window->statusBar()->currentMessage().toStdString();
        EXPECT_EQ(cam, panel->curCamera());

        // What the file holds: every frame the message counts, readable, and no more.
        const std::string path = file.toStdString();
        if (type == 1) {
            const std::vector<uint8_t> ser = serReadFile(path);
            ASSERT_GE(ser.size(), 178u);
            const uint32_t count = serReadLe<uint32_t>(ser, 38);
            EXPECT_EQ(kW, serReadLe<uint32_t>(ser, 26));
            EXPECT_EQ(kH, serReadLe<uint32_t>(ser, 30));
            EXPECT_EQ(uint32_t(good), count) << "the header counts the whole frames";
            const size_t frameBytes = size_t(kW) * kH * 3;
            ASSERT_GE(ser.size(), 178 + frameBytes * count);
            const int first = count ? stampOf(ser.data() + 178) : 0;
            for (uint32_t k = 0; k < count; ++k)
                EXPECT_EQ(first + int(k), stampOf(ser.data() + 178 + frameBytes * k)) << k;
            expectFfprobeCounts(path, int(count));
            EXPECT_EQ(told(int(count)), boxes.seen[0].text.toStdString());
        } else {
            const Probe mp4 = probe(path);
            const int frames = int(mp4.rgb.size());
            EXPECT_EQ(0, mp4.decodeErrors);
            EXPECT_EQ(int(kW), mp4.width);
            EXPECT_GT(frames, 0) << "the MP4 cannot be read after the failure";
            std::cout << "the MP4 holds " << frames << " of the " << good << " frames written\n";
            expectFfprobeCounts(path, frames);
            EXPECT_EQ(told(frames), boxes.seen[0].text.toStdString());
            EXPECT_LE(frames, good);
            // The writer keeps up to half a second of frames for the fragment it is making and
            // its encoder up to another half second: about a second of what it took may be
            // lost (a fifth more for frames the stream's clock stamps close together).
            EXPECT_GE(frames, good - int(1.2 * fps)) << "more than about a second lost";
        }
        panel->closeDevice();
    }
};

// The recordings each way of failing is tried with: the disk or the limit in bytes, and the
// camera's rate.
struct DiskCase {
    const char *what;
    int type; // the save panel's video type: 0 MP4, 1 SER
    uint64_t bytes;
    double fps;
};
const DiskCase kDiskCases[] = {{"SER", 1, uint64_t(8) << 20, 50},
                               {"MP4", 0, uint64_t(6) << 20, 50},
                               {"MP4 at 25 frames/s", 0, uint64_t(6) << 20, 25}};

TEST_F(RecordOnAFullDisk, ATmpfsThatFillsEndsTheRecordingWithTheCause)
{
    for (const DiskCase &c : kDiskCases) {
        SCOPED_TRACE(c.what);
        // Made here, on the test's thread, before the recording's writer thread starts: the
        // writer shares the disk's mount namespace.
        const SmallDisk disk(c.bytes);
        if (!disk.ok())
            GTEST_SKIP() << "no small file system to fill: " << disk.reason();
        recordUntilTheDiskFails(QString::fromStdString(disk.path()), c.type, ENOSPC, c.fps);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(RecordOnAFullDisk, AFileSizeLimitEndsTheRecordingWithTheCause)
{
    for (const DiskCase &c : kDiskCases) {
        SCOPED_TRACE(c.what);
        FileSizeLimit limit(c.bytes);
        ASSERT_TRUE(limit.ok());
        recordUntilTheDiskFails(dir.file(QString("limited-") + c.what), c.type, EFBIG, c.fps);
        if (HasFatalFailure())
            return;
    }
}

} // namespace wxucamera_disk_test
} // namespace
} // namespace calvex::test

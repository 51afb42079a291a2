#pragma once
// Recordings of a simulated camera's numbered frames, as the tests of what runs beside a
// recording need them: every frame handed to the video writer is noted with its time, so that
// a test can tell a frame lost or a pause between frames.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/camera/wxlibloader.h"
#include "app/camera/wxucamera.h"
#include "app/panels/wxsavepanel.h"
#include "app/save_worker.h"
#include "app/wxsetdlg.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/calvexnam/ser_file.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/imagepro/synthetic_scene.h"

namespace calvex::test
{

// The frame numbers the video writer was handed, in order; the frames go on to the real writer.
// The recording's writer thread adds to it, under writtenMutex().
inline std::vector<int> &writtenFrames()
{
    static std::vector<int> frames;
    return frames;
}
// When each of them was written.
inline std::vector<std::chrono::steady_clock::time_point> &writtenAt()
{
    static std::vector<std::chrono::steady_clock::time_point> at;
    return at;
}
inline std::mutex &writtenMutex()
{
    static std::mutex m;
    return m;
}
inline std::vector<int> writtenSoFar()
{
    std::lock_guard<std::mutex> lock(writtenMutex());
    return writtenFrames();
}
inline decltype(WXLibLoader::Nam_WriteVideo) g_realWrite = nullptr;

// A frame's number, stamped into its first pixel by the frame source below.
inline int stampOf(const uchar *px)
{
    return px[2] == 0xA5 ? px[0] | px[1] << 8 : -1;
}

class RecordWhileProcessing : public ContainerFixture
{
protected:
    void SetUp() override
    {
        ContainerFixture::SetUp();
        identityStrings({"ids_stitch", "ids_edf"});
        {
            std::lock_guard<std::mutex> lock(writtenMutex());
            writtenFrames().clear();
            writtenAt().clear();
        }
        g_realWrite = loader.Nam_WriteVideo;
        loader.Nam_WriteVideo = [](void *writer, const void *frame, int64_t ms) noexcept {
            {
                std::lock_guard<std::mutex> lock(writtenMutex());
                writtenFrames().push_back(stampOf(static_cast<const uchar *>(frame)));
                writtenAt().push_back(std::chrono::steady_clock::now());
            }
            return g_realWrite(writer, frame, ms);
        };
        SSParam p;
        p.videoPath = dir.file("movies");
        p.videoPrefix = "v";
        p.videoType = 1; // SER: every frame is kept as it came
        window->setDlg->savePanel()->setParams(p);
    }
    void TearDown() override
    {
        fake.setFrameSource(nullptr);
        ContainerFixture::TearDown();
    }
};

// Milliseconds from a to b.
inline double streamMs(std::chrono::steady_clock::time_point a,
                       std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A 2048 x 1534 camera whose numbered frames keep coming at a camera's pace through the
// library's short queue of three frames, recorded as SER. The GUI thread pulls the frames: held
// long enough, it lets the queue overflow and the recording loses frames. The movie goes to
// memory where there is a memory file system, so that the disk's write-back never stalls the
// writer.
class RecordAStream : public RecordWhileProcessing
{
protected:
    static constexpr unsigned kW = 2048, kH = 1534;

    void SetUp() override
    {
        RecordWhileProcessing::SetUp();
        FakeProfile profile = colourProfile();
        profile.model.res[0] = {kW, kH};
        fake.setProfile(profile);
        fake.esize = 0;
        base = SyntheticScene(int(kW), int(kH), 515).crop(0, 0, int(kW), int(kH));
        fake.setFrameSource([this](unsigned char *dst, unsigned w, unsigned h, unsigned n) {
            std::memcpy(dst, base.data(),
                        std::min(base.size(), size_t(SyntheticScene::stride(int(w))) * h));
            dst[0] = uchar(n & 0xff);
            dst[1] = uchar(n >> 8);
            dst[2] = 0xA5;
        });
        panel->enumCamList(true);
        clickFirst();
        cam = qobject_cast<WxUCamera *>(panel->curCamera());
        ASSERT_NE(nullptr, cam);
        const bool memoryFiles = QDir("/dev/shm").exists();
        if (memoryFiles)
            shm = std::make_unique<QTemporaryDir>("/dev/shm/calvex-movies-XXXXXX");
        movies = shm && shm->isValid() ? shm->path() : dir.file("movies");
        SSParam p;
        p.videoPath = movies;
        p.videoPrefix = "v";
        p.videoType = 1;
        window->setDlg->savePanel()->setParams(p);
        QObject::connect(cam, &WxCamera::showStitchImage, cam, [this] { ++reports; });
        WxUCameraTestAccess::record(*cam);
        ASSERT_TRUE(WxCameraTestAccess::recording(*cam));
    }
    void TearDown() override
    {
        fake.stopStream();
        RecordWhileProcessing::TearDown();
    }

    static int written() { return int(writtenSoFar().size()); }
    // The camera's rate, or 2 frames a second under the thread sanitizer, which makes the GUI
    // thread's work on every frame many times slower.
    static constexpr double pace(double fps)
    {
#if defined(__SANITIZE_THREAD__)
        static_cast<void>(fps);
        return 2;
#else
        return fps;
#endif
    }
    void startStream(double fps)
    {
        fake.startStream(fps, 3);
        ASSERT_TRUE(waitUntil([&] { return written() >= 5; }));
    }
    // Ends the stream, lets the program take what is still queued and stops the recording.
    void endRecording()
    {
        fake.stopStream();
        ASSERT_TRUE(waitUntil([&] { return fake.streamQueued() == 0; }));
        QCoreApplication::processEvents();
        WxUCameraTestAccess::record(*cam); // stops the recording
        ASSERT_FALSE(WxCameraTestAccess::recording(*cam));
    }
    // Ends the stream and the recording: every frame the camera made is in the file, in order.
    void expectEveryFrameRecorded()
    {
        endRecording();
        if (HasFatalFailure())
            return;

        EXPECT_EQ(0u, fake.streamLost()) << "frames lost in the library's queue";
        const int made = int(fake.streamMade());
        std::vector<int> expected(static_cast<size_t>(made));
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(expected, writtenFrames()) << writtenFrames().size() << " of " << made;

        const QStringList files = QDir(movies).entryList({"*.ser"}, QDir::Files);
        ASSERT_EQ(1, files.size());
        QFile f(movies + "/" + files[0]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray header = f.read(178);
        ASSERT_EQ(178, header.size());
        const quint32 count =
            serReadLe<quint32>(reinterpret_cast<const uint8_t *>(header.constData()), 38);
        EXPECT_EQ(quint32(made), count);
        EXPECT_EQ(178 + qint64(kW) * kH * 3 * count + 8 * qint64(count), f.size());
    }
    // The longest pause between recorded frames from..to.
    static double longestGap(int from, int to)
    {
        std::lock_guard<std::mutex> lock(writtenMutex());
        double gap = 0;
        const int n = int(writtenAt().size());
        for (int i = std::max(1, from); i < std::min(to, n); ++i)
            gap = std::max(gap, streamMs(writtenAt()[size_t(i - 1)], writtenAt()[size_t(i)]));
        return gap;
    }

    std::vector<uint8_t> base;
    WxUCamera *cam = nullptr;
    std::unique_ptr<QTemporaryDir> shm;
    QString movies;
    int reports = 0;
};

// Holds the first step of every save on its worker until the recording has ten frames more
// than when it began (at most 20 s): a save that takes its time. Lives as long as the test.
class HeldSave
{
public:
    explicit HeldSave(std::function<int()> written)
    {
        SaveWorker::setJobHook([this, written] {
            if (tried_.exchange(true))
                return; // the others run as they come
            const int goal = written() + 10;
            QElapsedTimer waited;
            waited.start();
            while (written() < goal && waited.elapsed() < 20000)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            held_ = written() >= goal;
        });
    }
    ~HeldSave() { SaveWorker::setJobHook(nullptr); }
    // Whether the frames kept coming while the save was held.
    bool held() const { return held_; }
    bool tried() const { return tried_; }

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> tried_{false};
};

} // namespace calvex::test

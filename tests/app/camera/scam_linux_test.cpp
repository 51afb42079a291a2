// The Video4Linux2 device layer over the simulated device: controls, the exposure range in
// units of 100 µs, enumeration, configuration and its failures, streaming, loss of the device
// and the YUYV conversion.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include "app/camera/scam_linux.h"
#include "app/camera/wxscmoscameralinux.h"
#include "app/camera/wxscmoslinux.h"
#include "tests/support/app/sim_v4l2.h"
#include "tests/support/task_limit.h"

namespace calvex::test
{
namespace
{

// Polls cond on the calling thread and runs that thread's Qt events between polls, so signals
// queued from a capture thread reach the test while it waits. The time limit is looked at only
// after cond has come out false, so a condition that already holds returns true even with ms at 0,
// and without an event being processed.
template <typename F> bool waitUntil(F cond, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// The conversion written out once more, plainly.
void naiveRgb(int y, int u, int v, int out[3])
{
    // Chroma is centred on 128, so U = V = 128 leaves all three channels equal to Y.
    const double du = u - 128, dv = v - 128;
    const double r = y + 1.370705 * dv;
    const double g = y - 0.698001 * dv - 0.337633 * du;
    const double b = y + 1.732446 * du;
    for (int i = 0; i < 3; ++i) {
        const double c = i == 0 ? r : i == 1 ? g : b;
        // int() cuts the fraction off before the clamp. For Y = U = V = 255, green is 255 - 88.646
        // - 42.879 = 123.47 and becomes 123, while red and blue pass 255 and are clamped. The
        // exact comparisons below depend on cutting, not rounding.
        out[i] = std::clamp(int(c), 0, 255);
    }
}

class DeviceLayer : public ::testing::Test
{
protected:
    // A node with the controls the tests use. In each row the first two numbers are the range and
    // the fourth is the default. The balance and temperature rows end in a value that differs from
    // the default (77 against 50, 5000 against 4600), so a test can tell which of the two came
    // back.
    SimV4l2Node camNode()
    {
        SimV4l2Node n;
        n.controls[V4L2_CID_EXPOSURE_AUTO] = {0, 3, 1, 3, 3};
        n.controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {3, 2047, 1, 156, 156};
        n.controls[V4L2_CID_POWER_LINE_FREQUENCY] = {0, 2, 1, 1, 1};
        n.controls[V4L2_CID_HFLIP] = {0, 1, 1, 0, 0};
        n.controls[V4L2_CID_VFLIP] = {0, 1, 1, 0, 0};
        n.controls[V4L2_CID_RED_BALANCE] = {0, 255, 1, 50, 77};
        n.controls[V4L2_CID_BLUE_BALANCE] = {0, 255, 1, 50, 77};
        n.controls[V4L2_CID_WHITE_BALANCE_TEMPERATURE] = {2800, 6500, 1, 4600, 5000};
        return n;
    }
    // The node has to be in sim before this is called, because building the WXSCMOSLINUX already
    // configures the device and maps its buffers. The record goes to the new object as a raw
    // pointer and is not freed here.
    std::unique_ptr<WXSCMOSLINUX> device(const std::string &name = "video0")
    {
        auto *rec = new v4l2_device;
        // The path bytes live in a temporary that ends with this statement, so the pointer is good
        // only during the call.
        initDeviceRecord(rec, sim.path(name).toLocal8Bit().constData());
        return std::make_unique<WXSCMOSLINUX>(rec);
    }
    // Empties the log as it returns it, so each expectation sees just the calls made since the
    // previous take().
    std::vector<std::string> take()
    {
        auto l = sim.log();
        sim.clearLog();
        return l;
    }

    // A fixture member, so every test starts with its own simulated devices, and a device held in
    // a test body is destroyed before the simulation it talks to.
    SimV4l2 sim;
};

TEST_F(DeviceLayer, ControlTable)
{
    sim.addNode(camNode());
    auto dev = device();
    // Drops whatever building the device logged, leaving only the setter calls for the
    // comparisons.
    sim.clearLog();
    using L = std::vector<std::string>;
    dev->setAutoExposure(true);
    dev->setAutoExposure(false);
    EXPECT_EQ((L{"S_CTRL(EXPOSURE_AUTO,3)", "S_CTRL(EXPOSURE_AUTO,1)"}), take());
    // The ePower numbers are shifted against the control's menu: 0 writes 1 (50 Hz), 1 writes 2
    // (60 Hz) and 2 writes 0 (disabled).
    dev->setPowerFrequency(ePower(0));
    dev->setPowerFrequency(ePower(1));
    dev->setPowerFrequency(ePower(2));
    EXPECT_EQ((L{"S_CTRL(POWER_LINE_FREQUENCY,1)", "S_CTRL(POWER_LINE_FREQUENCY,2)",
                 "S_CTRL(POWER_LINE_FREQUENCY,0)"}),
              take());
    dev->setFlipMode(eFlipH, 1);
    // A flag of 5 must arrive as 1, since the control's range is 0 to 1.
    dev->setFlipMode(eFlipV, 5);
    EXPECT_EQ((L{"S_CTRL(HFLIP,1)", "S_CTRL(VFLIP,1)"}), take());

    // The value 3 lies outside the menu and reads as ePower(2). The last row fails the read while
    // the control holds 1, which would give ePower(0) if the error were ignored.
    const struct {
        int control;
        bool fails;
        ePower want;
    } power[] = {
        {1, false, ePower(0)}, {2, false, ePower(1)}, {3, false, ePower(2)}, {1, true, ePower(2)}};
    for (const auto &p : power) {
        // A scripted failure stays on the node until it is cleared, so the failing row has to come
        // last.
        sim.script("video0", [&](SimV4l2Node &n) {
            n.controls[V4L2_CID_POWER_LINE_FREQUENCY].value = p.control;
            if (p.fails)
                n.fail[VIDIOC_G_CTRL] = EIO;
        });
        EXPECT_EQ(p.want, dev->getPowerFrequency()) << p.control << " " << p.fails;
    }
    // Without this, reading a control would go on failing for the rest of the test.
    sim.script("video0", [](SimV4l2Node &n) { n.fail.clear(); });

    // These read back nothing from the device.
    EXPECT_EQ(0, dev->getWBRed());
    // The node holds 77 here and 5000 as temperature, so a getter that did ask the device would
    // not answer 0.
    EXPECT_EQ(0, dev->getWBBlue());
    EXPECT_EQ(0, dev->getColorTempture());

    // Three distinct odd values show that a query for an absent control leaves every output as the
    // caller set it.
    long min = -7, max = -8, def = -9;
    dev->getDefaultHue(&min, &max, &def); // no such control
    EXPECT_EQ(-7, min);
    EXPECT_EQ(-8, max);
    EXPECT_EQ(-9, def);
    dev->getDefaultWBRed(&min, &max, &def);
    EXPECT_EQ(0, min);
    EXPECT_EQ(255, max);
    EXPECT_EQ(50, def);

    EXPECT_TRUE(dev->isTemptureSupported());
    // The control is still there and keeps its maximum, but a minimum of 0 instead of 2800 must
    // turn the answer to false. The changed answer also shows that the first one was not kept.
    sim.script("video0", [](SimV4l2Node &n) {
        n.controls[V4L2_CID_WHITE_BALANCE_TEMPERATURE] = {0, 6500, 1, 4600, 4600};
    });
    EXPECT_FALSE(dev->isTemptureSupported());
}

TEST_F(DeviceLayer, ExposureInHundredMicroseconds)
{
    sim.addNode(camNode());
    auto dev = device();
    long min = 0, max = 0, def = 0;
    // The control counts in units of 100 µs and the class answers in µs: 3 becomes 300, 2047
    // becomes 204700 and 156 becomes 15600.
    dev->getDefaultExposureTime(&min, &max, &def);
    EXPECT_EQ(300, min);
    EXPECT_EQ(204700, max);
    EXPECT_EQ(15600, def);
    // The second call must be answered from what the first one learned, so the count of range
    // queries may not grow.
    const int queries = sim.calls(VIDIOC_QUERYCTRL);
    dev->getDefaultExposureTime(&min, &max, &def);
    EXPECT_EQ(queries, sim.calls(VIDIOC_QUERYCTRL));
    EXPECT_EQ(15600, def);

    // 10000 / 100 is 100. 123 µs would be 1 and is raised to the minimum 3; 4000000 µs would be
    // 40000 and is held to the maximum 2047. 25049 µs becomes 250, and as the last row it sets up
    // the read after the loop.
    const struct {
        long us;
        int value;
    } cases[] = {{10000, 100}, {123, 3}, {4000000, 2047}, {25049, 250}};
    for (const auto &c : cases) {
        dev->setExposureTime(c.us);
        EXPECT_EQ(c.value, sim.control("video0", V4L2_CID_EXPOSURE_ABSOLUTE)) << c.us;
    }
    // The control keeps whole units only, so the 49 µs of the last request are gone: 250 * 100 =
    // 25000.
    EXPECT_EQ(25000, dev->getExposureTime());
}

TEST_F(DeviceLayer, Enumeration)
{
    SimV4l2Node n = camNode();
    n.formats.clear();
    // Twelve formats and twelve intervals each go past the ten that the record keeps of either.
    for (int i = 0; i < 12; ++i) {
        SimV4l2Format f;
        // The last character differs for each i, so no two filler formats share a code; entry 0 is
        // replaced by MJPEG after the loop.
        f.pixfmt = i == 1 ? V4L2_PIX_FMT_YUYV : v4l2_fourcc('A', 'B', 'C', char('0' + i));
        f.sizes = {{640, 480}, {320, 240}, {1280, 720}};
        f.stepwiseSize = true;
        f.intervals = 12;
        n.formats.push_back(f);
    }
    n.formats[0].pixfmt = V4L2_PIX_FMT_MJPEG;
    sim.addNode(n);
    auto dev = device();
    const v4l2_device &rec = *dev->record();
    EXPECT_EQ(10, rec.formatCount);
    // The stepwise entry ends the list; intervals stop at ten.
    EXPECT_EQ(3u, rec.formats[1].sizeCount);
    EXPECT_EQ(10u, rec.formats[1].sizes[0].intervalCount);
    EXPECT_EQ(1, yuyvFormatIndex(&rec));

    const QList<QSize> first = dev->getSupportResolution();
    EXPECT_EQ((QList<QSize>{{640, 480}, {320, 240}, {1280, 720}}), first);
    // Asking again must give the same list, not one with the sizes appended a second time.
    EXPECT_EQ(first, dev->getSupportResolution());
    // The capture format is the YUYV entry though MJPG comes first.
    EXPECT_EQ(V4L2_PIX_FMT_YUYV, rec.format.fmt.pix.pixelformat);
    // With nothing chosen yet, the resolution is the first size of the YUYV entry.
    int w = 0, h = 0;
    dev->getResolution(&w, &h);
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
}

TEST_F(DeviceLayer, ConfigurationFailuresLeaveNothingOpen)
{
    // One row for each step of the set-up that can go wrong. A step that fails late, such as mmap,
    // leaves an open descriptor and requested buffers to undo, while a failed open leaves nothing.
    // A grant of one buffer is no error from the driver, but must still count as a failure.
    const struct {
        const char *what;
        std::function<void(SimV4l2Node &)> script;
    } cases[] = {
        {"open", [](SimV4l2Node &n) { n.openable = false; }},
        {"CROPCAP", [](SimV4l2Node &n) { n.fail[VIDIOC_CROPCAP] = EINVAL; }},
        {"S_FMT", [](SimV4l2Node &n) { n.fail[VIDIOC_S_FMT] = EINVAL; }},
        {"REQBUFS", [](SimV4l2Node &n) { n.fail[VIDIOC_REQBUFS] = ENOMEM; }},
        {"one buffer", [](SimV4l2Node &n) { n.grant = 1; }},
        {"QUERYBUF", [](SimV4l2Node &n) { n.fail[VIDIOC_QUERYBUF] = EINVAL; }},
        {"mmap", [](SimV4l2Node &n) { n.fail[SimV4l2::kMmap] = ENOMEM; }},
    };
    sim.addNode(camNode());
    for (const auto &c : cases) {
        // Puts the node back to its defaults before the row's fault is applied; otherwise the
        // faults of earlier rows would add up and hide which step failed.
        sim.script("video0", [](SimV4l2Node &n) { n = SimV4l2Node{}; });
        sim.script("video0", c.script);
        v4l2_device rec;
        initDeviceRecord(&rec, sim.path("video0").toLocal8Bit().constData());
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = 640;
        f.fmt.pix.height = 480;
        f.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        EXPECT_EQ(-1, setup_device(&rec, f)) << c.what;
        // The record's own field and the simulation's count are both checked, because a field set
        // to -1 does not prove that the descriptor was closed.
        EXPECT_EQ(-1, rec.fd) << c.what;
        EXPECT_EQ(0, sim.openFds()) << c.what;
        EXPECT_EQ(0, sim.mappings()) << c.what;
    }
    // A failing configuration makes the start fail too.
    sim.script("video0", [](SimV4l2Node &n) {
        // Also removes the mmap failure left by the last row, so that S_FMT is the one step that
        // fails.
        n = SimV4l2Node{};
        n.fail[VIDIOC_S_FMT] = EINVAL;
    });
    auto dev = device();
    EXPECT_FALSE(dev->startSCMOSCamera());
    EXPECT_EQ(0, sim.openFds());
}

TEST_F(DeviceLayer, MapsAtMostTenBuffers)
{
    SimV4l2Node n = camNode();
    // The driver grants more buffers than the record can hold.
    n.grant = 12;
    sim.addNode(n);
    auto dev = device();
    EXPECT_EQ(10, dev->record()->bufferCount);
    EXPECT_EQ(10, sim.mappings());
    // The device was never started, so destroying it has to release what building it opened and
    // mapped.
    dev.reset();
    EXPECT_EQ(0, sim.mappings());
    EXPECT_EQ(0, sim.openFds());
}

// Frames carry the driver's size and row length, and match the plain conversion of the bars.
TEST_F(DeviceLayer, FramesFollowTheDriversAnswer)
{
    SimV4l2Node n = camNode();
    // The node offers 1920 x 1080 but answers the format request with 1280 x 720 and padded rows,
    // so code that trusted its own request would get the size and the row positions wrong.
    n.formats[0].sizes = {{1920, 1080}};
    n.answerW = 1280;
    n.answerH = 720;
    n.padBytes = 64;
    sim.addNode(n);
    auto dev = device();
    int w = 0, h = 0;
    dev->getResolution(&w, &h);
    EXPECT_EQ(1280, w);
    EXPECT_EQ(720, h);
    std::vector<QImage> frames;
    QObject::connect(dev.get(), &WxSCMOS::imageCome, [&](void *data, int fw, int fh) {
        // This QImage only wraps the sender's memory. The row length is the RGB888 one, rounded up
        // to four bytes: 3 * 1280 = 3840 already fits.
        QImage img(static_cast<const uchar *>(data), fw, fh, (3 * fw + 3) / 4 * 4,
                   QImage::Format_RGB888);
        // copy() takes the pixels out of the sender's buffer, which the test must not rely on once
        // the signal has returned.
        frames.push_back(img.copy());
    });
    ASSERT_TRUE(dev->startSCMOSCamera());
    ASSERT_TRUE(waitUntil([&] { return frames.size() >= 2; }));
    dev->stopSCMOSCamera();
    for (const QImage &img : frames) {
        ASSERT_EQ(QSize(1280, 720), img.size());
        // Every bar appears somewhere in the row, in its exact colour.
        int bars = 0;
        for (int b = 0; b < 8; ++b) {
            const uint8_t *yuv = SimV4l2::barYuv(b);
            int rgb[3];
            naiveRgb(yuv[0], yuv[1], yuv[2], rgb);
            for (int x = 0; x < 1280; x += 8) {
                // The last row is the one to look at: an error in the row length grows with each
                // row and is largest here.
                const QRgb px = img.pixel(x, 719);
                if (qRed(px) == rgb[0] && qGreen(px) == rgb[1] && qBlue(px) == rgb[2]) {
                    ++bars;
                    // Counts a bar once, however many sampled pixels show it, so eight means that
                    // each of the eight was found.
                    break;
                }
            }
        }
        EXPECT_EQ(8, bars);
    }
}

TEST_F(DeviceLayer, ShortFramesAreDropped)
{
    SimV4l2Node n = camNode();
    // One byte short of the last row.
    n.bytesUsed = 640 * 2 * 479 + 2 * 640 - 1;
    sim.addNode(n);
    auto dev = device();
    int frames = 0;
    QObject::connect(dev.get(), &WxSCMOS::imageCome, [&](void *, int, int) { ++frames; });
    ASSERT_TRUE(dev->startSCMOSCamera());
    // Waiting for three drops shows that the stream goes on after a short frame.
    ASSERT_TRUE(waitUntil([&] { return dev->captureThread()->droppedFrames() >= 3; }));
    // Delivers any frame still queued, so that a zero count means none was sent.
    QCoreApplication::processEvents();
    EXPECT_EQ(0, frames);
    // The missing byte is restored while the stream runs; frames must come without a restart.
    sim.script("video0", [](SimV4l2Node &node) { node.bytesUsed = 640 * 2 * 479 + 2 * 640; });
    EXPECT_TRUE(waitUntil([&] { return frames >= 1; }));
    dev->stopSCMOSCamera();
}

// A frame whose image the capture thread gets no memory for (a real limit of the address
// space) is dropped and counted, as one that comes while the last is still in hand: nothing is
// written through a null image, the stream goes on, and frames come again with memory.
TEST_F(DeviceLayer, AFrameWithNoMemoryForItsImageIsDropped)
{
    CALVEX_RUN_IN_MEMORY_LIMITED_CHILD();
    SimV4l2Node n = camNode();
    n.formats[0].sizes = {{1920, 1080}}; // 6.2 MB a converted frame
    sim.addNode(n);
    auto dev = device();
    int frames = 0;
    QObject::connect(dev.get(), &WxSCMOS::imageCome, [&](void *, int, int) { ++frames; });
    ASSERT_TRUE(dev->startSCMOSCamera());
    ASSERT_TRUE(waitUntil([&] { return frames >= 1; }));
    {
        // Leaves 4 << 20 = 4194304 bytes, less than the 1920 * 1080 * 3 = 6220800 one converted
        // frame needs. The limit is bound to this block, and frames are expected again after it.
        CALVEX_LITTLE_MEMORY(little, size_t(4) << 20);
        QCoreApplication::processEvents(); // a frame converted before the limit
        const int shown = frames;
        const int dropped = dev->captureThread()->droppedFrames();
        // Counted from a baseline, since frames may have been dropped for other reasons before the
        // limit.
        ASSERT_TRUE(waitUntil([&] { return dev->captureThread()->droppedFrames() >= dropped + 3; }));
        QCoreApplication::processEvents();
        // One frame more is allowed, as it may have been converted before the limit and delivered
        // after shown was read.
        EXPECT_LE(frames, shown + 1);
    }
    // A fresh baseline, so that only frames shown after the block count as recovery.
    const int shown = frames;
    EXPECT_TRUE(waitUntil([&] { return frames > shown; }));
    dev->stopSCMOSCamera();
}

TEST_F(DeviceLayer, StartStopRoundsLeakNothing)
{
    sim.addNode(camNode());
    auto dev = device();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(dev->startSCMOSCamera()) << i;
        EXPECT_EQ(1, sim.openFds());
        QElapsedTimer t;
        t.start();
        dev->stopSCMOSCamera();
        // The capture thread waits for frames in polls of 200 ms, so a stop may have to sit out
        // one of them; 500 ms leaves room for that but not for a stop that hangs.
        EXPECT_LT(t.elapsed(), 500) << i;
        EXPECT_EQ(0, sim.openFds());
        EXPECT_EQ(0, sim.mappings());
    }
}

// A capture thread the system refuses (a low task limit): the start fails at once, as a start
// that gets no stream does, and leaves the device closed; with threads to be had it streams.
TEST_F(DeviceLayer, AStartWhoseCaptureThreadIsRefusedFailsAndLeavesNothingOpen)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    sim.addNode(camNode());
    auto dev = device();
    {
        // The refusal is bound to this block, so the second start below, on the same object, can
        // have its thread.
        CALVEX_NO_NEW_TASKS(noTasks);
        EXPECT_FALSE(dev->startSCMOSCamera());
    }
    EXPECT_EQ(0, sim.openFds());
    EXPECT_EQ(0, sim.mappings());
    ASSERT_TRUE(dev->startSCMOSCamera());
    dev->stopSCMOSCamera();
    EXPECT_EQ(0, sim.openFds());
}

TEST_F(DeviceLayer, WaitsForFramesWithoutSpinning)
{
    sim.addNode(camNode());
    // Paused before the start, so no frame arrives and every poll runs to its time limit.
    sim.pause(true);
    auto dev = device();
    ASSERT_TRUE(dev->startSCMOSCamera());
    const int polls = sim.polls();
    // Dequeue calls are counted along with polls, since a loop could also spin by asking for a
    // buffer over and over.
    const int dq = sim.calls(VIDIOC_DQBUF);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000)
        QThread::msleep(50);
    // The time really spent, as the sleeps may overrun. For 1000 ms the limit is 1000 / 200 + 2 =
    // 7 calls, and at least one shows that the thread is waiting in poll at all.
    const qint64 ms = t.elapsed();
    const int calls = sim.polls() - polls + sim.calls(VIDIOC_DQBUF) - dq;
    dev->stopSCMOSCamera();
    // One poll per 200 ms, and one more at either end of the window.
    EXPECT_LE(calls, int(ms / 200) + 2);
    EXPECT_GE(calls, 1);
}

TEST_F(DeviceLayer, UnplugEndsTheRunAndIsReportedOnTheGuiThread)
{
    sim.addNode(camNode());
    WXSCMOSCAMERALINUX manager;
    ASSERT_EQ(1, manager.enumSCMOSDevice().size());
    std::unique_ptr<WxSCMOS> dev(manager.createSCMOSCamera(sim.path("video0")));
    ASSERT_TRUE(dev);
    QStringList paths;
    QThread *thread = nullptr;
    // The lambda is connected without a receiver object, so Qt runs it directly in the thread that
    // emits the signal; the thread noted here is therefore the emitting one.
    QObject::connect(&manager, &WXSCMOSCAMERA::scmosHotPlug, [&](QString p) {
        paths << p;
        thread = QThread::currentThread();
    });
    ASSERT_TRUE(dev->startSCMOSCamera());
    // Taken before the unplug and read after the run has ended, so the thread object must outlive
    // its run, up to the stop.
    auto *cam = static_cast<WXSCMOSLINUX *>(dev.get())->captureThread();
    sim.unplug("video0");
    QElapsedTimer t;
    t.start();
    // The thread has to end by itself on losing the device, before anyone calls stop.
    ASSERT_TRUE(waitUntil([&] { return cam->isFinished(); }, 1000));
    ASSERT_TRUE(waitUntil([&] { return !paths.isEmpty(); }));
    // Comparing the whole list also checks that the loss has been reported just once.
    EXPECT_EQ(QStringList{sim.path("video0")}, paths);
    EXPECT_EQ(QCoreApplication::instance()->thread(), thread);
    // Stopping after the thread has already ended must still close the device and unmap its
    // buffers.
    dev->stopSCMOSCamera();
    EXPECT_EQ(0, sim.openFds());
    EXPECT_EQ(0, sim.mappings());
}

TEST(YuyvToRgb, EveryYuvMatchesThePlainFormula)
{
    // One row per Y: all 65536 (U, V) pairs, each as a pixel pair.
    const int w = 2 * 65536;
    std::vector<uint8_t> src(size_t(2 * w)), dst(size_t(3 * w));
    int mismatches = 0;
    for (int y = 0; y < 256; ++y) {
        for (int uv = 0; uv < 65536; ++uv) {
            // A YUYV pair is four bytes, Y U Y V, for two pixels. uv packs U in its high byte and
            // V in its low one: 0x1234 gives U = 0x12 and V = 0x34.
            uint8_t *p = &src[size_t(4 * uv)];
            p[0] = uint8_t(y);
            p[1] = uint8_t(uv >> 8);
            p[2] = uint8_t(y);
            p[3] = uint8_t(uv & 255);
        }
        yuyvToRgbRef(src.data(), 2 * w, w, 1, dst.data(), 3 * w);
        // Ends the reporting after about ten mismatches, so a wrong formula does not print
        // millions of lines.
        for (int uv = 0; uv < 65536 && mismatches < 10; ++uv) {
            int want[3];
            naiveRgb(y, uv >> 8, uv & 255, want);
            for (int k = 0; k < 2; ++k) {
                // A pair gives six RGB bytes, and k picks its first or second pixel.
                const uint8_t *d = &dst[size_t(6 * uv + 3 * k)];
                if (d[0] != want[0] || d[1] != want[1] || d[2] != want[2]) {
                    ADD_FAILURE() << "Y " << y << " U " << (uv >> 8) << " V " << (uv & 255);
                    ++mismatches;
                }
            }
        }
    }
    EXPECT_EQ(0, mismatches);
    const uint8_t grey[4] = {128, 128, 128, 128}, white[4] = {255, 255, 255, 255};
    uint8_t out[6];
    yuyvToRgb(grey, 4, 2, 1, out, 6);
    EXPECT_EQ((std::vector<int>{128, 128, 128}), (std::vector<int>{out[0], out[1], out[2]}));
    // Every byte at 255 is not white: the chroma is far off centre and pulls green down to 123.
    yuyvToRgb(white, 4, 2, 1, out, 6);
    EXPECT_EQ((std::vector<int>{255, 123, 255}), (std::vector<int>{out[0], out[1], out[2]}));
}

// The vector paths this CPU runs, and the dispatching entry, each beside the plain path.
std::vector<
    std::pair<const char *, std::function<bool(const uint8_t *, int, int, int, uint8_t *, int)>>>
yuyvFastPaths()
{
    using namespace std::placeholders;
    // Each entry answers whether the path ran. A vector path this CPU lacks answers false, and the
    // callers then skip it; the dispatching entry returns nothing itself, so its wrapper always
    // answers true.
    return {
        {"ssse3", std::bind(yuyvToRgbWith, YuyvPath::Ssse3, _1, _2, _3, _4, _5, _6)},
        {"avx2", std::bind(yuyvToRgbWith, YuyvPath::Avx2, _1, _2, _3, _4, _5, _6)},
        {"dispatch",
         [](const uint8_t *s, int bpl, int w, int h, uint8_t *d, int stride) {
             yuyvToRgb(s, bpl, w, h, d, stride);
             return true;
         }},
    };
}

TEST(YuyvToRgb, VectorPathsGiveThePlainBytesForEveryYuv)
{
    // One frame row per Y holds all 65536 (U, V) pairs; the second pixel of a pair takes 255 - Y,
    // so every (Y, U, V) meets both pixel positions and every lane of a vector.
    const int w = 2 * 65536;
    std::vector<uint8_t> src(size_t(2 * w)), want(size_t(3 * w)), got(size_t(3 * w));
    for (const auto &[name, convert] : yuyvFastPaths()) {
        int badRows = 0;
        bool ran = true;
        for (int y = 0; y < 256 && ran && badRows < 5; ++y) {
            for (int uv = 0; uv < 65536; ++uv) {
                uint8_t *p = &src[size_t(4 * uv)];
                p[0] = uint8_t(y);
                p[1] = uint8_t(uv >> 8);
                p[2] = uint8_t(255 - y);
                p[3] = uint8_t(uv & 255);
            }
            yuyvToRgbRef(src.data(), 2 * w, w, 1, want.data(), 3 * w);
            ran = convert(src.data(), 2 * w, w, 1, got.data(), 3 * w);
            // got is compared only if the path ran, since otherwise it holds nothing to judge.
            if (ran && want != got) {
                const size_t at = size_t(
                    std::mismatch(want.begin(), want.end(), got.begin()).first - want.begin());
                // Three bytes make a pixel, so byte 7 lies in pixel 2.
                ADD_FAILURE() << name << ": Y " << y << ", first difference at pixel " << at / 3;
                ++badRows;
            }
        }
        if (!ran)
            std::printf("%s: not supported by this CPU, skipped\n", name);
    }
}

TEST(YuyvToRgb, VectorPathsGiveThePlainBytesForEveryLayout)
{
    // Widths around the 16- and 32-pixel steps, odd widths, padded source rows and destination
    // rows padded beyond RGB888's 4-byte rule: bytes past each row's pixels stay as they were.
    const int widths[] = {1, 2, 3, 15, 16, 17, 30, 31, 32, 33, 47, 63, 64, 65, 95, 642, 1921};
    const int srcPads[] = {0, 2, 64};
    // A pad of 5 puts the later rows at addresses that are not multiples of four.
    const int dstPads[] = {0, 5};
    const int h = 3;
    for (const auto &[name, convert] : yuyvFastPaths()) {
        for (int w : widths) {
            for (int srcPad : srcPads) {
                for (int dstPad : dstPads) {
                    const int bpl = 2 * w + srcPad;
                    // For width 17 the 51 pixel bytes round up to 52, and the pad makes 57.
                    const int stride = (3 * w + 3) / 4 * 4 + dstPad;
                    std::vector<uint8_t> src(size_t(bpl) * h);
                    for (size_t i = 0; i < src.size(); ++i)
                        src[i] = uint8_t(i * 151 + (i >> 7) * 29 + w);
                    // Both buffers start with the same fill, so comparing them whole also catches
                    // a path that writes into the padding where the plain one does not.
                    std::vector<uint8_t> want(size_t(stride) * h, 0xA5), got = want;
                    yuyvToRgbRef(src.data(), bpl, w, h, want.data(), stride);
                    if (!convert(src.data(), bpl, w, h, got.data(), stride))
                        break;
                    EXPECT_TRUE(want == got) << name << ": width " << w << ", source pad " << srcPad
                                             << ", destination pad " << dstPad;
                }
            }
        }
    }
}

TEST(YuyvToRgb, OddWidthsReadNothingPastTheRow)
{
    // The last pixel of an odd width has no V within its row; whatever follows the row's bytes
    // (padding, the next row, the end of the buffer) must not change it.
    for (int w : {1, 3, 17, 33}) {
        // The two extra bytes belong to the buffer but not to the row. They sit where the missing
        // half of the last pair would be: for width 3 the last pixel has bytes 4 and 5, and its V
        // would be byte 7.
        std::vector<uint8_t> src(size_t(2 * w) + 2);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(60 + 7 * i);
        std::vector<uint8_t> first(size_t(3 * w)), again(first.size());
        src[2 * w] = 0;
        src[2 * w + 1] = 0;
        yuyvToRgb(src.data(), 2 * w, w, 1, first.data(), 3 * w);
        // From 0 to 255 is the largest change these bytes can make, so a V read from there would
        // show in the last pixel's red and green.
        src[2 * w] = 255;
        src[2 * w + 1] = 255;
        yuyvToRgb(src.data(), 2 * w, w, 1, again.data(), 3 * w);
        EXPECT_TRUE(first == again) << "width " << w;
    }
}

} // namespace
} // namespace calvex::test

// Discovery, naming and hot plug of Video4Linux2 devices over the simulated device.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include "app/camera/wxscmos.h"
#include "app/camera/wxscmoscameralinux.h"
#include "tests/support/app/sim_v4l2.h"

namespace calvex::test
{
namespace
{

// Each wait runs the event loop for at most 50 ms and returns early on a signal, so queued signals
// and timers are served between checks. A slice that times out only loops again. Extra signals
// also pass, so callers check exact counts themselves.
bool waitSpy(QSignalSpy &spy, int count, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (spy.count() < count && t.elapsed() < ms)
        spy.wait(50);
    return spy.count() >= count;
}

// Fields not set here keep the defaults of SimV4l2Node, which the tests expect to be listed as a
// usable camera.
SimV4l2Node node(const std::string &name, const std::string &card = "USB Cam")
{
    SimV4l2Node n;
    n.name = name;
    n.card = card;
    return n;
}

TEST(V4l2Discovery, ListsYuyvStreamingCaptureNodesOnly)
{
    SimV4l2 sim;
    sim.addNode(node("video0"));
    SimV4l2Node meta = node("video1", "Meta");
    meta.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    sim.addNode(meta);
    sim.addNode(node("video2"));
    SimV4l2Node out = node("video3", "Out");
    out.deviceCaps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
    sim.addNode(out);
    SimV4l2Node noStream = node("video4", "Read");
    noStream.deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE;
    sim.addNode(noStream);
    SimV4l2Node mjpg = node("video5", "Mjpg");
    // Only the pixel format differs from a listed node, so the format alone must rule this one
    // out.
    mjpg.formats[0].pixfmt = V4L2_PIX_FMT_MJPEG;
    sim.addNode(mjpg);
    SimV4l2Node locked = node("video6", "Locked");
    locked.openable = false;
    sim.addNode(locked);
    // Without V4L2_CAP_DEVICE_CAPS the node's capabilities are what counts.
    SimV4l2Node old = node("video12", "Old");
    old.caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    old.deviceCaps = 0;
    sim.addNode(old);

    WXSCMOSCAMERALINUX manager;
    const QVector<WXSCMOSDev> list = manager.enumSCMOSDevice();
    // Of the eight nodes, video0, video2 and video12 remain, in that order; sorting the names as
    // text would put video12 before video2.
    ASSERT_EQ(3, list.size());
    EXPECT_EQ(sim.path("video0"), list[0].id);
    // Two listed nodes share the card name, so the node name is added to tell them apart. "Old" is
    // unique and stays bare.
    EXPECT_EQ("USB Cam (video0)", list[0].name);
    EXPECT_EQ(sim.path("video2"), list[1].id);
    EXPECT_EQ("USB Cam (video2)", list[1].name);
    EXPECT_EQ(sim.path("video12"), list[2].id);
    EXPECT_EQ("Old", list[2].name);
    EXPECT_EQ(0, sim.openFds());

    // The first path was never added; the second exists but captures metadata only.
    EXPECT_EQ(nullptr, manager.createSCMOSCamera(sim.path("video9")));
    EXPECT_EQ(nullptr, manager.createSCMOSCamera(sim.path("video1")));
    std::unique_ptr<WxSCMOS> dev(manager.createSCMOSCamera(sim.path("video2")));
    ASSERT_TRUE(dev);
    EXPECT_EQ(3, dev->type());
    // The device keeps its own record: a new listing does not disturb it.
    manager.enumSCMOSDevice();
    EXPECT_EQ(2, dev->getSupportResolution().size());
}

TEST(V4l2Discovery, CardNameIsBoundedAndUtf8)
{
    SimV4l2 sim;
    // 32 bytes, no terminator, with a two-byte character.
    sim.addNode(node("video0", "Kamera \xc3\xa9 0123456789abcdefghijklm"));
    WXSCMOSCAMERALINUX manager;
    const QVector<WXSCMOSDev> list = manager.enumSCMOSDevice();
    ASSERT_EQ(1, list.size());
    // The card given is 7 + 2 + 1 + 10 + 13 = 33 bytes, so the final "m" is cut and the two-byte
    // character counts as one in the result.
    EXPECT_EQ(QString::fromUtf8("Kamera \xc3\xa9 0123456789abcdefghijkl"), list[0].name);
}

TEST(V4l2Discovery, NodeFilesComingAndGoingAreReportedOnce)
{
    SimV4l2 sim;
    sim.addNode(node("video0"));
    WXSCMOSCAMERALINUX manager;
    ASSERT_EQ(1, manager.enumSCMOSDevice().size());
    // The spies are attached after the first listing, so they count later changes only.
    QSignalSpy plug(&manager, &WXSCMOSCAMERALINUX::devicePlug);
    QSignalSpy hot(&manager, &WXSCMOSCAMERA::scmosHotPlug);

    sim.addNode(node("video2", "Other"));
    ASSERT_TRUE(waitSpy(hot, 1));
    EXPECT_EQ(sim.path("video2"), hot[0][0].toString());
    // Checked without another wait: devicePlug must have been emitted by the time the wait on
    // scmosHotPlug ends.
    ASSERT_EQ(1, plug.count());
    EXPECT_EQ(2, plug[0][0].value<QVector<WXSCMOSDev>>().size());

    sim.removeNode("video0");
    ASSERT_TRUE(waitSpy(hot, 2));
    // Removal uses the same signal as arrival; the size of the list tells them apart.
    EXPECT_EQ(sim.path("video0"), hot[1][0].toString());
    ASSERT_EQ(2, plug.count());
    EXPECT_EQ(1, plug[1][0].value<QVector<WXSCMOSDev>>().size());

    // A change that leaves the set as it was reports nothing.
    QFile f(sim.path("notes.txt"));
    f.open(QIODevice::WriteOnly);
    f.close();
    // The manager outlives this wait, so destroyed cannot fire and the event loop runs for the
    // whole time, twice the listing delay.
    QSignalSpy settle(&manager, &QObject::destroyed);
    settle.wait(WXSCMOSCAMERALINUX::kReListDelayMs * 2);
    EXPECT_EQ(2, hot.count());
    EXPECT_EQ(2, plug.count());
}

} // namespace
} // namespace calvex::test

// The camera object base: what a kind that overrides nothing answers, the exposure-slider
// mapping, the per-camera settings and the status texts.

#include "app/camera/wxcamera.h"

#include <QSettings>
#include <QSignalSpy>

#include "app/app_globals.h"
#include "app/appclock.h"
#include "tests/support/app/camera_test_access.h"

namespace calvex::test
{
namespace
{
namespace wxcamera_test
{

struct PlainCamera : WxCamera {
    using WxCamera::loadParamsCfg;
};

struct ThermoCamera : WxCamera {
    float t = -12.5f;
    float getTemp() const override { return t; }
};

using Access = WxCameraTestAccess;
using CameraBase = CameraFixture;

TEST_F(CameraBase, AKindThatOverridesNothing)
{
    PlainCamera c;
    EXPECT_EQ(0, c.camType());
    EXPECT_EQ(1, c.openDevice());
    EXPECT_EQ(nullptr, c.loadParamsCfg());
    EXPECT_EQ(-999, c.getTemp());
    EXPECT_EQ("", c.tempInfo(true).toStdString());
    EXPECT_EQ("ids_framerate: 0.0, ids_frame: 0", c.fpsInfo().toStdString());
    EXPECT_EQ(1.0, c.getResolutionRatio(3));
    // The header describes an empty 24-bit frame.
    EXPECT_EQ(40u, c.header().biSize);
    EXPECT_EQ(24, c.header().biBitCount);
    EXPECT_EQ(1, c.header().biPlanes);
    // The rate is shown only once frames are counted.
    Access::libFrameCount(c) = 7;
    Access::libFrameRate(c) = 12.34f;
    EXPECT_EQ("ids_framerate: 12.3, ids_frame: 7", c.fpsInfo().toStdString());
}

TEST_F(CameraBase, FrameSizesBeyondAnyBufferAreRefused)
{
    PlainCamera c;
    ASSERT_TRUE(Access::setHeader(c, 640, 480));
    // 24-bit rows padded to 4 bytes; at most INT_MAX bytes in all (a QImage counts in int).
    struct Case {
        int w, h;
        bool accepted;
        uint32_t bytes;
    } cases[] = {
        {643, 3, true, 1932u * 3u},
        {0, 0, true, 0u},
        {4, 178956970, true, 2147483640u},
        {4, 178956971, false, 0u},
        {1000000, 750000, false, 0u},
        {1000000, 1000000, false, 0u},
        {46341, 46341, false, 0u},
        {-1, 480, false, 0u},
        {640, -480, false, 0u},
        {640, 480, true, 921600u},
    };
    int w = 640, h = 480;
    uint32_t bytes = 921600u;
    for (const Case &k : cases) {
        EXPECT_EQ(k.accepted, Access::setHeader(c, k.w, k.h)) << k.w << "x" << k.h;
        if (k.accepted) {
            w = k.w;
            h = k.h;
            bytes = k.bytes;
        }
        // A refused size leaves the header as it was.
        EXPECT_EQ(w, c.header().biWidth) << k.w << "x" << k.h;
        EXPECT_EQ(h, c.header().biHeight) << k.w << "x" << k.h;
        EXPECT_EQ(bytes, c.header().biSizeImage) << k.w << "x" << k.h;
    }
}

TEST_F(CameraBase, ExposureSliderMapping)
{
    PlainCamera c;
    int first = 0, last = 0;
    c.getExpSliderRange(100, 2000000, &first, &last);
    EXPECT_EQ(74, first);
    EXPECT_EQ(2000, last);
    EXPECT_EQ(100, c.slider2Real(74));
    EXPECT_EQ(2000000, c.slider2Real(2000));
    struct {
        long us;
        int position;
    } ends[] = {{1, 74}, {99, 74}, {2000001, 2000}, {50000000, 2000}};
    for (auto e : ends)
        EXPECT_EQ(e.position, c.real2Slider(e.us)) << e.us;
    // A mid value comes back within one step of the slider.
    for (long us : {5000L, 33333L, 250000L, 1234567L}) {
        const int p = c.real2Slider(us);
        const long back = c.slider2Real(p);
        const long next = c.slider2Real(p + 1);
        EXPECT_LE(back, us) << us;
        EXPECT_GE(next, us) << us;
    }
}

TEST_F(CameraBase, SettingsStoreAndLoadClamped)
{
    PlainCamera c;
    CameraParam &cur = Access::cur(c);
    for (int i = 0; i < CameraParam::kCount; ++i)
        cur[i].value = 1000 + i;
    c.saveParams("SimCam C1");
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, get__APP_ORG_NAME(),
                get__CFG_NAME());
    s.beginGroup("SimCam C1");
    const QStringList keys = s.childKeys();
    EXPECT_EQ(38, keys.size());
    int stored = 0;
    for (int i = 0; i < CameraParam::kCount; ++i) {
        if (!kCameraParamKeys[i])
            continue;
        ++stored;
        EXPECT_EQ(1000 + i, s.value(kCameraParamKeys[i]).toLongLong()) << kCameraParamKeys[i];
    }
    EXPECT_EQ(38, stored);
    EXPECT_TRUE(keys.contains("Sharpnesss"));
    EXPECT_TRUE(keys.contains("TargetTempture"));
    s.endGroup();

    // Loading: stored values clamped to each record's range; "ToneMapping" is not read back;
    // a missing key keeps the record's own value.
    s.remove("SimCam C1/Hue");
    s.sync();
    CameraParam block;
    for (int i = 0; i < CameraParam::kCount; ++i)
        block[i] = stParam{5, 0, 1010, true};
    c.loadParams("SimCam C1", &block);
    EXPECT_EQ(1005, block[5].value);  // "ExposureTime": 1005 within range
    EXPECT_EQ(1010, block[16].value); // "Sharpnesss": 1016 clamped to the maximum
    EXPECT_EQ(5, block[21].value);    // "Hue": missing, kept
    EXPECT_EQ(5, block[37].value);    // "ToneMapping": never loaded
    EXPECT_EQ(5, block[6].value);     // no key
}

TEST_F(CameraBase, StatusTexts)
{
    CaptureWindow &w = *window;
    PlainCamera c;
    EXPECT_EQ("", c.recordInfo().toStdString());
    Access::recording(c) = true;
    Access::recordStart(c) = QTime::currentTime().addSecs(-3723);
    EXPECT_EQ("ids_record: 01:02:03", c.recordInfo().toStdString());
    Access::recording(c) = false;

    EXPECT_EQ("", c.autoCapInfo().toStdString());
    Access::autoCapOn(c) = true;
    Access::autoCapCount(c) = 3;
    Access::autoCapSeconds(c) = 3723;
    struct {
        int n, total;
        const char *text;
    } cases[] = {
        {10, 7200, "ids_dspz: 3; 01:02:03/02:00"},
        {0, 0, "ids_dspz: 3; 01:02:03"},
        {-1, -1, "ids_dspz: 3; 01:02:03"},
        {10, -1, "ids_dspz: 3/10; 01:02:03"},
    };
    for (auto t : cases) {
        w.capNum = t.n;
        w.capTotal = t.total;
        EXPECT_EQ(t.text, c.autoCapInfo().toStdString()) << t.n << " " << t.total;
    }
    Access::autoCapOn(c) = false;

    ThermoCamera thermo;
    EXPECT_EQ("ids_stemp: -12.5ids_ucelsius", thermo.tempInfo(true).toStdString());
    EXPECT_EQ("-12.5ids_ucelsius", thermo.tempInfo(false).toStdString());
}

TEST_F(CameraBase, LargestResolution)
{
    PlainCamera c;
    EXPECT_EQ(QSize(0, 0), c.getMaxRes());
    Access::resList(c) = {QSize(640, 480), QSize(1280, 720), QSize(1280, 960), QSize(320, 240)};
    EXPECT_EQ(QSize(1280, 720), c.getMaxRes());
}

TEST_F(CameraBase, FramesThatStopAreReportedOnceAfterTheTimeout)
{
    struct Case {
        bool offered;
        qint64 exposureUs, timeoutMs;
    } cases[] = {
        {false, 5000000, 2000}, // no exposure record: two seconds
        {true, 0, 2000},        //
        {true, 250000, 2500},   // twice the exposure on top
        {true, 1000000, 4000},  //
        {true, -7, 2000},       // a nonsense value counts as none
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exposureUs);
        PlainCamera cam;
        Access::cur(cam)[5] = stParam{c.exposureUs, 0, 10000000, c.offered};
        EXPECT_EQ(c.timeoutMs, cam.noFrameTimeoutMs());
        QSignalSpy stopped(&cam, &WxCamera::framesStopped);
        cam.checkFrameFlow(); // the count starts here
        AppClock::advanceMs(c.timeoutMs);
        cam.checkFrameFlow();
        EXPECT_EQ(0, stopped.count()) << "not before the timeout has passed";
        AppClock::advanceMs(1);
        cam.checkFrameFlow();
        EXPECT_EQ(1, stopped.count());
        AppClock::advanceMs(60000);
        cam.checkFrameFlow();
        EXPECT_EQ(1, stopped.count()) << "once per stop";
        // A frame starts the count again.
        cam.doImageShow(nullptr, 0, 0);
        AppClock::advanceMs(c.timeoutMs);
        cam.checkFrameFlow();
        EXPECT_EQ(1, stopped.count());
        AppClock::advanceMs(1);
        cam.checkFrameFlow();
        EXPECT_EQ(2, stopped.count());
    }
    // The camera library watches its cameras itself.
    WxUCamera library(fake.device());
    EXPECT_EQ(0, library.noFrameTimeoutMs());
    QSignalSpy stopped(&library, &WxCamera::framesStopped);
    library.checkFrameFlow();
    AppClock::advanceMs(3600 * 1000);
    library.checkFrameFlow();
    EXPECT_EQ(0, stopped.count());
}

}  // namespace wxcamera_test
} // namespace
} // namespace calvex::test

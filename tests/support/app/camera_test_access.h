/*
 * Gives camera tests direct reach into the camera objects and a main window to run them in. The
 * two access structs hold no state: static functions forward to the members of the camera passed
 * in, by reference where a test may write as well as read. The window subclass feeds test-set
 * time-lapse answers to its callers and records the result views it creates. The fixture installs
 * the simulated library before building that window, and tests can pump the event loop with the
 * polling helper until a result arrives.
 */
#pragma once
// Test access to the camera objects' state, and a fixture with a main window over the simulated
// camera library.

#include <memory>
#include <new>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include "app/camera/wxcamera.h"
#include "app/camera/wxdfc.h"
#include "app/camera/wxucamera.h"
#include "app/mainwindow.h"
#include "app/views/wxedfview.h"
#include "app/views/wxstitchview.h"
#include "app/wxtabwidget.h"
#include "tests/support/app/fakecamlib/fake_cam_lib.h"
#include "tests/support/app/main_window_fixture.h"

struct WxCameraTestAccess {
    // Returns the pointer itself by reference, so a test can swap the buffer. Anything stored here
    // must come from new[] or be null, because setSize and freeFrame release it with delete[].
    static uchar *&frame(WxCamera &c) { return c.frame_; }
    static CameraParam &cur(WxCamera &c) { return c.cur_; }
    static int &snapArmed(WxCamera &c) { return c.snapsAsked_; }
    static int &quickSaveArmed(WxCamera &c) { return c.quickSavesAsked_; }
    static bool &recording(WxCamera &c) { return c.recording_; }
    static QTime &recordStart(WxCamera &c) { return c.recordStart_; }
    static bool &autoCapOn(WxCamera &c) { return c.autoCapOn_; }
    static int &autoCapCount(WxCamera &c) { return c.autoCapCount_; }
    static int &autoCapFailure(WxCamera &c) { return c.autoCapFailure_; }
    static int &autoCapSeconds(WxCamera &c) { return c.autoCapSeconds_; }
    static QTimer *autoCapTimer(WxCamera &c) { return c.autoCapTimer_; }
    static QTimer *lightTimer(WxCamera &c) { return c.lightTimer_; }
    static QList<QSize> &resList(WxCamera &c) { return c.resList_; }
    static CWxProcessor *stitcher(WxCamera &c) { return c.stitcher_; }
    static CEdfPro *edf(WxCamera &c) { return c.edf_; }
    static int &libFrameCount(WxCamera &c) { return c.libFrameCount_; }
    static float &libFrameRate(WxCamera &c) { return c.libFrameRate_; }
    static float &measuredFrameRate(WxCamera &c) { return c.measuredFrameRate_; }
    static void setSize(WxCamera &c, int w, int h)
    {
        // The header is set first because the allocation below takes its byte count from
        // biSizeImage.
        c.setHeaderSize(w, h);
        delete[] c.frame_;
        // The trailing parentheses zero the buffer, so a test starts from known bytes.
        c.frame_ = new uchar[c.header_.biSizeImage]();
    }
    // Unlike setSize, this adds no buffer replacement of its own and hands back the setter's
    // result.
    static bool setHeader(WxCamera &c, int w, int h) { return c.setHeaderSize(w, h); }
    static void freeFrame(WxCamera &c)
    {
        delete[] c.frame_;
        // Clearing the pointer makes a second freeFrame or a later setSize harmless, since
        // delete[] on null does nothing.
        c.frame_ = nullptr;
    }
    static size_t edfCapacity(WxCamera &c) { return c.edfBufferSize_; }
    static QElapsedTimer &frameClock(WxCamera &c) { return c.frameClock_; }
};

struct WxUCameraTestAccess {
    static int &triggerMode(WxUCamera &c) { return c.triggerMode_; }
    static int &triggerAction(WxUCamera &c) { return c.triggerAction_; }
    static int &seqCount(WxUCamera &c) { return c.seqCount_; }
    static int triggerTimer(WxUCamera &c) { return c.triggerTimer_; }
    static int framesSinceStart(WxUCamera &c) { return c.framesSinceStart_; }
    static bool separateSnap(WxUCamera &c) { return c.separateSnap_; }
    static void previewChanged(WxUCamera &c, int index) { c.onCurPreviewResIndexChanged(index); }
    static void snapChanged(WxUCamera &c, int index) { c.onCurSnapResIndexChanged(index); }
    static void capture(WxUCamera &c) { c.onCaptureImageClicked(true); }
    static void record(WxUCamera &c) { c.onRecordVideoClicked(true); }
    static void event(WxUCamera &c, uint e) { c.onEventCome(e, 0); }
    static CameraParam *loadParamsCfg(WxUCamera &c) { return c.loadParamsCfg(); }
};

namespace calvex::test
{

// A result view whose canvas cannot be had: sizing it fails as a refused allocation does.
template <typename View> class SizeRefusingView : public View
{
public:
    using View::View;
    // Throws before any of the base view's sizing runs; override keeps the signature tied to the
    // virtual one in View.
    void setInitSize(int, int) override { throw std::bad_alloc(); }
};

// A main window whose time-lapse answers a test sets (the capture panel is not built here). It
// keeps the last result view it made while that lives; with refuseResultSize the views it
// makes fail their setup before a tab takes them.
class CaptureWindow : public MainWindow
{
public:
    int capNum = 0;
    double capTime = 0;
    int capTotal = -1;
    int capComp = -1;
    bool refuseResultSize = false;
    // QPointer turns null when the view is destroyed, so a test can check whether a view that
    // failed its setup was deleted.
    QPointer<WxView> lastResultView;
    int getCaptureNum() override { return capNum; }
    double getCaptureTime() override { return capTime; }
    int getCaptureTotalTime() override { return capTotal; }
    int getCaptureCompTime() override { return capComp; }
    WxStitchView *createStitchView() override
    {
        WxStitchView *view = refuseResultSize ? new SizeRefusingView<WxStitchView>(tabWidget)
                                              : MainWindow::createStitchView();
        // Recorded before the caller gets the view, so it is known even if the caller's later
        // sizing throws.
        lastResultView = view;
        return view;
    }
    WxEdfView *createEdfView(ePOS pos) override
    {
        WxEdfView *view = refuseResultSize ? new SizeRefusingView<WxEdfView>(tabWidget, pos)
                                           : MainWindow::createEdfView(pos);
        lastResultView = view;
        return view;
    }
};

// Polls the event loop until cond holds, at most about 20 s.
template <typename F> bool waitFor(F cond)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // processing events, and one that turns true during the last pass still counts.
    while (!cond()) {
        if (t.elapsed() > 20000)
            return false;
        // The 10 ms cap bounds how long a steady stream of events can delay the next test of the
        // condition.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class CameraFixture : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        fake.install(loader);
        identityStrings({"ids_framerate", "ids_frame", "ids_record", "ids_dspz", "ids_stemp",
                         "ids_ucelsius", "ids_video", "ids_stitchfail", "ids_errgeneric"});
        // Built last, so that the window's constructor already runs with the fake library and the
        // identity strings in place.
        window = std::make_unique<CaptureWindow>();
    }
    void TearDown() override
    {
        // The window goes first, while the base fixture's set-up and the fake library still exist
        // for its destructor.
        window.reset();
        MainWindowFixture::TearDown();
    }

    // Declared before window, so the fake also outlives it when members are destroyed in reverse
    // order.
    FakeCamLib fake;
    std::unique_ptr<CaptureWindow> window;
};

} // namespace calvex::test

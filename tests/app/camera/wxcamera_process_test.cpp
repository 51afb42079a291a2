// Live processing on the camera objects: starting and stopping the engines, their results and
// events coming back from engine threads, the tool bar kept in step, and the dark-frame
// corrector's life on the camera.

#include <thread>

#include <opencv2/core.hpp>

#include <QAction>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>

#include "app/panels/wxadvbar.h"
#include "app/views/wxedfview.h"
#include "app/views/wxstitchview.h"
#include "app/views/wxstitchwidget.h"
#include "app/wxtabwidget.h"
#include "imagepro/liveedf/edfpro.h"
#include "imagepro/livestitch/wxprocessor.h"
#include "tests/app/support/message_box_script.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/counting_view.h"
#include "tests/support/app/edf_view_test_access.h"
#include "tests/support/app/stitch_view_access.h"
#include "tests/support/imagepro/liveedf_test_access.h"
#include "tests/support/task_limit.h"

namespace calvex::test
{
namespace
{
namespace wxcamera_process_test
{

using Access = WxCameraTestAccess;

class Processing : public CameraFixture
{
protected:
    void SetUp() override
    {
        CameraFixture::SetUp();
        identityStrings({"ids_stitch", "ids_edf"});
        window->calibrations = {Calibration{"10x", 2000, 0}};
        Access::setSize(cam, 64, 48);
        // The tool bar drives the camera as the control container wires it.
        QObject::connect(window->advBar, &WxAdvBar::process, &cam, &WxCamera::doProcess);
        QObject::connect(&cam, &WxCamera::sendEvent, &cam, [this](eEvent e, int v) {
            events.push_back({int(e), v});
        });
    }
    void TearDown() override
    {
        cam.stopProcess();
        Access::freeFrame(cam);
        CameraFixture::TearDown();
    }
    QString currentTabText() const
    {
        return window->tabWidget->tabText(window->tabWidget->currentIndex());
    }
    QAction *action(eAdvMode mode) const
    {
        return mode == eAdvStitch ? window->advBar->stitchAction() : window->advBar->edfAction();
    }
    // A click of the mode's action that was refused: one message of its kind, nothing runs, the
    // tool bar is idle and the tabs are the `tabs` there were; then the next click runs.
    void expectRefusedThenRuns(eAdvMode mode, MessageBoxScript &script, int tabs)
    {
        ASSERT_TRUE(script.settle());
        EXPECT_TRUE(script.faults.isEmpty()) << script.faults.join("; ").toStdString();
        ASSERT_EQ(1u, script.seen.size());
        EXPECT_EQ(mode == eAdvStitch ? "ids_stitchfail" : "ids_errgeneric",
                  script.seen[0].text.toStdString());
        EXPECT_FALSE(cam.isProcessing());
        EXPECT_FALSE(window->advBar->isStitching());
        EXPECT_FALSE(window->advBar->isEdf());
        EXPECT_EQ(tabs, window->tabWidget->count()) << "the run's empty tab stayed";
        EXPECT_EQ(nullptr, window->processingView());

        action(mode)->trigger();
        EXPECT_TRUE(cam.isProcessing());
        EXPECT_EQ(tabs + 1, window->tabWidget->count());
        action(mode)->trigger();
        EXPECT_FALSE(cam.isProcessing());
    }

    WxCamera cam;
    std::vector<std::pair<int, int>> events;
};

TEST_F(Processing, StitchingStartsAndToggles)
{
    cam.doProcess(eAdvStitch);
    CWxProcessor *engine = Access::stitcher(cam);
    ASSERT_NE(nullptr, engine);
    EXPECT_TRUE(engine->running());
    auto *view = qobject_cast<WxStitchView *>(window->processingView());
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(view, window->curView);
    EXPECT_EQ("ids_stitch1*", currentTabText().toStdString());
    EXPECT_EQ(engine, view->processor());
    EXPECT_TRUE(view->m_bProcessing);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{5, 0}}), events);
    EXPECT_TRUE(cam.isProcessing());

    // Frames go to the engine.
    cam.doImageProcess(Access::frame(cam), 64, 48, 8);
    EXPECT_EQ(1, engine->pushed());

    // The same request stops it: the view is no longer processing, the corrections go.
    events.clear();
    cam.doProcess(eAdvStitch);
    EXPECT_EQ(nullptr, Access::stitcher(cam));
    EXPECT_FALSE(view->m_bProcessing);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{3, 0}, {4, 0}}), events);
    cam.doImageProcess(Access::frame(cam), 64, 48, 8); // nothing to push to

    cam.doProcess(eAdvEdf);
    ASSERT_NE(nullptr, Access::edf(cam));
    EXPECT_EQ("ids_edf1*", currentTabText().toStdString());
    EXPECT_NE(nullptr, qobject_cast<WxEdfView *>(window->processingView()));
    cam.doImageProcess(Access::frame(cam), 64, 48, 8);
    // The engine publishes the frame as the run's first composite.
    CEdfPro *edf = Access::edf(cam);
    EXPECT_TRUE(waitFor([&] {
        uchar px[3];
        return edf->readData(px, 3, 1) == 1;
    }));
    cam.doProcess(eAdvMode(7)); // stops the run like any request
    EXPECT_FALSE(cam.isProcessing());
    cam.doProcess(eAdvMode(7)); // an unknown mode starts nothing
    EXPECT_FALSE(cam.isProcessing());
}

TEST_F(Processing, EngineCallbacksArriveOnTheGuiThread)
{
    cam.doProcess(eAdvStitch);
    auto *view = qobject_cast<WxStitchView *>(window->curView);
    ASSERT_NE(nullptr, view);
    static char canvas[16];
    std::thread([this] {
        WxCamera::stitchCallback(&cam, canvas, 99, 640, 480, 64, 48, 98, 10, 20,
                                 eImageproStitchQuality(2), 0.5f, 1, 3);
        WxCamera::stitchEventCallback(&cam, eImageproStitchEvent(3));
    }).join();
    // Queued: nothing has happened on this thread yet.
    WxStitchWidget *shown = view->canvas();
    EXPECT_FALSE(WxStitchWidgetTestAccess::active(*shown));
    ASSERT_TRUE(waitFor([&] { return shown->m_bExpanding; }));
    EXPECT_TRUE(WxStitchWidgetTestAccess::active(*shown));
    EXPECT_EQ(QSize(640, 480), shown->frameSize());
    EXPECT_EQ(QRect(10, 20, 64, 48), WxStitchWidgetTestAccess::frameRect(*shown));
    EXPECT_EQ(QColor(255, 255, 0), WxStitchWidgetTestAccess::colour(*shown)) << "grade 2";
    EXPECT_FLOAT_EQ(0.5f, WxStitchWidgetTestAccess::score(*shown));
    for (int evt : {4, 5}) {
        cam.onDoStitchEvent(3);
        cam.onDoStitchEvent(evt);
        EXPECT_FALSE(shown->m_bExpanding) << evt;
    }
}

// A report without a canvas ends the run, which the user did not ask for: it is told.
TEST_F(Processing, NoResultStopsAndLeavesTheBarIdle)
{
    window->advBar->stitchAction()->trigger();
    ASSERT_TRUE(window->advBar->isStitching());
    ASSERT_NE(nullptr, Access::stitcher(cam));
    MessageBoxScript script({128});
    cam.onShowStitchImage(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(script.settle());
    ASSERT_EQ(1u, script.seen.size());
    EXPECT_EQ("ids_stitchfail", script.seen[0].text.toStdString());
    EXPECT_EQ(nullptr, Access::stitcher(cam));
    EXPECT_FALSE(window->advBar->isStitching());
    // The bar's stop request did not start a new run.
    EXPECT_FALSE(cam.isProcessing());
    // The next click starts a run again.
    window->advBar->stitchAction()->trigger();
    EXPECT_NE(nullptr, Access::stitcher(cam));
}

TEST_F(Processing, EngineErrors)
{
    struct Case {
        eAdvMode mode;
        int evt;
        const char *text;
    } cases[] = {{eAdvStitch, 1, "ids_stitchfail"},
                 {eAdvStitch, 2, "ids_stitchfail"},
                 {eAdvEdf, 1, "ids_errgeneric"},
                 {eAdvEdf, 2, "ids_errgeneric"}};
    for (const Case &c : cases) {
        (c.mode == eAdvStitch ? window->advBar->stitchAction() : window->advBar->edfAction())
            ->trigger();
        ASSERT_TRUE(cam.isProcessing());
        // The box is read while the engine reports the failure once more, as a failing engine
        // goes on doing: the run ended before the box, so the report finds none to fail.
        MessageBoxScript script({128, 128});
        bool reportedAgain = false, runningWhileUp = false;
        script.holdUntil([&] {
            runningWhileUp = runningWhileUp || cam.isProcessing();
            return reportedAgain;
        });
        const auto report = [&] {
            if (c.mode == eAdvStitch) {
                // The stitching worker ends before it reports an error or a lack of memory.
                if (CWxProcessor *engine = Access::stitcher(cam))
                    engine->stopProcess();
                cam.onDoStitchEvent(c.evt);
            } else
                cam.onDoEdfEvent(c.evt);
        };
        QTimer::singleShot(50, [&] {
            report();
            reportedAgain = true;
        });
        report();
        ASSERT_TRUE(script.settle());
        ASSERT_TRUE(reportedAgain);
        EXPECT_TRUE(script.faults.isEmpty()) << script.faults.join("; ").toStdString();
        ASSERT_EQ(1u, script.seen.size()) << c.evt;
        EXPECT_EQ(1, script.mostShown);
        EXPECT_FALSE(runningWhileUp) << "the run was still going while its failure was told";
        EXPECT_EQ(c.text, script.seen[0].text.toStdString());
        EXPECT_FALSE(cam.isProcessing());
        EXPECT_FALSE(window->advBar->isStitching());
        EXPECT_FALSE(window->advBar->isEdf());
    }
    // Other events, or no engine: nothing.
    cam.onDoStitchEvent(1);
    cam.onDoEdfEvent(2);
    window->advBar->edfAction()->trigger();
    cam.onDoEdfEvent(3);
    EXPECT_TRUE(cam.isProcessing());
}

TEST_F(Processing, CanvasAtItsMemoryLimitKeepsTheRunAndSaysSo)
{
    identityStrings({"ids_stitchmemlimit"});
    QStatusBar *bar = window->statusBar();
    window->advBar->stitchAction()->trigger();
    CWxProcessor *engine = Access::stitcher(cam);
    ASSERT_NE(nullptr, engine);
    auto *view = qobject_cast<WxStitchView *>(window->processingView());
    ASSERT_NE(nullptr, view);
    // A growth announced and refused for lack of memory while the worker runs on.
    MessageBoxScript script({128});
    cam.onDoStitchEvent(3);
    ASSERT_TRUE(view->canvas()->m_bExpanding);
    cam.onDoStitchEvent(2);
    EXPECT_TRUE(script.seen.empty()) << "no message box";
    EXPECT_FALSE(view->canvas()->m_bExpanding);
    EXPECT_EQ("ids_stitchmemlimit", bar->currentMessage().toStdString());
    EXPECT_EQ(engine, Access::stitcher(cam)) << "the run goes on";
    EXPECT_TRUE(view->m_bProcessing);
    EXPECT_TRUE(window->advBar->isStitching());
    cam.doImageProcess(Access::frame(cam), 64, 48, 8);
    EXPECT_EQ(1, engine->pushed());

    // Ending the run takes the notice away; a message of someone else stays.
    cam.doProcess(eAdvStitch);
    EXPECT_FALSE(cam.isProcessing());
    EXPECT_TRUE(bar->currentMessage().isEmpty());
    cam.doProcess(eAdvStitch);
    ASSERT_TRUE(cam.isProcessing());
    bar->showMessage("other");
    cam.doProcess(eAdvStitch);
    EXPECT_EQ("other", bar->currentMessage().toStdString());
}

TEST_F(Processing, DepthOfFieldResultsThatGrow)
{
    // Rows of 62 pixels are 186 bytes packed and 188 padded, as the view takes them.
    Access::setSize(cam, 62, 46);
    cam.doProcess(eAdvEdf);
    CEdfPro *engine = Access::edf(cam);
    ASSERT_NE(nullptr, engine);
    auto *view = qobject_cast<WxEdfView *>(window->curView);
    ASSERT_NE(nullptr, view);
    const QImage &shown = WxEdfViewTestAccess::canvas(*view)->image();
    struct Case {
        int w, h;
        bool shown; // at the canvas frame size
        size_t capacity;
    } cases[] = {{62, 46, true, 188 * 46},
                 {800, 600, false, 2400 * 600},
                 {320, 240, false, 2400 * 600},
                 {62, 46, true, 2400 * 600}};
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        cv::Mat result(c.h, c.w, CV_8UC3);
        cv::randu(result, 0, 256);
        CEdfProTestAccess::setResult(*engine, result);
        cam.onShowEdfImage(0, result.data, int(result.step[0]), c.w, c.h, result.type());
        EXPECT_EQ(c.capacity, Access::edfCapacity(cam));
        ++round;
        if (!c.shown)
            continue;
        ASSERT_EQ(QSize(62, 46), shown.size());
        for (int y = 0; y < c.h; ++y)
            ASSERT_EQ(0, std::memcmp(shown.constScanLine(y), result.ptr(y), size_t(3 * c.w)))
                << "row " << y << " round " << round;
    }
    cam.stopProcess();
    EXPECT_EQ(0u, Access::edfCapacity(cam));
}

TEST_F(Processing, AnEngineThatCannotBeBuilt)
{
    // Frames of 2 GB: even a canvas of 2 x 2 frames (11 GB) exceeds the engine's memory budget.
    ASSERT_TRUE(Access::setHeader(cam, 26000, 26000));
    MessageBoxScript script({128});
    window->advBar->stitchAction()->trigger();
    // One message: the bar's stop request did not try a second construction.
    ASSERT_TRUE(script.settle());
    ASSERT_EQ(1u, script.seen.size());
    EXPECT_EQ("ids_stitchfail", script.seen[0].text.toStdString());
    EXPECT_TRUE(script.faults.isEmpty());
    EXPECT_EQ(nullptr, Access::stitcher(cam));
    EXPECT_FALSE(cam.isProcessing());
    EXPECT_FALSE(window->advBar->isStitching());
    EXPECT_EQ(nullptr, window->processingView());
}

// A run whose threads the system refuses (a low task limit) does not start: one message says
// so, no empty result tab stays, the tool bar is idle; once threads can be had the next click
// runs. A depth-of-field engine is refused its worker; a stitching engine already its canvas's
// blend thread.
TEST_F(Processing, ARunThatGetsNoThreadSaysSoAndLeavesNoTab)
{
    CALVEX_RUN_IN_TASK_LIMITED_CHILD();
    for (const eAdvMode mode : {eAdvStitch, eAdvEdf}) {
        SCOPED_TRACE(mode == eAdvStitch ? "stitching" : "depth of field");
        const int tabs = window->tabWidget->count();
        MessageBoxScript script({128});
        {
            CALVEX_NO_NEW_TASKS(noTasks);
            action(mode)->trigger();
        }
        expectRefusedThenRuns(mode, script, tabs);
    }
}

// A run whose view fails its setup before a tab takes it (its canvas refused) does not start:
// the view goes at once, no tab is added, the window paints again, one message says so and the
// tool bar is idle; the next click runs.
TEST_F(Processing, AViewWhoseSetupFailsBeforeItsTabIsDeleted)
{
    for (const eAdvMode mode : {eAdvStitch, eAdvEdf}) {
        SCOPED_TRACE(mode == eAdvStitch ? "stitching" : "depth of field");
        const int tabs = window->tabWidget->count();
        window->refuseResultSize = true;
        MessageBoxScript script({128});
        action(mode)->trigger();
        window->refuseResultSize = false;
        EXPECT_TRUE(window->lastResultView.isNull()) << "the view that no tab took was kept";
        EXPECT_TRUE(window->updatesEnabled());
        expectRefusedThenRuns(mode, script, tabs);
    }
}

// A depth-of-field run that ends before it showed a composite leaves no grey tab to save or be
// asked about; one that showed a composite keeps its tab. Either way, an end the user did not
// ask for is told.
TEST_F(Processing, ADepthOfFieldRunThatEndsWithoutAResultLeavesNoTab)
{
    struct Case {
        const char *what;
        bool composite; // one was shown before the end
        int event;      // the engine's failure; 0: the user stops
    } cases[] = {{"an error before a composite", false, 1},
                 {"no memory before a composite", false, 2},
                 {"stopped before a composite", false, 0},
                 {"an error after a composite", true, 1},
                 {"stopped after a composite", true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int tabs = window->tabWidget->count();
        window->advBar->edfAction()->trigger();
        auto *view = qobject_cast<WxEdfView *>(window->processingView());
        ASSERT_NE(nullptr, view);
        if (c.composite) {
            cv::Mat result(48, 64, CV_8UC3, cv::Scalar(10, 20, 30));
            CEdfProTestAccess::setResult(*Access::edf(cam), result);
            cam.onShowEdfImage(0, result.data, int(result.step[0]), 64, 48, result.type());
        }
        MessageBoxScript script({128});
        if (c.event)
            cam.onDoEdfEvent(c.event);
        else
            window->advBar->edfAction()->trigger();
        ASSERT_TRUE(script.settle());
        EXPECT_EQ(c.event ? 1u : 0u, script.seen.size());
        EXPECT_FALSE(cam.isProcessing());
        EXPECT_EQ(c.composite ? tabs + 1 : tabs, window->tabWidget->count());
        EXPECT_EQ(c.composite, window->tabWidget->indexOf(view) >= 0);
    }
}

// A composite that cannot be read out (no memory for its buffer) ends the run and says so,
// where it used to end without a word and leave a grey tab.
TEST_F(Processing, ACompositeThatCannotBeReadOutEndsTheRunAndSaysSo)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator ends the process on an allocation of this size "
                    "instead of failing it";
#endif
    const int tabs = window->tabWidget->count();
    window->advBar->edfAction()->trigger();
    ASSERT_TRUE(cam.isProcessing());
    MessageBoxScript script({128});
    // 3 TiB of rows: no allocation succeeds.
    static unsigned char pixel[3];
    cam.onShowEdfImage(0, pixel, 3 << 20, 1 << 20, 1 << 20, CV_8UC3);
    ASSERT_TRUE(script.settle());
    ASSERT_EQ(1u, script.seen.size());
    EXPECT_EQ("ids_errgeneric", script.seen[0].text.toStdString());
    EXPECT_FALSE(cam.isProcessing());
    EXPECT_FALSE(window->advBar->isEdf());
    EXPECT_EQ(tabs, window->tabWidget->count());
}

TEST_F(Processing, StoppingDropsTheDarkFrame)
{
    ASSERT_TRUE(cam.initDfc(2));
    ASSERT_NE(nullptr, cam.dfcObject());
    events.clear();
    cam.stopProcess();
    EXPECT_EQ(nullptr, cam.dfcObject());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{2, 0}, {3, 0}, {4, 0}}), events);
}

TEST_F(Processing, DarkFrameCaptureOnTheCamera)
{
    std::vector<std::pair<int, int>> progress;
    QObject::connect(&cam, QOverload<int, int>::of(&WxCamera::dfcCaptureCallback), &cam,
                     [&](int a, int b) {
                         progress.push_back({a, b});
                     });
    ASSERT_TRUE(cam.initDfc(3));
    for (int i = 0; i < 3; ++i) {
        std::memset(Access::frame(cam), 30 + i, size_t(cam.header().biSizeImage));
        EXPECT_FALSE(cam.dfcObject()->dfcRender(Access::frame(cam)));
    }
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {0, 0}}), progress);
    ASSERT_TRUE(cam.dfcObject()->isDfcReady());
    EXPECT_EQ(31, cam.dfcObject()->darkFrame()[0]);
    // A second start while idle begins again; a stop right away keeps the dark frame.
    EXPECT_TRUE(cam.initDfc(3));
    EXPECT_FALSE(cam.initDfc(3));
    EXPECT_TRUE(cam.dfcObject()->isDfcReady());
}

} // namespace wxcamera_process_test
} // namespace
} // namespace calvex::test

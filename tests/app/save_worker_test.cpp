// The save worker: a job runs on a thread of its own while this thread goes on with its events,
// jobs started meanwhile run one after another, what the job throws comes back, what waits for
// the worker runs once it is idle, and a program asked to close while a still is written closes
// once the still is whole, without asking about it.

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/mainwindow.h"
#include "app/save_worker.h"
#include "app/views/wximageview.h"
#include "app/wxtabwidget.h"
#include "tests/app/support/message_box_script.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/main_window_fixture.h"

namespace calvex::test
{
namespace
{
namespace save_worker_test
{

// Waits on the job's thread until cond holds, at most 20 s; whether it held.
template <typename F> bool waitOnJob(F cond)
{
    QElapsedTimer waited;
    waited.start();
    while (!cond()) {
        if (waited.elapsed() > 20000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(SaveWorker, AJobRunsOnItsOwnThreadWhileThisThreadHandlesItsEvents)
{
    const std::thread::id here = std::this_thread::get_id();
    std::atomic<bool> timerFired{false};
    std::thread::id jobThread;
    // The job ends only once this thread has handled a timer: it would never end if this
    // thread waited for it.
    QTimer::singleShot(0, [&] { timerFired = true; });
    EXPECT_FALSE(SaveWorker::busy());
    bool busyMeanwhile = false;
    QTimer::singleShot(0, [&] { busyMeanwhile = SaveWorker::busy(); });
    const bool answer = SaveWorker::run([&] {
        jobThread = std::this_thread::get_id();
        return waitOnJob([&] { return timerFired.load(); });
    });
    EXPECT_TRUE(answer) << "this thread handled no event while the job ran";
    EXPECT_NE(here, jobThread);
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_FALSE(SaveWorker::busy());
    EXPECT_FALSE(SaveWorker::run([] { return false; })) << "the job's answer";
}

// A second save started while one runs (from an event the wait handled) waits for the first on
// its own thread; each gets its own answer, in the order they were started.
TEST(SaveWorker, JobsStartedWhileOneRunsRunOneAfterAnother)
{
    std::mutex mutex;
    std::vector<std::string> order;
    const auto note = [&](const char *what) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(what);
    };
    std::atomic<bool> secondStarted{false}, secondRan{false};
    bool secondAnswer = true;
    QTimer::singleShot(0, [&] {
        secondStarted = true;
        secondAnswer = SaveWorker::run([&] {
            note("second runs");
            secondRan = true;
            return false;
        });
        note("second returned");
    });
    const bool firstAnswer = SaveWorker::run([&] {
        note("first runs");
        EXPECT_TRUE(waitOnJob([&] { return secondStarted.load(); }));
        // Would the second run now, beside this one, it would within this time.
        QElapsedTimer t;
        t.start();
        while (!secondRan && t.elapsed() < 300)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        note("first ends");
        return true;
    });
    note("first returned");
    EXPECT_TRUE(firstAnswer);
    EXPECT_FALSE(secondAnswer);
    // The first wait ends only after the second's: the second was started inside it.
    EXPECT_EQ((std::vector<std::string>{"first runs", "first ends", "second runs",
                                        "second returned", "first returned"}),
              order);
}

TEST(SaveWorker, WhatTheJobThrowsComesOutAndWhatWaitsRunsOnceIdle)
{
    QObject context;
    std::vector<std::string> order;
    std::atomic<bool> asked{false};
    QTimer::singleShot(0, [&] {
        SaveWorker::whenIdle(&context, [&] { order.push_back("after the job"); });
        order.push_back("asked while busy");
        asked = true;
    });
    EXPECT_THROW(SaveWorker::run([&]() -> bool {
                     EXPECT_TRUE(waitOnJob([&] { return asked.load(); }));
                     throw std::runtime_error("no room");
                 }),
                 std::runtime_error);
    EXPECT_FALSE(SaveWorker::busy());
    ASSERT_TRUE(waitFor([&] { return order.size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"asked while busy", "after the job"}), order);

    // Idle: queued, not called at once; nothing for a context that is gone by then.
    bool called = false;
    SaveWorker::whenIdle(&context, [&] { called = true; });
    EXPECT_FALSE(called);
    auto *gone = new QObject;
    bool calledGone = false;
    SaveWorker::whenIdle(gone, [&] { calledGone = true; });
    delete gone;
    ASSERT_TRUE(waitFor([&] { return called; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(calledGone);
}

class CloseWhileSaving : public MainWindowFixture
{
};

// The window is closed while a still of its only tab is written: the close waits, the still is
// written whole, and then the window closes, the tab saved and not asked about.
TEST_F(CloseWhileSaving, TheCloseComesOnceTheStillIsWhole)
{
    MainWindow w;
    QImage image(900, 600, QImage::Format_RGB888);
    image.fill(QColor(20, 140, 220));
    WxImageView *view = w.createImageView(true);
    w.addViewTab(view, QString(), image.width(), image.height(), 0.0, true);
    view->present(image);
    ASSERT_TRUE(view->saveEnabled());

    std::atomic<bool> closeTried{false};
    bool closedDuringSave = true;
    SaveWorker::setJobHook([&] { waitOnJob([&] { return closeTried.load(); }); });
    QTimer::singleShot(0, [&] {
        closedDuringSave = w.close();
        closeTried = true;
    });
    MessageBoxScript boxes({});
    const QString path = dir.file("still.png");
    const bool saved = view->saveWithFilePath(path, true);
    SaveWorker::setJobHook(nullptr);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(closeTried);
    EXPECT_FALSE(closedDuringSave) << "the window closed while its still was written";
    EXPECT_EQ(1, w.tabWidget->count());
    EXPECT_EQ(image, QImage(path).convertToFormat(QImage::Format_RGB888));
    // Once the save has returned the close comes again, and the saved tab is not asked about.
    ASSERT_TRUE(waitFor([&] { return w.tabWidget->count() == 0; }));
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text.toStdString();
}

} // namespace save_worker_test
} // namespace
} // namespace calvex::test

// Display tabs: tab names, what adding a tab does, following the current tab, the live and the
// processing view, the undo-driven save state, and the resolution and unit queries.

#include <atomic>
#include <functional>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QUndoCommand>
#include <QUndoStack>

#include "app/camera/wxcamera.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/panels/wxadvbar.h"
#include "app/panels/wxctrlpanel.h"
#include "app/save_worker.h"
#include "app/views/wxedfview.h"
#include "app/views/wximageview.h"
#include "app/views/wxproview.h"
#include "app/views/wxstitchview.h"
#include "app/wxstatusbaritem.h"
#include "app/wxtabwidget.h"
#include "tests/app/support/ctrl_panel_test_access.h"
#include "tests/support/app/fake_view.h"
#include "tests/support/app/main_window_fixture.h"
#include "tests/support/app/test_segment_shape.h"

namespace calvex::test
{
namespace
{

class DisplayTabs : public MainWindowFixture
{
protected:
    FakeView *add(MainWindow &w, eViewType type, const QString &name, bool dirty = false)
    {
        auto *v = new FakeView(type, &log);
        v->saveEnabled_ = dirty;
        w.addViewTab(v, name, 640, 480, 0, true);
        return v;
    }
    static QStringList tabTexts(MainWindow &w)
    {
        QStringList texts;
        for (int i = 0; i < w.tabWidget->count(); ++i)
            texts << w.tabWidget->tabText(i);
        return texts;
    }
    static QAction *barAction(QToolBar *bar, const char *text)
    {
        for (QAction *a : bar->actions())
            if (a->text() == QLatin1String(text))
                return a;
        return nullptr;
    }
    QStringList log;
};

TEST_F(DisplayTabs, TabNames)
{
    MainWindow w;
    add(w, eProView, "ids_edf");
    add(w, eImageView, "");
    add(w, eProView, "ids_stitch");
    add(w, eProView, "ids_edf");
    add(w, eImageView, "");
    add(w, eImageView, "photo.png");
    add(w, eImageView, "shot", true);
    EXPECT_EQ("ids_edf1,1,ids_stitch1,ids_edf2,2,photo.png,shot*",
              tabTexts(w).join(",").toStdString());

    // A name already shown adds nothing and brings that tab to the front.
    auto *again = new FakeView(eImageView, &log);
    w.addViewTab(again, "photo.png", 10, 10, 0, true);
    EXPECT_EQ(7, w.tabWidget->count());
    EXPECT_EQ(5, w.tabWidget->currentIndex());
    delete again;
    // A null view adds nothing.
    w.addViewTab(nullptr, "", 1, 1, 0, true);
    EXPECT_EQ(7, w.tabWidget->count());

    // The live tab goes first, also when it comes back after the others (a camera opened
    // again after an unplug took its tab); the tab added after it goes last again.
    FakeView *live = add(w, eVideoView, "Camera");
    EXPECT_EQ("Camera,ids_edf1,1,ids_stitch1,ids_edf2,2,photo.png,shot*",
              tabTexts(w).join(",").toStdString());
    EXPECT_EQ(live, w.tabWidget->currentWidget());
    EXPECT_EQ(live, w.curView);
    add(w, eImageView, "");
    EXPECT_EQ(8, w.tabWidget->indexOf(w.curView));
    w.tabWidget->closeWidgetAt(0);
    add(w, eVideoView, "Camera");
    EXPECT_EQ(0, w.tabWidget->indexOf(w.curView));
    EXPECT_EQ(9, w.tabWidget->count());
}

TEST_F(DisplayTabs, AddingATabPreparesTheViewBeforeItIsShown)
{
    MainWindow w;
    FakeView *first = add(w, eVideoView, "live");
    log.clear();
    auto *v = new FakeView(eImageView, &log);
    w.addViewTab(v, "b", 640, 480, 2.5e6, true);
    // The current view's manager returns to selection, then the new view gets its size, its
    // resolution and its recomputation before it becomes a tab.
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ("manager msg 3 -1 tabs parented", log[0].toStdString());
    EXPECT_EQ("setInitSize 640 480 res 0 tabs none", log[1].toStdString());
    EXPECT_EQ("manager msg 1 0 tabs none", log[2].toStdString());
    EXPECT_EQ(2.5e6, v->manager_.getResolution());
    EXPECT_EQ(v, w.curView);
    EXPECT_NE(first, w.curView);

    // The view's signals reach the window.
    emit v->scaleIndexChanged(4);
    EXPECT_EQ(4, w.zoomCombo->currentIndex());
    v->sizeText_ = "123 x 45";
    emit v->canvChanged();
    EXPECT_EQ("123 x 45", w.sizeItem->text().toStdString());

    // All six are connected (disconnect reports an existing connection).
    EXPECT_TRUE(
        QObject::disconnect(v, &WxView::customMeasureMsg, &w, &MainWindow::onRecvCustomMsg));
    EXPECT_TRUE(QObject::disconnect(v, &WxView::profileMsg, &w, &MainWindow::onRecvProMsg));
    EXPECT_TRUE(QObject::disconnect(v, &WxView::scaleIndexChanged, w.zoomCombo,
                                    &QComboBox::setCurrentIndex));
    EXPECT_TRUE(QObject::disconnect(v, &WxView::close, w.ctrlPanel, &WxCtrlPanel::closeView));
    EXPECT_TRUE(QObject::disconnect(v, &WxView::canvChanged, &w, &MainWindow::updateStatusBar));
    EXPECT_TRUE(QObject::disconnect(v, &WxView::canUndoChanged, &w, &MainWindow::onCanUndoChanged));
}

// A field of /proc/self/status in KiB (VmRSS, VmHWM); -1 when it cannot be read.
qint64 statusKiB(const char *field)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The tab of an opened image shows the file's pixels and makes no image of the file's size
// beside them: a grey one made and filled only to be replaced at once held the GUI thread,
// which takes the camera's frames, for a tenth of a second with an 8000 x 6000 file. Told by
// the peak of resident memory from the read on (filling the grey image touches its pages),
// against what stays resident once the tab shows the file.
TEST_F(DisplayTabs, AnOpenedImagesTabMakesNoSecondImageOfItsSize)
{
    constexpr int kW = 4000, kH = 3000;
    const QString path = dir.file("big.png");
    {
        QImage big(kW, kH, QImage::Format_RGB888);
        big.fill(QColor(200, 120, 40));
        ASSERT_TRUE(big.save(path));
    }
    MainWindow w;
    // The peak is put back to what is resident now just before the file is read.
    std::atomic<bool> reset{false};
    SaveWorker::setJobHook([&reset] {
        QFile clear("/proc/self/clear_refs");
        reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    });
    w.onShowImage(QFileInfo(path));
    const bool read = queuedSavesDone(60000);
    SaveWorker::setJobHook(nullptr);
    ASSERT_TRUE(read);
    ASSERT_TRUE(reset) << "the peak of resident memory cannot be reset";
    const qint64 peakKiB = statusKiB("VmHWM"), residentKiB = statusKiB("VmRSS");
    ASSERT_GT(peakKiB, 0);
    ASSERT_GT(residentKiB, 0);

    auto *view = qobject_cast<WxImageView *>(w.tabWidget->currentWidget());
    ASSERT_NE(nullptr, view);
    EXPECT_EQ("big.png", w.tabWidget->tabText(w.tabWidget->currentIndex()).toStdString());
    ASSERT_EQ(QSize(kW, kH), view->presented().size());
    EXPECT_EQ(qRgb(200, 120, 40), view->presented().pixel(kW - 1, kH - 1));
    const qint64 greyKiB = qint64(kW) * kH * 3 / 1024;
    EXPECT_LT(peakKiB - residentKiB, greyKiB / 4)
        << "peak " << peakKiB << " KiB, resident after " << residentKiB << " KiB";
}

TEST_F(DisplayTabs, CurrentTabDrivesZoomSaveStatusAndMeasureBar)
{
    struct Case {
        const char *name;
        eViewType type;
        bool saveEnabled, quickSave, processing, hasRows;
        bool saveOn, quickOn, liveItems;
    };
    const Case cases[] = {
        // No camera is open: a live tab left by a lost camera offers no quick save.
        {"live", eVideoView, false, true, false, false, false, false, true},
        {"image", eImageView, true, false, false, true, true, false, false},
        {"image clean", eImageView, false, false, false, false, false, false, false},
        {"processing", eProView, true, false, true, false, false, false, false},
        {"processing done", eProView, true, false, false, true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow w;
        w.recordItem->setContent("rec");
        w.tempItem->setContent("temp");
        w.fpsItem->setContent("fps");
        w.autoCapItem->setContent("auto");
        auto *v = new FakeView(c.type, &log);
        v->saveEnabled_ = c.saveEnabled;
        v->quickSave_ = c.quickSave;
        v->m_bProcessing = c.processing;
        if (c.hasRows) {
            auto *shape = new TestSegmentShape;
            v->manager_.addExifShapes({shape});
        }
        QSignalSpy fits(v, &WxView::scaleIndexChanged);
        w.addViewTab(v, c.name, 400, 300, 0, true);

        EXPECT_EQ(13, w.zoomCombo->count());
        EXPECT_TRUE(w.zoomCombo->isEnabled());
        EXPECT_TRUE(v->m_bFitted);
        EXPECT_EQ(1, fits.count());
        // 400 x 300 in 200 x 150 fits at 50 %: the step strictly below is 33 %.
        EXPECT_EQ(0.33, v->scale_);
        EXPECT_EQ(4, w.zoomCombo->currentIndex());
        EXPECT_EQ(c.saveOn, w.saveAction->isEnabled());
        EXPECT_EQ(c.quickOn, w.quickSaveAction->isEnabled());
        if (c.type == eVideoView) {
            WxCamera camera;
            WxCtrlPanelTestAccess::setCamera(*w.ctrlPanel, &camera);
            w.onCurTabChanged(0);
            EXPECT_TRUE(w.quickSaveAction->isEnabled()) << "with its camera open";
            WxCtrlPanelTestAccess::setCamera(*w.ctrlPanel, nullptr);
            w.onCurTabChanged(0);
            EXPECT_FALSE(w.quickSaveAction->isEnabled());
        }
        EXPECT_EQ(c.hasRows ? 1 : 0, w.measureInfo->rowCount());
        QAction *exportAction = barAction(w.measureBar, "ids_exportcsv");
        ASSERT_NE(nullptr, exportAction);
        EXPECT_EQ(c.hasRows, exportAction->isEnabled());
        EXPECT_TRUE(w.measureBar->isEnabled()) << "every fake view supports measuring";
        EXPECT_EQ("size", w.sizeItem->text().toStdString());
        EXPECT_EQ("res", w.resItem->text().toStdString());
        EXPECT_EQ(c.liveItems ? "rec" : "", w.recordItem->text().toStdString());
        EXPECT_EQ(c.liveItems ? "temp" : "", w.tempItem->text().toStdString());
        EXPECT_EQ("", w.fpsItem->text().toStdString()) << "no camera is open";
        EXPECT_EQ("auto", w.autoCapItem->text().toStdString());

        // Coming back to a fitted view does not fit it again; the combo shows its scale.
        v->scale_ = 2.0;
        w.onCurTabChanged(0);
        EXPECT_EQ(1, fits.count());
        EXPECT_EQ(10, w.zoomCombo->currentIndex()); // 200 %

        // Without a tab: zoom, save and quick save off, five items empty.
        w.tabWidget->removeTab(0);
        EXPECT_EQ(nullptr, w.curView);
        EXPECT_FALSE(w.zoomCombo->isEnabled());
        EXPECT_FALSE(w.saveAction->isEnabled());
        EXPECT_FALSE(w.quickSaveAction->isEnabled());
        EXPECT_FALSE(exportAction->isEnabled());
        EXPECT_FALSE(w.measureBar->isEnabled());
        for (WxStatusBarItem *item : {w.recordItem, w.tempItem, w.fpsItem, w.sizeItem, w.resItem})
            EXPECT_EQ("", item->text().toStdString());
        EXPECT_EQ("auto", w.autoCapItem->text().toStdString());
        delete v;
    }
}

TEST_F(DisplayTabs, LiveAndProcessingViews)
{
    MainWindow w;
    EXPECT_EQ(nullptr, w.videoView());
    EXPECT_EQ(nullptr, w.processingView());
    FakeView *image = add(w, eImageView, "a");
    add(w, eVideoView, "live");
    // A live tab is put first, so the later one leads in tab order.
    FakeView *live = add(w, eVideoView, "live2");
    FakeView *stitch = add(w, eProView, "ids_stitch");
    stitch->setProcessing(true);
    stitch->saveEnabled_ = true;
    w.tabWidget->setCurrentWidget(image);
    EXPECT_EQ(live, w.videoView());
    EXPECT_EQ(stitch, w.processingView());

    // Ending processing while another tab is current only clears the flag.
    QSignalSpy notFitted(stitch, &WxView::scaleIndexChanged);
    w.endProcessing();
    EXPECT_FALSE(stitch->m_bProcessing);
    EXPECT_EQ(nullptr, w.processingView());
    EXPECT_EQ(0, notFitted.count());

    // When the processing view is current it is fitted and save follows its content.
    stitch->setProcessing(true);
    w.tabWidget->setCurrentWidget(stitch);
    EXPECT_FALSE(w.saveAction->isEnabled()) << "no saving while processing runs";
    stitch->m_bFitted = false;
    QSignalSpy fits(stitch, &WxView::scaleIndexChanged);
    w.endProcessing();
    EXPECT_TRUE(stitch->m_bFitted);
    EXPECT_EQ(1, fits.count());
    EXPECT_TRUE(w.saveAction->isEnabled());
}

TEST_F(DisplayTabs, SaveStateFollowsUndoOnlyForSavedContent)
{
    struct Case {
        const char *name;
        std::function<WxView *(MainWindow &)> make;
        bool follows;
    };
    const Case cases[] = {
        {"opened image", [](MainWindow &w) -> WxView * { return w.createImageView(false); }, true},
        {"captured still", [](MainWindow &w) -> WxView * { return w.createImageView(true); },
         false},
        {"unsaved result", [](MainWindow &w) -> WxView * { return w.createStitchView(); }, false},
        {"saved result",
         [](MainWindow &w) -> WxView * {
             WxProView *v = w.createEdfView(ePosTopLeft);
             v->saved = true;
             return v;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow w;
        WxView *v = c.make(w);
        w.addViewTab(v, "t", 8, 8, 0, true);
        const bool saveBefore = w.saveAction->isEnabled();
        const QString textBefore = w.tabWidget->tabText(0);
        emit v->canUndoChanged(true);
        EXPECT_EQ(c.follows ? true : saveBefore, w.saveAction->isEnabled());
        EXPECT_EQ(c.follows ? "t*" : textBefore.toStdString(),
                  w.tabWidget->tabText(0).toStdString());
        emit v->canUndoChanged(false);
        EXPECT_EQ(c.follows ? false : saveBefore, w.saveAction->isEnabled());
        EXPECT_EQ(c.follows ? "t" : textBefore.toStdString(),
                  w.tabWidget->tabText(0).toStdString());
    }

    // The stitch/EDF bar: a running mode is stopped, and the bar follows the argument.
    MainWindow w;
    QList<int> requests;
    QObject::connect(w.advBar, &WxAdvBar::process, [&](eAdvMode m) { requests << m; });
    w.resetAdvStatus(true);
    EXPECT_TRUE(w.advBar->stitchAction()->isEnabled());
    w.advBar->edfAction()->trigger();
    EXPECT_TRUE(w.advBar->isEdf());
    w.resetAdvStatus(true);
    EXPECT_FALSE(w.advBar->isEdf());
    EXPECT_EQ((QList<int>{eAdvEdf, eAdvEdf}), requests);
    EXPECT_TRUE(w.advBar->stitchAction()->isEnabled());
    EXPECT_TRUE(w.advBar->edfAction()->isEnabled());
    w.resetAdvStatus(false);
    EXPECT_FALSE(w.advBar->stitchAction()->isEnabled());
}

// How many connections leave a signal of an object. QObject keeps the count protected; the
// pointer to the member, named through a derived class, applies to any QObject.
struct ReceiverCount : QObject {
    static int of(const QObject *o, const char *signal)
    {
        const QByteArray s = "2" + QMetaObject::normalizedSignature(signal);
        int (QObject::*receivers)(const char *) const = &ReceiverCount::receivers;
        return (o->*receivers)(s.constData());
    }
};

TEST_F(DisplayTabs, NoViewSignalReachesTheWindowOnceItGoes)
{
    // The views go after the window's own destructor (a view's undo stack, emptied as it goes,
    // says it can no longer undo): by then none of their signals may lead into the window.
    const char *const toTheWindow[] = {"canUndoChanged(bool)", "canvChanged()",
                                       "customMeasureMsg(eMMsg, int)",
                                       "profileMsg(int*, int, bool)"};
    auto *w = new MainWindow;
    QList<QPointer<WxView>> views = {w->createImageView(false), w->createStitchView()};
    for (int i = 0; i < views.size(); ++i) {
        w->addViewTab(views[i], QString::number(i), 64, 48, 0, true);
        for (const char *signal : toTheWindow)
            ASSERT_EQ(1, ReceiverCount::of(views[i], signal)) << signal;
    }
    views[0]->getMManager()->undoStack()->push(new QUndoCommand("edit"));
    ASSERT_TRUE(views[0]->getMManager()->undoStack()->canUndo());
    int seen = 0;
    QStringList left;
    QObject::connect(w, &QObject::destroyed, [&] {
        for (const QPointer<WxView> &v : views) {
            if (!v)
                continue;
            ++seen;
            for (const char *signal : toTheWindow)
                if (ReceiverCount::of(v, signal) != 0)
                    left << signal;
        }
    });
    delete w;
    EXPECT_EQ(2, seen) << "the views are still there when the window says it is going";
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
    for (const QPointer<WxView> &v : views)
        EXPECT_TRUE(v.isNull());
}

TEST_F(DisplayTabs, ResolutionUnitAndCalibrationQueries)
{
    MainWindow w;
    w.calibrations = {{"10x", 1e6, 2}, {"20x", 2e6, 3}};
    w.measureBar->addCalibrations(w.calibrations);
    w.measureBar->setUnitIndex(4);

    struct Case {
        int entry;
        const char *name;
        double resolution;
        int unit;
    };
    for (const Case c : {Case{0, "", 0, 0}, Case{1, "10x", 1e6, 2}, Case{2, "20x", 2e6, 3}}) {
        w.measureBar->setMagnifyIndex(c.entry);
        w.measureBar->setUnitIndex(4); // choosing a calibration chose its unit
        const Calibration cal = w.getCurCalibration();
        EXPECT_EQ(c.name, cal.magnification.toStdString());
        EXPECT_EQ(c.resolution, cal.resolution);
        EXPECT_EQ(c.unit, cal.unit);
        // No view: the calibration's resolution; the unit only when calibrated.
        EXPECT_EQ(c.resolution, w.getResolution());
        EXPECT_EQ(c.entry == 0 ? 0 : 4, w.getUnit()) << c.entry;
    }

    // An image tab answers with its own resolution; the live tab with the calibration's.
    w.measureBar->setMagnifyIndex(1);
    w.measureBar->setUnitIndex(4);
    FakeView *image = new FakeView(eImageView, &log);
    w.addViewTab(image, "img", 10, 10, 5e5, true);
    EXPECT_EQ(5e5, w.getResolution());
    EXPECT_EQ(4, w.getUnit());
    FakeView *uncalibrated = new FakeView(eImageView, &log);
    w.addViewTab(uncalibrated, "img2", 10, 10, 0, true);
    EXPECT_EQ(0, w.getResolution());
    EXPECT_EQ(0, w.getUnit());
    FakeView *live = new FakeView(eVideoView, &log);
    w.addViewTab(live, "live", 10, 10, 7e7, true);
    EXPECT_EQ(1e6, w.getResolution());

    // A tab switch refills the table from the new view's manager.
    auto *a = new TestSegmentShape;
    a->setName("A");
    auto *b = new TestSegmentShape;
    b->setName("B");
    image->manager_.addExifShapes({a, b});
    w.tabWidget->setCurrentWidget(image);
    ASSERT_EQ(2, w.measureInfo->rowCount());
    EXPECT_EQ("B", w.measureInfo->getShapeItem(1).name.toStdString());
    w.tabWidget->setCurrentWidget(live);
    EXPECT_EQ(0, w.measureInfo->rowCount());
}

} // namespace
} // namespace calvex::test

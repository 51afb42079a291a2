// The main window's measurement coordination: tools become modes, the table and the manager
// stay in step, calibrations are kept and run, and the resolution and unit that apply now.

#include <QActionGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include "app/camera/wxcamera.h"
#include "app/mainwindow.h"
#include "app/measure/infotable.h"
#include "app/measure/measure_cells.h"
#include "app/measure/shape_factory.h"
#include "app/measure/wxaction.h"
#include "app/measure/wxcalibrationdlg.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/measure/wxmeasureitem.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxshape.h"
#include "app/panels/wxctrlpanel.h"
#include "app/settings_access.h"
#include "app/views/wximageview.h"
#include "app/views/wxvideoview.h"
#include "app/wxstatusbaritem.h"
#include "app/wxtabwidget.h"
#include "tests/app/support/measure_strings.h"
#include "tests/app/support/measure_test_access.h"
#include "tests/app/support/message_box_script.h"
#include "tests/app/support/modal_script.h"
#include "tests/support/app/camera_test_access.h"
#include "tests/support/app/main_window_fixture.h"

using Bar = WxMeasureBarTestAccess;

namespace calvex::test
{
namespace
{

// The helpers build the usual scene: a still or live tab becomes the current view, and its manager
// then receives lines. g_iMulti is a global that outlives a test, so it is zeroed on both sides of
// each one.
class MeasureCoordination : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        measureStrings();
        g_iMulti = 0;
    }
    void TearDown() override
    {
        g_iMulti = 0;
        MainWindowFixture::TearDown();
    }
    // A 1000 x 800 still with the given resolution, made current.
    WxImageView *still(MainWindow &w, const QString &name = "still", double resolution = 0)
    {
        WxImageView *v = w.createImageView(true);
        QImage img(1000, 800, QImage::Format_RGB888);
        img.fill(Qt::white);
        v->present(img);
        // The width and height given to the tab repeat those of the image above and must change
        // with it. A resolution of 0 means the still has no calibration of its own.
        w.addViewTab(v, name, 1000, 800, resolution, true);
        return v;
    }
    WxVideoView *live(MainWindow &w)
    {
        WxVideoView *v = w.createVideoView();
        w.addViewTab(v, "live", 1000, 800, 0, true);
        return v;
    }
    static WxShape *line(WxMeasureManager *m, QPointF a = {100, 100}, QPointF b = {200, 100})
    {
        WxShape *s = WxShapeFactory::createShape(eLine);
        s->setPts({a, b});
        // The manager keeps the shape in its list from here on. Callers may use the returned
        // pointer while the shape exists but must not delete it.
        m->addShape(s);
        return s;
    }
    static QList<int> focused(WxMeasureManager *m)
    {
        // Indices are gathered in list order, so the result is ascending and can be compared
        // directly with a literal list such as {1, 2, 3}.
        QList<int> f;
        const QList<WxShape *> shapes = m->getShapeListRef();
        for (int i = 0; i < shapes.size(); ++i)
            if (shapes[i]->isFocused())
                f << i;
        return f;
    }
};

TEST_F(MeasureCoordination, ActsBecomeModesOfTheCurrentView)
{
    MainWindow w;
    w.onShapeClicked(eActType(5)); // no view: nothing
    WxImageView *v = still(w);
    WxMeasureManager *m = v->getMManager();
    // The position in this table is the act and the value is the mode it must give: act 0 gives 1,
    // act 9 gives 14, act 23 gives 22. A reordering of either enum shows up here.
    const int modes[24] = {1,  10, 11, 12, 9,  8,  6,  7,  13, 14, 25, 26,
                           21, 5,  2,  3,  15, 16, 17, 19, 20, 18, 4,  22};
    for (int act = 0; act < 24; ++act) {
        // The mode is reset before each act, so an act that does nothing cannot pass on the mode
        // left by the one before it.
        m->setMeasureMode(eMModeSelect);
        w.onShapeClicked(eActType(act));
        EXPECT_EQ(modes[act], m->getMeasureMode()) << act;
    }
    // Arc serves as a marker: the acts below lie outside the table, one of them negative, and must
    // leave the mode as it was.
    m->setMeasureMode(eMModeArc);
    for (int act : {24, 25, 26, 27, 33, 99, -1}) {
        w.onShapeClicked(eActType(act));
        EXPECT_EQ(eMModeArc, m->getMeasureMode()) << act;
    }
    // The tool bar's tools reach the view through the same slot.
    Bar::tools(*w.measureBar)[9]->trigger();
    EXPECT_EQ(eMModeRect, m->getMeasureMode());
}

TEST_F(MeasureCoordination, NudgesAndDeletes)
{
    MainWindow w;
    WxMeasureManager *m = still(w)->getMManager();
    WxShape *s = line(m);
    // The nudges and the delete work on the chosen shape, so the line has to be chosen first.
    m->choseShape(0, false);
    struct Case {
        int act;
        QPointF d;
    };
    QPointF at(100, 100);
    // The expected point is carried along from step to step: (99, 100), (100, 100), (100, 99),
    // (100, 100). Acts 28 to 31 thus move by one pixel left, right, up and down, and end where
    // they began.
    for (const Case c :
         {Case{28, {-1, 0}}, Case{29, {1, 0}}, Case{30, {0, -1}}, Case{31, {0, 1}}}) {
        const int steps = m->undoStack()->count();
        w.onShapeClicked(eActType(c.act));
        at += c.d;
        EXPECT_EQ(at, s->getPts()[0]) << c.act;
        // Each nudge is an undo step of its own. Neighbouring nudges are not merged into one.
        EXPECT_EQ(steps + 1, m->undoStack()->count()) << c.act;
    }
    {
        // The script answers boxes in the order they open: 64 cancels the first delete and 128
        // confirms the second.
        MessageBoxScript boxes({64, 128});
        w.onShapeClicked(eActDelete);
        EXPECT_EQ(1, m->getShapeListRef().size()); // Cancel keeps it
        w.onShapeClicked(eActDelete);
        EXPECT_TRUE(m->getShapeListRef().isEmpty());
        ASSERT_EQ(2u, boxes.seen.size());
        EXPECT_EQ("ids_deleteitem", boxes.seen[0].text.toStdString());
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro's arguments at the comma inside the braces.
        EXPECT_EQ((std::vector<unsigned>{64, 128}),
                  std::vector<unsigned>(boxes.seen[0].ids.begin(), boxes.seen[0].ids.end()))
            << "Cancel and OK";
        EXPECT_EQ(std::vector<unsigned>{128}, boxes.seen[0].autoDefault);
        EXPECT_TRUE(boxes.faults.isEmpty());
    }
    line(m);
    line(m, {300, 300}, {400, 400});
    {
        MessageBoxScript boxes({128});
        w.onDeleteAllClicked();
        ASSERT_EQ(1u, boxes.seen.size());
        EXPECT_EQ("ids_deleteallitem", boxes.seen[0].text.toStdString());
    }
    EXPECT_TRUE(m->getShapeListRef().isEmpty());
    // Deleting everything is a single undo step, so one undo brings both lines back, and the table
    // has to follow the undo as well.
    m->undoStack()->undo();
    EXPECT_EQ(2, m->getShapeListRef().size());
    EXPECT_EQ(2, w.measureInfo->rowCount());
}

TEST_F(MeasureCoordination, ManagerMessagesKeepTheTableInStep)
{
    MainWindow w;
    WxMeasureManager *m = still(w)->getMManager();
    // Export is tied to the table having rows: off while it is empty, on with the first shape, and
    // off again after the last one goes.
    EXPECT_FALSE(Bar::exportCsv(*w.measureBar)->isEnabled());
    line(m);
    ASSERT_EQ(1, w.measureInfo->rowCount());
    EXPECT_EQ("L1", w.measureInfo->getShapeItem(0).name.toStdString());
    EXPECT_TRUE(Bar::exportCsv(*w.measureBar)->isEnabled());
    for (int i = 0; i < 4; ++i)
        line(m, {10.0 * i, 500}, {10.0 * i + 50, 500});
    // Five shapes leave a row on either side of the range 1 to 3 chosen further down, so a range
    // that is one too wide is noticed.
    ASSERT_EQ(5, w.measureInfo->rowCount());

    // The rectangle button is checked by hand to match the mode. Going back to select must then
    // move the check to tool 0 through the manager's message alone.
    m->setMeasureMode(eMModeRect);
    Bar::tools(*w.measureBar)[9]->setChecked(true);
    m->setMeasureMode(eMModeSelect);
    EXPECT_TRUE(Bar::tools(*w.measureBar)[0]->isChecked());

    // A rename typed in the table: one undo step that renames the shape.
    const int steps = m->undoStack()->count();
    // Column 3 of row 2 holds the name cell, a WxMeasureItem wrapped around the real editor. The
    // static casts are unchecked, so this must be changed together with the table's layout.
    auto *name = static_cast<InfoBaseItem *>(
        static_cast<WxMeasureItem *>(
            WxMeasureInfoTestAccess::table(*w.measureInfo)->cellWidget(2, 3))
            ->innerWidget());
    // The cell must be in its edit state before text is typed. Return then commits the name.
    name->setEditState(true);
    name->lineEdit()->setText("Edge");
    QTest::keyClick(name->lineEdit(), Qt::Key_Return);
    EXPECT_EQ("Edge", m->getShapeListRef()[2]->getName().toStdString());
    EXPECT_EQ(steps + 1, m->undoStack()->count());
    // Undo steps count from zero, so the count taken before the rename is the index of the step
    // that the rename added.
    EXPECT_EQ("update info", m->undoStack()->text(steps).toStdString());
    EXPECT_EQ("Edge", w.measureInfo->getShapeItem(2).name.toStdString());

    // Shift range over rows 1 to 3, then Escape: the choice reaches the shapes.
    w.measureInfo->onCellSingleClicked(
        WxMeasureInfoTestAccess::table(*w.measureInfo)->model()->index(1, 3));
    // Shift is pressed here and released only after the second click. A keyClick would let it go
    // at once, and the second click would not extend the range from row 1.
    QTest::keyPress(w.measureInfo, Qt::Key_Shift);
    w.measureInfo->onCellSingleClicked(
        WxMeasureInfoTestAccess::table(*w.measureInfo)->model()->index(3, 3));
    QTest::keyRelease(w.measureInfo, Qt::Key_Shift);
    EXPECT_EQ((QList<int>{1, 2, 3}), focused(m));
    QTest::keyClick(w.measureInfo, Qt::Key_Escape);
    EXPECT_TRUE(focused(m).isEmpty());

    // Ranges decode as unsigned halves, also for rows past 32767.
    w.onRecvTableMsg(eMMsg(8), int((quint32(0x8001) << 16) | 2));
    // The message 0x80010002 is negative as an int. Its halves are 2 and 0x8001, which is 32769
    // unsigned but -32767 if read as signed. The range therefore starts at row 2 and runs far past
    // the five shapes, taking in rows 2, 3 and 4.
    const QList<int> ranged = focused(m);
    EXPECT_TRUE(ranged.contains(2) && ranged.contains(3) && ranged.contains(4));
    EXPECT_FALSE(ranged.contains(0));

    m->rmAllShapes();
    EXPECT_EQ(0, w.measureInfo->rowCount());
    EXPECT_FALSE(Bar::exportCsv(*w.measureBar)->isEnabled());
}

TEST_F(MeasureCoordination, CalibrationsDecideResolutionAndUnit)
{
    MainWindow w;
    w.calibrations = {{"10X", 1e6, 2}, {"40X", 4e6, 2}};
    // The bar keeps its own list, so the window's calibrations have to be handed to it separately.
    w.measureBar->addCalibrations(w.calibrations);
    // Entry 0 of the bar's list is not a calibration, so index 2 selects the second calibration,
    // 40X, which is element 1 of w.calibrations.
    w.measureBar->setMagnifyIndex(2);
    WxVideoView *video = live(w);
    EXPECT_EQ("40X", w.getCurCalibration().magnification.toStdString());
    EXPECT_EQ(4e6, w.getResolution());
    EXPECT_EQ(2, w.getUnit());

    // A still with its own resolution wins over the bar, which is still set to 40X at 4e6.
    still(w, "calibrated", 5e5);
    EXPECT_EQ(5e5, w.getResolution());
    // A still without a resolution does not fall back on the bar's calibration either, so its unit
    // is 0.
    still(w, "plain", 0);
    EXPECT_EQ(0, w.getUnit());

    // The bar's calibration applies to the live view, so that view is made current again before a
    // calibration is added.
    w.tabWidget->setCurrentWidget(video);
    line(video->getMManager(), {100, 100}, {200, 100});
    // The new calibration goes to the end of the list and is selected at once, together with its
    // unit, and rows already in the table are recomputed. The line is 100 pixels long: 100 / 1e7
    // is 1e-5, which unit 3 shows as 0.01.
    w.addCalibration({"100X", 1e7, 3});
    EXPECT_EQ(3, w.measureBar->calibrationList()->currentIndex());
    EXPECT_EQ(3, w.measureBar->unitList()->currentIndex());
    EXPECT_EQ(3, w.calibrations.size());
    EXPECT_EQ("0.01", w.measureInfo->getShapeItem(0).length.toStdString());

    // Index 1 is 10X, whose unit is 2, so the unit list has to move back from 3.
    w.onMagnifyIndexChanged(1);
    EXPECT_EQ(2, w.measureBar->unitList()->currentIndex());
}

TEST_F(MeasureCoordination, CalibrationAsksThenOpensItsDialogOverTheView)
{
    // The doubled backslashes put the characters \r\n literally into the string, as a language
    // file would. The message box must turn them into a real line break, as the expected text
    // below shows.
    g_ml->insert("ids_videocalibratemax1", "%d x %d\\r\\nbelow %d x %d", false);
    g_ml->insert("ids_videozoomfloat", "zoom %.1f", false);
    MainWindow w;
    // The dialog is placed by the view's position on screen, so the window gets a fixed size and
    // is shown.
    w.resize(1000, 800);
    w.show();
    WxCamera camera;
    // The two sizes differ from each other so that the first question can name both: the current
    // 1280 x 960 and the larger 2592 x 1944.
    WxCameraTestAccess::resList(camera) = {QSize(1280, 960), QSize(2592, 1944)};
    WxCameraTestAccess::setHeader(camera, 1280, 960);
    // The panel only borrows this camera. It is declared after the window and so destroyed before
    // it, which is why the pointer is taken back at the end of the test.
    WxCtrlPanelTestAccess::setCamera(*w.ctrlPanel, &camera);
    WxImageView *v = still(w);
    // A scale other than 100 brings up the second question, about the zoom.
    v->updateScale(50);
    WxMeasureManager *m = v->getMManager();
    {
        // Answering 2 to the first question stops the command: no second box opens and no segment
        // is placed.
        MessageBoxScript boxes({2});
        w.onCalibrationClicked();
        ASSERT_EQ(1u, boxes.seen.size());
        EXPECT_EQ("1280 x 960\nbelow 2592 x 1944", boxes.seen[0].text.toStdString());
        EXPECT_EQ(std::vector<unsigned>{2}, boxes.seen[0].ids);
    }
    EXPECT_EQ(nullptr, m->calibrationShape());
    {
        // Escape on the first question lets the command go on to the second, where 1 stops it.
        // Neither a segment nor a dialog may be left behind.
        MessageBoxScript boxes({MessageBoxScript::kEscape, 1});
        w.onCalibrationClicked();
        ASSERT_EQ(2u, boxes.seen.size());
        EXPECT_EQ("zoom 50.0", boxes.seen[1].text.toStdString());
        EXPECT_EQ((std::vector<unsigned>{2, 1}), boxes.seen[1].ids);
    }
    EXPECT_EQ(nullptr, m->calibrationShape());
    EXPECT_TRUE(w.calibrationDlg.isNull());

    // A drawing mode is set first, so that the change to select when calibration starts can be
    // seen.
    m->setMeasureMode(eMModeRect);
    {
        MessageBoxScript boxes({MessageBoxScript::kEscape, 2});
        w.onCalibrationClicked();
        EXPECT_EQ(2u, boxes.seen.size());
    }
    ASSERT_NE(nullptr, m->calibrationShape());
    EXPECT_EQ(m->calibrationShape(), m->getCurShape());
    EXPECT_EQ(eMModeSelect, m->getMeasureMode());
    // While the segment is being adjusted, a second calibration cannot start and the drawing tools
    // are locked.
    EXPECT_FALSE(Bar::calibrate(*w.measureBar)->isEnabled());
    EXPECT_FALSE(Bar::tools(*w.measureBar)[3]->isEnabled());
    ASSERT_FALSE(w.calibrationDlg.isNull());
    auto *dialog = qobject_cast<WxCalibrationDlg *>(w.calibrationDlg.data());
    ASSERT_NE(nullptr, dialog);
    EXPECT_NE(nullptr, dialog->findChild<QPushButton *>("apply"));
    // The dialog is centred sideways on the view, with its top edge at the view's middle row. For
    // a view 801 wide and a dialog 300 wide, x is 400 - 150 = 250 within the view.
    const QPoint expected =
        v->mapToGlobal(QPoint((v->width() - 1) / 2 - dialog->width() / 2, (v->height() - 1) / 2));
    EXPECT_EQ(expected, dialog->pos());

    // The manager is painted by hand instead of waiting for the screen to repaint. The segment's
    // ends and the dialog's text are compared only after that.
    QImage canvas(1000, 800, QImage::Format_RGB32);
    QPainter painter(&canvas);
    m->paint(painter);
    painter.end();
    const QList<QPointF> pts = m->calibrationShape()->getPts();
    const double length = QLineF(pts[0], pts[1]).length();
    auto *pixels = dialog->findChild<QLineEdit *>("pixelLength");
    ASSERT_NE(nullptr, pixels);
    // The pixel length comes from the segment and cannot be typed. It is shown with two decimals,
    // so 250 reads 250.00.
    EXPECT_FALSE(pixels->isEnabled());
    EXPECT_EQ(QString::number(length, 'f', 2), pixels->text());

    // Cancel: the dialog reports an empty calibration and goes; the tools come back.
    dialog->reject();
    // The dialog is removed by a deferred delete, which no running event loop would carry out
    // here, so it is forced. The local dialog pointer must not be used after this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.calibrationDlg.isNull());
    EXPECT_EQ(nullptr, m->calibrationShape());
    EXPECT_TRUE(Bar::calibrate(*w.measureBar)->isEnabled());
    EXPECT_TRUE(w.calibrations.isEmpty());
    WxCtrlPanelTestAccess::setCamera(*w.ctrlPanel, nullptr);
}

TEST_F(MeasureCoordination, CalibrationEndsOnTheViewItBeganOn)
{
    MainWindow w;
    WxImageView *first = still(w, "first");
    // At scale 100 and with no camera set, neither question is asked, so no message box script is
    // needed.
    first->updateScale(100);
    w.onCalibrationClicked();
    WxMeasureManager *m = first->getMManager();
    ASSERT_NE(nullptr, m->calibrationShape());
    ASSERT_FALSE(w.calibrationDlg.isNull());
    // The second still becomes current while the segment is on the first. Completion has to find
    // the view where calibration began and not use curView.
    WxImageView *second = still(w, "second");
    ASSERT_EQ(second, w.curView);
    second->updateScale(100);
    // An empty magnification stands for a cancelled calibration: the segment goes and the tools
    // return, but nothing is added to the list.
    w.onCalibrationComplete({"", 1.0, 0});
    EXPECT_EQ(nullptr, m->calibrationShape());
    EXPECT_TRUE(w.calibrations.isEmpty());
    EXPECT_TRUE(Bar::calibrate(*w.measureBar)->isEnabled());
    // The slot was called directly, so the dialog is still open and has to be closed before the
    // next calibration.
    w.calibrationDlg->close();

    // The tab with the segment closed before the dialog finished: nothing to switch off.
    w.onCalibrationClicked();
    ASSERT_NE(nullptr, second->getMManager()->calibrationShape());
    // The view goes while its calibration is pending. Completion must not reach for its manager,
    // yet the named calibration is still stored.
    delete second;
    w.onCalibrationComplete({"20X", 2e6, 2});
    EXPECT_EQ(1, w.calibrations.size());
    if (w.calibrationDlg)
        w.calibrationDlg->close();

    // Apply sets a still's resolution only.
    w.tabWidget->setCurrentWidget(first);
    w.onCalibrationApply(5e5);
    EXPECT_EQ(5e5, m->getResolution());
    EXPECT_EQ(first->getCanvResInfo(), w.resItem->text());
    WxVideoView *video = live(w);
    // On a live view Apply changes nothing: its manager stays at 0, as a live view takes its
    // resolution from the bar.
    w.onCalibrationApply(7e5);
    EXPECT_EQ(0, video->getMManager()->getResolution());
}

TEST_F(MeasureCoordination, ScaleBarAndReadDialogsCancelled)
{
    MainWindow w;
    WxImageView *v = still(w, "still", 2e6);
    WxMeasureManager *m = v->getMManager();
    line(m);
    line(m, {300, 300}, {400, 300});
    m->setMeasureMode(eMModeRect);
    // The dialogs are modal, so what happens while they are open can be seen only from inside the
    // script. These variables carry it out, and eMModeNone would show that the step never ran.
    eMMode modeInDialog = eMModeNone;
    QList<int> focusedInDialog;
    ModalScript script({{"WxScaleBarDlg",
                         [&](QWidget *d) {
                             modeInDialog = m->getMeasureMode();
                             QTest::keyClick(d, Qt::Key_Escape);
                         }},
                        {"WxReadCalibDlg", [&](QWidget *d) {
                             focusedInDialog = focused(m);
                             QTest::keyClick(d, Qt::Key_Escape);
                         }}});
    w.onScaleBarClicked();
    EXPECT_EQ(eMModeSelect, modeInDialog);
    // Still two shapes: a cancelled scale bar dialog adds nothing.
    EXPECT_EQ(2, m->getShapeListRef().size());
    w.onResLabelDoubleClicked();
    // All shapes are focused while the calibration is being read. Cancelling clears the focus and
    // keeps the old resolution.
    EXPECT_EQ((QList<int>{0, 1}), focusedInDialog);
    EXPECT_TRUE(focused(m).isEmpty());
    EXPECT_EQ(2e6, m->getResolution());
    EXPECT_TRUE(script.allFaults().isEmpty()) << script.allFaults().join("; ").toStdString();
}

TEST_F(MeasureCoordination, ProfileOnlyForTheLiveView)
{
    MainWindow w;
    WxVideoView *video = live(w);
    // Each spy watches one manager, so the last two checks show that a request on the still
    // reaches neither the still nor the live view behind it.
    QSignalSpy liveProfile(video->getMManager(), &WxMeasureManager::postProfileMsg);
    w.onNotifyProfile();
    EXPECT_EQ(1, liveProfile.count());
    WxImageView *v = still(w);
    QSignalSpy stillProfile(v->getMManager(), &WxMeasureManager::postProfileMsg);
    w.onNotifyProfile();
    EXPECT_EQ(0, stillProfile.count());
    EXPECT_EQ(1, liveProfile.count());
}

TEST_F(MeasureCoordination, LayerCalibrationAndColumnsPersist)
{
    {
        MainWindow w;
        w.calibrations = {{"10X", 1e6, 2}, {"40X", 4e6, 3}};
        w.measureBar->addCalibrations(w.calibrations);
        // The layer setting starts as on, so one trigger turns it off, which is the value that
        // must survive.
        Bar::layer(*w.measureBar)->trigger();
        EXPECT_FALSE(w.withLayer);
        w.measureBar->setMagnifyIndex(2);
        w.show();
        // Closing the window writes the settings, and the scope destroys it before they are read.
        EXPECT_TRUE(w.close());
    }
    {
        QSettings s(get__APP_ORG_NAME(), get__CFG_NAME());
        EXPECT_FALSE(s.value("MeasureWithLayer").toBool());
        EXPECT_EQ(2, s.value("CalibrationIndex").toInt());
        // This key is changed in the settings directly, so the next window's column state can come
        // only from loading. The scope ends first, so that the value is written out.
        s.setValue("MeasureState_Diameter", false);
    }
    MainWindow w;
    EXPECT_EQ("Burn Mode", Bar::layer(*w.measureBar)->toolTip().toStdString());
    // The stored index restores the selection, and the unit follows from the calibration itself:
    // 40X has unit 3.
    EXPECT_EQ(2, w.measureBar->calibrationList()->currentIndex());
    EXPECT_EQ(3, w.measureBar->unitList()->currentIndex());
    QList<bool> expected = QVector<bool>(19, true).toList();
    // State and column share one index: Diameter is entry 9 of the 19, and column 9 is the one
    // hidden, while its neighbour stays visible.
    expected[9] = false;
    EXPECT_EQ(expected, w.measureStates);
    EXPECT_TRUE(WxMeasureInfoTestAccess::table(*w.measureInfo)->isColumnHidden(9));
    EXPECT_FALSE(WxMeasureInfoTestAccess::table(*w.measureInfo)->isColumnHidden(8));
}

} // namespace
} // namespace calvex::test

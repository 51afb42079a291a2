// Measurement coordination of the main window: tools become measure modes of the current view,
// the result table and the view's manager are kept in step, the calibrations are kept and run,
// and every subsystem learns which resolution and unit apply now.
#include "app/mainwindow.h"

#include <QComboBox>

#include "app/app_globals.h"
#include "app/camera/wxcamera.h"
#include "app/format_id_text.h"
#include "app/map_loader.h"
#include "app/measure/shape_item.h"
#include "app/measure/wxcalibmanager.h"
#include "app/measure/wxcalibrationdlg.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/measure/wxscalebardlg.h"
#include "app/measure/wxshape.h"
#include "app/panels/wxctrlpanel.h"
#include "app/views/wximageview.h"
#include "app/views/wxview.h"
#include "app/wxmessagebox.h"
#include "app/wxstatusbaritem.h"
#include "app/wxtabwidget.h"

namespace
{

// Each value is a separate bit, so buttons can be joined with | for a message box, and the result
// of display() is compared with a single one of them.
constexpr unsigned kNo = 1, kYes = 2, kCancel = 64, kOk = 128;

// Measure mode of each drawing act 0 to 23.
constexpr eMMode kActMode[24] = {
    eMModeSelect,       eMModePoint,      eMModeAngle3P,  eMModeAngle4P,  eMModeArrow,
    eMModeLine,         eMModeHLine,      eMModeVLine,    eMModeParallel, eMModeTwoParallels,
    eMModeVertical3P,   eMModeVertical4P, eMModeArc,      eMModeCurve,    eMModeRect,
    eMModeEllipse,      eMModeCircle,     eMModeCircle2P, eMModeCircle3P, eMModeTwoCircles,
    eMModeTwoCircles3P, eMModeAnnulus,    eMModePolygon,  eMModeText,
};

// A missing view and a view without a manager both come back as null, so callers need only one
// test.
WxMeasureManager *managerOf(WxView *view)
{
    return view ? view->getMManager() : nullptr;
}

} // namespace

Calibration MainWindow::getCurCalibration()
{
    // Entry 0 of the list stands for no calibration, so list entry i belongs to calibrations[i -
    // 1]: entry 3 reads calibrations[2]. Entry 0, an empty selection (-1) or an index past the end
    // gives the blank calibration, whose resolution 0 means uncalibrated.
    const int i = measureBar ? measureBar->calibrationList()->currentIndex() : 0;
    if (i >= 1 && i - 1 < calibrations.size())
        return calibrations[i - 1];
    return Calibration{QString(), 0, 0};
}

double MainWindow::getResolution()
{
    // A view other than live video answers with the resolution held by its own manager, so picking
    // another calibration in the list does not alter it. Live video, or no usable view, follows
    // the list.
    if (curView && curView->type() != eVideoView && curView->getMManager())
        return curView->getMManager()->getResolution();
    return getCurCalibration().resolution;
}

int MainWindow::getUnit()
{
    // Without a resolution there is nothing to convert by, so unit 0 applies whatever the unit
    // list shows.
    if (getResolution() > 0 && measureBar)
        return measureBar->unitList()->currentIndex();
    return 0;
}

void MainWindow::resetMeasureStatus()
{
    // These two calls come before the early return because the table and the bar must also follow
    // a change to a view that has no manager, or to no view at all.
    measureInfo->rmShapeItem(-1);
    measureBar->setEnabled(curView && curView->supportMeasure());
    if (!curView || !curView->getMManager())
        return;
    WxMeasureManager *manager = curView->getMManager();
    manager->setMeasureMode(eMModeSelect);
    QList<tagShapeItem> rows;
    manager->getShapeItemList(rows);
    for (const tagShapeItem &row : rows)
        measureInfo->addShapeItem(row);
}

void MainWindow::addCalibration(Calibration calibration)
{
    // The vector grows before the list, so that whatever maps the new list entry to a calibration
    // already finds it. With two calibrations stored, the new one is list entry 3 and
    // calibrations[2]. Both must be appended together or the offset of one breaks.
    calibrations.append(calibration);
    measureBar->calibrationList()->addItem(calibration.magnification);
    measureBar->setMagnifyIndex(measureBar->calibrationList()->count() - 1);
    measureBar->setUnitIndex(calibration.unit);
}

void MainWindow::addMMInfoItem(int index)
{
    if (WxMeasureManager *manager = managerOf(curView)) {
        // An index outside the shape list falls back to the manager's current shape, but the row
        // is still filled with the index as it was passed.
        const QList<WxShape *> shapes = manager->getShapeListRef();
        WxShape *shape =
            index >= 0 && index < shapes.size() ? shapes[index] : manager->getCurShape();
        if (shape) {
            tagShapeItem row;
            shape->getInfo(index, &row);
            measureInfo->addShapeItem(row);
        }
    }
    measureBar->setEnable(measureInfo->rowCount() > 0);
}

void MainWindow::removeMMInfoItem(int index)
{
    measureInfo->rmShapeItem(index);
    measureBar->setEnable(measureInfo->rowCount() > 0);
}

void MainWindow::updateMMInfoItem(bool all)
{
    WxMeasureManager *manager = managerOf(curView);
    if (!manager)
        return;
    const QList<WxShape *> shapes = manager->getShapeListRef();
    for (int i = 0; i < shapes.size(); ++i) {
        WxShape *s = shapes[i];
        // Without all, only shapes that are focused, visible and not locked are refreshed, which
        // spares the other rows. The loop index is handed to getInfo, so it has to remain the
        // shape's position in the full list.
        if (!all && !(s->isFocused() && s->isVisible() && !s->isLocked()))
            continue;
        tagShapeItem row;
        s->getInfo(i, &row);
        measureInfo->updateShapeItem(row);
    }
}

void MainWindow::selectMMInfoItem()
{
    if (WxMeasureManager *manager = managerOf(curView))
        measureInfo->choseShapeItem(manager->indexOf(manager->getCurShape()), true);
}

void MainWindow::selectMMInfoItem(int const &index)
{
    measureInfo->choseShapeItem(index, false);
}

void MainWindow::onShapeClicked(eActType act)
{
    // The manager is taken from the tab widget's current page rather than from curView. A page
    // that is not a WxView casts to null, which managerOf accepts.
    WxMeasureManager *manager = managerOf(qobject_cast<WxView *>(tabWidget->currentWidget()));
    if (!manager)
        return;
    const int a = int(act);
    // Acts 0 to 23 index the mode table directly, so the table's order has to match the act
    // numbers.
    if (a >= 0 && a < 24) {
        manager->setMeasureMode(kActMode[a]);
    } else if (a >= 28 && a <= 31) {
        // Acts 28 to 31 become directions 1 to 4, each a move by 1: act 30 gives direction 3.
        manager->move(eDirection(a - 27), 1);
    } else if (a == eActDelete) {
        WxMessageBox box(this, g_ml->value("ids_deleteitem"), kOk | kCancel, kOk);
        if (box.display() == kOk)
            manager->rmShape();
    }
}

void MainWindow::onDeleteAllClicked()
{
    WxMeasureManager *manager = managerOf(curView);
    if (!manager)
        return;
    WxMessageBox box(this, g_ml->value("ids_deleteallitem"), kOk | kCancel, kOk);
    if (box.display() == kOk)
        manager->rmAllShapes();
}

void MainWindow::onScaleBarClicked()
{
    WxMeasureManager *manager = managerOf(curView);
    if (!manager)
        return;
    // The mode changes before the dialog opens, so select mode stays even when the dialog is
    // cancelled.
    manager->setMeasureMode(eMModeSelect);
    WxScaleBarDlg dialog(getResolution() != 0, getCurCalibration().unit, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const float length = dialog.getLength();
    // A length of zero or less leaves the scale bar as it was.
    if (length > 0)
        manager->setScaleBar(length, eUnit(dialog.getUnit()));
}

void MainWindow::onMagnifyIndexChanged(int index)
{
    // Entry 0 has no calibration behind it and leaves the unit alone. The shapes are updated below
    // in either case, since their values depend on the chosen resolution.
    if (index >= 1 && index - 1 < calibrations.size())
        measureBar->setUnitIndex(calibrations[index - 1].unit);
    if (WxMeasureManager *manager = managerOf(curView))
        manager->updateAll();
}

void MainWindow::onUnitIndexChanged(int)
{
    if (WxMeasureManager *manager = managerOf(curView))
        manager->updateAll();
}

void MainWindow::onCalibrationClicked()
{
    WxMeasureManager *manager = managerOf(curView);
    if (!manager)
        return;
    if (WxCamera *camera = ctrlPanel ? ctrlPanel->curCamera() : nullptr) {
        const QSize largest = camera->getMaxRes();
        // A bitmap header may carry a negative height for rows stored top-down, hence the absolute
        // value. A largest size of 0 x 0 counts as unknown and skips the question; otherwise the
        // widths alone decide.
        const int width = camera->header().biWidth;
        const int height = qAbs(camera->header().biHeight);
        if (!(largest.width() == 0 && largest.height() == 0) && width != largest.width()) {
            QString text = formatIdText(g_ml->value("ids_videocalibratemax1"),
                                        {width, height, largest.width(), largest.height()});
            // The text table holds the line break as four plain characters, backslash r backslash
            // n, which have to become a real one for the box.
            text.replace("\\r\\n", "\n");
            WxMessageBox box(this, text, kYes, kOk);
            // Yes ends the calibration here, whereas in the zoom question below it is No that ends
            // it.
            if (box.display() == kYes)
                return;
        }
    }
    const double scale = curView->getScale();
    if (scale != 1.0) {
        // The scale is shown as a percentage: 0.5 appears as 50.
        QString text = formatIdText(g_ml->value("ids_videozoomfloat"), {scale * 100.0});
        text.replace("\\r\\n", "\n");
        WxMessageBox box(this, text, kYes | kNo, kOk);
        if (box.display() == kNo)
            return;
    }
    manager->enableCalibration(true);
    // The dialog is not modal, so the current tab can change while it is open. The manager is
    // remembered here for onCalibrationComplete to switch off, and the bar's buttons stay disabled
    // until then.
    calibrationManager = manager;
    measureBar->enableBtn(false);
    manager->setMeasureMode(eMModeSelect);

    auto *dialog = new WxCalibrationDlg(calibrations, curView->type() == eImageView, this);
    calibrationDlg = dialog;
    // This centres the dialog across the view and puts its top edge at half height: a view of 801
    // x 601 and a dialog 300 wide give (250, 300). The point is in view coordinates, so it is
    // mapped to the screen before the move.
    const QPoint at((curView->width() - 1) / 2 - dialog->width() / 2, (curView->height() - 1) / 2);
    dialog->move(curView->mapToGlobal(at));
    connect(manager, &WxMeasureManager::calibrationLengthChanged, dialog,
            &WxCalibrationDlg::onLengthChanged);
    connect(dialog, &WxCalibrationDlg::calibrationComplete, this,
            &MainWindow::onCalibrationComplete);
    connect(dialog, &WxCalibrationDlg::calibrationApply, this, &MainWindow::onCalibrationApply);
    dialog->show();
}

void MainWindow::onCalibrationComplete(Calibration calibration)
{
    // The segment lives on the manager it was switched on for, whichever tab is current now.
    if (calibrationManager)
        calibrationManager->enableCalibration(false);
    calibrationManager.clear();
    measureBar->enableBtn(true);
    // An empty magnification means there is no calibration to add. The test comes after the
    // clean-up above, which has to run for every completion.
    if (!curView || calibration.magnification.isEmpty())
        return;
    addCalibration(calibration);
    if (WxMeasureManager *manager = managerOf(curView))
        manager->updateAll();
}

void MainWindow::onCalibrationApply(double resolution)
{
    // Only an image view takes the resolution directly; live video gets its own from the
    // calibration list through getResolution.
    if (!curView || curView->type() != eImageView || !curView->getMManager())
        return;
    curView->getMManager()->setResolution(resolution);
    curView->getMManager()->updateAll();
    resItem->setContent(curView->getCanvResInfo());
}

void MainWindow::onResLabelDoubleClicked()
{
    WxMeasureManager *manager = managerOf(curView);
    if (!manager)
        return;
    WxReadCalibDlg dialog(calibrations, manager->getResolution(), this);
    measureInfo->choseAllShapes(false);
    if (dialog.exec() == QDialog::Accepted) {
        manager->setResolution(dialog.getResolution());
        manager->updateAll();
    }
    // From here on the code runs for a cancelled dialog too, so that the choice changed before the
    // dialog is dealt with either way.
    updateStatusBar();
    measureInfo->cancelChose(false);
}

void MainWindow::onRecvCustomMsg(eMMsg msg, int value)
{
    switch (int(msg)) {
    case eMMsgChanged:
        // Value 0 refreshes every row, any other value only those of shapes being edited.
        updateMMInfoItem(value == 0);
        break;
    case eMMsgSelectMode:
        measureBar->setSelectMode();
        break;
    case eMMsgInserted:
        addMMInfoItem(value);
        break;
    case eMMsgRemoved:
        removeMMInfoItem(value);
        break;
    case eMMsgCurrent:
        selectMMInfoItem();
        break;
    case eMMsgAppended:
        selectMMInfoItem(value);
        break;
    default:
        break;
    }
}

void MainWindow::onRecvProMsg(int *, int, bool) {}

void MainWindow::onRecvTableMsg(eMMsg msg, int value)
{
    WxMeasureManager *manager = managerOf(curView);
    if (!manager)
        return;
    // Messages here go the opposite way to onRecvCustomMsg, from the table to the manager. The
    // switch is on int so that the plain number 8 can stand beside the enumerators.
    switch (int(msg)) {
    case eMMsgChanged:
        manager->updateShapeWithInfo(measureInfo->getShapeItem(value));
        break;
    case eMMsgCurrent:
        manager->choseShape(value, false);
        break;
    case eMMsgAppended:
        manager->choseShape(value, true);
        break;
    case 8:
        // -1 clears the choice; anything else is two unsigned 16-bit rows.
        if (value == -1) {
            manager->choseShape(-1, -1);
        } else {
            // The low half is the first row and the high half the second: 0x00050002 gives 2 and
            // 5. Going through unsigned keeps a high row of 32768 or more from being shifted as a
            // negative number. Two rows of 65535 would equal -1 and so count as a clear.
            const quint32 v = quint32(value);
            manager->choseShape(int(v & 0xFFFFu), int(v >> 16));
        }
        break;
    default:
        break;
    }
}

void MainWindow::onHistImageChanged(QImage &img)
{
    // The class alone does not decide: a WxImageView whose type is not eImageView keeps its
    // picture.
    if (auto *image = qobject_cast<WxImageView *>(curView))
        if (image->type() == eImageView)
            image->present(img);
}

void MainWindow::onNotifyProfile()
{
    // A still's profile does not change with incoming frames, so only the live view is updated.
    if (curView && curView->type() == eVideoView && curView->getMManager())
        curView->getMManager()->updateProfile();
}

void MainWindow::onCurMeasureTabChanged(int) {}

void MainWindow::setWithLayer(bool const &on)
{
    // The flag is read at the next onSaveImage and kept between runs by saveSettings.
    withLayer = on;
}

// Measurement coordination of the main window: the resolution, unit and calibration that apply
// now, and keeping the measurement table in step with the current view. The tool-bar reactions
// and the calibration dialogs come with the measurement work.
#include "app/mainwindow.h"

#include <QComboBox>

#include "app/measure/shape_item.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/views/wxview.h"

Calibration MainWindow::getCurCalibration()
{
    const int i = measureBar ? measureBar->calibrationList()->currentIndex() : 0;
    if (i >= 1 && i - 1 < calibrations.size())
        return calibrations[i - 1];
    return Calibration{QString(), 0, 0};
}

double MainWindow::getResolution()
{
    if (curView && curView->type() != eVideoView && curView->getMManager())
        return curView->getMManager()->getResolution();
    return getCurCalibration().resolution;
}

int MainWindow::getUnit()
{
    if (getResolution() > 0 && measureBar)
        return measureBar->unitList()->currentIndex();
    return 0;
}

void MainWindow::resetMeasureStatus()
{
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

void MainWindow::addCalibration(Calibration) {}
void MainWindow::addMMInfoItem(int) {}
void MainWindow::removeMMInfoItem(int) {}
void MainWindow::updateMMInfoItem(bool) {}
void MainWindow::selectMMInfoItem() {}
void MainWindow::selectMMInfoItem(int const &) {}

void MainWindow::onShapeClicked(eActType) {}
void MainWindow::onScaleBarClicked() {}
void MainWindow::onMagnifyIndexChanged(int) {}
void MainWindow::onUnitIndexChanged(int) {}
void MainWindow::onCalibrationClicked() {}
void MainWindow::onCalibrationComplete(Calibration) {}
void MainWindow::onCalibrationApply(double) {}
void MainWindow::onDeleteAllClicked() {}
void MainWindow::onRecvCustomMsg(eMMsg, int) {}
void MainWindow::onRecvProMsg(int *, int, bool) {}
void MainWindow::onRecvTableMsg(eMMsg, int) {}
void MainWindow::onHistImageChanged(QImage &) {}
void MainWindow::onResLabelDoubleClicked() {}
void MainWindow::onNotifyProfile() {}
void MainWindow::onCurMeasureTabChanged(int) {}

void MainWindow::setWithLayer(bool const &on)
{
    withLayer = on;
}

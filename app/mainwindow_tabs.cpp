// The display tabs of the main window: making views, naming and adding their tabs, following
// the current tab, and finding the live and the processing view.
#include "app/mainwindow.h"

#include <QAction>
#include <QComboBox>

#include "app/app_globals.h"
#include "app/camera/wxcamera.h"
#include "app/map_loader.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/panels/wxadvbar.h"
#include "app/panels/wxctrlpanel.h"
#include "app/views/wxedfview.h"
#include "app/views/wximageview.h"
#include "app/views/wxproview.h"
#include "app/views/wxstitchview.h"
#include "app/views/wxvideoview.h"
#include "app/wxstatusbaritem.h"
#include "app/wxtabwidget.h"

WxVideoView *MainWindow::createVideoView()
{
    return new WxVideoView(tabWidget);
}

WxImageView *MainWindow::createImageView(bool unsavedCapture)
{
    return new WxImageView(unsavedCapture, tabWidget);
}

WxEdfView *MainWindow::createEdfView(ePOS pos)
{
    return new WxEdfView(tabWidget, pos);
}

WxStitchView *MainWindow::createStitchView()
{
    return new WxStitchView(tabWidget);
}

// The name check runs before the null test and selects a tab that already carries the name, so
// asking for an open name switches to it and adds nothing.
void MainWindow::addViewTab(WxView *view, QString name, int width, int height, double resolution,
                            bool setCurrent)
{
    if (isViewExist(name) || !view)
        return;
    // The view being left goes back to select mode while curView still points at it; once the new
    // tab is current, curView names another view.
    if (curView && curView->getMManager())
        curView->getMManager()->setMeasureMode(eMModeSelect);
    setUpdatesEnabled(false);
    // The window paints again however this ends: a view whose setup throws leaves no frozen
    // window behind.
    struct Repaint {
        MainWindow *window;
        ~Repaint() { window->setUpdatesEnabled(true); }
    } repaint{this};

    connect(view, &WxView::customMeasureMsg, this, &MainWindow::onRecvCustomMsg);
    connect(view, &WxView::profileMsg, this, &MainWindow::onRecvProMsg);
    connect(view, &WxView::scaleIndexChanged, zoomCombo, &QComboBox::setCurrentIndex);
    connect(view, &WxView::close, ctrlPanel, &WxCtrlPanel::closeView);
    connect(view, &WxView::canvChanged, this, &MainWindow::updateStatusBar);
    connect(view, &WxView::canUndoChanged, this, &MainWindow::onCanUndoChanged);

    // Tab names are the identities of the tabs: numbered names never repeat within a run.
    if (name.isEmpty())
        name = QString::number(++untitledCount);
    else if (name == g_ml->value("ids_edf"))
        name += QString::number(++edfCount);
    else if (name == g_ml->value("ids_stitch"))
        name += QString::number(++stitchCount);
    // The star goes on after the numbering, so the third untitled view, if it can be saved, is
    // labelled "3*".
    if (view->saveEnabled())
        name += "*";

    // Size and resolution are set before the insertion because a tab widget makes the first tab
    // added to it current at once, and what follows a tab change works on the view's size.
    // updateAll comes after setResolution so that it works with the new value.
    view->setInitSize(width, height);
    if (WxMeasureManager *manager = view->getMManager()) {
        manager->setResolution(resolution);
        manager->updateAll();
    }
    // The live view's tab is the first one, also when a camera is opened again after its tab
    // went with an unplug and other tabs stayed; every other tab is added last.
    const int index = view->type() == eVideoView ? tabWidget->insertTab(0, view, name)
                                                 : tabWidget->addTab(view, name);
    // The index comes from the insertion itself: a live view put at 0 moves the tabs behind it up
    // by one, so an index worked out earlier would be off.
    if (setCurrent)
        tabWidget->setCurrentIndex(index);
}

// Not a pure query: a match also becomes the current tab. The whole tab text is compared, case
// included, and the first match ends the search.
bool MainWindow::isViewExist(QString const &name)
{
    for (int i = 0; i < tabWidget->count(); ++i) {
        if (tabWidget->tabText(i) == name) {
            tabWidget->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

WxView *MainWindow::videoView()
{
    for (int i = 0; i < tabWidget->count(); ++i) {
        // The cast gives null for a page that is not a WxView, and such a page is skipped.
        auto *view = qobject_cast<WxView *>(tabWidget->widget(i));
        if (view && view->type() == eVideoView)
            return view;
    }
    return nullptr;
}

// Returns the first processing view whose m_bProcessing is still set, or null when none is
// running; endProcessing relies on that null to do nothing.
WxView *MainWindow::processingView()
{
    for (int i = 0; i < tabWidget->count(); ++i) {
        auto *view = qobject_cast<WxView *>(tabWidget->widget(i));
        if (view && view->type() == eProView && view->m_bProcessing)
            return view;
    }
    return nullptr;
}

void MainWindow::endProcessing()
{
    WxView *view = processingView();
    if (!view)
        return;
    view->setProcessing(false);
    // Only the visible view needs its fit, save action and status refreshed here. A view in a
    // background tab gets the same from onCurTabChanged when its tab is selected.
    if (view == curView) {
        view->fitWindow();
        saveAction->setEnabled(view->saveEnabled());
        updateStatusBar();
    }
}

void MainWindow::resetAdvStatus(bool enable)
{
    if (!g__EXTRA_BAR() || !advBar)
        return;
    // The reset comes first so that the state passed in is the last one applied.
    advBar->reset();
    advBar->enableAdv(enable);
}

void MainWindow::onCurTabChanged(int index)
{
    // With no tab left the index is -1 and widget() returns null, which leads to the branch that
    // disables everything. curView is set before the calls below because updateStatusBar reads it.
    curView = qobject_cast<WxView *>(tabWidget->widget(index));
    resetMeasureStatus();
    if (curView) {
        curView->resetMManager();
        // The zoom list is filled when the first view needs it, and before the current index is
        // set, since an index without an entry could not be selected.
        if (zoomCombo->count() < 2)
            initZoomComboBox();
        zoomCombo->setEnabled(true);
        // The fit can change the scale, so it comes before the scale index is read for the combo
        // box.
        if (!curView->m_bFitted)
            curView->fitWindow();
        zoomCombo->setCurrentIndex(curView->getScaleIndex());
        // Saving stays off while the view is being processed; endProcessing switches it back on if
        // the view is still the current one.
        saveAction->setEnabled(curView->saveEnabled() && !curView->m_bProcessing);
        updateQuickSave();
        ctrlPanel->enablePanels(curView->type() == eVideoView);
        measureBar->setEnable(measureInfo->rowCount() > 0);
    } else {
        zoomCombo->setEnabled(false);
        saveAction->setEnabled(false);
        updateQuickSave();
        ctrlPanel->enablePanels(false);
        measureBar->setEnable(false);
    }
    updateStatusBar();
}

void MainWindow::onCurZoomScaleIndexChanged(int index)
{
    auto *view = qobject_cast<WxView *>(tabWidget->currentWidget());
    // A combo box reports -1 when nothing is selected, and the upper bound keeps the index inside
    // g_zoom.
    if (view && index >= 0 && index < g_zoomcnt)
        view->updateScale(g_zoom[index]);
}

void MainWindow::updateStatusBar()
{
    if (!curView) {
        for (WxStatusBarItem *item : {recordItem, tempItem, fpsItem, sizeItem, resItem})
            item->setContent(QString());
        return;
    }
    sizeItem->setContent(curView->getCanvSizeInfo());
    resItem->setContent(curView->getCanvResInfo());
    // Recording, temperature and frame rate belong to the live view, so they are blanked for other
    // views. For the live view only the frame rate is set here, and it is blank without a camera;
    // recordItem and tempItem keep their content.
    if (curView->type() != eVideoView) {
        recordItem->setContent(QString());
        tempItem->setContent(QString());
        fpsItem->setContent(QString());
    } else {
        WxCamera *camera = ctrlPanel->curCamera();
        fpsItem->setContent(camera ? camera->fpsInfo() : QString());
    }
}

void MainWindow::onCanUndoChanged(bool canUndo)
{
    if (!curView)
        return;
    // The save action follows the undo state only for a view that already has a saved state. A
    // capture not yet saved must stay savable even when nothing is left to undo, so it returns
    // below without touching the action or the tab.
    bool follows = false;
    if (auto *image = qobject_cast<WxImageView *>(curView))
        follows = !image->isUnsaved();
    else if (auto *pro = qobject_cast<WxProView *>(curView))
        follows = pro->saved;
    if (!follows)
        return;
    saveAction->setEnabled(canUndo);
    tabWidget->setToSave(canUndo);
}

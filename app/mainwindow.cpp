// Construction of the main window: members, widgets, docks, tool bars and the registration of
// the library callbacks.
#include "app/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"
#include "app/map_loader.h"
#include "app/measure/measure_host.h"
#include "app/measure/wxmeasurebar.h"
#include "app/measure/wxmeasureinfo.h"
#include "app/panels/wxadvbar.h"
#include "app/panels/wxctrlpanel.h"
#include "app/panels/wxdockbar.h"
#include "app/panels/wxdocktitle.h"
#include "app/panels/wxpanel.h"
#include "app/panels/wxsavepanel.h"
#include "app/settings_access.h"
#include "app/wxautocapturedlg.h"
#include "app/wxsetdlg.h"
#include "app/wxstatusbaritem.h"
#include "app/wxtabwidget.h"
#include "app/wxtriggeroptiondlg.h"

namespace
{

// The one host object for the process, made at first use. Its fixed address lets the destructor
// tell whether the installed host is still this one.
MainWindowMeasureHost &mainWindowMeasureHost()
{
    static MainWindowMeasureHost host;
    return host;
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent, Qt::WindowFlags())
{
    registerWxTypes();
    // A queued connection can carry a QFileInfo only once the type is registered.
    qRegisterMetaType<QFileInfo>("QFileInfo");
    loadSettings();

    // The string table reads the language from this window, so it is set up only now; no
    // text may be looked up before this point.
    g_mw = this;
    // Set before the library callbacks are registered below, because they return at once while it
    // is false.
    calvex::g_mainWindowAlive.store(true);
    // A settings store that cannot be written is told by the window that stands then.
    cfgSetFailureTeller([](const QString &path, const QString &cause) {
        // Goes through g_mw and does not capture this: the teller stays set after the window is
        // gone, and the destructor's null then makes it do nothing.
        if (g_mw)
            g_mw->showSaveFailure(path, cause);
    });
    // From now on the measurement shapes ask this window for calibration, zoom and pens.
    MeasureHost::install(&mainWindowMeasureHost());
    g_ml->init();

    setDlg = new WxSetDlg(this);
    triggerOptionDlg = new WxTriggerOptionDlg(this);
    connect(triggerOptionDlg, &WxTriggerOptionDlg::counterReset, this,
            &MainWindow::onTriggerCounterReset);
    triggerOptionDlg->setTriggerShowMode(eTriggerShowMode(triggerShowMode));
    triggerOptionDlg->savePanel()->setParams(saveParams);
    triggerOptionDlg->setIOParam(ioParam);
    autoCaptureDlg = new WxAutoCaptureDlg(this);

    // The order of these four matters. The control panel connects to the status items, and the
    // tool bar connects to the control panel, so each must exist before the step that uses it.
    createStatusBar();
    createControlPanel();
    createDisplayPanel();
    createToolBar();
    setStyleSheet(";");

    // From here on the camera library calls back on its own threads.
    g_lib->Calvexcam_HotPlug(&MainWindow::WexocamHotPlugCallback, this);
    // Shares callback and context with the hot-plug registration, so both kinds of notice arrive
    // as the same eventHotPlug signal.
    g_lib->Calvexcam_GigeEnable(&MainWindow::WexocamHotPlugCallback, this);
    connect(this, &MainWindow::wexonamEvent, ctrlPanel, &WxCtrlPanel::notifyEvent);
    // Started only after wexonamEvent is connected, so that an event arriving at once already has
    // its receiver.
    g_lib->Nam_Init(&MainWindow::WexonamEventCallback, this);
    g_lib->Nam_PriFlag(0, 1);

    setFocusPolicy(Qt::ClickFocus);
    // Gives the bottom left corner to the left area: the camera dock runs down the full height and
    // the measurement dock begins to its right.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
}

// Takes back the global pointers the constructor set, each only if it still belongs to this
// window, so that a host or window installed since is left in place. The search for children is
// recursive, so widgets nested deep in panels are disconnected too. The library callbacks are not
// withdrawn here: exe_main withdraws the hot-plug registration and clears g_mainWindowAlive before
// it deletes the window.
MainWindow::~MainWindow()
{
    // The widgets below this window are deleted after this body, in ~QWidget, and some raise
    // signals as they go (a view's undo stack, emptied, says it can no longer undo). By then
    // this window's members are gone: no connection into it may outlive this body.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
    if (MeasureHost::current() == &mainWindowMeasureHost())
        MeasureHost::install(nullptr);
    if (g_mw == this)
        g_mw = nullptr;
}

void MainWindow::WexocamHotPlugCallback(void *ctx)
{
    // Camera-library thread: only emit; Qt queues the delivery to the GUI thread. After the
    // event loop has ended the window may be going away, so nothing is posted then.
    if (!ctx || !calvex::g_mainWindowAlive.load())
        return;
    auto *window = static_cast<MainWindow *>(ctx);
    // The callback brings nothing but its context, so the signal carries an empty string.
    if (window->ctrlPanel)
        emit window->ctrlPanel->eventHotPlug(QString());
}

void MainWindow::WexonamEventCallback(unsigned event, unsigned value, void *ctx,
                                      WexonamEventExtra *)
{
    // Network-library thread: the same rule as the hot-plug callback.
    if (!ctx || !calvex::g_mainWindowAlive.load())
        return;
    // The two numbers are copied into the queued event. The extra block, a pointer from the
    // library, is not passed on.
    emit static_cast<MainWindow *>(ctx)->wexonamEvent(event, value);
}

// The items are made without a parent; the status bar takes ownership when they are added.
void MainWindow::createStatusBar()
{
    recordItem = new WxStatusBarItem(QString(), nullptr);
    fpsItem = new WxStatusBarItem(QString(), nullptr);
    tempItem = new WxStatusBarItem(QString(), nullptr);
    sizeItem = new WxStatusBarItem(QString(), nullptr);
    resItem = new WxStatusBarItem(QString(), nullptr);
    autoCapItem = new WxStatusBarItem(QString(), nullptr);
    connect(resItem, &WxStatusBarItem::itemDoubleClicked, this,
            &MainWindow::onResLabelDoubleClicked);
    // Permanent widgets stand at the right end in the order they are added, so autoCapItem comes
    // leftmost and resItem rightmost.
    for (WxStatusBarItem *item : {autoCapItem, recordItem, fpsItem, tempItem, sizeItem, resItem})
        statusBar()->addPermanentWidget(item);
}

// Sets up the two forms of the left side: cameraDock with the full control panel, shown at first,
// and dockBar, hidden at first. The title's hideDock and the bar's sideBarHidden signals switch
// between them.
void MainWindow::createControlPanel()
{
    dockBar = new WxDockBar(this);
    dockBar->hide();
    addToolBar(Qt::LeftToolBarArea, dockBar);
    connect(dockBar, &WxDockBar::sideBarHidden, this, &MainWindow::onShowSideDocks);

    cameraDock = new QDockWidget(g_ml->value("ids_camera"), this);
    cameraDock->setAllowedAreas(Qt::LeftDockWidgetArea);
    // Closable is the only feature given, so the dock can be neither dragged nor floated.
    cameraDock->setFeatures(QDockWidget::DockWidgetClosable);
    auto *title = new WxDockTitle(eDockCamera, nullptr);
    cameraDock->setTitleBarWidget(title);
    addDockWidget(Qt::LeftDockWidgetArea, cameraDock);

    ctrlPanel = new WxCtrlPanel(this);
    connect(ctrlPanel, &WxCtrlPanel::notifyFpsInfo, fpsItem, &WxStatusBarItem::setContent);
    connect(ctrlPanel, &WxCtrlPanel::notifyRecordInfo, recordItem, &WxStatusBarItem::setContent);
    connect(ctrlPanel, &WxCtrlPanel::notifyAutoCapInfo, autoCapItem, &WxStatusBarItem::setContent);
    connect(ctrlPanel, &WxCtrlPanel::notifyTempInfo, tempItem, &WxStatusBarItem::setContent);
    connect(ctrlPanel, &WxCtrlPanel::notifyProfileInfo, this, &MainWindow::onNotifyProfile);
    connect(ctrlPanel, &WxCtrlPanel::errorOccured, this, &MainWindow::handleError);
    connect(ctrlPanel, &WxCtrlPanel::warnOccured, this, &MainWindow::handleWarning);
    connect(ctrlPanel, &WxCtrlPanel::openTriggerOptionDlg, this,
            &MainWindow::onOpenTriggerOptionDlg);
    connect(ctrlPanel, &WxCtrlPanel::autoCaptureFinished, this, &MainWindow::onAutoCap);
    // A new trigger sequence counts its own skipped images.
    connect(ctrlPanel, &WxCtrlPanel::eventTrigger, this, [this](eTriggerType type) {
        // A stop leaves the count standing until the next sequence starts.
        if (type != eTriggerStop)
            triggerSkipped_ = 0;
    });
    connect(title, &WxDockTitle::hideDock, this, &MainWindow::onHideSideDocks);

    cameraDock->setWidget(ctrlPanel);
    cameraDock->raise();
    // Comes last because it needs both dockBar and the panels of ctrlPanel.
    reLayoutActions();
}

// Stacks the image tabs above a small arrow button in the central widget and puts the measurement
// table in a dock below, which the button folds in and out. The widgets made without a parent get
// one when the layout or dock holding them is put in place.
void MainWindow::createDisplayPanel()
{
    auto *layout = new QVBoxLayout;
    tabWidget = new WxTabWidget(this);
    connect(tabWidget, &QTabWidget::currentChanged, this, &MainWindow::onCurTabChanged);
    layout->addWidget(tabWidget);

    infoButton = new QToolButton(nullptr);
    infoButton->setFixedSize(DpiScale(20), DpiScale(12));
    infoButton->setStyleSheet("QToolButton:hover{ background:light gray } "
                              "QToolButton{ border-radius:6px; background:transparent}");
    layout->addWidget(infoButton, 0, Qt::AlignCenter);

    measureInfo = new WxMeasureInfo(nullptr);
    measureInfo->setShapeItemStates(measureStates);
    infoTabs = new QTabWidget(nullptr);
    infoTabs->setTabPosition(QTabWidget::South);
    infoTabs->addTab(measureInfo, g_ml->value("ids_measurement"));

    measureDock = new QDockWidget(this);
    measureDock->setAllowedAreas(Qt::BottomDockWidgetArea);
    measureDock->setFeatures(QDockWidget::DockWidgetClosable);
    // An empty widget replaces the title bar, so the dock shows no caption and no close button.
    measureDock->setTitleBarWidget(new QWidget);
    addDockWidget(Qt::BottomDockWidgetArea, measureDock);
    measureDock->setWidget(infoTabs);
    // Can run only now, since it sets both infoButton and measureDock.
    setInfoWidgetHidden(true);
    // Read after infoTabs is in the dock, so that the hint takes its content into account.
    measureDockHeight = measureDock->sizeHint().height();

    connect(infoButton, &QToolButton::clicked, this, &MainWindow::onInfoBtnClicked);
    connect(measureInfo, &WxMeasureInfo::postTableMsg, this, &MainWindow::onRecvTableMsg);

    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *central = new QWidget;
    central->setLayout(layout);
    setCentralWidget(central);
}

void MainWindow::createToolBar()
{
    // The default context menu of QMainWindow lists docks and tool bars to show or hide. Without
    // it the user cannot bring up dockBar and cameraDock together, or hide both, behind the back
    // of the switching code.
    setContextMenuPolicy(Qt::NoContextMenu);
    auto *bar = new QToolBar(nullptr);
    bar->setStyleSheet(";");
    bar->setIconSize(QSize(TOOLBARSIZE, TOOLBARSIZE));
    bar->setAllowedAreas(Qt::TopToolBarArea);
    bar->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, bar);

    // Texts pass through escapeMnemonic because QAction reads a single '&' as the mark of a
    // shortcut letter. The actions are children of the window, which deletes them.
    auto make = [this](const char *icon, const char *text) {
        return new QAction(QIcon(icon), escapeMnemonic(g_ml->value(text)), this);
    };
    openAction = make(":/images/open.svg", "ids_open");
    openAction->setShortcut(QKeySequence::Open);
    saveAction = make(":/images/save.svg", "ids_save");
    saveAction->setShortcut(QKeySequence::Save);
    saveAction->setEnabled(false);
    quickSaveAction = make(":/images/qsave.svg", "ids_quicksave");
    quickSaveAction->setShortcut(QKeySequence(Qt::Key_F4));
    quickSaveAction->setEnabled(false);
    timeLapseAction = make(":/images/acstart.svg", "ids_videostarttimelapse");
    timeLapseAction->setEnabled(false);
    optionAction = make(":/images/set.svg", "ids_option");
    aboutAction = make(":/images/about.svg", "ids_about");

    zoomCombo = new QComboBox(nullptr);
    zoomCombo->setToolTip(g_ml->value("ids_zoom"));

    bar->addAction(openAction);
    bar->addAction(saveAction);
    bar->addAction(quickSaveAction);
    bar->addAction(timeLapseAction);
    bar->addWidget(zoomCombo);
    bar->addAction(optionAction);
    bar->addAction(aboutAction);

    connect(openAction, &QAction::triggered, this, &MainWindow::onOpenImage);
    connect(saveAction, &QAction::triggered, this, &MainWindow::onSaveImage);
    // The same slot also receives the control panel's autoCaptureFinished, so onAutoCap runs on a
    // click as well as at the end of a capture.
    connect(timeLapseAction, &QAction::triggered, this, &MainWindow::onAutoCap);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::onOpenAbout);
    connect(optionAction, &QAction::triggered, this, &MainWindow::onSetting);
    connect(quickSaveAction, &QAction::triggered, ctrlPanel, &WxCtrlPanel::onQuickSaveImage);
    // The string form picks the int version of a signal that Qt 5 overloads. These names are
    // checked only at run time: renaming the slot still compiles, but the connection then fails
    // with no more than a warning.
    connect(zoomCombo, SIGNAL(currentIndexChanged(int)), this,
            SLOT(onCurZoomScaleIndexChanged(int)));

    measureBar = new WxMeasureBar(nullptr);
    addToolBar(measureBar);
    connect(measureBar, &WxMeasureBar::clicked, this, &MainWindow::onShapeClicked);
    connect(measureBar, &WxMeasureBar::scaleBarClicked, this, &MainWindow::onScaleBarClicked);
    connect(measureBar, &WxMeasureBar::deleteAllClicked, this, &MainWindow::onDeleteAllClicked);
    connect(measureBar, &WxMeasureBar::saveWithLayer, this, &MainWindow::setWithLayer);
    connect(measureBar, &WxMeasureBar::calibrationClicked, this, &MainWindow::onCalibrationClicked);
    connect(measureBar, &WxMeasureBar::curUnitChanged, this, &MainWindow::onUnitIndexChanged);
    connect(measureBar, &WxMeasureBar::curMagnifyChanged, this, &MainWindow::onMagnifyIndexChanged);
    connect(measureBar, &WxMeasureBar::exportClicked, this, &MainWindow::onExportClicked);
    // The calibrations go in before the index that selects among them. All of this follows the
    // connections, so anything the bar signals while it is being filled reaches the slots above.
    measureBar->addCalibrations(calibrations);
    measureBar->setWithLayer(withLayer);
    measureBar->setMagnifyIndex(calibrationIndex);
    measureBar->setUnitIndex(getUnit());

    // advBar is created only under this condition, so code that uses it must allow for its
    // absence.
    if (g__EXTRA_BAR()) {
        advBar = new WxAdvBar(nullptr);
        addToolBar(advBar);
        connect(advBar, &WxAdvBar::process, ctrlPanel, &WxCtrlPanel::onProcess);
    }
}

// Entry i stands for g_zoom[i], so the combo's index can be used directly as an index into that
// table; a value of 100 reads "100%". Refilling also raises currentIndexChanged, with -1 when a
// filled list is cleared and with 0 when the first entry is added, and the slot must cope with
// both. g_zoomcnt must not exceed the length of g_zoom.
void MainWindow::initZoomComboBox()
{
    zoomCombo->clear();
    for (int i = 0; i < g_zoomcnt; ++i)
        zoomCombo->addItem(QString("%1%").arg(g_zoom[i]));
}

// Hands the panels to the bar afresh. They are visible in the dock only while the bar is not
// shown; during construction the window itself is not yet visible, so barShown is false and the
// panels start out visible.
void MainWindow::reLayoutActions()
{
    dockBar->resetBar();
    const bool barShown = dockBar->isVisible();
    for (WxPanel *panel : ctrlPanel->dockBarPanels()) {
        panel->reset(barShown);
        panel->setVisible(!barShown);
        dockBar->addItem(panel);
    }
}

void MainWindow::switchNavBar()
{
    for (WxPanel *panel : ctrlPanel->dockBarPanels())
        panel->switchNavBar();
}

// Folds the side away: the panels change form first, then the dock gives way to the bar.
void MainWindow::onHideSideDocks()
{
    switchNavBar();
    cameraDock->hide();
    dockBar->show();
}

// The argument is ignored: whatever its value, the dock ends up shown and the bar hidden. The
// panels are laid out again before they change form.
void MainWindow::onShowSideDocks(bool)
{
    ctrlPanel->reLayoutPanels();
    switchNavBar();
    // Exactly one of the two is visible at any time.
    dockBar->hide();
    cameraDock->show();
}

// Arrow and dock are changed together so that they cannot disagree: the arrow points up while the
// table is hidden and down while it is shown.
void MainWindow::setInfoWidgetHidden(bool const &hidden)
{
    infoButton->setArrowType(hidden ? Qt::UpArrow : Qt::DownArrow);
    measureDock->setVisible(!hidden);
}

void MainWindow::onInfoBtnClicked()
{
    // The present visibility is passed as the new hidden state, which makes each click a toggle: a
    // visible dock gives true and is hidden.
    setInfoWidgetHidden(measureDock->isVisible());
}

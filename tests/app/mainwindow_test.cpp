// Construction of the main window: the order of its steps, its tool bars, status bar and
// docks, and the two library callbacks, which run on library threads.

#include <thread>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QEventLoop>
#include <QLayout>
#include <QStatusBar>
#include <QThread>
#include <QToolBar>
#include <QToolButton>

#include "app/map_loader.h"
#include "app/measure/wxmeasurebar.h"
#include "app/panels/wxadvbar.h"
#include "app/panels/wxctrlpanel.h"
#include "app/panels/wxdockbar.h"
#include "app/panels/wxdocktitle.h"
#include "app/wxautocapturedlg.h"
#include "app/wxsetdlg.h"
#include "app/wxstatusbaritem.h"
#include "app/wxtriggeroptiondlg.h"
#include "tests/support/app/main_window_fixture.h"

namespace calvex::test
{
namespace
{

using MainWindowConstruction = MainWindowFixture;

// Polls the GUI thread's events until done() or 200 rounds; never sleeps on a guess.
template <typename F> bool pollUntil(F done)
{
    for (int i = 0; i < 200 && !done(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST_F(MainWindowConstruction, StepsRunInOrder)
{
    {
        QSettings s(get__APP_ORG_NAME(), get__CFG_NAME());
        s.setValue("SettingLang", "xx");
    }
    MainWindow w;
    // Settings were read before the string table resolved the language it found there.
    EXPECT_NE("def", w.language.toStdString());
    EXPECT_NE("xx", w.language.toStdString());
    EXPECT_EQ(&w, g_mw);

    // Children are listed in creation order: the dialogs, then status bar, control panel,
    // display panel and tool bars.
    const QObjectList kids = w.children();
    auto at = [&](QObject *o) { return kids.indexOf(o); };
    QToolBar *mainBar = nullptr;
    for (QToolBar *bar : w.findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly))
        if (bar->actions().contains(w.openAction))
            mainBar = bar;
    ASSERT_NE(nullptr, mainBar);
    const std::vector<QObject *> order = {
        w.setDlg,     w.triggerOptionDlg, w.autoCaptureDlg, w.statusBar(), w.dockBar,
        w.cameraDock, w.measureDock,      mainBar,          w.measureBar,  w.advBar};
    for (size_t i = 1; i < order.size(); ++i) {
        ASSERT_GE(at(order[i - 1]), 0) << i - 1;
        EXPECT_LT(at(order[i - 1]), at(order[i])) << i;
    }
    EXPECT_EQ(w.ctrlPanel, w.cameraDock->widget());
    // The trigger options dialog's reset reaches the window (disconnect reports a connection).
    EXPECT_TRUE(QObject::disconnect(w.triggerOptionDlg, &WxTriggerOptionDlg::counterReset, &w,
                                    &MainWindow::onTriggerCounterReset));

    // The libraries are called last, once everything exists and the style is set.
    const std::vector<std::string> calls = {"HotPlug", "GigeEnable", "Nam_Init", "Nam_PriFlag"};
    EXPECT_EQ(calls, libCalls().order);
    EXPECT_EQ("g_mw dialogs widgets style=;", libCalls().stateAtHotPlug);
    EXPECT_EQ(&w, libCalls().hotPlugCtx);
    EXPECT_EQ(&w, libCalls().gigeCtx);
    EXPECT_EQ(&w, libCalls().namCtx);
    EXPECT_EQ(libCalls().hotPlugCb, libCalls().gigeCb);
    EXPECT_EQ(&MainWindow::WexocamHotPlugCallback, libCalls().hotPlugCb);
    EXPECT_EQ(&MainWindow::WexonamEventCallback, libCalls().namCb);
    EXPECT_EQ(0u, libCalls().flagValue);
    EXPECT_EQ(1u, libCalls().flagMask);
    EXPECT_EQ(Qt::ClickFocus, w.focusPolicy());
    EXPECT_EQ(Qt::LeftDockWidgetArea, w.corner(Qt::BottomLeftCorner));
}

TEST_F(MainWindowConstruction, ToolBarsAndStatusBar)
{
    MainWindow w;
    EXPECT_EQ(QSize(1000, 800), w.sizeHint());
    QList<QToolBar *> bars;
    for (QToolBar *bar : w.findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly))
        if (w.toolBarArea(bar) == Qt::TopToolBarArea)
            bars << bar;
    ASSERT_EQ(3, bars.size());
    QToolBar *main = bars[0];
    EXPECT_EQ(w.measureBar, bars[1]);
    EXPECT_EQ(w.advBar, bars[2]);
    EXPECT_EQ(QSize(22, 22), main->iconSize());

    // Open, save, quick save, time-lapse, the zoom combo, option, about.
    const QList<QAction *> actions = main->actions();
    ASSERT_EQ(7, actions.size());
    EXPECT_EQ(w.openAction, actions[0]);
    EXPECT_EQ(w.saveAction, actions[1]);
    EXPECT_EQ(w.quickSaveAction, actions[2]);
    EXPECT_EQ(w.timeLapseAction, actions[3]);
    EXPECT_EQ(w.zoomCombo, main->widgetForAction(actions[4]));
    EXPECT_EQ(w.optionAction, actions[5]);
    EXPECT_EQ(w.aboutAction, actions[6]);

    struct Case {
        QAction *action;
        bool enabled;
        QKeySequence key;
    };
    const Case cases[] = {{w.openAction, true, QKeySequence(QKeySequence::Open)},
                          {w.saveAction, false, QKeySequence(QKeySequence::Save)},
                          {w.quickSaveAction, false, QKeySequence(Qt::Key_F4)},
                          {w.timeLapseAction, false, QKeySequence()},
                          {w.optionAction, true, QKeySequence()},
                          {w.aboutAction, true, QKeySequence()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action->text().toStdString());
        EXPECT_EQ(c.enabled, c.action->isEnabled());
        EXPECT_EQ(c.key, c.action->shortcut());
    }
    EXPECT_EQ("ids_open", w.openAction->text().toStdString());

    // Permanent status items, left to right.
    // Permanent items, left to right (an item shows only with a text).
    const std::vector<WxStatusBarItem *> expected = {w.autoCapItem, w.recordItem, w.fpsItem,
                                                     w.tempItem,    w.sizeItem,   w.resItem};
    for (WxStatusBarItem *item : expected)
        item->setContent("x");
    w.show();
    for (size_t i = 1; i < expected.size(); ++i)
        EXPECT_LT(expected[i - 1]->geometry().right(), expected[i]->geometry().left()) << i;
    for (WxStatusBarItem *item : expected)
        EXPECT_TRUE(w.statusBar()->isAncestorOf(item));
}

TEST_F(MainWindowConstruction, ZoomStepsFillTheCombo)
{
    MainWindow w;
    w.initZoomComboBox();
    QStringList texts;
    for (int i = 0; i < w.zoomCombo->count(); ++i)
        texts << w.zoomCombo->itemText(i);
    EXPECT_EQ("10%,15%,20%,25%,33%,50%,67%,75%,100%,150%,200%,300%,400%",
              texts.join(",").toStdString());
}

TEST_F(MainWindowConstruction, DocksSwapAndToggle)
{
    MainWindow w;
    w.show();
    EXPECT_EQ(Qt::LeftDockWidgetArea, w.cameraDock->allowedAreas());
    EXPECT_EQ(QDockWidget::DockWidgetClosable, w.cameraDock->features());
    auto *title = qobject_cast<WxDockTitle *>(w.cameraDock->titleBarWidget());
    ASSERT_NE(nullptr, title);
    EXPECT_EQ(QSize(250, 20), title->sizeHint());

    // The measurement dock starts hidden; each click of the info button toggles it and the
    // arrow.
    EXPECT_FALSE(w.measureDock->isVisible());
    EXPECT_EQ(Qt::UpArrow, w.infoButton->arrowType());
    for (bool shown : {true, false, true}) {
        w.infoButton->click();
        EXPECT_EQ(shown, w.measureDock->isVisible());
        EXPECT_EQ(shown ? Qt::DownArrow : Qt::UpArrow, w.infoButton->arrowType());
    }

    // Exactly one of the camera dock and the dock bar is visible after each step.
    auto check = [&](bool dockShown) {
        EXPECT_EQ(dockShown, w.cameraDock->isVisible());
        EXPECT_EQ(!dockShown, w.dockBar->isVisible());
    };
    check(true);
    emit title->hideDock();
    check(false);
    emit w.dockBar->sideBarHidden(false);
    check(true);
    emit title->hideDock();
    check(false);
}

TEST_F(MainWindowConstruction, LibraryCallbacksArriveOnTheGuiThread)
{
    MainWindow w;
    QThread *gui = QThread::currentThread();
    std::vector<QThread *> hotPlugThreads;
    std::vector<QString> hotPlugTexts;
    std::vector<std::pair<uint, uint>> namEvents;
    std::vector<QThread *> namThreads;
    // Receivers living on the GUI thread: a signal emitted elsewhere is queued to it.
    QObject receiver;
    QObject::connect(w.ctrlPanel, &WxCtrlPanel::eventHotPlug, &receiver, [&](QString text) {
        hotPlugThreads.push_back(QThread::currentThread());
        hotPlugTexts.push_back(text);
    });
    QObject::connect(&w, &MainWindow::wexonamEvent, &receiver, [&](uint e, uint v) {
        namThreads.push_back(QThread::currentThread());
        namEvents.emplace_back(e, v);
    });

    std::thread([] { MainWindow::WexocamHotPlugCallback(g_mw); }).join();
    std::thread([] { MainWindow::WexonamEventCallback(5, 7, g_mw, nullptr); }).join();
    EXPECT_TRUE(hotPlugThreads.empty()) << "delivered before the GUI thread ran";
    ASSERT_TRUE(pollUntil([&] { return hotPlugThreads.size() == 1 && namThreads.size() == 1; }));
    EXPECT_EQ(gui, hotPlugThreads[0]);
    EXPECT_EQ(QString(), hotPlugTexts[0]);
    EXPECT_EQ(gui, namThreads[0]);
    EXPECT_EQ(std::make_pair(5u, 7u), namEvents[0]);

    // With the window on its way out nothing is posted: both return at once.
    calvex::g_mainWindowAlive.store(false);
    std::thread([] { MainWindow::WexocamHotPlugCallback(g_mw); }).join();
    std::thread([] { MainWindow::WexonamEventCallback(5, 7, g_mw, nullptr); }).join();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(1u, hotPlugThreads.size());
    EXPECT_EQ(1u, namThreads.size());
}

TEST_F(MainWindowConstruction, AcceptedCloseEndsTheNetworkLibrary)
{
    MainWindow w;
    w.show();
    EXPECT_EQ(0, libCalls().finis);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(1, libCalls().finis);
}

} // namespace
} // namespace calvex::test

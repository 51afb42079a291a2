// The dock title and the dock bar with its pop-up, alone and inside the main window.

#include <QAction>
#include <QDockWidget>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/panels/wxdockbar.h"
#include "app/panels/wxdocktitle.h"
#include "app/panels/wxhistpanel.h"
#include "tests/app/panels/ctrl_panel_fixture.h"

// Drives the dock title and the dock bar through their Qt actions and buttons, and reads private
// state through a struct of static accessors. The fixture puts a bar with three panels in a plain
// window; its tests trigger panel actions and compare which action is checked, which panel is
// current and where the pop-up stands. A panel's action has the same index as the panel, so the
// tests address both by one number. The last test runs the bar inside the main window, where
// hiding the camera dock brings up the bar and the show action reverses it.
struct WxDockBarTestAccess {
    static QWidget *popup(WxDockBar &b) { return b.popup_; }
    static WxPanel *current(WxDockBar &b) { return b.current_; }
    // Picks the panel actions by their being checkable, which leaves out the show action, the
    // separator and the end marker. Position 0 here is therefore the first panel, while position 0
    // of bar.actions() is the show action.
    static QList<QAction *> panelActions(WxDockBar &b)
    {
        QList<QAction *> out;
        for (QAction *a : b.actions())
            if (a->isCheckable())
                out << a;
        return out;
    }
};

namespace calvex::test
{
namespace
{

using B = WxDockBarTestAccess;

TEST(WxDockTitle, SizeAndHideButton)
{
    WxDockTitle title(eDockCamera);
    EXPECT_EQ(QSize(250, 20), title.minimumSizeHint());
    EXPECT_EQ(QSize(250, 20), title.sizeHint());
    QSignalSpy hide(&title, &WxDockTitle::hideDock);
    auto *button = title.findChild<QPushButton *>();
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(QSize(20, 20), button->minimumSize());
    // click() emits before it returns, so the spy can be read at once without running an event
    // loop.
    button->click();
    EXPECT_EQ(1, hide.count());
}

TEST(WxDockBar, SetUp)
{
    WxDockBar bar;
    EXPECT_EQ(Qt::Vertical, bar.orientation());
    EXPECT_EQ(Qt::LeftToolBarArea, bar.allowedAreas());
    EXPECT_FALSE(bar.isFloatable());
    EXPECT_FALSE(bar.isMovable());
    // The size goes through DpiScale on both sides, so the check also holds on a scaled screen.
    EXPECT_EQ(QSize(DpiScale(20), DpiScale(20)), bar.iconSize());
    const QList<QAction *> actions = bar.actions();
    // These three actions exist before any panel is added, and other tests rely on the show action
    // being at index 0.
    ASSERT_EQ(3, actions.size());
    EXPECT_FALSE(actions[0]->isSeparator());
    EXPECT_TRUE(actions[0]->isEnabled()) << "the show action";
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->isEnabled()) << "the end marker";
    EXPECT_TRUE(actions[2]->text().isEmpty());
    EXPECT_FALSE(B::popup(bar)->isVisible());
}

TEST(WxDockBar, ActionToolTipKeepsTheTitlesAmpersand)
{
    WxDockBar bar;
    WxPanel panel;
    // Qt reads a single ampersand in an action's text as a shortcut mark and strips it from the
    // tool tip and icon text it derives, so a title handed over raw would lose it.
    panel.title = "Exposure & Gain";
    bar.addItem(&panel);
    const QList<QAction *> actions = B::panelActions(bar);
    ASSERT_EQ(1, actions.size());
    EXPECT_EQ("Exposure & Gain", actions[0]->toolTip().toStdString());
    EXPECT_EQ("Exposure & Gain", actions[0]->iconText().toStdString());
}

// A window holding the bar at its left edge and three panels of known sizes.
class DockBarPopup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(600, 400);
        bar = new WxDockBar(&window);
        // The window is a plain widget without a layout, so nothing else places the bar; the
        // pop-up positions below are measured against this geometry.
        bar->setGeometry(0, 0, 40, 400);
        for (int i = 0; i < 3; ++i) {
            panels[i] = new WxPanel(&home);
            panels[i]->title = QString("P%1").arg(i);
            // The third panel is the tall one, for the test in which the pop-up does not fit below
            // its action.
            panels[i]->setFixedSize(120, i == 2 ? 250 : 60);
            bar->addItem(panels[i]);
        }
        window.show();
        // This is a snapshot: a panel added later is not in it, and after resetBar() the bar no
        // longer holds these actions.
        actions = B::panelActions(*bar);
        // A fatal failure in SetUp keeps the test body from running, so the tests can index 0 to 2
        // freely.
        ASSERT_EQ(3, actions.size());
    }
    // Returns the indexes of all checked actions, so one comparison shows both that the right
    // action is checked and that no other is.
    std::vector<int> checked() const
    {
        std::vector<int> out;
        for (int i = 0; i < actions.size(); ++i)
            if (actions[i]->isChecked())
                out.push_back(i);
        return out;
    }
    QWidget *popup() { return B::popup(*bar); }

    QWidget window;
    // It is never shown, so a panel can become visible only after the bar has moved it into the
    // pop-up.
    QWidget home; // where the panels live before the bar takes one
    // The window owns the bar, and each panel belongs to whichever widget is its parent, so the
    // fixture deletes none of them itself.
    WxDockBar *bar = nullptr;
    WxPanel *panels[3] = {};
    QList<QAction *> actions;
};

TEST_F(DockBarPopup, SameActionTwiceOpensThenCloses)
{
    actions[0]->trigger();
    EXPECT_TRUE(popup()->isVisible());
    EXPECT_EQ(popup(), panels[0]->parentWidget());
    EXPECT_TRUE(panels[0]->isVisible());
    EXPECT_EQ(std::vector<int>{0}, checked());
    // The pop-up opens two pixels right of the bar; with a bar 40 wide that is x = 42.
    EXPECT_EQ(bar->width() + 2, popup()->x());
    EXPECT_EQ(bar->actionGeometry(actions[0]).top(), popup()->y());
    // The panel is fixed at 120 by 60, and one pixel on each side gives 122 by 62.
    EXPECT_EQ(QSize(122, 62), popup()->size()) << "the panel plus a margin of 1";

    actions[0]->trigger();
    EXPECT_FALSE(popup()->isVisible());
    EXPECT_FALSE(panels[0]->isVisible());
    EXPECT_TRUE(checked().empty());
    EXPECT_EQ(nullptr, B::current(*bar));
}

TEST_F(DockBarPopup, AnotherActionMovesThePopup)
{
    actions[0]->trigger();
    // The first panel is still open here, so the bar itself has to uncheck its action and hide it.
    actions[1]->trigger();
    EXPECT_EQ(std::vector<int>{1}, checked());
    EXPECT_TRUE(popup()->isVisible());
    EXPECT_FALSE(panels[0]->isVisible());
    EXPECT_TRUE(panels[1]->isVisible());
    EXPECT_EQ(bar->actionGeometry(actions[1]).top(), popup()->y());
    EXPECT_EQ(panels[1], B::current(*bar));
}

TEST_F(DockBarPopup, PopupNearTheBottomOfAShortBarIsRaised)
{
    // Taken before the bar is shortened, to leave 100 pixels from the top of the third action to
    // the bar's end. The pop-up is 250 + 2 = 252 high, so it has to start at top + 100 - 252,
    // which is 152 above its action.
    const int top = bar->actionGeometry(actions[2]).top();
    bar->setGeometry(0, 0, 40, top + 100); // the 252-pixel pop-up would reach below
    actions[2]->trigger();
    EXPECT_EQ(bar->height(), popup()->y() + popup()->height());
    EXPECT_EQ(bar->width() + 2, popup()->x());
}

TEST_F(DockBarPopup, HistogramPanelIsToldOnOpeningAndClosing)
{
    WxHistPanel hist;
    bar->addItem(&hist);
    QSignalSpy status(&hist, &WxHistPanel::histPanelHideStatusChanged);
    // Read afresh, because the fixture's list was filled before this panel was added.
    QAction *action = B::panelActions(*bar).last();
    action->trigger();
    action->trigger();
    // Opening and closing send one signal each, and both carry the same number, so the argument
    // does not tell the two apart.
    ASSERT_EQ(2, status.count());
    EXPECT_EQ(9, status[0][0].toInt());
    EXPECT_EQ(9, status[1][0].toInt());
}

TEST_F(DockBarPopup, ShowActionUnchecksHidesAndSurvivesAReset)
{
    // A null panel adds no action, so the count stays at three.
    bar->addItem(nullptr);
    EXPECT_EQ(3, B::panelActions(*bar).size());
    QSignalSpy hidden(bar, &WxDockBar::sideBarHidden);
    actions[1]->trigger();
    // Index 0 of the bar's own list is the show action, not the first panel.
    bar->actions()[0]->trigger();
    ASSERT_EQ(1, hidden.count());
    EXPECT_FALSE(hidden[0][0].toBool());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(checked().empty());
    EXPECT_EQ(nullptr, B::current(*bar));

    bar->show();
    actions[2]->trigger();
    // Reset while a panel is open: the pop-up has to close as well as the lists being emptied.
    bar->resetBar();
    EXPECT_FALSE(popup()->isVisible());
    EXPECT_TRUE(B::panelActions(*bar).isEmpty());
    EXPECT_TRUE(bar->panels().isEmpty());
    // The show action outlives the reset at the same index and is still connected, so it hides the
    // bar and signals a second time.
    bar->actions()[0]->trigger();
    EXPECT_EQ(2, hidden.count());
    EXPECT_FALSE(bar->isVisible());
}

using DockBarWindow = ContainerFixture;

TEST_F(DockBarWindow, FoldingTheDockAndBringingPanelsBack)
{
    window->show();
    auto *title = qobject_cast<WxDockTitle *>(window->cameraDock->titleBarWidget());
    ASSERT_NE(nullptr, title);
    title->findChild<QPushButton *>()->click();
    EXPECT_FALSE(window->cameraDock->isVisible());
    WxDockBar *bar = window->dockBar;
    EXPECT_TRUE(bar->isVisible());
    const std::vector<WxPanel *> &dockPanels = panel->dockBarPanels();
    // The sizes are compared first, so the loop below cannot index past the bar's list.
    ASSERT_EQ(size_t(bar->panels().size()), dockPanels.size());
    for (size_t i = 0; i < dockPanels.size(); ++i)
        EXPECT_EQ(dockPanels[i], bar->panels()[int(i)]) << i;

    // Open the colour panel in the pop-up, then the show action brings it home.
    WxPanel *colour = WxCtrlPanelTestAccess::color(*panel);
    // The index among the panels serves for the actions too; indexOf gives -1 for an absent panel,
    // which the next line stops.
    const int at = bar->panels().indexOf(colour);
    ASSERT_GE(at, 0);
    B::panelActions(*bar)[at]->trigger();
    EXPECT_EQ(B::popup(*bar), colour->parentWidget());
    EXPECT_TRUE(colour->isVisible());
    bar->actions()[0]->trigger();
    EXPECT_TRUE(window->cameraDock->isVisible());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(B::popup(*bar)->isVisible());

    // The list panel is never opened in this test, so its parent is still the place the colour
    // panel must return to.
    QWidget *home = WxCtrlPanelTestAccess::list(*panel)->parentWidget();
    ASSERT_EQ(home, colour->parentWidget());
    QLayout *layout = home->layout();
    // Starting at -1 also catches a panel missing from the layout, since indexOf then gives -1,
    // which is not greater. Gaps between indexes are allowed, so other layout items may stand
    // between the panels.
    int last = -1;
    for (WxPanel *p : WxCtrlPanelTestAccess::layout(*panel)) {
        const int index = layout->indexOf(p);
        EXPECT_GT(index, last) << p->title.toStdString();
        last = index;
    }
}

} // namespace
} // namespace calvex::test

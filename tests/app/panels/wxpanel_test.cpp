// The panel base: collapsing from the header, bar mode, width limits and the header icon.

#include <QGroupBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/panels/wxnavbar.h"
#include "app/panels/wxpanel.h"
#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{
namespace
{

// A panel with a header and, optionally, a body; counts its hook calls.
class CountingPanel : public WxPanel
{
public:
    // initPanel() is called here and not left to the base constructor, because virtual calls made
    // there would not reach the overrides below. withBody_ is already set by then, so
    // initGroupBox() can read it.
    explicit CountingPanel(bool withBody) : withBody_(withBody) { initPanel(); }
    int hooks = 0;

protected:
    void initNavBar() override { makeNavBar(":/images/bb.png", "ids_blackbalance", nullptr); }
    void initGroupBox() override
    {
        // Without a body groupBox_ stays as the base class left it.
        if (withBody_)
            groupBox_ = new QGroupBox;
    }
    void hideStatusChanged() override { ++hooks; }

private:
    bool withBody_;
};

struct PanelFixture : ::testing::Test {
    PanelFixture() { identityStrings({"ids_blackbalance"}); }
};

TEST_F(PanelFixture, FreshPanelIsExpandedAndBounded)
{
    CountingPanel p(true);
    EXPECT_FALSE(p.isCollapse());
    EXPECT_EQ(DpiScale(640), p.maximumWidth());
    EXPECT_EQ("ids_blackbalance", p.title.toStdString());
    EXPECT_EQ(":/images/bb.png", p.iconPath.toStdString());
    p.reset(true);
    // Bar mode halves the width limit, from 640 to 320 before DPI scaling, and switchNavBar()
    // returns to the wide one.
    EXPECT_EQ(DpiScale(320), p.maximumWidth());
    p.switchNavBar();
    EXPECT_EQ(DpiScale(640), p.maximumWidth());
}

TEST_F(PanelFixture, CollapseTogglesAndBarModeFreezesIt)
{
    CountingPanel p(true);
    // isVisible() is false for a child of a hidden window, so the panel must be shown for the body
    // checks to mean anything.
    p.show();
    p.changePanelStatus();
    EXPECT_TRUE(p.isCollapse());
    EXPECT_FALSE(p.groupBox()->isVisible());
    p.changePanelStatus();
    EXPECT_FALSE(p.isCollapse());
    EXPECT_TRUE(p.groupBox()->isVisible());
    EXPECT_EQ(2, p.hooks);

    p.changePanelStatus(); // collapsed, then into bar mode
    // Clears the three calls counted so far, so that any hook call in bar mode shows.
    p.hooks = 0;
    p.reset(true);
    EXPECT_TRUE(p.groupBox()->isVisible()) << "bar mode shows the body";
    p.changePanelStatus();
    // The header's own signal, as a second way in besides the direct call; both must be ignored in
    // bar mode.
    emit p.navBar()->switchHideStatus();
    EXPECT_TRUE(p.isCollapse());
    EXPECT_EQ(0, p.hooks);
    EXPECT_TRUE(p.groupBox()->isVisible());
    p.reset(false);
    EXPECT_FALSE(p.groupBox()->isVisible()) << "still collapsed after leaving bar mode";
}

TEST_F(PanelFixture, HeaderStaysUsableWhenDisabled)
{
    CountingPanel p(true);
    p.show();
    // The panel's own setEnable(), not QWidget's setEnabled(), which would disable the header
    // along with its parent.
    p.setEnable(false);
    EXPECT_FALSE(p.groupBox()->isEnabled());
    EXPECT_TRUE(p.navBar()->isEnabled());
    auto *arrow = p.navBar()->findChild<QPushButton *>();
    ASSERT_NE(nullptr, arrow);
    // A real click, because a disabled arrow would not take it and the panel could no longer be
    // collapsed.
    QTest::mouseClick(arrow, Qt::LeftButton);
    EXPECT_TRUE(p.isCollapse());
}

TEST_F(PanelFixture, PanelWithoutBodyStillToggles)
{
    CountingPanel p(false);
    auto *arrow = p.navBar()->findChild<QPushButton *>();
    ASSERT_NE(nullptr, arrow);
    const QImage expansion = QIcon(":/images/expansion.png").pixmap(16, 16).toImage();
    p.changePanelStatus();
    EXPECT_TRUE(p.isCollapse());
    // With no body to hide, the arrow's icon is the visible sign of the collapse.
    EXPECT_EQ(expansion, arrow->icon().pixmap(16, 16).toImage());
    EXPECT_EQ(1, p.hooks);
}

TEST_F(PanelFixture, HeaderIconKeepsItsColoursWhenDisabled)
{
    const QIcon icon = WxPanel::initIcon(":/images/bb.png");
    // Renders the icon in both modes: equal pixels mean that Qt did not apply its greying to the
    // disabled one.
    EXPECT_EQ(icon.pixmap(16, QIcon::Normal).toImage(), icon.pixmap(16, QIcon::Disabled).toImage());
    EXPECT_NE(QIcon(":/images/bb.png").pixmap(16, QIcon::Normal).toImage(),
              QIcon(":/images/bb.png").pixmap(16, QIcon::Disabled).toImage())
        << "a plain icon greys out, which the registered one must not";
}

} // namespace
} // namespace calvex::test

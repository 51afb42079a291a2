// The options dialog: its page buttons and pages.

#include <QButtonGroup>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "app/measure/wxcalibmanager.h"
#include "app/panels/wxoptionpanel.h"
#include "app/panels/wxsavepanel.h"
#include "app/panels/wxshapesetpanel.h"
#include "app/wxlangpanel.h"
#include "app/wxsetdlg.h"
#include "tests/app/support/measure_strings.h"

// Builds the options dialog and checks how its button group drives a tab widget whose own tab bar
// is hidden. The accessor struct hands the test both widgets; each button's group id doubles as
// the index of the page it opens. Checks on the fresh dialog come first, then real mouse clicks,
// which need the window exposed, then a hide and show.
struct WxSetDlgTestAccess {
    static QButtonGroup *buttons(WxSetDlg &d) { return d.buttons_; }
    static QTabWidget *pages(WxSetDlg &d) { return d.pages_; }
};

namespace calvex::test
{
namespace
{
namespace wxsetdlg_test
{
using A = WxSetDlgTestAccess;

TEST(WxSetDlg, PageButtonsSwitchTheHiddenTabs)
{
    measureStrings();
    // Button texts are compared with these very ids below, so they have to be registered before
    // the dialog is built.
    identityStrings({"ids_save", "ids_misclang", "ids_measurelist", "ids_object", "ids_beilv",
                     "ids_ok", "ids_cancel"});
    WxSetDlg d;
    EXPECT_EQ(QSize(640, 480), d.minimumSize());
    EXPECT_EQ(QSize(640, 480), d.maximumSize());
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(d.windowFlags() & Qt::WindowCloseButtonHint);

    QButtonGroup *group = A::buttons(d);
    const char *const titles[] = {"ids_save", "ids_misclang", "ids_measurelist", "ids_object",
                                  "ids_beilv"};
    ASSERT_EQ(5, group->buttons().size());
    for (int id = 0; id < 5; ++id) {
        QAbstractButton *b = group->button(id);
        ASSERT_NE(nullptr, b) << id;
        EXPECT_EQ(titles[id], b->text().toStdString());
        EXPECT_TRUE(b->isCheckable());
        EXPECT_EQ(id == 0, b->isChecked()) << id;
    }
    QTabWidget *pages = A::pages(d);
    ASSERT_EQ(5, pages->count());
    const QWidget *expected[] = {d.savePanel(), d.langPanel(), d.optionPanel(), d.shapeSetPanel(),
                                 d.calibManagerPanel()};
    for (int i = 0; i < 5; ++i) {
        // Compares pointers, so a page in the wrong slot fails even if it looks alike.
        EXPECT_EQ(expected[i], pages->widget(i)) << i;
        EXPECT_TRUE(pages->tabText(i).isEmpty());
    }
    EXPECT_TRUE(d.savePanel()->showsSelector()) << "stills and recordings both";
    EXPECT_TRUE(pages->tabBar()->isHidden());
    EXPECT_EQ(0, pages->currentIndex());

    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // Starts away from page 0, so the first click must already change something, and ends on 2,
    // the page expected after the dialog is shown again.
    for (int id : {3, 1, 4, 0, 2}) {
        QTest::mouseClick(group->button(id), Qt::LeftButton);
        EXPECT_EQ(id, pages->currentIndex());
        for (int other = 0; other < 5; ++other)
            EXPECT_EQ(other == id, group->button(other)->isChecked()) << id << " " << other;
    }
    // The current page stays from one showing to the next.
    d.hide();
    d.show();
    EXPECT_EQ(2, pages->currentIndex());
}

}  // namespace wxsetdlg_test
} // namespace
} // namespace calvex::test

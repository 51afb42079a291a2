// The language page: one radio button per language row, set and read by code; in the
// fixed-size options dialog the rows keep their height and the list scrolls.

#include <QApplication>
#include <QButtonGroup>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include "app/map_loader.h"
#include "app/wxlangpanel.h"
#include "app/wxsetdlg.h"
#include "tests/app/support/measure_strings.h"
#include "tests/app/support/string_table_fixture.h"

struct WxLangPanelTestAccess {
    static QList<QRadioButton *> buttons(WxLangPanel &p) { return p.buttons_; }
};

namespace calvex::test
{
namespace
{

TEST(WxLangPanel, OneButtonPerRowAndChoiceByCode)
{
    identityStrings({"ids_default", "ids_miscte"});
    WxLangPanel panel;
    const QList<QRadioButton *> buttons = WxLangPanelTestAccess::buttons(panel);
    ASSERT_EQ(21, buttons.size());
    EXPECT_EQ(21, panel.findChildren<QRadioButton *>().size());
    EXPECT_EQ("ids_default", buttons[0]->text().toStdString()) << "not the table's name";
    EXPECT_EQ(QString::fromWCharArray(g_langarr[6].name), buttons[6]->text());
    for (QRadioButton *b : buttons)
        EXPECT_FALSE(b->isChecked());
    EXPECT_EQ("", panel.getLanguage().toStdString()) << "nothing chosen before a set";

    panel.setLanguage("de");
    EXPECT_EQ("de", panel.getLanguage().toStdString());
    for (const char *unknown : {"xx", "DE", ""}) {
        panel.setLanguage(unknown);
        EXPECT_EQ("de", panel.getLanguage().toStdString()) << unknown;
    }
    panel.setLanguage("def");
    EXPECT_TRUE(buttons[0]->isChecked());
    EXPECT_EQ(1, std::count_if(buttons.begin(), buttons.end(),
                               [](QRadioButton *b) { return b->isChecked(); }))
        << "the buttons are one choice";
    EXPECT_EQ("def", panel.getLanguage().toStdString());
}

// The 21 rows are taller than the dialog's page: squeezed into it, they overlapped and their
// descenders were cut. Each row keeps the height its text needs, no row covers the next, and
// the checked row (the last one here) is scrolled into view when the page shows.
TEST(WxLangPanel, RowsKeepTheirHeightInTheDialogAndTheListScrolls)
{
    measureStrings();
    identityStrings({"ids_save", "ids_misclang", "ids_measurelist", "ids_object", "ids_beilv",
                     "ids_ok", "ids_cancel", "ids_default", "ids_miscte"});
    WxSetDlg d;
    WxLangPanel &panel = *d.langPanel();
    panel.setLanguage(g_langarr[20].code);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.findChild<QButtonGroup *>()->button(1)->click();
    QApplication::processEvents();
    ASSERT_TRUE(panel.isVisible());

    const QList<QRadioButton *> buttons = WxLangPanelTestAccess::buttons(panel);
    ASSERT_EQ(21, buttons.size());
    for (int i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(buttons[i]->text().toStdString());
        EXPECT_GE(buttons[i]->height(), buttons[i]->sizeHint().height());
        if (i > 0) {
            EXPECT_GT(buttons[i]->y(), buttons[i - 1]->geometry().bottom());
        }
    }

    auto *scroll = panel.findChild<QScrollArea *>();
    ASSERT_NE(nullptr, scroll) << "the rows cannot all show at once";
    const QWidget *viewport = scroll->viewport();
    const QRect last(buttons[20]->mapTo(viewport, QPoint(0, 0)), buttons[20]->size());
    EXPECT_TRUE(viewport->rect().contains(last)) << "the checked row is out of view";
    const QRect first(buttons[0]->mapTo(viewport, QPoint(0, 0)), buttons[0]->size());
    EXPECT_FALSE(viewport->rect().intersects(first)) << "the list did not scroll";
    EXPECT_EQ(QSize(640, 480), d.size());
}

} // namespace
} // namespace calvex::test

// The language page: one radio button per language row, set and read by code.

#include <QRadioButton>

#include <gtest/gtest.h>

#include "app/map_loader.h"
#include "app/wxlangpanel.h"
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

} // namespace
} // namespace calvex::test

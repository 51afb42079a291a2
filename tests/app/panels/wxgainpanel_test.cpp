// The conversion-gain panel: which choices each kind shows, the silent selection, invalid
// values, and what a click sends.

#include <QGroupBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panels/wxgainpanel.h"
#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{
namespace
{

// The string table is in place before the panel is built: it reads its title then.
struct GainStrings : ::testing::Test {
    GainStrings() { identityStrings({"ids_cvtgain"}); }
};

struct GainPanel : GainStrings {
    GainPanel()
    {
        panel.show();
        for (QRadioButton *r : panel.groupBox()->findChildren<QRadioButton *>())
            choice[r->text()] = r;
    }
    // Texts of the shown choices, in layout order.
    QString shown()
    {
        QStringList out;
        for (QRadioButton *r : panel.groupBox()->findChildren<QRadioButton *>())
            if (r->isVisible())
                out << r->text();
        return out.join(",");
    }
    WxGainPanel panel;
    QMap<QString, QRadioButton *> choice;
};

TEST_F(GainPanel, KindsValuesAndInvalidCalls)
{
    EXPECT_EQ("HCG,MCG,LCG,HDR", shown().toStdString()) << "all four before the camera";
    EXPECT_EQ(-1, panel.GetGainMode()) << "nothing selected";
    QSignalSpy clicked(&panel, &WxGainPanel::clickedGain);
    struct Case {
        int kind, value;
        const char *shown;
        const char *selected;
        int mode;
        bool enabled;
    } cases[] = {
        {0, 1, "HCG,LCG", "HCG", 1, true},      {1, 2, "HCG,MCG,LCG", "MCG", 2, true},
        {2, 2, "HCG,LCG,HDR", "HDR", 2, true},  {2, 0, "HCG,LCG,HDR", "LCG", 0, true},
        {0, 2, "HCG,LCG", "LCG", 0, false}, // the kind cannot show 2: body off, choice kept
        {3, 1, "HCG,LCG", "LCG", 0, true},  // unknown kind: nothing at all
        {1, 5, "HCG,MCG,LCG", "LCG", 0, false},
    };
    for (const Case &c : cases) {
        panel.setGainMode(c.kind, c.value, true);
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.value);
        EXPECT_EQ(c.shown, shown().toStdString());
        EXPECT_EQ(c.selected, panel.checkedText().toStdString());
        EXPECT_EQ(c.mode, panel.GetGainMode());
        EXPECT_EQ(c.enabled, panel.groupBox()->isEnabled());
        if (!c.enabled)
            panel.setEnable(true); // as the container does for the next camera
    }
    EXPECT_EQ(0, clicked.count()) << "only a click emits";
}

TEST_F(GainPanel, ClicksSendTheSelectedValue)
{
    panel.setGainMode(2, 1, true);
    QSignalSpy clicked(&panel, &WxGainPanel::clickedGain);
    struct Case {
        const char *text;
        int value;
    } cases[] = {{"LCG", 0}, {"HDR", 2}, {"HCG", 1}};
    for (const Case &c : cases) {
        QRadioButton *r = choice[c.text];
        QTest::mouseClick(r, Qt::LeftButton, Qt::NoModifier, QPoint(5, r->height() / 2));
        ASSERT_EQ(1, clicked.count()) << c.text;
        const QList<QVariant> args = clicked.takeFirst();
        EXPECT_EQ(c.value, args[0].toInt()) << c.text;
        EXPECT_TRUE(args[1].toBool()) << c.text;
    }
    EXPECT_EQ(":/images/cg.png", panel.iconPath.toStdString());
    EXPECT_EQ("ids_cvtgain", panel.title.toStdString());
}

} // namespace
} // namespace calvex::test

// The exact exposure entry: the range label, which boxes show, the exact-time texts, and what OK
// returns or refuses.

#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panels/wxexptimeeditdialog.h"
#include "tests/app/support/message_box_script.h"
#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{
namespace
{

// Checks the dialog for typing an exact exposure time, from the texts it shows to the value it
// hands back. A dialog is built from the time, the lowest and highest allowed time and a flag for
// milliseconds instead of microseconds. The tests change its spin boxes, call onAccepted()
// directly and then read the result code and the public value. Where the time is out of range, a
// scripted answer to the message box is set up beforehand, so the call can return without a user.
class ExpDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The out-of-range message needs real text, because its two %s places take the ends of the
        // range.
        identityStrings({"ids_expti", "ids_range", "ids_cancel", "ids_ok"})
            .insert("ids_exptimeoutofrange", "Out of range (%s to %s)", false);
    }
    // The list comes in the order hours, minutes, seconds, so index 2 is the seconds box. The
    // milliseconds box is a QDoubleSpinBox, which is not a QSpinBox, and so is not in it.
    static QList<QSpinBox *> intBoxes(QDialog &d) { return d.findChildren<QSpinBox *>(); }
    static QDoubleSpinBox *msBox(QDialog &d) { return d.findChild<QDoubleSpinBox *>(); }
};

TEST_F(ExpDialog, RangeLabelAndShownBoxes)
{
    WxExpTimeEditDialog d(1500, 100, 15000000, false, nullptr);
    // isVisible() is false for any child of a window that is not shown, so the checks below need
    // this.
    d.show();
    QLabel *range = d.findChild<QLabel *>("range");
    ASSERT_NE(nullptr, range);
    // The ends, 100 and 15,000,000 microseconds, go through the exact-time format: a fraction of a
    // millisecond gets two decimals, a whole number gets at least two digits.
    EXPECT_EQ("[0.10ms,15s00ms]", range->text().toStdString());
    const QList<QSpinBox *> boxes = intBoxes(d);
    ASSERT_EQ(3, boxes.size());
    // Hours and minutes are hidden, seconds shown.
    EXPECT_FALSE(boxes[0]->isVisible());
    EXPECT_FALSE(boxes[1]->isVisible());
    // The time, 1.5 ms, has no whole second, yet the box is there because the range reaches 15
    // seconds.
    EXPECT_TRUE(boxes[2]->isVisible());
    EXPECT_TRUE(msBox(d)->isVisible());
    EXPECT_DOUBLE_EQ(1.5, msBox(d)->value());
    // The milliseconds text starts out selected, so typing replaces it.
    EXPECT_EQ("1.50", msBox(d)->findChild<QLineEdit *>()->selectedText().toStdString());
}

TEST_F(ExpDialog, ExactTimeTexts)
{
    WxExpTimeEditDialog us(1, 1, 2, false, nullptr);
    // Zero units in front are dropped, but those after the first shown unit stay, as in
    // 01h00m00s00ms. A part of a millisecond switches to two decimals: 1,000,500 is one second and
    // 0.50 ms, while a lone microsecond rounds to 0.00ms.
    const std::pair<unsigned, const char *> cases[] = {
        {2000, "02ms"},        {1000000, "01s00ms"},   {3600000000u, "01h00m00s00ms"},
        {1, "0.00ms"},         {100, "0.10ms"},        {1500, "1.50ms"},
        {1500000, "01s500ms"}, {1000500, "01s0.50ms"}, {61250000, "01m01s250ms"},
    };
    for (auto [t, text] : cases)
        EXPECT_EQ(text, us.getExactTime(t).toStdString()) << t;
    WxExpTimeEditDialog ms(1, 1, 2, true, nullptr);
    EXPECT_EQ("250ms", ms.getExactTime(250).toStdString());
    EXPECT_EQ("01s00ms", ms.getExactTime(1000).toStdString());
}

TEST_F(ExpDialog, AcceptingChecksTheRange)
{
    {
        // The half millisecond is not in the boxes: OK unchanged gives the whole second.
        WxExpTimeEditDialog d(1000500, 100, 15000000, false, nullptr);
        EXPECT_EQ(1, intBoxes(d)[2]->value());
        EXPECT_DOUBLE_EQ(0.0, msBox(d)->value());
        d.onAccepted();
        EXPECT_EQ(QDialog::Accepted, d.result());
        EXPECT_EQ(1000000, d.value);
    }
    {
        WxExpTimeEditDialog d(1000000, 100, 15000000, false, nullptr);
        // 16 seconds is one above the upper end of 15,000,000 microseconds.
        intBoxes(d)[2]->setValue(16);
        // The script has to exist before onAccepted(), which opens the message box and waits for
        // its answer.
        MessageBoxScript answers({0x80});
        d.onAccepted();
        ASSERT_EQ(1u, answers.seen.size());
        EXPECT_EQ("Out of range (0.10ms to 15s00ms)", answers.seen[0].text.toStdString());
        EXPECT_NE(QDialog::Accepted, d.result());
        // The refused time is already in value, so a caller must look at the result code before
        // using it.
        EXPECT_EQ(16000000, d.value);
    }
    {
        WxExpTimeEditDialog d(250, 1, 1000, true, nullptr);
        EXPECT_DOUBLE_EQ(250.0, msBox(d)->value());
        msBox(d)->setValue(250.5);
        d.onAccepted();
        EXPECT_EQ(QDialog::Accepted, d.result());
        // In millisecond mode the value is a whole number, and the half is dropped: 250.5 gives
        // 250.
        EXPECT_EQ(250, d.value);
    }
    {
        // Two decimals of a millisecond are whole microseconds.
        WxExpTimeEditDialog d(1000, 1, 15000000, false, nullptr);
        // 1.01 has no exact binary form, yet the conversion must give 1010 microseconds and not
        // 1009.
        msBox(d)->setValue(1.01);
        d.onAccepted();
        EXPECT_EQ(1010, d.value);
    }
}

// The range message opens beside the dialog, not over the boxes that hold the wrong time:
// below it, or above it when the dialog sits at the bottom of the screen.
TEST_F(ExpDialog, RangeMessageLeavesTheBoxesInView)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool atTop : {true, false}) {
        SCOPED_TRACE(atTop ? "dialog at the top" : "dialog at the bottom");
        WxExpTimeEditDialog d(1000000, 100, 15000000, false, nullptr);
        d.show();
        // The height of the window frame is reliable only once the window is on screen, and the
        // bottom position below is computed from it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        d.move(screen.left() + 40,
               atTop ? screen.top() + 10 : screen.bottom() - d.frameGeometry().height() - 10);
        intBoxes(d)[2]->setValue(16);
        MessageBoxScript answers({0x80});
        d.onAccepted();
        ASSERT_EQ(1u, answers.seen.size());
        const QRect box = answers.seen[0].frame;
        EXPECT_FALSE(box.intersects(d.frameGeometry()))
            << box.y() << " over " << d.frameGeometry().y();
        EXPECT_TRUE(screen.contains(box));
        // Together with the no-overlap check this fixes the side: below the dialog when it is at
        // the top, and not below when it is at the bottom.
        EXPECT_EQ(atTop, box.top() > d.frameGeometry().bottom());
        EXPECT_TRUE(answers.faults.isEmpty()) << answers.faults.join("; ").toStdString();
    }
}

} // namespace
} // namespace calvex::test

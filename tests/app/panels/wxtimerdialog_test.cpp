// The countdown dialog: what each tick shows, when it accepts, and that an early close stops
// the count.

#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/panels/wxtimerdialog.h"
#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{
namespace
{

// Counts the dialog down and checks its label, its timer and its result code. The fixture's
// constructor sets the string table before a test builds a dialog, since the label is told apart
// by its caption. The first test calls onTimeout() by hand in place of waiting, and the last one
// lets the real timer run inside exec().
struct Countdown : ::testing::Test {
    Countdown() { identityStrings({"IDD_WAIT.t", "IDD_WAIT.p"}); }
    // Returns the first label that does not show the fixed caption, which leaves the one with the
    // number; null if there is none.
    QLabel *count(WxTimerDialog &d)
    {
        for (QLabel *l : d.findChildren<QLabel *>())
            if (l->text() != "IDD_WAIT.p:")
                return l;
        return nullptr;
    }
    QTimer *timer(WxTimerDialog &d) { return d.findChild<QTimer *>(); }
};

TEST_F(Countdown, TicksDownAndAcceptsAtZero)
{
    // Each tick subtracts first and then tests for zero or less. Start 1 therefore accepts on its
    // first tick showing 0, and starts 0 and -2 accept on their first tick showing -1 and -3
    // instead of counting on.
    struct Case {
        int start;
        std::vector<const char *> shown; // after each tick
    } cases[] = {{3, {"2", "1", "0"}}, {1, {"0"}}, {0, {"-1"}}, {-2, {"-3"}}};
    for (const Case &c : cases) {
        WxTimerDialog dialog;
        dialog.show();
        dialog.startTimer(c.start);
        SCOPED_TRACE(c.start);
        ASSERT_NE(nullptr, count(dialog));
        EXPECT_EQ(std::to_string(c.start), count(dialog)->text().toStdString());
        EXPECT_TRUE(timer(dialog)->isActive());
        EXPECT_EQ(1000, timer(dialog)->interval());
        for (size_t i = 0; i < c.shown.size(); ++i) {
            EXPECT_TRUE(dialog.isVisible()) << "before tick " << i + 1;
            // No event loop runs here, so the active timer adds no ticks of its own to these
            // calls.
            dialog.onTimeout();
            EXPECT_EQ(c.shown[i], count(dialog)->text().toStdString());
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(QDialog::Accepted, dialog.result());
        EXPECT_FALSE(timer(dialog)->isActive());
    }
}

TEST_F(Countdown, LooksAndEarlyClose)
{
    WxTimerDialog dialog;
    EXPECT_EQ("IDD_WAIT.t", dialog.windowTitle().toStdString());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "fixed size";
    EXPECT_FALSE(timer(dialog)->isActive()) << "not started by construction";

    dialog.show();
    dialog.startTimer(5);
    dialog.reject();
    EXPECT_FALSE(timer(dialog)->isActive()) << "closed early: no tick acts afterwards";
    EXPECT_EQ(QDialog::Rejected, dialog.result());
}

TEST_F(Countdown, ExecEndsAcceptedAfterTheCount)
{
    WxTimerDialog dialog;
    // The count starts before exec(), which blocks until the dialog closes; the single tick comes
    // from its event loop about a second later.
    dialog.startTimer(1);
    EXPECT_EQ(QDialog::Accepted, dialog.exec());
    EXPECT_EQ(0, dialog.secondsLeft());
}

} // namespace
} // namespace calvex::test

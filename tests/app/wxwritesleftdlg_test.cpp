// The window of the writes left, over the save worker with held writes: what the close had to
// tell shows above the count that moves, without the count it carried, and the window stays
// until OK; after Cancel a write that does not end is named as not finished and the window
// offers OK, at once when its close button is used again.

#include <atomic>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/save_worker.h"
#include "app/staged_file.h"
#include "app/wxwritesleftdlg.h"
#include "tests/app/support/string_table_fixture.h"
#include "tests/support/app/queued_saves.h"

namespace calvex::test
{
namespace
{
namespace wxwritesleftdlg_test
{

class WritesLeft : public ::testing::Test
{
protected:
    void SetUp() override
    {
        identityStrings({"ids_cancel", "ids_ok"});
        g_ml->insert("ids_writesleft", "left: %d", false);
        g_ml->insert("ids_writescancelled", "cancelled: %d", false);
        g_ml->insert("ids_writenotfinished", "not finished: %s", false);
        g_ml->insert("ids_writesfailed", "failed: %d", false);
    }
    void TearDown() override { WxWritesLeftDlg::setStallBound(0); }
};

TEST_F(WritesLeft, ShowsTheClosesTextsAndDoesNotWaitForAWriteThatDoesNotEndAfterCancel)
{
    enum After { Nothing, Cancel, CancelThenClose };
    struct Case {
        const char *name;
        QStringList notices;
        After after;
        int stallMs;       // how long after Cancel a write that does not end is waited for
        QString first;     // the window's text as it first shows
        QString last;      // and as it offers OK
        bool allWritten;   // run()'s answer
        QString abandoned; // the write left behind
    };
    const Case cases[] = {
        {"a time-lapse's end with its count",
         {"<p>ended: 3, skipped: 2</p><p>left: 2</p>"},
         Nothing,
         0,
         "ended: 3, skipped: 2\nleft: 2",
         "ended: 3, skipped: 2\nleft: 0",
         true,
         {}},
        {"Cancel, and the write does not end",
         {},
         Cancel,
         200,
         "left: 2",
         "cancelled: 1\nnot finished: /nowhere/held0",
         false,
         "/nowhere/held0"},
        {"Cancel, then the close button",
         {},
         CancelThenClose,
         600000,
         "left: 2",
         "cancelled: 1\nnot finished: /nowhere/held0",
         false,
         "/nowhere/held0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WxWritesLeftDlg::setStallBound(c.stallMs);
        QObject context;
        Gate held;
        std::atomic<bool> started{false};
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(SaveWorker::queue(&context, QString("/nowhere/held%1").arg(i), 10,
                                          [&, i](QString &) {
                                              if (i == 0) {
                                                  started = true;
                                                  EXPECT_TRUE(held.wait());
                                              }
                                              return true;
                                          },
                                          {}));
        ASSERT_TRUE(waitOnJob([&] { return started.load(); }));

        WxWritesLeftDlg dlg;
        dlg.setNotices(c.notices);
        QString first, last;
        int step = 0;
        QTimer driver;
        driver.setInterval(10);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (!dlg.isVisible())
                return;
            auto *label = dlg.findChild<QLabel *>();
            auto *button = dlg.findChild<QPushButton *>();
            if (step == 0) {
                first = label->text();
                step = 1;
                if (c.after == Nothing)
                    held.open();
                else
                    button->click();
                return;
            }
            if (step == 1 && c.after == CancelThenClose) {
                EXPECT_FALSE(button->isEnabled()) << "the write that runs is waited for";
                step = 2;
                dlg.close(); // the window's close button
                return;
            }
            if (button->text() == "ids_ok" && button->isEnabled()) {
                last = label->text();
                button->click();
            }
        });
        driver.start();
        const bool allWritten = dlg.run();
        driver.stop();
        // Failures kept by earlier tests of this program are named below, as the window names
        // every failure nobody was told about.
        const std::vector<SaveWorker::Failure> kept = SaveWorker::untoldFailures();
        QString failed;
        if (!kept.empty())
            failed = QString("\nfailed: %1").arg(kept.size());
        for (const SaveWorker::Failure &f : kept)
            failed += "\n" + saveFailureText(f.path, f.why);
        EXPECT_EQ((c.first + failed).toStdString(), first.toStdString());
        EXPECT_EQ((c.last + failed).toStdString(), last.toStdString());
        EXPECT_EQ(c.allWritten && kept.empty(), allWritten);
        EXPECT_EQ(c.abandoned.toStdString(), dlg.abandoned().toStdString());
        held.open(); // the write left behind ends, so that the next case has the worker
        ASSERT_TRUE(queuedSavesDone());
    }
}

} // namespace wxwritesleftdlg_test
} // namespace
} // namespace calvex::test

// Keyboard shortcuts of the main window on a real (virtual) X display, where the window can be
// active and shortcuts are resolved as for a user.

#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/app/main_window_fixture.h"

namespace calvex::test
{
namespace
{

using MainWindowKeys = MainWindowFixture;

TEST_F(MainWindowKeys, ShortcutsReachTheirActionsOnlyWhenEnabled)
{
    MainWindow w;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    QSignalSpy quickSaves(w.quickSaveAction, &QAction::triggered);
    QTest::keyClick(&w, Qt::Key_F4);
    EXPECT_EQ(0, quickSaves.count()) << "quick save starts disabled";
    w.quickSaveAction->setEnabled(true);
    QTest::keyClick(&w, Qt::Key_F4);
    EXPECT_EQ(1, quickSaves.count());

    // The Open key asks for a file through the dialog seam.
    FileDialogs::queueAnswer(QString());
    const QKeySequence open(QKeySequence::Open);
    ASSERT_FALSE(open.isEmpty());
    QTest::keySequence(&w, open);
    ASSERT_EQ(1, FileDialogs::calls().size());
    EXPECT_TRUE(FileDialogs::calls()[0].startsWith("open "))
        << FileDialogs::calls()[0].toStdString();
}

} // namespace
} // namespace calvex::test

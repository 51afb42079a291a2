// The stitch and depth-of-field shortcuts of the main window's tool bar, resolved as for a user
// on a real (virtual) X display.

#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include "app/panels/wxadvbar.h"
#include "tests/support/app/main_window_fixture.h"

namespace calvex::test
{
namespace
{

using AdvBarKeys = MainWindowFixture;

TEST_F(AdvBarKeys, CtrlTStartsStitchingAndCtrlFIsOffMeanwhile)
{
    MainWindow w;
    ASSERT_NE(nullptr, w.advBar);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QSignalSpy requests(w.advBar, &WxAdvBar::process);

    QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(0, requests.count()) << "disabled until a camera opens";

    w.advBar->enableAdv(true);
    QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(1, requests.count());
    EXPECT_EQ(eAdvStitch, requests[0][0].value<eAdvMode>());
    EXPECT_TRUE(w.advBar->isStitching());

    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(1, requests.count()) << "the depth-of-field action is off while stitching";
    EXPECT_FALSE(w.advBar->isEdf());

    QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(2, requests.count());
    EXPECT_FALSE(w.advBar->isStitching());
}

} // namespace
} // namespace calvex::test

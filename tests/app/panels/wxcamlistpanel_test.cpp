// The camera list: one line per (kind, name), clicks that report the entry, the inert no-device
// line, the hover link and clearing.

#include <QFrame>
#include <QGroupBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panels/wxcamlistpanel.h"
#include "app/panels/wxlabel.h"
#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{
namespace
{

// A shown panel gets entries through addCam and is then checked from outside: by the list it
// returns, by the line labels and separator frames in its group box, and by the signals that mouse
// and hover events cause. Each test has a panel of its own, but the cases of a table share one and
// need clearCamList between them.
struct CamListFixture : ::testing::Test {
    CamListFixture()
    {
        identityStrings({"ids_cameralist"});
        panel.show();
    }
    QList<WxLabel *> lines() const { return panel.groupBox()->findChildren<WxLabel *>(); }
    int separators() const
    {
        int n = 0;
        // QLabel derives from QFrame, so the search finds labels too; the cast drops them and
        // leaves the plain frames.
        for (QFrame *f : panel.groupBox()->findChildren<QFrame *>())
            n += qobject_cast<QLabel *>(f) == nullptr;
        return n;
    }
    WxCamListPanel panel;
};

TEST_F(CamListFixture, OneLinePerKindAndName)
{
    struct Add {
        const char *name;
        int type, index;
    };
    struct Case {
        const char *what;
        std::vector<Add> adds;
        int lines;
    };
    const Case cases[] = {
        {"same kind, same name", {{"Cam A", 1, 0}, {"Cam A", 1, 1}}, 1},
        {"same name, other kind", {{"Cam A", 1, 0}, {"Cam A", 2, 0}}, 2},
        {"case matters", {{"Cam A", 1, 0}, {"cam a", 1, 1}}, 2},
        {"two cameras", {{"Cam A", 1, 0}, {"Cam B", 1, 1}}, 2},
    };
    for (const Case &c : cases) {
        panel.clearCamList();
        for (const Add &a : c.adds)
            panel.addCam(a.name, a.type, a.index);
        // The index is no part of an entry's identity: Cam A of kind 1 with index 0 and again with
        // index 1 stays one line.
        EXPECT_EQ(c.lines, panel.getCamList().size()) << c.what;
        EXPECT_EQ(c.lines, lines().size()) << c.what;
        // There is one separator more than there are lines: two cameras give three, and an empty
        // list keeps one.
        EXPECT_EQ(c.lines + 1, separators()) << c.what;
    }
}

TEST_F(CamListFixture, FirstLineAfterClearReportsItsOwnIndex)
{
    panel.addCam("Old", 1, 0);
    panel.addCam("Older", 1, 1);
    panel.clearCamList();
    EXPECT_EQ(1, separators());
    EXPECT_TRUE(panel.getCamList().isEmpty());
    EXPECT_TRUE(lines().isEmpty());

    // Position 0 and index 7 differ on purpose, so a mix-up of the two would show. The two entries
    // removed before would also reveal a position that kept counting after the clear.
    panel.addCam("Net", 2, 7);
    panel.addCam("Usb", 1, 3);
    QSignalSpy clicked(&panel, &WxCamListPanel::camClicked);
    QSignalSpy position(lines()[0], &WxLabel::onCamClicked);
    QTest::mouseClick(lines()[0], Qt::LeftButton);
    ASSERT_EQ(1, position.count());
    // The label reports its position in the list; the panel's own signal carries the full entry.
    EXPECT_EQ(0, position[0][0].toInt());
    ASSERT_EQ(1, clicked.count());
    const auto e = clicked[0][0].value<WXCamList>();
    EXPECT_EQ(2, e.type);
    EXPECT_EQ(7, e.index);
    EXPECT_EQ("Net", e.name.toStdString());
}

TEST_F(CamListFixture, NoDeviceLineAndOtherButtonsAreInert)
{
    // Kind 0 makes the line inert. The second line has kind 1 and is there to show that right and
    // middle clicks do nothing on a real camera either.
    panel.addCam("nothing", 0, 0);
    panel.addCam("Cam", 1, 0);
    QSignalSpy clicked(&panel, &WxCamListPanel::camClicked);
    WxLabel *none = lines()[0];
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(none, &enter);
    // An empty style sheet shows that the hover look was not applied.
    EXPECT_TRUE(none->styleSheet().isEmpty());
    QTest::mouseClick(none, Qt::LeftButton);
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton})
        QTest::mouseClick(lines()[1], b);
    EXPECT_EQ(0, clicked.count());
}

TEST_F(CamListFixture, HoverTurnsALineIntoALink)
{
    panel.addCam("Cam", 1, 0);
    WxLabel *line = lines()[0];
    QEvent enter(QEvent::Enter);
    // sendEvent delivers the event before it returns, so style and cursor can be read at once and
    // no real pointer has to move.
    QCoreApplication::sendEvent(line, &enter);
    EXPECT_EQ("QLabel{color:rgb(0, 100, 255); text-decoration: underline}",
              line->styleSheet().toStdString());
    EXPECT_EQ(Qt::PointingHandCursor, line->cursor().shape());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(line, &leave);
    // Leaving does not bring back an empty style sheet but sets a plain text colour.
    EXPECT_EQ("color:rgb(38, 38, 38);", line->styleSheet().toStdString());
    EXPECT_EQ(Qt::ArrowCursor, line->cursor().shape());
}

} // namespace
} // namespace calvex::test

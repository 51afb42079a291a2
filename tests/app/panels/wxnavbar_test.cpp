// The panel header: one collapse request per release, nothing while narrow, one cursor push per
// enter, and the arrangement and icons it restores.

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panels/wxnavbar.h"
#include "app/panels/wxtoolbutton.h"

// Drives a shown WxNavBar with synthetic mouse, enter and leave events and checks its signals, its
// layout and its icons. The access struct reaches the bar's own widgets, and its arrangement
// string lets one comparison cover the order of the whole layout. The fixture shows the bar before
// each test and empties the application's cursor stack afterwards, since that stack outlives the
// bar. Icons are compared as rendered pixels, and titles through the text that Qt would display.
struct WxNavBarTestAccess {
    static WxToolButton *title(WxNavBar &b) { return b.titleButton_; }
    static QPushButton *arrow(WxNavBar &b) { return b.arrowButton_; }
    static QHBoxLayout *layout(WxNavBar &b) { return b.barLayout_; }
    static QWidget *barWidget(WxNavBar &b) { return b.barWidget_; }
    // The widgets of the layout in order, "|" for a stretch.
    static std::string arrangement(WxNavBar &b)
    {
        std::string s;
        for (int i = 0; i < b.barLayout_->count(); ++i) {
            // A stretch item has no widget, so the null pointer matches neither button and falls
            // through to "|".
            QWidget *w = b.barLayout_->itemAt(i)->widget();
            s += w == b.titleButton_ ? "T" : w == b.arrowButton_ ? "A" : "|";
        }
        return s;
    }
};

namespace calvex::test
{
namespace
{
namespace wxnavbar_test
{
using A = WxNavBarTestAccess;

// QIcon has no equality operator, so both sides of a comparison are rendered at the same 16x16
// size and compared as images.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

struct NavBarFixture : ::testing::Test {
    NavBarFixture() : bar(QIcon(":/images/camera.png"), "Title")
    {
        bar.resize(320, 28);
        bar.show();
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&bar));
    }
    ~NavBarFixture() override
    {
        // Override cursors form an application-wide stack, so one left behind would break a later
        // test's null check. The loop removes however many there are.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
    WxNavBar bar;
};

TEST_F(NavBarFixture, EachReleaseAsksOnceWithAnyButton)
{
    QSignalSpy asks(&bar, &WxNavBar::switchHideStatus);
    struct Case {
        const char *what;
        QWidget *target;
        QPoint at;
    };
    // An empty part of the bar: between the title (300 wide) and the arrow.
    const QPoint gap(A::title(bar)->geometry().right() + 2, 10);
    // childAt() returns null where no child covers the point, which here is the good case: the
    // click then goes to the bar widget itself. A covered point yields null and stops the test.
    QWidget *empty = A::barWidget(bar)->childAt(gap) ? nullptr : A::barWidget(bar);
    ASSERT_NE(nullptr, empty) << "the bar must leave a gap for this case";
    const Case cases[] = {{"title", A::title(bar), QPoint(5, 5)},
                          {"gap", empty, gap},
                          {"arrow", A::arrow(bar), QPoint(2, 2)}};
    for (const Case &c : cases)
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            asks.clear();
            QTest::mousePress(c.target, button, Qt::NoModifier, c.at);
            EXPECT_EQ(0, asks.count()) << c.what << ": a press alone";
            QTest::mouseRelease(c.target, button, Qt::NoModifier, c.at);
            EXPECT_EQ(1, asks.count()) << c.what << " button " << button;
        }
}

TEST_F(NavBarFixture, NarrowIgnoresClicksAndCursor)
{
    QSignalSpy asks(&bar, &WxNavBar::switchHideStatus);
    // From here the bar is narrow, and both a click on the title and one on the bar itself must
    // stay silent.
    bar.reset(true);
    QTest::mouseClick(A::title(bar), Qt::LeftButton);
    QTest::mouseClick(&bar, Qt::LeftButton);
    // Sent directly, so the result does not depend on where the real pointer is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&bar, &enter);
    EXPECT_EQ(0, asks.count());
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());

    bar.reset(false);
    QCoreApplication::sendEvent(&bar, &enter);
    ASSERT_NE(nullptr, QGuiApplication::overrideCursor());
    EXPECT_EQ(Qt::PointingHandCursor, QGuiApplication::overrideCursor()->shape());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&bar, &leave);
    // A single leave empties the stack only if the enter pushed once; a second push would still be
    // there.
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor()) << "one push, one pop";
}

TEST_F(NavBarFixture, ArrangementIconsAndHeight)
{
    EXPECT_EQ(28, bar.height());
    const std::string wide = A::arrangement(bar);
    EXPECT_EQ("T|A", wide);
    // Taken before the narrow state clears the icon, as the reference for what reset(false) must
    // bring back.
    const QImage stored = iconImage(A::title(bar)->icon());

    bar.reset(true);
    // The title sits between two stretches and the arrow has left the layout.
    EXPECT_EQ("|T|", A::arrangement(bar));
    EXPECT_TRUE(A::title(bar)->icon().isNull());
    EXPECT_FALSE(A::arrow(bar)->isVisible());
    bar.reset(false);
    EXPECT_EQ(wide, A::arrangement(bar));
    EXPECT_TRUE(A::arrow(bar)->isVisible());
    EXPECT_EQ(stored, iconImage(A::title(bar)->icon()));

    bar.switchNavBar();
    EXPECT_TRUE(bar.isNarrow());
    bar.switchNavBar();
    EXPECT_EQ(wide, A::arrangement(bar));
    EXPECT_FALSE(bar.isNarrow());

    const QImage expansion = iconImage(QIcon(":/images/expansion.png"));
    const QImage collapse = iconImage(QIcon(":/images/collapse.png"));
    // Without this guard two missing images would compare equal and the checks below would prove
    // nothing.
    ASSERT_NE(expansion, collapse);
    bar.swithIcon(true);
    EXPECT_EQ(expansion, iconImage(A::arrow(bar)->icon()));
    bar.swithIcon(false);
    EXPECT_EQ(collapse, iconImage(A::arrow(bar)->icon()));
}

// What a button shows of its text: Qt's own reading of the "&" markers, as an action strips
// them for its icon text.
QString shownText(const QString &buttonText)
{
    // With no icon text set, QAction derives it from the text: a single "&" is dropped and "&&"
    // becomes "&".
    QAction reading(nullptr);
    reading.setText(buttonText);
    return reading.iconText();
}

TEST(WxNavBarTitle, TableTextShowsItsAmpersands)
{
    // "A && B" must appear with both ampersands and "&Start" with its leading one, so the bar has
    // to escape each "&" in a title.
    for (const QString title :
         {"A & B", "Capture & Resolution", "R&D", "A && B", "&Start", "Plain"}) {
        WxNavBar bar(QIcon(":/images/camera.png"), title);
        const QString text = WxNavBarTestAccess::title(bar)->text();
        EXPECT_EQ(title, shownText(text)) << title.toStdString();
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty())
            << title.toStdString() << ": no letter of a title is a shortcut";
    }
}

}  // namespace wxnavbar_test
} // namespace
} // namespace calvex::test

// The status-bar label: hidden while empty, double clicks reported once each.

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/wxstatusbaritem.h"

namespace calvex::test
{
namespace
{

TEST(WxStatusBarItem, EmptyTextHidesAndTextShowsAgain)
{
    QWidget bar;
    bar.show();
    WxStatusBarItem item("", &bar);
    EXPECT_TRUE(item.isHidden());
    item.setContent("1920 x 1080");
    // A child created after its parent was shown stays hidden until something shows it, so this
    // passes only if setContent shows the label.
    EXPECT_FALSE(item.isHidden());
    EXPECT_EQ("1920 x 1080", item.text().toStdString());
    item.setContent("");
    EXPECT_TRUE(item.isHidden());
    item.setContent("again");
    EXPECT_FALSE(item.isHidden());
    EXPECT_EQ(0x36, item.frameStyle());
}

TEST(WxStatusBarItem, OneSignalPerDoubleClick)
{
    QWidget bar;
    bar.show();
    WxStatusBarItem item("res", &bar);
    QSignalSpy spy(&item, &WxStatusBarItem::itemDoubleClicked);
    QTest::mouseDClick(&item, Qt::LeftButton);
    // mouseDClick also sends ordinary presses and releases; a count of 1 means those raise no
    // signal.
    EXPECT_EQ(1, spy.count());
    QTest::mouseDClick(&item, Qt::RightButton);
    // The spy keeps counting, so the right button added exactly one.
    EXPECT_EQ(2, spy.count());
}

} // namespace
} // namespace calvex::test

// Black balance and black level: clamping and what is emitted and shown, the colour and grey
// forms, and the header's collapse signal.

#include <QGroupBox>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

#include <gtest/gtest.h>

#include "app/panels/wxbbpanel.h"
#include "app/panels/wxblacklevelpanel.h"
#include "tests/app/support/string_table_fixture.h"

// The panels are driven on their own, without camera or container, and each value is compared as
// the getter returns it, as the signal carries it and as the label shows it. The access struct
// reaches the balance panel's caption, slider and value arrays by channel number, and the channel
// enum below supplies those numbers. The fixture fills the string table in its constructor, before
// a test body builds a panel, so button texts and titles can be compared with their string ids.
struct WxBBPanelTestAccess {
    static QLabel *caption(WxBBPanel &p, int c) { return p.caption_[c]; }
    static QSlider *slider(WxBBPanel &p, int c) { return p.slider_[c]; }
    static QLabel *value(WxBBPanel &p, int c) { return p.value_[c]; }
};

namespace calvex::test
{
namespace
{
namespace wxbbpanel_test
{
using A = WxBBPanelTestAccess;
// The values 0 to 3 index the panel's arrays, so their order must match the arrays. The loops from
// kRed to kGray also need kGray to stay last.
enum { kRed, kGreen, kBlue, kGray };

struct BbPanel : ::testing::Test {
    BbPanel()
    {
        identityStrings({"ids_blackbalance", "ids_defaults", "ids_red", "ids_green", "ids_blue",
                         "ids_gray", "ids_bl"});
    }
};

TEST_F(BbPanel, ChannelSettersClampAndEmitWhatTheyShow)
{
    WxBBPanel p;
    // Pointers to members let one loop run the same steps on all four channels; channel picks the
    // label that belongs to them.
    struct Case {
        int channel;
        void (WxBBPanel::*range)(int, int);
        void (WxBBPanel::*set)(int);
        int (WxBBPanel::*get)() const;
        void (WxBBPanel::*signal)(int);
        int value, expected;
    } cases[] = {
        {kRed, &WxBBPanel::SetBBRedSlideRangde, &WxBBPanel::SetBBRedSliderVal,
         &WxBBPanel::GetBBRedSliderVal, &WxBBPanel::valueBBRedChanged, 300, 255},
        {kRed, &WxBBPanel::SetBBRedSlideRangde, &WxBBPanel::SetBBRedSliderVal,
         &WxBBPanel::GetBBRedSliderVal, &WxBBPanel::valueBBRedChanged, -4, 0},
        {kGreen, &WxBBPanel::SetBBGreenSlideRangde, &WxBBPanel::SetBBGreenSliderVal,
         &WxBBPanel::GetBBGreenSliderVal, &WxBBPanel::valueBBGreenChanged, 1000, 255},
        {kBlue, &WxBBPanel::SetBBBlueSlideRangde, &WxBBPanel::SetBBBlueSliderVal,
         &WxBBPanel::GetBBBlueSliderVal, &WxBBPanel::valueBBBlueChanged, 17, 17},
        {kGray, &WxBBPanel::SetBBGraySlideRangde, &WxBBPanel::SetBBGraySliderVal,
         &WxBBPanel::GetBBGraySliderVal, &WxBBPanel::valueBBGrayChanged, 256, 255},
    };
    for (const Case &c : cases) {
        (p.*c.range)(0, 255);
        (p.*c.set)(c.expected == 0 ? 9 : 0); // start elsewhere
        // The spy is attached after the start value is set, so that change is not counted. The
        // start must differ from the clamped result, because an unchanged slider emits nothing: -4
        // clamps to 0 and therefore starts from 9, while 300 clamps to 255 and starts from 0.
        QSignalSpy spy(&p, c.signal);
        (p.*c.set)(c.value);
        EXPECT_EQ(c.expected, (p.*c.get)()) << c.value;
        ASSERT_EQ(1, spy.count()) << c.value;
        // The signal carries the clamped value and not the requested one: 300 arrives as 255.
        EXPECT_EQ(c.expected, spy[0][0].toInt()) << c.value;
        EXPECT_EQ(QString::number(c.expected), A::value(p, c.channel)->text()) << c.value;
    }
    // A narrower range clamps what the slider holds.
    p.SetBBGraySlideRangde(0, 4095);
    // 4000 fits the range up to 4095 and is kept; cutting the maximum to 255 then pulls the value
    // down to 255 without another set call.
    p.SetBBGraySliderVal(4000);
    p.SetBBGraySlideRangde(0, 255);
    EXPECT_EQ(255, p.GetBBGraySliderVal());
    // The label setters write only the label.
    p.setBBBlueLabel(-7);
    EXPECT_EQ("-7", A::value(p, kBlue)->text().toStdString());
    // 17 is left from the blue row of the table, so the label can read -7 while the slider keeps
    // its value.
    EXPECT_EQ(17, p.GetBBBlueSliderVal());
}

TEST_F(BbPanel, ColourAndGreyForms)
{
    WxBBPanel p;
    // isVisible is true only when the parents are shown as well, so without this call each count
    // below would be 0.
    p.show();
    auto visible = [&](int c) {
        // Adds three booleans: 3 means the whole channel row is visible, 0 that it is fully
        // hidden.
        return A::caption(p, c)->isVisible() + A::slider(p, c)->isVisible() +
               A::value(p, c)->isVisible();
    };
    for (int c = kRed; c <= kGray; ++c)
        EXPECT_EQ(3, visible(c)) << "all twelve before the camera chooses";
    p.showGrayblackbalance();
    for (int c = kRed; c <= kGray; ++c)
        EXPECT_EQ(c == kGray ? 3 : 0, visible(c)) << c;
    p.showRGBblackbalance();
    for (int c = kRed; c <= kGray; ++c)
        EXPECT_EQ(c == kGray ? 0 : 3, visible(c)) << c;
}

TEST_F(BbPanel, ButtonsAndCollapse)
{
    WxBBPanel p;
    QSignalSpy bb(&p, &WxBBPanel::clickedBB);
    QSignalSpy dft(&p, &WxBBPanel::clickedBBDft);
    QSignalSpy hide(&p, &WxBBPanel::bbPanelHideStatusChanged);
    QList<QPushButton *> buttons = p.groupBox()->findChildren<QPushButton *>();
    ASSERT_EQ(2, buttons.size());
    // The two text checks settle which position holds which button before the clicks rely on it.
    EXPECT_EQ("ids_blackbalance", buttons[0]->text().toStdString());
    EXPECT_EQ("ids_defaults", buttons[1]->text().toStdString());
    buttons[0]->click();
    buttons[1]->click();
    EXPECT_EQ(1, bb.count());
    EXPECT_EQ(1, dft.count());
    p.changePanelStatus();
    ASSERT_EQ(1, hide.count());
    EXPECT_EQ(2, hide[0][0].toInt());
    EXPECT_EQ(":/images/bb.png", p.iconPath.toStdString());
}

TEST_F(BbPanel, BlackLevelEmitsAndLeavesItsLabels)
{
    WxBlackLevelPanel p;
    EXPECT_EQ(0, p.slider->minimum());
    EXPECT_EQ(31, p.slider->maximum());
    EXPECT_EQ(0, p.slider->value());
    EXPECT_EQ(1, p.slider->tickInterval());
    QList<QLabel *> labels = p.groupBox()->findChildren<QLabel *>();
    ASSERT_EQ(3, labels.size()); // value, minimum, maximum
    EXPECT_EQ("0", labels[0]->text().toStdString());
    EXPECT_EQ("0", labels[1]->text().toStdString());
    EXPECT_EQ("31", labels[2]->text().toStdString());
    // The pointer checks tie the positions found in the group box to the panel's own members, so
    // the texts above are known to belong to these labels.
    EXPECT_EQ(labels[0], p.valueLabel);
    EXPECT_EQ(labels[2], p.maxLabel);

    QSignalSpy moved(&p, &WxBlackLevelPanel::sliderValChanged);
    // One move gives one signal with 17, while the value label keeps the 0 it was built with.
    p.slider->setValue(17);
    ASSERT_EQ(1, moved.count());
    EXPECT_EQ(17, moved[0][0].toInt());
    EXPECT_EQ("0", p.valueLabel->text().toStdString()) << "the container writes it";
    EXPECT_EQ("31", p.maxLabel->text().toStdString());

    // Collapsing sends nothing: the camera object has no black-level number.
    const QMetaObject *mo = p.metaObject();
    int ownSignals = 0;
    // Counting from methodOffset leaves out inherited methods, so the total covers only signals
    // this class declares. With a total of 1, the spy on sliderValChanged watches all of them.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
        ownSignals += mo->method(i).methodType() == QMetaMethod::Signal;
    EXPECT_EQ(1, ownSignals);
    p.changePanelStatus();
    // Still the one signal from setValue(17) above; collapsing added none.
    EXPECT_EQ(1, moved.count());
    EXPECT_TRUE(p.isCollapse());
    EXPECT_EQ(":/images/blacklevel.png", p.iconPath.toStdString());
    EXPECT_EQ("ids_bl", p.title.toStdString());
}

}  // namespace wxbbpanel_test
} // namespace
} // namespace calvex::test

// The exposure panels: the time and gain texts, the slider setters, the enable rules with auto
// exposure, and which user actions reach the camera.

#include <functional>
#include <memory>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panels/wxllexppanel.h"
#include "app/panels/wxnavbar.h"
#include "app/panels/wxnexppanel.h"
#include "tests/app/panels/slider_input.h"
#include "tests/app/support/string_table_fixture.h"

// Exercises the standard and the low-light exposure panels through their common base, with
// accessors for the private sliders, boxes, buttons and labels. Calls come in from two sides:
// setters, as the container uses them, and simulated user input. Signal spies take the container's
// place and show which of these would go on to the camera. Auto exposure is the state that steers
// most of it, since it decides both which controls are enabled and whether a slider move is
// reported. The order of calls matters: the enable methods combine their flag with the
// auto-exposure state set before them.
struct WxExpPanelTestAccess {
    static QCheckBox *ae(WxExpPanel &p) { return p.autoExp_; }
    static QCheckBox *llc(WxExpPanel &p) { return p.llc_; }
    static QSlider *target(WxExpPanel &p) { return p.target_; }
    static QSlider *time(WxExpPanel &p) { return p.time_; }
    static QSlider *gain(WxExpPanel &p) { return p.gain_; }
    static QPushButton *timeBtn(WxExpPanel &p) { return p.timeBtn_; }
    static QPushButton *defBtn(WxExpPanel &p) { return p.defBtn_; }
    static QLabel *targetLabel(WxExpPanel &p) { return p.targetLabel_; }
    static QLabel *gainLabel(WxExpPanel &p) { return p.gainLabel_; }
};

namespace calvex::test
{
namespace
{
namespace wxexppanel_test
{
using A = WxExpPanelTestAccess;

class ExpPanel : public ::testing::Test
{
protected:
    // The strings are registered in the constructor, before a test creates a panel, so the panels'
    // texts come out as their ids; a later test expects the title "ids_expandgain".
    ExpPanel()
    {
        identityStrings({"ids_expandgain", "ids_autoe", "ids_defaults", "ids_expta", "ids_expti",
                         "ids_gain", "IDD_CAMERAEXPOSURE.ll"});
    }
    // A shown panel whose time and gain sliders have the ranges a camera gives them.
    template <typename P> std::unique_ptr<P> make()
    {
        auto p = std::make_unique<P>();
        // The arguments are position, minimum and maximum. Many tests later pass 0, 0 as the
        // range, which keeps the one given here.
        p->setExpTimeValue(0, 0, 1000);
        p->setGainValue(100, 100, 500);
        p->resize(400, 300);
        // The panel has to be shown and have a size before simulated mouse input can hit its
        // sliders.
        p->show();
        return p;
    }
};

TEST_F(ExpPanel, ExposureTimeText)
{
    WxNExpPanel n;
    WxLLExpPanel ll;
    struct Case {
        WxExpPanel *panel;
        bool inMs;
        // Unsigned, because one hour is 3,600,000,000 microseconds, above the 2,147,483,647 a
        // signed 32-bit integer holds.
        unsigned int time;
        const char *text;
    } cases[] = {
        {&n, false, 10000, "10.00ms"},
        {&n, false, 1234, "1.23ms"},
        {&n, false, 61500000, "01m01s500.00ms"},
        {&n, false, 3600000000u, "01h00m00s0.00ms"},
        {&n, false, 0, "0.00ms"},
        {&n, true, 10, "10.00ms"},
        // Milliseconds beyond 32 bits of microseconds: 5,000,000 ms is 1 h 23 min 20 s.
        {&n, true, 5000000, "01h23m20s0.00ms"},
        {&ll, true, 10, "0.01ms"}, // the low-light panel always counts microseconds
        {&ll, false, 61500000, "01m01s500.00ms"},
    };
    for (const Case &c : cases) {
        // The unit is set before the text is made, since it decides how the number is read. With
        // microseconds, 61,500,000 is 61.5 seconds and becomes 01m01s500.00ms; leading units that
        // are zero are left out.
        c.panel->expTimeInMs = c.inMs;
        c.panel->setExpTimeLabel(c.time);
        EXPECT_EQ(c.text, A::timeBtn(*c.panel)->text().toStdString()) << c.time;
    }
}

TEST_F(ExpPanel, GainAndTargetTexts)
{
    WxNExpPanel n;
    WxLLExpPanel ll;
    EXPECT_EQ("1.00", A::gainLabel(n)->text().toStdString()) << "before any camera";
    // The starting text has no decimals, whereas setting 10000 microseconds later gives "10.00ms".
    EXPECT_EQ("10ms", A::timeBtn(n)->text().toStdString());
    struct Case {
        WxExpPanel *panel;
        int gain;
        const char *text;
    } cases[] = {{&n, 100, "1.00"},
                 {&n, 5, "0.05"},
                 {&n, 1234, "12.34"},
                 {&ll, 100, "100.0"},
                 {&ll, 5, "5.0"}};
    // The standard panel shows hundredths, so 1234 becomes 12.34 and 5 becomes 0.05. The low-light
    // panel shows the number itself with one decimal, so 5 becomes 5.0.
    for (const Case &c : cases) {
        c.panel->setGainLabel(c.gain);
        EXPECT_EQ(c.text, A::gainLabel(*c.panel)->text().toStdString()) << c.gain;
    }
    n.setTargetLabel(77);
    EXPECT_EQ("77", A::targetLabel(n)->text().toStdString());
    EXPECT_EQ(nullptr, A::target(ll)) << "no target on the low-light panel";
    ll.setTargetLabel(77); // ignored
    ll.setTargetValue(50, 0, 100);
}

TEST_F(ExpPanel, SlidersKeepTheirRangesAndTheTimeIgnoresOneStep)
{
    WxNExpPanel n;
    QSlider *target = A::target(n);
    // The target slider has its range and position from construction, unlike time and gain, which
    // get theirs from the setters.
    EXPECT_EQ(16, target->minimum());
    EXPECT_EQ(220, target->maximum());
    EXPECT_EQ(120, target->value());
    EXPECT_EQ("120", A::targetLabel(n)->text().toStdString());

    // A range of 0, 0 means "keep the present one": the position moves to 30 while the maximum
    // stays at 220.
    n.setTargetValue(30, 0, 0);
    n.setGainValue(150, 100, 400);
    n.setGainValue(200, 0, 0);
    n.setExpTimeValue(500, 10, 1000);
    n.setExpTimeValue(700, 0, 0);
    EXPECT_EQ(30, target->value());
    EXPECT_EQ(220, target->maximum());
    EXPECT_EQ(200, n.getGainSliderPos());
    EXPECT_EQ(400, A::gain(n)->maximum());
    EXPECT_EQ(700, n.getExpSliderPos());
    EXPECT_EQ(10, A::time(n)->minimum());
    EXPECT_EQ(1000, A::time(n)->maximum());

    // The cases run in order on one slider, each starting where the last left it. A request one
    // step from the present position is dropped: at 700, both 699 and 701 change nothing, and 702
    // is accepted. The distance is measured from the slider, not from the last request, or 702
    // straight after 701 would be dropped too.
    struct Case {
        int position, expected;
    } cases[] = {{700, 700}, {699, 700}, {701, 700}, {702, 702}, {703, 702}, {700, 700}};
    for (const Case &c : cases) {
        n.setExpTimeValue(c.position, 0, 0);
        EXPECT_EQ(c.expected, n.getExpSliderPos()) << c.position;
    }
    // A new range applies even when the position stays.
    n.setExpTimeValue(699, 0, 650);
    // The slider stood at 700, so 699 on its own would have been dropped as a single step.
    EXPECT_EQ(650, A::time(n)->maximum());
    EXPECT_EQ(650, n.getExpSliderPos()) << "clamped by the range";
}

TEST_F(ExpPanel, EnableRulesFollowAutoExposure)
{
    WxNExpPanel n;
    // The rows spell out the rule: the target follows auto exposure, time and gain follow its
    // opposite, and the time button also needs the time to be editable. In the third row the time
    // slider is enabled and the button is not.
    struct Case {
        bool ae, editable;
        bool target, time, gain, timeBtn;
    } cases[] = {
        {true, true, true, false, false, false},
        {false, true, false, true, true, true},
        {false, false, false, true, true, false},
        {true, false, true, false, false, false},
    };
    for (const Case &c : cases) {
        // Both states are set before the enable calls below, which read them.
        n.expTimeEditable = c.editable;
        n.setAutoExp(c.ae);
        // The container's flags say everything is offered; auto exposure decides.
        n.enableTarget(true);
        n.enableExpTime(true);
        n.enableGain(true);
        SCOPED_TRACE(testing::Message() << "ae " << c.ae << " editable " << c.editable);
        EXPECT_EQ(c.target, A::target(n)->isEnabled());
        EXPECT_EQ(c.time, A::time(n)->isEnabled());
        EXPECT_EQ(c.gain, A::gain(n)->isEnabled());
        EXPECT_EQ(c.timeBtn, A::timeBtn(n)->isEnabled());
    }
    // A false flag wins whatever the auto-exposure state.
    n.setAutoExp(false);
    // Auto exposure is off, so true flags would leave time and gain enabled; the false flag alone
    // turns them off.
    n.enableExpTime(false);
    n.enableGain(false);
    EXPECT_FALSE(A::time(n)->isEnabled());
    EXPECT_FALSE(A::timeBtn(n)->isEnabled());
    EXPECT_FALSE(A::gain(n)->isEnabled());
    n.enableAE(false);
    n.enableDefBtn(false);
    EXPECT_FALSE(A::ae(n)->isEnabled());
    EXPECT_FALSE(A::defBtn(n)->isEnabled());

    // The user's click on the box only reports it; the container re-applies the rules.
    n.setAutoExp(false);
    // The box was disabled a few lines above, and a disabled box ignores clicks.
    n.enableAE(true);
    n.show();
    // The point lies near the left edge, on the box's indicator; a click in the middle of a wide
    // check box can miss its active area.
    QTest::mouseClick(A::ae(n), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(n.isAutoExp());
    // setAutoExp(true) would disable this slider by itself. A click on the box leaves it enabled
    // until the container calls the setters.
    EXPECT_TRUE(A::time(n)->isEnabled()) << "no enabling changed by the click itself";

    WxLLExpPanel ll;
    EXPECT_FALSE(A::llc(ll)->isEnabled());
    ll.setLLC(true);
    EXPECT_TRUE(A::llc(ll)->isChecked());
    EXPECT_FALSE(A::llc(ll)->isEnabled()) << "stays disabled until the container enables it";
    ll.enableLLC(true);
    EXPECT_TRUE(A::llc(ll)->isEnabled());
    // No enable call follows, so setAutoExp alone has to leave time and gain disabled.
    ll.setAutoExp(true);
    EXPECT_FALSE(A::time(ll)->isEnabled());
    EXPECT_FALSE(A::gain(ll)->isEnabled());
    EXPECT_EQ(nullptr, A::llc(n)) << "no low-light box on the standard panel";
    n.enableLLC(true); // ignored
    n.setLLC(true);
}

TEST_F(ExpPanel, AutoExposureStateIsReportedOnlyOnAChange)
{
    WxNExpPanel n;
    QSignalSpy ae(&n, &WxExpPanel::stateAEChanged);
    // Auto exposure is off in a new panel, so this call changes nothing and must stay silent.
    n.setAutoExp(false);
    EXPECT_EQ(0, ae.count());
    n.setAutoExp(true);
    n.setAutoExp(true);
    ASSERT_EQ(1, ae.count());
    // The signal carries the check state as a number: 2 is Qt::Checked and 0, further down, is
    // Qt::Unchecked.
    EXPECT_EQ(2, ae[0][0].toInt());
    n.setAutoExp(false);
    ASSERT_EQ(2, ae.count());
    EXPECT_EQ(0, ae[1][0].toInt());

    WxLLExpPanel ll;
    QSignalSpy llc(&ll, &WxExpPanel::stateLLCChanged);
    ll.setLLC(true);
    ll.setLLC(true);
    ASSERT_EQ(1, llc.count());
    EXPECT_EQ(2, llc[0][0].toInt());
}

TEST_F(ExpPanel, OnlyTheUsersDragOfTheTimeReachesTheCamera)
{
    // The rule is the same for both kinds of panel, so one body runs on each through a base
    // pointer.
    for (bool lowLight : {false, true}) {
        SCOPED_TRACE(lowLight ? "low light" : "standard");
        std::unique_ptr<WxExpPanel> p;
        if (lowLight)
            p = make<WxLLExpPanel>();
        else
            p = make<WxNExpPanel>();
        QSlider *time = A::time(*p);
        QSignalSpy moved(p.get(), &WxExpPanel::valueExpTimeChanged);
        QSignalSpy pressed(p.get(), &WxExpPanel::sliderPressed);
        const QString text = A::timeBtn(*p)->text();

        p->setExpTimeValue(300, 0, 0);
        // The key press and the groove click move the slider without dragging its handle, and a
        // move without a drag is not reported.
        QTest::keyClick(time, Qt::Key_Right);
        clickGroove(time);
        EXPECT_EQ(0, moved.count()) << "setter, keyboard and groove click";
        // Without this check, a count of zero could also mean that the input never reached the
        // slider.
        EXPECT_NE(300, time->value()) << "the keyboard and the click did move it";

        dragSlider(time, 60);
        ASSERT_GT(moved.count(), 0);
        // A drag may report several positions on its way; the last one has to match where the
        // handle ended.
        EXPECT_EQ(time->value(), moved.last()[0].toInt());
        // The spy has been listening since before the setter, so one press in all means that none
        // of the earlier moves counted as a press.
        EXPECT_EQ(1, pressed.count());
        EXPECT_EQ(text, A::timeBtn(*p)->text()) << "the text changes only through the camera";

        moved.clear();
        p->setAutoExp(true);
        time->setEnabled(true); // the rule would disable it; the panel must still stay quiet
        dragSlider(time, -60);
        EXPECT_EQ(0, moved.count()) << "auto exposure on";
    }
}

TEST_F(ExpPanel, ReleasesAndTheOtherSliders)
{
    auto p = make<WxNExpPanel>();
    // Both handlers write to one list, which records the order of the signals and not just their
    // number.
    std::vector<std::string> order;
    QObject::connect(p.get(), &WxExpPanel::sliderReleased, [&] { order.push_back("released"); });
    QObject::connect(p.get(), &WxExpPanel::expTimeSliderReleased,
                     [&] { order.push_back("time released"); });
    dragSlider(A::time(*p), 30);
    // The general release comes before the time slider's own. The extra parentheses keep the
    // commas in the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"released", "time released"}), order);

    QSignalSpy target(p.get(), &WxExpPanel::valueAETgtChanged);
    QSignalSpy gain(p.get(), &WxExpPanel::valueExpGainChanged);
    // Auto exposure is off in the first pass and on in the second, and the checks after the loop
    // rely on it staying on.
    for (bool ae : {false, true}) {
        p->setAutoExp(ae);
        p->enableTarget(true);
        p->enableGain(true);
        // In each pass the rule disables one of these two sliders. Both are forced on, so the
        // drags show what the labels and releases do whatever the state.
        A::target(*p)->setEnabled(true);
        A::gain(*p)->setEnabled(true);
        order.clear();
        dragSlider(A::target(*p), 40);
        dragSlider(A::gain(*p), 40);
        // Two general releases and nothing else: the time slider's own release signal is not sent
        // for target or gain.
        EXPECT_EQ((std::vector<std::string>{"released", "released"}), order);
        EXPECT_EQ(QString::number(A::target(*p)->value()), A::targetLabel(*p)->text());
        EXPECT_EQ(QString::number(A::gain(*p)->value() / 100.0, 'f', 2), A::gainLabel(*p)->text());
    }
    // The target reaches the camera only with auto exposure, the gain only without it.
    ASSERT_GT(target.count(), 0);
    ASSERT_GT(gain.count(), 0);
    // The counts are taken after the drags, so the differences below come from the two setters
    // alone.
    const int targetBefore = target.count(), gainBefore = gain.count();
    p->setTargetValue(60, 0, 0); // auto exposure is on
    p->setGainValue(300, 0, 0);
    // Unlike the time, the target is reported even when a setter moves it, provided auto exposure
    // is on.
    EXPECT_EQ(targetBefore + 1, target.count());
    EXPECT_EQ(gainBefore, gain.count());
    EXPECT_EQ("3.00", A::gainLabel(*p)->text().toStdString()) << "the text follows a setter";
}

TEST_F(ExpPanel, ButtonsAndCollapse)
{
    auto p = make<WxNExpPanel>();
    QSignalSpy dft(p.get(), &WxExpPanel::clickedExpDft);
    QSignalSpy edit(p.get(), &WxExpPanel::valueExpTimeEdit);
    QSignalSpy hide(p.get(), &WxExpPanel::expPanelHideStatusChanged);
    A::defBtn(*p)->click();
    // Editable time, auto exposure off and the enable flag are all needed first, because click()
    // does nothing on a disabled button.
    p->expTimeEditable = true;
    p->setAutoExp(false);
    p->enableExpTime(true);
    A::timeBtn(*p)->click();
    ASSERT_EQ(1, dft.count());
    EXPECT_FALSE(dft[0][0].toBool());
    // The button just asks for the edit through a signal; opening a dialog is left to the
    // receiver.
    EXPECT_EQ(1, edit.count());
    p->changePanelStatus();
    p->changePanelStatus();
    // Collapsing and expanding send the same number, so a receiver cannot tell from it which of
    // the two happened.
    ASSERT_EQ(2, hide.count());
    EXPECT_EQ(1, hide[0][0].toInt());
    EXPECT_EQ(1, hide[1][0].toInt());
    EXPECT_EQ(":/images/exposure.png", p->iconPath.toStdString());
    EXPECT_EQ("ids_expandgain", p->title.toStdString());
}

}  // namespace wxexppanel_test
} // namespace
} // namespace calvex::test

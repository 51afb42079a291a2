// The four white-balance forms: their first values, the mode choices and the enable rules
// that go with them, the value setters and the operations a form does not serve.

#include <functional>

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "app/panels/wxawbpanel.h"
#include "app/panels/wxrgbwbpanel.h"
#include "app/panels/wxroiwbpanel.h"
#include "app/panels/wxtwbpanel.h"
#include "tests/app/support/string_table_fixture.h"

// Static accessors that hand out the panels' inner widgets, so a test can compare a widget's real
// state with what the panel's public calls report. Rows are returned by reference and widgets by
// pointer into the panel, so nothing obtained here may outlive that panel.
struct WxWBPanelTestAccess {
    using Row = WxWBPanel::Row;
    static const Row &temp(WxAWBPanel &p) { return p.temp_; }
    static QCheckBox *autoBox(WxAWBPanel &p) { return p.auto_; }
    static QPushButton *dft(WxAWBPanel &p) { return p.dftBtn_; }
    static const Row &temp(WxTWBPanel &p) { return p.temp_; }
    static const Row &tint(WxTWBPanel &p) { return p.tint_; }
    static QPushButton *push(WxTWBPanel &p) { return p.pushBtn_; }
    static QPushButton *dft(WxTWBPanel &p) { return p.dftBtn_; }
    static const Row &red(WxRGBWBPanel &p) { return p.red_; }
    static const Row &green(WxRGBWBPanel &p) { return p.green_; }
    static const Row &blue(WxRGBWBPanel &p) { return p.blue_; }
    static QPushButton *push(WxRGBWBPanel &p) { return p.pushBtn_; }
    static QPushButton *dft(WxRGBWBPanel &p) { return p.dftBtn_; }
    // The button is looked up by its group id. QButtonGroup::button returns null for an id it does
    // not hold and the tests dereference the result directly, so pass only ids of the enum below.
    static QAbstractButton *choice(WxRGBWBPanel &p, int id) { return p.modes_->button(id); }
    static const Row &red(WxROIWBPanel &p) { return p.red_; }
    static const Row &green(WxROIWBPanel &p) { return p.green_; }
    static const Row &blue(WxROIWBPanel &p) { return p.blue_; }
    static QPushButton *dft(WxROIWBPanel &p) { return p.dftBtn_; }
    static QRadioButton *global(WxROIWBPanel &p) { return p.global_; }
    static QRadioButton *manual(WxROIWBPanel &p) { return p.manual_; }
    static QRadioButton *roi(WxROIWBPanel &p) { return p.roi_; }
};

namespace calvex::test
{
namespace
{
namespace wxwbpanel_test
{
using A = WxWBPanelTestAccess;
// Button ids inside the mode form's group, not the mode numbers it exchanges with the outside:
// clicking kManual (1) sends 0, clicking kGlobal (0) sends 1, and only kRoi is 2 on both sides.
enum { kGlobal = 0, kManual = 1, kRoi = 2 };

// The string table is in place before the panels are built: they read their texts then.
struct WbStrings : ::testing::Test {
    WbStrings()
    {
        identityStrings({"ids_whitebalance", "ids_defaults", "ids_auto", "IDD_CAMERAWB.tem",
                         "IDD_CAMERAWB.tint", "IDD_CAMERAWB.com", "IDD_CAMERAWB.gl",
                         "IDD_CAMERAWB.m", "IDD_CAMERAWB.roi", "ids_red", "ids_green", "ids_blue",
                         "ids_glauto", "ids_mau", "ids_roi"});
    }
};

// Deriving from WbStrings gives the needed order: a base constructor finishes before the derived
// class's members are built, whereas SetUp would run too late. GoogleTest builds a new fixture for
// each test, so slider positions and choices never carry over between tests.
class WbPanel : public WbStrings
{
protected:
    WxAWBPanel awb;
    WxTWBPanel twb;
    // The second argument decides whether the form has mode choices, and showModes reports it
    // later. The null parent leaves ownership with the fixture, which destroys the panels as
    // ordinary members.
    WxRGBWBPanel rgb{nullptr, false};
    WxRGBWBPanel rgbModes{nullptr, true};
    WxROIWBPanel roi;
};

TEST_F(WbPanel, FirstSlidersAndLabels)
{
    struct Case {
        const char *what;
        // A reference into the panel, so the checks below read the live row and not a copy.
        const A::Row &row;
        int min, max, value;
    } cases[] = {
        {"awb temperature", A::temp(awb), 2000, 15000, 6503},
        {"twb temperature", A::temp(twb), 2000, 15000, 6503},
        {"twb tint", A::tint(twb), 200, 2500, 1000},
        {"rgb red", A::red(rgb), -127, 127, -101},
        {"rgb green", A::green(rgb), -127, 127, -112},
        {"rgb blue", A::blue(rgb), -127, 127, -95},
        {"modes red", A::red(rgbModes), -127, 127, -101},
        {"modes blue", A::blue(rgbModes), -127, 127, -95},
        {"roi red", A::red(roi), -127, 127, -101},
        {"roi green", A::green(roi), -127, 127, -112},
        {"roi blue", A::blue(roi), -127, 127, -95},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.min, c.row.slider->minimum()) << c.what;
        EXPECT_EQ(c.max, c.row.slider->maximum()) << c.what;
        EXPECT_EQ(c.value, c.row.slider->value()) << c.what;
        // The value label must hold the plain decimal number, sign included, as in "-101", with no
        // unit or grouping.
        EXPECT_EQ(QString::number(c.value), c.row.value->text()) << c.what;
        EXPECT_EQ(16, c.row.slider->maximumHeight()) << c.what;
    }
    EXPECT_FALSE(A::autoBox(awb)->isChecked());
    EXPECT_FALSE(A::autoBox(awb)->isEnabled()) << "until the camera offers it";
    EXPECT_TRUE(A::choice(rgbModes, kGlobal)->isChecked());
    for (QRadioButton *r : {A::global(roi), A::manual(roi), A::roi(roi)})
        EXPECT_FALSE(r->isChecked()) << "nothing chosen before the camera reports its mode";
    // The list type is spelled out because a braced list of pointers to different panel classes
    // gives the range-for no common type to deduce.
    for (WxWBPanel *p : std::initializer_list<WxWBPanel *>{&awb, &twb, &rgb, &rgbModes, &roi}) {
        EXPECT_EQ(":/images/wb.png", p->iconPath.toStdString());
        EXPECT_EQ("ids_whitebalance", p->title.toStdString());
    }
}

// Before any mode arrives, the temperature forms count as manual because automatic is off, while
// both RGB forms answer false. The ROI form answers false to all three queries, since none of its
// radio buttons is checked yet.
TEST_F(WbPanel, QueriesOfAFreshPanel)
{
    struct Case {
        const char *what;
        WxWBPanel *panel;
        bool autoWb, manual, roiOn;
    } cases[] = {
        {"awb", &awb, false, true, true},   {"twb", &twb, false, true, true},
        {"rgb", &rgb, false, false, true},  {"rgb modes", &rgbModes, false, false, true},
        {"roi", &roi, false, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.autoWb, c.panel->isAutoWB()) << c.what;
        EXPECT_EQ(c.manual, c.panel->isManual()) << c.what;
        EXPECT_EQ(c.roiOn, c.panel->isROi()) << c.what;
    }
    awb.setAutoWB(1);
    EXPECT_TRUE(awb.isAutoWB());
    // Mode 0 moves the choice from the initial global button to the manual one, which turns
    // isManual from false to true.
    rgbModes.setWBMode(0);
    EXPECT_TRUE(rgbModes.isManual());
    rgbModes.setWBMode(2);
    EXPECT_TRUE(rgbModes.isROi()) << "no ROI of its own: always true";
    // The same argument means different things per form: setAutoWB(2) selects the ROI button here,
    // while the temperature form treats 2 as automatic.
    roi.setAutoWB(2);
    EXPECT_TRUE(roi.isROi());
    EXPECT_FALSE(roi.isManual());
    twb.setAutoWB(1); // not served
    EXPECT_FALSE(twb.isAutoWB());
}

// Any non-zero mode ticks the box and disables the slider; 0 does the reverse. The signal follows
// changes of the box, not calls, and carries 1 or 0 instead of the mode passed in.
TEST_F(WbPanel, AutomaticSwitchOfTheTemperatureForm)
{
    QSignalSpy state(&awb, &WxWBPanel::stateAutoWBChanged);
    QSlider *temp = A::temp(awb).slider;
    struct Case {
        int mode;
        bool ticked, tempEnabled;
        // The count is a running total, as the spy is never cleared. Modes 1 and 2 both leave it
        // at 1 because the box is already ticked, the first 0 raises it to 2, the repeated 0 adds
        // nothing, and 3 raises it to 3 with a last value of 1.
        int count, last;
    } cases[] = {{1, true, false, 1, 1},
                 {2, true, false, 1, 1},
                 {0, false, true, 2, 0},
                 {0, false, true, 2, 0},
                 {3, true, false, 3, 1}};
    for (const Case &c : cases) {
        awb.setAutoWB(c.mode);
        EXPECT_EQ(c.ticked, A::autoBox(awb)->isChecked()) << c.mode;
        EXPECT_EQ(c.tempEnabled, temp->isEnabled()) << c.mode;
        // This has to stop the test on a mismatch, because last() on an empty spy is invalid.
        ASSERT_EQ(c.count, state.count()) << c.mode;
        EXPECT_EQ(c.last, state.last()[0].toInt()) << c.mode;
    }
    // The user's click reports 1 or 0 and leaves the slider to the container.
    awb.enableAWB(true);
    awb.show();
    // The point near the left edge lands on the indicator; the default centre of a wide check box
    // can miss its clickable area. The box is still ticked from mode 3, so the click unticks it
    // and reports 0, yet the slider stays disabled, unlike after setAutoWB(0).
    QTest::mouseClick(A::autoBox(awb), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(0, state.last()[0].toInt());
    EXPECT_FALSE(temp->isEnabled());
}

// Modes 1 and 3 both select the global button, 0 the manual one and 2 the ROI one. The gain
// sliders are enabled only under manual, and successive rows switch buttons so that both
// directions of that rule are exercised.
TEST_F(WbPanel, ChoicesOfTheRoiForm)
{
    QSignalSpy state(&roi, &WxWBPanel::stateAutoWBChanged);
    QSlider *sliders[] = {A::red(roi).slider, A::green(roi).slider, A::blue(roi).slider};
    struct Case {
        int mode;
        QRadioButton *chosen;
        bool gains;
    } cases[] = {{3, A::global(roi), false},
                 {0, A::manual(roi), true},
                 {2, A::roi(roi), false},
                 {1, A::global(roi), false},
                 {0, A::manual(roi), true}};
    for (const Case &c : cases) {
        roi.setAutoWB(c.mode);
        EXPECT_TRUE(c.chosen->isChecked()) << c.mode;
        for (QSlider *s : sliders)
            EXPECT_EQ(c.gains, s->isEnabled()) << c.mode;
    }
    EXPECT_EQ(0, state.count()) << "the camera's mode is not sent back";

    // Size and visibility come first so that the layout gives the radio buttons real geometry; the
    // click points below are computed from their heights.
    roi.resize(300, 400);
    roi.show();
    QRadioButton *r = A::roi(roi);
    QTest::mouseClick(r, Qt::LeftButton, Qt::NoModifier, QPoint(5, r->height() / 2));
    // Moving from manual to ROI toggles two radio buttons but must give a single signal, carrying
    // the mode of the newly chosen one.
    ASSERT_EQ(1, state.count());
    EXPECT_EQ(2, state[0][0].toInt());
    EXPECT_TRUE(r->isChecked());
    for (QSlider *s : sliders)
        EXPECT_FALSE(s->isEnabled());
    // Here a click does apply the enable rule at once: choosing manual makes the gain sliders
    // usable without waiting for setAutoWB. The temperature form's check box does not behave this
    // way.
    QTest::mouseClick(A::manual(roi), Qt::LeftButton, Qt::NoModifier,
                      QPoint(5, A::manual(roi)->height() / 2));
    ASSERT_EQ(2, state.count());
    EXPECT_EQ(0, state[1][0].toInt());
    EXPECT_TRUE(sliders[0]->isEnabled());
}

// Clicks go out through wbMode with the button id translated to a mode number, while setWBMode
// moves the selection without any signal. That silence keeps a reported mode from being echoed
// back.
TEST_F(WbPanel, ChoicesOfTheModeForm)
{
    QSignalSpy mode(&rgbModes, &WxWBPanel::wbMode);
    struct Click {
        int id, sent;
    } clicks[] = {{kManual, 0}, {kGlobal, 1}, {kRoi, 2}};
    for (const Click &c : clicks) {
        // The click is made by code because the ROI button is hidden in this form and could not
        // take a mouse click. Starting with kManual makes the first click a real change, since
        // kGlobal is checked from the beginning.
        A::choice(rgbModes, c.id)->click();
        ASSERT_EQ(1, mode.count()) << c.id;
        // takeFirst empties the spy, so the next round again expects exactly one signal and the
        // later check for silence starts from zero.
        EXPECT_EQ(c.sent, mode.takeFirst()[0].toInt()) << c.id;
    }
    // The camera's mode: selected silently; an unknown mode changes nothing.
    rgbModes.setWBMode(1);
    rgbModes.setWBMode(5);
    EXPECT_TRUE(A::choice(rgbModes, kGlobal)->isChecked());
    rgbModes.setWBMode(0);
    EXPECT_TRUE(A::choice(rgbModes, kManual)->isChecked());
    EXPECT_EQ(0, mode.count());

    // A click changes no enabling: the container applies the rules when the camera answers.
    rgbModes.setWBMode(1);
    // The slider is disabled under global mode first. Manual mode would permit it, so finding it
    // still disabled after the click shows that the click alone does not re-evaluate the rule.
    rgbModes.enableWBR(false);
    A::choice(rgbModes, kManual)->click();
    EXPECT_FALSE(A::red(rgbModes).slider->isEnabled());
}

TEST_F(WbPanel, ModeFormShowsRedAndBlueAndGatesThem)
{
    rgbModes.resize(300, 400);
    rgbModes.show();
    rgb.resize(300, 400);
    rgb.show();
    // isVisibleTo tells whether a widget would be seen with its window shown, so it reports
    // explicit hiding and does not depend on the window system having mapped the window.
    auto shown = [](QWidget *w) { return w->isVisibleTo(w->window()); };
    // The braced list copies the rows, which is harmless: a row holds pointers, so the copies
    // still lead to the panel's own widgets.
    for (const A::Row &r : {A::red(rgbModes), A::blue(rgbModes)})
        for (QWidget *w : {static_cast<QWidget *>(r.caption), static_cast<QWidget *>(r.slider),
                           static_cast<QWidget *>(r.value)})
            EXPECT_TRUE(shown(w));
    const A::Row &green = A::green(rgbModes);
    for (QWidget *w : {static_cast<QWidget *>(green.caption), static_cast<QWidget *>(green.slider),
                       static_cast<QWidget *>(green.value)})
        EXPECT_FALSE(shown(w));
    EXPECT_TRUE(shown(A::choice(rgbModes, kGlobal)));
    EXPECT_TRUE(shown(A::choice(rgbModes, kManual)));
    EXPECT_FALSE(shown(A::choice(rgbModes, kRoi)));
    for (int id : {kGlobal, kManual, kRoi})
        EXPECT_FALSE(shown(A::choice(rgb, id))) << "the plain form has no choice";
    EXPECT_TRUE(shown(A::green(rgb).slider));

    // With modes, a true argument is not enough: the sliders also need mode 0 and the push button
    // also needs mode 2. So mode 2 with true gives sliders off and push on, and mode 0 with false
    // gives both off. The plain form ignores the mode and follows the argument.
    struct Case {
        WxRGBWBPanel *panel;
        int mode;
        bool arg, red, push;
    } cases[] = {
        {&rgbModes, 1, true, false, false}, {&rgbModes, 0, true, true, false},
        {&rgbModes, 2, true, false, true},  {&rgbModes, 0, false, false, false},
        {&rgb, 1, true, true, true},        {&rgb, 1, false, false, false},
        {&rgb, 2, true, true, true},
    };
    for (const Case &c : cases) {
        // The mode must be set before the enable calls, because they weigh their argument against
        // the current choice and setting a mode afterwards is not relied on to correct them.
        c.panel->setWBMode(c.mode);
        c.panel->enableWBR(c.arg);
        c.panel->enableWBG(c.arg);
        c.panel->enableWBB(c.arg);
        c.panel->enableBtnPush(c.arg);
        SCOPED_TRACE(testing::Message()
                     << (c.panel->showModes ? "modes " : "plain ") << c.mode << " " << c.arg);
        EXPECT_EQ(c.red, A::red(*c.panel).slider->isEnabled());
        // Green obeys the same rule as red even in the mode form, where its row is hidden.
        EXPECT_EQ(c.red, A::green(*c.panel).slider->isEnabled());
        EXPECT_EQ(c.red, A::blue(*c.panel).slider->isEnabled());
        EXPECT_EQ(c.push, A::push(*c.panel)->isEnabled());
        c.panel->enableBtns(c.arg);
        EXPECT_EQ(c.push, A::push(*c.panel)->isEnabled()) << "enableBtns gates the same way";
        // The defaults button follows the argument alone. In mode 1 with true, enableBtns leaves
        // push disabled but enables this one.
        EXPECT_EQ(c.arg, A::dft(*c.panel)->isEnabled());
    }
    rgbModes.enableWBMode(false);
    for (int id : {kGlobal, kManual, kRoi})
        EXPECT_FALSE(A::choice(rgbModes, id)->isEnabled());
}

// Each form serves only its own operations; the others leave its controls alone, which is
// what the container's white-balance mode patterns rely on.
TEST_F(WbPanel, OperationsAFormDoesNotServe)
{
    // Each call passes false to a control that starts enabled, so enabledAfter true means the form
    // ignored the call and false means it served it. Calls accumulate on the shared panels, so row
    // order matters: the ignored enableBtnDft on twb must precede enableBtns, which really
    // disables that button.
    struct Case {
        const char *what;
        std::function<void()> call;
        QWidget *control;
        bool enabledAfter;
    } cases[] = {
        {"twb enableBtnDft", [&] { twb.enableBtnDft(false); }, A::dft(twb), true},
        {"twb enableBtnPush", [&] { twb.enableBtnPush(false); }, A::push(twb), true},
        {"twb enableBtns", [&] { twb.enableBtns(false); }, A::dft(twb), false},
        {"twb enableTint", [&] { twb.enableTint(false); }, A::tint(twb).slider, false},
        {"awb enableBtnDft", [&] { awb.enableBtnDft(false); }, A::dft(awb), true},
        {"awb enableBtns", [&] { awb.enableBtns(false); }, A::dft(awb), false},
        {"awb enableTint", [&] { awb.enableTint(false); }, A::temp(awb).slider, true},
        {"roi enableBtns", [&] { roi.enableBtns(false); }, A::dft(roi), true},
        {"roi enableBtnDft", [&] { roi.enableBtnDft(false); }, A::dft(roi), false},
        {"roi enableTemp", [&] { roi.enableTemp(false); }, A::red(roi).slider, true},
        {"rgb enableTemp", [&] { rgb.enableTemp(false); }, A::red(rgb).slider, true},
        {"rgb enableAWB", [&] { rgb.enableAWB(false); }, A::push(rgb), true},
    };
    for (const Case &c : cases) {
        c.call();
        EXPECT_EQ(c.enabledAfter, c.control->isEnabled()) << c.what;
    }
    // Unserved setters and getters: nothing moves, 0 answered.
    twb.setWBRValue(5, 0, 0);
    rgb.setTempValue(5000, 0, 0);
    // An unserved getter answers 0, which cannot be confused with a temperature or tint position,
    // as those ranges start at 2000 and 200.
    EXPECT_EQ(0, twb.getWBRSliderPos());
    EXPECT_EQ(0, rgb.getTempSliderPos());
    EXPECT_EQ(0, awb.getTintSliderPos());
    EXPECT_EQ(0, roi.getTempSliderPos());
}

TEST_F(WbPanel, ValueSettersEmitAsADragDoes)
{
    QSignalSpy temp(&twb, &WxWBPanel::valueWBTempChanged);
    twb.setTempValue(5000, 2000, 15000);
    ASSERT_EQ(1, temp.count());
    EXPECT_EQ(5000, temp[0][0].toInt());
    EXPECT_EQ("5000", A::temp(twb).value->text().toStdString());
    // Zero for both limits keeps the existing range. The slider already stands at 5000, so there
    // is no change and no signal, which is what stops two sides from answering each other
    // endlessly.
    twb.setTempValue(5000, 0, 0);
    EXPECT_EQ(1, temp.count()) << "already there: the exchange ends";

    // Setter, getter and signal are pointers to members of the base class, so one loop drives the
    // different forms through the interface they share.
    struct Case {
        const char *what;
        WxWBPanel *panel;
        void (WxWBPanel::*setter)(unsigned int, unsigned int, unsigned int);
        int (WxWBPanel::*getter)();
        void (WxWBPanel::*signal)(int);
        const A::Row &row;
    } cases[] = {
        {"awb temp", &awb, &WxWBPanel::setTempValue, &WxWBPanel::getTempSliderPos,
         &WxWBPanel::valueWBTempChanged, A::temp(awb)},
        {"twb tint", &twb, &WxWBPanel::setTintValue, &WxWBPanel::getTintSliderPos,
         &WxWBPanel::valueWBTintChanged, A::tint(twb)},
        {"rgb red", &rgb, &WxWBPanel::setWBRValue, &WxWBPanel::getWBRSliderPos,
         &WxWBPanel::valueWBRChanged, A::red(rgb)},
        {"rgb green", &rgb, &WxWBPanel::setWBGValue, &WxWBPanel::getWBGSliderPos,
         &WxWBPanel::valueWBGChanged, A::green(rgb)},
        {"modes blue", &rgbModes, &WxWBPanel::setWBBValue, &WxWBPanel::getWBBSliderPos,
         &WxWBPanel::valueWBBChanged, A::blue(rgbModes)},
        {"roi red", &roi, &WxWBPanel::setWBRValue, &WxWBPanel::getWBRSliderPos,
         &WxWBPanel::valueWBRChanged, A::red(roi)},
        {"roi green", &roi, &WxWBPanel::setWBGValue, &WxWBPanel::getWBGSliderPos,
         &WxWBPanel::valueWBGChanged, A::green(roi)},
        {"roi blue", &roi, &WxWBPanel::setWBBValue, &WxWBPanel::getWBBSliderPos,
         &WxWBPanel::valueWBBChanged, A::blue(roi)},
    };
    for (const Case &c : cases) {
        QSignalSpy spy(c.panel, c.signal);
        // The limits are read before the setter runs; afterwards they would only be compared with
        // themselves.
        const int min = c.row.slider->minimum(), max = c.row.slider->maximum();
        // (p, 0, 0) keeps the range; the camera's signed values arrive as unsigned bits.
        (c.panel->*c.setter)(static_cast<unsigned int>(-3), 0, 0);
        // -3 fits the gain range of -127 to 127 and is kept, while a temperature slider stops at
        // its minimum, 2000, and tint at 200. This holds only if the unsigned argument is turned
        // back into a signed value before clamping.
        const int expected = min <= -3 ? -3 : min;
        EXPECT_EQ(expected, (c.panel->*c.getter)()) << c.what;
        EXPECT_EQ(min, c.row.slider->minimum()) << c.what;
        EXPECT_EQ(max, c.row.slider->maximum()) << c.what;
        ASSERT_EQ(1, spy.count()) << c.what;
        EXPECT_EQ(expected, spy[0][0].toInt()) << c.what;
        EXPECT_EQ(QString::number(expected), c.row.value->text()) << c.what;
        (c.panel->*c.setter)(40, 10, 50);
        // Non-zero limits replace the range. For temperature the new range must be in force before
        // the value lands: against the old minimum of 2000, a request for 40 would end at 2000.
        EXPECT_EQ(50, c.row.slider->maximum()) << c.what;
        EXPECT_EQ(40, (c.panel->*c.getter)()) << c.what;
    }
}

// Every form must forward its buttons, slider grabs and collapse through the base class signals.
// The spies are made anew for each panel, so the counts start from zero.
TEST_F(WbPanel, ButtonsSlidersAndCollapse)
{
    struct Case {
        const char *what;
        WxWBPanel *panel;
        // Null push marks a form without that button, for which clickedWB must stay silent.
        QPushButton *push, *dft;
        QSlider *slider;
    } cases[] = {
        {"awb", &awb, nullptr, A::dft(awb), A::temp(awb).slider},
        {"twb", &twb, A::push(twb), A::dft(twb), A::tint(twb).slider},
        {"rgb", &rgb, A::push(rgb), A::dft(rgb), A::green(rgb).slider},
        {"modes", &rgbModes, A::push(rgbModes), A::dft(rgbModes), A::red(rgbModes).slider},
        {"roi", &roi, nullptr, A::dft(roi), A::blue(roi).slider},
    };
    for (const Case &c : cases) {
        QSignalSpy wb(c.panel, &WxWBPanel::clickedWB);
        QSignalSpy dft(c.panel, &WxWBPanel::clickedWBDft);
        QSignalSpy pressed(c.panel, &WxWBPanel::sliderPressed);
        QSignalSpy released(c.panel, &WxWBPanel::sliderReleased);
        QSignalSpy hide(c.panel, &WxWBPanel::wbPanelHideStatusChanged);
        // A disabled button ignores click(), so the expected signal also shows that the mode
        // form's push button starts enabled even though global is chosen; its gating takes effect
        // only through the enable calls.
        if (c.push)
            c.push->click();
        c.dft->click();
        // setSliderDown emits sliderPressed and sliderReleased just as a mouse grab would, without
        // needing a visible window or moving the value.
        c.slider->setSliderDown(true);
        c.slider->setSliderDown(false);
        c.panel->changePanelStatus();
        EXPECT_EQ(c.push ? 1 : 0, wb.count()) << c.what;
        ASSERT_EQ(1, dft.count()) << c.what;
        EXPECT_FALSE(dft[0][0].toBool()) << c.what;
        EXPECT_EQ(1, pressed.count()) << c.what;
        EXPECT_EQ(1, released.count()) << c.what;
        ASSERT_EQ(1, hide.count()) << c.what;
        EXPECT_EQ(2, hide[0][0].toInt()) << c.what;
    }
}

}  // namespace wxwbpanel_test
} // namespace
} // namespace calvex::test

// The cooling panel: whole-degree temperatures, the cooler/fan coupling and the enable rules.

#include <string>

#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include "app/panels/wxtecpanel.h"
#include "tests/app/support/string_table_fixture.h"

// Drives the cooling panel through its private widgets and its setters, and checks which signals
// come out and in what order. TecLog joins three signals into one string, which is what makes the
// order between cooler, fan and target visible. The tests build the log after the set-up calls, so
// reports from those calls stay out of it. Temperatures go in as tenths of a degree and come out
// as whole degrees.
struct WxTecPanelTestAccess {
    static QRadioButton *on(WxTecPanel &p) { return p.on_; }
    static QRadioButton *off(WxTecPanel &p) { return p.off_; }
    static QSpinBox *temp(WxTecPanel &p) { return p.temp_; }
    static QPushButton *apply(WxTecPanel &p) { return p.apply_; }
    static QSlider *fan(WxTecPanel &p) { return p.fan_; }
};

namespace calvex::test
{
namespace
{
namespace wxtecpanel_test
{

using A = WxTecPanelTestAccess;

// Every report in order: "S1:25" status on with 25, "S0:0" off, "F3" fan level 3, "T25" target.
struct TecLog {
    // The lambdas keep this and have no context object that would disconnect them, so the log must
    // stay at its address while the panel can still emit.
    explicit TecLog(WxTecPanel &p)
    {
        QObject::connect(&p, &WxTecPanel::tecStatusChanged, [this](bool on, int v) {
            log += "S" + std::to_string(on) + ":" + std::to_string(v) + " ";
        });
        QObject::connect(&p, &WxTecPanel::fanSpeedLevelChanged,
                         [this](int v) { log += "F" + std::to_string(v) + " "; });
        QObject::connect(&p, &WxTecPanel::tecTempChanged,
                         [this](int v) { log += "T" + std::to_string(v) + " "; });
    }
    // Reading also clears, so each expectation covers just the reports since the last take().
    std::string take()
    {
        std::string s = log;
        log.clear();
        return s;
    }
    std::string log;
};

TEST(WxTecPanel, TemperaturesInWholeDegrees)
{
    WxTecPanel panel;
    EXPECT_EQ(0, A::temp(panel)->minimum()) << "Qt's range until the camera gives one";
    EXPECT_EQ(99, A::temp(panel)->maximum());
    // Values and limits are divided by ten and cut towards zero: -105 shows -10, 255 shows 25 and
    // -9 shows 0. The pair 0, 0 means no new range, so the limits -50 and 50 of the first row must
    // hold for the next two.
    struct Case {
        int value, min, max;
        int shown, low, high;
    } cases[] = {{-105, -500, 500, -10, -50, 50}, {255, 0, 0, 25, -50, 50}, {-9, 0, 0, 0, -50, 50}};
    for (const Case &c : cases) {
        panel.setTemp(c.value, c.min, c.max);
        EXPECT_EQ(c.shown, panel.tempValue()) << c.value;
        EXPECT_EQ(c.low, A::temp(panel)->minimum()) << c.value;
        EXPECT_EQ(c.high, A::temp(panel)->maximum()) << c.value;
    }
}

TEST(WxTecPanel, CoolerOnDrivesTheFanToItsTop)
{
    WxTecPanel panel;
    panel.setFanSpeedValue(1, 0, 3);
    panel.setTemp(250, -500, 500);
    TecLog log(panel);
    // With neither radio checked just one of them toggles, hence one status report. It carries the
    // 250 tenths as 25, and the fan then goes from 1 to its maximum 3.
    A::on(panel)->click();
    EXPECT_EQ("S1:25 F3 ", log.take()) << "from neither checked: once";
    EXPECT_TRUE(A::temp(panel)->isEnabled());

    // Switching over toggles both radios, and each toggle reports the status. Off is sent with 0
    // instead of the set temperature, and the fan level is not touched.
    A::off(panel)->click();
    EXPECT_EQ("S0:0 S0:0 ", log.take());
    EXPECT_FALSE(A::temp(panel)->isEnabled());
    EXPECT_FALSE(A::apply(panel)->isEnabled());

    // Takes the fan off its top and keeps the range 0 to 3. Were it still at 3, switching on would
    // change nothing on the slider and no F3 would follow.
    panel.setFanSpeedValue(2, 0, 0);
    log.take();
    A::on(panel)->click();
    // The first toggle reports the status and raises the fan; at the second the slider already
    // stands at 3, so just the status is repeated.
    EXPECT_EQ("S1:25 F3 S1:25 ", log.take()) << "after off: once per toggled button";
    EXPECT_EQ(3, A::fan(panel)->value());

    panel.setTecOn(false); // the container's mirror runs the same coupling
    EXPECT_EQ("S0:0 S0:0 ", log.take());
}

TEST(WxTecPanel, FanStoppedSwitchesTheCoolerOff)
{
    WxTecPanel panel;
    panel.setFanSpeedValue(2, 0, 3);
    panel.setTecOn(true);
    TecLog log(panel);
    A::fan(panel)->setValue(0);
    EXPECT_EQ("S0:0 S0:0 F0 ", log.take()) << "the cooler goes off before the fan level";
    EXPECT_TRUE(A::off(panel)->isChecked());
    // Raising the fan again does not bring the cooler back: F1 comes without a status report.
    A::fan(panel)->setValue(1);
    EXPECT_EQ("F1 ", log.take());

    // A camera whose fan cannot be set: its level 0 leaves the cooler running.
    WxTecPanel noFan;
    noFan.setFanSpeedValue(2, 0, 3);
    noFan.enableFanSpeedSet(false);
    noFan.setTecOn(true);
    // The limits 0, 0 keep the range 0 to 3, so this sets the same level 0 that switched the
    // cooler off above. The disabled fan setting makes the difference.
    noFan.setFanSpeedValue(0, 0, 0);
    EXPECT_TRUE(noFan.isTecOn());
}

TEST(WxTecPanel, OtherControls)
{
    WxTecPanel panel;
    panel.setFanSpeedValue(5, 0, 5);
    panel.setFanSpeedValue(3, 0, 0);
    EXPECT_EQ(0, A::fan(panel)->minimum());
    EXPECT_EQ(5, A::fan(panel)->maximum());
    EXPECT_EQ(3, A::fan(panel)->value());
    panel.setFanSpeedValue(9, 0, 0);
    EXPECT_EQ(5, A::fan(panel)->value()) << "clamped by the slider";
    panel.enableFanSpeedSet(false);
    EXPECT_FALSE(A::fan(panel)->isEnabled());

    panel.enableTecOn(false);
    for (QWidget *w : std::initializer_list<QWidget *>{A::on(panel), A::off(panel), A::temp(panel),
                                                       A::apply(panel)})
        EXPECT_FALSE(w->isEnabled());
    // Enabling gives back the two radios alone. The temperature and Apply stay closed because the
    // cooler has not been switched on.
    panel.enableTecOn(true);
    EXPECT_TRUE(A::on(panel)->isEnabled());
    EXPECT_TRUE(A::off(panel)->isEnabled());
    EXPECT_FALSE(A::temp(panel)->isEnabled());
    EXPECT_FALSE(A::apply(panel)->isEnabled());

    WxTecPanel fresh;
    fresh.setTemp(200, -500, 500);
    TecLog log(fresh);
    // 200 tenths were shown as 20, so 21 is a real change of the box and the empty log is not due
    // to an unchanged value.
    A::temp(fresh)->setValue(21);
    EXPECT_EQ("", log.take()) << "the target waits for Apply";
    // click() does nothing on a disabled button, so these reports also need Apply to be open while
    // neither radio is chosen.
    A::apply(fresh)->click();
    A::apply(fresh)->click();
    EXPECT_EQ("T21 T21 ", log.take()) << "Apply sends even an unchanged value";
}

}  // namespace wxtecpanel_test
} // namespace
} // namespace calvex::test

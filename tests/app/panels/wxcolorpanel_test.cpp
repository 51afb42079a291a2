// The colour adjustment sliders and the colour/grey/negative choice.

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>

#include <gtest/gtest.h>

#include "app/panels/wxchromapanel.h"
#include "app/panels/wxcolorpanel.h"
#include "tests/app/support/string_table_fixture.h"

// Checks the colour slider panel and the colour/grey/negative choice through their setters, clicks
// and signals, with signal spies recording what is emitted. The accessor hands out a slider and
// its value label by index, and the enum and the tables in the tests follow that same index order.
// Each test builds its own panel, so no slider position or checked button carries over. Tests that
// look a button up by its text load identity strings before building the panel, because the lookup
// needs the id itself as the text.
struct WxColorPanelTestAccess {
    static QSlider *slider(WxColorPanel &p, int i) { return p.slider_[i]; }
    static QLabel *value(WxColorPanel &p, int i) { return p.value_[i]; }
};

namespace calvex::test
{
namespace
{
namespace wxcolorpanel_test
{

using A = WxColorPanelTestAccess;
// These are the indexes of the panel's slider and label arrays; the rows and enable tables below
// list their entries in the same order.
enum { kHue, kSat, kBri, kCon, kGamma };

TEST(WxColorPanel, RangesStartsAndSignals)
{
    WxColorPanel panel;
    struct Row {
        int min, max, value;
        void (WxColorPanel::*signal)(int);
    } rows[] = {{-180, 180, 0, &WxColorPanel::valueHueChanged},
                {0, 255, 128, &WxColorPanel::valueSatChanged},
                {-255, 255, 0, &WxColorPanel::valueBriChanged},
                {-255, 255, 0, &WxColorPanel::valueConChanged},
                {20, 180, 100, &WxColorPanel::valueGamChanged}};
    // These two spies live outside the loop and keep counting across sliders, hence i + 1 below:
    // after the slider at index 2, three presses and three releases.
    QSignalSpy pressed(&panel, &WxColorPanel::sliderPressed);
    QSignalSpy released(&panel, &WxColorPanel::sliderReleased);
    for (int i = 0; i < 5; ++i) {
        const Row &r = rows[i];
        QSlider *s = A::slider(panel, i);
        EXPECT_EQ(r.min, s->minimum()) << i;
        EXPECT_EQ(r.max, s->maximum()) << i;
        EXPECT_EQ(r.value, s->value()) << i;
        EXPECT_EQ(16, s->maximumHeight()) << i;
        EXPECT_EQ(QString::number(r.value), A::value(panel, i)->text()) << i;

        // A drag: every value is reported and shown.
        QSignalSpy value(&panel, r.signal);
        // A slider emits only when its value changes. One above the minimum differs from every
        // start value (-179 against 0, 1 against 128, 21 against 100), so exactly one signal is
        // due.
        s->setValue(r.min + 1);
        ASSERT_EQ(1, value.count()) << i;
        EXPECT_EQ(r.min + 1, value[0][0].toInt()) << i;
        EXPECT_EQ(QString::number(r.min + 1), A::value(panel, i)->text()) << i;

        // Setting the down state makes the slider emit its pressed and released signals without
        // any mouse event.
        s->setSliderDown(true);
        s->setSliderDown(false);
        EXPECT_EQ(i + 1, pressed.count()) << i;
        EXPECT_EQ(i + 1, released.count()) << i;
    }
}

TEST(WxColorPanel, SettersMoveLikeADragAndEndTheExchange)
{
    WxColorPanel panel;
    QSignalSpy hue(&panel, &WxColorPanel::valueHueChanged);
    panel.setHueValue(30, 0, 0);
    ASSERT_EQ(1, hue.count());
    EXPECT_EQ(30, hue[0][0].toInt());
    EXPECT_EQ("30", A::value(panel, kHue)->text().toStdString());
    EXPECT_EQ(-180, A::slider(panel, kHue)->minimum()) << "(0, 0) keeps the range";
    panel.setHueValue(30, 0, 0);
    EXPECT_EQ(1, hue.count()) << "already there: nothing";

    // Negative values arrive as 32-bit words.
    QSignalSpy bri(&panel, &WxColorPanel::valueBriChanged);
    // As a 32-bit word -40 is 4294967256; the panel has to turn it back into -40, and the lower
    // bound into -64, before the slider sees them.
    panel.setBriValue(static_cast<unsigned int>(-40), static_cast<unsigned int>(-64), 64);
    EXPECT_EQ(-64, A::slider(panel, kBri)->minimum());
    EXPECT_EQ(64, A::slider(panel, kBri)->maximum());
    ASSERT_EQ(1, bri.count());
    EXPECT_EQ(-40, bri[0][0].toInt());

    QSignalSpy gamma(&panel, &WxColorPanel::valueGamChanged);
    // 250 lies above the maximum passed with it, so the slider stops at 180, and the signal
    // carries that held value, not the one asked for.
    panel.setGammaValue(250, 20, 180);
    EXPECT_EQ(180, A::slider(panel, kGamma)->value());
    ASSERT_EQ(1, gamma.count());
    EXPECT_EQ(180, gamma[0][0].toInt());
}

TEST(WxColorPanel, EnableGreysOnlyTheSlider)
{
    WxColorPanel panel;
    void (WxColorPanel::*enable[])(bool) = {&WxColorPanel::enableHue, &WxColorPanel::enableSat,
                                            &WxColorPanel::enableBri, &WxColorPanel::enableCont,
                                            &WxColorPanel::enableGamma};
    // Nothing is enabled again between rounds, so the disabled sliders pile up: after i = 1,
    // sliders 0 and 1 are off and 2 to 4 still on, which is the j > i below.
    for (int i = 0; i < 5; ++i) {
        (panel.*enable[i])(false);
        for (int j = 0; j < 5; ++j) {
            EXPECT_EQ(j > i, A::slider(panel, j)->isEnabled()) << i << "," << j;
            EXPECT_TRUE(A::value(panel, j)->isEnabled());
        }
    }
}

TEST(WxColorPanel, DefaultButtonIsForwarded)
{
    identityStrings({"ids_defaults"});
    WxColorPanel panel;
    QSignalSpy dft(&panel, &WxColorPanel::clickedColorDft);
    for (QPushButton *b : panel.findChildren<QPushButton *>())
        if (b->text() == "ids_defaults")
            b->click();
    // Fails both when no button carries the text and when one click is forwarded twice.
    EXPECT_EQ(1, dft.count());
}

// Returns null when no button has that text. Callers that use the result directly rely on the id
// being present.
QRadioButton *button(WxPanel &p, const char *id)
{
    for (QRadioButton *b : p.findChildren<QRadioButton *>())
        if (b->text() == id)
            return b;
    return nullptr;
}

TEST(WxChromaPanel, ClicksReportModeAndColour)
{
    identityStrings({"IDD_CAMERAMODE.color", "IDD_CAMERAMODE.gray", "IDD_CAMERAMODE.neg"});
    WxChromaPanel panel(nullptr, true);
    panel.show();
    EXPECT_TRUE(panel.IsPolyMode()) << "colour at start";
    QSignalSpy mode(&panel, &WxChromaPanel::clickedColorMode);
    struct Case {
        const char *id;
        int mode;
        bool colour;
    } cases[] = {{"IDD_CAMERAMODE.gray", 1, false},
                 {"IDD_CAMERAMODE.color", 0, true},
                 {"IDD_CAMERAMODE.neg", 2, false},
                 {"IDD_CAMERAMODE.neg", 2, false}}; // a click on the checked one repeats
    // Grey comes first because colour is already checked at the start, so each of the first three
    // clicks is a real switch.
    for (const Case &c : cases) {
        QRadioButton *b = button(panel, c.id);
        ASSERT_NE(nullptr, b) << c.id;
        b->click();
        ASSERT_FALSE(mode.isEmpty()) << c.id;
        EXPECT_EQ(c.mode, mode.last()[0].toInt()) << c.id;
        EXPECT_EQ(c.colour, mode.last()[1].toBool()) << c.id;
    }
    // A switch unchecks one button and checks another, yet it must be reported once: four clicks,
    // four signals.
    EXPECT_EQ(4, mode.count());

    mode.clear();
    // Setting the mode from code moves the buttons silently, unlike the colour sliders' setters;
    // the count of 0 at the end covers both calls.
    panel.setColorModeChecked(false);
    EXPECT_TRUE(button(panel, "IDD_CAMERAMODE.gray")->isChecked()) << "grey replaces negative";
    EXPECT_FALSE(button(panel, "IDD_CAMERAMODE.neg")->isChecked());
    panel.setColorModeChecked(true);
    EXPECT_TRUE(panel.IsPolyMode());
    EXPECT_EQ(0, mode.count());
}

TEST(WxChromaPanel, WithoutNegativeShowsTwoButtons)
{
    identityStrings({"IDD_CAMERAMODE.color", "IDD_CAMERAMODE.gray", "IDD_CAMERAMODE.neg"});
    WxChromaPanel panel(nullptr, false);
    panel.show();
    int shown = 0;
    // Children count as visible only once their window is shown, hence the show() above. The
    // negative button still exists here, merely hidden, so the lookup below finds it.
    for (QRadioButton *b : panel.findChildren<QRadioButton *>())
        shown += b->isVisible();
    EXPECT_EQ(2, shown);
    EXPECT_FALSE(button(panel, "IDD_CAMERAMODE.neg")->isVisible());
}

}  // namespace wxcolorpanel_test
} // namespace
} // namespace calvex::test

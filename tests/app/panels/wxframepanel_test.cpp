// The light-frequency, sampling, frame-rate and flip panels.

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>

#include <gtest/gtest.h>

#include "app/panels/wxflippanel.h"
#include "app/panels/wxframepanel.h"
#include "app/panels/wxpowerpanel.h"
#include "app/panels/wxsamplepanel.h"
#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{
namespace
{

// Drives four settings panels through clicks, slider moves and setters, then compares the signals
// they emit with the state they report. identityStrings runs before a panel is built wherever a
// test looks widgets up, so that byText can find a button or label by its string id. byText
// searches all descendants and returns the first match, or null when no text matches. Signal spies
// connect before the action under test because they record only what comes later. The
// light-frequency and speed setters emit like user input, whereas the sampling and flip setters
// must stay silent.
template <class Button> Button *byText(QWidget &p, const char *id)
{
    for (Button *b : p.findChildren<Button *>())
        if (b->text() == id)
            return b;
    return nullptr;
}

// (index, step) pairs of every report, in order.
struct PowerSpy {
    // The lambdas capture this, so the spy must stay at its address while the panel emits. Both
    // append to order, which keeps the sequence across the two signals; the separate index and
    // step vectors could not show which came first.
    explicit PowerSpy(WxPowerPanel &p)
    {
        QObject::connect(&p, &WxPowerPanel::clickedLightFrequency, [this](int i, bool checked) {
            EXPECT_TRUE(checked);
            // An index report may only open a new pair, so order must be empty or end in 's'. Two
            // index reports in a row would find 'i' at the back and fail here.
            EXPECT_TRUE(order.empty() || order.back() == 's') << "index before step";
            order += 'i';
            index.push_back(i);
        });
        QObject::connect(&p, &WxPowerPanel::expTimeStepChanged, [this](float ms) {
            order += 's';
            step.push_back(ms);
        });
    }
    std::string order;
    std::vector<int> index;
    std::vector<float> step;
};

TEST(WxPowerPanel, ChoicesReportIndexThenExposureStep)
{
    identityStrings({"IDD_CAMERALS.ac50", "IDD_CAMERALS.ac60", "IDD_CAMERALS.dc"});
    WxPowerPanel panel;
    panel.show();
    PowerSpy spy(panel);
    struct Case {
        const char *id;
        int index;
        float step;
    } cases[] = {{"IDD_CAMERALS.ac50", 1, 10.0f},
                 {"IDD_CAMERALS.ac60", 0, 8.333333f},
                 {"IDD_CAMERALS.dc", 2, 0.001f}};
    // Nothing is checked at first, so each click, including the first, changes the selection and
    // must add one pair. The index does not follow the table order: ac50 reports 1 and ac60
    // reports 0.
    for (const Case &c : cases) {
        QRadioButton *b = byText<QRadioButton>(panel, c.id);
        ASSERT_NE(nullptr, b) << c.id;
        b->click();
        // ASSERT stops the test here, because calling back() on an empty vector below would be
        // undefined.
        ASSERT_FALSE(spy.index.empty()) << c.id;
        EXPECT_EQ(c.index, spy.index.back()) << c.id;
        EXPECT_FLOAT_EQ(c.step, spy.step.back()) << c.id;
        EXPECT_EQ(c.index, panel.GetCheckedIndex());
    }
    EXPECT_EQ("isisis", spy.order) << "one pair per switch, none for the unchecked button";
}

TEST(WxPowerPanel, SetterReportsLikeAClick)
{
    WxPowerPanel panel;
    EXPECT_EQ(-1, panel.GetCheckedIndex());
    PowerSpy spy(panel);
    panel.setChecked(1, true);
    EXPECT_EQ("is", spy.order);
    EXPECT_EQ(std::vector<int>{1}, spy.index);
    EXPECT_FLOAT_EQ(10.0f, spy.step.back());
    // Indexes 5 and -1 match none of the three choices and are ignored, and checking the current
    // choice again is no change. So order still holds the single pair from the first call.
    panel.setChecked(5, true);
    panel.setChecked(-1, true);
    panel.setChecked(1, true); // already checked
    EXPECT_EQ("is", spy.order);
    panel.setChecked(2, true);
    EXPECT_EQ(std::vector<int>({1, 2}), spy.index);
    EXPECT_FLOAT_EQ(0.001f, spy.step.back());
}

TEST(WxSamplePanel, ClicksReportAndSettersAreSilent)
{
    identityStrings({"ids_bin", "ids_skip"});
    WxSamplePanel panel;
    panel.show();
    EXPECT_EQ(-1, panel.GetSubSampleMode());
    QSignalSpy clicked(&panel, &WxSamplePanel::clickedSubSample);
    byText<QRadioButton>(panel, "ids_skip")->click();
    ASSERT_EQ(1, clicked.count());
    EXPECT_EQ(1, clicked[0][0].toInt());
    EXPECT_TRUE(clicked[0][1].toBool());

    // The cases share one panel and build on each other. Unchecking mode 0 while it is selected
    // moves the selection to 1. Mode 3 matches neither button: the selection stays at 1 and both
    // buttons are disabled. A later valid mode moves the selection again without enabling them.
    struct Case {
        int mode;
        bool checked;
        int expected;
        bool enabled;
    } cases[] = {{0, true, 0, true},
                 {1, true, 1, true},
                 {0, false, 1, true},
                 {3, true, 1, false},
                 {0, true, 0, false}}; // 0 after 3 stays disabled
    for (const Case &c : cases) {
        panel.setSubSampleMode(c.mode, c.checked);
        EXPECT_EQ(c.expected, panel.GetSubSampleMode()) << c.mode;
        EXPECT_EQ(c.enabled, byText<QRadioButton>(panel, "ids_bin")->isEnabled()) << c.mode;
        EXPECT_EQ(c.enabled, byText<QRadioButton>(panel, "ids_skip")->isEnabled()) << c.mode;
    }
    EXPECT_EQ(1, clicked.count()) << "setters emit nothing";
}

TEST(WxFramePanel, SlidersAndTheirSignals)
{
    WxFramePanel panel;
    QSignalSpy speed(&panel, &WxFramePanel::valueFrameSpeedChanged);
    QSignalSpy band(&panel, &WxFramePanel::valueBandWidthChanged);
    EXPECT_EQ(0, panel.speedSlider->minimum());
    EXPECT_EQ(3, panel.speedSlider->maximum());
    EXPECT_EQ(QSlider::TicksAbove, panel.speedSlider->tickPosition());
    EXPECT_EQ(100, panel.bandWidthSlider->value());
    EXPECT_EQ(0, panel.bandWidthSlider->minimum());
    EXPECT_EQ("100%", panel.bandWidthValueLabel->text().toStdString());
    EXPECT_TRUE(panel.frameRateValueLabel->text().isEmpty());
    EXPECT_TRUE(panel.frameRateRangeLabel->text().isEmpty());

    panel.speedSlider->setValue(2);
    ASSERT_EQ(1, speed.count());
    EXPECT_EQ(2, speed[0][0].toInt());
    panel.bandWidthSlider->setValue(80);
    ASSERT_EQ(1, band.count());
    EXPECT_EQ(80, band[0][0].toInt());

    // The arguments are value, minimum and maximum. Equal bounds (0, 0) leave the 0 to 3 range
    // alone; applying them would pin the slider to 0 and make the value 1 unreachable.
    panel.setFrameSpeedValue(1, 0, 0);
    EXPECT_EQ(0, panel.speedSlider->minimum());
    EXPECT_EQ(3, panel.speedSlider->maximum());
    EXPECT_EQ(1, panel.speedSlider->value());
    EXPECT_EQ(2, speed.count()) << "a setter's change is reported as a drag";
    panel.setFrameSpeedValue(1, 0, 0);
    EXPECT_EQ(2, speed.count()) << "already there";
    // Differing bounds are applied, so the range becomes 0 to 5 and QSlider clamps 9 to 5. Under
    // the old maximum the result would be 3.
    panel.setFrameSpeedValue(9, 0, 5);
    EXPECT_EQ(5, panel.speedSlider->value());
}

TEST(WxFramePanel, RowsSwapBetweenSpeedAndPreciseRate)
{
    identityStrings({"IDD_CAMERASPEED.low", "IDD_CAMERASPEED.high", "ids_bandw", "ids_framerate",
                     "IDD_CAMERASPEED.com"});
    WxFramePanel panel;
    panel.show();
    auto labelled = [&](const char *id) { return byText<QLabel>(panel, id); };
    QWidget *speedRow[] = {panel.speedSlider, labelled("IDD_CAMERASPEED.low"),
                           labelled("IDD_CAMERASPEED.high")};
    std::vector<QWidget *> precise = {panel.frameRateSlider,     panel.bandWidthSlider,
                                      labelled("ids_bandw"),     panel.bandWidthValueLabel,
                                      panel.frameRateValueLabel, panel.frameRateRangeLabel};
    // The value label also reads "100%" at the start, so the text alone cannot tell the two labels
    // apart. Comparing pointers picks the other one.
    for (QLabel *l : panel.findChildren<QLabel *>())
        if (l->text() == "100%" && l != panel.bandWidthValueLabel)
            precise.push_back(l);
    // The text alone might match a label elsewhere in the panel, so the label must also share its
    // parent with the speed slider.
    for (QLabel *l : panel.findChildren<QLabel *>())
        if (l->text() == "ids_framerate" && l->parentWidget() == panel.speedSlider->parentWidget())
            precise.push_back(l);
    // Six widgets are listed by hand and each loop above adds one label. A missed or extra label
    // stops the test here instead of slipping past the visibility checks.
    ASSERT_EQ(8u, precise.size());
    for (QWidget *w : speedRow)
        ASSERT_TRUE(w && w->isVisible()) << "everything shows until the container chooses";
    for (QWidget *w : precise)
        ASSERT_TRUE(w && w->isVisible());
    // The first round starts with everything visible, and the next two switch to the speed row and
    // back, so both directions are covered.
    for (bool preciseRate : {true, false, true}) {
        if (preciseRate)
            panel.showPreciseFramerate();
        else
            panel.showFramrate();
        for (QWidget *w : speedRow)
            EXPECT_EQ(!preciseRate, w->isVisible()) << preciseRate;
        for (QWidget *w : precise)
            EXPECT_EQ(preciseRate, w->isVisible()) << preciseRate;
        EXPECT_TRUE(labelled("IDD_CAMERASPEED.com")->isVisible());
    }
}

TEST(WxFlipPanel, ClicksToggleAndSettersAreSilent)
{
    identityStrings({"ids_horz", "ids_vert"});
    WxFlipPanel panel;
    panel.show();
    QSignalSpy h(&panel, &WxFlipPanel::clickedHFlip);
    QSignalSpy v(&panel, &WxFlipPanel::clickedVFlip);
    QCheckBox *horz = byText<QCheckBox>(panel, "ids_horz");
    QCheckBox *vert = byText<QCheckBox>(panel, "ids_vert");
    horz->click();
    horz->click();
    vert->click();
    ASSERT_EQ(2, h.count());
    EXPECT_TRUE(h[0][0].toBool());
    EXPECT_FALSE(h[1][0].toBool());
    ASSERT_EQ(1, v.count());
    EXPECT_TRUE(v[0][0].toBool());
    // After two clicks the horizontal box is unchecked, and after one click the vertical box is
    // checked. Both setters therefore make a real change, and a forwarded signal would raise the
    // counts to 3 and 2.
    panel.setHFlipChecked(true);
    panel.setVFlipChecked(false);
    EXPECT_TRUE(panel.isHFlipChecked());
    EXPECT_FALSE(panel.isVFlipChecked());
    EXPECT_EQ(2, h.count());
    EXPECT_EQ(1, v.count());
    panel.enabledHFlip(false);
    EXPECT_FALSE(horz->isEnabled());
    EXPECT_TRUE(vert->isEnabled());
}

} // namespace
} // namespace calvex::test

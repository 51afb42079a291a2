// The dark-field, flat-field and fixed-pattern correction panels and the heater panel.

#include <functional>
#include <memory>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include "app/panels/wxdfcpanel.h"
#include "app/panels/wxffcpanel.h"
#include "app/panels/wxfpncpanel.h"
#include "app/panels/wxheatpanel.h"
#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{
namespace
{

// One correction panel with its two signals seen as plain lists.
struct Correction {
    // Labels failures, and "dfc" also selects the expected capture entry in the test.
    const char *name;
    // Returns a panel made with new and without a parent, so the caller owns it.
    std::function<WxCorrectionPanel *()> make;
    const char *tip; // null: none
};

struct Seen {
    std::vector<int> captures; // frame count, or -1 for the dark field's bare signal
    std::vector<bool> status;
};

// The three classes name their signals differently, so the cast picks which pair to connect. A
// panel of another class would be left unconnected and record nothing. The lambdas keep a
// reference to seen, which must therefore be alive whenever the panel emits.
void watch(WxCorrectionPanel *p, Seen &seen)
{
    if (auto *d = qobject_cast<WxDfcPanel *>(p)) {
        QObject::connect(d, &WxDfcPanel::clickedDfcCapture, [&] { seen.captures.push_back(-1); });
        QObject::connect(d, &WxDfcPanel::dfcStatusChanged,
                         [&](bool b) { seen.status.push_back(b); });
    } else if (auto *f = qobject_cast<WxFfcPanel *>(p)) {
        QObject::connect(f, &WxFfcPanel::clickedFfcCapture,
                         [&](int n) { seen.captures.push_back(n); });
        QObject::connect(f, &WxFfcPanel::ffcStatusChanged,
                         [&](bool b) { seen.status.push_back(b); });
    } else if (auto *n = qobject_cast<WxFpncPanel *>(p)) {
        QObject::connect(n, &WxFpncPanel::clickedFpncCapture,
                         [&](int c) { seen.captures.push_back(c); });
        QObject::connect(n, &WxFpncPanel::fpncStatusChanged,
                         [&](bool b) { seen.status.push_back(b); });
    }
}

// A further correction panel needs a row here and a branch in watch(), or its captures go unseen.
const Correction kCorrections[] = {
    {"dfc", [] { return new WxDfcPanel; }, "IDD_CAMERADFC.tip"},
    {"ffc", [] { return new WxFfcPanel; }, "IDD_CAMERAFFC.tip"},
    {"fpnc", [] { return new WxFpncPanel; }, nullptr},
};

TEST(WxCorrectionPanels, CaptureCountsEnableBoxAndProgress)
{
    identityStrings({"ids_capture", "ids_en", "IDD_CAMERADFC.tip", "IDD_CAMERAFFC.tip"});
    for (const Correction &c : kCorrections) {
        std::unique_ptr<WxCorrectionPanel> panel(c.make());
        panel->show();
        Seen seen;
        watch(panel.get(), seen);
        auto *frames = panel->findChild<QSpinBox *>();
        auto *box = panel->findChild<QCheckBox *>();
        QPushButton *capture = nullptr;
        // The button is picked by its text, which equals the id only because the identity strings
        // were loaded before the panel was made.
        for (QPushButton *b : panel->findChildren<QPushButton *>())
            if (b->text() == "ids_capture")
                capture = b;
        ASSERT_TRUE(frames && box && capture) << c.name;
        EXPECT_EQ(1, frames->minimum()) << c.name;
        EXPECT_EQ(99, frames->maximum()) << c.name;
        EXPECT_EQ(10, frames->value()) << c.name;
        bool tipShown = false;
        // With identity strings a tip label shows its own id, so the ending is enough to spot one.
        // The fpnc row expects that no label matches.
        for (QLabel *l : panel->findChildren<QLabel *>())
            tipShown |= l->text().endsWith(".tip");
        EXPECT_EQ(c.tip != nullptr, tipShown) << c.name;

        // 25 differs from the starting 10, so a capture that reported the default instead of the
        // entered count would show up.
        frames->setValue(25);
        capture->click();
        ASSERT_EQ(1u, seen.captures.size()) << c.name;
        const bool dark = std::string(c.name) == "dfc";
        // The dark field's signal carries no count, so its entry is -1; its frame count can be
        // read only through getCurrentNums(), checked next for all three.
        EXPECT_EQ(dark ? -1 : 25, seen.captures[0]) << c.name;
        EXPECT_EQ(25, panel->getCurrentNums()) << c.name;

        // Unchecked and disabled at start: a click changes nothing.
        EXPECT_FALSE(box->isChecked()) << c.name;
        EXPECT_FALSE(box->isEnabled()) << c.name;
        // A click on a disabled button is ignored by Qt, so neither the check mark nor the status
        // list may change.
        box->click();
        EXPECT_TRUE(seen.status.empty()) << c.name;

        // Checking from code works while the box is disabled and is reported like a user's click.
        // The second call finds the box already checked and adds nothing, which leaves a single
        // true.
        panel->setCheckBoxChecked(true);
        panel->setCheckBoxChecked(true);
        ASSERT_EQ(std::vector<bool>{true}, seen.status) << c.name;
        panel->setCheckBoxEnabled(true);
        // The box is checked by now, so this click clears it and appends false.
        box->click();
        EXPECT_EQ(std::vector<bool>({true, false}), seen.status) << c.name;

        panel->setProgressInfo("3 / 25");
        panel->setProgressInfo("4 / 25");
        int shown = 0;
        // The weights tell the cases apart: one label with the new text gives 1, a leftover old
        // text adds 100, so old and new side by side give 101, and two new labels give 2.
        for (QLabel *l : panel->findChildren<QLabel *>())
            shown += l->text() == "4 / 25" ? 1 : l->text() == "3 / 25" ? 100 : 0;
        EXPECT_EQ(1, shown) << c.name << ": the new text replaces the old";
    }
}

TEST(WxDfcPanel, ButtonTextIsSettable)
{
    identityStrings({"ids_capture"});
    WxDfcPanel panel;
    panel.setBtnText("stop");
    int found = 0;
    // Searching for the new text and counting the matches shows that exactly one button took it.
    for (QPushButton *b : panel.findChildren<QPushButton *>())
        found += b->text() == "stop";
    EXPECT_EQ(1, found);
}

TEST(WxHeatPanel, SixLevelsAndEchoingSetter)
{
    WxHeatPanel panel;
    auto *slider = panel.findChild<QSlider *>();
    ASSERT_NE(nullptr, slider);
    EXPECT_EQ(0, slider->minimum());
    EXPECT_EQ(5, slider->maximum());
    EXPECT_EQ(QSlider::TicksAbove, slider->tickPosition());
    QSignalSpy level(&panel, &WxHeatPanel::heatvalchanged);
    // The last two arguments are a range, and (0, 0) leaves the slider's 0 to 5 in place. Moving
    // from 0 to 3 emits the level once, just as a drag would.
    panel.setHeatValue(3, 0, 0);
    EXPECT_EQ(0, slider->minimum());
    EXPECT_EQ(5, slider->maximum());
    ASSERT_EQ(1, level.count());
    EXPECT_EQ(3, level[0][0].toInt());
    // The slider already stands at 3, so no second signal follows; code that answers the signal by
    // calling the setter with the same level therefore does not loop.
    panel.setHeatValue(3, 0, 0);
    EXPECT_EQ(1, level.count()) << "already there";
    EXPECT_EQ(3, panel.heatValue());
}

} // namespace
} // namespace calvex::test

// The bit-depth panel and the image-options panel.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>

#include <gtest/gtest.h>

#include "app/panels/wxbitdepthpanel.h"
#include "app/panels/wxmiscpanel.h"
#include "tests/app/support/string_table_fixture.h"

// Checks what the bit-depth and image-options panels show, enable and emit for setter calls and
// user actions. The access struct hands out private child widgets, which needs a friend
// declaration for this exact global name, so it stays outside the namespaces. The bit-depth tests
// find their two radio buttons through buttons and load the "ids_bits" text before building a
// panel. Combo box setters take a quiet flag that decides whether the change is reported, while
// slider setters report theirs like user input.
struct WxMiscPanelTestAccess {
    static QSlider *sharpness(WxMiscPanel &p) { return p.sharpness_; }
    static QSlider *denoise(WxMiscPanel &p) { return p.denoise_; }
    static QLabel *sharpnessValue(WxMiscPanel &p) { return p.sharpnessValue_; }
    static QCheckBox *lowNoise(WxMiscPanel &p) { return p.lowNoise_; }
    static QCheckBox *antiShutter(WxMiscPanel &p) { return p.antiShutter_; }
    static QComboBox *debayer(WxMiscPanel &p) { return p.debayer_; }
    static QComboBox *toneMapping(WxMiscPanel &p) { return p.toneMapping_; }
};

namespace calvex::test
{
namespace
{
namespace wxmiscpanel_test
{

using A = WxMiscPanelTestAccess;

struct BitButtons {
    QRadioButton *low, *high;
};

// Relies on findChildren listing the low button before the high one. value() returns null for a
// missing entry, so a wrong count is reported by the EXPECT without reading outside the list.
BitButtons buttons(WxBitdepthPanel &p)
{
    auto all = p.findChildren<QRadioButton *>();
    EXPECT_EQ(2, all.size());
    return {all.value(0), all.value(1)};
}

TEST(WxBitdepthPanel, SetBitdepthModeTable)
{
    // The number replaces the placeholder in the text, so 8 gives "8 bits".
    identityStrings({}).insert("ids_bits", "%d bits", false);
    struct Case {
        int maxBits, mode;
        const char *highText;
        bool lowEnabled, highEnabled, lowChecked, highChecked, bodyEnabled;
    } cases[] = {
        {8, 0, "16 bits", true, false, true, false, true},
        {12, 1, "12 bits", true, true, false, true, true},
        {9, 0, "16 bits", true, true, true, false, true}, // texts and enabling unchanged
        {12, 2, "12 bits", true, true, false, false, false},
    };
    for (const Case &c : cases) {
        WxBitdepthPanel panel;
        BitButtons b = buttons(panel);
        EXPECT_EQ("8 bits", b.low->text().toStdString());
        QSignalSpy clicked(&panel, &WxBitdepthPanel::clickedBitdepth);
        panel.setBitdepthMode(c.maxBits, c.mode, true);
        EXPECT_EQ(c.highText, b.high->text().toStdString()) << c.maxBits << "," << c.mode;
        // The buttons' own enabling, apart from the body's.
        auto own = [](QWidget *w) { return w->isEnabledTo(w->parentWidget()); };
        EXPECT_EQ(c.lowEnabled, own(b.low)) << c.maxBits << "," << c.mode;
        EXPECT_EQ(c.highEnabled, own(b.high)) << c.maxBits << "," << c.mode;
        EXPECT_EQ(c.lowChecked, b.low->isChecked()) << c.maxBits << "," << c.mode;
        EXPECT_EQ(c.highChecked, b.high->isChecked()) << c.maxBits << "," << c.mode;
        EXPECT_EQ(c.bodyEnabled, b.low->isEnabled()) << c.maxBits << "," << c.mode;
        EXPECT_EQ(0, clicked.count()) << c.maxBits << "," << c.mode;
    }

    WxBitdepthPanel panel;
    BitButtons b = buttons(panel);
    panel.setBitdepthMode(12, 0, true);
    // Unchecking the low button cannot leave the pair empty, so the high one takes over.
    panel.setBitdepthMode(12, 0, false);
    EXPECT_TRUE(b.high->isChecked()) << "unchecked mode 0 checks the other";
    QSignalSpy clicked(&panel, &WxBitdepthPanel::clickedBitdepth);
    // Each click also unchecks the other button, yet the count of 2 shows that only the clicked
    // one reports.
    b.low->click();
    b.high->click();
    ASSERT_EQ(2, clicked.count());
    EXPECT_EQ(0, clicked[0][0].toInt());
    EXPECT_EQ(1, clicked[1][0].toInt());
    EXPECT_TRUE(clicked[1][1].toBool());
}

TEST(WxBitdepthPanel, TranslatedTextIsNeverAPrintfFormat)
{
    // Only the first placeholder is replaced, by 12, and "%n" stays as plain text. A real printf
    // would read the integer as a string pointer for "%s" and look for a further argument for
    // "%n".
    identityStrings({}).insert("ids_bits", "%s bit %n", false);
    WxBitdepthPanel panel;
    panel.setBitdepthMode(12, 1, true);
    EXPECT_EQ("12 bit %n", buttons(panel).high->text().toStdString());
}

TEST(WxBitdepthPanel, PixelFormatListReplacesTheButtons)
{
    WxBitdepthPanel panel;
    panel.show();
    BitButtons b = buttons(panel);
    EXPECT_TRUE(b.low->isVisible() && b.high->isVisible() && panel.pixelFormatBox->isVisible())
        << "all shown until the container chooses";
    // These entries are there to be removed: ShowSupportPixelFormat clears the list and then emits
    // showPixelFormatName so that the listener can fill it again.
    panel.pixelFormatBox->addItems({"RAW8", "RAW12"});
    QSignalSpy ask(&panel, &WxBitdepthPanel::showPixelFormatName);
    panel.ShowSupportPixelFormat();
    EXPECT_EQ(1, ask.count());
    EXPECT_EQ(0, panel.pixelFormatBox->count());
    EXPECT_TRUE(panel.pixelFormatBox->isVisible());
    EXPECT_FALSE(b.low->isVisible() || b.high->isVisible());
    // Going back to the buttons only swaps visibility and does not ask for the formats again.
    panel.ShowBitDepth();
    EXPECT_FALSE(panel.pixelFormatBox->isVisible());
    EXPECT_TRUE(b.low->isVisible() && b.high->isVisible());
    EXPECT_EQ(1, ask.count());
}

TEST(WxMiscPanel, CheckBoxesReportTheirStates)
{
    WxMiscPanel panel;
    QSignalSpy anti(&panel, &WxMiscPanel::setAntiShutter);
    QSignalSpy low(&panel, &WxMiscPanel::enableLowNoise);
    // This box reports the Qt::CheckState value, so checked arrives as 2 and unchecked as 0. The
    // low-noise box below reports 1 and 0 instead.
    A::antiShutter(panel)->click();
    A::antiShutter(panel)->click();
    ASSERT_EQ(2, anti.count());
    EXPECT_EQ(2, anti[0][0].toInt());
    EXPECT_EQ(0, anti[1][0].toInt());
    A::lowNoise(panel)->click();
    A::lowNoise(panel)->click();
    // A third state needs tristate mode. The box is unchecked at this point, so the partial state
    // is a real change that the panel has to filter out.
    A::lowNoise(panel)->setTristate(true);
    A::lowNoise(panel)->setCheckState(Qt::PartiallyChecked);
    ASSERT_EQ(2, low.count()) << "a partial state reports nothing";
    EXPECT_EQ(1, low[0][0].toInt());
    EXPECT_EQ(0, low[1][0].toInt());
}

TEST(WxMiscPanel, ListsAndSliders)
{
    identityStrings(
        {"ids_bilinear", "ids_vng", "ids_ahd", "ids_ea", "ids_dis", "ids_poly", "ids_log"});
    WxMiscPanel panel;
    QComboBox *debayer = A::debayer(panel);
    ASSERT_EQ(4, debayer->count());
    const char *ids[] = {"ids_bilinear", "ids_vng", "ids_ahd", "ids_ea"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ids[i], debayer->itemText(i).toStdString());
    ASSERT_EQ(3, A::toneMapping(panel)->count());
    EXPECT_EQ("ids_poly", A::toneMapping(panel)->itemText(1).toStdString());
    EXPECT_EQ(0, A::sharpness(panel)->minimum());
    EXPECT_EQ(99, A::sharpness(panel)->maximum());
    EXPECT_EQ(99, A::denoise(panel)->maximum());

    QSignalSpy debayerIndex(&panel, &WxMiscPanel::DebayerCbbIndexChanged);
    // The list is disabled first so that the quiet set below can be seen to enable it.
    panel.enableDebayer(false);
    panel.setDebayerIndex(2, true);
    EXPECT_EQ(2, debayer->currentIndex());
    EXPECT_TRUE(debayer->isEnabled()) << "a quiet set enables the list";
    EXPECT_FALSE(debayer->signalsBlocked());
    // The spy was connected before the quiet set to 2, so a count of 1 here shows that only this
    // call was reported. It also proves that signals work again after the quiet set.
    panel.setDebayerIndex(1, false);
    ASSERT_EQ(1, debayerIndex.count());
    EXPECT_EQ(1, debayerIndex[0][0].toInt());

    QSignalSpy tone(&panel, &WxMiscPanel::ToneMappingCbbIndexChanged);
    panel.setTonemappingIndex(2, true);
    panel.setTonemappingIndex(1, false);
    ASSERT_EQ(1, tone.count());
    EXPECT_EQ(1, tone[0][0].toInt());

    QSignalSpy shutter(&panel, &WxMiscPanel::ShutterCbbIndexChanged);
    // QComboBox moves from -1 to 0 when an empty list gets its first item, and the second item
    // changes nothing. Selecting 1 and clearing the list, which goes back to -1, make three
    // reports in all.
    panel.addItemShutter("a");
    panel.addItemShutter("b");
    panel.setShutterIndex(1);
    panel.clearItemShutter();
    ASSERT_EQ(3, shutter.count());
    EXPECT_EQ(0, shutter[0][0].toInt()) << "the first item into an empty list";
    EXPECT_EQ(1, shutter[1][0].toInt());
    EXPECT_EQ(-1, shutter[2][0].toInt());

    QSignalSpy sharp(&panel, &WxMiscPanel::valueSharpnessChanged);
    A::sharpness(panel)->setValue(7);
    ASSERT_EQ(1, sharp.count());
    EXPECT_EQ(7, sharp[0][0].toInt());
    EXPECT_EQ("7", A::sharpnessValue(panel)->text().toStdString());
    // The arguments are value, minimum and maximum. The range must be widened before the value is
    // set, since the old maximum of 99 would clamp 300.
    panel.setSharpnessValue(300, 0, 500);
    EXPECT_EQ(500, A::sharpness(panel)->maximum());
    EXPECT_EQ(300, sharp.last()[0].toInt()) << "a setter's change is reported";
    QSignalSpy denoise(&panel, &WxMiscPanel::valueDenoiseChanged);
    // Equal bounds leave the range as it was. Applying 0 to 0 would hold the slider at 0, and 5
    // would never be reported.
    panel.setDenoiseValue(5, 0, 0);
    ASSERT_EQ(1, denoise.count());
    EXPECT_EQ(5, denoise[0][0].toInt());
}

}  // namespace wxmiscpanel_test
} // namespace
} // namespace calvex::test

// Choosing and loading the panels for the open camera: variants by kind, visibility by the
// parameter block, the values loaded, enabled states, the persisted collapsed states and the
// cross-panel rules.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include "app/views/wximageview.h"
#include "app/views/wxvideoview.h"
#include "app/wxtabwidget.h"
#include "tests/app/panels/ctrl_panel_fixture.h"
#include "tests/support/app/spy_camera.h"
#include "tests/support/app/view_test_access.h"

namespace calvex::test
{
namespace
{
namespace wxctrlpanel_config_test
{
using A = WxCtrlPanelTestAccess;

// Each test builds a SpyCamera, offers it records, hands it to the panel with open() and then
// reads the panel's widgets through the test access class. Some tests use clickFirst() from the
// base fixture instead, when they need a camera together with the window's views.
class Config : public ContainerFixture
{
protected:
    // Only builds the spy with two resolutions. Records that should affect which panels are chosen
    // must be offered before open(), because the choice is checked right after it.
    SpyCamera *camera(int kind)
    {
        auto *spy = new SpyCamera(kind);
        spy->setResList({QSize(1280, 960), QSize(640, 480)});
        return spy;
    }
    // Opens a configured camera, closing the previous one.
    void open(SpyCamera *spy)
    {
        // Lets one test open several cameras in turn on the same panel, so the later checks also
        // show that nothing of the previous camera's layout is left.
        if (panel->curCamera())
            panel->closeDevice();
        A::adopt(*panel, spy);
    }
    void TearDown() override
    {
        // The camera is closed while the panel still exists, before the base fixture tears down.
        // The null test covers a test that ends without a panel.
        if (panel && panel->curCamera())
            panel->closeDevice();
        ContainerFixture::TearDown();
    }
};

TEST_F(Config, PanelVariantsByKind)
{
    WxCtrlPanel &p = *panel;
    // One row per camera: the inputs are kind, record 41 and the device bits, the rest is the
    // expected panel set. The ms field is the expected expTimeInMs of the chosen exposure panel,
    // and corrections tells whether the four correction panels show.
    struct Case {
        const char *what;
        int kind;
        bool trigger;  // record 41 offered
        uint32_t bits; // network device bits
        WxPanel *capture, *exp, *wb, *chroma;
        bool ms, corrections, triggerCapable;
    };
    // Record 41 brings in the trigger panel for kind 1 only: the 0x800 row offers it too, yet
    // expects the plain capture panel and no trigger capability.
    const Case cases[] = {
        {"library", 1, false, 0, A::nCapture(p), A::nExp(p), A::tWb(p), A::chromaPlain(p), false,
         true, false},
        {"library, trigger", 1, true, 0, A::trigger(p), A::nExp(p), A::tWb(p), A::chromaPlain(p),
         false, true, true},
        {"network 0x800", 2, true, 0x800, A::nCapture(p), A::nExp(p), A::roiWb(p),
         A::chromaPlain(p), false, false, false},
        {"network 0x40", 2, false, 0x40, A::nCapture(p), A::nExp(p), A::rgbWb(p), A::chromaPlain(p),
         false, false, false},
        {"network 0x20", 2, false, 0x20, A::nCapture(p), A::llExp(p), A::aWb(p), A::chromaPlain(p),
         false, false, false},
        {"network plain", 2, false, 0, A::nCapture(p), A::nExp(p), A::tWb(p), A::chromaPlain(p),
         false, false, false},
        {"v4l2 plain", 3, false, 0, A::nCapture(p), A::llExp(p), A::aWb(p), A::chromaPlain(p),
         false, false, false},
        {"v4l2 4", 4, false, 0, A::nCapture(p), A::nExp(p), A::rgbModeWb(p), A::chromaNeg(p), true,
         false, false},
        {"v4l2 5", 5, false, 0, A::nCapture(p), A::nExp(p), A::rgbModeWb(p), A::chromaNeg(p), true,
         false, false},
        {"v4l2 6", 6, false, 0, A::nCapture(p), A::nExp(p), A::roiWb(p), A::chromaPlain(p), true,
         false, false},
    };
    for (const Case &c : cases) {
        SpyCamera *spy = camera(c.kind);
        spy->offer(28, 0);
        if (c.trigger)
            spy->offer(41, 1000, 1, 10000000);
        // Value-initialised so that only the flags differ between rows. It is set for every row,
        // also for kinds other than 2, so bits from an earlier row cannot carry over, and before
        // open(), which picks the variants.
        WexonamDevice d{};
        d.flags = c.bits;
        A::setNetworkDevice(p, d);
        open(spy);
        EXPECT_EQ(c.capture, A::capture(p)) << c.what;
        EXPECT_EQ(c.exp, A::exp(p)) << c.what;
        EXPECT_EQ(c.wb, A::wb(p)) << c.what;
        EXPECT_EQ(c.chroma, A::chroma(p)) << c.what;
        EXPECT_EQ(c.ms, A::exp(p)->expTimeInMs) << c.what;
        EXPECT_EQ(c.triggerCapable, A::triggerCapable(p)) << c.what;
        for (WxPanel *x :
             std::initializer_list<WxPanel *>{A::hist(p), A::dfc(p), A::ffc(p), A::fpnc(p)})
            EXPECT_EQ(!c.corrections, x->isHidden()) << c.what;
        EXPECT_EQ(c.trigger, A::exp(p)->isHidden()) << c.what << ": exposure on the trigger panel";
        // Choice and visibility are separate: kind 5 still selects the same chroma variant as kind
        // 4, but the panel is hidden.
        EXPECT_EQ(c.kind == 3 || c.kind == 5, A::chroma(p)->isHidden()) << c.what;
    }

    // A kind-4 camera and then a library camera: only the temperature panel is left.
    open(camera(4));
    open(camera(1));
    // Exactly one white balance variant may stay visible: the expected hidden state is true for
    // each panel except the temperature one.
    for (WxPanel *wb : std::initializer_list<WxPanel *>{A::tWb(p), A::aWb(p), A::rgbWb(p),
                                                        A::rgbModeWb(p), A::roiWb(p)})
        EXPECT_EQ(wb != A::tWb(p), wb->isHidden());
}

TEST_F(Config, VisibilityFollowsTheRecords)
{
    WxCtrlPanel &p = *panel;
    SpyCamera *spy = camera(1);
    // The arguments after the record number are value, minimum and maximum. Here the maximum of 2
    // gives two pixel formats, which is enough to show the bit depth panel; the second camera
    // below offers 1 and the panel hides.
    spy->offer(53, 0, 0, 2);
    spy->offer(38, 0);
    spy->offer(39, 0);
    spy->offer(40, 0);
    open(spy);
    EXPECT_FALSE(A::bitdepth(p)->isHidden()) << "pixel formats with two entries";
    // Joining the items checks their number, order and text in one comparison.
    EXPECT_EQ("ids_glsh|ids_globalrs", A::misc(p)->shutterItems().join("|").toStdString());
    EXPECT_EQ(2, A::capture(p)->previewBox()->count());
    EXPECT_EQ("1280 x 960", A::capture(p)->snapBox()->itemText(0).toStdString());
    EXPECT_EQ("640 x 480", A::capture(p)->previewBox()->itemText(1).toStdString());
    std::vector<WxPanel *> shown;
    // The dock bar must list the visible panels in layout order, since comparing vectors is
    // sensitive to order.
    for (WxPanel *x : A::layout(p))
        if (!x->isHidden())
            shown.push_back(x);
    EXPECT_EQ(shown, p.dockBarPanels());
    for (WxPanel *x : std::initializer_list<WxPanel *>{A::bl(p), A::sample(p), A::misc(p),
                                                       A::flip(p), A::power(p), A::frame(p),
                                                       A::tec(p), A::heat(p), A::gain(p)})
        EXPECT_TRUE(x->isHidden() || x == A::misc(p)) << x->title.toStdString();

    spy = camera(1);
    spy->offer(53, 0, 0, 1);
    spy->offer(39, 0);
    open(spy);
    EXPECT_TRUE(A::bitdepth(p)->isHidden()) << "a single pixel format";
    EXPECT_EQ("ids_rosh", A::misc(p)->shutterItems().join("|").toStdString());
}

TEST_F(Config, ValuesLoadedFromTheBlock)
{
    WxCtrlPanel &p = *panel;
    SpyCamera *spy = camera(1);
    spy->offer(6, 0);
    spy->offer(41, 1000, 1, 10000000);
    spy->offer(5, 1000, 100, 20000000);
    spy->offer(51, 125, 10, 300);
    spy->offer(52, 80, 0, 100);
    spy->offer(31, 255);
    spy->offer(30, 1);
    spy->offer(45, 1);
    spy->offer(47, 2);
    open(spy);
    EXPECT_TRUE(A::capture(p)->expTimeEditable);
    EXPECT_TRUE(A::exp(p)->expTimeEditable);
    // The camera's own mapping supplies the expected slider end, for a range of 100 to 5000000
    // microseconds. Record 5 allows up to 20000000, so the slider must stop short of the record's
    // maximum.
    int first = 0, last = 0;
    spy->getExpSliderRange(100, 5000000, &first, &last);
    // Relies on the order in which the panel's sliders are found: the second one is the time
    // slider.
    QSlider *time = A::trigger(p)->findChildren<QSlider *>()[1];
    EXPECT_EQ(last, time->maximum()) << "a trigger-capable camera ends at 5 s";
    // Record 51 holds tenths: 125 is shown as 12.5.
    EXPECT_EQ("12.5", A::frame(p)->frameRateValueLabel->text().toStdString());
    EXPECT_EQ("80", A::frame(p)->bandWidthValueLabel->text().toStdString());
    EXPECT_EQ(80, A::frame(p)->bandWidthSlider->value());
    // Record 31 holds 255, that is 25.5 degrees, and the fraction is dropped, not rounded up to
    // 26.
    EXPECT_EQ(25, A::tec(p)->tempValue()) << "tenths shown as whole degrees";
    EXPECT_TRUE(A::tec(p)->isTecOn());
    EXPECT_EQ("MCG", A::gain(p)->checkedText().toStdString()) << "kind 1, index 2";

    // The same value is given to each record of a case. Index 2 means HDR when record 46 is
    // offered with 45, but MCG when 47 is.
    struct GainCase {
        std::vector<int> records;
        int value;
        const char *checked;
    } gains[] = {{{45, 46}, 2, "HDR"}, {{45}, 1, "HCG"}, {{45, 47}, 2, "MCG"}};
    for (const GainCase &g : gains) {
        spy = camera(1);
        for (int r : g.records)
            spy->offer(r, g.value);
        open(spy);
        EXPECT_EQ(g.checked, A::gain(p)->checkedText().toStdString());
    }

    // Black balance in grey or colour form.
    spy = camera(1);
    open(spy);
    // The slider list is fetched once and reused after the next open(), so the panel has to switch
    // forms by showing and hiding the same widgets. Without record 10 the last slider shows and
    // the first is hidden; with it, the reverse.
    QList<QSlider *> bb = A::bb(p)->groupBox()->findChildren<QSlider *>();
    // Stops the test before the fixed indexes below could run past the list.
    ASSERT_EQ(4, bb.size());
    EXPECT_TRUE(bb[0]->isHidden());
    EXPECT_FALSE(bb[3]->isHidden());
    spy = camera(1);
    spy->offer(10, 0);
    open(spy);
    EXPECT_FALSE(bb[0]->isHidden());
    EXPECT_TRUE(bb[3]->isHidden());
}

TEST_F(Config, EnableRules)
{
    WxCtrlPanel &p = *panel;
    SpyCamera *spy = camera(1);
    spy->offer(41, 1000, 1, 10000000);
    open(spy);
    // The cast is unchecked and holds only because kind 1 with record 41 selects the trigger panel
    // as the capture panel.
    auto *trigger = static_cast<WxTriggerPanel *>(A::capture(p));
    // The snapshot resolution can be chosen only when the camera reports a separate snap, while
    // the preview box stays enabled in both passes.
    for (bool separate : {false, true}) {
        spy->setSeparateSnap(separate);
        p.enablePanels(true);
        EXPECT_EQ(separate, A::capture(p)->snapBox()->isEnabled());
        EXPECT_TRUE(A::capture(p)->previewBox()->isEnabled());
    }
    // The corrections follow the capture mode, whatever the argument.
    trigger->setVideoModeOn(false);
    p.enablePanels(true);
    EXPECT_FALSE(A::dfc(p)->groupBox()->isEnabled());
    trigger->setVideoModeOn(true);
    p.enablePanels(false);
    EXPECT_TRUE(A::dfc(p)->groupBox()->isEnabled());
    EXPECT_FALSE(A::color(p)->groupBox()->isEnabled());

    // Auto exposure: states 2 and 0, the power panel by record 23.
    spy->offer(3, 120, 16, 235);
    // Offered after the camera was opened, so enablePanels() has to run again to take these
    // records into account.
    spy->offer(5, 1000, 100, 100000);
    spy->offer(7, 100, 100, 300);
    p.enablePanels(true);
    QList<QSlider *> exp = A::exp(p)->groupBox()->findChildren<QSlider *>();
    A::exp(p)->setAutoExp(true);
    // The states 2 and 0 match Qt::Checked and Qt::Unchecked. Under auto exposure the first slider
    // is usable and the second is locked; with it off the first is locked and the other two are
    // free.
    p.onAutoExpStateChanged(2);
    EXPECT_TRUE(exp[0]->isEnabled());
    EXPECT_FALSE(exp[1]->isEnabled());
    EXPECT_FALSE(A::power(p)->groupBox()->isEnabled()) << "record 23 not offered";
    A::exp(p)->setAutoExp(false);
    spy->offer(23, 0);
    p.onAutoExpStateChanged(0);
    EXPECT_FALSE(exp[0]->isEnabled());
    EXPECT_TRUE(exp[1]->isEnabled());
    EXPECT_TRUE(exp[2]->isEnabled());
    EXPECT_TRUE(A::power(p)->groupBox()->isEnabled());
}

TEST_F(Config, CurrentTabSwitchesThePanels)
{
    clickFirst();
    ASSERT_NE(nullptr, panel->curCamera());
    EXPECT_TRUE(A::color(*panel)->groupBox()->isEnabled());
    WxImageView *image = window->createImageView(false);
    // The new still image becomes the current tab, which disables the colour panel although the
    // camera stays open. Going back to tab 0 enables it again.
    window->addViewTab(image, "still", 64, 48, 0, true);
    EXPECT_FALSE(A::color(*panel)->groupBox()->isEnabled());
    window->tabWidget->setCurrentIndex(0);
    EXPECT_TRUE(A::color(*panel)->groupBox()->isEnabled());
}

TEST_F(Config, PanelStatusPersists)
{
    WxCtrlPanel &p = *panel;
    p.loadPanelsStatus(); // nothing stored
    for (WxPanel *x : A::layout(p)) {
        if (x->isHidden())
            continue;
        // With nothing stored, the camera list and the capture panel start open and the other
        // visible panels collapsed.
        const bool open = x == A::list(p) || x == A::capture(p);
        EXPECT_EQ(!open, x->isCollapse()) << x->title.toStdString();
    }
    // Each call toggles, so the list is now collapsed and the colour and histogram panels are
    // open, the opposite of their defaults. Defaults therefore cannot pass for restored values
    // below.
    A::list(p)->changePanelStatus();
    A::color(p)->changePanelStatus();
    A::hist(p)->changePanelStatus();
    p.savePanelsStatus();
    makeWindow();
    // makeWindow() sets up a new panel, so it is fetched again; p still names the earlier one and
    // must not be used from here on.
    WxCtrlPanel &q = *panel;
    q.loadPanelsStatus();
    EXPECT_TRUE(A::list(q)->isCollapse());
    EXPECT_FALSE(A::color(q)->isCollapse());
    EXPECT_FALSE(A::hist(q)->isCollapse());
    EXPECT_TRUE(A::bb(q)->isCollapse());

    for (WxPanel *x : q.dockBarPanels())
        x->reset(true);
    // Written straight to the settings so that the load finds a changed value, which it must
    // ignore in bar mode.
    cfgWrite("PanelStatus", "PanelColor", 1);
    q.loadPanelsStatus();
    EXPECT_FALSE(A::color(q)->isCollapse()) << "bar mode changes no panel";
}

TEST_F(Config, OverlayRules)
{
    clickFirst();
    WxCtrlPanel &p = *panel;
    auto *view = qobject_cast<WxVideoView *>(window->videoView());
    ASSERT_NE(nullptr, view);
    auto *canvas = view->findChild<WxPresentWidget *>();
    ASSERT_NE(nullptr, canvas);
    // Looks up the region by type on each call, so it reports the state after the latest
    // onAuxRectChanged().
    auto hidden = [&](eAuxRectType t) {
        return WxAuxRectTestAccess::hidden(*WxPresentWidgetTestAccess::rect(*canvas, t));
    };
    struct Case {
        const char *what;
        bool triggerCapable, expCollapsed, expAuto, capAuto, capTrigger, wbCollapsed, bbCollapsed;
        bool aeHidden, wbHidden, bbHidden;
    };
    // Without trigger capability the exposure region shows only if the exposure panel is open and
    // auto; the third row sets capture auto, which does not count. With it, the capture panel
    // decides: the fourth row shows the region though the exposure panel is collapsed and not
    // auto, and the last hides it because trigger mode is on.
    const Case cases[] = {
        {"exposure panel open and auto", false, false, true, false, false, false, false, false,
         false, false},
        {"exposure panel collapsed", false, true, true, false, false, true, true, true, true, true},
        {"exposure not auto", false, false, false, true, false, false, false, true, false, false},
        {"trigger: capture auto", true, true, false, true, false, false, false, false, false,
         false},
        {"trigger: capture not auto", true, false, true, false, false, false, false, true, false,
         false},
        {"trigger: trigger mode", true, false, true, true, true, false, false, true, false, false},
    };
    for (const Case &c : cases) {
        // Set directly, so that one open camera serves all rows.
        A::setTriggerCapable(p, c.triggerCapable);
        // changePanelStatus() only toggles, and the rows share the same panels, so it is called
        // just when the state differs from the wanted one.
        auto setCollapsed = [](WxPanel *x, bool on) {
            if (x->isCollapse() != on)
                x->changePanelStatus();
        };
        setCollapsed(A::exp(p), c.expCollapsed);
        setCollapsed(A::wb(p), c.wbCollapsed);
        setCollapsed(A::bb(p), c.bbCollapsed);
        setCollapsed(A::capture(p), false);
        A::exp(p)->setAutoExp(c.expAuto);
        A::capture(p)->setAutoExp(c.capAuto);
        A::capture(p)->setVideoModeOn(!c.capTrigger);
        // Called once all inputs of the row are in place, since the regions are judged from their
        // combination.
        p.onAuxRectChanged();
        EXPECT_EQ(c.aeHidden, hidden(eAuxAE)) << c.what;
        // The temperature panel has no mode choice: only its collapsed state hides the region.
        EXPECT_EQ(c.wbHidden, hidden(eAuxWB)) << c.what;
        EXPECT_EQ(c.bbHidden, hidden(eAuxBB)) << c.what;
    }
}

TEST_F(Config, PreviewResolutionChange)
{
    clickFirst();
    WxCtrlPanel &p = *panel;
    window->curView = window->videoView();
    cfgWrite("PanelStatus", "PanelHist", 0);
    // The histogram panel must be open here, because the event handler requests a histogram only
    // then.
    if (A::hist(p)->isCollapse())
        A::hist(p)->changePanelStatus();
    // Drops the calls made while opening the camera, so that the log holds only what the event
    // causes.
    fake.clearLog();
    fake.forceFrameSize(640, 480);
    p.handleEvent(eEvent(28), 0);
    // Exactly one request, with a callback set, is expected after the frame size changed.
    EXPECT_EQ(std::vector<std::string>{"GetHistogram(cb)"}, fake.log({"GetHistogram"}));
    A::hist(p)->changePanelStatus();
    // Clears the first request and whatever collapsing the panel itself logged, so an empty list
    // proves that the second event asked for nothing.
    fake.clearLog();
    p.handleEvent(eEvent(28), 0);
    EXPECT_EQ(std::vector<std::string>{}, fake.log({"GetHistogram"})) << "collapsed: not again";
}

}  // namespace wxctrlpanel_config_test
} // namespace
} // namespace calvex::test

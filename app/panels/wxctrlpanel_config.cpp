// Choosing, showing and loading the panels for the open camera, their enabled states, the
// persisted collapsed states and the cross-panel rules (overlays, auto exposure, capture mode,
// preview resolution).

#include "app/panels/wxctrlpanel.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/camera/wxcamera.h"
#include "app/camera/wxscamera.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/measure/wxmeasuremanager.h"
#include "app/panels/wxbbpanel.h"
#include "app/panels/wxbitdepthpanel.h"
#include "app/panels/wxblacklevelpanel.h"
#include "app/panels/wxcapturepanel.h"
#include "app/panels/wxchromapanel.h"
#include "app/panels/wxcolorpanel.h"
#include "app/panels/wxdfcpanel.h"
#include "app/panels/wxexppanel.h"
#include "app/panels/wxffcpanel.h"
#include "app/panels/wxflippanel.h"
#include "app/panels/wxfpncpanel.h"
#include "app/panels/wxframepanel.h"
#include "app/panels/wxgainpanel.h"
#include "app/panels/wxheatpanel.h"
#include "app/panels/wxhistpanel.h"
#include "app/panels/wxmiscpanel.h"
#include "app/panels/wxncapturepanel.h"
#include "app/panels/wxoemcapturepanel.h"
#include "app/panels/wxpowerpanel.h"
#include "app/panels/wxsamplepanel.h"
#include "app/panels/wxtecpanel.h"
#include "app/panels/wxtriggerpanel.h"
#include "app/panels/wxwbpanel.h"
#include "app/settings_access.h"
#include "app/views/wxvideoview.h"

namespace
{
// Config section that savePanelsStatus writes and loadPanelsStatus reads; both must use the same
// name, or the saved collapsed states are not found again.
const char kPanelStatus[] = "PanelStatus";

// The 8-bit / high-bit choice: offered only where the record's maximum is the camera's deepest
// bit depth. The network and Video4Linux2 kinds fill the record with 0 to 1 and have nothing
// behind it (their frames are 8 bits per sample), so a "16 bits" choice there would change
// nothing.
bool offersBitDepthChoice(const CameraParam &p)
{
    return p[24].supported && p[24].max >= 8;
}
} // namespace

// Points the cur* members at the panel variants that fit the open camera, shows what its records
// support, then restores the collapsed states, connects the signals and fills in the values. The
// order matters: statusPanels() reads the cur* members, and loadPanelsStatus ends in
// enablePanels(true), which turns on controls by role, so reSetParamRange has to come last to
// narrow them to what the camera supports.
void WxCtrlPanel::reConfigPanels()
{
    if (!camera_)
        return;
    const CameraParam &p = camera_->currentParams();
    const int kind = camera_->camType();
    // Every variant is hidden first, because the camera opened before may have used a different
    // one; the chosen ones are shown again below.
    for (WxPanel *alt : std::initializer_list<WxPanel *>{
             nCapturePanel_, triggerPanel_, nExpPanel_, llExpPanel_, tWBPanel_, aWBPanel_,
             rgbWBPanel_, rgbModeWBPanel_, roiWBPanel_, chromaPanel_, chromaNegPanel_})
        alt->hide();
    if (oemCapturePanel_)
        oemCapturePanel_->hide();

    // Only kind 1 passes true here. The histogram panel is switched together with the three
    // correction panels.
    auto showCorrections = [this](bool on) {
        for (WxPanel *panel :
             std::initializer_list<WxPanel *>{histPanel_, dfcPanel_, ffcPanel_, fpncPanel_})
            panel->setVisible(on);
    };
    bool chromaShown = false;
    switch (kind) {
    case 1:
        showCorrections(true);
        // The OEM capture panel, where there is one, wins over the trigger panel even if record 41
        // is supported.
        if (oemCapturePanel_)
            curCapturePanel_ = oemCapturePanel_;
        else if (p[41].supported)
            curCapturePanel_ = triggerPanel_;
        else
            curCapturePanel_ = nCapturePanel_;
        curExpPanel_ = nExpPanel_;
        curExpPanel_->expTimeInMs = false;
        curWBPanel_ = tWBPanel_;
        curChromaPanel_ = chromaPanel_;
        chromaShown = p[28].supported;
        // onAuxRectChanged reads this to decide whether the capture panel or the exposure panel
        // holds the auto exposure state.
        triggerCapable_ = p[41].supported;
        break;
    case 2: {
        showCorrections(false);
        curCapturePanel_ = nCapturePanel_;
        curChromaPanel_ = chromaPanel_;
        chromaShown = p[28].supported;
        // The bits are tested from the highest down and the first match wins: flags 0x860 carry
        // all three and give roiWBPanel_, 0x60 gives rgbWBPanel_. Only a match on 0x20 also
        // switches the exposure panel to llExpPanel_.
        const uint32_t bits = nDevice_.flags;
        if (bits & 0x800) {
            curWBPanel_ = roiWBPanel_;
            curExpPanel_ = nExpPanel_;
        } else if (bits & 0x40) {
            curWBPanel_ = rgbWBPanel_;
            curExpPanel_ = nExpPanel_;
        } else if (bits & 0x20) {
            curWBPanel_ = aWBPanel_;
            curExpPanel_ = llExpPanel_;
        } else {
            curWBPanel_ = tWBPanel_;
            curExpPanel_ = nExpPanel_;
        }
        curExpPanel_->expTimeInMs = false;
        triggerCapable_ = false;
        break;
    }
    case 3: {
        auto *s = qobject_cast<WxSCamera *>(camera_);
        // The cast gives null for any other camera class, and that case takes the same simpler
        // pair of panels as a camera without xuCtrl().
        if (s && s->xuCtrl()) {
            curWBPanel_ = rgbWBPanel_;
            curExpPanel_ = nExpPanel_;
        } else {
            curWBPanel_ = aWBPanel_;
            curExpPanel_ = llExpPanel_;
        }
        curExpPanel_->expTimeInMs = false;
        showCorrections(false);
        curCapturePanel_ = nCapturePanel_;
        chromaShown = false;
        triggerCapable_ = false;
        break;
    }
    case 4:
    case 5:
    case 6:
        showCorrections(false);
        curCapturePanel_ = nCapturePanel_;
        curExpPanel_ = nExpPanel_;
        // nExpPanel_ is shared with other kinds, so each branch writes this flag itself; otherwise
        // the unit of the camera opened before would remain.
        curExpPanel_->expTimeInMs = true;
        if (kind == 6) {
            curWBPanel_ = roiWBPanel_;
            curChromaPanel_ = chromaPanel_;
        } else {
            curWBPanel_ = rgbModeWBPanel_;
            curChromaPanel_ = chromaNegPanel_;
        }
        // Kind 5 gets no chroma panel even when record 28 is supported; kinds 4 and 6 follow the
        // record.
        chromaShown = kind != 5 && p[28].supported;
        triggerCapable_ = false;
        break;
    default:
        break;
    }
    curChromaPanel_->setVisible(chromaShown);

    camListPanel_->show();
    curCapturePanel_->show();
    // With record 41 the exposure controls of the capture panel are used instead. The hidden panel
    // still gets its values in reSetParamRange, so both stay in step.
    curExpPanel_->setVisible(!p[41].supported);
    colorPanel_->show();
    // The black-balance sliders take their range from the camera's bit-depth report; a kind
    // that has none (network, Video4Linux2) has no black balance either.
    bbPanel_->setVisible(hasSignal(camera_, SIGNAL(getBitdepth(int, int, bool))));
    blPanel_->setVisible(p[11].supported);
    curWBPanel_->setVisible(camera_->isWBSupp());
    samplePanel_->setVisible(p[29].supported);
    // Either choice is enough to show the panel. Record 53 counts only with a maximum above 1, so
    // a maximum of 1 alone leaves the panel hidden.
    bitdepthPanel_->setVisible(offersBitDepthChoice(p) || (p[53].supported && p[53].max > 1));
    miscPanel_->setVisible(p[16].supported || p[17].supported);
    flipPanel_->setVisible(p[26].supported || p[27].supported);
    powerPanel_->setVisible(p[23].supported);
    framePanel_->setVisible(p[25].supported);
    tecPanel_->setVisible(p[31].supported || p[32].supported);
    heatPanel_->setVisible(p[33].supported);
    gainPanel_->setVisible(p[45].supported);

    // The boxes are emptied first, or the sizes of the previous camera would stay in front. Both
    // get resList() in its own order, because records 0 and 1 are used as indexes into them: a
    // value of 2 selects the third size.
    curCapturePanel_->clearComBox();
    for (const QSize &size : camera_->resList()) {
        const QString text = QString("%1 x %2").arg(size.width()).arg(size.height());
        curCapturePanel_->appendSnapRes(text);
        curCapturePanel_->appendPreviewRes(text);
    }

    // Collected only after all the visibility choices above. isHidden() reports the panel's own
    // state, whereas isVisible() would also be false for a shown panel while its container is not
    // on screen.
    dockBarPanels_.clear();
    for (WxPanel *panel : layoutPanels_)
        if (!panel->isHidden())
            dockBarPanels_.push_back(panel);

    if (g_mw)
        g_mw->reLayoutActions();
    loadPanelsStatus();
    connectSignals();
    reSetParamRange();
}

// Copies the camera's records into the widgets: support decides what is enabled, value and limits
// decide what is shown. It relies on the cur* members chosen by reConfigPanels, and fills the
// capture and exposure panels alike because both carry exposure controls.
void WxCtrlPanel::reSetParamRange()
{
    if (!camera_)
        return;
    const CameraParam &p = camera_->currentParams();
    auto v = [&p](int i) { return int(p[i].value); };
    auto lo = [&p](int i) { return int(p[i].min); };
    auto hi = [&p](int i) { return int(p[i].max); };
    auto has = [&p](int i) { return p[i].supported; };
    WxCapturePanel *cap = curCapturePanel_;
    WxExpPanel *exp = curExpPanel_;

    cap->expTimeEditable = has(6);
    exp->expTimeEditable = has(6);
    cap->enableUI(0, true);
    cap->enableUI(1, true);
    cap->setPreviewBoxIndex(v(0));
    cap->setSnapBoxIndex(v(1));
    cap->setVideoModeOn(true);
    cap->setRecordState(false);
    cap->enableUI(4, true);
    cap->enableUI(15, true);

    // The target can be edited only while auto exposure is on. Time and gain follow support alone
    // here; onAutoExpStateChanged holds the rule that turns them off under auto exposure.
    const bool ae = v(2) != 0;
    exp->enableTarget(ae && has(3));
    exp->enableExpTime(has(5));
    exp->enableGain(has(7));
    exp->enableLLC(has(4));
    exp->enableAE(has(2));
    cap->enableUI(6, ae && has(3));
    cap->enableUI(7, has(5));
    cap->enableUI(8, has(7));
    cap->enableUI(9, has(2));

    exp->setTargetValue(v(3), lo(3), hi(3));
    int smin = 0, smax = 0;
    // The slider runs in positions, not in time, so limits and value are converted by the camera
    // while the label takes the raw value. With record 41 the upper limit is 5000000 µs (5 s)
    // instead of the record's maximum; formatExpTime and onValueExpTimeEdit use the same limit and
    // must change with it.
    camera_->getExpSliderRange(long(p[5].min), has(41) ? 5000000L : long(p[5].max), &smin, &smax);
    const int pos = camera_->real2Slider(long(p[5].value));
    exp->setExpTimeValue(pos, smin, smax);
    exp->setExpTimeLabel(unsigned(p[5].value));
    exp->setGainValue(v(7), lo(7), hi(7));
    exp->setAutoExp(ae);
    exp->setLLC(v(4) != 0);

    cap->setExpTgtValue(v(3), lo(3), hi(3));
    cap->setExpTimeValue(pos, smin, smax);
    cap->setExpTimeLabel(unsigned(p[5].value));
    cap->setExpGainValue(v(7), lo(7), hi(7));
    cap->setAutoExp(ae);
    cap->setTriggerTimeValue(long(p[41].value), long(p[41].max));
    cap->setTriggerNumberValue(v(43), has(43));
    cap->initTriggerSource(unsigned(v(44)), unsigned(has(44)));
    cap->setTriggerSourceValue(v(42), has(42));
    cap->setFocusValue(v(48), lo(48), hi(48));
    cap->setLightSourceValue(v(50), lo(50), hi(50));

    // bbGray_ has to match the sliders on show: onDefBlackBalance and onSetBlackBalanceValue use
    // it to choose between the one gray slider and the three colour sliders.
    if (has(10)) {
        bbPanel_->showRGBblackbalance();
        bbGray_ = false;
    } else {
        bbPanel_->showGrayblackbalance();
        bbGray_ = true;
    }

    if (has(51)) {
        framePanel_->showPreciseFramerate();
        framePanel_->bandWidthSlider->setValue(v(52));
        framePanel_->bandWidthValueLabel->setText(QString::number(v(52)));
        framePanel_->frameRateSlider->setValue(v(51));
        // Record 51 counts tenths of a frame per second, so 125 reads "12.5". OnPFRValueChange
        // formats later changes the same way.
        framePanel_->frameRateValueLabel->setText(QString::number(v(51) / 10.0, 'g', 6));
    } else {
        framePanel_->showFramrate();
    }

    WxWBPanel *wb = curWBPanel_;
    wb->enableAWB(has(12));
    wb->enableTemp(has(8));
    wb->enableTint(has(9));
    wb->enableWBR(has(13));
    wb->enableWBG(has(14));
    wb->enableWBB(has(15));
    wb->setTempValue(unsigned(v(8)), unsigned(lo(8)), unsigned(hi(8)));
    wb->setTintValue(unsigned(v(9)), unsigned(lo(9)), unsigned(hi(9)));
    wb->setWBRValue(unsigned(v(13)), unsigned(lo(13)), unsigned(hi(13)));
    wb->setWBGValue(unsigned(v(14)), unsigned(lo(14)), unsigned(hi(14)));
    wb->setWBBValue(unsigned(v(15)), unsigned(lo(15)), unsigned(hi(15)));
    wb->setAutoWB(v(12));

    colorPanel_->enableHue(has(21));
    colorPanel_->enableSat(has(18));
    colorPanel_->enableBri(has(22));
    colorPanel_->enableCont(has(20));
    colorPanel_->enableGamma(has(19));
    colorPanel_->setHueValue(unsigned(v(21)), unsigned(lo(21)), unsigned(hi(21)));
    colorPanel_->setSatValue(unsigned(v(18)), unsigned(lo(18)), unsigned(hi(18)));
    colorPanel_->setBriValue(unsigned(v(22)), unsigned(lo(22)), unsigned(hi(22)));
    colorPanel_->setContValue(unsigned(v(20)), unsigned(lo(20)), unsigned(hi(20)));
    colorPanel_->setGammaValue(unsigned(v(19)), unsigned(lo(19)), unsigned(hi(19)));

    framePanel_->setFrameSpeedValue(unsigned(v(25)), unsigned(lo(25)), unsigned(hi(25)));
    // Value 0 of record 28 means colour. The histogram takes the same record, so the two panels
    // agree on the mode.
    curChromaPanel_->setColorModeChecked(v(28) == 0);
    histPanel_->setHistMode(v(28));
    samplePanel_->setSubSampleMode(v(29), true);

    if (has(53))
        bitdepthPanel_->ShowSupportPixelFormat();
    // The same test as for the panel's visibility. It is independent of record 53, so a camera may
    // get both the pixel formats and the bit depth choice.
    if (offersBitDepthChoice(p)) {
        bitdepthPanel_->setBitdepthMode(hi(24), v(24), true);
        bitdepthPanel_->ShowBitDepth();
    }
    powerPanel_->setChecked(v(23), true);

    flipPanel_->enabledVFlip(has(27));
    flipPanel_->enabledHFlip(has(26));
    flipPanel_->setVFlipChecked(v(27) != 0);
    flipPanel_->setHFlipChecked(v(26) != 0);

    tecPanel_->enableTecOn(has(30));
    tecPanel_->enableFanSpeedSet(has(32));
    tecPanel_->setTemp(v(31), 0, 0);
    tecPanel_->setTecOn(v(30) != 0);
    tecPanel_->setFanSpeedValue(unsigned(v(32)), unsigned(lo(32)), unsigned(hi(32)));
    heatPanel_->setHeatValue(unsigned(v(33)), unsigned(lo(33)), unsigned(hi(33)));

    miscPanel_->enableSharpness(has(16));
    miscPanel_->enableDenoise(has(17));
    miscPanel_->enableLownoise(has(34));
    miscPanel_->enableDebayer(has(36));
    if (has(36))
        miscPanel_->setDebayerIndex(v(36), true);
    miscPanel_->enabletonemapping(has(37));
    if (has(37))
        miscPanel_->setTonemappingIndex(v(37), true);
    // Cleared first so that entries do not pile up when the ranges are set again. Record 38 hides
    // 39, while 40 is added on its own: support for 38, 39 and 40 gives two entries, not three.
    miscPanel_->clearItemShutter();
    if (has(38))
        miscPanel_->addItemShutter(g_ml->value("ids_glsh"));
    else if (has(39))
        miscPanel_->addItemShutter(g_ml->value("ids_rosh"));
    if (has(40))
        miscPanel_->addItemShutter(g_ml->value("ids_globalrs"));
    miscPanel_->enableAntiShutter(has(35));
    miscPanel_->setSharpnessValue(v(16), lo(16), hi(16));
    miscPanel_->setDenoiseValue(v(17), lo(17), hi(17));

    // The first supported record decides the mode: 46 gives mode 2, else 47 gives mode 1, else 45
    // itself gives mode 0. Without 45 the other two are not looked at, just as the panel's
    // visibility depends on 45 alone.
    if (has(45)) {
        if (has(46))
            gainPanel_->setGainMode(2, v(46), true);
        else if (has(47))
            gainPanel_->setGainMode(1, v(47), true);
        else
            gainPanel_->setGainMode(0, v(45), true);
    }
}

// Switches the controls by role without looking at what the camera supports, apart from the
// separate snap. After enablePanels(true), reSetParamRange has to run to disable unsupported
// controls again. It may be called with no camera open, but the cur* members must be set.
void WxCtrlPanel::enablePanels(bool b)
{
    WxCapturePanel *cap = curCapturePanel_;
    cap->enableUI(0, b);
    cap->enableUI(1, b);
    // camera_ is tested before it is asked, as this can run with no camera; the control then stays
    // off.
    cap->enableUI(2, b && camera_ && camera_->separateSnap());
    for (int code : {3, 4, 9, 6, 7, 8, 15})
        cap->enableUI(code, b);
    for (WxPanel *panel : std::initializer_list<WxPanel *>{
             curExpPanel_, bbPanel_, blPanel_, curWBPanel_, colorPanel_, powerPanel_, framePanel_,
             curChromaPanel_, flipPanel_, samplePanel_, bitdepthPanel_, histPanel_})
        panel->setEnable(b);
    // The corrections work on video frames only, whether a camera is open or not.
    const bool corrections = !cap->isTriggerMode();
    for (WxPanel *panel : std::initializer_list<WxPanel *>{dfcPanel_, ffcPanel_, fpncPanel_})
        panel->setEnable(corrections);
    for (WxPanel *panel :
         std::initializer_list<WxPanel *>{tecPanel_, heatPanel_, miscPanel_, gainPanel_})
        panel->setEnable(b);
}

namespace
{
// One saved state: its config key and the value used when nothing is stored, where 1 is collapsed
// and 0 is open.
struct StatusKey {
    const char *key;
    int def;
};
// Matched by position with statusPanels(): entry 5, "PanelWb", belongs to curWBPanel_. A panel
// added, removed or moved in one list needs the same change in the other, or states land on the
// wrong panel; a longer panel list would read past the end of this table. By default only the
// camera list and the capture panel are open.
const StatusKey kStatusKeys[] = {
    {"PanelCamList", 0},    {"PanelCapture", 0}, {"PanelExposure", 1}, {"PanelBb", 1},
    {"PanelBlacklevel", 1}, {"PanelWb", 1},      {"PanelColor", 1},    {"PanelChroma", 1},
    {"PanelFrameSpeed", 1}, {"PanelFlip", 1},    {"PanelPower", 1},    {"PanelSample", 1},
    {"PanelBitdepth", 1},   {"PanelHist", 1},    {"PanelDfc", 1},      {"PanelFfc", 1},
    {"PanelFpnc", 1},       {"PanelMisc", 1},    {"PanelTec", 1},      {"PanelHeat", 1},
    {"PanelGain", 1},
};
} // namespace

// Uses the cur* members, so a state is kept per role and not per variant: nCapturePanel_ and
// triggerPanel_ share "PanelCapture", and a collapsed panel stays collapsed with a camera that
// uses the other variant.
std::vector<WxPanel *> WxCtrlPanel::statusPanels() const
{
    return {camListPanel_,  curCapturePanel_, curExpPanel_, bbPanel_,   blPanel_,    curWBPanel_,
            colorPanel_,    curChromaPanel_,  framePanel_,  flipPanel_, powerPanel_, samplePanel_,
            bitdepthPanel_, histPanel_,       dfcPanel_,    ffcPanel_,  fpncPanel_,  miscPanel_,
            tecPanel_,      heatPanel_,       gainPanel_};
}

// Reads whichever variants are current at the call, so states should be saved before
// reConfigPanels picks others for the next camera.
void WxCtrlPanel::savePanelsStatus()
{
    const std::vector<WxPanel *> panels = statusPanels();
    CfgWriteRun run; // told once for all the panels
    for (size_t i = 0; i < panels.size(); ++i)
        cfgWrite(kPanelStatus, kStatusKeys[i].key, panels[i]->isCollapse() ? 1 : 0);
}

void WxCtrlPanel::loadPanelsStatus()
{
    const std::vector<WxPanel *> panels = statusPanels();
    for (size_t i = 0; i < panels.size(); ++i) {
        const bool collapsed =
            cfgRead(kPanelStatus, kStatusKeys[i].key, kStatusKeys[i].def, 0, 1) != 0;
        // changePanelStatus takes no target state, so it is called only for a panel whose state
        // differs from the saved one.
        if (panels[i]->isCollapse() != collapsed)
            panels[i]->changePanelStatus();
    }
    enablePanels(true);
}

// Puts the panels back into the container's layout. Each goes in at index 0, so the list is walked
// backwards: for A, B, C the layout grows as C, then B C, then A B C, ahead of anything else it
// holds. Only the panels in dockBarPanels_ are shown, which leaves those the camera lacks hidden.
void WxCtrlPanel::reLayoutPanels()
{
    for (auto it = layoutPanels_.rbegin(); it != layoutPanels_.rend(); ++it)
        innerLayout_->insertWidget(0, *it);
    for (auto it = dockBarPanels_.rbegin(); it != dockBarPanels_.rend(); ++it)
        (*it)->setVisible(true);
}

// Fetches the three measuring rectangles from the camera, hands them to the live view and decides
// which overlays are visible. Visibility depends on collapsed panels, auto exposure and region
// modes as well as on the rectangles, so it has to be worked out again when one of those changes.
void WxCtrlPanel::onAuxRectChanged()
{
    if (!camera_)
        return;
    // A width and height of -1 make these invalid rectangles, so one that getRects does not fill
    // in cannot pass for a real area.
    QRect bb(0, 0, -1, -1), ae(0, 0, -1, -1), wb(0, 0, -1, -1);
    camera_->getRects(bb, ae, wb);
    // videoView() rather than curView, so the live view is kept up to date even while another tab
    // is in front.
    auto *view = g_mw ? qobject_cast<WxVideoView *>(g_mw->videoView()) : nullptr;
    if (!view)
        return;
    view->setAuxRect(eAuxAE, ae);
    view->setAuxRect(eAuxWB, wb);
    view->setAuxRect(eAuxBB, bb);
    bool aeHidden;
    // A trigger-capable camera has its exposure panel hidden, so the capture panel's state counts;
    // in trigger mode the overlay stays hidden even with auto exposure on.
    if (triggerCapable_)
        aeHidden = curCapturePanel_->isCollapse() || curCapturePanel_->isTriggerMode() ||
                   !curCapturePanel_->isAutoExp();
    else
        aeHidden =
            !camera_->isEXPROISupp() || curExpPanel_->isCollapse() || !curExpPanel_->isAutoExp();
    view->hideAuxRect(eAuxAE, aeHidden);
    // Shown only if all four hold: white balance, its region support, an open panel and the
    // panel's region mode.
    const bool wbHidden = !camera_->isWBSupp() || !camera_->isWBROISupp() ||
                          curWBPanel_->isCollapse() || !curWBPanel_->isROi();
    view->hideAuxRect(eAuxWB, wbHidden);
    view->hideAuxRect(eAuxBB, bbPanel_->isCollapse());
}

// Target and LLC belong to auto exposure, time and gain to manual exposure, so one pair is
// disabled as the other is enabled, each only where its record is supported. Any non-zero state
// counts as on. The exposure and capture panels are both updated, with codes 6, 7 and 8 standing
// for target, time and gain.
void WxCtrlPanel::onAutoExpStateChanged(int state)
{
    if (!camera_)
        return;
    const CameraParam &p = camera_->currentParams();
    const bool t = p[3].supported, e = p[5].supported, g = p[7].supported, l = p[4].supported;
    if (state != 0) {
        curExpPanel_->enableLLC(l);
        curExpPanel_->enableTarget(t);
        curExpPanel_->enableExpTime(false);
        curExpPanel_->enableGain(false);
        curCapturePanel_->enableUI(6, t);
        curCapturePanel_->enableUI(7, false);
        curCapturePanel_->enableUI(8, false);
    } else {
        curExpPanel_->enableLLC(false);
        curExpPanel_->enableTarget(false);
        curExpPanel_->enableExpTime(e);
        curExpPanel_->enableGain(g);
        curCapturePanel_->enableUI(6, false);
        curCapturePanel_->enableUI(7, e);
        curCapturePanel_->enableUI(8, g);
    }
    powerPanel_->setEnable(p[23].supported);
}

// The corrections follow the mode whatever tab is in front. The overlay and the power panel are
// changed only when the current tab is a live view; otherwise the method returns before them.
void WxCtrlPanel::onCaptureModeChanged(bool videoMode)
{
    for (WxPanel *panel : std::initializer_list<WxPanel *>{dfcPanel_, ffcPanel_, fpncPanel_})
        panel->setEnable(videoMode);
    auto *view = g_mw ? qobject_cast<WxVideoView *>(g_mw->curView) : nullptr;
    if (!view)
        return;
    if (videoMode) {
        // Leaving trigger mode does not simply show the overlay again: it returns only if auto
        // exposure is on.
        view->hideAuxRect(eAuxAE, !curCapturePanel_->isAutoExp());
        powerPanel_->setEnable(camera_ && camera_->currentParams()[23].supported);
    } else {
        view->hideAuxRect(eAuxAE, true);
        powerPanel_->setEnable(false);
    }
}

// Brings everything that depends on the frame size in line after a new preview resolution. The
// view must get its new size before fitWindow scales to it, and the overlays come last because
// onAuxRectChanged reads the rectangles anew from the camera.
void WxCtrlPanel::curPreviewResChanged()
{
    if (!camera_)
        return;
    // Without a separate snap resolution the snap box mirrors the preview: preview index 2 sets
    // snap index 2.
    if (!camera_->separateSnap())
        curCapturePanel_->setSnapBoxIndex(int(camera_->currentParams()[0].value));
    // The callback is installed again only while the histogram is open, so a collapsed panel
    // causes no histogram work here.
    if (!histPanel_->isCollapse())
        camera_->installHistCb(histogramCallback, this);
    auto *view = g_mw ? qobject_cast<WxVideoView *>(g_mw->curView) : nullptr;
    if (!view)
        return;
    if (WxMeasureManager *manager = view->getMManager())
        manager->reSetMMager();
    const BITMAPINFOHEADER &h = camera_->header();
    view->setInitSize(h.biWidth, h.biHeight);
    view->fitWindow();
    g_mw->updateStatusBar();
    onAuxRectChanged();
}

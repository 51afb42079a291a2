/*
 * Lets a test look into a control container and push it into a chosen state without going through
 * its user interface. Most functions return a panel pointer or flag as it stands at the call; the
 * setters assign one member and trigger nothing else, while adopt also reconfigures the panels.
 * The last group calls the container's handlers directly, so they run before the call returns.
 * Pointers fetched before a reconfiguration or a handler call may no longer be the ones in use, so
 * fetch them again afterwards.
 */
#pragma once
// Test access to the control container's panels, camera and handlers, shared by every test
// binary that needs it.

#include <vector>

#include <QTimer>

#include "app/camera/wxcamera.h"
#include "app/panels/wxbbpanel.h"
#include "app/panels/wxbitdepthpanel.h"
#include "app/panels/wxblacklevelpanel.h"
#include "app/panels/wxcapturepanel.h"
#include "app/panels/wxchromapanel.h"
#include "app/panels/wxcolorpanel.h"
#include "app/panels/wxctrlpanel.h"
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

struct WxCtrlPanelTestAccess {
    using P = WxCtrlPanel;
    static WxCamListPanel *list(P &p) { return p.camListPanel_; }
    // Returns the capture panel in use at the moment, while nCapture, trigger and oem read members
    // of their own; comparing the pointers shows which one was chosen. The exposure, white balance
    // and chroma accessors pair up in the same way.
    static WxCapturePanel *capture(P &p) { return p.curCapturePanel_; }
    static WxNCapturePanel *nCapture(P &p) { return p.nCapturePanel_; }
    static WxTriggerPanel *trigger(P &p) { return p.triggerPanel_; }
    static WxOemCapturePanel *oem(P &p) { return p.oemCapturePanel_; }
    static WxExpPanel *exp(P &p) { return p.curExpPanel_; }
    static WxExpPanel *nExp(P &p) { return p.nExpPanel_; }
    static WxExpPanel *llExp(P &p) { return p.llExpPanel_; }
    static WxWBPanel *wb(P &p) { return p.curWBPanel_; }
    static WxWBPanel *tWb(P &p) { return p.tWBPanel_; }
    static WxWBPanel *aWb(P &p) { return p.aWBPanel_; }
    static WxWBPanel *rgbWb(P &p) { return p.rgbWBPanel_; }
    static WxWBPanel *rgbModeWb(P &p) { return p.rgbModeWBPanel_; }
    static WxWBPanel *roiWb(P &p) { return p.roiWBPanel_; }
    static WxBBPanel *bb(P &p) { return p.bbPanel_; }
    static WxBlackLevelPanel *bl(P &p) { return p.blPanel_; }
    static WxColorPanel *color(P &p) { return p.colorPanel_; }
    static WxPowerPanel *power(P &p) { return p.powerPanel_; }
    static WxFramePanel *frame(P &p) { return p.framePanel_; }
    static WxChromaPanel *chroma(P &p) { return p.curChromaPanel_; }
    static WxChromaPanel *chromaPlain(P &p) { return p.chromaPanel_; }
    static WxChromaPanel *chromaNeg(P &p) { return p.chromaNegPanel_; }
    static WxFlipPanel *flip(P &p) { return p.flipPanel_; }
    static WxSamplePanel *sample(P &p) { return p.samplePanel_; }
    static WxBitdepthPanel *bitdepth(P &p) { return p.bitdepthPanel_; }
    static WxHistPanel *hist(P &p) { return p.histPanel_; }
    static WxDfcPanel *dfc(P &p) { return p.dfcPanel_; }
    static WxFfcPanel *ffc(P &p) { return p.ffcPanel_; }
    static WxFpncPanel *fpnc(P &p) { return p.fpncPanel_; }
    static WxMiscPanel *misc(P &p) { return p.miscPanel_; }
    static WxTecPanel *tec(P &p) { return p.tecPanel_; }
    static WxHeatPanel *heat(P &p) { return p.heatPanel_; }
    static WxGainPanel *gain(P &p) { return p.gainPanel_; }
    // A reference to the container's own list, not a snapshot: a test that compares the layout
    // before and after a change has to copy it first.
    static const std::vector<WxPanel *> &layout(P &p) { return p.layoutPanels_; }
    static QTimer *infoTimer(P &p) { return p.infoTimer_; }
    static bool triggerCapable(P &p) { return p.triggerCapable_; }
    // Sets the flag alone; no panel is rebuilt or shown by it.
    static void setTriggerCapable(P &p, bool on) { p.triggerCapable_ = on; }
    static qint64 expStep(P &p) { return p.expStep_; }
    // The member is static, so this needs no panel, and the reference allows writing as well as
    // reading. The value is shared by every container in the process and outlives each of them, so
    // a test that changes it should put the old value back.
    static int &prevPixelMode() { return P::prevPixelMode_; }
    static void setBbGray(P &p, bool on) { p.bbGray_ = on; }
    // Puts another capture panel in use (the container's own stay owned by it).
    static void setCapture(P &p, WxCapturePanel *panel) { p.curCapturePanel_ = panel; }
    // Makes camera the open camera without configuring the panels.
    static void setCamera(P &p, WxCamera *camera) { p.camera_ = camera; }
    // Makes camera the open camera and configures the panels for it, as opening does.
    static void adopt(P &p, WxCamera *camera)
    {
        // The camera has to be in place first: reConfigPanels takes no argument and can learn of
        // the new camera only from the container. The camera held before is neither closed nor
        // deleted here.
        p.camera_ = camera;
        p.reConfigPanels();
    }
    // Changes the stored device only; the open camera and the panels stay as they are.
    static void setNetworkDevice(P &p, const WexonamDevice &d) { p.nDevice_ = d; }
    // Enters at the handler, past the list widget, so it does not show that a real click on the
    // list is connected to it.
    static void click(P &p, const WXCamList &e) { p.onCamClicked(e); }
    static void hotPlug(P &p) { p.onEventHotPlug(QString()); }
    // The type is handed on unchanged, with no check of its range.
    static void histChanged(P &p, int type) { p.onHistPanelHideStatusChanged(type); }
    static void showInfo(P &p) { p.onShowVideoInfo(); }
    // Delivers at once on the calling thread, so a test need not run an event loop to get here.
    static void deliver(P &p) { p.deliverHistogram(); }
};

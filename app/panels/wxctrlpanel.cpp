#include "app/panels/wxctrlpanel.h"

#include <cstring>

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"
#include "app/camera/wxncamera.h"
#include "app/camera/wxscamera.h"
#include "app/camera/wxucamera.h"
#include "app/mainwindow.h"
#include "app/map_loader.h"
#include "app/panels/wxawbpanel.h"
#include "app/panels/wxbbpanel.h"
#include "app/panels/wxbitdepthpanel.h"
#include "app/panels/wxblacklevelpanel.h"
#include "app/panels/wxchromapanel.h"
#include "app/panels/wxcolorpanel.h"
#include "app/panels/wxdfcpanel.h"
#include "app/panels/wxffcpanel.h"
#include "app/panels/wxflippanel.h"
#include "app/panels/wxfpncpanel.h"
#include "app/panels/wxframepanel.h"
#include "app/panels/wxgainpanel.h"
#include "app/panels/wxheatpanel.h"
#include "app/panels/wxhistpanel.h"
#include "app/panels/wxllexppanel.h"
#include "app/panels/wxmiscpanel.h"
#include "app/panels/wxncapturepanel.h"
#include "app/panels/wxnexppanel.h"
#include "app/panels/wxoemcapturepanel_qoren.h"
#include "app/panels/wxpowerpanel.h"
#include "app/panels/wxrgbwbpanel.h"
#include "app/panels/wxroiwbpanel.h"
#include "app/panels/wxsamplepanel.h"
#include "app/panels/wxtecpanel.h"
#include "app/panels/wxtriggerpanel.h"
#include "app/panels/wxtwbpanel.h"
#include "app/settings_access.h"
#include "app/views/wxvideoview.h"
#include "app/wxtabwidget.h"

WxCtrlPanel::WxCtrlPanel(QWidget *parent) : QWidget(parent)
{
    registerWxTypes();
    qRegisterMetaType<WXCamList>("WXCamList");
    std::memset(histogram_, 0, sizeof(histogram_));
    initSubPanels();
    initPanel();
    enablePanels(false);
    std::memset(uDevices_, 0, sizeof(uDevices_));
    std::memset(&uDevice_, 0, sizeof(uDevice_));
    std::memset(nDevices_, 0, sizeof(nDevices_));
    std::memset(&nDevice_, 0, sizeof(nDevice_));
    enumCamList(true);
    // The hot-plug callback emits eventHotPlug on the library's thread; the slot runs queued.
    connect(this, &WxCtrlPanel::eventHotPlug, this, &WxCtrlPanel::onEventHotPlug);
}

WxCtrlPanel::~WxCtrlPanel()
{
    if (camera_) {
        camera_->closeDevice();
        delete camera_;
        camera_ = nullptr;
    }
}

WxOemCapturePanel *WxCtrlPanel::makeCaptureOem(const char *orgName)
{
    if (orgName && std::strcmp(orgName, "Qoren") == 0)
        return new WxOemCapturePanel_QOREN(this);
    return nullptr;
}

void WxCtrlPanel::initSubPanels()
{
    camListPanel_ = new WxCamListPanel(this);
    connect(camListPanel_, &WxCamListPanel::camClicked, this, &WxCtrlPanel::onCamClicked);

    nCapturePanel_ = new WxNCapturePanel(this);
    triggerPanel_ = new WxTriggerPanel(this);
    triggerPanel_->hide();
    oemCapturePanel_ = makeCaptureOem(get__APP_ORG_NAME());
    if (oemCapturePanel_) {
        nCapturePanel_->hide();
        curCapturePanel_ = oemCapturePanel_;
    } else {
        curCapturePanel_ = nCapturePanel_;
    }

    nExpPanel_ = new WxNExpPanel(this);
    llExpPanel_ = new WxLLExpPanel(this);
    llExpPanel_->hide();
    curExpPanel_ = nExpPanel_;

    tWBPanel_ = new WxTWBPanel(this);
    aWBPanel_ = new WxAWBPanel(this);
    rgbWBPanel_ = new WxRGBWBPanel(this, false);
    rgbModeWBPanel_ = new WxRGBWBPanel(this, true);
    roiWBPanel_ = new WxROIWBPanel(this);
    for (WxPanel *p : {aWBPanel_, rgbWBPanel_, rgbModeWBPanel_, roiWBPanel_})
        p->hide();
    curWBPanel_ = tWBPanel_;

    blPanel_ = new WxBlackLevelPanel(this);
    bbPanel_ = new WxBBPanel(this);
    colorPanel_ = new WxColorPanel(this);
    powerPanel_ = new WxPowerPanel(this);
    framePanel_ = new WxFramePanel(this);
    chromaPanel_ = new WxChromaPanel(this, false);
    chromaNegPanel_ = new WxChromaPanel(this, true);
    chromaNegPanel_->hide();
    curChromaPanel_ = chromaPanel_;
    flipPanel_ = new WxFlipPanel(this);
    samplePanel_ = new WxSamplePanel(this);
    bitdepthPanel_ = new WxBitdepthPanel(this);
    histPanel_ = new WxHistPanel(this);
    histPanel_->installEventFilter(this);
    dfcPanel_ = new WxDfcPanel(this);
    ffcPanel_ = new WxFfcPanel(this);
    // The library's end report of a flat field is also sent when it drops the data: only a
    // capture that was asked for is said to be done.
    connect(ffcPanel_, &WxFfcPanel::clickedFfcCapture, this, [this] { ffcCapturing_ = true; });
    fpncPanel_ = new WxFpncPanel(this);
    tecPanel_ = new WxTecPanel(this);
    heatPanel_ = new WxHeatPanel(this);
    miscPanel_ = new WxMiscPanel(this);
    gainPanel_ = new WxGainPanel(this);

    for (WxPanel *p : std::initializer_list<WxPanel *>{
             curExpPanel_, bbPanel_, blPanel_, curWBPanel_, colorPanel_, powerPanel_, framePanel_,
             curChromaPanel_, flipPanel_, samplePanel_, bitdepthPanel_, histPanel_, dfcPanel_,
             ffcPanel_, fpncPanel_, tecPanel_, heatPanel_, miscPanel_, gainPanel_})
        p->changePanelStatus();

    layoutPanels_ = {camListPanel_, nCapturePanel_, triggerPanel_};
    if (oemCapturePanel_)
        layoutPanels_.push_back(oemCapturePanel_);
    layoutPanels_.insert(
        layoutPanels_.end(),
        {nExpPanel_,      llExpPanel_,    tWBPanel_,    aWBPanel_,       rgbWBPanel_,
         rgbModeWBPanel_, roiWBPanel_,    blPanel_,     bbPanel_,        colorPanel_,
         powerPanel_,     framePanel_,    chromaPanel_, chromaNegPanel_, flipPanel_,
         samplePanel_,    bitdepthPanel_, histPanel_,   dfcPanel_,       ffcPanel_,
         fpncPanel_,      gainPanel_,     tecPanel_,    heatPanel_,      miscPanel_});
    // Black balance before black level here, after it in the layout.
    dockBarPanels_ = {camListPanel_, curCapturePanel_, curExpPanel_,   bbPanel_,    blPanel_,
                      curWBPanel_,   colorPanel_,      powerPanel_,    framePanel_, curChromaPanel_,
                      flipPanel_,    samplePanel_,     bitdepthPanel_, histPanel_,  dfcPanel_,
                      ffcPanel_,     fpncPanel_,       gainPanel_,     tecPanel_,   heatPanel_,
                      miscPanel_};
}

namespace
{

// The dock's scroll area: never narrower than its panels need, since its horizontal scroll bar
// is off and whatever sticks out at the right (the values beside the sliders) would be cut.
// The need changes as panels are shown, hidden, collapsed and filled for another camera.
class PanelScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    QSize minimumSizeHint() const override
    {
        QSize size = QScrollArea::minimumSizeHint();
        if (const QWidget *inner = widget())
            size.setWidth(qMax(DpiScale(320), inner->minimumSizeHint().width() +
                                                  verticalScrollBar()->sizeHint().width() +
                                                  2 * frameWidth()));
        return size;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The panels' layout changed: the dock asks for the new width.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

void WxCtrlPanel::initPanel()
{
    auto *scroll = new PanelScrollArea(this);
    auto *inner = new QWidget(scroll);
    innerLayout_ = new QVBoxLayout;
    for (WxPanel *p : layoutPanels_)
        innerLayout_->addWidget(p);
    innerLayout_->addStretch(1);
    innerLayout_->setSizeConstraint(QLayout::SetMinimumSize);
    innerLayout_->setContentsMargins(1, 1, 1, 1);
    innerLayout_->setSpacing(1);
    inner->setLayout(innerLayout_);
    inner->setContentsMargins(0, 0, 0, 0);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    connect(scroll->verticalScrollBar(), SIGNAL(valueChanged(int)), inner, SLOT(repaint()));
    auto *outer = new QVBoxLayout;
    outer->addWidget(scroll);
    outer->setContentsMargins(1, 1, 1, 1);
    setLayout(outer);
    setMaximumWidth(DpiScale(640));
}

bool WxCtrlPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == histPanel_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        histVisible_.store(event->type() == QEvent::Show && histPanel_->isVisible());
    return QWidget::eventFilter(watched, event);
}

// ---- Camera list ----

void WxCtrlPanel::enumUCamList()
{
    camListPanel_->clearCamList();
    const unsigned n = g_lib ? g_lib->DllEnumCamera(uDevices_) : 0;
    for (unsigned i = 0; i < n && i < 128; ++i) {
        const char *name = uDevices_[i].displayname;
        camListPanel_->addCam(
            QString::fromUtf8(name, int(strnlen(name, sizeof(uDevices_[i].displayname)))), 1,
            int(i));
    }
}

void WxCtrlPanel::enumSCamList()
{
    if (!WxSCameraF::m_pSCam)
        WxSCameraF::m_pSCam = new WXSCMOSCAMERALINUX;
    sDevices_ = WxSCameraF::m_pSCam->enumSCMOSDevice();
    for (int i = 0; i < sDevices_.size(); ++i)
        camListPanel_->addCam(sDevices_[i].name, 3, i);
    // Exactly one connection however often the list is rebuilt.
    disconnect(WxSCameraF::m_pSCam, &WXSCMOSCAMERALINUX::scmosHotPlug, this,
               &WxCtrlPanel::onEventHotPlug);
    connect(WxSCameraF::m_pSCam, &WXSCMOSCAMERALINUX::scmosHotPlug, this,
            &WxCtrlPanel::onEventHotPlug);
}

void WxCtrlPanel::enumNCamList()
{
    const int n = g_lib ? g_lib->Nam_Enum(nDevices_, 64) : 0;
    if (n <= 0)
        return;
    const QList<WXCamList> list = camListPanel_->getCamList();
    if (list.size() == 1 && list[0].type == 0)
        camListPanel_->clearCamList();
    for (int i = 0; i < n && i < 64; ++i) {
        const char *name = nDevices_[i].name;
        camListPanel_->addCam(
            QString::fromUtf8(name, int(strnlen(name, sizeof(nDevices_[i].name)))), 2, i);
    }
}

void WxCtrlPanel::enumCamList(bool skipNetwork)
{
    enumUCamList();
    if (get__SUPPORT_SCAM())
        enumSCamList();
    if (!skipNetwork && get__SUPPORT_NAM())
        enumNCamList();
    if (camListPanel_->getCamList().isEmpty())
        camListPanel_->addCam(g_ml ? g_ml->value("ids_nodevice") : QString("ids_nodevice"), 0, 0);
}

void WxCtrlPanel::onCamClicked(WXCamList entry)
{
    if (camera_)
        return;
    switch (entry.type) {
    case 1:
        if (entry.index < 0 || entry.index >= 128)
            return;
        uDevice_ = uDevices_[entry.index];
        camera_ = new WxUCamera(uDevice_);
        break;
    case 2:
        if (entry.index < 0 || entry.index >= 64)
            return;
        nDevice_ = nDevices_[entry.index];
        camera_ = new WxNCamera(nDevice_);
        break;
    case 3:
        if (entry.index < 0 || entry.index >= sDevices_.size())
            return;
        sDeviceId_ = sDevices_[entry.index].id;
        sDeviceName_ = sDevices_[entry.index].name;
        camera_ = new WxSCamera(sDevices_[entry.index]);
        break;
    default:
        return;
    }
    openCamera();
}

// ---- Open and close ----

void WxCtrlPanel::openCamera()
{
    if (!camera_)
        return;
    // A live view left behind by a lost camera shows its last frame under the loss notice;
    // the camera now opening gets a view of its own.
    if (g_mw) {
        if (WxView *old = g_mw->videoView()) {
            g_mw->tabWidget->removeTab(g_mw->tabWidget->indexOf(old));
            delete old;
        }
    }
    infoTimer_ = new QTimer(this);
    infoTimer_->setInterval(1000);
    connect(infoTimer_, &QTimer::timeout, this, &WxCtrlPanel::onShowVideoInfo);
    WxVideoView *view = g_mw ? g_mw->createVideoView() : nullptr;
    // The depth reported while the device opens must already reach the panels; only the kinds
    // that report one have the signal.
    if (hasSignal(camera_, SIGNAL(getBitdepth(int, int, bool)))) {
        wire(camera_, SIGNAL(getBitdepth(int, int, bool)), this,
             SLOT(UpdateBlackBalanceRange(int, int, bool)));
        wire(camera_, SIGNAL(getBitdepth(int, int, bool)), this,
             SLOT(UpdateBlackLevelRange(int, int, bool)));
    }
    // Any non-zero result is a failure: the camera objects answer 1 when the device does not
    // open, which must not leave a dead camera with a live tab and enabled panels.
    if (!view || camera_->openDevice() != 0) {
        delete view;
        closeDevice();
        emit errorOccured(eErrPreview);
        return;
    }
    const BITMAPINFOHEADER &h = camera_->header();
    g_mw->addViewTab(view, camera_->displayName(), h.biWidth, h.biHeight,
                     g_mw->getCurCalibration().resolution, true);
    g_mw->resetAdvStatus(true);
    g_mw->enableAutoCap(true);
    reConfigPanels();
    onAuxRectChanged();
    connect(camera_, &WxCamera::framesStopped, this, &WxCtrlPanel::onFramesStopped);
    connect(view, &WxVideoView::auxRectChanged, camera_, &WxCamera::onAuxRectChanged);
    connect(view, &WxVideoView::auxRectChangedFini, camera_, &WxCamera::onAuxRectChangedFini);
    if (!histPanel_->isCollapse())
        camera_->installHistCb(histogramCallback, this);
    infoTimer_->start(1000);
}

void WxCtrlPanel::closeDevice()
{
    // The panels' states and the camera's settings, written below, are told as one.
    CfgWriteRun run;
    savePanelsStatus();
    curCapturePanel_->triggerDone();
    if (g_mw) {
        g_mw->resetAdvStatus(false);
        g_mw->enableAutoCap(false);
    }
    if (infoTimer_) {
        infoTimer_->stop();
        delete infoTimer_;
        infoTimer_ = nullptr;
    }
    // Nothing is live any more: no rate, frame count, temperature, recording or time-lapse.
    emit notifyFpsInfo(QString());
    emit notifyTempInfo(QString());
    emit notifyRecordInfo(QString());
    emit notifyAutoCapInfo(QString());
    // A time-lapse ends with its camera; the shots it queued are still written, and its end
    // tells them.
    endAutoCapRun();
    ffcCapturing_ = false;
    if (camera_) {
        WxCamera *camera = camera_;
        camera->closeDevice();
        disConnectSignals();
        camera->disconnect(this);
        camera_ = nullptr;
        // This may run inside one of the camera's own signals (a device error reported through
        // sendEvent): the object goes once control is back in the event loop.
        camera->deleteLater();
    }
    enablePanels(false);
    if (g_mw)
        g_mw->updateQuickSave();
}

void WxCtrlPanel::closeView(eViewType type)
{
    if (type == eVideoView) {
        closeDevice();
        curCapturePanel_->clearComBox();
    } else if (type == eProView) {
        if (g_mw)
            g_mw->resetAdvStatus(camera_ != nullptr);
    }
}

void WxCtrlPanel::onEventHotPlug(QString)
{
    const QList<WXCamList> before = camListPanel_->getCamList();
    enumCamList(false);
    const QList<WXCamList> after = camListPanel_->getCamList();
    const bool shrank = after.size() < before.size();
    const bool replaced =
        before.size() == 1 && after.size() == 1 && before[0].type != 0 && after[0].type == 0;
    if ((shrank || replaced) && camera_)
        loseDevice(eErrRemoved);
}

void WxCtrlPanel::notifyEvent(unsigned int event, unsigned int value)
{
    if (event == 1) {
        onEventEnum();
        return;
    }
    if (camera_ && camera_->camType() == 2)
        emit camera_->eventOccurred(event, value);
}

void WxCtrlPanel::onEventEnum()
{
    const int n = g_lib ? g_lib->Nam_Enum(nDevices_, 64) : 0;
    if (qobject_cast<WxNCamera *>(camera_)) {
        bool found = false;
        for (int i = 0; i < n && i < 64 && !found; ++i)
            found = strncmp(nDevices_[i].id, nDevice_.id, sizeof(nDevice_.id)) == 0;
        if (!found)
            loseDevice(eErrRemoved);
    }
    enumCamList(false);
}

void WxCtrlPanel::loseDevice(eErrors error)
{
    closeDevice();
    // The live view stays with its last frame, marked so that it cannot pass for live video.
    if (auto *view = g_mw ? qobject_cast<WxVideoView *>(g_mw->videoView()) : nullptr)
        view->setNotice(g_ml ? g_ml->value("ids_surpriseremoval") : QString("ids_surpriseremoval"));
    emit errorOccured(error);
}

void WxCtrlPanel::onFramesStopped()
{
    if (auto *view = g_mw ? qobject_cast<WxVideoView *>(g_mw->videoView()) : nullptr)
        view->setNotice(g_ml ? g_ml->value("ids_noframe") : QString("ids_noframe"));
    // The rate field drops to 0 with the notice, not a second later.
    if (camera_ && g_mw && qobject_cast<WxVideoView *>(g_mw->curView))
        emit notifyFpsInfo(camera_->fpsInfo());
}

// ---- Histogram ----

void WxCtrlPanel::histogramCallback(const float *a, const float *b, const float *c, const float *d,
                                    void *ctx)
{
    if (ctx)
        static_cast<WxCtrlPanel *>(ctx)->histogramCb(a, b, c, d);
}

void WxCtrlPanel::histogramCb(const float *a, const float *b, const float *c, const float *d)
{
    // Library thread: copy, and post one delivery unless one is already waiting; the newest
    // copy wins. Nothing here waits for the GUI thread.
    if (!histVisible_.load() || !a || !b || !c || !d)
        return;
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(histMutex_);
        std::memcpy(histogram_[0], d, sizeof(histogram_[0]));
        std::memcpy(histogram_[1], c, sizeof(histogram_[1]));
        std::memcpy(histogram_[2], b, sizeof(histogram_[2]));
        std::memcpy(histogram_[3], a, sizeof(histogram_[3]));
        post = !histPending_;
        histPending_ = true;
    }
    if (post)
        QMetaObject::invokeMethod(this, "deliverHistogram", Qt::QueuedConnection);
}

void WxCtrlPanel::deliverHistogram()
{
    float copy[4][256];
    {
        std::lock_guard<std::mutex> lock(histMutex_);
        std::memcpy(copy, histogram_, sizeof(copy));
        histPending_ = false;
    }
    if (histPanel_->isVisible())
        histPanel_->setHistogram(copy);
}

void WxCtrlPanel::onHistPanelHideStatusChanged(int type)
{
    if (type != 9 || !camera_)
        return;
    if (histPanel_->isCollapse() && (!histPanel_->isBarMode() || histPanel_->isHidden()))
        camera_->installHistCb(nullptr, nullptr);
    else
        camera_->installHistCb(histogramCallback, this);
}

// ---- Status bar ----

void WxCtrlPanel::onShowVideoInfo()
{
    if (camera_)
        camera_->checkFrameFlow();
    if (!camera_ || !g_mw || !qobject_cast<WxVideoView *>(g_mw->curView))
        return;
    emit notifyFpsInfo(camera_->fpsInfo());
    emit notifyTempInfo(camera_->tempInfo(true));
    emit notifyRecordInfo(camera_->recordInfo());
    emit notifyAutoCapInfo(camera_->autoCapInfo());
    emit notifyProfileInfo();
}

/*
 * Runs one camera through a WxSCMOS device made by the shared factory. openDevice starts the
 * device, builds the parameter block, sends it to the device, and then sizes the frame buffer and
 * connects the frames; closeDevice stores the settings and takes this down. Frames reach
 * onImageCome on the emitting thread, are copied, flipped where the device cannot do it, and go on
 * to recording, display and either processing or saving. The panel's slots work on the device and
 * answer with events, while a timer polls what the automatic modes change. cur_ holds the present
 * values, dft_ the defaults.
 */
#include "app/camera/wxscamera.h"

#include <cstring>

#include <QTimer>

#include "app/app_globals.h"
#include "app/camera/roi_mirror.h"
#include "app/camera/wxscmos.h"
#include "app/map_loader.h"
#include "app/pixel_helpers.h"
#include "app/settings_access.h"
#include "app/shell_helpers.h"

// Starts null, and openDevice fails with 1 until a factory object has been put here.
WXSCMOSCAMERALINUX *WxSCameraF::m_pSCam = nullptr;

namespace
{

// The largest 32-bit signed value, the upper limit where no device query has given one; it fits a
// long of either size.
constexpr qint64 kMax = 2147483647;
constexpr int kMonitorMs = 500;

// Fills a record from a device query that writes minimum, maximum and default.
template <typename Query> void fill(stParam &p, Query query)
{
    // The longs start from the record, so a query that writes nothing leaves it as it was. Queries
    // take minimum, maximum, default, while setParam takes the value first.
    long min = long(p.min), max = long(p.max), def = long(p.value);
    query(&min, &max, &def);
    p.min = min;
    p.max = max;
    p.value = def;
}

qint64 log2Seconds(qint64 us)
{
    logExpTime(&us);
    return us;
}

qint64 pow2Us(qint64 exponent)
{
    powExpTime(&exponent);
    return exponent;
}

} // namespace

// Opens nothing. Both regions start as invalid rectangles (width and height -1), which
// reCalAuxRect passes over.
WxSCamera::WxSCamera(const tagWXSCMOSDev &entry, int kind)
    : entry_(entry), expRect_(0, 0, -1, -1), wbRect_(0, 0, -1, -1), kind_(kind)
{
}

WxSCamera::~WxSCamera()
{
    closeDevice();
}

int WxSCamera::camType() const
{
    return device_ ? device_->type() : kind_;
}

QString WxSCamera::displayName() const
{
    return (g_ml ? g_ml->value("ids_video") : QString("ids_video")) + "[" + entry_.name + "]";
}

bool WxSCamera::xuCtrl() const
{
    return device_ && device_->xu();
}

bool WxSCamera::isWBSupp() const
{
    return device_ && device_->isWBSupp();
}

void WxSCamera::resolution(int *w, int *h) const
{
    *w = 0;
    *h = 0;
    // Without a device the size stays 0 x 0, which saveParamsCfg tests before dividing by it.
    if (device_)
        device_->getResolution(w, h);
}

int WxSCamera::openDevice()
{
    closeDevice();
    if (!WxSCameraF::m_pSCam)
        return 1;
    device_ = WxSCameraF::m_pSCam->createSCMOSCamera(entry_.id);
    if (!device_)
        return 1;
    // A device that did not start is deleted directly; closeDevice would store settings that were
    // never loaded for it.
    if (!device_->startSCMOSCamera()) {
        delete device_;
        device_ = nullptr;
        return 1;
    }
    // Comes before the size is read, because setParams selects the preview resolution that the
    // header and buffer must match. It also deletes the block.
    setParams(loadParamsCfg());
    int w = 0, h = 0;
    resolution(&w, &h);
    setHeaderSize(w, h);
    if (!newFrameBuffer()) {
        closeDevice();
        return 1;
    }
    // Connected only once the buffer exists. A direct connection runs onImageCome on the emitting
    // thread, and the emitter waits for it, so the data pointer need only last for the call.
    connect(device_, &WxSCMOS::imageCome, this, &WxSCamera::onImageCome, Qt::DirectConnection);
    initResList();
    loadAuxRect();
    monitor_ = new QTimer(this);
    monitor_->setInterval(kMonitorMs);
    connect(monitor_, &QTimer::timeout, this, &WxSCamera::onMonitor);
    monitor_->start();
    frameClock_.start();
    return 0;
}

void WxSCamera::closeDevice()
{
    if (!device_)
        return;
    if (recording_)
        stopRec();
    // A live-processing engine calls back into this object from its threads; it must not
    // outlive the stream that feeds it.
    if (isProcessing())
        stopProcess();
    // Must come while device_ is set: saveParamsCfg does nothing without it and needs the
    // resolution to scale the regions.
    saveParamsCfg();
    // The stream stops before the buffer goes, since onImageCome copies into frame_.
    device_->stopSCMOSCamera();
    delete[] frame_;
    frame_ = nullptr;
    delete device_;
    device_ = nullptr;
    if (monitor_) {
        monitor_->stop();
        delete monitor_;
        monitor_ = nullptr;
    }
    libFrameCount_ = 0;
}

void WxSCamera::enableQuickSave(bool)
{
    ++quickSavesAsked_;
}

void WxSCamera::initResList()
{
    if (device_)
        resList_ = device_->getSupportResolution();
}

// ---- Parameter block ----

CameraParam *WxSCamera::loadParamsCfg()
{
    // The caller owns the block; openDevice hands it to setParams, which deletes it.
    if (!device_)
        return nullptr;
    auto *b = new CameraParam;
    std::memset(b, 0, sizeof(*b));
    CameraParam &p = *b;
    setParam(p[0], 0, 0, 0, true);
    setParam(p[2], 1, 0, 1, false);
    setParam(p[3], 0, 0, kMax, true);
    setParam(p[4], 0, 0, kMax, false);
    setParam(p[5], 0, 0, 0, true);
    setParam(p[8], 0, 0, 100, false);
    for (int i : {9, 11, 12, 13, 14, 15})
        setParam(p[i], 0, 0, kMax, false);
    setParam(p[10], 0, 0, 1, false);
    for (int i : {16, 17, 18, 19, 20})
        setParam(p[i], 0, 0, kMax, true);
    setParam(p[21], 2, 0, 2, true);
    setParam(p[22], 0, 0, 1, false);
    setParam(p[23], 0, 0, kMax, false);
    for (int i : {24, 25, 26})
        setParam(p[i], 0, 0, 1, true);
    for (int i : {27, 28, 30, 32})
        setParam(p[i], 0, 0, 1, false);
    setParam(p[33], 1, 1, 65534, false);

    const int resolutions = device_->getSupportResolution().size();
    p[0].max = resolutions;
    p[1].max = resolutions;
    p[2].supported = device_->isAutoExposureSupport();
    p[4].supported = device_->isBacklightCompensationSupport();
    p[6].supported = false;
    p[12].supported = device_->isAutoWhiteBalanceSupport();
    fill(p[5], [this](long *a, long *b2, long *c) { device_->getDefaultExposureTime(a, b2, c); });
    fill(p[7], [this](long *a, long *b2, long *c) { device_->getDefaultGain(a, b2, c); });
    p[7].supported = device_->isGainSupported();
    if (device_->isTemptureSupported()) {
        fill(p[8],
             [this](long *a, long *b2, long *c) { device_->getDefaultColorTempture(a, b2, c); });
        p[8].supported = true;
    }
    p[23].value = device_->getPowerFrequency();
    // What the device cannot flip, onImageCome flips in the copied frame. Rows stand for the
    // vertical flip, columns for the horizontal one; setParams and the flip slots send the device
    // only the flips it supports.
    swFlipRows_ = !device_->isSupportFlip(eFlipV);
    swFlipCols_ = !device_->isSupportFlip(eFlipH);
    struct {
        int index;
        void (WxSCMOS::*query)(long *, long *, long *);
    } const colour[] = {{21, &WxSCMOS::getDefaultHue},
                        {18, &WxSCMOS::getDefaultSaturation},
                        {22, &WxSCMOS::getDefaultBrightness},
                        {20, &WxSCMOS::getDefaultContrast},
                        {19, &WxSCMOS::getDefaultGamma}};
    for (const auto &c : colour)
        if (p[c.index].supported)
            fill(p[c.index], [&](long *a, long *b2, long *d) { (device_->*c.query)(a, b2, d); });

    // Copied before loadParams works on the block: dft_ keeps the defaults for the default
    // buttons, and cur_ gets the block after loading.
    dft_ = p;
    loadParams(group().constData(), b);
    cur_ = p;
    return b;
}

void WxSCamera::setParams(CameraParam *block)
{
    // Takes ownership of the block and deletes it, also when there is no device. Null is accepted,
    // as loadParamsCfg returns it without a device.
    if (!block)
        return;
    if (!device_) {
        delete block;
        return;
    }
    const CameraParam &p = *block;
    WxSCMOS &d = *device_;
    d.setPreviewResolution(int(cur_[0].value));
    if (p[2].supported)
        d.setAutoExposure(p[2].value != 0);
    if (p[3].supported)
        d.setTarget(long(p[3].value));
    if (p[5].supported)
        d.setExposureTime(long(p[5].value));
    if (p[7].supported)
        d.setGain(long(p[7].value));
    if (p[12].supported)
        d.setAutoWhiteBalance(int(p[12].value));
    // Manual gains and temperature are sent only with auto white balance off, so they do not work
    // against it.
    if (p[12].value == 0) {
        if (p[13].supported)
            d.setWBRed(long(p[13].value));
        if (p[14].supported)
            d.setWBGreen(long(p[14].value));
        if (p[15].supported)
            d.setWBBlue(long(p[15].value));
        if (p[8].supported)
            d.setColorTempture(long(p[8].value));
    }
    if (p[21].supported)
        d.setHue(long(p[21].value));
    if (p[18].supported)
        d.setSaturation(long(p[18].value));
    if (p[22].supported)
        d.setBrightness(long(p[22].value));
    if (p[20].supported)
        d.setContrast(long(p[20].value));
    if (p[19].supported)
        d.setGamma(long(p[19].value));
    if (p[23].supported)
        d.setPowerFrequency(ePower(p[23].value));
    if (p[28].supported)
        d.setColorMode(eColor(p[28].value));
    if (!swFlipCols_)
        d.setFlipMode(eFlipH, int(p[26].value));
    if (!swFlipRows_)
        d.setFlipMode(eFlipV, int(p[27].value));
    if (p[16].supported)
        d.setSharpness(long(p[16].value));
    if (p[17].supported)
        d.setDenoise(long(p[17].value));
    delete block;
}

void WxSCamera::saveParamsCfg()
{
    if (!device_ || entry_.name.isEmpty())
        return;
    int w = 0, h = 0;
    resolution(&w, &h);
    const QByteArray grp = group();
    CfgWriteRun run; // the regions and the parameters are told as one
    // Guards the divisions below; with no size the regions are left out, but the parameters are
    // still stored.
    if (w > 0 && h > 0) {
        struct {
            const QRect &rect;
            const char *keys[4];
        } const rects[] = {
            {wbRect_, {"WBRectLeftP", "WBRectTopP", "WBRectRightP", "WBRectBottomP"}},
            {expRect_, {"ExpRectLeftP", "ExpRectTopP", "ExpRectRightP", "ExpRectBottomP"}},
        };
        for (const auto &r : rects) {
            // Edges are stored in thousandths of the frame, so they carry over to another
            // resolution: a left edge of 640 in a width of 1280 is stored as 500. The qint64 cast
            // keeps the product from overflowing an int.
            cfgWrite(grp.constData(), r.keys[0], qint64(r.rect.left()) * 1000 / w);
            cfgWrite(grp.constData(), r.keys[1], qint64(r.rect.top()) * 1000 / h);
            cfgWrite(grp.constData(), r.keys[2], qint64(r.rect.right()) * 1000 / w);
            cfgWrite(grp.constData(), r.keys[3], qint64(r.rect.bottom()) * 1000 / h);
        }
    }
    saveParams(grp.constData());
}

// ---- ROI ----

void WxSCamera::loadAuxRect()
{
    if (!device_)
        return;
    int w = 0, h = 0;
    resolution(&w, &h);
    const QByteArray grp = group();
    auto read = [&](const char *prefix) {
        const QByteArray p(prefix);
        auto key = [&](const char *side) {
            const bool right = side[0] == 'R' || side[0] == 'B';
            // The fallback is 400 for left and top and 600 for right and bottom, the middle fifth:
            // in 1280 x 720 that is 512 to 768 across and 288 to 432 down.
            return cfgRead(grp.constData(), (p + "Rect" + side + "P").constData(),
                           right ? 600 : 400, 0, 1000);
        };
        const qint64 l = key("Left"), t = key("Top"), r = key("Right"), b = key("Bottom");
        return QRect(QPoint(int(l * w / 1000), int(t * h / 1000)),
                     QPoint(int(r * w / 1000), int(b * h / 1000)));
    };
    wbRect_ = read("WB");
    expRect_ = read("Exp");
    // Copies are passed because onAuxRectChanged takes a reference and assigns to these same
    // members. The calls send both regions to the device, mirrored by the flip states in cur_, so
    // cur_ must be loaded first.
    onAuxRectChanged(QRect(wbRect_), eAuxWB);
    onAuxRectChanged(QRect(expRect_), eAuxAE);
}

void WxSCamera::onAuxRectChanged(const QRect &rect, eAuxRectType kind)
{
    if (!device_)
        return;
    int w = 0, h = 0;
    resolution(&w, &h);
    // The members keep the region as the view shows it; the device gets it mirrored by the flips
    // in force.
    const QRect m = mirrorRoi(rect, w, h, cur_[26].value != 0, cur_[27].value != 0);
    if (kind == eAuxWB) {
        wbRect_ = rect;
        device_->setROI(QRectF(m.left(), m.top(), m.width(), m.height()));
    } else if (kind == eAuxAE) {
        expRect_ = rect;
        device_->setExpROI(m);
    }
}

void WxSCamera::reCalAuxRect()
{
    if (!device_)
        return;
    // The device holds the region in its own coordinates, so it is mirrored below before the view
    // uses it.
    expRect_ = device_->getExpROI();
    int w = 0, h = 0;
    resolution(&w, &h);
    for (QRect *r : {&expRect_, &wbRect_})
        if (r->isValid())
            *r = mirrorRoi(*r, w, h, cur_[26].value != 0, cur_[27].value != 0);
    emit auxRectChanged();
}

void WxSCamera::getRects(QRect &, QRect &autoExposure, QRect &whiteBalance)
{
    autoExposure = expRect_;
    whiteBalance = wbRect_;
}

// ---- Exposure slider (base 2) ----

void WxSCamera::_expSliderRange(long min, long max, int *first, int *last)
{
    // The two conversions below count from expMin_, so this must run before them. Positions start
    // at 1: exponents of -10 for min and 1 for max give a last position of 1 + 10 + 1 = 12.
    expMin_ = min;
    expMax_ = max;
    sliderFirst_ = 1;
    sliderLast_ = int(log2Seconds(max) - log2Seconds(min) + 1);
    if (first)
        *first = sliderFirst_;
    if (last)
        *last = sliderLast_;
}

int WxSCamera::_real2ExpSlider(long us)
{
    // The shortest time gives position 1. Exponents are whole numbers, so times between two steps
    // share a position.
    return int(1 + log2Seconds(us) - log2Seconds(expMin_));
}

long WxSCamera::_expSlider2Real(int position)
{
    // The reverse: position 1 gives the exponent of expMin_, and each further position adds 1 to
    // it. A time turned into a position and back may come out rounded to its step.
    return long(pow2Us(log2Seconds(expMin_) + position - 1));
}

// ---- Frames ----

void WxSCamera::onImageCome(void *data, int w, int h)
{
    // Frames whose size is not the header's are dropped, such as one still under way when the
    // resolution changes; the copy below takes biSizeImage bytes and relies on the match.
    if (!device_ || !frame_ || w != header_.biWidth || h != header_.biHeight)
        return;
    std::memcpy(frame_, data, header_.biSizeImage);
    if (swFlipRows_ && cur_[27].value)
        vFlipData(frame_, w, h);
    if (swFlipCols_ && cur_[26].value)
        hFlipData(frame_, w, h);
    // The recording takes every frame, also while stitching or depth of field runs on the
    // same stream.
    if (recording_)
        doImageRecord(frame_, w, h);
    doImageShow(frame_, w, h);
    if (autoCapOn_ && !autoCapTimer_)
        doImageAutoCap();
    if (isProcessing()) {
        doImageProcess(frame_, w, h, 8);
    } else {
        doQuickSave(frame_, w, h);
        doImageSnap(frame_, w, h);
    }
    // The rate is an average since frameClock_ started, not a momentary one: 60 frames in 2000 ms
    // give 30. While the clock reads 0 ms the rate is 0, which avoids a division by zero.
    ++libFrameCount_;
    const qint64 ms = frameClock_.isValid() ? frameClock_.elapsed() : 0;
    const float rate = ms > 0 ? float(libFrameCount_) * 1000.0f / float(ms) : 0.0f;
    libFrameRate_ = rate;
    measuredFrameRate_ = rate;
}

void WxSCamera::onCurPreviewResIndexChanged(int index)
{
    if (index < 0 || !device_ || index == cur_[0].value)
        return;
    cur_[0].value = index;
    cur_[1].value = index;
    device_->setPreviewResolution(index);
    int w = 0, h = 0;
    resolution(&w, &h);
    // The header must follow the device's new size, or onImageCome would drop the new frames; the
    // buffer is then made to match.
    setHeaderSize(w, h);
    if (!newFrameBuffer())
        notify(0, eErrPreview);
    // Count and clock both start again in this slot, or the rate would mix two resolutions.
    libFrameCount_ = 0;
    // Regions are stored in thousandths, so reading them again fits them to the new size.
    loadAuxRect();
    notify(28, 0);
    frameClock_.restart();
}

void WxSCamera::onRecordVideoClicked(bool)
{
    if (!device_)
        return;
    int w = 0, h = 0;
    resolution(&w, &h);
    doRecVideo(w, h);
    notify(37, 0);
}

void WxSCamera::onCaptureImageClicked(bool)
{
    if (device_)
        ++snapsAsked_;
}

// ---- Monitor ----

void WxSCamera::onMonitor()
{
    if (!device_)
        return;
    // Under auto exposure the device moves time and gain by itself, so they are polled. Only a
    // changed value is stored and announced, which keeps an idle panel quiet.
    if (cur_[2].value) {
        if (cur_[5].supported) {
            const long t = device_->getExposureTime();
            if (t != cur_[5].value) {
                cur_[5].value = t;
                notify(12, t);
            }
        }
        if (cur_[7].supported) {
            const long g = device_->getGain();
            if (g != cur_[7].value) {
                cur_[7].value = g;
                notify(11, g);
            }
        }
    }
    // The same applies to the temperature and the three gains under auto white balance; with it
    // off none of them is read.
    if (cur_[12].value) {
        if (cur_[12].supported) {
            const long t = device_->getColorTempture();
            if (t != cur_[8].value) {
                cur_[8].value = t;
                notify(17, t);
            }
        }
        struct {
            int index, event;
            long (WxSCMOS::*read)();
        } const gains[] = {{13, 18, &WxSCMOS::getWBRed},
                           {14, 19, &WxSCMOS::getWBGreen},
                           {15, 20, &WxSCMOS::getWBBlue}};
        for (const auto &g : gains) {
            if (!cur_[g.index].supported)
                continue;
            const long v = (device_->*g.read)();
            if (v != cur_[g.index].value) {
                cur_[g.index].value = v;
                notify(g.event, v);
            }
        }
    }
}

// ---- Slots ----

void WxSCamera::onExpTimeValueChanged(int us)
{
    if (!device_ || !cur_[5].supported)
        return;
    // The choice is remembered and announced in either mode, but written to the device only with
    // auto exposure off, when the device does not set the time itself.
    cur_[5].value = us;
    if (cur_[2].value == 0)
        device_->setExposureTime(us);
    notify(8, us);
}

void WxSCamera::onAutoExpStateChanged(int state)
{
    if (!device_)
        return;
    device_->setAutoExposure(state != 0);
    cur_[2].value = state != 0;
}

void WxSCamera::onExpDftClicked(bool)
{
    if (!device_)
        return;
    if (dft_[2].supported)
        notify(5, dft_[2].value);
    // With auto exposure as the default only the target is announced, otherwise time and gain.
    // This slot sends events and writes nothing to the device itself.
    if (dft_[2].value == 0) {
        if (dft_[5].supported)
            notify(12, dft_[5].value);
        if (dft_[7].supported)
            notify(11, dft_[7].value);
    } else if (dft_[3].supported) {
        notify(6, dft_[3].value);
    }
    notify(37, 1);
}

void WxSCamera::onExpTgtValueChanged(int value)
{
    if (!device_ || !cur_[3].supported)
        return;
    cur_[3].value = value;
    device_->setTarget(value);
    notify(6, value);
}

void WxSCamera::onExpGainValueChanged(int value)
{
    if (!device_ || !cur_[7].supported)
        return;
    cur_[7].value = value;
    if (cur_[2].value == 0)
        device_->setGain(value);
    notify(9, value);
}

void WxSCamera::onPanelHideStatusChanged(int kind)
{
    if (device_ && (kind == 1 || kind == 2))
        reCalAuxRect();
}

void WxSCamera::onAWBStateChanged(int state)
{
    if (!device_)
        return;
    device_->setAutoWhiteBalance(state);
    cur_[12].value = state;
    emit auxRectChanged();
    notify(14, state);
}

void WxSCamera::onWBClicked(bool)
{
    if (!device_)
        return;
    device_->setAWBOnePush();
    notify(18, dft_[13].value);
    notify(19, dft_[14].value);
    notify(20, dft_[15].value);
    notify(37, 2);
}

void WxSCamera::onWBDftClicked(bool)
{
    if (!device_)
        return;
    if (dft_[15].supported) {
        device_->setWBBlue(long(dft_[15].value));
        notify(20, dft_[15].value);
    }
    if (dft_[14].supported) {
        device_->setWBGreen(long(dft_[14].value));
        notify(19, dft_[14].value);
    }
    if (dft_[13].supported) {
        device_->setWBRed(long(dft_[13].value));
        notify(18, dft_[13].value);
    }
    if (dft_[8].supported) {
        notify(17, dft_[8].value);
        notify(14, device_->isAutoWhiteBalanceSupport());
    }
    notify(37, 2);
}

void WxSCamera::onWBTempValueChanged(int value)
{
    if (!device_ || !dft_[8].supported)
        return;
    cur_[8].value = value;
    device_->setColorTempture(value);
    notify(17, value);
}

void WxSCamera::onWBRValueChanged(int value)
{
    if (!device_ || !cur_[13].supported)
        return;
    // Stored before the device gets it, so onMonitor finds no difference to announce if the device
    // reports the value back unchanged. The green and blue slots do the same.
    cur_[13].value = value;
    device_->setWBRed(value);
    notify(18, value);
}

void WxSCamera::onWBGValueChanged(int value)
{
    if (!device_ || !cur_[14].supported)
        return;
    cur_[14].value = value;
    device_->setWBGreen(value);
    notify(19, value);
}

void WxSCamera::onWBBValueChanged(int value)
{
    if (!device_ || !cur_[15].supported)
        return;
    cur_[15].value = value;
    device_->setWBBlue(value);
    notify(20, value);
}

void WxSCamera::onWBMode(int mode)
{
    if (!device_)
        return;
    device_->setWBMode(eWBMode(mode));
    // On a change to mode 0 the gains kept in cur_ are written to the device again.
    if (mode == 0) {
        device_->setWBBlue(long(cur_[15].value));
        device_->setWBGreen(long(cur_[14].value));
        device_->setWBRed(long(cur_[13].value));
    }
    notify(15, mode);
}

void WxSCamera::onColorDftClicked(bool)
{
    if (!device_)
        return;
    // Each row pairs a record with its event and setter. Record and event numbers differ:
    // saturation is record 18 but event 22.
    struct {
        int index, event;
        void (WxSCMOS::*set)(long);
    } const colour[] = {{21, 21, &WxSCMOS::setHue},
                        {22, 25, &WxSCMOS::setBrightness},
                        {18, 22, &WxSCMOS::setSaturation},
                        {20, 24, &WxSCMOS::setContrast},
                        {19, 23, &WxSCMOS::setGamma}};
    for (const auto &c : colour) {
        if (!dft_[c.index].supported)
            continue;
        (device_->*c.set)(long(dft_[c.index].value));
        notify(c.event, dft_[c.index].value);
    }
    notify(37, 3);
}

void WxSCamera::onHueValueChanged(int value)
{
    if (!device_ || !cur_[21].supported)
        return;
    cur_[21].value = value;
    device_->setHue(value);
    notify(21, value);
}

void WxSCamera::onSatValueChanged(int value)
{
    if (!device_ || !cur_[18].supported)
        return;
    cur_[18].value = value;
    device_->setSaturation(value);
    notify(22, value);
}

void WxSCamera::onBriValueChanged(int value)
{
    if (!device_ || !cur_[22].supported)
        return;
    cur_[22].value = value;
    device_->setBrightness(value);
    notify(25, value);
}

void WxSCamera::onContrastValueChanged(int value)
{
    if (!device_ || !cur_[20].supported)
        return;
    cur_[20].value = value;
    device_->setContrast(value);
    notify(24, value);
}

void WxSCamera::onGammaValueChanged(int value)
{
    if (!device_ || !cur_[19].supported)
        return;
    cur_[19].value = value;
    device_->setGamma(value);
    notify(23, value);
}

void WxSCamera::onLightFrequencyClicked(int index, bool)
{
    if (!device_)
        return;
    if (cur_[23].supported) {
        // The panel lists AC 60 Hz, AC 50 Hz and DC.
        static const ePower kPower[] = {ePowerAC60, ePowerAC50, ePowerDC};
        // Guards the table: only indexes 0 to 2 have an entry, and index 1 sends ePowerAC50.
        if (index >= 0 && index <= 2)
            device_->setPowerFrequency(kPower[index]);
        cur_[23].value = index;
    }
    // The exposure time is read back after the switch, so cur_ and the panel hold what the device
    // now uses.
    if (cur_[5].supported) {
        cur_[5].value = device_->getExposureTime();
        notify(8, cur_[5].value);
    }
}

void WxSCamera::onColorModeClicked(int mode, bool)
{
    if (!device_ || !cur_[28].supported)
        return;
    cur_[28].value = mode;
    device_->setColorMode(eColor(mode));
}

void WxSCamera::onVFlipClicked(bool on)
{
    if (!device_ || !cur_[27].supported)
        return;
    // Set before reCalAuxRect, which mirrors the regions by it; onImageCome also reads it for each
    // frame when the flip is done in software.
    cur_[27].value = on;
    if (!swFlipRows_)
        device_->setFlipMode(eFlipV, on);
    reCalAuxRect();
}

void WxSCamera::onHFlipClicked(bool on)
{
    if (!device_ || !cur_[26].supported)
        return;
    cur_[26].value = on;
    if (!swFlipCols_)
        device_->setFlipMode(eFlipH, on);
    reCalAuxRect();
}

void WxSCamera::onSharpnessValueChanged(int value)
{
    if (!device_ || !cur_[16].supported)
        return;
    cur_[16].value = value;
    device_->setSharpness(value);
    notify(31, value);
}

void WxSCamera::onDenoiseValueChanged(int value)
{
    if (!device_ || !cur_[17].supported)
        return;
    cur_[17].value = value;
    device_->setDenoise(value);
    notify(32, value);
}

void WxSCamera::onMiscDftClicked()
{
    if (!device_)
        return;
    // Announces the defaults only; no setter of the device is called here.
    if (cur_[17].supported)
        notify(32, dft_[17].value);
    if (cur_[16].supported)
        notify(31, dft_[16].value);
    notify(37, 4);
}

/*
 * Carries out camera settings as V4L2 control calls on the descriptor in the device record and
 * leaves streaming to the capture object cam_. The settings go through queryCtrl(), setCtrl() and
 * readCtrl(), which make no device call while the descriptor is negative. Both objects work on the
 * same record, so cam_ is made after it and deleted before it. A finished frame is announced by
 * cam_, fetched in onFrameReady() and passed on through imageCome().
 */
#include "app/camera/wxscmoslinux.h"

#include <algorithm>
#include <cmath>

#include <linux/videodev2.h>

#include "app/app_globals.h"
#include "app/camera/scam_linux.h"
#include "app/camera/v4l2_sys.h"
#include "app/camera/wxlibloader.h"

WXSCMOSLINUX::WXSCMOSLINUX(v4l2_device *record, QObject *parent) : WxSCMOS(parent), dev_(record)
{
    type_ = 3;
    xu_ = false;
    // Runs on the record before the capture object is built on it; getSupportResolution() later
    // reads the record's format table without asking the device again.
    enum_device(dev_.get());
    cam_ = new SCamLinux(dev_.get(), this);
    connect(cam_, &SCamLinux::frameReady, this, &WXSCMOSLINUX::onFrameReady);
    connect(cam_, &SCamLinux::deviceLost, this, &WXSCMOSLINUX::deviceLost);
}

WXSCMOSLINUX::~WXSCMOSLINUX()
{
    // The thread works on the record: it goes first.
    delete cam_;
    cam_ = nullptr;
    stopCap();
}

bool WXSCMOSLINUX::startSCMOSCamera()
{
    return cam_->startRunning();
}

void WXSCMOSLINUX::stopSCMOSCamera()
{
    cam_->stopRunning();
}

QList<QSize> WXSCMOSLINUX::getSupportResolution()
{
    // Rebuilt on each call, so repeated calls do not append duplicates; it stays empty when the
    // record holds no YUYV format.
    resList_.clear();
    const int f = yuyvFormatIndex(dev_.get());
    if (f >= 0) {
        const v4l2_format_entry &e = dev_->formats[f];
        for (uint64_t j = 0; j < e.sizeCount; ++j)
            resList_.append(
                QSize(int(e.sizes[j].size.discrete.width), int(e.sizes[j].size.discrete.height)));
    }
    return resList_;
}

void WXSCMOSLINUX::setPreviewResolution(int index)
{
    // Until getSupportResolution() has filled the list, any index is out of range and the call
    // does nothing.
    if (index < 0 || index >= resList_.size())
        return;
    const QSize s = resList_[index];
    // V4L2 refuses a format change while buffers are in use, so the stream stops first. It is
    // started afterwards even if it was not running before, and a failed start is not reported
    // here.
    cam_->stopRunning();
    cam_->setPreviewResolution(s.width(), s.height());
    cam_->startRunning();
}

void WXSCMOSLINUX::getResolution(int *width, int *height)
{
    cam_->getPreviewResolution(width, height);
}

// Reads a control's range, or with three null pointers just tells whether the driver knows the
// control, which is how the support checks use it. On failure the outputs are left untouched, so
// callers preset them.
bool WXSCMOSLINUX::queryCtrl(unsigned id, long *min, long *max, long *def)
{
    v4l2_queryctrl q{};
    q.id = id;
    if (dev_->fd < 0 || v4l2Sys()->ioctl(dev_->fd, VIDIOC_QUERYCTRL, &q) < 0)
        return false;
    if (min)
        *min = q.minimum;
    if (max)
        *max = q.maximum;
    if (def)
        *def = q.default_value;
    return true;
}

// A value the driver refuses goes unreported, since the result of the call is dropped.
void WXSCMOSLINUX::setCtrl(unsigned id, long value)
{
    if (dev_->fd < 0)
        return;
    v4l2_control c{};
    c.id = id;
    c.value = int32_t(value);
    v4l2Sys()->ioctl(dev_->fd, VIDIOC_S_CTRL, &c);
}

// Returns 0 on failure, which a caller cannot tell from a control that really stands at 0.
long WXSCMOSLINUX::readCtrl(unsigned id)
{
    v4l2_control c{};
    c.id = id;
    if (dev_->fd < 0 || v4l2Sys()->ioctl(dev_->fd, VIDIOC_G_CTRL, &c) < 0)
        return 0;
    return c.value;
}

bool WXSCMOSLINUX::isAutoExposureSupport()
{
    return queryCtrl(V4L2_CID_EXPOSURE_AUTO, nullptr, nullptr, nullptr);
}

void WXSCMOSLINUX::setAutoExposure(bool on)
{
    // Aperture priority is the automatic mode UVC cameras commonly offer: the device picks the
    // time itself. A time set by hand holds only in manual mode.
    setCtrl(V4L2_CID_EXPOSURE_AUTO, on ? V4L2_EXPOSURE_APERTURE_PRIORITY : V4L2_EXPOSURE_MANUAL);
}

bool WXSCMOSLINUX::isBacklightCompensationSupport()
{
    return queryCtrl(V4L2_CID_BACKLIGHT_COMPENSATION, nullptr, nullptr, nullptr);
}

void WXSCMOSLINUX::setBacklightCompensation()
{
    setCtrl(V4L2_CID_BACKLIGHT_COMPENSATION, 1);
}

// The absolute exposure control counts in units of 100 µs.
long WXSCMOSLINUX::getExposureTime()
{
    // A control value of 156 gives 15600 µs; a failed read gives 0.
    return 100 * readCtrl(V4L2_CID_EXPOSURE_ABSOLUTE);
}

void WXSCMOSLINUX::getDefaultExposureTime(long *min, long *max, long *def)
{
    // The device is asked once and the answer kept. A failed query stores nothing and leaves the
    // outputs alone, so the next call tries again. A control range of 3 to 2047 with default 250
    // is kept as 300, 204700 and 25000.
    if (expMin_ < 0 || expMax_ < 0 || expDef_ < 0) {
        long lo, hi, d;
        if (!queryCtrl(V4L2_CID_EXPOSURE_ABSOLUTE, &lo, &hi, &d))
            return;
        expMin_ = 100 * lo;
        expMax_ = 100 * hi;
        expDef_ = 100 * d;
    }
    *min = expMin_;
    *max = expMax_;
    *def = expDef_;
}

void WXSCMOSLINUX::setExposureTime(long us)
{
    long lo = -1, hi = -1, d = -1;
    getDefaultExposureTime(&lo, &hi, &d);
    // Rounds to the nearest unit: 15640 µs becomes 156 and 15650 µs becomes 157.
    long value = std::lround(double(us) / 100.0);
    // The limits are divided back into control units before clamping: with a minimum of 300 µs, a
    // request for 120 µs rounds to 1 and is raised to 3. With the range unknown, the value is sent
    // as it is.
    if (lo >= 0 && hi >= lo)
        value = std::clamp(value, lo / 100, hi / 100);
    setCtrl(V4L2_CID_EXPOSURE_ABSOLUTE, value);
}

long WXSCMOSLINUX::getGain()
{
    return readCtrl(V4L2_CID_GAIN);
}

void WXSCMOSLINUX::getDefaultGain(long *min, long *max, long *def)
{
    queryCtrl(V4L2_CID_GAIN, min, max, def);
}

void WXSCMOSLINUX::setGain(long value)
{
    setCtrl(V4L2_CID_GAIN, value);
}

bool WXSCMOSLINUX::isWBSupp()
{
    // Judged by the automatic control alone; the red, blue and temperature controls are not looked
    // at.
    return queryCtrl(V4L2_CID_AUTO_WHITE_BALANCE, nullptr, nullptr, nullptr);
}

void WXSCMOSLINUX::getDefaultWBRed(long *min, long *max, long *def)
{
    queryCtrl(V4L2_CID_RED_BALANCE, min, max, def);
}

void WXSCMOSLINUX::setWBRed(long value)
{
    setCtrl(V4L2_CID_RED_BALANCE, value);
}

void WXSCMOSLINUX::getDefaultWBBlue(long *min, long *max, long *def)
{
    queryCtrl(V4L2_CID_BLUE_BALANCE, min, max, def);
}

void WXSCMOSLINUX::setWBBlue(long value)
{
    setCtrl(V4L2_CID_BLUE_BALANCE, value);
}

void WXSCMOSLINUX::setAutoWhiteBalance(int on)
{
    setCtrl(V4L2_CID_AUTO_WHITE_BALANCE, on);
}

void WXSCMOSLINUX::getDefaultColorTempture(long *min, long *max, long *def)
{
    // With the control absent the outputs keep the caller's values, which the base class's
    // isTemptureSupported() relies on.
    queryCtrl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, min, max, def);
}

void WXSCMOSLINUX::setColorTempture(long value)
{
    setCtrl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, value);
}

void WXSCMOSLINUX::getDefaultHue(long *min, long *max, long *def)
{
    queryCtrl(V4L2_CID_HUE, min, max, def);
}

void WXSCMOSLINUX::setHue(long value)
{
    setCtrl(V4L2_CID_HUE, value);
}

void WXSCMOSLINUX::getDefaultSaturation(long *min, long *max, long *def)
{
    queryCtrl(V4L2_CID_SATURATION, min, max, def);
}

void WXSCMOSLINUX::setSaturation(long value)
{
    setCtrl(V4L2_CID_SATURATION, value);
}

void WXSCMOSLINUX::getDefaultBrightness(long *min, long *max, long *def)
{
    queryCtrl(V4L2_CID_BRIGHTNESS, min, max, def);
}

void WXSCMOSLINUX::setBrightness(long value)
{
    setCtrl(V4L2_CID_BRIGHTNESS, value);
}

void WXSCMOSLINUX::getDefaultContrast(long *min, long *max, long *def)
{
    queryCtrl(V4L2_CID_CONTRAST, min, max, def);
}

void WXSCMOSLINUX::setContrast(long value)
{
    setCtrl(V4L2_CID_CONTRAST, value);
}

void WXSCMOSLINUX::getDefaultGamma(long *min, long *max, long *def)
{
    queryCtrl(V4L2_CID_GAMMA, min, max, def);
}

void WXSCMOSLINUX::setGamma(long value)
{
    setCtrl(V4L2_CID_GAMMA, value);
}

ePower WXSCMOSLINUX::getPowerFrequency()
{
    switch (readCtrl(V4L2_CID_POWER_LINE_FREQUENCY)) {
    case V4L2_CID_POWER_LINE_FREQUENCY_50HZ:
        return ePowerAC50;
    case V4L2_CID_POWER_LINE_FREQUENCY_60HZ:
        return ePowerAC60;
    // Also takes in the driver's automatic setting and a failed read, whose 0 equals the V4L2
    // value for disabled.
    default:
        return ePowerDC;
    }
}

void WXSCMOSLINUX::setPowerFrequency(ePower p)
{
    const long value = p == ePowerAC50   ? V4L2_CID_POWER_LINE_FREQUENCY_50HZ
                       : p == ePowerAC60 ? V4L2_CID_POWER_LINE_FREQUENCY_60HZ
                                         : V4L2_CID_POWER_LINE_FREQUENCY_DISABLED;
    setCtrl(V4L2_CID_POWER_LINE_FREQUENCY, value);
}

bool WXSCMOSLINUX::isSupportFlip(eFlip f)
{
    return queryCtrl(f == eFlipV ? V4L2_CID_VFLIP : V4L2_CID_HFLIP, nullptr, nullptr, nullptr);
}

void WXSCMOSLINUX::setFlipMode(eFlip f, int on)
{
    // The flip controls are boolean, so any nonzero argument is brought down to 1.
    setCtrl(f == eFlipV ? V4L2_CID_VFLIP : V4L2_CID_HFLIP, on != 0);
}

void WXSCMOSLINUX::getDefaultSharpness(long *min, long *max, long *def)
{
    queryCtrl(V4L2_CID_SHARPNESS, min, max, def);
}

void WXSCMOSLINUX::setSharpness(long value)
{
    setCtrl(V4L2_CID_SHARPNESS, value);
}

void WXSCMOSLINUX::stopCap()
{
    // Cleared before the writer is closed, so the flag does not announce a recording whose writer
    // is already gone. Setting the pointer to null lets the method run again, as the destructor
    // does, without closing twice.
    recording_ = false;
    if (videoWriter_) {
        g_lib->Nam_CloseVideo(videoWriter_);
        videoWriter_ = nullptr;
    }
}

void WXSCMOSLINUX::onFrameReady()
{
    // Null when an earlier announcement (queued before a restart) took this frame already.
    const QImage image = cam_->takeFrame();
    // No frame was taken, so frameDone() is skipped as well.
    if (image.isNull())
        return;
    // The receiver only reads the frame (it copies it into its own buffer).
    emit imageCome(const_cast<uchar *>(image.constBits()), image.width(), image.height());
    // Comes after the emit so that directly connected receivers have finished with the pixels. The
    // pointer they get must not be kept, because the local image behind it ends with this method.
    cam_->frameDone();
}

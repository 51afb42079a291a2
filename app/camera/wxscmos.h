/*
 * Lets camera code read ranges, write settings and receive frames without knowing how the platform
 * reaches the device. The setters return nothing, so a caller that must know what the device took
 * reads the value back where a getter exists. Range getters answer through three pointers, which
 * callers preset, since an absent control may leave them as they were. A resolution is chosen by
 * its position in the list from getSupportResolution(), so that call comes first, and frames then
 * arrive through imageCome().
 */
#pragma once
// The device interface under the Video4Linux2 camera object: camera settings as device
// controls, the resolution list and capture. WXSCMOSLINUX is its one implementation.

#include <QList>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSize>

// These values are the program's own and differ from the V4L2 ones, where 0 means disabled and 50
// Hz is 1, so an implementation has to map them and not cast.
enum ePower { ePowerAC50 = 0, ePowerAC60 = 1, ePowerDC = 2 };
enum eFlip { eFlipH = 0, eFlipV = 1 };
enum eColor { eColorRGB = 0, eColorMono = 1 };
enum eWBMode { eWBAuto = 0, eWBManual = 1 };

class WxSCMOS : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    int type() const { return type_; }
    bool xu() const { return xu_; }

    virtual bool startSCMOSCamera() = 0;
    virtual void stopSCMOSCamera() = 0;
    virtual QList<QSize> getSupportResolution() = 0;
    virtual void setPreviewResolution(int index) = 0;
    virtual void getResolution(int *width, int *height) = 0;
    virtual bool isAutoExposureSupport() = 0;
    virtual void setAutoExposure(bool on) = 0;
    virtual bool isBacklightCompensationSupport() = 0;
    virtual void setBacklightCompensation() = 0;
    virtual void getDefaultTarget(long *min, long *max, long *def) = 0;
    virtual void setTarget(long value) = 0;
    virtual long getExposureTime() = 0;
    virtual void setExpROI(QRect rect) = 0;
    virtual QRect getExpROI() = 0;
    virtual long getGain() = 0;
    virtual void getDefaultExposureTime(long *min, long *max, long *def) = 0;
    virtual void setExposureTime(long us) = 0;
    virtual void getDefaultGain(long *min, long *max, long *def) = 0;
    virtual void setGain(long value) = 0;
    // Answers yes without asking the device, so an implementation whose gain control can be absent
    // has to override it.
    virtual bool isGainSupported() { return true; }
    virtual bool isWBSupp() = 0;
    virtual void setWBMode(eWBMode mode) = 0;
    virtual void setAWBOnePush() = 0;
    virtual void getDefaultWBRed(long *min, long *max, long *def) = 0;
    virtual void setWBRed(long value) = 0;
    virtual long getWBRed() = 0;
    virtual void getDefaultWBGreen(long *min, long *max, long *def) = 0;
    virtual void setWBGreen(long value) = 0;
    virtual long getWBGreen() = 0;
    virtual void getDefaultWBBlue(long *min, long *max, long *def) = 0;
    virtual void setWBBlue(long value) = 0;
    virtual long getWBBlue() = 0;
    virtual bool isAutoWhiteBalanceSupport() = 0;
    virtual void setAutoWhiteBalance(int on) = 0;
    virtual void getDefaultColorTempture(long *min, long *max, long *def) = 0;
    virtual void setColorTempture(long value) = 0;
    virtual long getColorTempture() = 0;
    virtual bool isTemptureSupported()
    {
        // The preset of -1 makes an unanswered query fail the first test below.
        long min = -1, max = -1, def = -1;
        getDefaultColorTempture(&min, &max, &def);
        // A range of 2800 to 6500 with default 4600 passes; min equal to max fails, since there
        // would be nothing to adjust, and so does a default outside the range.
        return 0 < min && min < max && min <= def && def <= max;
    }
    virtual void setROI(QRectF rect) = 0;
    virtual void getDefaultHue(long *min, long *max, long *def) = 0;
    virtual void setHue(long value) = 0;
    virtual void getDefaultSaturation(long *min, long *max, long *def) = 0;
    virtual void setSaturation(long value) = 0;
    virtual void getDefaultBrightness(long *min, long *max, long *def) = 0;
    virtual void setBrightness(long value) = 0;
    virtual void getDefaultContrast(long *min, long *max, long *def) = 0;
    virtual void setContrast(long value) = 0;
    virtual void getDefaultGamma(long *min, long *max, long *def) = 0;
    virtual void setGamma(long value) = 0;
    virtual ePower getPowerFrequency() = 0;
    virtual void setPowerFrequency(ePower p) = 0;
    virtual void setColorMode(eColor mode) = 0;
    virtual bool isSupportFlip(eFlip f) = 0;
    virtual void setFlipMode(eFlip f, int on) = 0;
    virtual void getDefaultSharpness(long *min, long *max, long *def) = 0;
    virtual void setSharpness(long value) = 0;
    virtual void getDefaultDenoise(long *min, long *max, long *def) = 0;
    virtual void setDenoise(long value) = 0;
    virtual bool isCap() = 0;
    virtual void stopCap() = 0;

signals:
    // One RGB888 frame, rows padded to 4 bytes, of the size getResolution() reports; emitted
    // on the GUI thread.
    void imageCome(void *data, int w, int h);

protected:
    // Positions in this list are the indexes setPreviewResolution() takes, so its order must stay
    // the one callers were given.
    QList<QSize> resList_;
    // The exposure range in microseconds, -1 while unknown.
    long expMin_ = -1, expMax_ = -1, expDef_ = -1;
    int type_ = 3;
    bool xu_ = false;
};

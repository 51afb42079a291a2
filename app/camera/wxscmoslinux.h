/*
 * Adapts a V4L2 capture device to the WxSCMOS camera interface. The object owns the device record
 * for its whole life and keeps a separate pointer to the capture thread, which starts out null.
 * Control access is declared as three private helpers that take a control id: one for the range,
 * one to write and one to read. Settings this class does not offer are overridden inline with
 * empty bodies or fixed values, so callers can use the whole interface without asking which camera
 * they hold.
 */
#pragma once
// The Video4Linux2 device object: camera settings mapped to the device's controls, the
// resolution list of its YUYV format, and capture through SCamLinux. Frames reach imageCome on
// the GUI thread.

#include <memory>

#include <QImage>
#include <QString>

#include "app/camera/wxscmos.h"

struct v4l2_device;
class SCamLinux;

class WXSCMOSLINUX : public WxSCMOS
{
    Q_OBJECT
public:
    // Takes ownership of record.
    explicit WXSCMOSLINUX(v4l2_device *record, QObject *parent = nullptr);
    // Declared here and defined elsewhere because v4l2_device is only forward declared: unique_ptr
    // needs the complete type at the point where it deletes the record.
    ~WXSCMOSLINUX() override;

    // The pointer is borrowed: dev_ keeps ownership, so callers must not delete it or keep it
    // beyond this object.
    const v4l2_device *record() const { return dev_.get(); }
    // Can be null, since cam_ starts that way; check before use.
    SCamLinux *captureThread() const { return cam_; }

    bool startSCMOSCamera() override;
    void stopSCMOSCamera() override;
    QList<QSize> getSupportResolution() override;
    void setPreviewResolution(int index) override;
    void getResolution(int *width, int *height) override;
    bool isAutoExposureSupport() override;
    void setAutoExposure(bool on) override;
    bool isBacklightCompensationSupport() override;
    void setBacklightCompensation() override;
    // Leaves all three outputs untouched, so a caller must initialise its variables before asking.
    void getDefaultTarget(long *, long *, long *) override {}
    void setTarget(long) override {}
    long getExposureTime() override;
    void setExpROI(QRect) override {}
    // Width and height of -1 make an invalid, empty rectangle, which tells the caller that no
    // region is set.
    QRect getExpROI() override { return QRect(0, 0, -1, -1); }
    long getGain() override;
    void getDefaultExposureTime(long *min, long *max, long *def) override;
    void setExposureTime(long us) override;
    void getDefaultGain(long *min, long *max, long *def) override;
    void setGain(long value) override;
    bool isWBSupp() override;
    void setWBMode(eWBMode) override {}
    void setAWBOnePush() override {}
    void getDefaultWBRed(long *min, long *max, long *def) override;
    void setWBRed(long value) override;
    // A fixed 0, not a reading: a value given to setWBRed cannot be read back here.
    long getWBRed() override { return 0; }
    void getDefaultWBGreen(long *, long *, long *) override {}
    void setWBGreen(long) override {}
    long getWBGreen() override { return 0; }
    void getDefaultWBBlue(long *min, long *max, long *def) override;
    void setWBBlue(long value) override;
    long getWBBlue() override { return 0; }
    bool isAutoWhiteBalanceSupport() override { return isWBSupp(); }
    void setAutoWhiteBalance(int on) override;
    void getDefaultColorTempture(long *min, long *max, long *def) override;
    void setColorTempture(long value) override;
    long getColorTempture() override { return 0; }
    void setROI(QRectF) override {}
    void getDefaultHue(long *min, long *max, long *def) override;
    void setHue(long value) override;
    void getDefaultSaturation(long *min, long *max, long *def) override;
    void setSaturation(long value) override;
    void getDefaultBrightness(long *min, long *max, long *def) override;
    void setBrightness(long value) override;
    void getDefaultContrast(long *min, long *max, long *def) override;
    void setContrast(long value) override;
    void getDefaultGamma(long *min, long *max, long *def) override;
    void setGamma(long value) override;
    ePower getPowerFrequency() override;
    void setPowerFrequency(ePower p) override;
    void setColorMode(eColor) override {}
    bool isSupportFlip(eFlip f) override;
    void setFlipMode(eFlip f, int on) override;
    void getDefaultSharpness(long *min, long *max, long *def) override;
    void setSharpness(long value) override;
    void getDefaultDenoise(long *, long *, long *) override {}
    void setDenoise(long) override {}
    bool isCap() override { return recording_; }
    void stopCap() override;

signals:
    // The capture thread lost the device (GUI thread).
    void deviceLost(const QString &path);

private slots:
    void onFrameReady();

private:
    bool queryCtrl(unsigned id, long *min, long *max, long *def);
    void setCtrl(unsigned id, long value);
    long readCtrl(unsigned id);

    std::unique_ptr<v4l2_device> dev_;
    SCamLinux *cam_ = nullptr;
    // Untyped, so it must be cast back to its real type before it is released; deleting through
    // void* is undefined.
    void *videoWriter_ = nullptr;
    bool recording_ = false;
};

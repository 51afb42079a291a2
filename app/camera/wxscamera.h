#pragma once
// The camera object of Video4Linux2 devices. It works through a device object the process's
// device manager creates: ranges and defaults come from the device's controls, current values
// from the settings, a 500 ms monitor follows what automatic exposure and white balance change,
// ROIs are stored in per mille of the image, the exposure slider is base-2, and frames are
// flipped in software when the device has no flip control.

#include "app/camera/wxcamera.h"
#include "app/camera/wxscmoscameralinux.h"

class QTimer;
class WxSCMOS;

class WxSCamera : public WxCamera
{
    Q_OBJECT
    friend struct WxSCameraTestAccess;

public:
    // kind: the type answered while no device is open.
    explicit WxSCamera(const tagWXSCMOSDev &entry, int kind = 3);
    ~WxSCamera() override;

    int camType() const override;
    QString displayName() const override;
    int openDevice() override;
    bool isWBSupp() const override;
    bool isWBROISupp() const override { return camType() == 6; }
    bool isEXPROISupp() const override { return xuCtrl(); }
    void enableQuickSave(bool) override;
    void closeDevice() override;
    void setParams(CameraParam *block) override;
    void getRects(QRect &blackBalance, QRect &autoExposure, QRect &whiteBalance) override;
    int _real2ExpSlider(long us) override;
    long _expSlider2Real(int position) override;
    void _expSliderRange(long min, long max, int *first, int *last) override;
    void initResList() override;

    // Whether the device has the extension controls (false while closed).
    virtual bool xuCtrl() const;
    void loadAuxRect();
    void reCalAuxRect();
    bool isOpen() const { return device_ != nullptr; }

public slots:
    void onAuxRectChanged(const QRect &rect, eAuxRectType kind) override;
    void onExpTimeValueChanged(int us) override;

protected slots:
    CameraParam *loadParamsCfg() override;
    void saveParamsCfg() override;
    void onCurPreviewResIndexChanged(int index) override;
    void onRecordVideoClicked(bool) override;
    void onCaptureImageClicked(bool) override;
    void onAutoExpStateChanged(int state) override;
    void onExpDftClicked(bool) override;
    void onExpTgtValueChanged(int value) override;
    void onExpGainValueChanged(int value) override;
    void onPanelHideStatusChanged(int kind) override;
    void onAWBStateChanged(int state) override;
    void onWBClicked(bool) override;
    void onWBDftClicked(bool) override;
    void onWBTempValueChanged(int value) override;
    void onWBRValueChanged(int value) override;
    void onWBGValueChanged(int value) override;
    void onWBBValueChanged(int value) override;
    void onWBMode(int mode) override;
    void onColorDftClicked(bool) override;
    void onHueValueChanged(int value) override;
    void onSatValueChanged(int value) override;
    void onBriValueChanged(int value) override;
    void onContrastValueChanged(int value) override;
    void onGammaValueChanged(int value) override;
    void onLightFrequencyClicked(int index, bool) override;
    void onColorModeClicked(int mode, bool) override;
    void onVFlipClicked(bool on) override;
    void onHFlipClicked(bool on) override;
    void onSharpnessValueChanged(int value) override;
    void onDenoiseValueChanged(int value) override;
    void onMiscDftClicked() override;

private slots:
    void onImageCome(void *data, int w, int h);
    void onMonitor();

private:
    void notify(int e, qint64 value) { emit sendEvent(eEvent(e), int(value)); }
    QByteArray group() const { return entry_.name.toUtf8(); }
    void resolution(int *w, int *h) const;

    WxSCMOS *device_ = nullptr;
    tagWXSCMOSDev entry_;
    QRect expRect_;
    QRect wbRect_;
    QTimer *monitor_ = nullptr;
    bool swFlipRows_ = false;
    bool swFlipCols_ = false;
    int kind_;
};

// The process-wide device manager; made by the control container the first time it lists
// devices of this kind, never deleted.
struct WxSCameraF {
    static WXSCMOSCAMERALINUX *m_pSCam;
};

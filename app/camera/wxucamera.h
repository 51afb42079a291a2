#pragma once
// The camera object of the camera library (USB and GigE cameras). It drives the library through
// g_lib with the handle Calvexcam_Open returns, streams in pull mode, and turns the library's
// events (library thread) into the frame road and panel events on the GUI thread.

#include <vector>

#include "app/camera/wxcamera.h"

class WxUCamera : public WxCamera
{
    Q_OBJECT
    friend struct WxUCameraTestAccess;

public:
    explicit WxUCamera(WexocamDeviceV2 device);
    ~WxUCamera() override;

    int camType() const override { return 1; }
    QString displayName() const override;
    QString fpsInfo() const override;
    int openDevice() override;
    bool isWBSupp() const override;
    bool isWBROISupp() const override { return true; }
    bool isEXPROISupp() const override { return true; }
    void enableQuickSave(bool) override;
    void closeDevice() override;
    void setParams(CameraParam *block) override;
    void getRects(QRect &blackBalance, QRect &exposure, QRect &whiteBalance) override;
    // Installs (fn not null) or removes the histogram callback; it runs on a library thread.
    void installHistCb(HistCallback fn, void *ctx) override;
    double getResolutionRatio(uint index) override;
    void initResList() override;
    float getTemp() const override;
    // The library watches the frames itself (EVT_NOFRAMETIMEOUT, quiet in trigger mode).
    qint64 noFrameTimeoutMs() const override { return 0; }
    void setIOControl(const IOParam &io) override;
    void resetCounter() override;
    void setLightStatus(const bool &on) override;

    void loadAuxRect();
    void getAuxRect(QRect *rect, eAuxRectType which);
    void reCalAuxRect();
    bool isOpen() const { return handle_ != nullptr; }

    // The OPT_FRAMERATE value for a frame of the given pixel count in video mode.
    static int frameRateLimit(long long pixels);

    static void wexoCamCallback(unsigned event, void *context);
    // The one-shot white balance's result (library thread): only hands the values on, queued.
    static void whiteBalanceCallback(int temperature, int tint, void *context);

signals:
    void ffcCapture(int step, int total);
    void fpncCapture(int step, int total);
    void setBbVal(unsigned short *offsets);
    void getBitdepth(int maxBitDepth, int value, bool pixelFormat);
    void preciseFramerate(int min, int max, int value);
    void setPixelFormatName(const char *name);
    void setPrePixelFormat(int code);
    // From whiteBalanceCallback to the GUI thread (queued).
    void whiteBalanceDone(int temperature, int tint);

public slots:
    void onAuxRectChanged(const QRect &rect, eAuxRectType kind) override;
    void onLevelChanged(ushort *low, ushort *high) override;
    void onCurHistChanneltIndexChanged(int v) override;
    void onHistDftClicked(bool) override;
    void onHistAutoClicked(bool) override;
    void onExpTimeValueChanged(int v) override;
    void onFocusValueChanged(int v) override;
    void onLightValueChanged(int v) override;

protected slots:
    CameraParam *loadParamsCfg() override;
    void saveParamsCfg() override;
    void onCurPreviewResIndexChanged(int index) override;
    void onCurSnapResIndexChanged(int index) override;
    void onRecordVideoClicked(bool) override;
    void onCaptureImageClicked(bool) override;
    void onWBRValueChanged(int) override {}
    void onWBGValueChanged(int) override {}
    void onWBBValueChanged(int) override {}
    void onEventCome(uint event, uint value) override;
    void onAutoExpStateChanged(int state) override;
    void onExpTgtValueChanged(int v) override;
    void onExpGainValueChanged(int v) override;
    void onPanelHideStatusChanged(int type) override;
    void onWBClicked(bool) override;
    void onWBDftClicked(bool) override;
    void onWBTempValueChanged(int v) override;
    void onWBTintValueChanged(int v) override;
    void onBBClicked(bool) override;
    void onBBRedValueChanged(int v) override;
    void onBBGreenValueChanged(int v) override;
    void onBBBlueValueChanged(int v) override;
    void onBBGrayValueChanged(int v) override;
    void onBlackBlanceValueChanged(int v) override;
    void onColorDftClicked(bool) override;
    void onHueValueChanged(int v) override;
    void onSatValueChanged(int v) override;
    void onBriValueChanged(int v) override;
    void onContrastValueChanged(int v) override;
    void onGammaValueChanged(int v) override;
    void onLightFrequencyClicked(int index, bool checked) override;
    void onFrameSpeedLevelChanged(int v) override;
    void onBandWidthValueChanged(int v) override;
    void onPFRValueChange(int v) override;
    void onColorModeClicked(int mode, bool checked) override;
    void onSubsampleClicked(int mode, bool checked) override;
    void onBitdepthClicked(int mode, bool checked) override;
    void onShowPixelFormatName() override;
    void onSetPixelFormat(int index) override;
    void onGainClicked(int mode, bool checked) override;
    void onVFlipClicked(bool b) override;
    void onHFlipClicked(bool b) override;
    void onSharpnessValueChanged(int v) override;
    void onDenoiseValueChanged(int v) override;
    void onMiscDftClicked() override;
    void onEnableLowNoise(int v) override;
    void onSetAntiShutter(int v) override;
    void onDebayerCbbIndexChanged(int v) override;
    void onToneMappingCbbIndexChanged(int v) override;
    void onShutterCbbIndexChanged(int v) override;
    void onCaptureModeChanged(bool videoMode) override;
    void onTecStatusChanged(bool on, int celsius) override;
    void onTecTempChanged(int celsius) override;
    void onFanSpeedLevelChanged(int v) override;
    void onHeatLevelChanged(int v) override;
    void onEventTrigger(eTriggerType action) override;
    void onTriggerTimeChanged(qulonglong us) override;
    void onTriggerSourceChanged(int source) override;
    void onTriggerNumberChanged(int n) override;
    void onCaptureFfc(int frames) override;
    void onFfcEnabled(bool on) override;
    void onCaptureFpnc(int frames) override;
    void onFpncEnabled(bool on) override;

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    // Stores the one-shot white balance's result and tells the panels (GUI thread).
    void onWhiteBalanceDone(int temperature, int tint);

private:
    bool hasIoLines() const { return model() && model()->ioctrol != 0; }
    bool isTriggerSoftware() const { return cur_[42].value == (hasIoLines() ? 5 : 0); }
    // Whether the trigger in force is the external one (asks the camera when it has IO lines).
    bool isTriggerExternal() const;
    void stopTriggerTimer();
    void startTriggerTimer();
    void sendPreciseFramerate();
    void putSharpening(int v);
    void putBlackBalance(int index, int v);
    // An option that rebuilds the stream (bit depth, pixel format, trigger mode). When the
    // rebuilt stream cannot start, the library stops the camera and the option answers the
    // failure: the stream is started once more. False when it still does not start; with
    // report the camera is then reported lost as a failed start is (and is being closed).
    bool putStreamOption(unsigned option, int value, bool report = true);

    void onEventExpo();
    void onEventTemptint();
    void onEventImage();
    void onEventStill();
    int currentRateLimit() const;
    // The settings group: the display name, at most the record's 64 characters.
    QByteArray group() const;
    const WexocamModelV2 *model() const { return device_.model; }
    uint64_t modelFlag() const { return device_.model ? device_.model->flag : 0; }

    HCalvexcam handle_ = nullptr;
    WexocamDeviceV2 device_;
    QRect bbRect_{0, 0, -1, -1};
    QRect wbRect_{0, 0, -1, -1};
    QRect expRect_{0, 0, -1, -1};
    int framesSinceStart_ = 0;
    int triggerMode_ = 0;
    int triggerAction_ = 0;
    int seqCount_ = 0;
    int triggerTimer_ = 0;
    unsigned short bbOffsets_[3] = {0, 0, 0};
    std::vector<int> pixelFormats_;
    // Sizes of frames dropped because they did not fit the frame buffer (each logged once).
    std::vector<std::pair<unsigned, unsigned>> droppedSizes_;
    std::vector<uchar> scratch_;
};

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

    void loadAuxRect();
    void getAuxRect(QRect *rect, eAuxRectType which);
    void reCalAuxRect();
    bool isOpen() const { return handle_ != nullptr; }

    // The OPT_FRAMERATE value for a frame of the given pixel count in video mode.
    static int frameRateLimit(long long pixels);

    static void wexoCamCallback(unsigned event, void *context);

signals:
    void ffcCapture(int step, int total);
    void fpncCapture(int step, int total);
    void setBbVal(unsigned short *offsets);
    void getBitdepth(int maxBitDepth, int value, bool pixelFormat);
    void preciseFramerate(int min, int max, int value);
    void setPixelFormatName(const char *name);
    void setPrePixelFormat(int code);

public slots:
    void onAuxRectChanged(const QRect &rect, eAuxRectType kind) override;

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

private:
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

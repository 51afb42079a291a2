#pragma once
// The camera object of a network camera, driven through the network-camera library bound in
// g_lib (Nam_*). Every setting is one generic parameter call with a numeric id; the ranges and
// what is offered come from the enumeration record the object was made from, the values from
// the camera. Frames arrive as BGR and are swapped to RGB before the frame road; recording
// happens inside the library. Everything here runs on the GUI thread: the library's events
// reach onEventCome through the control container's queued hand-over.

#include <utility>
#include <vector>

#include <QByteArray>

#include "app/camera/wxcamera.h"
#include "calvexnam/wexonam.h"

class WxNCamera : public WxCamera
{
    Q_OBJECT
    friend struct WxNCameraTestAccess;

public:
    explicit WxNCamera(const WexonamDevice &device);

    int camType() const override { return 2; }
    QString displayName() const override;
    int openDevice() override;
    bool isWBSupp() const override;
    bool isWBROISupp() const override { return (device_.flags & 0x800) != 0; }
    void enableQuickSave(bool on) override;
    void closeDevice() override;
    void getRects(QRect &blackBalance, QRect &exposure, QRect &whiteBalance) override;
    void initResList() override;
    void doRecVideo(int width, int height) override;
    void stopRec() override;

    const WexonamDevice &device() const { return device_; }
    bool isOpen() const { return handle_ != nullptr; }

    // Reads the camera's current values into the block (the group is not used).
    void loadParams(const char *group, CameraParam *block);
    void loadAuxRect();
    void getAuxRect(QRect *rect, uint kind);
    void reCalAuxRect();

public slots:
    void onAuxRectChanged(const QRect &rect, eAuxRectType kind) override;
    void onExpTimeValueChanged(int us) override;

protected slots:
    CameraParam *loadParamsCfg() override;
    void saveParamsCfg() override;
    void onSliderPressed() override { sliderPressed_ = true; }
    void onSliderReleased() override { sliderPressed_ = false; }
    void onCurPreviewResIndexChanged(int index) override;
    void onRecordVideoClicked(bool) override;
    void onCaptureImageClicked(bool) override;
    void onAutoExpStateChanged(int state) override;
    void onLowLightCompStateChanged(int state) override;
    void onExpDftClicked(bool) override;
    void onExpTgtValueChanged(int v) override;
    void onExpGainValueChanged(int v) override;
    void onPanelHideStatusChanged(int kind) override;
    void onAWBStateChanged(int state) override;
    void onWBClicked(bool) override;
    void onWBDftClicked(bool) override;
    void onWBTempValueChanged(int v) override;
    void onWBTintValueChanged(int v) override;
    void onWBRValueChanged(int v) override;
    void onWBGValueChanged(int v) override;
    void onWBBValueChanged(int v) override;
    void onColorDftClicked(bool) override;
    void onHueValueChanged(int v) override;
    void onSatValueChanged(int v) override;
    void onBriValueChanged(int v) override;
    void onContrastValueChanged(int v) override;
    void onGammaValueChanged(int v) override;
    void onLightFrequencyClicked(int index, bool) override;
    void onColorModeClicked(int mode, bool colour) override;
    void onVFlipClicked(bool on) override;
    void onHFlipClicked(bool on) override;
    void onSharpnessValueChanged(int v) override;
    void onDenoiseValueChanged(int v) override;
    void onMiscDftClicked() override;
    void onEventCome(uint event, uint value) override;

private:
    // The settings group: the name cut to at most 255 bytes at a UTF-8 character boundary.
    QByteArray group() const;
    void put(unsigned id, int value);
    void putAndSend(unsigned id, int value, int event);
    // Frame size, buffer and header for the size the camera reports now; false when there is
    // no memory for the buffer (none is left then).
    bool allocFrame();
    void onFrameEvent();
    void onParamEvent(unsigned id);
    unsigned vFlipId() const { return device_.vflipAlt ? 129 : 36; }
    unsigned hFlipId() const { return device_.hflipAlt ? 130 : 37; }

    void *handle_ = nullptr;
    WexonamDevice device_;
    // The white-balance ROI in view coordinates, before mirroring.
    QRect wbRect_{0, 0, -1, -1};
    // Frames of a size other than the buffer's are pulled here and dropped (each size logged
    // once): the library's pull takes no capacity.
    std::vector<uchar> scratch_;
    std::vector<std::pair<int, int>> droppedSizes_;

    // Pause between closing and reopening on a resolution change: the camera needs it to come
    // back with the new size.
    static unsigned long reopenPauseMs_;
};

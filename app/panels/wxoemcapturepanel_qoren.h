#pragma once
// The customer capture panel: the standard controls plus focus motor, light source, timed
// capture and watermark. This is the shell the control container drives; focus, light, timed
// capture and the watermark come with the capture panels.

#include "app/panels/wxoemcapturepanel.h"

class QSlider;

class WxOemCapturePanel_QOREN : public WxOemCapturePanel
{
    Q_OBJECT
public:
    explicit WxOemCapturePanel_QOREN(QWidget *parent = nullptr);

    void enableUI(int code, bool on) override;
    void setFocusValue(int value, int min, int max) override;
    void setLightSourceValue(int value, int min, int max) override;

protected:
    void initGroupBox() override;

private:
    QWidget *extras_ = nullptr;
    QSlider *focus_ = nullptr;
    QSlider *light_ = nullptr;
};

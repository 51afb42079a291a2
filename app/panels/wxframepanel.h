#pragma once
// Frame rate: a four-step speed slider, or on cameras that offer it a precise frame rate with a
// bandwidth limit. The container sets the frame-rate and bandwidth sliders and their labels.

#include "app/panels/wxpanel.h"

class QLabel;
class QSlider;

class WxFramePanel : public WxPanel
{
    Q_OBJECT
public:
    explicit WxFramePanel(QWidget *parent = nullptr);

    void showPreciseFramerate();
    void showFramrate();
    void setFrameSpeedValue(unsigned int value, unsigned int min, unsigned int max);

    QSlider *speedSlider = nullptr;
    QSlider *frameRateSlider = nullptr;
    QSlider *bandWidthSlider = nullptr;
    QLabel *bandWidthValueLabel = nullptr;
    QLabel *frameRateValueLabel = nullptr;
    QLabel *frameRateRangeLabel = nullptr;

signals:
    void valueFrameSpeedChanged(int);
    void valueBandWidthChanged(int);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget *parent_;
    QWidget *speedRow_ = nullptr;
    QWidget *preciseRows_ = nullptr;
};

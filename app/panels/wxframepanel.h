#pragma once
// Frame rate: a four-step speed slider, or on cameras that offer it a precise frame rate with a
// bandwidth limit. The container sets the frame-rate and bandwidth sliders and their labels
// itself, so those widgets are public.

#include "app/panels/wxpanel.h"

class QLabel;
class QSlider;

class WxFramePanel : public WxPanel
{
    Q_OBJECT
public:
    explicit WxFramePanel(QWidget *parent = nullptr);

    // The precise frame-rate and bandwidth rows instead of the speed slider.
    void showPreciseFramerate();
    // The speed slider with its end labels instead of the precise rows.
    void showFramrate();
    // (value, min, max), read as signed; the range only when min or max is not 0. A changed
    // value is reported as a drag would be.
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

private slots:
    void onValueChangedFrameSpeedLevel(int value);

private:
    void showRows(bool precise);

    QWidget *parent_;
    QLabel *lowLabel_ = nullptr;
    QLabel *highLabel_ = nullptr;
    QLabel *bandWidthNameLabel_ = nullptr;
    QLabel *bandWidthMaxLabel_ = nullptr;
    QLabel *frameRateNameLabel_ = nullptr;
};

#pragma once
// Colour adjustment: hue, saturation, brightness, contrast and gamma sliders and a default
// button.

#include "app/panels/wxpanel.h"

class QSlider;

class WxColorPanel : public WxPanel
{
    Q_OBJECT
    friend struct WxColorPanelTestAccess;

public:
    explicit WxColorPanel(QWidget *parent = nullptr);

    void enableHue(bool on);
    void enableSat(bool on);
    void enableBri(bool on);
    void enableCont(bool on);
    void enableGamma(bool on);
    void setHueValue(unsigned int value, unsigned int min, unsigned int max);
    void setSatValue(unsigned int value, unsigned int min, unsigned int max);
    void setBriValue(unsigned int value, unsigned int min, unsigned int max);
    void setContValue(unsigned int value, unsigned int min, unsigned int max);
    void setGammaValue(unsigned int value, unsigned int min, unsigned int max);

signals:
    void clickedColorDft(bool);
    void valueHueChanged(int);
    void valueSatChanged(int);
    void valueBriChanged(int);
    void valueConChanged(int);
    void valueGamChanged(int);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private:
    enum { kHue, kSat, kBri, kCon, kGamma, kCount };
    QWidget *parent_;
    QSlider *slider_[kCount] = {};
};

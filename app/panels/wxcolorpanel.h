#pragma once
// Colour adjustment: hue, saturation, brightness, contrast and gamma sliders and a default
// button. The value setters block nothing: a setter that moves a slider emits the value signal
// as a drag does, and one that finds the slider at the value emits nothing, which ends the
// exchange with the camera.

#include "app/panels/wxpanel.h"

class QLabel;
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
    // (value, min, max), read as signed; the range only when min or max is not 0.
    void setHueValue(unsigned int value, unsigned int min, unsigned int max);
    void setSatValue(unsigned int value, unsigned int min, unsigned int max);
    void setBriValue(unsigned int value, unsigned int min, unsigned int max);
    void setContValue(unsigned int value, unsigned int min, unsigned int max);
    void setGammaValue(unsigned int value, unsigned int min, unsigned int max);
    void SetHueLabel(int value);
    void SetSatLabel(int value);
    void SetBriLabel(int value);
    void SetContLabel(int value);
    void SetGammaLabel(int value);

signals:
    // The user grabbed or let go of any of the five sliders.
    void sliderPressed();
    void sliderReleased();
    void clickedColorDft(bool);
    void valueHueChanged(int);
    void valueSatChanged(int);
    void valueBriChanged(int);
    void valueConChanged(int);
    void valueGamChanged(int);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private slots:
    void onValueChangedHue(int value);
    void onValueChangedSat(int value);
    void onValueChangedBri(int value);
    void onValueChangedContrast(int value);
    void onValueChangedGamma(int value);

private:
    enum { kHue, kSat, kBri, kCon, kGamma, kCount };
    void setValue(int which, unsigned int value, unsigned int min, unsigned int max);

    QWidget *parent_;
    QSlider *slider_[kCount] = {};
    QLabel *value_[kCount] = {};
};

#pragma once
// Base of the exposure panels: auto exposure with its target, exposure time and gain, the
// low-light compensation switch and the default button. Time and gain follow the caller's
// enable flag only while auto exposure is off, the target only while it is on.

#include "app/panels/wxpanel.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

class WxExpPanel : public WxPanel
{
    Q_OBJECT
    friend struct WxExpPanelTestAccess;

public:
    virtual void enableTarget(bool on);
    virtual void enableExpTime(bool on);
    virtual void enableGain(bool on);
    virtual void enableLLC(bool on);
    virtual void enableAE(bool on);
    virtual void enableDefBtn(bool on);
    virtual void setAutoExp(bool on);
    virtual void setLLC(bool on);
    virtual bool isAutoExp();
    virtual void setTargetValue(int value, int min, int max);
    virtual void setGainValue(int value, int min, int max);
    virtual void setExpTimeValue(int position, int min, int max);
    virtual int getExpSliderPos();
    virtual int getGainSliderPos();
    virtual void setTargetLabel(int value);
    virtual void setExpTimeLabel(unsigned int time);
    virtual void setGainLabel(int gain);

    // Times handed to setExpTimeLabel are milliseconds (read by WxNExpPanel only).
    bool expTimeInMs = false;
    // The exposure-time button may be enabled, so that the user can type a time.
    bool expTimeEditable = false;

signals:
    void sliderPressed();
    void sliderReleased();
    void expTimeSliderReleased();
    void stateAEChanged(int);
    void stateLLCChanged(int);
    void clickedExpDft(bool);
    void valueAETgtChanged(int);
    void valueExpTimeChanged(int);
    void valueExpGainChanged(int);
    void expPanelHideStatusChanged(int);
    void valueExpTimeEdit();

protected:
    explicit WxExpPanel(QWidget *parent);
    void initNavBar() override;
    void initGroupBox() override;
    void hideStatusChanged() override { emit expPanelHideStatusChanged(1); }
    // The time the button shows, in microseconds.
    virtual unsigned int labelMicroseconds(unsigned int time) const { return time; }

    QWidget *parent_;
    QCheckBox *autoExp_ = nullptr;
    QCheckBox *llc_ = nullptr;
    QSlider *target_ = nullptr;
    QSlider *time_ = nullptr;
    QSlider *gain_ = nullptr;
    QPushButton *timeBtn_ = nullptr;
    QPushButton *defBtn_ = nullptr;
    QLabel *targetLabel_ = nullptr;
    QLabel *gainLabel_ = nullptr;
    // The caller's enable flags; auto exposure gates them.
    bool targetOn_ = true;
    bool timeOn_ = true;
    bool gainOn_ = true;

private:
    void applyEnables();
};

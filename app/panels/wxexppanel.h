#pragma once
// Interface of the exposure panels, through which the container switches auto exposure and
// sets the target, the exposure time and the gain. Every operation acts on the controls the
// concrete panel has; a panel without a control (WxLLExpPanel has no target, WxNExpPanel no
// low-light box) ignores the operations on it, so the container may call any of them on the
// current panel. The enable operations combine the caller's flag with the auto-exposure box:
// target only while it is ticked, time and gain only while it is clear. GUI thread only.

#include "app/panels/wxpanel.h"

class QCheckBox;
class QGridLayout;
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
    // Ticks or clears the auto-exposure box (emitting stateAEChanged on a change), then applies
    // the enable rules: time and gain on exactly without auto exposure, the target with it.
    virtual void setAutoExp(bool on);
    virtual void setLLC(bool on);
    virtual bool isAutoExp();
    // (value, min, max): the range only when min or max is non-zero.
    virtual void setTargetValue(int value, int min, int max);
    virtual void setGainValue(int value, int min, int max);
    // Moves the time slider only when the position differs by more than 1, so that the
    // camera's rounding of a time the user dragged to does not jerk the slider back.
    virtual void setExpTimeValue(int position, int min, int max);
    virtual int getExpSliderPos();
    virtual int getGainSliderPos();
    virtual void setTargetLabel(int value);
    // Text of the time button from a time in microseconds (or milliseconds, see expTimeInMs).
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
    void initGroupBox() override = 0;
    // 1 names the exposure panel to the camera object.
    void hideStatusChanged() override { emit expPanelHideStatusChanged(1); }
    // Builds the body: the target rows or the low-light box, time, gain and the default button.
    void buildBody(bool withTarget, bool withLowLight);
    // "10.00ms", "01m01s500.00ms", "01h00m00s0.00ms" from microseconds.
    static QString expTimeText(quint64 us);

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

private slots:
    void onValueChangedAETgt(int value);
    void onValueChangedExpTime(int value);
    void onValueChangedExpGain(int value);
};

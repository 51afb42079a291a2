#pragma once
// The capture panel of trigger-capable cameras: the standard controls plus the choice between
// video and trigger mode, the exposure controls of video mode and the trigger actions.
// This is the shell the control container drives; the mode groups' own behaviour (run
// counting, time entry, sources) comes with the capture panels.

#include "app/panels/wxcapturepanel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;

class WxTriggerPanel : public WxCapturePanel
{
    Q_OBJECT
    friend struct WxTriggerPanelTestAccess;

public:
    explicit WxTriggerPanel(QWidget *parent = nullptr);

    void enableUI(int code, bool on) override;
    void setAutoExp(bool on) override;
    bool isAutoExp() const override;
    bool isTriggerMode() const override;
    void setExpTgtValue(int value, int min, int max) override;
    void setExpGainValue(int value, int min, int max) override;
    void setExpTimeValue(int position, int min, int max) override;
    void setExpTgtLabel(int value) override;
    void setExpTimeLabel(unsigned int microseconds) override;
    void setExpGainLabel(int gain) override;
    void setVideoModeOn(bool video) override;
    void triggerDone() override;
    void setTriggerTimeValue(long value, long max) override;
    void setTriggerSourceValue(int index, bool enabled) override;
    void setTriggerNumberValue(int number, bool enabled) override;
    int getExpTimeSliderPos() const override;
    int getExpGainSliderPos() const override;
    qint64 getTriggerTimeValue() const override;

protected:
    void initGroupBox() override;
    void hideStatusChanged() override { emit expPanelHideStatusChanged(1); }

private:
    QRadioButton *videoMode_ = nullptr;
    QRadioButton *triggerMode_ = nullptr;
    QCheckBox *autoExp_ = nullptr;
    QSlider *target_ = nullptr;
    QSlider *time_ = nullptr;
    QSlider *gain_ = nullptr;
    QPushButton *timeBtn_ = nullptr;
    QLabel *targetLabel_ = nullptr;
    QLabel *gainLabel_ = nullptr;
    QPushButton *single_ = nullptr;
    QPushButton *loop_ = nullptr;
    QPushButton *sequence_ = nullptr;
    QComboBox *source_ = nullptr;
    QSpinBox *number_ = nullptr;
    qint64 triggerTimeUs_ = 0;
};

#pragma once
// The capture panel of trigger-capable cameras: the standard controls plus a gain slider and
// the choice between video mode (auto exposure, target and exposure time) and trigger mode
// (trigger source, exposure time of a triggered frame, single, loop and sequence runs and the
// option dialog). The panel keeps whether a run it started is in progress, whether the camera
// has I/O lines and the largest trigger exposure time; everything else comes from the
// container. GUI thread only.

#include "app/panels/wxcapturepanel.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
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
    void enableTriggerPanel(bool on, const CameraParam &param) override;
    void setVideoModeOn(bool video) override;
    void triggerDone() override;
    void setTriggerTimeValue(long value, long max) override;
    void initTriggerSource(unsigned int modelFlags, unsigned int hasIoLines) override;
    void setTriggerSourceValue(int index, bool enabled) override;
    void setTriggerNumberValue(int number, bool enabled) override;
    int getExpTimeSliderPos() const override;
    int getExpGainSliderPos() const override;
    qint64 getTriggerTimeValue() const override;

    // Enables the five time boxes, then disables the leading ones whose unit of max is 0;
    // a maximum of 0 disables all five.
    void enableTriggerTimeSpinbox(long long max);
    // The software source is the last of the six I/O-line items, else the first item.
    bool isSoftware(int index) const;

protected:
    void initGroupBox() override;
    void hideStatusChanged() override { emit expPanelHideStatusChanged(1); }

private slots:
    void onExpTgtValueChanged(int value);
    void onExpTimeValueChanged(int value);
    void onExpGainValueChanged(int value);
    void onVideoModeClicked(bool checked);
    void onTriggerModeClicked(bool checked);
    void onTriggerSourceChanged(int index);
    void onTriggerTimeChanged(int);
    void onBtnSingleClicked();
    void onBtnLoopClicked();
    void onBtnSeqClicked();

private:
    void buildVideoGroup();
    void buildTriggerGroup();
    // One trigger button pressed: starts its run when idle (type), stops any run otherwise.
    void pressTrigger(QPushButton *button, const char *idleId, eTriggerType type);
    void connectSource(bool on);

    bool running_ = false;
    bool hasIoLines_ = false;
    QCheckBox *autoExp_ = nullptr;
    QSlider *target_ = nullptr;
    QLabel *targetValue_ = nullptr;
    QSlider *time_ = nullptr;
    QPushButton *timeBtn_ = nullptr;
    QSlider *gain_ = nullptr;
    QLabel *gainValue_ = nullptr;
    QRadioButton *videoMode_ = nullptr;
    QRadioButton *triggerMode_ = nullptr;
    QComboBox *source_ = nullptr;
    // Hours, minutes, seconds, milliseconds, microseconds.
    QSpinBox *timeBoxes_[5] = {};
    QPushButton *single_ = nullptr;
    QPushButton *loop_ = nullptr;
    QPushButton *sequence_ = nullptr;
    QPushButton *option_ = nullptr;
    QSpinBox *number_ = nullptr;
    QGroupBox *videoGroup_ = nullptr;
    QGroupBox *triggerGroup_ = nullptr;
    qint64 timeMaxUs_ = 0;
};

#pragma once
// The customer capture panel: the standard controls plus the focus motor (coarse and fine
// steps, a position slider), the light source level, a timed capture (an image per interval,
// without end, for a number of images or for a total time, optionally with light
// compensation) and an information line (date, time, sensor temperature) from which the
// watermark of the live view is chosen once a second. The timed capture itself is run by the
// container and the main window; the panel checks the input, shows whether a run is going and
// answers the getters. Its choices persist in ten "OemCapture..." settings, read at
// construction and written at destruction. GUI thread only.

#include "app/panels/wxoemcapturepanel.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTimer;

class WxOemCapturePanel_QOREN : public WxOemCapturePanel
{
    Q_OBJECT
    friend struct WxOemCapturePanelTestAccess;

public:
    explicit WxOemCapturePanel_QOREN(QWidget *parent = nullptr);
    ~WxOemCapturePanel_QOREN() override;

    void enableUI(int code, bool on) override;
    void setFocusValue(int value, int min, int max) override;
    void setLightSourceValue(int value, int min, int max) override;
    void setAutoCapStatus(const bool &running) override;
    int getCapTime() const override;
    int getCapNum() const override;
    int getCapTotalTime() const override;
    int getLightCompTime() const override;

    // 0 continuous, 1 a number of images, 2 a total time; any other value is continuous.
    void setCapMode(int mode);
    void startInfoTimer(bool on);
    // Refreshes the information line and emits the watermark chosen by the three boxes.
    void showInfo();
    // The slider shows the focus position upside down: maximum - v, both ways.
    int switchFocusVal(int v) const;

protected:
    void initGroupBox() override;

private slots:
    void onCoarseAddCkbClicked();
    void onCoarseReduceCkbClicked();
    void onFineAddCkbClicked();
    void onFineReduceCkbClicked();
    void onFocusSliderReleased();
    void onLightSliderMoved(int val);
    void onCapModeRadioClicked();
    void onCapCompCkbClicked();
    void onCapBtnClicked();
    void onInfoCkbClicked();
    void onInfoTimeout();

private:
    QGroupBox *initFocusGrpBox();
    QGroupBox *initLightGrpBox();
    QGroupBox *initCapGrpBox();
    QGroupBox *initInfoGrpBox();
    void loadCapParams();
    void saveCapParams() const;
    void stepFocus(int step);

    int coarseStep_ = 10;
    int fineStep_ = 2;
    int defCapTime_ = 300;
    int defCapNum_ = 10;
    int defCapTotalTime_ = 86400;
    int defLightComp_ = 3;
    QPushButton *coarseAdd_ = nullptr;
    QPushButton *coarseReduce_ = nullptr;
    QPushButton *fineAdd_ = nullptr;
    QPushButton *fineReduce_ = nullptr;
    QSlider *focus_ = nullptr;
    QLabel *lightValue_ = nullptr;
    QSlider *light_ = nullptr;
    QSpinBox *intervalMin_ = nullptr;
    QSpinBox *intervalSec_ = nullptr;
    QRadioButton *continuous_ = nullptr;
    QRadioButton *numberMode_ = nullptr;
    QSpinBox *number_ = nullptr;
    QRadioButton *totalMode_ = nullptr;
    QSpinBox *totalHours_ = nullptr;
    QSpinBox *totalMinutes_ = nullptr;
    QCheckBox *lightComp_ = nullptr;
    QSpinBox *lightCompTime_ = nullptr;
    QPushButton *start_ = nullptr;
    QLabel *dateValue_ = nullptr;
    QLabel *timeValue_ = nullptr;
    QLabel *tempValue_ = nullptr;
    QCheckBox *dateBox_ = nullptr;
    QCheckBox *timeBox_ = nullptr;
    QCheckBox *tempBox_ = nullptr;
    QLabel *focusMax_ = nullptr;
    QLabel *focusMin_ = nullptr;
    QTimer *infoTimer_ = nullptr;
    int capMode_ = 0;
    // The light level to give back to the camera; -1 when none is remembered.
    int lightVal_ = -1;
    // Whether a timed capture runs. Kept apart from the start button's text, which comes from
    // the string table and need not differ between the two states.
    bool running_ = false;
};

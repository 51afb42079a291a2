#pragma once
// Base of the white-balance panels: temperature and tint, or red, green and blue gains, the
// auto switch, the one-push and default buttons and the global/manual/ROI choice. Each panel
// kind shows its own subset; the setters apply to whatever the panel shows.

#include "app/panels/wxpanel.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

class WxWBPanel : public WxPanel
{
    Q_OBJECT
    friend struct WxWBPanelTestAccess;

public:
    virtual void enableTemp(bool on);
    virtual void enableTint(bool on);
    virtual void enableAWB(bool on);
    virtual void enableBtns(bool on);
    virtual void enableBtnPush(bool on);
    virtual void enableBtnDft(bool on);
    virtual void enableWBR(bool on);
    virtual void enableWBG(bool on);
    virtual void enableWBB(bool on);
    virtual void enableWBMode(bool on);
    virtual void setAutoWB(int state);
    virtual void setTempValue(unsigned int value, unsigned int min, unsigned int max);
    virtual void setTintValue(unsigned int value, unsigned int min, unsigned int max);
    virtual void setWBRValue(unsigned int value, unsigned int min, unsigned int max);
    virtual void setWBGValue(unsigned int value, unsigned int min, unsigned int max);
    virtual void setWBBValue(unsigned int value, unsigned int min, unsigned int max);
    virtual bool isAutoWB();
    virtual bool isManual();
    virtual bool isROi();
    virtual void setWBMode(int mode);
    virtual int getTempSliderPos();
    virtual int getTintSliderPos();
    virtual int getWBRSliderPos();
    virtual int getWBGSliderPos();
    virtual int getWBBSliderPos();
    virtual void setTempLabel(int value);
    virtual void SetTintLabel(int value);
    virtual void setWBRLabel(int value);
    virtual void setWBGLabel(int value);
    virtual void setWBBLabel(int value);

signals:
    void sliderPressed();
    void sliderReleased();
    void wbPanelHideStatusChanged(int);
    void stateAutoWBChanged(int);
    void clickedWB(bool);
    void clickedWBDft(bool);
    void valueWBTempChanged(int);
    void valueWBTintChanged(int);
    void valueWBRChanged(int);
    void valueWBGChanged(int);
    void valueWBBChanged(int);
    void wbMode(int mode);

protected:
    // Which rows the panel kind shows.
    enum Rows { kTempTint = 1, kRgb = 2, kAuto = 4, kModes = 8, kRoi = 16 };
    WxWBPanel(QWidget *parent, int rows);
    void initNavBar() override;
    void initGroupBox() override;
    void hideStatusChanged() override { emit wbPanelHideStatusChanged(2); }

    QWidget *parent_;
    int rows_;
    QCheckBox *auto_ = nullptr;
    QSlider *temp_ = nullptr;
    QSlider *tint_ = nullptr;
    QSlider *red_ = nullptr;
    QSlider *green_ = nullptr;
    QSlider *blue_ = nullptr;
    QLabel *tempLabel_ = nullptr;
    QLabel *tintLabel_ = nullptr;
    QLabel *redLabel_ = nullptr;
    QLabel *greenLabel_ = nullptr;
    QLabel *blueLabel_ = nullptr;
    QPushButton *pushBtn_ = nullptr;
    QPushButton *dftBtn_ = nullptr;
    QButtonGroup *modes_ = nullptr;
    QWidget *modeRow_ = nullptr;
};

#pragma once
// Interface of the white-balance panels. The base operations do nothing (or answer false, 0,
// and true for isManual and isROi: a panel without a mode choice counts as manual and as ROI),
// so the container may call any of them on the current panel; each form overrides those its
// controls serve. Mode numbers: 0 manual, 1 global automatic, 2 region of interest.
// No setter blocks signals: a setter that moves a slider emits as a user's move does.
// GUI thread only.

#include "app/panels/wxpanel.h"

class QGridLayout;
class QLabel;
class QSlider;

class WxWBPanel : public WxPanel
{
    Q_OBJECT
    friend struct WxWBPanelTestAccess;

public:
    virtual void enableTemp(bool) {}
    virtual void enableTint(bool) {}
    virtual void enableAWB(bool) {}
    virtual void enableBtns(bool) {}
    virtual void enableBtnPush(bool) {}
    virtual void enableBtnDft(bool) {}
    virtual void enableWBR(bool) {}
    virtual void enableWBG(bool) {}
    virtual void enableWBB(bool) {}
    virtual void enableWBMode(bool) {}
    virtual void setAutoWB(int) {}
    // (position, min, max): the range only when min or max is non-zero, then the position.
    virtual void setTempValue(unsigned int, unsigned int, unsigned int) {}
    virtual void setTintValue(unsigned int, unsigned int, unsigned int) {}
    virtual void setWBRValue(unsigned int, unsigned int, unsigned int) {}
    virtual void setWBGValue(unsigned int, unsigned int, unsigned int) {}
    virtual void setWBBValue(unsigned int, unsigned int, unsigned int) {}
    virtual bool isAutoWB() { return false; }
    virtual bool isManual() { return true; }
    virtual bool isROi() { return true; }
    virtual void setWBMode(int) {}
    virtual int getTempSliderPos() { return 0; }
    virtual int getTintSliderPos() { return 0; }
    virtual int getWBRSliderPos() { return 0; }
    virtual int getWBGSliderPos() { return 0; }
    virtual int getWBBSliderPos() { return 0; }
    virtual void setTempLabel(int) {}
    virtual void SetTintLabel(int) {}
    virtual void setWBRLabel(int) {}
    virtual void setWBGLabel(int) {}
    virtual void setWBBLabel(int) {}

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
    explicit WxWBPanel(QWidget *parent);
    void initNavBar() override;
    void initGroupBox() override = 0;
    // 2 names the white-balance panel to the camera object (black balance sends it too).
    void hideStatusChanged() override { emit wbPanelHideStatusChanged(2); }

    // One value row: caption, slider and value label, created without a parent. The slider's
    // press and release go to this panel's signals. A null grid leaves the row out of every
    // layout: the form does not show it.
    struct Row {
        QLabel *caption;
        QSlider *slider;
        QLabel *value;
    };
    Row makeRow(const char *captionId, int min, int max, int position);
    // Caption at (row, 0) left, value at (row, 7) right, slider at (row + 1, 0) across eight.
    static void placeRow(QGridLayout *grid, int row, const Row &r);
    // Parents controls that no layout took to the body, hidden, so that they are owned.
    void adoptUnplaced(std::initializer_list<QWidget *> widgets);
    static void setSlider(QSlider *s, unsigned int value, unsigned int min, unsigned int max);

    QWidget *parent_;
};

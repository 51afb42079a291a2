#pragma once
// Black balance: per-channel black offsets (red, green, blue) or one grey offset, the
// black-balance button and the default button. The value setters move the sliders and so
// emit the channel's value signal unless the caller blocks the panel's signals; the container
// sets the ranges for the camera's bit depth.

#include "app/panels/wxpanel.h"

class QLabel;
class QSlider;

class WxBBPanel : public WxPanel
{
    Q_OBJECT
    friend struct WxBBPanelTestAccess;

public:
    explicit WxBBPanel(QWidget *parent = nullptr);

    void showRGBblackbalance();
    void showGrayblackbalance();
    void SetBBRedSliderVal(int value);
    void SetBBGreenSliderVal(int value);
    void SetBBBlueSliderVal(int value);
    void SetBBGraySliderVal(int value);
    int GetBBRedSliderVal() const;
    int GetBBGreenSliderVal() const;
    int GetBBBlueSliderVal() const;
    int GetBBGraySliderVal() const;
    void SetBBRedSlideRangde(int min, int max);
    void SetBBGreenSlideRangde(int min, int max);
    void SetBBBlueSlideRangde(int min, int max);
    void SetBBGraySlideRangde(int min, int max);
    void setBBRedLabel(int value);
    void setBBGreenLabel(int value);
    void setBBBlueLabel(int value);
    void setBBGrayLabel(int value);

signals:
    void bbPanelHideStatusChanged(int);
    void clickedBB(bool);
    void clickedBBDft(bool);
    void valueBBRedChanged(int);
    void valueBBGreenChanged(int);
    void valueBBBlueChanged(int);
    void valueBBGrayChanged(int);

protected:
    void initNavBar() override;
    void initGroupBox() override;
    // 2, the number the white-balance panels send too: the camera object treats both alike.
    void hideStatusChanged() override { emit bbPanelHideStatusChanged(2); }

private slots:
    void onValueChangedBBRed(int value);
    void onValueChangedBBGreen(int value);
    void onValueChangedBBBlue(int value);
    void onValueChangedBBGray(int value);

private:
    enum { kRed, kGreen, kBlue, kGray, kChannels };
    QWidget *parent_;
    QLabel *caption_[kChannels] = {};
    QSlider *slider_[kChannels] = {};
    QLabel *value_[kChannels] = {};
};

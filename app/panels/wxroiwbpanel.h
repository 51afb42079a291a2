#pragma once
// White balance by red, green and blue gains with a choice between global automatic, manual
// and region-of-interest white balance. The gains can be set by hand only in manual mode.
// No choice is selected until the container reports the camera's mode.

#include "app/panels/wxwbpanel.h"

class QPushButton;
class QRadioButton;

class WxROIWBPanel : public WxWBPanel
{
    Q_OBJECT
    friend struct WxWBPanelTestAccess;

public:
    explicit WxROIWBPanel(QWidget *parent = nullptr);

    void enableBtnDft(bool on) override;
    void enableWBR(bool on) override;
    void enableWBG(bool on) override;
    void enableWBB(bool on) override;
    void enableWBMode(bool on) override;
    // Selects manual (0), ROI (2) or global (any other mode) without a signal and enables the
    // gains exactly in manual mode.
    void setAutoWB(int mode) override;
    void setWBRValue(unsigned int value, unsigned int min, unsigned int max) override;
    void setWBGValue(unsigned int value, unsigned int min, unsigned int max) override;
    void setWBBValue(unsigned int value, unsigned int min, unsigned int max) override;
    bool isManual() override;
    bool isROi() override;
    int getWBRSliderPos() override;
    int getWBGSliderPos() override;
    int getWBBSliderPos() override;
    void setWBRLabel(int value) override;
    void setWBGLabel(int value) override;
    void setWBBLabel(int value) override;

protected:
    void initGroupBox() override;

private slots:
    void onWBRadioClicked();
    void onWBRValueChanged(int value);
    void onWBGValueChanged(int value);
    void onWBBValueChanged(int value);

private:
    QRadioButton *global_ = nullptr;
    QRadioButton *manual_ = nullptr;
    QRadioButton *roi_ = nullptr;
    QPushButton *dftBtn_ = nullptr;
    Row red_{};
    Row green_{};
    Row blue_{};
};

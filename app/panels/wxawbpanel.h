#pragma once
// White balance by colour temperature with an automatic switch. The switch starts disabled
// until the container enables it for a camera that offers automatic white balance.

#include "app/panels/wxwbpanel.h"

class QCheckBox;
class QPushButton;

class WxAWBPanel : public WxWBPanel
{
    Q_OBJECT
    friend struct WxWBPanelTestAccess;

public:
    explicit WxAWBPanel(QWidget *parent = nullptr);

    void enableTemp(bool on) override;
    void enableAWB(bool on) override;
    void enableBtns(bool on) override;
    // Ticks the switch for any mode but 0 (emitting stateAutoWBChanged on a change); the
    // temperature is set by hand only in mode 0.
    void setAutoWB(int mode) override;
    void setTempValue(unsigned int value, unsigned int min, unsigned int max) override;
    bool isAutoWB() override;
    int getTempSliderPos() override;
    void setTempLabel(int value) override;

protected:
    void initGroupBox() override;

private slots:
    void onStateChangedAWB(int state);
    void onValueChangedWBTemp(int value);

private:
    QCheckBox *auto_ = nullptr;
    QPushButton *dftBtn_ = nullptr;
    Row temp_{};
};

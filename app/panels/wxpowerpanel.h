#pragma once
// Frequency of the light source: AC 60 Hz (index 0), AC 50 Hz (1) or DC (2); a choice also
// fixes the step in which exposure times are offered.

#include "app/panels/wxpanel.h"

class QRadioButton;

class WxPowerPanel : public WxPanel
{
    Q_OBJECT
public:
    explicit WxPowerPanel(QWidget *parent = nullptr);

    void setChecked(int index, bool checked);
    int GetCheckedIndex() const;

signals:
    void clickedLightFrequency(int index, bool checked);
    void expTimeStepChanged(float ms);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget *parent_;
    // By light-frequency index: AC 60, AC 50, DC.
    QRadioButton *choice_[3] = {};
};

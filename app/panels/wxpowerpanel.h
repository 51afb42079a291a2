#pragma once
// Frequency of the light source: AC 60 Hz (index 0), AC 50 Hz (1) or DC (2); a choice also
// fixes the step in which exposure times are offered. The panel listens to `toggled`, so a
// state set by the container reports the index and the step exactly as a click does: that is
// how the exposure step reaches the container.

#include "app/panels/wxpanel.h"

class QRadioButton;

class WxPowerPanel : public WxPanel
{
    Q_OBJECT
public:
    explicit WxPowerPanel(QWidget *parent = nullptr);

    // Checks or unchecks the button of a light-frequency index; other indices do nothing.
    void setChecked(int index, bool checked);
    // 1 AC 50, else 0 AC 60, else 2 DC, else -1.
    int GetCheckedIndex() const;

signals:
    void clickedLightFrequency(int index, bool checked);
    void expTimeStepChanged(float ms);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private slots:
    void onClickedLightFrequency(bool checked = false);

private:
    QWidget *parent_;
    // By light-frequency index: AC 60, AC 50, DC.
    QRadioButton *choice_[3] = {};
};

#pragma once
// How the sensor reduces resolution: binning (mode 0) or skipping (mode 1).

#include "app/panels/wxpanel.h"

class QRadioButton;

class WxSamplePanel : public WxPanel
{
    Q_OBJECT
public:
    explicit WxSamplePanel(QWidget *parent = nullptr);

    // Mode 0 or 1 checks that button (to `checked`) and the other to the opposite; any other
    // mode disables the controls, and 0 or 1 do not enable them again. Emits nothing.
    void setSubSampleMode(int mode, bool checked);
    // 0 bin, 1 skip, -1 neither.
    int GetSubSampleMode() const;
    int checkedMode() const { return GetSubSampleMode(); }

signals:
    void clickedSubSample(int mode, bool checked);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private slots:
    void onClickedSubsample(bool checked = false);

private:
    QWidget *parent_;
    QRadioButton *choice_[2] = {};
};

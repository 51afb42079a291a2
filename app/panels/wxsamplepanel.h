#pragma once
// How the sensor reduces resolution: binning (mode 0) or skipping (mode 1).

#include "app/panels/wxpanel.h"

class QRadioButton;

class WxSamplePanel : public WxPanel
{
    Q_OBJECT
public:
    explicit WxSamplePanel(QWidget *parent = nullptr);

    void setSubSampleMode(int mode, bool checked);
    int checkedMode() const;

signals:
    void clickedSubSample(int mode, bool checked);

protected:
    void initNavBar() override;
    void initGroupBox() override;

private:
    QWidget *parent_;
    QRadioButton *choice_[2] = {};
};

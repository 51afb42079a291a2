#pragma once
// Fixed-pattern noise correction: capture frames and switch the correction on.

#include "app/panels/wxcorrectionpanel.h"

class WxFpncPanel : public WxCorrectionPanel
{
    Q_OBJECT
public:
    explicit WxFpncPanel(QWidget *parent = nullptr);

signals:
    void clickedFpncCapture(int frames);
    void fpncStatusChanged(bool);

private slots:
    void onStatusChanged(int);
    void onClickedFpncCapture(bool checked = false);
};

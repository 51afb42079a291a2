#pragma once
// Dark-field correction: capture dark frames and switch the correction on.

#include "app/panels/wxcorrectionpanel.h"

class WxDfcPanel : public WxCorrectionPanel
{
    Q_OBJECT
public:
    explicit WxDfcPanel(QWidget *parent = nullptr);

signals:
    void clickedDfcCapture();
    void dfcStatusChanged(bool);

private slots:
    void onStatusChanged(int);
    void onClickedDfcCapture(bool checked = false);
};

#pragma once
// Flat-field correction: capture flat frames and switch the correction on.

#include "app/panels/wxcorrectionpanel.h"

class WxFfcPanel : public WxCorrectionPanel
{
    Q_OBJECT
public:
    explicit WxFfcPanel(QWidget *parent = nullptr);

signals:
    void clickedFfcCapture(int frames);
    void ffcStatusChanged(bool);

private slots:
    void onStatusChanged(int);
    void onClickedFfcCapture(bool checked = false);
};

#pragma once
// The standard capture panel: resolution lists, snap and record buttons, nothing else.

#include "app/panels/wxcapturepanel.h"

class WxNCapturePanel : public WxCapturePanel
{
    Q_OBJECT
public:
    explicit WxNCapturePanel(QWidget *parent = nullptr);

protected:
    void initGroupBox() override;
};

#pragma once
// Common base of customer capture panels: the standard header; the body is the customer's.

#include "app/panels/wxcapturepanel.h"

class WxOemCapturePanel : public WxCapturePanel
{
    Q_OBJECT
protected:
    explicit WxOemCapturePanel(QWidget *parent) : WxCapturePanel(parent) {}
    void initGroupBox() override = 0;
};

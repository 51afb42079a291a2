#pragma once
// White balance by temperature and tint with a one-push button.

#include "app/panels/wxwbpanel.h"

class WxTWBPanel : public WxWBPanel
{
    Q_OBJECT
public:
    explicit WxTWBPanel(QWidget *parent = nullptr);
};

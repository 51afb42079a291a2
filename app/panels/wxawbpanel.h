#pragma once
// White balance by temperature and tint with an auto switch.

#include "app/panels/wxwbpanel.h"

class WxAWBPanel : public WxWBPanel
{
    Q_OBJECT
public:
    explicit WxAWBPanel(QWidget *parent = nullptr);
};

#pragma once
// White balance by red, green and blue gains with a global, manual or ROI choice.

#include "app/panels/wxwbpanel.h"

class WxROIWBPanel : public WxWBPanel
{
    Q_OBJECT
public:
    explicit WxROIWBPanel(QWidget *parent = nullptr);
};

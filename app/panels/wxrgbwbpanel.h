#pragma once
// White balance by red, green and blue gains; the mode form adds the global/manual choice.

#include "app/panels/wxwbpanel.h"

class WxRGBWBPanel : public WxWBPanel
{
    Q_OBJECT
public:
    WxRGBWBPanel(QWidget *parent, bool withMode);
};

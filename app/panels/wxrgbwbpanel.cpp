#include "app/panels/wxrgbwbpanel.h"

WxRGBWBPanel::WxRGBWBPanel(QWidget *parent, bool withMode)
    : WxWBPanel(parent, kRgb | (withMode ? kModes : 0))
{
    initPanel();
}

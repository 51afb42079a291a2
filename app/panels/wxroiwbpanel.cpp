#include "app/panels/wxroiwbpanel.h"

WxROIWBPanel::WxROIWBPanel(QWidget *parent) : WxWBPanel(parent, kAuto | kRgb | kRoi)
{
    initPanel();
}

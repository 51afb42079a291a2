#include "app/panels/wxawbpanel.h"

WxAWBPanel::WxAWBPanel(QWidget *parent) : WxWBPanel(parent, kAuto | kTempTint)
{
    initPanel();
}

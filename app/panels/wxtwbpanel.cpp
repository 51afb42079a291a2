#include "app/panels/wxtwbpanel.h"

WxTWBPanel::WxTWBPanel(QWidget *parent) : WxWBPanel(parent, kTempTint)
{
    initPanel();
}

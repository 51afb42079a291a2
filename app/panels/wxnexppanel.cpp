#include "app/panels/wxnexppanel.h"

WxNExpPanel::WxNExpPanel(QWidget *parent) : WxExpPanel(parent)
{
    expTimeInMs = false;
    initPanel();
}

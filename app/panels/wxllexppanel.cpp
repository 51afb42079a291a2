#include "app/panels/wxllexppanel.h"

WxLLExpPanel::WxLLExpPanel(QWidget *parent) : WxExpPanel(parent)
{
    expTimeInMs = false;
    initPanel();
}

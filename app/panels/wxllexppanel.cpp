/*
 * Fixes exposure times to microseconds and prints the gain with one decimal: 5 becomes "5.0".
 */
#include "app/panels/wxllexppanel.h"

#include <QLabel>

WxLLExpPanel::WxLLExpPanel(QWidget *parent) : WxExpPanel(parent)
{
    expTimeInMs = false;
    initPanel();
}

void WxLLExpPanel::setGainLabel(int gain)
{
    gainLabel_->setText(QString("%1").arg(double(gain), 2, 'f', 1));
}

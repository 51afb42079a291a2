#include "app/panels/wxnexppanel.h"

#include <QLabel>
#include <QPushButton>

WxNExpPanel::WxNExpPanel(QWidget *parent) : WxExpPanel(parent)
{
    expTimeInMs = false;
    initPanel();
}

void WxNExpPanel::setExpTimeLabel(unsigned int time)
{
    // 64 bits: a time in milliseconds above 4,294,967 would wrap in microseconds.
    const quint64 us = expTimeInMs ? quint64(time) * 1000 : quint64(time);
    timeBtn_->setText(expTimeText(us));
}

void WxNExpPanel::setGainLabel(int gain)
{
    gainLabel_->setText(QString("%1").arg(gain / 100.0, 2, 'f', 2));
}

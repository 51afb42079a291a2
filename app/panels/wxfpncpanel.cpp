/*
 * Connects the fixed-pattern controls to the panel's two signals, reporting the state of the box
 * and the frame count of a capture.
 */
#include "app/panels/wxfpncpanel.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

WxFpncPanel::WxFpncPanel(QWidget *parent)
    : WxCorrectionPanel(parent, ":/images/fpnc.png", "ids_fpnc", nullptr)
{
    // This comes first because the connections need the controls it creates.
    initPanel();
    connect(enable_, &QCheckBox::stateChanged, this, &WxFpncPanel::onStatusChanged);
    connect(capture_, &QPushButton::clicked, this, &WxFpncPanel::onClickedFpncCapture);
}

void WxFpncPanel::onStatusChanged(int)
{
    emit fpncStatusChanged(enable_->isChecked());
}

void WxFpncPanel::onClickedFpncCapture(bool)
{
    emit clickedFpncCapture(frames_->value());
}

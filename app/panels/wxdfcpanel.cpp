/*
 * Connects the dark-field controls to the panel's two signals: a change of the box reports its new
 * state, while a capture click carries no frame count.
 */
#include "app/panels/wxdfcpanel.h"

#include <QCheckBox>
#include <QPushButton>

WxDfcPanel::WxDfcPanel(QWidget *parent)
    : WxCorrectionPanel(parent, ":/images/dfc.png", "ids_dfc", "IDD_CAMERADFC.tip")
{
    // enable_ and capture_ must exist before the connections below are made.
    initPanel();
    connect(enable_, &QCheckBox::stateChanged, this, &WxDfcPanel::onStatusChanged);
    connect(capture_, &QPushButton::clicked, this, &WxDfcPanel::onClickedDfcCapture);
}

void WxDfcPanel::onStatusChanged(int)
{
    emit dfcStatusChanged(enable_->isChecked());
}

void WxDfcPanel::onClickedDfcCapture(bool)
{
    // The container reads the frame count itself (getCurrentNums).
    emit clickedDfcCapture();
}

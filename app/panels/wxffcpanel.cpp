/*
 * Connects the flat-field controls to the panel's two signals: the state of the box, and the
 * capture request with its frame count.
 */
#include "app/panels/wxffcpanel.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

WxFfcPanel::WxFfcPanel(QWidget *parent)
    : WxCorrectionPanel(parent, ":/images/ffc.png", "ids_ffc", "IDD_CAMERAFFC.tip")
{
    initPanel();
    connect(enable_, &QCheckBox::stateChanged, this, &WxFfcPanel::onStatusChanged);
    connect(capture_, &QPushButton::clicked, this, &WxFfcPanel::onClickedFfcCapture);
}

void WxFfcPanel::onStatusChanged(int)
{
    emit ffcStatusChanged(enable_->isChecked());
}

void WxFfcPanel::onClickedFfcCapture(bool)
{
    // The count is read at the click; changing frames_ alone reports nothing.
    emit clickedFfcCapture(frames_->value());
}

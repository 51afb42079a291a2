#include "app/panels/wxfpncpanel.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

WxFpncPanel::WxFpncPanel(QWidget *parent)
    : WxCorrectionPanel(parent, ":/images/fpnc.png", "ids_fpnc", "IDD_CAMERAFFC.tip")
{
    initPanel();
    connect(enable_, &QCheckBox::clicked, this, &WxFpncPanel::fpncStatusChanged);
    connect(capture_, &QPushButton::clicked, this,
            [this] { emit clickedFpncCapture(frames_->value()); });
}

#include "app/panels/wxffcpanel.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

WxFfcPanel::WxFfcPanel(QWidget *parent)
    : WxCorrectionPanel(parent, ":/images/ffc.png", "ids_ffc", "IDD_CAMERAFFC.tip")
{
    initPanel();
    connect(enable_, &QCheckBox::clicked, this, &WxFfcPanel::ffcStatusChanged);
    connect(capture_, &QPushButton::clicked, this,
            [this] { emit clickedFfcCapture(frames_->value()); });
}

#include "app/panels/wxdfcpanel.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

WxDfcPanel::WxDfcPanel(QWidget *parent)
    : WxCorrectionPanel(parent, ":/images/dfc.png", "ids_dfc", "IDD_CAMERADFC.tip")
{
    initPanel();
    connect(enable_, &QCheckBox::clicked, this, &WxDfcPanel::dfcStatusChanged);
    connect(capture_, &QPushButton::clicked, this, [this] { emit clickedDfcCapture(); });
}

#include "app/panels/wxchromapanel.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxChromaPanel::WxChromaPanel(QWidget *parent, bool withNegative)
    : WxPanel(nullptr), parent_(parent), withNegative_(withNegative)
{
    initPanel();
}

void WxChromaPanel::initNavBar()
{
    makeNavBar(":/images/mode.png", "ids_colorgray", parent_);
}

void WxChromaPanel::initGroupBox()
{
    auto *column = new QVBoxLayout;
    colour_ = radio("IDD_CAMERAMODE.color");
    grey_ = radio("IDD_CAMERAMODE.gray");
    column->addWidget(colour_);
    column->addWidget(grey_);
    connect(colour_, &QRadioButton::clicked, this, [this](bool c) { emit clickedColorMode(0, c); });
    connect(grey_, &QRadioButton::clicked, this, [this](bool c) { emit clickedColorMode(1, c); });
    if (withNegative_) {
        QRadioButton *negative = radio("IDD_CAMERAMODE.neg");
        column->addWidget(negative);
        connect(negative, &QRadioButton::clicked, this,
                [this](bool c) { emit clickedColorMode(2, c); });
    }
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}

void WxChromaPanel::setColorModeChecked(bool colour)
{
    (colour ? colour_ : grey_)->setChecked(true);
}

bool WxChromaPanel::isColorChecked() const
{
    return colour_->isChecked();
}

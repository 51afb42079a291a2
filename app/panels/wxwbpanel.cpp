#include "app/panels/wxwbpanel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxWBPanel::WxWBPanel(QWidget *parent, int rows) : WxPanel(nullptr), parent_(parent), rows_(rows) {}

void WxWBPanel::initNavBar()
{
    makeNavBar(":/images/wb.png", "ids_whitebalance", parent_);
}

void WxWBPanel::initGroupBox()
{
    auto *grid = new QGridLayout;
    int row = 0;
    auto addRow = [&](const char *caption, QSlider *&s, QLabel *&value, int min, int max,
                      int initial, void (WxWBPanel::*sig)(int), bool shown) {
        s = slider(min, max, initial);
        value = label(QString::number(initial));
        connect(s, &QSlider::valueChanged, this, sig);
        connect(s, &QSlider::sliderPressed, this, &WxWBPanel::sliderPressed);
        connect(s, &QSlider::sliderReleased, this, &WxWBPanel::sliderReleased);
        if (!shown)
            return;
        grid->addWidget(label(text(caption)), row, 0);
        grid->addWidget(value, row++, 1);
        grid->addWidget(s, row++, 0, 1, 2);
    };
    auto_ = checkBox("ids_auto");
    auto_->setEnabled(false);
    connect(auto_, &QCheckBox::stateChanged, this, &WxWBPanel::stateAutoWBChanged);
    if (rows_ & kAuto)
        grid->addWidget(auto_, row++, 0, 1, 2);
    modeRow_ = new QWidget;
    modes_ = new QButtonGroup(this);
    auto *modeLayout = new QHBoxLayout(modeRow_);
    const char *modeIds[] = {"IDD_CAMERAWB.gl", "IDD_CAMERAWB.m", "IDD_CAMERAWB.roi"};
    for (int i = 0; i < 3; ++i) {
        QRadioButton *r = radio(modeIds[i]);
        modes_->addButton(r, i);
        modeLayout->addWidget(r);
    }
    modes_->button(0)->setChecked(true);
    connect(modes_, &QButtonGroup::idClicked, this, &WxWBPanel::wbMode);
    if (rows_ & (kModes | kRoi))
        grid->addWidget(modeRow_, row++, 0, 1, 2);
    const bool tt = rows_ & kTempTint, rgb = rows_ & kRgb;
    addRow("IDD_CAMERAWB.tem", temp_, tempLabel_, 2000, 15000, 6503, &WxWBPanel::valueWBTempChanged,
           tt);
    addRow("IDD_CAMERAWB.tint", tint_, tintLabel_, 200, 2500, 1000, &WxWBPanel::valueWBTintChanged,
           tt);
    addRow("ids_red", red_, redLabel_, -127, 127, 0, &WxWBPanel::valueWBRChanged, rgb);
    addRow("ids_green", green_, greenLabel_, -127, 127, 0, &WxWBPanel::valueWBGChanged, rgb);
    addRow("ids_blue", blue_, blueLabel_, -127, 127, 0, &WxWBPanel::valueWBBChanged, rgb);
    pushBtn_ = button("ids_whitebalance");
    dftBtn_ = button("ids_defaults");
    connect(pushBtn_, &QPushButton::clicked, this, &WxWBPanel::clickedWB);
    connect(dftBtn_, &QPushButton::clicked, this, &WxWBPanel::clickedWBDft);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(pushBtn_);
    buttons->addWidget(dftBtn_);
    grid->addLayout(buttons, row, 0, 1, 2);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(grid);
    // Controls outside this kind's layout still exist for the setters but belong to the box.
    for (QWidget *w : {static_cast<QWidget *>(auto_), modeRow_, static_cast<QWidget *>(temp_),
                       static_cast<QWidget *>(tint_), static_cast<QWidget *>(red_),
                       static_cast<QWidget *>(green_), static_cast<QWidget *>(blue_),
                       static_cast<QWidget *>(tempLabel_), static_cast<QWidget *>(tintLabel_),
                       static_cast<QWidget *>(redLabel_), static_cast<QWidget *>(greenLabel_),
                       static_cast<QWidget *>(blueLabel_)})
        if (!w->parent()) {
            w->setParent(groupBox_);
            w->hide();
        }
}

void WxWBPanel::enableTemp(bool on)
{
    temp_->setEnabled(on);
}
void WxWBPanel::enableTint(bool on)
{
    tint_->setEnabled(on);
}
void WxWBPanel::enableAWB(bool on)
{
    auto_->setEnabled(on);
}
void WxWBPanel::enableBtns(bool on)
{
    pushBtn_->setEnabled(on);
    dftBtn_->setEnabled(on);
}
void WxWBPanel::enableBtnPush(bool on)
{
    pushBtn_->setEnabled(on);
}
void WxWBPanel::enableBtnDft(bool on)
{
    dftBtn_->setEnabled(on);
}
void WxWBPanel::enableWBR(bool on)
{
    red_->setEnabled(on);
}
void WxWBPanel::enableWBG(bool on)
{
    green_->setEnabled(on);
}
void WxWBPanel::enableWBB(bool on)
{
    blue_->setEnabled(on);
}
void WxWBPanel::enableWBMode(bool on)
{
    modeRow_->setEnabled(on);
}
void WxWBPanel::setAutoWB(int state)
{
    auto_->setChecked(state != 0);
}
void WxWBPanel::setTempValue(unsigned int value, unsigned int min, unsigned int max)
{
    setRange(temp_, int(value), int(min), int(max));
}
void WxWBPanel::setTintValue(unsigned int value, unsigned int min, unsigned int max)
{
    setRange(tint_, int(value), int(min), int(max));
}
void WxWBPanel::setWBRValue(unsigned int value, unsigned int min, unsigned int max)
{
    setRange(red_, int(value), int(min), int(max));
}
void WxWBPanel::setWBGValue(unsigned int value, unsigned int min, unsigned int max)
{
    setRange(green_, int(value), int(min), int(max));
}
void WxWBPanel::setWBBValue(unsigned int value, unsigned int min, unsigned int max)
{
    setRange(blue_, int(value), int(min), int(max));
}
bool WxWBPanel::isAutoWB()
{
    return auto_->isChecked();
}
bool WxWBPanel::isManual()
{
    return modes_->checkedId() == 1;
}
bool WxWBPanel::isROi()
{
    return (rows_ & kRoi) && modes_->checkedId() == 2;
}
void WxWBPanel::setWBMode(int mode)
{
    if (QAbstractButton *b = modes_->button(mode))
        b->setChecked(true);
}
int WxWBPanel::getTempSliderPos()
{
    return temp_->value();
}
int WxWBPanel::getTintSliderPos()
{
    return tint_->value();
}
int WxWBPanel::getWBRSliderPos()
{
    return red_->value();
}
int WxWBPanel::getWBGSliderPos()
{
    return green_->value();
}
int WxWBPanel::getWBBSliderPos()
{
    return blue_->value();
}
void WxWBPanel::setTempLabel(int value)
{
    tempLabel_->setText(QString::number(value));
}
void WxWBPanel::SetTintLabel(int value)
{
    tintLabel_->setText(QString::number(value));
}
void WxWBPanel::setWBRLabel(int value)
{
    redLabel_->setText(QString::number(value));
}
void WxWBPanel::setWBGLabel(int value)
{
    greenLabel_->setText(QString::number(value));
}
void WxWBPanel::setWBBLabel(int value)
{
    blueLabel_->setText(QString::number(value));
}

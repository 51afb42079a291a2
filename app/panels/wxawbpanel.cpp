/*
 * Offers a temperature slider, an automatic tick box and a defaults button, and turns their
 * changes into the panel's signals. A tick set from code through setAutoWB() takes the same path
 * as a click, so listeners hear both. The current values live in the widgets alone, and the
 * getters read them from there.
 */
#include "app/panels/wxawbpanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxAWBPanel::WxAWBPanel(QWidget *parent) : WxWBPanel(parent)
{
    // Called here rather than in the base constructor, where a virtual call would not yet reach
    // this class's initGroupBox().
    initPanel();
}

void WxAWBPanel::initGroupBox()
{
    dftBtn_ = button("ids_defaults");
    auto_ = checkBox("ids_auto");
    auto_->setEnabled(false);
    temp_ = makeRow("IDD_CAMERAWB.tem", 2000, 15000, 6503);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(auto_, 0, 0, 1, 8, Qt::AlignLeft);
    placeRow(grid, 1, temp_);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(dftBtn_);
    auto *column = new QVBoxLayout;
    column->addLayout(grid);
    column->addLayout(buttons);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
    connect(dftBtn_, &QPushButton::clicked, this, &WxWBPanel::clickedWBDft);
    connect(auto_, &QCheckBox::stateChanged, this, &WxAWBPanel::onStateChangedAWB);
    connect(temp_.slider, &QSlider::valueChanged, this, &WxAWBPanel::onValueChangedWBTemp);
}

void WxAWBPanel::onStateChangedAWB(int state)
{
    emit stateAutoWBChanged(state == Qt::Checked ? 1 : 0);
}

void WxAWBPanel::onValueChangedWBTemp(int value)
{
    // Directly connected listeners run before the label shows the new number.
    emit valueWBTempChanged(value);
    setTempLabel(value);
}

void WxAWBPanel::enableTemp(bool on)
{
    temp_.slider->setEnabled(on);
}

void WxAWBPanel::enableAWB(bool on)
{
    auto_->setEnabled(on);
}

void WxAWBPanel::enableBtns(bool on)
{
    dftBtn_->setEnabled(on);
}

void WxAWBPanel::setAutoWB(int mode)
{
    auto_->setChecked(mode != 0);
    // Mode 2, for example, ticks the box and locks temperature and tint; the locks are applied
    // even when the tick was already right and no signal fired.
    enableTemp(mode == 0);
    enableTint(mode == 0);
}

void WxAWBPanel::setTempValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSlider(temp_.slider, value, min, max);
}

bool WxAWBPanel::isAutoWB()
{
    return auto_->isChecked();
}

int WxAWBPanel::getTempSliderPos()
{
    return temp_.slider->value();
}

void WxAWBPanel::setTempLabel(int value)
{
    temp_.value->setText(QString::number(value));
}

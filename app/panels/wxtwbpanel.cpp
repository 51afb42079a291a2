/*
 * Shows a colour temperature row, a tint row and two white-balance buttons, and passes their
 * changes on as signals. A slider move, whether by the user or by a setter, emits the panel's
 * value signal and then rewrites the value label. initGroupBox must have run before the other
 * methods, since they use the controls it makes without a check.
 */
#include "app/panels/wxtwbpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxTWBPanel::WxTWBPanel(QWidget *parent) : WxWBPanel(parent)
{
    // Run from this constructor because virtual calls made while WxWBPanel is being constructed
    // would not reach this class's overrides.
    initPanel();
}

void WxTWBPanel::initGroupBox()
{
    pushBtn_ = button("ids_whitebalance");
    dftBtn_ = button("ids_defaults");
    temp_ = makeRow("IDD_CAMERAWB.tem", 2000, 15000, 6503);
    tint_ = makeRow("IDD_CAMERAWB.tint", 200, 2500, 1000);
    QLabel *comment = label(text("IDD_CAMERAWB.com"));
    comment->setWordWrap(true);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    // A row takes two grid lines, caption and value on 1 and the slider on 2, so tint starts at 3.
    placeRow(grid, 1, temp_);
    placeRow(grid, 3, tint_);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(pushBtn_);
    buttons->addWidget(dftBtn_);
    auto *column = new QVBoxLayout;
    column->addLayout(grid);
    column->addLayout(buttons);
    column->addWidget(comment);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
    connect(pushBtn_, &QPushButton::clicked, this, &WxWBPanel::clickedWB);
    connect(dftBtn_, &QPushButton::clicked, this, &WxWBPanel::clickedWBDft);
    // Connected after makeRow has set 6503 and 1000, so the starting positions emit no value
    // signal.
    connect(temp_.slider, &QSlider::valueChanged, this, &WxTWBPanel::onValueChangedWBTemp);
    connect(tint_.slider, &QSlider::valueChanged, this, &WxTWBPanel::onValueChangedWBTint);
}

void WxTWBPanel::onValueChangedWBTemp(int value)
{
    emit valueWBTempChanged(value);
    setTempLabel(value);
}

void WxTWBPanel::onValueChangedWBTint(int value)
{
    emit valueWBTintChanged(value);
    SetTintLabel(value);
}

void WxTWBPanel::enableTemp(bool on)
{
    temp_.slider->setEnabled(on);
}

void WxTWBPanel::enableTint(bool on)
{
    tint_.slider->setEnabled(on);
}

void WxTWBPanel::enableBtns(bool on)
{
    pushBtn_->setEnabled(on);
    dftBtn_->setEnabled(on);
}

void WxTWBPanel::setTempValue(unsigned int value, unsigned int min, unsigned int max)
{
    // Moving the slider also emits valueWBTempChanged and rewrites the label, through
    // onValueChangedWBTemp; an unchanged position does neither.
    setSlider(temp_.slider, value, min, max);
}

void WxTWBPanel::setTintValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSlider(tint_.slider, value, min, max);
}

int WxTWBPanel::getTempSliderPos()
{
    return temp_.slider->value();
}

int WxTWBPanel::getTintSliderPos()
{
    return tint_.slider->value();
}

void WxTWBPanel::setTempLabel(int value)
{
    temp_.value->setText(QString::number(value));
}

void WxTWBPanel::SetTintLabel(int value)
{
    tint_.value->setText(QString::number(value));
}

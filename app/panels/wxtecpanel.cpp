#include "app/panels/wxtecpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxTecPanel::WxTecPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    initPanel();
}

void WxTecPanel::initNavBar()
{
    makeNavBar(":/images/cooling.png", "ids_cool", parent_);
}

void WxTecPanel::initGroupBox()
{
    on_ = radio("ids_en");
    off_ = radio("ids_off");
    temp_ = new QSpinBox;
    apply_ = button("ids_ok");
    fan_ = slider(0, 3, 0);
    connect(on_, &QRadioButton::toggled, this, [this] {
        if (on_->isChecked())
            emit tecStatusChanged(true, temp_->value());
    });
    connect(off_, &QRadioButton::toggled, this, [this] {
        if (off_->isChecked())
            emit tecStatusChanged(false, 0);
    });
    connect(apply_, &QPushButton::clicked, this, [this] { emit tecTempChanged(temp_->value()); });
    connect(fan_, &QSlider::valueChanged, this, &WxTecPanel::fanSpeedLevelChanged);
    auto *grid = new QGridLayout;
    grid->addWidget(on_, 0, 0);
    grid->addWidget(off_, 0, 1);
    grid->addWidget(temp_, 1, 0);
    grid->addWidget(apply_, 1, 1);
    grid->addWidget(fan_, 2, 0, 1, 2);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(grid);
    setTemp(0, 0, 0);
}

void WxTecPanel::setTecOn(bool on)
{
    (on ? on_ : off_)->setChecked(true);
}

void WxTecPanel::enableTecOn(bool enable)
{
    on_->setEnabled(enable);
    off_->setEnabled(enable);
    if (!enable) {
        temp_->setEnabled(false);
        apply_->setEnabled(false);
    }
}

void WxTecPanel::setTemp(int value, int min, int max)
{
    // The camera counts tenths of a degree; the panel shows whole degrees.
    if (min != 0 || max != 0)
        temp_->setRange(min / 10, max / 10);
    temp_->setValue(value / 10);
}

void WxTecPanel::setFanSpeedValue(unsigned position, unsigned min, unsigned max)
{
    setRange(fan_, int(position), int(min), int(max));
}

void WxTecPanel::enableFanSpeedSet(bool enable)
{
    fan_->setEnabled(enable);
}

int WxTecPanel::tempValue() const
{
    return temp_->value();
}

bool WxTecPanel::isTecOn() const
{
    return on_->isChecked();
}

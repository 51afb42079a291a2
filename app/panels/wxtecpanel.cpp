#include "app/panels/wxtecpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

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
    apply_ = button("ids_apply");
    on_ = radio("ids_on");
    off_ = radio("ids_off");
    temp_ = new QSpinBox; // Qt's 0-99 until the camera gives a range
    fan_ = new QSlider(Qt::Horizontal);
    fan_->setTickInterval(1);
    fan_->setTickPosition(QSlider::TicksAbove);

    auto *cooler = new QGroupBox(buttonText("ids_tec"));
    auto *coolerGrid = new QGridLayout(cooler);
    coolerGrid->addWidget(on_, 0, 0, Qt::AlignLeft);
    coolerGrid->addWidget(label(text("ids_ttemp") + "(" + text("ids_ucelsius") + "):"), 1, 0, 1, 2,
                          Qt::AlignLeft);
    coolerGrid->addWidget(temp_, 1, 2, Qt::AlignRight);
    coolerGrid->addWidget(apply_, 1, 3, Qt::AlignRight);
    coolerGrid->addWidget(off_, 2, 0, Qt::AlignLeft);

    auto *fan = new QGroupBox(buttonText("ids_fan"));
    auto *fanGrid = new QGridLayout(fan);
    fanGrid->addWidget(label(text("ids_off")), 0, 0, Qt::AlignLeft);
    fanGrid->addWidget(label(text("ids_high")), 0, 7, Qt::AlignRight);
    fanGrid->addWidget(fan_, 1, 0, 1, 8);

    auto *column = new QVBoxLayout;
    column->addWidget(cooler);
    column->addWidget(fan);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);

    connect(on_, &QRadioButton::toggled, this, &WxTecPanel::onTecStatusChanged);
    connect(off_, &QRadioButton::toggled, this, &WxTecPanel::onTecStatusChanged);
    connect(apply_, &QPushButton::clicked, this, &WxTecPanel::onTecTempChanged);
    connect(fan_, &QSlider::valueChanged, this, &WxTecPanel::onFanSpeedLevelChanged);
    setTemp(0, 0, 0);
}

// Runs for each of the two toggles of a switch, so a switch reports twice.
void WxTecPanel::onTecStatusChanged()
{
    const bool on = on_->isChecked();
    temp_->setEnabled(on);
    apply_->setEnabled(on);
    if (on) {
        emit tecStatusChanged(true, temp_->value());
        // A running cooler needs the fan at full speed.
        fan_->setValue(fan_->maximum());
    } else if (off_->isChecked()) {
        emit tecStatusChanged(false, 0);
    }
}

// The target is sent only on Apply, even when it equals the last one.
void WxTecPanel::onTecTempChanged()
{
    emit tecTempChanged(temp_->value());
}

void WxTecPanel::onFanSpeedLevelChanged(int level)
{
    // Without the fan the cooler must not run. A camera without fan control (slider disabled)
    // reports level 0 for a fan it does not have: that must not switch its cooler off.
    if (level == 0 && fan_->isEnabledTo(fan_->parentWidget()))
        off_->setChecked(true);
    emit fanSpeedLevelChanged(level);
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
    setRange(fan_, static_cast<int>(position), static_cast<int>(min), static_cast<int>(max));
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

#include "app/panels/wxexppanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxExpPanel::WxExpPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent) {}

void WxExpPanel::initNavBar()
{
    makeNavBar(":/images/exposure.png", "ids_expandgain", parent_);
}

void WxExpPanel::initGroupBox()
{
    autoExp_ = checkBox("ids_autoe");
    llc_ = checkBox("IDD_CAMERAEXPOSURE.ll");
    target_ = slider(16, 235, 120);
    time_ = slider(0, 100);
    gain_ = slider(100, 300, 100);
    timeBtn_ = new QPushButton;
    defBtn_ = button("ids_defaults");
    targetLabel_ = label("0");
    gainLabel_ = label("0");
    auto *grid = new QGridLayout;
    grid->addWidget(autoExp_, 0, 0);
    grid->addWidget(llc_, 0, 1);
    grid->addWidget(target_, 1, 0);
    grid->addWidget(targetLabel_, 1, 1);
    grid->addWidget(time_, 2, 0);
    grid->addWidget(timeBtn_, 2, 1);
    grid->addWidget(gain_, 3, 0);
    grid->addWidget(gainLabel_, 3, 1);
    grid->addWidget(defBtn_, 4, 0, 1, 2);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(grid);

    connect(autoExp_, &QCheckBox::stateChanged, this, [this](int state) {
        applyEnables();
        emit stateAEChanged(state);
    });
    connect(llc_, &QCheckBox::stateChanged, this, &WxExpPanel::stateLLCChanged);
    connect(defBtn_, &QPushButton::clicked, this, &WxExpPanel::clickedExpDft);
    connect(target_, &QSlider::valueChanged, this, &WxExpPanel::valueAETgtChanged);
    connect(time_, &QSlider::sliderMoved, this, &WxExpPanel::valueExpTimeChanged);
    connect(time_, &QSlider::sliderReleased, this, &WxExpPanel::expTimeSliderReleased);
    connect(gain_, &QSlider::valueChanged, this, &WxExpPanel::valueExpGainChanged);
    connect(timeBtn_, &QPushButton::clicked, this, &WxExpPanel::valueExpTimeEdit);
    for (QSlider *s : {target_, time_, gain_}) {
        connect(s, &QSlider::sliderPressed, this, &WxExpPanel::sliderPressed);
        connect(s, &QSlider::sliderReleased, this, &WxExpPanel::sliderReleased);
    }
}

void WxExpPanel::applyEnables()
{
    const bool ae = autoExp_->isChecked();
    target_->setEnabled(targetOn_ && ae);
    time_->setEnabled(timeOn_ && !ae);
    timeBtn_->setEnabled(time_->isEnabled() && expTimeEditable);
    gain_->setEnabled(gainOn_ && !ae);
}

void WxExpPanel::enableTarget(bool on)
{
    targetOn_ = on;
    applyEnables();
}

void WxExpPanel::enableExpTime(bool on)
{
    timeOn_ = on;
    applyEnables();
}

void WxExpPanel::enableGain(bool on)
{
    gainOn_ = on;
    applyEnables();
}

void WxExpPanel::enableLLC(bool on)
{
    llc_->setEnabled(on);
}

void WxExpPanel::enableAE(bool on)
{
    autoExp_->setEnabled(on);
}

void WxExpPanel::enableDefBtn(bool on)
{
    defBtn_->setEnabled(on);
}

void WxExpPanel::setAutoExp(bool on)
{
    autoExp_->setChecked(on);
    applyEnables();
}

void WxExpPanel::setLLC(bool on)
{
    llc_->setChecked(on);
}

bool WxExpPanel::isAutoExp()
{
    return autoExp_->isChecked();
}

void WxExpPanel::setTargetValue(int value, int min, int max)
{
    setRange(target_, value, min, max);
}

void WxExpPanel::setGainValue(int value, int min, int max)
{
    setRange(gain_, value, min, max);
}

void WxExpPanel::setExpTimeValue(int position, int min, int max)
{
    setRange(time_, position, min, max);
}

int WxExpPanel::getExpSliderPos()
{
    return time_->value();
}

int WxExpPanel::getGainSliderPos()
{
    return gain_->value();
}

void WxExpPanel::setTargetLabel(int value)
{
    targetLabel_->setText(QString::number(value));
}

void WxExpPanel::setExpTimeLabel(unsigned int time)
{
    timeBtn_->setText(QString::number(labelMicroseconds(time)));
}

void WxExpPanel::setGainLabel(int gain)
{
    gainLabel_->setText(QString::number(gain));
}

#include "app/panels/wxtriggerpanel.h"

#include <QCheckBox>
#include <QComboBox>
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

WxTriggerPanel::WxTriggerPanel(QWidget *parent) : WxCapturePanel(parent)
{
    initPanel();
}

void WxTriggerPanel::initGroupBox()
{
    groupBox_ = new QGroupBox;
    auto *layout = new QVBoxLayout(groupBox_);
    layout->addWidget(buildCommonControls());
    videoMode_ = radio("IDD_CAMERATRIGGER.vm");
    triggerMode_ = radio("IDD_CAMERATRIGGER.tr");
    videoMode_->setChecked(true);
    autoExp_ = checkBox("ids_autoe");
    target_ = slider(16, 235, 120);
    time_ = slider(0, 100);
    gain_ = slider(100, 300, 100);
    timeBtn_ = new QPushButton;
    targetLabel_ = label("0");
    gainLabel_ = label("0");
    single_ = button("IDD_CAMERATRIGGER.tr");
    loop_ = button("IDD_CAMERATRIGGER.lp");
    sequence_ = new QPushButton(text("IDD_CAMERATRIGGER.tr") + " N");
    source_ = new QComboBox;
    number_ = new QSpinBox;
    auto *grid = new QGridLayout;
    grid->addWidget(videoMode_, 0, 0);
    grid->addWidget(triggerMode_, 0, 1);
    grid->addWidget(autoExp_, 1, 0, 1, 2);
    grid->addWidget(target_, 2, 0);
    grid->addWidget(targetLabel_, 2, 1);
    grid->addWidget(time_, 3, 0);
    grid->addWidget(timeBtn_, 3, 1);
    grid->addWidget(gain_, 4, 0);
    grid->addWidget(gainLabel_, 4, 1);
    grid->addWidget(source_, 5, 0);
    grid->addWidget(number_, 5, 1);
    grid->addWidget(single_, 6, 0);
    grid->addWidget(loop_, 6, 1);
    grid->addWidget(sequence_, 7, 0);
    layout->addLayout(grid);

    connect(autoExp_, &QCheckBox::stateChanged, this, &WxCapturePanel::aexpStateChanged);
    connect(target_, &QSlider::valueChanged, this, &WxCapturePanel::expTgtValueChanged);
    connect(time_, &QSlider::sliderMoved, this, &WxCapturePanel::expTimeValueChanged);
    connect(time_, &QSlider::sliderReleased, this, &WxCapturePanel::expTimeSliderReleased);
    connect(gain_, &QSlider::valueChanged, this, &WxCapturePanel::expGainValueChanged);
    connect(timeBtn_, &QPushButton::clicked, this, &WxCapturePanel::valueExpTimeEdit);
    connect(videoMode_, &QRadioButton::clicked, this, [this] { emit captureModeChanged(true); });
    connect(triggerMode_, &QRadioButton::clicked, this, [this] { emit captureModeChanged(false); });
    connect(single_, &QPushButton::clicked, this, [this] { emit trigger(eTriggerOne); });
    connect(loop_, &QPushButton::clicked, this, [this] { emit trigger(eTriggerCont); });
    connect(sequence_, &QPushButton::clicked, this, [this] { emit trigger(eTriggerSeq); });
    connect(source_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxCapturePanel::triggerSourceChange);
    connect(number_, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &WxCapturePanel::triggerNumberChange);
}

void WxTriggerPanel::enableUI(int code, bool on)
{
    switch (code) {
    case 4:
        videoMode_->setEnabled(on);
        triggerMode_->setEnabled(on);
        break;
    case 6:
        target_->setEnabled(on);
        break;
    case 7:
        time_->setEnabled(on);
        timeBtn_->setEnabled(on && expTimeEditable);
        break;
    case 8:
        gain_->setEnabled(on);
        break;
    case 11:
        single_->setEnabled(on);
        break;
    case 12:
        loop_->setEnabled(on);
        break;
    case 13:
        sequence_->setEnabled(on);
        break;
    default:
        break;
    }
    WxCapturePanel::enableUI(code, on);
}

void WxTriggerPanel::setAutoExp(bool on)
{
    autoExp_->setChecked(on);
}

bool WxTriggerPanel::isAutoExp() const
{
    return autoExp_->isChecked();
}

bool WxTriggerPanel::isTriggerMode() const
{
    return triggerMode_->isChecked();
}

void WxTriggerPanel::setExpTgtValue(int value, int min, int max)
{
    setRange(target_, value, min, max);
}

void WxTriggerPanel::setExpGainValue(int value, int min, int max)
{
    setRange(gain_, value, min, max);
}

void WxTriggerPanel::setExpTimeValue(int position, int min, int max)
{
    setRange(time_, position, min, max);
}

void WxTriggerPanel::setExpTgtLabel(int value)
{
    targetLabel_->setText(QString::number(value));
}

void WxTriggerPanel::setExpTimeLabel(unsigned int microseconds)
{
    timeBtn_->setText(QString::number(microseconds));
}

void WxTriggerPanel::setExpGainLabel(int gain)
{
    gainLabel_->setText(QString::number(gain));
}

void WxTriggerPanel::setVideoModeOn(bool video)
{
    (video ? videoMode_ : triggerMode_)->setChecked(true);
}

void WxTriggerPanel::triggerDone()
{
    single_->setEnabled(true);
    loop_->setEnabled(true);
    sequence_->setEnabled(true);
}

void WxTriggerPanel::setTriggerTimeValue(long value, long)
{
    triggerTimeUs_ = value;
}

void WxTriggerPanel::setTriggerSourceValue(int index, bool enabled)
{
    selectSilently(source_, index);
    source_->setEnabled(enabled);
}

void WxTriggerPanel::setTriggerNumberValue(int number, bool enabled)
{
    const bool blocked = number_->blockSignals(true);
    number_->setValue(number);
    number_->blockSignals(blocked);
    number_->setEnabled(enabled);
}

int WxTriggerPanel::getExpTimeSliderPos() const
{
    return time_->value();
}

int WxTriggerPanel::getExpGainSliderPos() const
{
    return gain_->value();
}

qint64 WxTriggerPanel::getTriggerTimeValue() const
{
    return triggerTimeUs_;
}

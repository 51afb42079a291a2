#include "app/panels/wxoemcapturepanel_qoren.h"

#include <QGroupBox>
#include <QSlider>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxOemCapturePanel_QOREN::WxOemCapturePanel_QOREN(QWidget *parent) : WxOemCapturePanel(parent)
{
    initPanel();
}

void WxOemCapturePanel_QOREN::initGroupBox()
{
    groupBox_ = new QGroupBox;
    auto *layout = new QVBoxLayout(groupBox_);
    layout->addWidget(buildCommonControls());
    extras_ = new QWidget;
    auto *column = new QVBoxLayout(extras_);
    focus_ = slider(0, 100);
    light_ = slider(0, 100);
    column->addWidget(focus_);
    column->addWidget(light_);
    layout->addWidget(extras_);
    connect(focus_, &QSlider::valueChanged, this, &WxCapturePanel::focusValueChanged);
    connect(light_, &QSlider::sliderMoved, this, &WxCapturePanel::lightValueChanged);
}

void WxOemCapturePanel_QOREN::enableUI(int code, bool on)
{
    if (code == 15)
        extras_->setEnabled(on);
    WxCapturePanel::enableUI(code, on);
}

void WxOemCapturePanel_QOREN::setFocusValue(int value, int min, int max)
{
    setRange(focus_, value, min, max);
}

void WxOemCapturePanel_QOREN::setLightSourceValue(int value, int min, int max)
{
    setRange(light_, value, min, max);
}

#include "app/panels/wxframepanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxFramePanel::WxFramePanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    initPanel();
}

void WxFramePanel::initNavBar()
{
    makeNavBar(":/images/speed.png", "ids_framerate", parent_);
}

void WxFramePanel::initGroupBox()
{
    speedSlider = slider(0, 3, 0);
    speedSlider->setTickInterval(1);
    speedSlider->setTickPosition(QSlider::TicksAbove);
    connect(speedSlider, &QSlider::valueChanged, this, &WxFramePanel::valueFrameSpeedChanged);
    speedRow_ = new QWidget;
    auto *speed = new QGridLayout(speedRow_);
    speed->addWidget(label(text("IDD_CAMERASPEED.low")), 0, 0, Qt::AlignLeft);
    speed->addWidget(label(text("IDD_CAMERASPEED.high")), 0, 1, Qt::AlignRight);
    speed->addWidget(speedSlider, 1, 0, 1, 2);

    frameRateSlider = new QSlider(Qt::Horizontal);
    bandWidthSlider = slider(0, 100, 100);
    bandWidthSlider->setTickInterval(1);
    connect(bandWidthSlider, &QSlider::valueChanged, this, &WxFramePanel::valueBandWidthChanged);
    bandWidthValueLabel = label("100%");
    frameRateValueLabel = label(QString());
    frameRateRangeLabel = label(QString());
    preciseRows_ = new QWidget;
    auto *precise = new QGridLayout(preciseRows_);
    precise->addWidget(label(text("ids_bandw")), 0, 0);
    precise->addWidget(bandWidthValueLabel, 0, 1, Qt::AlignRight);
    precise->addWidget(bandWidthSlider, 1, 0, 1, 2);
    precise->addWidget(label("100%"), 2, 1, Qt::AlignRight);
    precise->addWidget(label(text("ids_framerate")), 3, 0);
    precise->addWidget(frameRateValueLabel, 3, 1, Qt::AlignRight);
    precise->addWidget(frameRateSlider, 4, 0, 1, 2);
    precise->addWidget(frameRateRangeLabel, 5, 0, 1, 2);
    preciseRows_->hide();

    auto *column = new QVBoxLayout;
    column->addWidget(speedRow_);
    column->addWidget(preciseRows_);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(column);
}

void WxFramePanel::showPreciseFramerate()
{
    speedRow_->hide();
    preciseRows_->show();
}

void WxFramePanel::showFramrate()
{
    preciseRows_->hide();
    speedRow_->show();
}

void WxFramePanel::setFrameSpeedValue(unsigned int value, unsigned int min, unsigned int max)
{
    setRange(speedSlider, int(value), int(min), int(max));
}

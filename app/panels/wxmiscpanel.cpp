#include "app/panels/wxmiscpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "app/panels/panel_controls.h"

using namespace calvex::panels;

WxMiscPanel::WxMiscPanel(QWidget *parent) : WxPanel(nullptr), parent_(parent)
{
    initPanel();
}

void WxMiscPanel::initNavBar()
{
    makeNavBar(":/images/misc.png", "ids_misc", parent_);
}

void WxMiscPanel::initGroupBox()
{
    sharpness_ = slider(0, 500, 0);
    denoise_ = slider(0, 100, 0);
    lowNoise_ = checkBox("ids_lnoise");
    antiShutter_ = checkBox("ids_antise");
    shutter_ = new QComboBox;
    debayer_ = new QComboBox;
    for (const char *id : {"ids_bilinear", "ids_vng", "ids_ahd"})
        debayer_->addItem(text(id));
    toneMapping_ = new QComboBox;
    for (const char *id : {"ids_dis", "ids_log", "ids_poly"})
        toneMapping_->addItem(text(id));
    auto *dft = button("ids_defaults");
    connect(sharpness_, &QSlider::valueChanged, this, &WxMiscPanel::valueSharpnessChanged);
    connect(denoise_, &QSlider::valueChanged, this, &WxMiscPanel::valueDenoiseChanged);
    connect(lowNoise_, &QCheckBox::stateChanged, this, &WxMiscPanel::enableLowNoise);
    connect(antiShutter_, &QCheckBox::stateChanged, this, &WxMiscPanel::setAntiShutter);
    connect(shutter_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxMiscPanel::ShutterCbbIndexChanged);
    connect(debayer_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxMiscPanel::DebayerCbbIndexChanged);
    connect(toneMapping_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WxMiscPanel::ToneMappingCbbIndexChanged);
    connect(dft, &QPushButton::clicked, this, &WxMiscPanel::clickedMiscDefault);
    auto *grid = new QGridLayout;
    grid->addWidget(label(text("ids_srp")), 0, 0);
    grid->addWidget(sharpness_, 0, 1);
    grid->addWidget(label(text("ids_den")), 1, 0);
    grid->addWidget(denoise_, 1, 1);
    grid->addWidget(lowNoise_, 2, 0, 1, 2);
    grid->addWidget(antiShutter_, 3, 0, 1, 2);
    grid->addWidget(shutter_, 4, 0, 1, 2);
    grid->addWidget(label(text("ids_debayer")), 5, 0);
    grid->addWidget(debayer_, 5, 1);
    grid->addWidget(label(text("ids_tonem")), 6, 0);
    grid->addWidget(toneMapping_, 6, 1);
    grid->addWidget(dft, 7, 0, 1, 2);
    groupBox_ = new QGroupBox;
    groupBox_->setLayout(grid);
}

void WxMiscPanel::enableSharpness(bool on)
{
    sharpness_->setEnabled(on);
}
void WxMiscPanel::enableDenoise(bool on)
{
    denoise_->setEnabled(on);
}
void WxMiscPanel::enableLownoise(bool on)
{
    lowNoise_->setEnabled(on);
}
void WxMiscPanel::enableAntiShutter(bool on)
{
    antiShutter_->setEnabled(on);
}
void WxMiscPanel::enableDebayer(bool on)
{
    debayer_->setEnabled(on);
}
void WxMiscPanel::enabletonemapping(bool on)
{
    toneMapping_->setEnabled(on);
}
void WxMiscPanel::setDebayerIndex(int index, bool silent)
{
    if (silent) {
        debayer_->setEnabled(true);
        selectSilently(debayer_, index);
    } else {
        debayer_->setCurrentIndex(index);
    }
}
void WxMiscPanel::setTonemappingIndex(int index, bool silent)
{
    if (silent) {
        toneMapping_->setEnabled(true);
        selectSilently(toneMapping_, index);
    } else {
        toneMapping_->setCurrentIndex(index);
    }
}
void WxMiscPanel::clearItemShutter()
{
    shutter_->clear();
}
void WxMiscPanel::addItemShutter(const QString &text)
{
    shutter_->addItem(text);
}
void WxMiscPanel::setShutterIndex(int index)
{
    shutter_->setCurrentIndex(index);
}
void WxMiscPanel::setSharpnessValue(int value, int min, int max)
{
    setRange(sharpness_, value, min, max);
}
void WxMiscPanel::setDenoiseValue(int value, int min, int max)
{
    setRange(denoise_, value, min, max);
}
QStringList WxMiscPanel::shutterItems() const
{
    QStringList items;
    for (int i = 0; i < shutter_->count(); ++i)
        items << shutter_->itemText(i);
    return items;
}
